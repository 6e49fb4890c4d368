// The client: each member takes the engine's lock and keeps the engine's answer as its last
// error.
#include "engine/sound/CDS.h"

#include "engine/sound/SoundCodes.h"
#include "engine/sound/SoundEngine.h"

using namespace sonavel;

namespace {

// Handles are small integers carried in pointer form and never point to memory. 0 maps to null,
// which is how OpenWave and CopyWave report failure.
int HandleOf(void* handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle)); }
void* AsPointer(int handle) { return reinterpret_cast<void*>(static_cast<intptr_t>(handle)); }

// The 3D part of a voice's buffer for one call, released afterwards.
template <typename Call>
int WithBuffer3D(SoundVoice& v, Call call) {
    // QueryInterface adds a reference that the Release below gives back, so the call must not keep
    // the pointer. It fails for a buffer made without 3D control, which becomes kErrNo3D.
    if (!v.buffer) return kErrNoBuffer;
    void* object = nullptr;
    if (FAILED(v.buffer->QueryInterface(IID_IDirectSound3DBuffer, &object))) return kErrNo3D;
    auto* b = static_cast<IDirectSound3DBuffer*>(object);
    call(b);
    b->Release();
    return kOk;
}

constexpr bool kPlain = false, kRestarting = true;

// Runs op(engine, voice) under the engine's lock on the voice that the plain or the restarting
// lookup finds; the lookup's error otherwise.
template <typename Op>
int OnVoice(void* handle, bool restarting, Op op) {
    // The lock is held from the lookup until op returns, so no other holder of the lock can remove
    // the voice in between. The voice is not touched after op, which lets CloseWave pass an op
    // that closes it.
    SoundEngine& e = *Engine();
    std::lock_guard<std::recursive_mutex> guard(e.lock);
    SoundVoice* v = nullptr;
    if (restarting) {
        const int found = FindRestarting(e, HandleOf(handle), &v);
        if (found != kOk) return found;
    } else if (!(v = e.Find(HandleOf(handle)))) {
        return kErrUnknownHandle;
    }
    return op(e, *v);
}

// Takes no lock itself; callers must already hold the engine's. DirectSound offers the listener
// through the primary buffer, so the flag test has to come before e.primary is used.
template <typename Call>
int WithListener(SoundEngine& e, Call call) {
    if (!(e.flags & 0x1)) return kErrNotInitialised;
    void* object = nullptr;
    if (FAILED(e.primary->QueryInterface(IID_IDirectSound3DListener, &object))) return kErrNo3D;
    auto* l = static_cast<IDirectSound3DListener*>(object);
    call(l);
    l->Release();
    return kOk;
}

}  // namespace

CDS::CDS() { AddEngineUser(); }
// A copy counts as a user of its own, since its destructor will drop one. Assignment leaves the
// count alone because both clients are already counted.
CDS::CDS(const CDS& other) : lastError_(other.lastError_) { AddEngineUser(); }
CDS::~CDS() { DropEngineUser(); }

CDS& CDS::operator=(const CDS& other) {
    lastError_ = other.lastError_;
    return *this;
}

// Turns an engine code into the 1 or 0 the members return: kOk stores 0 and gives 1, while a code
// such as 0xF1FFFFFF is stored as that DWORD and gives 0. It is const, so lastError_ is mutable.
int CDS::Keep(int code) const {
    lastError_ = static_cast<DWORD>(code);
    return code == kOk ? 1 : 0;
}

int CDS::Init(HWND window, DWORD rate, DWORD voices) {
    return Keep(InitEngine(*Engine(), window, rate, voices));
}

void* CDS::OpenWave(const char* file, DWORD flags) {
    SoundEngine& e = *Engine();
    std::lock_guard<std::recursive_mutex> guard(e.lock);
    int handle = 0;
    // The code goes to the last error and Keep's 1 or 0 is dropped, as the handle itself tells the
    // caller whether the open worked.
    Keep(OpenVoice(e, file, flags, &handle));
    return AsPointer(handle);
}

void* CDS::CopyWave(void* handle) {
    SoundEngine& e = *Engine();
    std::lock_guard<std::recursive_mutex> guard(e.lock);
    int copy = 0;
    Keep(CopyVoice(e, HandleOf(handle), &copy));
    return AsPointer(copy);
}

int CDS::PlayWave(void* handle, DWORD flags, DWORD ms) {
    // Capturing by reference is fine here, as OnVoice runs the lambda before it returns.
    return Keep(OnVoice(handle, kRestarting,
                        [&](SoundEngine& e, SoundVoice& v) { return PlayVoice(e, v, flags, ms); }));
}

int CDS::PauseWave(void* handle) {
    return Keep(
        OnVoice(handle, kRestarting, [](SoundEngine&, SoundVoice& v) { return PauseVoice(v); }));
}

int CDS::StopWave(void* handle) {
    return Keep(
        OnVoice(handle, kPlain, [](SoundEngine& e, SoundVoice& v) { return StopVoice(e, v); }));
}

int CDS::CloseWave(void* handle) {
    return Keep(
        OnVoice(handle, kPlain, [](SoundEngine& e, SoundVoice& v) { return CloseVoice(e, v); }));
}

int CDS::SetFadeOut(void* handle, DWORD ms) {
    return Keep(OnVoice(handle, kPlain,
                        [ms](SoundEngine& e, SoundVoice& v) { return FadeOutVoice(e, v, ms); }));
}

int CDS::GetVolume(void* handle, LONG* volume) {
    return Keep(OnVoice(handle, kPlain, [volume](SoundEngine&, SoundVoice& v) {
        LONG current = 0;
        // A voice without a buffer answers 0, DirectSound's full volume, and the call still
        // succeeds; GetFrequency fails in that case. A null volume pointer is skipped.
        if (v.buffer) v.buffer->GetVolume(&current);
        if (volume) *volume = current;
        return kOk;
    }));
}

int CDS::SetVolume(void* handle, LONG value, int mode, DWORD ms) {
    return Keep(OnVoice(handle, kRestarting, [&](SoundEngine& e, SoundVoice& v) {
        return ChangeVolume(e, v, value, mode, ms);
    }));
}

int CDS::GetFrequency(void* handle, DWORD* frequency) {
    return Keep(OnVoice(handle, kPlain, [frequency](SoundEngine&, SoundVoice& v) {
        DWORD hz = 0;
        // *frequency is written only on success, so the caller's value survives a failure.
        if (!v.buffer || FAILED(v.buffer->GetFrequency(&hz))) return kErrNoBuffer;
        if (frequency) *frequency = hz;
        return kOk;
    }));
}

int CDS::SetFrequency(void* handle, DWORD frequency) {
    return Keep(OnVoice(handle, kRestarting, [frequency](SoundEngine&, SoundVoice& v) {
        // One code covers both a missing buffer and a frequency that DirectSound refuses, so
        // kErrNoBuffer here does not prove the buffer is absent.
        if (!v.buffer || FAILED(v.buffer->SetFrequency(frequency))) return kErrNoBuffer;
        return kOk;
    }));
}

int CDS::GetBufferParams(void* handle, DS3DBUFFER* parameters) {
    return Keep(OnVoice(handle, kPlain, [parameters](SoundEngine&, SoundVoice& v) {
        return WithBuffer3D(v, [&](IDirectSound3DBuffer* b) { b->GetAllParameters(parameters); });
    }));
}

int CDS::SetBufferParams(void* handle, const DS3DBUFFER* parameters, DWORD apply) {
    return Keep(OnVoice(handle, kRestarting, [&](SoundEngine&, SoundVoice& v) {
        return WithBuffer3D(
            v, [&](IDirectSound3DBuffer* b) { b->SetAllParameters(parameters, apply); });
    }));
}

// Looks the voice up directly instead of through OnVoice and Keep, which is what leaves the last
// error untouched. An unknown handle, a voice without a buffer and a paused voice all answer 0.
int CDS::IsPlaying(void* handle) {
    SoundEngine& e = *Engine();
    std::lock_guard<std::recursive_mutex> guard(e.lock);
    const SoundVoice* v = e.Find(HandleOf(handle));
    return v && v->buffer && v->Active() && !(v->flags & kPaused) ? 1 : 0;
}

int CDS::IsInEffect(void* handle) { return IsPlaying(handle); }

int CDS::GetListenerParams(DS3DLISTENER* parameters) {
    SoundEngine& e = *Engine();
    std::lock_guard<std::recursive_mutex> guard(e.lock);
    return Keep(
        WithListener(e, [&](IDirectSound3DListener* l) { l->GetAllParameters(parameters); }));
}

// With apply set to DS3D_DEFERRED the values wait until CommitDeferredSettings; DS3D_IMMEDIATE
// makes them count at once.
int CDS::SetListenerParams(const DS3DLISTENER* parameters, DWORD apply) {
    SoundEngine& e = *Engine();
    std::lock_guard<std::recursive_mutex> guard(e.lock);
    return Keep(WithListener(
        e, [&](IDirectSound3DListener* l) { l->SetAllParameters(parameters, apply); }));
}

// DirectSound commits through the listener for the 3D buffers too, so one call also applies what
// SetBufferParams deferred, and changes to many voices take effect together.
int CDS::CommitDeferredSettings() {
    SoundEngine& e = *Engine();
    std::lock_guard<std::recursive_mutex> guard(e.lock);
    return Keep(WithListener(e, [](IDirectSound3DListener* l) { l->CommitDeferredSettings(); }));
}

DWORD CDS::GetDefaultFrequency() {
    SoundEngine& e = *Engine();
    std::lock_guard<std::recursive_mutex> guard(e.lock);
    DWORD hz = 0;
    // The flag is tested first so that e.primary is not used before Init. A failing frequency
    // query gives the same code, and as the result is a rate, the caller tells failure by 0 or by
    // the last error.
    if (!(e.flags & 0x1) || FAILED(e.primary->GetFrequency(&hz))) {
        Keep(kErrNotInitialised);
        return 0;
    }
    Keep(kOk);
    return hz;
}

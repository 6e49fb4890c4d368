// The client: each member takes the engine's lock and keeps the engine's answer as its last
// error.
#include "engine/sound/CDS.h"

#include "engine/sound/SoundCodes.h"
#include "engine/sound/SoundEngine.h"

namespace sonavel {
void AddEngineUser();
void DropEngineUser();
}  // namespace sonavel

using namespace sonavel;

namespace {

int HandleOf(void* handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle)); }
void* AsPointer(int handle) { return reinterpret_cast<void*>(static_cast<intptr_t>(handle)); }

// The 3D part of a voice's buffer for one call, released afterwards.
template <typename Call>
int WithBuffer3D(SoundVoice& v, Call call) {
    if (!v.buffer) return kErrNoBuffer;
    void* object = nullptr;
    if (FAILED(v.buffer->QueryInterface(IID_IDirectSound3DBuffer, &object))) return kErrNo3D;
    auto* b = static_cast<IDirectSound3DBuffer*>(object);
    call(b);
    b->Release();
    return kOk;
}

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
CDS::CDS(const CDS& other) : lastError_(other.lastError_) { AddEngineUser(); }
CDS::~CDS() { DropEngineUser(); }

CDS& CDS::operator=(const CDS& other) {
    lastError_ = other.lastError_;
    return *this;
}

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

// Runs op on the voice found by the plain or the restarting lookup, under the lock.
#define SONAVEL_ON_VOICE(restarting, op)                           \
    SoundEngine& e = *Engine();                                    \
    std::lock_guard<std::recursive_mutex> guard(e.lock);           \
    SoundVoice* v = nullptr;                                       \
    if (restarting) {                                              \
        const int found = FindRestarting(e, HandleOf(handle), &v); \
        if (found != kOk) return Keep(found);                      \
    } else if (!(v = e.Find(HandleOf(handle)))) {                  \
        return Keep(kErrUnknownHandle);                            \
    }                                                              \
    return Keep(op)

int CDS::PlayWave(void* handle, DWORD flags, DWORD ms) {
    SONAVEL_ON_VOICE(true, PlayVoice(e, *v, flags, ms));
}
int CDS::PauseWave(void* handle) { SONAVEL_ON_VOICE(true, PauseVoice(*v)); }
int CDS::StopWave(void* handle) { SONAVEL_ON_VOICE(false, StopVoice(e, *v)); }
int CDS::CloseWave(void* handle) { SONAVEL_ON_VOICE(false, CloseVoice(e, *v)); }
int CDS::SetFadeOut(void* handle, DWORD ms) { SONAVEL_ON_VOICE(false, FadeOutVoice(e, *v, ms)); }

int CDS::GetVolume(void* handle, LONG* volume) {
    SONAVEL_ON_VOICE(false, ([&] {
                         LONG current = 0;
                         if (v->buffer) v->buffer->GetVolume(&current);
                         if (volume) *volume = current;
                         return kOk;
                     }()));
}

int CDS::SetVolume(void* handle, LONG value, int mode, DWORD ms) {
    SONAVEL_ON_VOICE(true, ChangeVolume(e, *v, value, mode, ms));
}

int CDS::GetFrequency(void* handle, DWORD* frequency) {
    SONAVEL_ON_VOICE(false, ([&] {
                         DWORD hz = 0;
                         if (!v->buffer || FAILED(v->buffer->GetFrequency(&hz)))
                             return kErrNoBuffer;
                         if (frequency) *frequency = hz;
                         return kOk;
                     }()));
}

int CDS::SetFrequency(void* handle, DWORD frequency) {
    SONAVEL_ON_VOICE(true, ([&] {
                         if (!v->buffer || FAILED(v->buffer->SetFrequency(frequency)))
                             return kErrNoBuffer;
                         return kOk;
                     }()));
}

int CDS::GetBufferParams(void* handle, DS3DBUFFER* parameters) {
    SONAVEL_ON_VOICE(
        false, WithBuffer3D(*v, [&](IDirectSound3DBuffer* b) { b->GetAllParameters(parameters); }));
}

int CDS::SetBufferParams(void* handle, const DS3DBUFFER* parameters, DWORD apply) {
    SONAVEL_ON_VOICE(true, WithBuffer3D(*v, [&](IDirectSound3DBuffer* b) {
                         b->SetAllParameters(parameters, apply);
                     }));
}

#undef SONAVEL_ON_VOICE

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

int CDS::SetListenerParams(const DS3DLISTENER* parameters, DWORD apply) {
    SoundEngine& e = *Engine();
    std::lock_guard<std::recursive_mutex> guard(e.lock);
    return Keep(WithListener(
        e, [&](IDirectSound3DListener* l) { l->SetAllParameters(parameters, apply); }));
}

int CDS::CommitDeferredSettings() {
    SoundEngine& e = *Engine();
    std::lock_guard<std::recursive_mutex> guard(e.lock);
    return Keep(WithListener(e, [](IDirectSound3DListener* l) { l->CommitDeferredSettings(); }));
}

DWORD CDS::GetDefaultFrequency() {
    SoundEngine& e = *Engine();
    std::lock_guard<std::recursive_mutex> guard(e.lock);
    DWORD hz = 0;
    if (!(e.flags & 0x1) || FAILED(e.primary->GetFrequency(&hz))) {
        Keep(kErrNotInitialised);
        return 0;
    }
    Keep(kOk);
    return hz;
}

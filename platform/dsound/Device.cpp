/*
 * Mixes the secondary buffers of a DirectSound-style device into 16-bit stereo for one of three
 * consumers. DirectSoundCreate8 builds a Device and calls OpenOutput; from then on the SDL
 * callback, a silent timing thread or PullLoopback calls Render, which sums the buffers and clips
 * the result. A registry of devices has its own mutex, while each device's recursive lock guards
 * its buffer list, mix rate and 3D settings. LoseSoundBuffers takes the registry lock first and a
 * device lock second, so code holding a device lock must not ask for the registry.
 */
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/dsound/DSoundLocal.h"

namespace kivo {
namespace {

std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}
// Every live device (for LoseSoundBuffers) and the loopback device made last.
std::vector<dsound::Device*>& Devices() {
    static std::vector<dsound::Device*> devices;
    return devices;
}
dsound::Device* g_loopback = nullptr;
std::atomic<SoundOutputKind> g_output{SoundOutputKind::Sdl};
std::atomic<uint64_t> g_sdlCallbacks{0};

}  // namespace

void SelectSoundOutput(SoundOutputKind kind) { g_output = kind; }
SoundOutputKind SelectedSoundOutput() { return g_output; }

uint32_t PullLoopback(int16_t* out, uint32_t frames) {
    dsound::Device* device;
    {
        std::lock_guard<std::mutex> guard(RegistryLock());
        device = g_loopback;
        if (!device) return 0;
        device->AddRef();
    }
    // The registry lock is given up before mixing, because Release may run the destructor, which
    // locks the same non-recursive mutex and would deadlock.
    device->Render(out, frames);
    device->Release();
    return frames;
}

uint32_t LoopbackRate() {
    std::lock_guard<std::mutex> guard(RegistryLock());
    return g_loopback ? g_loopback->mixRate() : 0;
}

void LoseSoundBuffers() {
    std::lock_guard<std::mutex> guard(RegistryLock());
    for (dsound::Device* device : Devices()) device->LoseAll();
}

uint64_t SdlOutputCallbacks() { return g_sdlCallbacks; }

namespace dsound {

Device::Device(SoundOutputKind output) : output_(output), listenerParams_(DefaultListener()) {
    std::lock_guard<std::mutex> guard(RegistryLock());
    Devices().push_back(this);
    if (output_ == SoundOutputKind::Loopback) g_loopback = this;
}

Device::~Device() {
    // Output stops first: the SDL callback and the silent thread both call Render on this object,
    // so neither may outlive it.
    CloseOutput();
    std::lock_guard<std::mutex> guard(RegistryLock());
    auto& devices = Devices();
    devices.erase(std::remove(devices.begin(), devices.end(), this), devices.end());
    if (g_loopback == this) g_loopback = nullptr;
}

HRESULT Device::QueryInterface(REFIID iid, void** object) {
    if (!object) return DSERR_INVALIDPARAM;
    *object = nullptr;
    if (!(iid == IID_IDirectSound8) && !(iid == IID_IUnknown)) return DSERR_NOINTERFACE;
    AddRef();
    *object = static_cast<IDirectSound8*>(this);
    return DS_OK;
}

ULONG Device::AddRef() { return ++refs_; }

ULONG Device::Release() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT Device::CreateSoundBuffer(const DSBUFFERDESC* d, IDirectSoundBuffer** out, IUnknown*) {
    if (!out || !d || d->dwSize < sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (d->dwFlags & DSBCAPS_PRIMARYBUFFER) {
        if (d->dwBufferBytes || d->lpwfxFormat) return DSERR_INVALIDPARAM;
    } else {
        const WAVEFORMATEX* f = d->lpwfxFormat;
        if (!f || d->dwBufferBytes < DSBSIZE_MIN || d->dwBufferBytes > DSBSIZE_MAX)
            return DSERR_INVALIDPARAM;
        if (f->wFormatTag != WAVE_FORMAT_PCM || (f->nChannels != 1 && f->nChannels != 2) ||
            (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) ||
            f->nBlockAlign != f->nChannels * f->wBitsPerSample / 8 ||
            f->nSamplesPerSec < DSBFREQUENCY_MIN || f->nSamplesPerSec > DSBFREQUENCY_MAX)
            return DSERR_BADFORMAT;
        // 3D placement needs a point source.
        if ((d->dwFlags & DSBCAPS_CTRL3D) && f->nChannels != 1) return DSERR_INVALIDPARAM;
    }
    auto* buffer = new (std::nothrow) Buffer(this, *d);
    if (!buffer) return DSERR_OUTOFMEMORY;
    *out = buffer;
    return DS_OK;
}

HRESULT Device::GetCaps(DSCAPS* caps) {
    if (!caps || caps->dwSize < sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
    *caps = DSCAPS{};
    caps->dwSize = sizeof(DSCAPS);
    caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
    caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
    caps->dwPrimaryBuffers = 1;
    return DS_OK;
}

HRESULT Device::SetCooperativeLevel(HWND, DWORD level) {
    if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    level_ = level;
    return DS_OK;
}

HRESULT Device::GetSpeakerConfig(DWORD* config) {
    if (!config) return DSERR_INVALIDPARAM;
    *config = DSSPEAKER_STEREO;
    return DS_OK;
}

void Device::Attach(Buffer* buffer) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    buffers_.push_back(buffer);
}

void Device::Detach(Buffer* buffer) {
    // A buffer has to leave the list before it dies, since Render, LoseAll and CommitDeferred
    // follow these raw pointers. Detaching one that is absent changes nothing.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    buffers_.erase(std::remove(buffers_.begin(), buffers_.end(), buffer), buffers_.end());
}

void Device::LoseAll() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (Buffer* buffer : buffers_)
        if (!buffer->IsPrimary()) buffer->MarkLost();
}

void Device::CommitDeferred() {
    // One lock spans the listener and the buffers, so Render mixes with either the old settings or
    // the new ones.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (listenerPending) listenerParams_ = listenerDeferred;
    listenerPending = false;
    for (Buffer* buffer : buffers_) {
        Spatial& s = buffer->spatial();
        if (s.pending) s.params = s.deferred;
        s.pending = false;
    }
}

void Device::Render(int16_t* out, uint32_t frames) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    mix_.assign(size_t{frames} * 2, 0.0f);
    for (Buffer* buffer : buffers_)
        if (!buffer->IsPrimary()) buffer->MixInto(mix_.data(), frames, mixRate_, listenerParams_);
    // Rounded half away from zero, then clipped.
    for (size_t i = 0; i < mix_.size(); ++i) {
        // Clamping before the half is added keeps the cast in range: 40000 becomes 32767, then
        // 32767.5, which truncates to 32767, while -2.5 becomes -3.
        const float v = std::clamp(mix_[i], -32768.0f, 32767.0f);
        out[i] = static_cast<int16_t>(v + (v < 0 ? -0.5f : 0.5f));
    }
}

namespace {

void SdlPull(void* user, Uint8* stream, int bytes) {
    ++g_sdlCallbacks;
    // SDL gives the length in bytes, and a stereo 16-bit frame takes 4: a block of 4096 bytes asks
    // for 1024 frames.
    static_cast<Device*>(user)->Render(reinterpret_cast<int16_t*>(stream),
                                       static_cast<uint32_t>(bytes / 4));
}

}  // namespace

// Falls back to silent output when SDL can't open a device, so a machine without sound still gets
// a working Device. silent_ stays set after the first failure, and later calls then skip SDL.
bool Device::OpenOutput() {
    if (output_ == SoundOutputKind::Loopback) return true;
    if (silent_ || OpenSdlOutput()) {
        if (silent_) StartSilentOutput();
        return true;
    }
    static std::once_flag said;
    std::call_once(said, [] {
        std::fprintf(stderr, "サウンドデバイスを開けないため、音を出さずに続けます（%s）。\n", SDL_GetError());
        std::fflush(stderr);
    });
    silent_ = true;
    StartSilentOutput();
    return true;
}

bool Device::OpenSdlOutput() {
    // SDL counts initialisations of a subsystem, so this device holds at most one and CloseOutput
    // gives that one back.
    if (!sdlAudioInitialised_) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        sdlAudioInitialised_ = true;
    }
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(mixRate_);
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    want.callback = SdlPull;
    want.userdata = this;
    SDL_AudioSpec have{};
    // The final 0 allows SDL no change of format: it converts if the hardware differs, and the
    // callback still gets stereo 16-bit blocks at mixRate_.
    sdlDevice_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!sdlDevice_) return false;
    SDL_PauseAudioDevice(sdlDevice_, 0);
    return true;
}

void Device::StartSilentOutput() {
    // Assigning to a std::thread that is still joinable would end the program.
    if (silentThread_.joinable()) return;
    silentStop_ = false;
    silentThread_ = std::thread([this] { SilentLoop(); });
}

// Stands in for a sound card: it mixes as many frames as real time has used up and throws them
// away, so the play cursors keep moving. silentLock_ guards silentStop_ and is held except while
// waiting and mixing.
void Device::SilentLoop() {
    using Clock = std::chrono::steady_clock;
    std::vector<int16_t> scratch;
    Clock::time_point last = Clock::now();
    double owed = 0;  // frames due but not yet mixed
    std::unique_lock<std::mutex> hold(silentLock_);
    while (!silentStop_) {
        silentWake_.wait_for(hold, std::chrono::milliseconds(10));
        const Clock::time_point now = Clock::now();
        DWORD rate = 0;
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            rate = mixRate_;
        }
        // At 44100 Hz a gap of 10.3 ms adds 454.23 frames; 454 are mixed and 0.23 stays owed, so
        // rounding doesn't build up into drift.
        owed += std::chrono::duration<double>(now - last).count() * double(rate);
        last = now;
        // One pass mixes at most 48000 frames, which bounds scratch after a long stall; the rest
        // stays owed for later passes.
        const auto frames = static_cast<uint32_t>(std::min(owed, 48000.0));
        owed -= frames;
        if (frames == 0) continue;
        scratch.resize(size_t{frames} * 2);
        // Let go while mixing, so that CloseOutput can set the stop flag meanwhile; the loop test
        // sees it once the lock is back.
        hold.unlock();
        Render(scratch.data(), frames);
        hold.lock();
    }
}

// Must be called without lock_ held: the join and SDL_CloseAudioDevice both wait for code that
// takes this lock in Render. A second call finds everything reset and does nothing.
void Device::CloseOutput() {
    if (silentThread_.joinable()) {
        {
            std::lock_guard<std::mutex> guard(silentLock_);
            silentStop_ = true;
        }
        silentWake_.notify_all();
        silentThread_.join();
    }
    if (sdlDevice_) SDL_CloseAudioDevice(sdlDevice_);
    sdlDevice_ = 0;
    if (sdlAudioInitialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdlAudioInitialised_ = false;
}

HRESULT Device::SetMixRate(DWORD rate) {
    if (rate < 8000 || rate > 192000) return DSERR_BADFORMAT;
    if (rate == mixRate_) return DS_OK;
    // The SDL device runs at one rate: it is opened again outside the lock, which its callback
    // takes.
    const bool reopen = sdlDevice_ != 0;
    // Closed before the rate changes, so the old device isn't fed frames mixed at the new rate.
    // The silent thread needs no restart, as it reads mixRate_ on each pass.
    if (reopen) {
        SDL_CloseAudioDevice(sdlDevice_);
        sdlDevice_ = 0;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        mixRate_ = rate;
    }
    if (reopen && !OpenOutput()) return DSERR_NODRIVER;
    return DS_OK;
}

}  // namespace dsound
}  // namespace kivo

HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** out, IUnknown* outer) {
    if (!out || device || outer) return DSERR_INVALIDPARAM;
    *out = nullptr;
    auto* made = new (std::nothrow) kivo::dsound::Device(kivo::SelectedSoundOutput());
    if (!made) return DSERR_OUTOFMEMORY;
    // Opening waits until the object is fully built, because from here on another thread may call
    // Render on it.
    if (!made->OpenOutput()) {
        made->Release();
        return DSERR_NODRIVER;
    }
    *out = made;
    return DS_OK;
}

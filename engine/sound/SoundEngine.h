// The process-wide sound engine and its voices (internal to the library).
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/base/TimeCounter.h"
#include "engine/sound/decode/WaveDecoder.h"
#include "platform/dsound/DSound.h"
#include "platform/win32/WinUser.h"

namespace sonavel {

struct SoundEngine;

// Voice flags.
constexpr DWORD kHasBuffer = 0x1, kPaused = 0x4, kFadeUp = 0x10, kFadeDown = 0x20, kLoop = 0x40,
                kCloseWhenStopped = 0x100, kWhole = 0x200, kWholeFilled = 0x400,
                kNotifyLoop = 0x800, kSilentOnce = 0x1000, kRestoreVolume = 0x2000,
                kStopWhenSilent = 0x10000, kStopRequested = 0x20000, kReleased = 0x100000,
                kFirstFillPending = 0x200000, kStreaming = 0x01000000, kDataEnded = 0x02000000,
                kWrapped = 0x04000000, kFinalBlock = 0x08000000, kStateMask = 0x7F000000;
constexpr DWORD kFading = kFadeUp | kFadeDown;

struct SoundVoice {
    DSBUFFERDESC description{};
    WAVEFORMATEX format{};  // what description.lpwfxFormat points at
    IDirectSoundBuffer8* buffer = nullptr;
    SoundEngine* engine = nullptr;
    DWORD flags = 0;
    DWORD writePosition = 0;
    DWORD writeLength = 0;
    float nextService = 0.0f;
    LONG volume = 0;
    int handle = 0;
    WaveDecoder* decoder = nullptr;
    LONG fadeStartVolume = 0;
    LONG fadeTargetVolume = 0;
    float fadeStartTime = 0.0f;
    float fadeEndTime = 0.0f;
    std::string fileName;

    bool Active() const { return (flags & kStateMask) != 0; }
};

struct SoundEngine {
    DWORD flags = 0;  // 0x1: initialised
    HWND window = nullptr;
    IDirectSound8* device = nullptr;
    IDirectSoundBuffer* primary = nullptr;
    IDirectSoundBuffer* silence = nullptr;
    std::thread thread;
    DWORD handleLimit = 16;
    std::recursive_mutex lock;
    std::vector<std::pair<int, SoundVoice*>> table;  // sorted by handle
    int lastHandle = 0;
    std::unique_ptr<CTimeCounter> clock;
    GUID algorithm3D = DS3DALG_DEFAULT;
    DWORD location = DSBCAPS_LOCSOFTWARE;
    float now = 0.0f;

    // The thread's wake-ups: stop, and in step mode the cycles asked for and done.
    std::mutex wakeLock;
    std::condition_variable wake;
    bool stop = false;
    bool stepMode = false;
    uint64_t cyclesAsked = 0;
    uint64_t cyclesDone = 0;

    SoundVoice* Find(int handle) const;
    void Post(UINT message, WPARAM wParam) const;
};

// The engine while any client exists (SoundEngine.cpp): the first user makes it, the last one
// destroys it.
void AddEngineUser();
void DropEngineUser();
SoundEngine* Engine();
int InitEngine(SoundEngine& e, HWND window, DWORD rate, DWORD voices);
void RunCycle(SoundEngine& e);

// Voices (SoundVoice.cpp).
int GiveBuffer(SoundVoice& v, IDirectSound8* device, const char* file, DWORD location, bool for3D,
               const GUID& algorithm);
int OpenVoice(SoundEngine& e, const char* file, DWORD flags, int* handle);
int CopyVoice(SoundEngine& e, int source, int* handle);
// The restarting lookup: a voice that is fading out after a stop hands its handle to a copy.
int FindRestarting(SoundEngine& e, int handle, SoundVoice** voice);
int PlayVoice(SoundEngine& e, SoundVoice& v, DWORD flags, DWORD ms);
int PauseVoice(SoundVoice& v);
int StopVoice(SoundEngine& e, SoundVoice& v);
int CloseVoice(SoundEngine& e, SoundVoice& v);
int FadeOutVoice(SoundEngine& e, SoundVoice& v, DWORD ms);
int ChangeVolume(SoundEngine& e, SoundVoice& v, LONG value, int mode, DWORD ms);
void StartFade(SoundEngine& e, SoundVoice& v, LONG target, DWORD ms);
void StopNow(SoundVoice& v);
void ReleaseVoice(SoundVoice& v);
void DestroyVoice(SoundVoice* v);

// The streaming thread's work on one voice (StreamingService.cpp).
int ServiceVoice(SoundEngine& e, SoundVoice& v);
void FadeStep(SoundEngine& e, SoundVoice& v);
int RestoreBuffer(SoundVoice& v);

}  // namespace sonavel

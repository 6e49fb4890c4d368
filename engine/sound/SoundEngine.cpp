// The engine's life: made with the first client, initialised once, destroyed with the last
// client after its streaming thread has ended; the handle table and the streaming thread's loop.
#include "engine/sound/SoundEngine.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>

#include "engine/base/archive/FileAccess.h"
#include "engine/sound/SoundCodes.h"
#include "engine/sound/SoundTesting.h"

namespace sonavel {

namespace {

std::mutex g_lifeLock;  // makes and destroys the engine as the use count crosses zero
int g_users = 0;
SoundEngine* g_engine = nullptr;
std::atomic<bool> g_stepMode{false};

// The sound card's library prints each of its failed probes to stderr, hundreds of lines while
// the device layer looks for a card on a machine without one; the device layer says once itself
// that the game goes on silently. Its handler is the library's own, so holding the library
// loaded (the device layer opens the same one by name) keeps it silent for the whole run.
void IgnoreCardLibraryError(const char*, int, const char*, int, const char*, ...) {}

void SilenceCardLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
        if (library == nullptr) return;
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetHandler = int (*)(Handler);
        if (auto set = reinterpret_cast<SetHandler>(dlsym(library, "snd_lib_error_set_handler")))
            set(&IgnoreCardLibraryError);
    });
}

// Best effort: real-time scheduling needs a privilege that ordinary users seldom have.
void RaisePriority() {
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

void ThreadMain(SoundEngine* e) {
    RaisePriority();
    for (;;) {
        {
            std::unique_lock<std::mutex> wait(e->wakeLock);
            if (e->stepMode)
                e->wake.wait(wait, [e] { return e->stop || e->cyclesAsked > e->cyclesDone; });
            else
                e->wake.wait_for(wait, std::chrono::milliseconds(8), [e] { return e->stop; });
            if (e->stop) return;
        }
        int fault = 0;
        try {
            RunCycle(*e);
        } catch (const std::bad_alloc&) {
            fault = kErrNoHandles;
        } catch (...) {
            fault = kErrThreadFault;
        }
        std::lock_guard<std::mutex> done(e->wakeLock);
        e->cyclesDone = e->cyclesAsked;
        e->wake.notify_all();
        if (fault) {
            e->Post(kMsgThreadStopped, static_cast<WPARAM>(static_cast<uint32_t>(fault)));
            e->stop = true;
            return;
        }
    }
}

SoundEngine* CreateEngine() {
    auto* e = new SoundEngine;
    e->clock = std::make_unique<CTimeCounter>(CTIMECOUNTER_DEFAULT);
    e->stepMode = g_stepMode;
    InstallIPFProc();
    e->table.reserve(32);
    return e;
}

void DestroyEngine(SoundEngine* e) {
    if (e->flags & 0x1) {
        {
            std::lock_guard<std::mutex> stop(e->wakeLock);
            e->stop = true;
            e->wake.notify_all();
        }
        // Voices go only after the thread has ended, whatever it was doing.
        if (e->thread.joinable()) e->thread.join();
        std::lock_guard<std::recursive_mutex> guard(e->lock);
        for (auto& entry : e->table) DestroyVoice(entry.second);
        e->table.clear();
        if (e->silence) {
            e->silence->Stop();
            e->silence->Release();
        }
        if (e->primary) {
            e->primary->Stop();
            e->primary->Release();
        }
        if (e->device) e->device->Release();
    }
    UnInstallIPFProc();
    delete e;
}

const GUID& ChooseAlgorithm(DWORD speakers, bool deferred) {
    speakers &= 0xFF;  // the configuration without its geometry
    if (speakers & 0x4) return deferred ? DS3DALG_HRTF_LIGHT : DS3DALG_DEFAULT;
    if (speakers > 2) return deferred ? DS3DALG_HRTF_FULL : DS3DALG_HRTF_LIGHT;
    return deferred ? DS3DALG_HRTF_LIGHT : DS3DALG_DEFAULT;
}

}  // namespace

void AddEngineUser() {
    std::lock_guard<std::mutex> guard(g_lifeLock);
    if (g_users++ == 0) g_engine = CreateEngine();
}

void DropEngineUser() {
    SoundEngine* last = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_lifeLock);
        if (--g_users == 0) std::swap(last, g_engine);
    }
    if (last) DestroyEngine(last);
}

SoundEngine* Engine() { return g_engine; }

SoundVoice* SoundEngine::Find(int handle) const {
    const auto it = std::lower_bound(table.begin(), table.end(), handle,
                                     [](const auto& entry, int h) { return entry.first < h; });
    return it != table.end() && it->first == handle ? it->second : nullptr;
}

void SoundEngine::Post(UINT message, WPARAM wParam) const {
    if (window) PostMessageA(window, message, wParam, 0);
}

int InitEngine(SoundEngine& e, HWND window, DWORD rate, DWORD voices) {
    std::lock_guard<std::recursive_mutex> guard(e.lock);
    if (e.flags & 0x1) return kOk;
    // Handles are ints: twice the voice count must fit one, and its table must be had, before
    // anything is made that a failure would have to undo.
    const uint64_t handleLimit = 2 * uint64_t{voices};
    if (handleLimit > static_cast<uint64_t>(INT32_MAX)) return kErrNoHandles;
    try {
        e.table.reserve(static_cast<size_t>(handleLimit));
    } catch (const std::exception&) {
        return kErrNoHandles;
    }
    SilenceCardLibrary();
    if (FAILED(DirectSoundCreate8(nullptr, &e.device, nullptr))) {
        e.device = nullptr;
        return kErrCreateDevice;
    }
    auto dropDevice = [&e](int code) {
        e.device->Release();
        e.device = nullptr;
        return code;
    };
    if (FAILED(e.device->SetCooperativeLevel(window, DSSCL_PRIORITY)))
        return dropDevice(kErrCooperativeLevel);
    DSCAPS caps{};
    caps.dwSize = sizeof caps;
    e.device->GetCaps(&caps);
    e.location = caps.dwMaxHwMixingAllBuffers < voices ? DSBCAPS_LOCSOFTWARE : DSBCAPS_LOCDEFER;
    DSBUFFERDESC primary{
        sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, 0, 0, nullptr,
        DS3DALG_DEFAULT};
    if (FAILED(e.device->CreateSoundBuffer(&primary, &e.primary, nullptr))) {
        e.primary = nullptr;
        return dropDevice(kErrPrimaryBuffer);
    }
    WAVEFORMATEX mix{WAVE_FORMAT_PCM, 2, rate, rate * 4, 4, 16, 0};
    e.primary->SetFormat(&mix);
    DWORD speakers = 0;
    e.device->GetSpeakerConfig(&speakers);
    e.algorithm3D = ChooseAlgorithm(speakers, e.location == DSBCAPS_LOCDEFER);

    DSBUFFERDESC quiet{sizeof(DSBUFFERDESC), DSBCAPS_LOCSOFTWARE, 4, 0, &mix, DS3DALG_DEFAULT};
    if (SUCCEEDED(e.device->CreateSoundBuffer(&quiet, &e.silence, nullptr))) {
        void* part1 = nullptr;
        void* part2 = nullptr;
        DWORD bytes1 = 0, bytes2 = 0;
        if (SUCCEEDED(
                e.silence->Lock(0, 0, &part1, &bytes1, &part2, &bytes2, DSBLOCK_ENTIREBUFFER))) {
            std::fill_n(static_cast<uint8_t*>(part1), bytes1, uint8_t{0});
            e.silence->Unlock(part1, bytes1, part2, bytes2);
            e.silence->Play(0, 0, DSBPLAY_LOOPING);
        } else {
            e.silence->Release();
            e.silence = nullptr;
        }
    } else {
        e.silence = nullptr;
    }
    e.stop = false;
    e.thread = std::thread(ThreadMain, &e);
    e.window = window;
    e.handleLimit = static_cast<DWORD>(handleLimit);
    e.flags |= 0x1;
    return kOk;
}

void RunCycle(SoundEngine& e) {
    std::lock_guard<std::recursive_mutex> guard(e.lock);
    e.now = e.clock->GetTime();
    for (auto& entry : e.table) {
        SoundVoice& v = *entry.second;
        ServiceVoice(e, v);  // a failed fill waits for the next cycle
        if (v.Active() && (v.flags & kFading)) FadeStep(e, v);
    }
    // Released voices go, the others keep their order.
    const auto gone = std::stable_partition(e.table.begin(), e.table.end(), [](const auto& entry) {
        return (entry.second->flags & kReleased) == 0;
    });
    for (auto it = gone; it != e.table.end(); ++it) DestroyVoice(it->second);
    e.table.erase(gone, e.table.end());
}

}  // namespace sonavel

extern "C" {

void SonavelSetStepMode(int on) { sonavel::g_stepMode = on != 0; }

int SonavelRunCycle() {
    sonavel::SoundEngine* e;
    {
        std::lock_guard<std::mutex> guard(sonavel::g_lifeLock);
        e = sonavel::g_engine;
        if (!e || !e->thread.joinable()) return 0;
    }
    std::unique_lock<std::mutex> wait(e->wakeLock);
    if (e->stop) return 0;
    const uint64_t target = ++e->cyclesAsked;
    e->wake.notify_all();
    e->wake.wait(wait, [e, target] { return e->stop || e->cyclesDone >= target; });
    return 1;
}
}

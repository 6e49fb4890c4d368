// A recording stand-in for the outside MPEG audio encoder library, loaded by name like the real
// one. Every setting is recorded; processFrame pulls one frame of PCM and writes a 4-byte frame
// holding the frame's number. Built a second time without MPGE_getVersion as an incomplete
// library.
#include <cstring>
#include <vector>

#include "platform/mpge/MPGE.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// One recorded setting; named outside the unnamed namespace because the log below, which the
// test reads through an exported entry, points at them.
struct TFakeMPGESetting {
    uint32_t mode;
    uintptr_t param1;
    uintptr_t param2;
};

namespace {

struct State {
    std::vector<TFakeMPGESetting> settings;
    TMPGEInputDescription input{};
    TMPGEWriteProc write = nullptr;
    int32_t frames = 0;
    int32_t closes = 0;
    int32_t ends = 0;
    int32_t lastRead = -1;
    std::vector<uint8_t> pcm;
} g_state;

// A setting number the library refuses (0 = none); kept across initializeWork.
uint32_t g_refusedMode = 0;

}  // namespace

FAKE_EXPORT void FakeMPGE_RefuseMode(uint32_t mode) { g_refusedMode = mode; }

// What the test reads back.
struct TFakeMPGELog {
    int32_t settingCount;
    const TFakeMPGESetting* settings;
    TMPGEInputDescription input;
    int32_t frames;
    int32_t closes;
    int32_t ends;
    int32_t lastRead;
    const std::vector<uint8_t>* lastPCM;
};

FAKE_EXPORT void FakeMPGE_GetLog(TFakeMPGELog* log) {
    log->settingCount = static_cast<int32_t>(g_state.settings.size());
    log->settings = g_state.settings.data();
    log->input = g_state.input;
    log->frames = g_state.frames;
    log->closes = g_state.closes;
    log->ends = g_state.ends;
    log->lastRead = g_state.lastRead;
    log->lastPCM = &g_state.pcm;
}

FAKE_EXPORT int32_t MPGE_initializeWork() {
    g_state = State{};
    return kMPGENoError;
}

FAKE_EXPORT int32_t MPGE_setConfigure(uint32_t mode, uintptr_t param1, uintptr_t param2) {
    g_state.settings.push_back({mode, param1, param2});
    if (mode == kMPGEConfigInput) g_state.input = *reinterpret_cast<TMPGEInputDescription*>(param2);
    if (mode == kMPGEConfigOutput) g_state.write = reinterpret_cast<TMPGEWriteProc>(param2);
    return mode == g_refusedMode ? kMPGEInternalError : kMPGENoError;
}

FAKE_EXPORT int32_t MPGE_getConfigure(uint32_t mode, void* result) {
    if (mode != kMPGEConfigFrameSamples) return kMPGEInternalError;
    const int32_t samples = 1152;
    std::memcpy(result, &samples, sizeof samples);
    return kMPGENoError;
}

FAKE_EXPORT int32_t MPGE_detectConfigure() { return kMPGENoError; }

FAKE_EXPORT int32_t MPGE_processFrame() {
    g_state.pcm.assign(static_cast<size_t>(1152) * 2 * g_state.input.Channels, 0xEE);
    g_state.lastRead =
        g_state.input.ReadProc(g_state.pcm.data(), static_cast<int32_t>(g_state.pcm.size()));
    if (g_state.lastRead != kMPGERoutineOk) return kMPGEInternalError;
    const int32_t frame = g_state.frames++;
    return g_state.write(&frame, sizeof frame) == kMPGERoutineOk ? kMPGENoError
                                                                  : kMPGEInternalError;
}

FAKE_EXPORT int32_t MPGE_closeCoder() {
    ++g_state.closes;
    return kMPGENoError;
}

FAKE_EXPORT int32_t MPGE_endCoder() {
    ++g_state.ends;
    return kMPGENoError;
}

FAKE_EXPORT int32_t MPGE_getUnitStates(uint32_t* states) {
    *states = 0;
    return kMPGENoError;
}

#ifndef FAKE_MPGE_INCOMPLETE
FAKE_EXPORT int32_t MPGE_getVersion(TMPGEVersion* version) {
    std::memset(version, 0, sizeof *version);
    return kMPGENoError;
}
#endif

// A recording stand-in for the AC-3 sound plug-in that offers its entries by export name only
// (no GetPluginInfo2). Each Encode call is recorded; every call makes two bytes of "frame" (the
// AC-3 sync word). Controls let a test make EncodeOpen fail or Encode consume too little. Built a
// second time without ShowAbout as an incomplete plug-in.
#include <cstring>
#include <vector>

#include "platform/soundac3/SoundPlugin.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct State {
    TSoundPluginEncodeParams params{};
    std::vector<int32_t> encodeBytes;
    std::vector<int16_t> lastPCM;
    int32_t opens = 0;
    int32_t closes = 0;
    bool failOpen = false;
    bool shortEncode = false;
    int32_t pendingFrames = 0;
} g_state;

int g_handle = 0;

}  // namespace

struct TFakeSoundLog {
    TSoundPluginEncodeParams params;
    const std::vector<int32_t>* encodeBytes;
    const std::vector<int16_t>* lastPCM;
    int32_t opens;
    int32_t closes;
};

FAKE_EXPORT void FakeSound_GetLog(TFakeSoundLog* log) {
    *log = {g_state.params, &g_state.encodeBytes, &g_state.lastPCM, g_state.opens, g_state.closes};
}

FAKE_EXPORT void FakeSound_Control(bool failOpen, bool shortEncode) {
    g_state = State{};
    g_state.failOpen = failOpen;
    g_state.shortEncode = shortEncode;
}

FAKE_EXPORT int32_t GetPluginStatus(int32_t) { return -1; }

FAKE_EXPORT TSoundPluginHandle EncodeOpen(uintptr_t, const TSoundPluginEncodeParams* params,
                                          int32_t size, uintptr_t) {
    if (g_state.failOpen || size != static_cast<int32_t>(sizeof *params)) return 0;
    g_state.params = *params;
    ++g_state.opens;
    return reinterpret_cast<TSoundPluginHandle>(&g_handle);
}

FAKE_EXPORT int32_t Encode(TSoundPluginHandle, const void* pcm, int32_t bytes) {
    g_state.encodeBytes.push_back(bytes);
    g_state.lastPCM.assign(static_cast<const int16_t*>(pcm),
                           static_cast<const int16_t*>(pcm) + bytes / 2);
    ++g_state.pendingFrames;
    return g_state.shortEncode ? bytes - 2 : bytes;
}

FAKE_EXPORT int32_t EncodeGetData(TSoundPluginHandle, void* buffer, int32_t size) {
    int32_t n = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    for (; g_state.pendingFrames > 0 && n + 2 <= size; --g_state.pendingFrames) {
        out[n++] = 0x0B;
        out[n++] = 0x77;
    }
    return n;
}

FAKE_EXPORT int32_t EncodeClose(TSoundPluginHandle) {
    ++g_state.closes;
    return 0;
}

FAKE_EXPORT TSoundPluginHandle DecodeOpen(const char*, uintptr_t) { return 0; }
FAKE_EXPORT int32_t GetWaveFormat(TSoundPluginHandle, void*, int32_t) { return -1; }
FAKE_EXPORT int32_t SetSeekPoint(TSoundPluginHandle, int64_t) { return -1; }
FAKE_EXPORT int32_t Decode(TSoundPluginHandle, void*, int32_t) { return -1; }
FAKE_EXPORT int32_t DecodeClose(TSoundPluginHandle) { return -1; }
FAKE_EXPORT int32_t DecodePostData(TSoundPluginHandle, const void*, int32_t) { return -1; }
#ifndef FAKE_SOUND_INCOMPLETE
FAKE_EXPORT int32_t ShowAbout(uintptr_t) { return -1; }
#endif

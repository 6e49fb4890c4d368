// The interface of the AC-3 sound plug-in: an info entry, GetPluginInfo2, that fills a record of
// twelve entry points (the eleven in the record plus ShowAbout, found by export name). Both the
// plug-in (platform/soundac3, over libavcodec's AC-3 encoder) and its binding include this header.
// The record keeps the interface's slot order with native widths: each slot is pointer-sized, so
// the record is kSoundPluginInfoSize bytes and not the 216 of a 32-bit build.
//
// Encoding: EncodeOpen(0, &params, sizeof params, 0) gives a handle (0 on failure); Encode takes
// interleaved 16-bit PCM and returns the bytes consumed; every 1536 sample frames make one AC-3
// frame, which EncodeGetData hands out (bytes copied; 0 when none is waiting); EncodeClose ends
// the handle. The decoding entries exist and report failure. A handle is used by one thread.
#pragma once

#include <cstdint>

using TSoundPluginHandle = uintptr_t;

// The encoder's open parameters: six 32-bit values (no addresses, so 24 bytes here too).
struct TSoundPluginEncodeParams {
    int32_t ChannelCoding;  // AC-3 acmod: 0 dual channel (coded as stereo), 1 mono, 2 stereo
    int32_t BitRateIndex;   // index into kSoundPluginAC3BitRatesKbps of the channel coding
    int32_t SampleRateCode; // AC-3 fscod: 0 48000 Hz, 1 44100 Hz, 2 32000 Hz
    int32_t Reserved0;      // 0
    int32_t Reserved1;      // 0
    int32_t OutputBufferSize;  // bytes the caller reads with; 262144
};
static_assert(sizeof(TSoundPluginEncodeParams) == 24);

constexpr int32_t kSoundPluginFrameSamples = 1536;
// kbit/s by bit-rate index: [0] one channel, [1] two channels; 0 = not offered. The same as the
// encoder's list of AC-3 bit rates.
constexpr int16_t kSoundPluginAC3BitRatesKbps[2][16] = {
    {0, 0, 0, 0, 64, 80, 96, 112, 128, 160, 192, 224, 256, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 128, 160, 192, 224, 256, 320, 384, 448}};

using TSoundPluginGetPluginStatus = int32_t (*)(int32_t what);
using TSoundPluginEncodeOpen = TSoundPluginHandle (*)(uintptr_t reserved0,
                                                      const TSoundPluginEncodeParams* params,
                                                      int32_t paramsSize, uintptr_t reserved1);
using TSoundPluginEncode = int32_t (*)(TSoundPluginHandle handle, const void* pcm, int32_t bytes);
using TSoundPluginEncodeGetData = int32_t (*)(TSoundPluginHandle handle, void* buffer,
                                              int32_t size);
using TSoundPluginEncodeClose = int32_t (*)(TSoundPluginHandle handle);
using TSoundPluginDecodeOpen = TSoundPluginHandle (*)(const char* fileName, uintptr_t flags);
using TSoundPluginGetWaveFormat = int32_t (*)(TSoundPluginHandle handle, void* format,
                                              int32_t size);
using TSoundPluginSetSeekPoint = int32_t (*)(TSoundPluginHandle handle, int64_t position);
using TSoundPluginDecode = int32_t (*)(TSoundPluginHandle handle, void* buffer, int32_t size);
using TSoundPluginDecodeClose = int32_t (*)(TSoundPluginHandle handle);
using TSoundPluginDecodePostData = int32_t (*)(TSoundPluginHandle handle, const void* data,
                                               int32_t size);
using TSoundPluginShowAbout = int32_t (*)(uintptr_t window);
using TSoundPluginGetPluginInfo2 = int32_t (*)(struct TSoundPluginInfo2* info);

// Filled by GetPluginInfo2; the caller zero-fills it and sets Size to kSoundPluginInfoSize.
// Reserved slots stay zero.
struct TSoundPluginInfo2 {
    uint32_t Size;
    uint32_t Version;
    uintptr_t Reserved0[1];
    TSoundPluginGetPluginStatus GetPluginStatus;
    uintptr_t Reserved1[5];
    TSoundPluginDecodeOpen DecodeOpen;
    TSoundPluginGetWaveFormat GetWaveFormat;
    uintptr_t Reserved2[2];
    TSoundPluginDecodePostData DecodePostData;
    TSoundPluginSetSeekPoint SetSeekPoint;
    TSoundPluginDecode Decode;
    TSoundPluginDecodeClose DecodeClose;
    uintptr_t Reserved3[1];
    TSoundPluginEncodeOpen EncodeOpen;
    TSoundPluginEncodeGetData EncodeGetData;
    uintptr_t Reserved4[5];
    TSoundPluginEncode Encode;
    uintptr_t Reserved5[1];
    TSoundPluginEncodeClose EncodeClose;
    uintptr_t Reserved6[25];
};
constexpr uint32_t kSoundPluginInfoSize = sizeof(TSoundPluginInfo2);

// Export names, in the binding's table order.
constexpr const char* kSoundPluginExportNames[12] = {
    "GetPluginStatus", "EncodeOpen",  "Encode",     "EncodeGetData",
    "EncodeClose",     "DecodeOpen",  "GetWaveFormat", "SetSeekPoint",
    "Decode",          "DecodeClose", "DecodePostData", "ShowAbout"};
constexpr const char* kSoundPluginInfoExportName = "GetPluginInfo2";

// The interface of the outside MPEG audio encoder library: nine C entries named MPGE_*, driven by
// numbered settings, pulling PCM through a read routine and handing coded bytes to a write
// routine. Both the library (platform/mpge, over libmp3lame) and its binding include this header.
// Records keep the interface's field order with native widths: addresses are 8 bytes, so the
// setting values that carry an address are pointer-sized.
//
// Protocol: initializeWork; setConfigure for each setting; detectConfigure (checks and opens the
// coder); getConfigure(kMPGEConfigFrameSamples) gives the sample frames of one coded frame;
// processFrame once per frame; closeCoder (flushes what the coder holds through the write
// routine); endCoder. Entries return kMPGENoError for success. One coder per process: calls are
// not thread-safe and the routines are called on the caller's thread inside processFrame and
// closeCoder.
#pragma once

#include <cstdint>

constexpr int32_t kMPGENoError = 0;
constexpr int32_t kMPGEEndOfInput = 1;     // processFrame: the read routine had nothing left
constexpr int32_t kMPGEInternalError = 10;  // a routine failed or the coder refused

// Results of the read and write routines.
constexpr int32_t kMPGERoutineOk = 0;
constexpr int32_t kMPGERoutineNoEncoder = 1;  // no encoder is current
constexpr int32_t kMPGERoutineShort = 10;      // fewer bytes than asked, or a failed write

// Routines the caller hands over; Length is in bytes.
using TMPGEReadProc = int32_t (*)(void* buffer, int32_t length);
using TMPGEWriteProc = int32_t (*)(const void* buffer, int32_t length);

// Input description of kMPGEConfigInput (Param2 is its address).
struct TMPGEInputDescription {
    TMPGEReadProc ReadProc;
    int32_t TotalSize;       // bytes of input; -1 = not known
    int32_t BitsPerSample;   // 16
    int32_t SampleRate;      // Hz
    int32_t Channels;        // 1 or 2
};

// Setting numbers of setConfigure and getConfigure.
constexpr uint32_t kMPGEConfigInput = 1;         // Param1 kMPGEInputUserFunction, Param2 &description
constexpr uint32_t kMPGEConfigOutput = 2;        // Param1 kMPGEOutputUserFunction, Param2 write routine
constexpr uint32_t kMPGEConfigChannelMode = 3;   // Param1 kMPGEMode*
constexpr uint32_t kMPGEConfigBitRate = 4;       // Param1 kbit/s
constexpr uint32_t kMPGEConfigInputRate = 5;     // Param1 Hz
constexpr uint32_t kMPGEConfigOutputRate = 6;    // Param1 Hz
constexpr uint32_t kMPGEConfigEmphasis = 17;     // Param1 0 none, 1 50/15 us, 3 CCITT J.17
constexpr uint32_t kMPGEConfigFrameSamples = 16; // getConfigure: int32 sample frames per frame

constexpr uintptr_t kMPGEInputUserFunction = 2;
constexpr uintptr_t kMPGEOutputUserFunction = 2;

constexpr uintptr_t kMPGEModeMono = 0;
constexpr uintptr_t kMPGEModeStereo = 1;
constexpr uintptr_t kMPGEModeJointStereo = 2;
constexpr uintptr_t kMPGEModeDualChannel = 4;

// Version record of MPGE_getVersion.
struct TMPGEVersion {
    int32_t Major;
    int32_t Minor;
    char Text[64];  // NUL-terminated
};

using TMPGEInitializeWork = int32_t (*)();
using TMPGESetConfigure = int32_t (*)(uint32_t mode, uintptr_t param1, uintptr_t param2);
using TMPGEGetConfigure = int32_t (*)(uint32_t mode, void* result);
using TMPGEDetectConfigure = int32_t (*)();
using TMPGEProcessFrame = int32_t (*)();
using TMPGECloseCoder = int32_t (*)();
using TMPGEEndCoder = int32_t (*)();
using TMPGEGetUnitStates = int32_t (*)(uint32_t* states);
using TMPGEGetVersion = int32_t (*)(TMPGEVersion* version);

extern "C" {
int32_t MPGE_initializeWork();
int32_t MPGE_setConfigure(uint32_t mode, uintptr_t param1, uintptr_t param2);
int32_t MPGE_getConfigure(uint32_t mode, void* result);
int32_t MPGE_detectConfigure();
int32_t MPGE_processFrame();
int32_t MPGE_closeCoder();
int32_t MPGE_endCoder();
int32_t MPGE_getUnitStates(uint32_t* states);
int32_t MPGE_getVersion(TMPGEVersion* version);
}

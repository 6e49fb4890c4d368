// Processor features the encoder may use, floating-point state around outside code, 32-byte
// aligned memory and small fill/copy/rounding helpers.
//
// Feature flags are one byte: $01 MMX, $02 MMX extensions, $04 SSE, $08 SSE2, $10 SSE3,
// $20 3DNow!, $40 3DNow! extensions. A feature is valid only together with all its prerequisites.
// Detection runs once, on first use; the hyper-threading check (HyperThreadingActive,
// PhysicalProcessorCount) on the first use of either. ActiveCPUFlags changes only through
// SetCPUFeatures.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cpu {
constexpr uint8_t kMMX = 0x01;
constexpr uint8_t kMMXExt = 0x02;
constexpr uint8_t kSSE = 0x04;
constexpr uint8_t kSSE2 = 0x08;
constexpr uint8_t kSSE3 = 0x10;
constexpr uint8_t k3DNow = 0x20;
constexpr uint8_t k3DNowExt = 0x40;
}  // namespace cpu

// Raw CPUID results that detection works from; separate so that the rules can be checked with
// any processor's values.
struct TCPUIDInfo {
    bool hasCPUID = false;
    char vendor[13] = {};
    uint32_t version = 0;  // CPUID 1 EAX
    uint32_t ebx = 0, ecx = 0, edx = 0;  // CPUID 1
    uint32_t extEdx = 0;  // CPUID $80000001 EDX
};

uint8_t DetectedCPUFlags();
uint8_t DefaultCPUFlags();
uint8_t ActiveCPUFlags();
int32_t ProcessorCount();
int32_t PhysicalProcessorCount();
bool HyperThreadingActive();
const TCPUIDInfo& CPUIDInfo();

// Flags from raw CPUID results, validated. SSE, SSE2 and SSE3 imply MMX extensions.
uint8_t CPUFlagsFromCPUID(const TCPUIDInfo& info);
// The default set: the detected flags, less SSE on the one processor model that gets it off.
uint8_t DefaultFlagsFor(const TCPUIDInfo& info, uint8_t detected);
// Whether the hyper-threading check applies (EDX bit 28, two or more processors, two or more
// logical processors per package).
bool HyperThreadingCandidate(const TCPUIDInfo& info, int32_t processorCount);

// Clears every feature whose prerequisites are not all present in Flags.
uint8_t ValidateCPUFeatures(uint8_t flags);
// ActiveCPUFlags := ValidateCPUFeatures(mask and DetectedCPUFlags); returns it.
uint8_t SetCPUFeatures(uint8_t mask);
// The code stored with the per-feature settings, so that a changed machine falls back to the
// defaults: (flags and $0F), $20 -> $10, $40 -> $20, $10 -> $40, or $0D000000.
int32_t GetCPUEnvironmentCode(uint8_t flags);

// Floating-point state: the x87 control word and MXCSR. Every call into outside code is wrapped
// in SaveFPUState / RestoreFPUState (or a TFPUStateGuard), so that library code that changes
// rounding or exception masks cannot change our results.
struct TFPUState {
    uint16_t controlWord;
    uint32_t mxcsr;
};
TFPUState SaveFPUState();
void RestoreFPUState(const TFPUState& state);

class TFPUStateGuard {
public:
    TFPUStateGuard() : saved_(SaveFPUState()) {}
    ~TFPUStateGuard() { RestoreFPUState(saved_); }
    TFPUStateGuard(const TFPUStateGuard&) = delete;
    TFPUStateGuard& operator=(const TFPUStateGuard&) = delete;

private:
    TFPUState saved_;
};

// 32-byte aligned blocks. The raw block's address is kept in the 8 bytes below the returned
// pointer. Raises EOutOfMemory when the allocation fails.
void GetAlignedMem(void*& p, int32_t size);
void FreeAlignedMem(void* p);  // nil is ignored
// Bytes GetAlignedMem allocates for a request: ((size + 31) and not 31) + 132.
size_t AlignedMemBlockSize(int32_t size);
template <typename T>
T* RoundUp32(T* p) {
    return reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(p) + 31) & ~uintptr_t{31});
}

// Nothing when count <= 0.
void FastFillChar(void* dest, int32_t count, uint8_t value);
// Nothing when count < 1; overlapping ranges are copied as if through a temporary.
void FastMove(const void* source, void* dest, int32_t count);

inline int32_t ClipByte(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
// Rounds half away from zero.
int32_t RoundOff(long double x);

// Procedures run at program end, the most recently added first.
using TExitProc = void (*)();
void AddExitProc(TExitProc proc);
// Removes the procedure from the list (when present) and runs it now.
void RunExitProc(TExitProc proc);
// Runs and removes every procedure, newest first. Runs by itself at program end.
void RunExitProcs();

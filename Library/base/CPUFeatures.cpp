/*
 * Reads the processor's features through CPUID once per process and keeps three flag sets: what
 * was detected, the defaults derived from that, and the active set. SetCPUFeatures changes the
 * active set alone and never beyond what was detected. The hyper-threading answers live in a
 * separate state, built on first request because finding them moves the calling thread between
 * processors. The remaining helpers stand apart from this state: saving and restoring
 * floating-point control, 32-byte aligned memory, filling, moving and rounding. Saved control
 * state goes back through RestoreFPUState, and aligned blocks are freed only through
 * FreeAlignedMem.
 */
#include "Library/base/CPUFeatures.h"

#include <cpuid.h>
#include <sched.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/vcl/SysUtils.h"

namespace {

// prerequisites lists the complete chain of bits a feature needs, not just the nearest one.
struct FeatureRule {
    uint8_t bit;
    uint8_t prerequisites;
};

constexpr FeatureRule kRules[] = {
    {cpu::kMMX, 0x01},  {cpu::kMMXExt, 0x03}, {cpu::kSSE, 0x07},     {cpu::kSSE2, 0x0F},
    {cpu::kSSE3, 0x1F}, {cpu::k3DNow, 0x21},  {cpu::k3DNowExt, 0x63},
};

TCPUIDInfo ReadCPUID() {
    TCPUIDInfo info;
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Without leaf 1 hasCPUID is not set, and CPUFlagsFromCPUID then reports no features.
    if (__get_cpuid(0, &a, &b, &c, &d) == 0 || a < 1) return info;
    info.hasCPUID = true;
    // CPUID spreads the vendor name over EBX, EDX and ECX in that order.
    std::memcpy(info.vendor + 0, &b, 4);
    std::memcpy(info.vendor + 4, &d, 4);
    std::memcpy(info.vendor + 8, &c, 4);
    __get_cpuid(1, &a, &b, &c, &d);
    info.version = a;
    info.ebx = b;
    info.ecx = c;
    info.edx = d;
    if (__get_cpuid(0x80000001, &a, &b, &c, &d) != 0) info.extEdx = d;
    return info;
}

// Binds the calling thread to each allowed processor in turn and reads its initial APIC ID: a
// non-zero logical-processor field means a second thread of some package is in use.
bool IsHyperThreadingActive(uint32_t logicalPerPackage) {
    // Kept so that the thread can get its own processor set back at the end. Otherwise it would
    // stay bound to the last processor visited.
    cpu_set_t original;
    if (sched_getaffinity(0, sizeof original, &original) != 0) return false;
    int k = 0;
    while ((1u << k) < logicalPerPackage) ++k;
    // The mask covers the APIC ID bits that number threads within a package: 2 per package gives k
    // = 1 and mask 1, 6 gives k = 3 and mask 7.
    const uint32_t lowMask = (1u << k) - 1;
    bool active = false;
    for (int cpuIndex = 0; cpuIndex < CPU_SETSIZE; ++cpuIndex) {
        if (!CPU_ISSET(cpuIndex, &original)) continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpuIndex, &one);
        // A processor that refuses the binding is skipped, since CPUID would then describe some
        // other one.
        if (sched_setaffinity(0, sizeof one, &one) != 0) continue;
        sched_yield();
        unsigned a = 0, b = 0, c = 0, d = 0;
        __get_cpuid(1, &a, &b, &c, &d);
        if (((b >> 24) & lowMask) != 0) active = true;
    }
    sched_setaffinity(0, sizeof original, &original);
    return active;
}

struct CPUState {
    TCPUIDInfo info;
    uint8_t detected = 0;
    uint8_t defaults = 0;
    uint8_t active = 0;
    int32_t processors = 1;

    CPUState() {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        processors = online > 0 ? static_cast<int32_t>(online) : 1;
        info = ReadCPUID();
        // The steps build on each other: the flags come from info, the defaults from the detected
        // flags, and the active set starts as the defaults.
        detected = CPUFlagsFromCPUID(info);
        defaults = DefaultFlagsFor(info, detected);
        active = defaults;
    }
};

CPUState& State() {
    // A function-local static is built on first use, so callers running during static
    // initialization also find it ready.
    static CPUState state;
    return state;
}

// The hyper-threading check moves the thread to every processor in turn, and on a busy machine
// each move waits for that processor: it runs when its answer is first asked for (the options
// dialog), not with the feature flags every start and every encoder need.
struct ThreadingState {
    int32_t physical = 1;
    bool hyperThreading = false;

    ThreadingState() {
        const CPUState& cpu = State();
        physical = cpu.processors;
        if (HyperThreadingCandidate(cpu.info, cpu.processors)) {
            const uint32_t perPackage = (cpu.info.ebx >> 16) & 0xFF;
            if (IsHyperThreadingActive(perPackage)) {
                hyperThreading = true;
                physical = cpu.processors / static_cast<int32_t>(perPackage);
                // The package may report more threads than are online: 2 processors with 4 per
                // package divides to 0.
                if (physical < 1) physical = 1;
            }
        }
    }
};

ThreadingState& Threading() {
    static ThreadingState state;
    return state;
}

}  // namespace

uint8_t ValidateCPUFeatures(uint8_t flags) {
    uint8_t result = flags;
    for (const FeatureRule& r : kRules) {
        // Tests the flags as passed in, not the result so far. One pass is enough because each
        // mask holds the whole chain. Flags 0x0B fail the 0x0F of kSSE2, while the 0x03 of kMMXExt
        // still holds.
        if ((flags & r.bit) != 0 && (flags & r.prerequisites) != r.prerequisites) result &= ~r.bit;
    }
    return result;
}

uint8_t CPUFlagsFromCPUID(const TCPUIDInfo& info) {
    if (!info.hasCPUID) return 0;
    uint8_t flags = 0;
    if (info.edx & (1u << 23)) flags |= cpu::kMMX;
    if (info.extEdx & (1u << 22)) flags |= cpu::kMMXExt;
    // On x86-64 the operating system always keeps the SSE register state, so the test
    // instructions of SSE, SSE2 and SSE3 always run once CPUID reports them.
    if (info.edx & (1u << 25)) flags |= cpu::kMMXExt | cpu::kSSE;
    // The SSE bits also set kMMXExt, since bit 22 of extEdx is an AMD bit that other makers do not
    // report. Without this, validation would strip SSE on their processors.
    if (info.edx & (1u << 26)) flags |= cpu::kMMXExt | cpu::kSSE2;
    if (info.ecx & 1u) flags |= cpu::kMMXExt | cpu::kSSE3;
    if (info.extEdx & (1u << 31)) flags |= cpu::k3DNow;
    if (info.extEdx & (1u << 30)) flags |= cpu::k3DNowExt;
    return ValidateCPUFeatures(flags);
}

uint8_t DefaultFlagsFor(const TCPUIDInfo& info, uint8_t detected) {
    // This one AMD signature starts with SSE off, and validation then removes the later SSE levels
    // too. The detected set is untouched, so SetCPUFeatures can still turn them on.
    if (std::strcmp(info.vendor, "AuthenticAMD") == 0 && info.version == 0x662)
        return ValidateCPUFeatures(detected & ~cpu::kSSE);
    return detected;
}

bool HyperThreadingCandidate(const TCPUIDInfo& info, int32_t processorCount) {
    // Requiring a count of at least 2 per package also keeps the division in ThreadingState away
    // from zero.
    return (info.edx & (1u << 28)) != 0 && processorCount >= 2 && ((info.ebx >> 16) & 0xFF) >= 2;
}

uint8_t DetectedCPUFlags() { return State().detected; }
uint8_t DefaultCPUFlags() { return State().defaults; }
uint8_t ActiveCPUFlags() { return State().active; }
int32_t ProcessorCount() { return State().processors; }
// The first call to this or to HyperThreadingActive runs the processor walk.
int32_t PhysicalProcessorCount() { return Threading().physical; }
bool HyperThreadingActive() { return Threading().hyperThreading; }
const TCPUIDInfo& CPUIDInfo() { return State().info; }

uint8_t SetCPUFeatures(uint8_t mask) {
    CPUState& s = State();
    // The result can be smaller than the mask: undetected features go, and so do those whose
    // prerequisites were left out.
    s.active = ValidateCPUFeatures(mask & s.detected);
    return s.active;
}

int32_t GetCPUEnvironmentCode(uint8_t flags) {
    // The low four bits stay in place and the upper three are rearranged: 0x1F gives 0x0F | 0x40,
    // so the code is 0x0D00004F.
    int32_t code = flags & 0x0F;
    if (flags & 0x20) code |= 0x10;
    if (flags & 0x40) code |= 0x20;
    if (flags & 0x10) code |= 0x40;
    return code | 0x0D000000;
}

TFPUState SaveFPUState() {
    TFPUState state{};
    asm volatile("fnstcw %0" : "=m"(state.controlWord));
    state.mxcsr = _mm_getcsr();
    // Puts the x87 unit in its default state and empties its register stack. MXCSR is saved but
    // not changed here.
    asm volatile("fninit\n\tfnclex" ::: "memory");
    return state;
}

void RestoreFPUState(const TFPUState& state) {
    asm volatile("fninit\n\tfnclex" ::: "memory");
    // Has to follow fninit, which would overwrite the control word.
    asm volatile("fldcw %0" ::"m"(state.controlWord));
    // Pending exception flags raised by outside code are dropped with the rest of its state.
    _mm_setcsr(state.mxcsr & ~0x3Fu);
}

size_t AlignedMemBlockSize(int32_t size) {
    const size_t s = size > 0 ? static_cast<size_t>(size) : 0;
    // The 132 spare bytes hold the stored pointer and the alignment gap. A size of 100 gives 128 +
    // 132 = 260, and a negative size counts as 0.
    return ((s + 31) & ~size_t{31}) + 132;
}

void GetAlignedMem(void*& p, int32_t size) {
    auto* raw = static_cast<uint8_t*>(std::malloc(AlignedMemBlockSize(size)));
    if (raw == nullptr) throw EOutOfMemory("Out of memory");
    // Room for a pointer is skipped before rounding up, so the slot just below the aligned address
    // is inside the block. It holds malloc's own address for FreeAlignedMem: raw 0x1010 gives
    // 0x1020, with the slot at 0x1018.
    uint8_t* aligned = RoundUp32(raw + sizeof(void*));
    std::memcpy(aligned - sizeof(void*), &raw, sizeof(void*));
    p = aligned;
}

void FreeAlignedMem(void* p) {
    if (p == nullptr) return;
    void* raw;
    std::memcpy(&raw, static_cast<uint8_t*>(p) - sizeof(void*), sizeof(void*));
    std::free(raw);
}

void FastFillChar(void* dest, int32_t count, uint8_t value) {
    // A negative count would turn into a huge size_t in the cast below.
    if (count <= 0) return;
    std::memset(dest, value, static_cast<size_t>(count));
}

void FastMove(const void* source, void* dest, int32_t count) {
    if (count < 1) return;
    // memmove, so source and destination may overlap.
    std::memmove(dest, source, static_cast<size_t>(count));
}

int32_t RoundOff(long double x) {
    // Halves go away from zero, whatever the current rounding mode of the processor: 2.5 gives 3
    // and -2.5 gives -3. The rounded value has to fit an int32_t.
    return static_cast<int32_t>(x >= 0 ? std::trunc(x + 0.5L) : std::trunc(x - 0.5L));
}

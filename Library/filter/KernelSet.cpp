/*
 * Maps CPU flag bits to a kernel set, testing SSE2 first so that it wins over the older
 * extensions.
 */
#include "Library/filter/FilterImage.h"

#include "Library/base/CPUFeatures.h"

namespace filter {

TKernelSet DeinterlaceKernelSet(uint8_t cpuFlags) {
    if (cpuFlags & cpu::kSSE2) return TKernelSet::SSE2;
    // Either bit is enough, even without the plain MMX bit.
    if (cpuFlags & (cpu::kMMXExt | cpu::k3DNow)) return TKernelSet::MMXExt;
    if (cpuFlags & cpu::kMMX) return TKernelSet::MMX;
    return TKernelSet::Bytes;
}

TKernelSet GhostKernelSet(uint8_t cpuFlags) {
    if (cpuFlags & cpu::kSSE2) return TKernelSet::SSE2;
    if (cpuFlags & cpu::kMMX) return TKernelSet::MMX;
    return TKernelSet::Bytes;
}

}  // namespace filter

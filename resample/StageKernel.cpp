/*
 * Runs one polyphase filter stage over a block and selects the implementation: scalar below kernel
 * level 1, otherwise AVX2 or SSE2 by processor.
 */
#include "resample/StageKernel.h"

#include "resample/SincKernel.h"
#include "resample/StageKernelLanes.h"

namespace resample {

namespace ref {

void RunStage(const StageView& s, double* out) {
    for (int64_t m = 0; m < s.outputs; ++m) {
        // With up 3 and down 2, output 4 has position 8: phase 2, with its newest input 2 past
        // buffer[history].
        const int64_t position = m * s.down;
        const double* row = s.polyphase + (position % s.up) * s.history;
        const double* newest = s.buffer + s.history + position / s.up;
        double sum = 0.0;
        for (int32_t t = 0; t < s.history; ++t) sum += row[t] * newest[-t];
        out[m] = s.gain * sum;
    }
}

}  // namespace ref

namespace sse2 {

void RunStage(const StageView& s, double* out) { RunStageLanes<2>(s, out); }

}  // namespace sse2

StageKernelFn SelectStageKernel() {
    if (KernelLevel() < 1) return ref::RunStage;
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    return hasAvx2 ? avx2::RunStage : sse2::RunStage;
}

}  // namespace resample

// The staged engine's inner loop: one polyphase stage over a full block. Output m uses phase
// (m x down) mod up and the newest input history + (m x down) div up:
//   out[m] = gain x sum over t of coef[phase][t] x buf[newest - t]   (t in increasing order).
// Every implementation gives the reference's result bit for bit: the vector versions put
// different outputs in different lanes and keep each output's sum in the defined order.
#pragma once

#include <cstdint>

namespace resample {

struct StageView {
    const double* polyphase;  // [phase][t], up x history entries
    const double* buffer;     // history, then the block
    int32_t bufferLength;
    int32_t up;
    int32_t down;
    int32_t history;
    int64_t outputs;
    double gain;
};

using StageKernelFn = void (*)(const StageView& stage, double* out);

namespace ref {
void RunStage(const StageView& stage, double* out);
}
namespace sse2 {
void RunStage(const StageView& stage, double* out);
}
namespace avx2 {
void RunStage(const StageView& stage, double* out);
}

// The fastest implementation the processor has, or the reference at kernel level 0
// (SetKernelLevel, SincKernel.h).
StageKernelFn SelectStageKernel();

}  // namespace resample

// Lane-parallel stage loop shared by the SSE2 and AVX2 builds (StageKernel.h states the result).
// Lane k of a group carries output m + k x up: the same phase as output m, with its newest input
// k x down further on. A transposed copy Z of the buffer, Z[j] = (buf[j], buf[j + down], ...),
// gives every lane's input in one vector load. Four groups of the same phase run at once: they
// share each tap's load, and no sum waits on its own previous addition.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "resample/StageKernel.h"

namespace resample {

template <int kLanes>
struct LaneVector;
template <>
struct LaneVector<2> {
    typedef double Type __attribute__((vector_size(16)));
};
template <>
struct LaneVector<4> {
    typedef double Type __attribute__((vector_size(32)));
};

template <int kLanes>
void RunStageLanes(const StageView& s, double* out) {
    using Vec = typename LaneVector<kLanes>::Type;
    constexpr int kItems = 4;
    const int64_t span =
        static_cast<int64_t>(kLanes) * s.up;  // outputs covered by one row of groups
    const int64_t rows = s.outputs / span;
    const int64_t zLength = s.bufferLength - static_cast<int64_t>(kLanes - 1) * s.down;
    if (rows > 0 && zLength > 0) {
        const std::unique_ptr<Vec[]> z(new Vec[static_cast<size_t>(zLength)]);
        for (int64_t j = 0; j < zLength; ++j) {
            Vec v;
            for (int k = 0; k < kLanes; ++k) v[k] = s.buffer[j + static_cast<int64_t>(k) * s.down];
            z[static_cast<size_t>(j)] = v;
        }
        // Four rows of groups with the same phase residue run at once: they share one
        // coefficient row (the phase of output m + row x span equals that of m), so each tap is
        // loaded once for all four.
        const int64_t rowStride = static_cast<int64_t>(kLanes) * s.down;  // in Z, per row
        for (int32_t residue = 0; residue < s.up; ++residue) {
            const int64_t position = static_cast<int64_t>(residue) * s.down;
            const double* row = s.polyphase + (position % s.up) * s.history;
            const Vec* zBase = z.get() + s.history + position / s.up;
            for (int64_t firstRow = 0; firstRow < rows; firstRow += kItems) {
                const int64_t count = std::min<int64_t>(kItems, rows - firstRow);
                const Vec* zOf[kItems];
                for (int i = 0; i < kItems; ++i) {
                    // Missing rows repeat the last real one; their results are not stored.
                    zOf[i] = zBase + (firstRow + std::min<int64_t>(i, count - 1)) * rowStride;
                }
                Vec acc0 = {}, acc1 = {}, acc2 = {}, acc3 = {};
                for (int32_t t = 0; t < s.history; ++t) {
                    const double c = row[t];
                    acc0 += c * zOf[0][-t];
                    acc1 += c * zOf[1][-t];
                    acc2 += c * zOf[2][-t];
                    acc3 += c * zOf[3][-t];
                }
                const Vec accs[kItems] = {acc0, acc1, acc2, acc3};
                for (int i = 0; i < count; ++i) {
                    const int64_t m = (firstRow + i) * span + residue;
                    for (int k = 0; k < kLanes; ++k) {
                        out[m + static_cast<int64_t>(k) * s.up] = s.gain * accs[i][k];
                    }
                }
            }
        }
    }
    // Outputs past the last whole row of groups, one at a time.
    for (int64_t m = std::max<int64_t>(rows, 0) * span; m < s.outputs; ++m) {
        const int64_t position = m * s.down;
        const double* row = s.polyphase + (position % s.up) * s.history;
        const double* newest = s.buffer + s.history + position / s.up;
        double sum = 0.0;
        for (int32_t t = 0; t < s.history; ++t) sum += row[t] * newest[-t];
        out[m] = s.gain * sum;
    }
}

}  // namespace resample

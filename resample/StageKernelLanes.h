// Lane-parallel stage loop shared by the SSE2 and AVX2 builds (StageKernel.h states the result).
// Lane k of a group carries output m + k x up: the same phase as output m, with its newest input
// k x down further on. A transposed copy Z of the buffer, Z[j] = (buf[j], buf[j + down], ...),
// gives every lane's input in one vector load. Four groups run at once so that no sum waits on
// its own previous addition.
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
        const int64_t items = rows * s.up;  // (row, phase residue) pairs
        for (int64_t first = 0; first < items; first += kItems) {
            const double* rowOf[kItems];
            const Vec* zOf[kItems];
            int64_t mOf[kItems];
            const int64_t count = std::min<int64_t>(kItems, items - first);
            for (int i = 0; i < kItems; ++i) {
                // Missing items repeat the last real one; their results are not stored.
                const int64_t item = first + std::min<int64_t>(i, count - 1);
                const int64_t m = (item / s.up) * span + item % s.up;
                const int64_t position = m * s.down;
                mOf[i] = m;
                rowOf[i] = s.polyphase + (position % s.up) * s.history;
                zOf[i] = z.get() + s.history + position / s.up;
            }
            Vec acc0 = {}, acc1 = {}, acc2 = {}, acc3 = {};
            for (int32_t t = 0; t < s.history; ++t) {
                acc0 += rowOf[0][t] * zOf[0][-t];
                acc1 += rowOf[1][t] * zOf[1][-t];
                acc2 += rowOf[2][t] * zOf[2][-t];
                acc3 += rowOf[3][t] * zOf[3][-t];
            }
            const Vec accs[kItems] = {acc0, acc1, acc2, acc3};
            for (int i = 0; i < count; ++i) {
                for (int k = 0; k < kLanes; ++k) {
                    out[mOf[i] + static_cast<int64_t>(k) * s.up] = s.gain * accs[i][k];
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

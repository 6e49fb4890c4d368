// The early exit shared by every instruction set's sums of absolute differences.
// Internal linkage, as for the kernels themselves (see SearchStages.h).
#pragma once

#include <cstdint>

namespace motionsearch {
namespace {

// Sums of absolute differences take a bound: the result is exact when it is below the bound;
// otherwise it is some value at or above the bound (a partial sum), which is all a search needs
// to reject a candidate. Partial sums are checked every 4 rows.
constexpr int kBoundCheckRows = 4;

// Row helpers are lambdas; without this the compiler may leave them as calls per row.
#define VR_MS_ALWAYS_INLINE __attribute__((always_inline))

// Calls addRow() Rows times, 4 rows between checks of sum() against the bound.
template <int Rows, class AddRow, class Sum>
VR_MS_ALWAYS_INLINE inline uint32_t BoundedRows(uint32_t bound, const AddRow& addRow,
                                                const Sum& sum) {
    static_assert(Rows % kBoundCheckRows == 0);
    for (int g = 0; g < Rows; g += kBoundCheckRows) {
        addRow();
        addRow();
        addRow();
        addRow();
        if (g + kBoundCheckRows < Rows) {
            const uint32_t partial = sum();
            if (partial >= bound) return partial;
        }
    }
    return sum();
}

}  // namespace
}  // namespace motionsearch

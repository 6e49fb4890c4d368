/*
 * Spells out in scalar code what each instruction set's row routines must produce, rounding
 * differences included. One template, set by group size and averaging style, yields a table of
 * function pointers per set. Whole groups take the set's own averaging and the remaining bytes
 * take the byte loop's formula. The public selector hands out the scalar table for the byte set
 * and the SIMD tables for the others.
 */
#include "Library/filter/RowPrimitives.h"

#include <cstdlib>

namespace filter {
namespace {

// Group arithmetic of a set: G bytes a group (0: none), HalfSum for plain MMX's averages.
template <size_t G, bool HalfSum>
struct TModel {
    // For n = 20 and G = 8 the groups end at 16 and bytes 16 to 19 are the tail. The G == 0 test
    // also avoids a modulo by zero.
    static size_t GroupEnd(size_t n) { return G == 0 ? 0 : n - n % G; }
    // Halving before adding loses both low bits: 3 and 5 give 1 + 2 = 3, where the rounded average
    // gives 4.
    static int GroupAvg(int a, int b) { return HalfSum ? (a >> 1) + (b >> 1) : (a + b + 1) >> 1; }

    static void Average(uint8_t* dest, const uint8_t* a, const uint8_t* b, size_t n) {
        for (size_t i = 0; i < n; ++i) dest[i] = ref::Avg(a[i], b[i]);
    }

    static void Blur(uint8_t* dest, const uint8_t* above, const uint8_t* cur, const uint8_t* below,
                     size_t n) {
        const size_t end = GroupEnd(n);
        // Two rounded averages can exceed the tail's formula: above 0, below 1, cur 0 gives 1 here
        // but (0 + 0 + 1 + 2) >> 2 = 0 there.
        for (size_t i = 0; i < end; ++i)
            dest[i] = uint8_t(GroupAvg(GroupAvg(above[i], below[i]), cur[i]));
        for (size_t i = end; i < n; ++i)
            dest[i] = uint8_t((2 * cur[i] + above[i] + below[i] + 2) >> 2);
    }

    static void Interpolate(uint8_t* dest, const uint8_t* above, const uint8_t* below, size_t n) {
        const size_t end = GroupEnd(n);
        for (size_t i = 0; i < end; ++i)
            dest[i] = uint8_t(HalfSum ? (above[i] >> 1) + (below[i] >> 1)
                                      : (above[i] + below[i]) >> 1);
        for (size_t i = end; i < n; ++i) dest[i] = uint8_t((above[i] + below[i]) >> 1);
    }

    static void Median(uint8_t* dest, const uint8_t* above, const uint8_t* below, const uint8_t* a,
                       const uint8_t* b, size_t n) {
        const size_t end = GroupEnd(n);
        for (size_t i = 0; i < n; ++i) {
            const int m = i < end ? GroupAvg(above[i], below[i]) : ref::Avg(above[i], below[i]);
            dest[i] = ref::Med5(above[i], below[i], uint8_t(m), a[i], b[i]);
        }
    }

    static uint64_t ExcessSquares(const uint8_t* a, const uint8_t* b, size_t n) {
        // Plain MMX leaves the bytes after the last whole group out.
        const size_t count = HalfSum ? GroupEnd(n) : n;
        uint64_t sum = 0;
        for (size_t i = 0; i < count; ++i) {
            const int d = std::abs(a[i] - b[i]);
            // A difference of 20 adds 16 and one of 16 adds nothing.
            if (d > 16) sum += uint64_t((d - 16) * (d - 16));
        }
        return sum;
    }

    static constexpr TRowPrimitives kTable{Average, Blur, Interpolate, Median, ExcessSquares};
};

}  // namespace

const TRowPrimitives& ref::RowPrimitives(TKernelSet set) {
    switch (set) {
        case TKernelSet::MMX: return TModel<8, true>::kTable;
        case TKernelSet::MMXExt: return TModel<8, false>::kTable;
        case TKernelSet::SSE2: return TModel<16, false>::kTable;
        case TKernelSet::Bytes: break;
    }
    return TModel<0, false>::kTable;
}

const TRowPrimitives& RowPrimitives(TKernelSet set) {
    return set == TKernelSet::Bytes ? ref::RowPrimitives(set) : x86::RowPrimitives(set);
}

}  // namespace filter

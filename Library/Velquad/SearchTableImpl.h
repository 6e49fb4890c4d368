// Builds the SearchTable and KernelTable of one kernel set K. Each per-instruction-set source
// defines its kernel struct, includes this header and returns the tables built here.
//
// A kernel struct provides, as static functions:
//   Sad16x16(cur, ref, stride, bound), Sad16x8(...)          sums of absolute differences
//   SadHalf16x16(cur, ref, stride, mode, bound), SadHalf16x8(...)  against a half-pel block
//   SadRgb48x16(cur, ref, stride, bound)                      48 bytes x 16 rows
// (exact below bound, else some value at or above it; see KernelTable)
//   Ssd4x4(cur, ref, pitch), Ssd4x4Pair(cur, a, b, pitch, &ca, &cb)  quarter sums of squares
//   SsdRgb12x4(cur, ref, pitch, bound)                        RGB quarter sum of squares
// and optionally the run kernels of the grid stages (SearchStages.h): kSsdRunWidth with
// Ssd4x4Run and GridRowMinCost / GridRowFirstIndex, kSadGridWidth with Sad16x16Grid.
#pragma once

#include "FastSearches.h"
#include "MotionEstimateSearches.h"
#include "ZoomSearches.h"

namespace motionsearch {
namespace {

template <class K>
constexpr SearchTable MakeSearchTable() {
    return SearchTable{
        &FastSearches<K>::FrameSearch,
        &FastSearches<K>::FieldSearchFrame,
        &FastSearches<K>::FieldSearchField,
        &FastZoomSearches<K>::FrameSearch,
        &FastZoomSearches<K>::FrameSearch,
        &FastZoomSearches<K>::FieldSearchField,
        &ZoomSearches<K>::FrameSearch,
        &ZoomSearches<K>::FrameSearch,
        &ZoomSearches<K>::FieldSearchField,
        &RgbZoomSearches<K>::FrameSearch,
        &MotionEstimateSearches<K>::FrameSearch,
        &MotionEstimateSearches<K>::FieldSearchFrame,
        &MotionEstimateSearches<K>::FieldSearchField,
    };
}

template <class K>
constexpr KernelTable MakeKernelTable(const char* name) {
    KernelTable t{
        name,
        &K::Sad16x16,
        &K::Sad16x8,
        &K::SadHalf16x16,
        &K::SadHalf16x8,
        &K::SadRgb48x16,
        &K::Ssd4x4,
        &K::Ssd4x4Pair,
        &K::SsdRgb12x4,
        0,
        nullptr,
        0,
        nullptr,
    };
    if constexpr (requires { K::kSsdRunWidth; }) {
        t.ssdRunWidth = K::kSsdRunWidth;
        t.ssd4x4Run = &K::Ssd4x4Run;
    }
    if constexpr (requires { K::kSadGridWidth; }) {
        t.sadGridWidth = K::kSadGridWidth;
        t.sad16x16Grid = &K::Sad16x16Grid;
    }
    return t;
}

}  // namespace
}  // namespace motionsearch

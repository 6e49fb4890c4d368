/*
 * Maps a speed and a coding mode to a search class, and implements the base class the strategies
 * build on. The constructor caches the picture geometry and both luma pointers, so later helpers
 * work from block positions alone. DispatchFieldSearch turns a mode into calls of the virtual
 * SearchFramePart and SearchField and marks the parts it skips. FinishFrame and FinishField lead
 * into one template that gives the half-pel refinement its cost function and limits.
 */
#include "Library/video/MotionSearch.h"

#include <array>

#include "Library/Velquad/SearchWalks.h"
#include "Library/core/YUVImage.h"
#include "Library/video/FastSearches.h"
#include "Library/video/MotionEstimateSearch.h"
#include "Library/video/MotionSearchBuffers.h"
#include "Library/video/RGBZoomSearch.h"
#include "Library/video/ZoomSearches.h"

namespace {

std::array<TSearchOffset, kFrameSearchOrderSize> BuildFrameSearchOrder() {
    std::array<TSearchOffset, kFrameSearchOrderSize> order{};
    motionsearch::FillFrameSearchOrder(order);
    return order;
}

// The class tables, indexed by TMPEGVideoEncoder_MotionSearchSpeed. Telescopic and multi-layer
// searches use the Fast classes.
const TMotionSearchClass* const kFrameClasses[8] = {
    &TMotionSearch_FrameMode_FastSearch::StaticClass(),
    &TMotionSearch_FrameMode_FastZoomSearch::StaticClass(),
    &TMotionSearch_FrameMode_ZoomSearch_Normal::StaticClass(),
    &TMotionSearch_FrameMode_ZoomSearch_Slow::StaticClass(),
    &TMotionSearch_FrameMode_RGBZoomSearch_HighCQ::StaticClass(),
    &TMotionSearch_FrameMode_MotionEstimate::StaticClass(),
    &TMotionSearch_FrameMode_FastSearch::StaticClass(),
    &TMotionSearch_FrameMode_FastSearch::StaticClass(),
};

// Must keep the speed order of kFrameClasses, since one index serves both. At entry 4 the
// strategies differ: frame coding gets the RGB zoom search, field coding ZoomSearch_HighCQ.
const TMotionSearchClass* const kFieldClasses[8] = {
    &TMotionSearch_FieldMode_FastSearch::StaticClass(),
    &TMotionSearch_FieldMode_FastZoomSearch::StaticClass(),
    &TMotionSearch_FieldMode_ZoomSearch_Normal::StaticClass(),
    &TMotionSearch_FieldMode_ZoomSearch_Slow::StaticClass(),
    &TMotionSearch_FieldMode_ZoomSearch_HighCQ::StaticClass(),
    &TMotionSearch_FieldMode_MotionEstimate::StaticClass(),
    &TMotionSearch_FieldMode_FastSearch::StaticClass(),
    &TMotionSearch_FieldMode_FastSearch::StaticClass(),
};

}  // namespace

const TSearchOffset* FrameSearchOrder() {
    // Built on the first call, once even if threads race; the returned pointer stays valid until
    // program exit.
    static const std::array<TSearchOffset, kFrameSearchOrderSize> kOrder = BuildFrameSearchOrder();
    return kOrder.data();
}

// Folds indexes past the end into kFrameSearchOrderSize, so a caller has one value to test. Rings
// up to radius 31 fill a 63 by 63 square, 3969 entries, so (32, 0) is not there.
int32_t FrameSearchOrderIndex(int32_t dx, int32_t dy) {
    const int32_t index = motionsearch::FrameSearchOrderIndex(dx, dy);
    return index < kFrameSearchOrderSize ? index : kFrameSearchOrderSize;
}

const TMotionSearchClass& GetMotionSearchClass(uint8_t speed, bool fieldMode) {
    // speed is unsigned, so this one test keeps 8..255 from reading past the tables.
    if (speed >= 8) speed = 0;
    return fieldMode ? *kFieldClasses[speed] : *kFrameClasses[speed];
}

// Initialisers use members set before them (maxHalfX_ needs maxX_, which needs width_), so the
// declaration order in the class must stay. The geometry comes from current alone, so reference
// must share its layout. With a luma pitch of 720 and a height of 480, maxX_ is 704 and maxHalfX_
// 1408. Both buffers are held by pointer and must outlive the search.
TMotionSearch::TMotionSearch(const TPixelPrimitives& table, const TMotionSearchConfig& config,
                             TMotionSearchBuffer& current, TMotionSearchBuffer& reference)
    : table_(table),
      enableHalfPel_(config.EnableHalfPel != 0),
      alwaysHalfPel_(config.AlwaysHalfPel != 0),
      width_(current.Image().LumaPitch()),
      maxX_(width_ - 16),
      maxHalfX_(2 * maxX_),
      height_(current.Image().LumaHeight()),
      maxY_(height_ - 16),
      maxHalfY_(2 * maxY_),
      pitch_(width_),
      fieldPitch_(2 * width_),
      mbColumns_(width_ / 16),
      mbRows_(height_ / 16),
      curLuma_(current.LumaPlane()),
      refLuma_(reference.LumaPlane()),
      current_(&current),
      reference_(&reference) {
    FrameSearchOrder();  // built before the first search, off the hot path
}

TMotionSearch::~TMotionSearch() = default;

const TMotionSearchClass& TMotionSearch::StaticClass() {
    static const TMotionSearchClass kClass{"TMotionSearch", &TMotionSearchBuffer::StaticClass(),
                                           &CreateMotionSearch<TMotionSearch>};
    return kClass;
}

void TMotionSearch::FrameSearch(int32_t, int32_t, TMotionSearchResult&) {}

void TMotionSearch::FieldSearch(int32_t, int32_t, TMotionSearchResult&, TMotionSearchResult&,
                                TMotionSearchResult&, uint8_t) {}

void TMotionSearch::SearchFramePart(int32_t x, int32_t y, TMotionSearchResult& result) {
    FrameSearch(x, y, result);
}

void TMotionSearch::SearchField(int32_t, int32_t, int32_t, TMotionSearchResult&) {}

void TMotionSearch::DispatchFieldSearch(int32_t x, int32_t y, TMotionSearchResult& frameResult,
                                        TMotionSearchResult& topResult,
                                        TMotionSearchResult& bottomResult, uint8_t mode,
                                        int32_t fieldThreshold) {
    switch (mode) {
        case field_search_mode::kAuto:
            SearchFramePart(x, y, frameResult);
            // SearchFramePart must have written Cost by now. With a threshold of 4096, a cost of
            // 4095 ends here and 4096 goes on to both fields.
            if (frameResult.Cost < fieldThreshold) {
                // Only Cost is reset, so it has to be checked before a vector of this result is
                // used.
                topResult.Cost = motionsearch::kNotSearchedCost;
                bottomResult.Cost = motionsearch::kNotSearchedCost;
                return;
            }
            SearchField(x, y, 0, topResult);
            SearchField(x, y, 1, bottomResult);
            return;
        case field_search_mode::kFrameOnly:
            SearchFramePart(x, y, frameResult);
            topResult.Cost = motionsearch::kNotSearchedCost;
            bottomResult.Cost = motionsearch::kNotSearchedCost;
            return;
        case field_search_mode::kFieldsOnly:
            frameResult.Cost = motionsearch::kNotSearchedCost;
            SearchField(x, y, 0, topResult);
            SearchField(x, y, 1, bottomResult);
            return;
        // An unknown mode leaves all three results as they were, without the not-searched mark.
        default:
            return;
    }
}

void TMotionSearch::FinishFrame(const uint8_t* curBlock, int32_t x, int32_t y, int32_t posX,
                                int32_t posY, int32_t best, int32_t zeroCost, int32_t threshold,
                                TMotionSearchResult& result) const {
    Finish<false>(curBlock, x, y, posX, posY, best, zeroCost, threshold, result);
}

void TMotionSearch::FinishField(const uint8_t* curFieldBlock, int32_t x, int32_t y, int32_t posX,
                                int32_t posY, int32_t best, int32_t zeroCost, int32_t threshold,
                                TMotionSearchResult& result) const {
    Finish<true>(curFieldBlock, x, y, posX, posY, best, zeroCost, threshold, result);
}

template <bool Field>
void TMotionSearch::Finish(const uint8_t* curBlock, int32_t x, int32_t y, int32_t posX,
                           int32_t posY, int32_t best, int32_t zeroCost, int32_t threshold,
                           TMotionSearchResult& result) const {
    // By half-pel mode: full, HalfH, HalfV, HalfHV.
    const dsp::TBlockMatchFunc sad[4] = {Field ? table_.SAD16x8 : table_.SAD16x16,
                                         Field ? table_.SAD16x8_HalfH : table_.SAD16x16_HalfH,
                                         Field ? table_.SAD16x8_HalfV : table_.SAD16x16_HalfV,
                                         Field ? table_.SAD16x8_HalfHV : table_.SAD16x16_HalfHV};
    motionsearch::FinishWith<Field>(
        x, y, posX, posY, best, zeroCost, maxHalfX_, Field ? maxY_ : maxHalfY_,
        {0, threshold, alwaysHalfPel_, enableHalfPel_},
        [&](int32_t row, int32_t col, int mode, uint32_t) {
            return static_cast<int32_t>(
                sad[mode](curBlock, refLuma_ + row * pitch_ + col, Field ? fieldPitch_ : pitch_));
        },
        &result);
}

/*
 * Finds motion vectors for a macroblock by starting at the zero vector and walking to cheaper
 * positions, either on luma alone or on quarter-scale zoom planes first and luma after.
 * Constructors copy plane pointers, limits and ranges into params_, because a search routine
 * installed in the pixel table is given that block instead of the object. A search either hands
 * the job to such a routine or runs the built-in path, which costs the zero vector, walks, and
 * passes the best and zero costs to FinishFrame or FinishField. The field classes derive from the
 * frame classes and add field ranges and per-field searches.
 */
#include "Library/video/FastSearches.h"

#include "Library/Velquad/SearchWalks.h"
#include "Library/video/FrameInfo.h"
#include "Library/video/MotionSearchBuffers.h"

using motionsearch::FastZoomWalk;
using motionsearch::GridSearch;
using motionsearch::QuarterBlock;

namespace {
// Same coding as TMPEGVideoFrameInfo::PictType, where 0 is I, 1 is P and 2 is B.
constexpr uint8_t kPictTypeB = 2;
// The zoom and luma grid searches of FastWide start with a step of 2.
constexpr int32_t kZoomRange = 4;
}  // namespace

// Both buffers go through CheckSearchBuffer before the base constructor receives them. The picture
// type is read once, here, so PictType must be set before the search object is made: 2 gives a
// range of 2, while 0 or 1 gives 4.
TMotionSearch_FrameMode_FastSearch::TMotionSearch_FrameMode_FastSearch(
    const TPixelPrimitives& table, const TMotionSearchConfig& config, TMotionSearchBuffer& current,
    TMotionSearchBuffer& reference)
    : TMotionSearch(table, config, CheckSearchBuffer<TMotionSearchBuffer>(current),
                    CheckSearchBuffer<TMotionSearchBuffer>(reference)),
      fastRange_(current.FrameInfo().PictType == kPictTypeB ? 2 : 4) {
    // The base constructor has already filled the members copied here. They are copied once, so a
    // later change to one of them would not reach a table routine.
    params_.curLuma = curLuma_;
    params_.refLuma = refLuma_;
    params_.maxX = maxX_;
    params_.maxHalfX = maxHalfX_;
    params_.maxY = maxY_;
    params_.maxHalfY = maxHalfY_;
    params_.pitch = pitch_;
    params_.frameRange = fastRange_;
    // Stays zero for the frame class; the field-mode constructor replaces it after this one has
    // run.
    params_.fieldRange = 0;
    params_.alwaysHalfPel = LibraryFlag(alwaysHalfPel_);
    params_.halfPelEnabled = LibraryFlag(enableHalfPel_);
}

// The record is a function-local static, so it is built on first use and callers keep getting the
// same address. Buffers of the class named in it have to pass the constructor's CheckSearchBuffer.
const TMotionSearchClass& TMotionSearch_FrameMode_FastSearch::StaticClass() {
    static const TMotionSearchClass kClass{"TMotionSearch_FrameMode_FastSearch",
                                           &TMotionSearchBuffer::StaticClass(),
                                           &CreateMotionSearch<TMotionSearch_FrameMode_FastSearch>};
    return kClass;
}

void TMotionSearch_FrameMode_FastSearch::FrameSearch(int32_t x, int32_t y,
                                                     TMotionSearchResult& result) {
    // A table routine replaces the whole built-in search. FinishFrame is not called after it, so
    // the routine has to complete result itself.
    if (table_.FastSearch_FrameSearch != nullptr) {
        table_.EndSIMD();
        table_.FastSearch_FrameSearch(&params_, x, y, &result);
        return;
    }
    const uint8_t* cur = CurFrameBlock(x, y);
    const int32_t zeroCost = FrameCost(cur, x, y);
    int32_t best = zeroCost;
    int32_t posX = x;
    int32_t posY = y;
    // A cost of 0 cannot be beaten, so the grid is skipped and the position stays at (x, y).
    // FinishFrame still has to run, since it is the step that receives result.
    if (zeroCost > 0) {
        GridSearch<false>(posX, posY, best, fastRange_, maxX_, maxY_,
                          [&](int32_t cx, int32_t cy, uint32_t) { return FrameCost(cur, cx, cy); });
    }
    FinishFrame(cur, x, y, posX, posY, best, zeroCost, kFrameHalfPelMargin, result);
}

// Sits in the frame class because it needs only that class's range and limits; the field-mode
// SearchField calls it when the table has no routine. The zero vector is costed on row y for
// either parity of the current field, so rows of the other parity come in only as later
// candidates.
void TMotionSearch_FrameMode_FastSearch::BuiltInFieldSearch(int32_t x, int32_t y, int32_t parity,
                                                            TMotionSearchResult& result) {
    const uint8_t* cur = CurFieldBlock(x, y, parity);
    const int32_t zeroCost = FieldCost(cur, x, y);
    int32_t best = zeroCost;
    int32_t posX = x;
    int32_t posY = y;
    if (zeroCost > 0) {
        GridSearch<false>(
            posX, posY, best, fastRange_, maxX_, maxY_,
            [&](int32_t cx, int32_t row, uint32_t) { return FieldCost(cur, cx, row); });
    }
    FinishField(cur, x, y, posX, posY, best, zeroCost, kFieldHalfPelMargin, result);
}

TMotionSearch_FieldMode_FastSearch::TMotionSearch_FieldMode_FastSearch(
    const TPixelPrimitives& table, const TMotionSearchConfig& config, TMotionSearchBuffer& current,
    TMotionSearchBuffer& reference)
    : TMotionSearch_FrameMode_FastSearch(table, config, current, reference) {
    // The base constructor has set fastRange_ by now, so the table's field routine gets the same
    // range that BuiltInFieldSearch reads directly.
    params_.fieldRange = fastRange_;
}

const TMotionSearchClass& TMotionSearch_FieldMode_FastSearch::StaticClass() {
    static const TMotionSearchClass kClass{"TMotionSearch_FieldMode_FastSearch",
                                           &TMotionSearchBuffer::StaticClass(),
                                           &CreateMotionSearch<TMotionSearch_FieldMode_FastSearch>};
    return kClass;
}

void TMotionSearch_FieldMode_FastSearch::FieldSearch(int32_t x, int32_t y,
                                                     TMotionSearchResult& frameResult,
                                                     TMotionSearchResult& topResult,
                                                     TMotionSearchResult& bottomResult,
                                                     uint8_t mode) {
    DispatchFieldSearch(x, y, frameResult, topResult, bottomResult, mode, kFieldThreshold);
}

void TMotionSearch_FieldMode_FastSearch::SearchField(int32_t x, int32_t y, int32_t parity,
                                                     TMotionSearchResult& result) {
    if (table_.FastSearch_FieldSearch_Field != nullptr) {
        table_.EndSIMD();
        table_.FastSearch_FieldSearch_Field(&params_, x, y, parity, &result);
        return;
    }
    BuiltInFieldSearch(x, y, parity, result);
}

// Members are initialized in declaration order, so curZoom_ must stay declared ahead of the zoom
// limits that read it. Subtracting 4 gives the last position where a 4x4 block still fits: a zoom
// plane 180 wide allows x up to 176. Limits and pitch come from the current buffer but are applied
// to the reference planes too, so both buffers need the same geometry.
TMotionSearch_FrameMode_FastZoomSearch::TMotionSearch_FrameMode_FastZoomSearch(
    const TPixelPrimitives& table, const TMotionSearchConfig& config, TMotionSearchBuffer& current,
    TMotionSearchBuffer& reference)
    : TMotionSearch(table, config, current, reference),
      curZoom_(&CheckSearchBuffer<TMotionSearchBuffer_FrameMode_ZoomSearch>(current)),
      refZoom_(&CheckSearchBuffer<TMotionSearchBuffer_FrameMode_ZoomSearch>(reference)),
      zoomMaxX_(curZoom_->ZoomWidth() - 4),
      zoomMaxY_(curZoom_->ZoomHeight() - 4),
      zoomPitch_(curZoom_->ZoomPitch()) {
    params_.curLuma = curLuma_;
    params_.curQuarter = curZoom_->ZoomPlane();
    params_.refLuma = refLuma_;
    params_.refQuarter = refZoom_->ZoomPlane();
    // The frame search uses no field planes or field ranges; the field-mode constructor fills them
    // in.
    params_.refQuarterTop = nullptr;
    params_.refQuarterBottom = nullptr;
    params_.maxX = maxX_;
    params_.maxHalfX = maxHalfX_;
    params_.maxY = maxY_;
    params_.maxHalfY = maxHalfY_;
    params_.pitch = pitch_;
    params_.quarterMaxX = zoomMaxX_;
    params_.quarterMaxY = zoomMaxY_;
    params_.quarterPitch = zoomPitch_;
    // The coarse and fine ranges equal kZoomRange, which the built-in walk uses. Change them
    // together, or the table routine and the built-in path will search different areas.
    params_.coarseRange = 4;
    params_.fieldCoarseRange = 0;
    params_.fineRange = 4;
    params_.fieldFineRange = 0;
    params_.alwaysHalfPel = LibraryFlag(alwaysHalfPel_);
    params_.halfPelEnabled = LibraryFlag(enableHalfPel_);
}

// Supplies FastZoomWalk with the keep limit, ranges and bounds that both picture kinds share. The
// frame search passes Paired as false and the field search as true, since its zoom cost covers two
// reference fields at each position. Zoom and luma bounds are separate because the two cost
// functions take coordinates on different scales.
template <bool Paired, class QuarterCost, class Cost>
void TMotionSearch_FrameMode_FastZoomSearch::ZoomWalk(int32_t x, int32_t y,
                                                      const uint16_t* curBlock, int32_t zeroCost,
                                                      const QuarterCost& quarterCost,
                                                      const Cost& cost, int32_t& best,
                                                      int32_t& posX, int32_t& posY) {
    // BeginSSD4x4_Word is passed as a callable, so FastZoomWalk decides when it runs. It must get
    // the same curBlock that quarterCost compares.
    FastZoomWalk<Paired>(
        x, y, zeroCost, kKeepZeroCost, {kZoomRange, kZoomRange, zoomMaxX_, zoomMaxY_, maxX_, maxY_},
        [&] { table_.BeginSSD4x4_Word(curBlock, zoomPitch_); }, quarterCost, cost, best, posX,
        posY);
}

const TMotionSearchClass& TMotionSearch_FrameMode_FastZoomSearch::StaticClass() {
    static const TMotionSearchClass kClass{
        "TMotionSearch_FrameMode_FastZoomSearch",
        &TMotionSearchBuffer_FrameMode_ZoomSearch::StaticClass(),
        &CreateMotionSearch<TMotionSearch_FrameMode_FastZoomSearch>};
    return kClass;
}

void TMotionSearch_FrameMode_FastZoomSearch::FrameSearch(int32_t x, int32_t y,
                                                         TMotionSearchResult& result) {
    if (table_.FastZoomSearch_FrameSearch != nullptr) {
        table_.EndSIMD();
        table_.FastZoomSearch_FrameSearch(&params_, x, y, &result);
        return;
    }
    const uint8_t* cur = CurFrameBlock(x, y);
    const auto frameCost = [&](int32_t cx, int32_t cy, uint32_t) { return FrameCost(cur, cx, cy); };
    const int32_t zeroCost = FrameCost(cur, x, y);
    int32_t best = zeroCost;
    int32_t posX = x;
    int32_t posY = y;
    // Zoom coordinates are luma coordinates divided by 4, so the macroblock at (32, 48) becomes
    // the 4x4 block at (8, 12).
    const uint16_t* curBlock = QuarterBlock(curZoom_->ZoomPlane(), zoomPitch_, x / 4, y / 4);
    const uint16_t* refPlane = refZoom_->ZoomPlane();
    const dsp::TWordMatchFunc ssd = table_.SSD4x4_Word;
    // zeroCost is measured on luma, the scale kKeepZeroCost is meant for: at 64 the zero vector
    // stands, at 65 the walk goes on.
    ZoomWalk<false>(
        x, y, curBlock, zeroCost,
        [&](int32_t cx, int32_t cy, uint32_t) {
            return static_cast<int32_t>(
                ssd(curBlock, QuarterBlock(refPlane, zoomPitch_, cx, cy), zoomPitch_));
        },
        frameCost, best, posX, posY);
    FinishFrame(cur, x, y, posX, posY, best, zeroCost, kFrameHalfPelMargin, result);
}

// The same two buffers are checked as frame zoom buffers by the base and as field zoom buffers
// here, so the field buffer class has to satisfy both checks.
TMotionSearch_FieldMode_FastZoomSearch::TMotionSearch_FieldMode_FastZoomSearch(
    const TPixelPrimitives& table, const TMotionSearchConfig& config, TMotionSearchBuffer& current,
    TMotionSearchBuffer& reference)
    : TMotionSearch_FrameMode_FastZoomSearch(table, config, current, reference),
      curFieldZoom_(&CheckSearchBuffer<TMotionSearchBuffer_FieldMode_ZoomSearch>(current)),
      refFieldZoom_(&CheckSearchBuffer<TMotionSearchBuffer_FieldMode_ZoomSearch>(reference)) {
    // Replaces the nulls and zeros left by the base constructor. The plane pointers are stored, so
    // the reference buffer must outlive this object.
    params_.refQuarterTop = refFieldZoom_->TopZoomPlane();
    params_.refQuarterBottom = refFieldZoom_->BottomZoomPlane();
    params_.fieldCoarseRange = 4;
    params_.fieldFineRange = 4;
}

const TMotionSearchClass& TMotionSearch_FieldMode_FastZoomSearch::StaticClass() {
    static const TMotionSearchClass kClass{
        "TMotionSearch_FieldMode_FastZoomSearch",
        &TMotionSearchBuffer_FieldMode_ZoomSearch::StaticClass(),
        &CreateMotionSearch<TMotionSearch_FieldMode_FastZoomSearch>};
    return kClass;
}

void TMotionSearch_FieldMode_FastZoomSearch::FieldSearch(int32_t x, int32_t y,
                                                         TMotionSearchResult& frameResult,
                                                         TMotionSearchResult& topResult,
                                                         TMotionSearchResult& bottomResult,
                                                         uint8_t mode) {
    DispatchFieldSearch(x, y, frameResult, topResult, bottomResult, mode, kFieldThreshold);
}

void TMotionSearch_FieldMode_FastZoomSearch::SearchField(int32_t x, int32_t y, int32_t parity,
                                                         TMotionSearchResult& result) {
    if (table_.FastZoomSearch_FieldSearch_Field != nullptr) {
        table_.EndSIMD();
        // params_.curQuarter is the frame zoom plane, so the current field's plane is picked by
        // parity and passed separately.
        table_.FastZoomSearch_FieldSearch_Field(&params_, curFieldZoom_->FieldZoomPlane(parity), x,
                                                y, parity, &result);
        return;
    }
    const uint8_t* cur = CurFieldBlock(x, y, parity);
    const auto fieldCost = [&](int32_t cx, int32_t row, uint32_t) {
        return FieldCost(cur, cx, row);
    };
    // Both fields at the zero vector; a tie goes to the bottom field.
    const int32_t topCost = FieldCost(cur, x, y);
    const int32_t bottomCost = FieldCost(cur, x, y + 1);
    // This comparison and the one that sets posY must agree, or the starting cost would belong to
    // the other field's row. With costs of 300 at y and 280 at y + 1, zeroCost is 280 and the walk
    // starts from row y + 1.
    const int32_t zeroCost = topCost < bottomCost ? topCost : bottomCost;
    int32_t best = zeroCost;
    int32_t posX = x;
    int32_t posY = topCost < bottomCost ? y : y + 1;
    // The field zoom planes share pitch, limits and the x / 4, y / 4 grid with the frame zoom
    // plane, so y is not halved again for a field.
    const uint16_t* curBlock =
        QuarterBlock(curFieldZoom_->FieldZoomPlane(parity), zoomPitch_, x / 4, y / 4);
    const uint16_t* refTop = refFieldZoom_->TopZoomPlane();
    const uint16_t* refBottom = refFieldZoom_->BottomZoomPlane();
    const dsp::TWordMinMatchFunc minSsd = table_.MinSSD4x4_Word;
    // The zoom cost is the smaller of two fields at one position and does not tell which field
    // gave it. The luma cost settles that, because fieldCost depends on the parity of the row.
    ZoomWalk<true>(
        x, y, curBlock, zeroCost,
        [&](int32_t cx, int32_t cy, uint32_t) {
            return static_cast<int32_t>(minSsd(curBlock, QuarterBlock(refTop, zoomPitch_, cx, cy),
                                               zoomPitch_,
                                               QuarterBlock(refBottom, zoomPitch_, cx, cy)));
        },
        fieldCost, best, posX, posY);
    // This strategy refines its fields with the frame margin.
    FinishField(cur, x, y, posX, posY, best, zeroCost, kFrameHalfPelMargin, result);
}

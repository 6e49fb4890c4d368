/*
 * Looks for the position in a reference picture that best matches a block of the current one,
 * walking a table of offsets first over planes reduced four times in each direction and then over
 * luma. The constructors check the buffers, store the candidate counts and fill params_, which has
 * to be complete before the first search because routines in the primitive table receive it in
 * place of the object. FrameSearch and SearchField hand over to such a routine when the table has
 * one and otherwise run the stages here, passing best, posX and posY from stage to stage. The
 * concrete classes differ in the counts they pass up to the base constructors.
 */
#include "Library/video/ZoomSearches.h"

#include <algorithm>
#include <cmath>

#include "Library/Velquad/SearchWalks.h"
#include "Library/core/YUVImage.h"
#include "Library/video/FrameInfo.h"

using motionsearch::CoarseStage;
using motionsearch::kCoarseGoodEnough;
using motionsearch::QuarterBlock;
using motionsearch::TableStage;
using motionsearch::TableStageSkippingDone;

namespace {

// Upper bound for the zoom counts that grow with the picture size; the fixed 256 of the frame
// classes does not go through it.
constexpr int32_t kMaxZoomCandidates = 1024;

// Factory entry for the two base classes, which are described like the others but cannot be
// created. It has no return statement, so it relies on AbstractError not coming back.
std::unique_ptr<TMotionSearch> CreateAbstract(const TPixelPrimitives&, const TMotionSearchConfig&,
                                              TMotionSearchBuffer&, TMotionSearchBuffer&) {
    AbstractError();
}

int32_t LargerSide(const TMotionSearchBuffer& current) {
    return std::max(current.Width(), current.Height());
}

}  // namespace

// The pitch and limits are read from the current buffer alone and applied to the reference planes
// too, so both buffers need the same zoom layout. The limits are the last origins at which a block
// of 4x4 zoom samples fits: a zoom width of 180 gives 176, covering columns 176 to 179.
TMotionSearch_FrameMode_ZoomSearch_Base::TMotionSearch_FrameMode_ZoomSearch_Base(
    const TPixelPrimitives& table, const TMotionSearchConfig& config, TMotionSearchBuffer& current,
    TMotionSearchBuffer& reference, const TZoomSearchCounts& counts)
    : TMotionSearch(table, config, current, reference),
      curZoom_(&CheckSearchBuffer<TMotionSearchBuffer_FrameMode_ZoomSearch>(current)),
      refZoom_(&CheckSearchBuffer<TMotionSearchBuffer_FrameMode_ZoomSearch>(reference)),
      zoomMaxX_(curZoom_->ZoomWidth() - 4),
      zoomMaxY_(curZoom_->ZoomHeight() - 4),
      zoomPitch_(curZoom_->ZoomPitch()),
      counts_(counts) {
    // These pointers are taken once, here, so the planes must stay where they are for as long as
    // the search object is used.
    params_.curLuma = curLuma_;
    params_.curQuarter = curZoom_->ZoomPlane();
    params_.refLuma = refLuma_;
    params_.refQuarter = refZoom_->ZoomPlane();
    params_.maxX = maxX_;
    params_.maxHalfX = maxHalfX_;
    params_.maxY = maxY_;
    params_.maxHalfY = maxHalfY_;
    params_.pitch = pitch_;
    params_.quarterMaxX = zoomMaxX_;
    params_.quarterMaxY = zoomMaxY_;
    params_.quarterPitch = zoomPitch_;
    params_.coarseCount = counts.ZoomCandidates;
    params_.fineCount = counts.RefineCandidates;
    // The names cross over: fineCount holds the walk around the zoom result, while refineCount
    // holds the later walk around the zero vector.
    params_.refineCount = counts.ReturnCandidates;
    params_.alwaysHalfPel = LibraryFlag(alwaysHalfPel_);
    params_.halfPelEnabled = LibraryFlag(enableHalfPel_);
}

// The descriptor is a function-local static, built on the first call and shared afterwards. Its
// buffer class is the one the constructor checks both buffers against, so the two have to change
// together.
const TMotionSearchClass& TMotionSearch_FrameMode_ZoomSearch_Base::StaticClass() {
    static const TMotionSearchClass kClass{"TMotionSearch_FrameMode_ZoomSearch_Base",
                                           &TMotionSearchBuffer_FrameMode_ZoomSearch::StaticClass(),
                                           &CreateAbstract};
    return kClass;
}

void TMotionSearch_FrameMode_ZoomSearch_Base::FrameSearch(int32_t x, int32_t y,
                                                          TMotionSearchResult& result) {
    // The routine gets nothing but params_ and the block position, so any setting it depends on
    // must be copied into params_ by a constructor.
    if (table_.ZoomSearch_FrameSearch != nullptr) {
        table_.EndSIMD();
        table_.ZoomSearch_FrameSearch(&params_, x, y, &result);
        return;
    }
    const uint8_t* cur = CurFrameBlock(x, y);
    const auto frameCost = [&](int32_t cx, int32_t cy, uint32_t) { return FrameCost(cur, cx, cy); };
    // Cost of the zero vector. Positions here are absolute picture coordinates, not displacements,
    // so the starting position is the block's own x and y.
    const int32_t zeroCost = FrameCost(cur, x, y);
    int32_t best = zeroCost;
    int32_t posX = x;
    int32_t posY = y;
    if (zeroCost != 0) {
        const TSearchOffset* order = FrameSearchOrder();
        const uint16_t* curBlock = QuarterBlock(curZoom_->ZoomPlane(), zoomPitch_, x / 4, y / 4);
        const uint16_t* refPlane = refZoom_->ZoomPlane();
        const dsp::TWordMatchFunc ssd = table_.SSD4x4_Word;
        // Takes the same current block as the ssd calls below and has to come before the first of
        // them; a change of block needs a new call.
        table_.BeginSSD4x4_Word(curBlock, zoomPitch_);
        const int32_t chosen =
            CoarseStage(order, x / 4, y / 4, 0, counts_.ZoomCandidates, zoomMaxX_, zoomMaxY_,
                        kCoarseGoodEnough, [&](int32_t cx, int32_t cy, uint32_t) {
                            return static_cast<int32_t>(ssd(
                                curBlock, QuarterBlock(refPlane, zoomPitch_, cx, cy), zoomPitch_));
                        });
        // The chosen offset is in zoom samples, each worth 4 pixels. With x = 32 and dx = -3 the
        // centre is 4 * (8 - 3) = 20.
        const int32_t coarseX = 4 * (x / 4 + order[chosen].dx);
        const int32_t coarseY = 4 * (y / 4 + order[chosen].dy);
        // Starts at entry 0 because the centre has been scored on the zoom planes but not yet on
        // luma. The zero vector's cost is already in best, so the zoom result has to compete with
        // it.
        TableStage(order, coarseX, coarseY, 0, counts_.RefineCandidates, maxX_, maxY_, best, posX,
                   posY, frameCost);
        // If the zoom stage chose the block's own position, the walk above has already covered
        // this neighbourhood. That holds because no concrete class has a return count above its
        // refine count; a larger one would lose its extra entries here.
        if (best > 0 && (coarseX != x || coarseY != y)) {
            // The refinement ran to its end (it stops only at a cost of 0).
            TableStageSkippingDone(order, x, y, 1, counts_.ReturnCandidates, coarseX, coarseY,
                                   counts_.RefineCandidates, maxX_, maxY_, best, posX, posY,
                                   frameCost);
        }
    }
    FinishFrame(cur, x, y, posX, posY, best, zeroCost, kFrameHalfPelMargin, result);
}

TMotionSearch_FrameMode_ZoomSearch_Normal::TMotionSearch_FrameMode_ZoomSearch_Normal(
    const TPixelPrimitives& table, const TMotionSearchConfig& config, TMotionSearchBuffer& current,
    TMotionSearchBuffer& reference)
    : TMotionSearch_FrameMode_ZoomSearch_Base(table, config, current, reference,
                                              {256, 64, 64, 0, 0, 0, 0}) {}

const TMotionSearchClass& TMotionSearch_FrameMode_ZoomSearch_Normal::StaticClass() {
    static const TMotionSearchClass kClass{
        "TMotionSearch_FrameMode_ZoomSearch_Normal",
        &TMotionSearchBuffer_FrameMode_ZoomSearch::StaticClass(),
        &CreateMotionSearch<TMotionSearch_FrameMode_ZoomSearch_Normal>};
    return kClass;
}

TMotionSearch_FrameMode_ZoomSearch_Slow::TMotionSearch_FrameMode_ZoomSearch_Slow(
    const TPixelPrimitives& table, const TMotionSearchConfig& config, TMotionSearchBuffer& current,
    TMotionSearchBuffer& reference)
    : TMotionSearch_FrameMode_ZoomSearch_Base(table, config, current, reference,
                                              {256, 256, 256, 0, 0, 0, 0}) {}

const TMotionSearchClass& TMotionSearch_FrameMode_ZoomSearch_Slow::StaticClass() {
    static const TMotionSearchClass kClass{
        "TMotionSearch_FrameMode_ZoomSearch_Slow",
        &TMotionSearchBuffer_FrameMode_ZoomSearch::StaticClass(),
        &CreateMotionSearch<TMotionSearch_FrameMode_ZoomSearch_Slow>};
    return kClass;
}

// The base constructor has already checked the same two buffers as frame zoom buffers, so they
// must pass both checks. Only the reference field planes go into params_; the current one depends
// on the parity and is passed with each call.
TMotionSearch_FieldMode_ZoomSearch_Base::TMotionSearch_FieldMode_ZoomSearch_Base(
    const TPixelPrimitives& table, const TMotionSearchConfig& config, TMotionSearchBuffer& current,
    TMotionSearchBuffer& reference, const TZoomSearchCounts& counts)
    : TMotionSearch_FrameMode_ZoomSearch_Base(table, config, current, reference, counts),
      curFieldZoom_(&CheckSearchBuffer<TMotionSearchBuffer_FieldMode_ZoomSearch>(current)),
      refFieldZoom_(&CheckSearchBuffer<TMotionSearchBuffer_FieldMode_ZoomSearch>(reference)) {
    params_.refQuarterTop = refFieldZoom_->TopZoomPlane();
    params_.refQuarterBottom = refFieldZoom_->BottomZoomPlane();
    params_.fieldCoarseCount = counts.FieldZoomCandidates;
    // As with the frame counts, the names cross: fieldRefineCount is the first walk around the
    // zero vector and fieldFineCount the walk around the zoom result.
    params_.fieldRefineCount = counts.FieldFirstCandidates;
    params_.fieldFineCount = counts.FieldRefineCandidates;
}

const TMotionSearchClass& TMotionSearch_FieldMode_ZoomSearch_Base::StaticClass() {
    static const TMotionSearchClass kClass{"TMotionSearch_FieldMode_ZoomSearch_Base",
                                           &TMotionSearchBuffer_FieldMode_ZoomSearch::StaticClass(),
                                           &CreateAbstract};
    return kClass;
}

// Adds the class's field threshold to the shared dispatch; the search of a single field is the
// SearchField override below.
void TMotionSearch_FieldMode_ZoomSearch_Base::FieldSearch(int32_t x, int32_t y,
                                                          TMotionSearchResult& frameResult,
                                                          TMotionSearchResult& topResult,
                                                          TMotionSearchResult& bottomResult,
                                                          uint8_t mode) {
    DispatchFieldSearch(x, y, frameResult, topResult, bottomResult, mode, counts_.FieldThreshold);
}

// Searches for one field of the block, chosen by parity. Unlike FrameSearch it walks luma around
// the zero vector first and turns to the zoom planes only if a cost above 0 remains.
void TMotionSearch_FieldMode_ZoomSearch_Base::SearchField(int32_t x, int32_t y, int32_t parity,
                                                          TMotionSearchResult& result) {
    const uint16_t* curFieldPlane = curFieldZoom_->FieldZoomPlane(parity);
    if (table_.ZoomSearch_FieldSearch_Field != nullptr) {
        table_.EndSIMD();
        table_.ZoomSearch_FieldSearch_Field(&params_, curFieldPlane, x, y, parity, &result);
        return;
    }
    const uint8_t* cur = CurFieldBlock(x, y, parity);
    const auto fieldCost = [&](int32_t cx, int32_t row, uint32_t) {
        return FieldCost(cur, cx, row);
    };
    const TSearchOffset* order = FrameSearchOrder();
    const int32_t zeroCost = FieldCost(cur, x, y);
    int32_t best = zeroCost;
    int32_t posX = x;
    int32_t posY = y;
    if (best > 0) {
        // Entry 0 is skipped since the zero vector is already in best. The Normal class has a
        // count of 0 here, so it reaches the zoom stage with just the zero vector measured.
        TableStage(order, x, y, 1, counts_.FieldFirstCandidates, maxX_, maxY_, best, posX, posY,
                   fieldCost);
    }
    if (best > 0) {
        const uint16_t* curBlock = QuarterBlock(curFieldPlane, zoomPitch_, x / 4, y / 4);
        const uint16_t* refTop = refFieldZoom_->TopZoomPlane();
        const uint16_t* refBottom = refFieldZoom_->BottomZoomPlane();
        const dsp::TWordMinMatchFunc minSsd = table_.MinSSD4x4_Word;
        table_.BeginSSD4x4_Word(curBlock, zoomPitch_);
        // Each offset is scored by the better of the two reference fields, but chosen keeps only
        // the offset, not which field won. The walk starts at entry 1, where the frame search
        // starts at 0.
        const int32_t chosen =
            CoarseStage(order, x / 4, y / 4, 1, counts_.FieldZoomCandidates, zoomMaxX_, zoomMaxY_,
                        kCoarseGoodEnough, [&](int32_t cx, int32_t cy, uint32_t) {
                            return static_cast<int32_t>(
                                minSsd(curBlock, QuarterBlock(refTop, zoomPitch_, cx, cy),
                                       zoomPitch_, QuarterBlock(refBottom, zoomPitch_, cx, cy)));
                        });
        // Zoom row zy of a field plane stands for frame rows 4 zy .. 4 zy + 3 of its field.
        TableStage(order, 4 * (x / 4 + order[chosen].dx), 4 * (y / 4 + order[chosen].dy), 0,
                   counts_.FieldRefineCandidates, maxX_, maxY_, best, posX, posY, fieldCost);
    }
    FinishField(cur, x, y, posX, posY, best, zeroCost, kFieldHalfPelMargin, result);
}

// The count grows with the time between the pictures and is full from 0.1 seconds on. For m = 720,
// one picture apart at 25 per second, h is 0.2 + 0.5 = 0.7 and the count trunc(435 * 0.8367) =
// 363; three apart, h is clamped to 1 and the count is 435.
int32_t TMotionSearch_FieldMode_ZoomSearch_Normal::ZoomCandidatesFor(int64_t distance,
                                                                     double frameRate, int32_t m) {
    double h = static_cast<double>(distance) / frameRate * 5 + 0.5;
    // Written so that a frame rate of 0 (an infinite or undefined h) still gives a count.
    if (!(h > 0.5)) h = 0.5;
    if (h > 1.0) h = 1.0;
    const double s = std::sqrt(h);
    const double z = std::trunc(static_cast<double>(m / 4 + 255) * s);
    // The limit is compared as a double, before the conversion, so a huge value never reaches the
    // integer cast.
    return z >= kMaxZoomCandidates ? kMaxZoomCandidates : static_cast<int32_t>(z);
}

namespace {

// Runs while the base constructor's arguments are evaluated, before any member exists, and so
// works on the constructor parameters alone. The count is then fixed for this pair of pictures.
TZoomSearchCounts FieldNormalCounts(const TMotionSearchConfig& config,
                                    const TMotionSearchBuffer& current,
                                    const TMotionSearchBuffer& reference) {
    const int64_t distance =
        current.FrameInfo().DisplayNumber - reference.FrameInfo().DisplayNumber;
    // The sign is dropped because the reference may be displayed before or after the current
    // picture.
    const int32_t z = TMotionSearch_FieldMode_ZoomSearch_Normal::ZoomCandidatesFor(
        distance < 0 ? -distance : distance, config.FrameRate, LargerSide(current));
    return {z, 64, 64, 0, z, 64, 4096};
}

// Uses one zoom count for frame and field searches and one luma count for all four luma walks.
// Slow with a larger side of 720 gets 720 / 3 + 255 = 495, hence {495, 144, 144, 144, 495, 144,
// 2048}.
TZoomSearchCounts FieldCounts(int32_t zoom, int32_t count, int32_t threshold) {
    return {zoom, count, count, count, zoom, count, threshold};
}

}  // namespace

TMotionSearch_FieldMode_ZoomSearch_Normal::TMotionSearch_FieldMode_ZoomSearch_Normal(
    const TPixelPrimitives& table, const TMotionSearchConfig& config, TMotionSearchBuffer& current,
    TMotionSearchBuffer& reference)
    : TMotionSearch_FieldMode_ZoomSearch_Base(table, config, current, reference,
                                              FieldNormalCounts(config, current, reference)) {}

const TMotionSearchClass& TMotionSearch_FieldMode_ZoomSearch_Normal::StaticClass() {
    static const TMotionSearchClass kClass{
        "TMotionSearch_FieldMode_ZoomSearch_Normal",
        &TMotionSearchBuffer_FieldMode_ZoomSearch::StaticClass(),
        &CreateMotionSearch<TMotionSearch_FieldMode_ZoomSearch_Normal>};
    return kClass;
}

// The zoom count reaches its limit of 1024 at a larger side of 2307 pixels, where 2307 / 3 is 769.
TMotionSearch_FieldMode_ZoomSearch_Slow::TMotionSearch_FieldMode_ZoomSearch_Slow(
    const TPixelPrimitives& table, const TMotionSearchConfig& config, TMotionSearchBuffer& current,
    TMotionSearchBuffer& reference)
    : TMotionSearch_FieldMode_ZoomSearch_Base(
          table, config, current, reference,
          FieldCounts(std::min(LargerSide(current) / 3 + 255, kMaxZoomCandidates), 144, 2048)) {}

const TMotionSearchClass& TMotionSearch_FieldMode_ZoomSearch_Slow::StaticClass() {
    static const TMotionSearchClass kClass{
        "TMotionSearch_FieldMode_ZoomSearch_Slow",
        &TMotionSearchBuffer_FieldMode_ZoomSearch::StaticClass(),
        &CreateMotionSearch<TMotionSearch_FieldMode_ZoomSearch_Slow>};
    return kClass;
}

// Dividing by 2 rather than 3 gives more zoom candidates, 615 for a larger side of 720, and meets
// the limit from 1538 pixels on.
TMotionSearch_FieldMode_ZoomSearch_HighCQ::TMotionSearch_FieldMode_ZoomSearch_HighCQ(
    const TPixelPrimitives& table, const TMotionSearchConfig& config, TMotionSearchBuffer& current,
    TMotionSearchBuffer& reference)
    : TMotionSearch_FieldMode_ZoomSearch_Base(
          table, config, current, reference,
          FieldCounts(std::min(LargerSide(current) / 2 + 255, kMaxZoomCandidates), 256, 512)) {}

const TMotionSearchClass& TMotionSearch_FieldMode_ZoomSearch_HighCQ::StaticClass() {
    static const TMotionSearchClass kClass{
        "TMotionSearch_FieldMode_ZoomSearch_HighCQ",
        &TMotionSearchBuffer_FieldMode_ZoomSearch::StaticClass(),
        &CreateMotionSearch<TMotionSearch_FieldMode_ZoomSearch_HighCQ>};
    return kClass;
}

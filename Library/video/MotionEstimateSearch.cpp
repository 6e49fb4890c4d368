/*
 * Searches motion vectors from coarse to fine for frame and field prediction. A walk on
 * quarter-size planes goes picture by picture from the current picture to the reference; its
 * result, times four, starts a search on the full-size luma, and a finishing step fills in the
 * result. Each search object holds its own walk, which keeps the picture chain and the search
 * buffers fetched so far. Where the primitive table supplies a routine for a search, that routine
 * does the whole job from the parameter block filled in the constructor.
 */
#include "Library/video/MotionEstimateSearch.h"

#include <algorithm>

#include "Library/Velquad/SearchWalks.h"
#include "Library/video/FrameInfo.h"

using motionsearch::kCoarseGoodEnough;
using motionsearch::QuarterBlock;
using motionsearch::TableStage;
using motionsearch::TableStageStopAt;

namespace {

constexpr int32_t kFirstStepCandidates = 64;
constexpr int32_t kStepCandidates = 32;
constexpr int32_t kRefineCandidates = 64;
// Display distances beyond this are not pictures of one GOP batch; the walk stops there.
constexpr int32_t kMaxWalkSteps = 4096;
// The frame part of the field class leaves zero-vector costs up to this alone and stops its
// refinement at the first cost this low.
constexpr int32_t kFieldFramePartGoodEnough = 256;

// Fills the block that the table's search routines read. It stores pointers into both search
// buffers, so these must outlive the search object.
void FillParams(TMotionEstimateParams& params, TMotionSearchBuffer_FrameMode_ZoomSearch& current,
                TMotionSearchBuffer_FrameMode_ZoomSearch& reference, int32_t maxX, int32_t maxHalfX,
                int32_t maxY, int32_t maxHalfY, int32_t pitch, int32_t radius, bool alwaysHalfPel,
                bool enableHalfPel) {
    params.curPicture = &current.Info;
    params.refPicture = &reference.Info;
    params.curLuma = current.LumaPlane();
    params.curQuarter = current.ZoomPlane();
    params.refLuma = reference.LumaPlane();
    params.refQuarter = reference.ZoomPlane();
    params.maxX = maxX;
    params.maxHalfX = maxHalfX;
    params.maxY = maxY;
    params.maxHalfY = maxHalfY;
    params.pitch = pitch;
    // The last position at which a 4x4 block, a macroblock at quarter size, still fits into the
    // plane.
    params.quarterMaxX = current.ZoomWidth() - 4;
    params.quarterMaxY = current.ZoomHeight() - 4;
    params.quarterPitch = current.ZoomPitch();
    params.walkRange = radius;
    // The switches are stored as -1 and 0, all bits set or none.
    params.alwaysHalfPel = alwaysHalfPel ? -1 : 0;
    params.halfPelEnabled = enableHalfPel ? -1 : 0;
}

}  // namespace

// Lists the pictures from the current one's neighbour to the reference, in the direction given by
// the display numbers: from picture 5 to reference 2 the steps are 4, 3, 2. The radius is in
// quarter-size samples, so 28 and 7 reach 112 and 28 luma pixels.
TMotionEstimateWalk::TMotionEstimateWalk(TMotionSearchBuffer_FrameMode_ZoomSearch& current,
                                         TMotionSearchBuffer_FrameMode_ZoomSearch& reference,
                                         bool isMPEG2)
    : bufferClass_(&current.Class()),
      radius_(isMPEG2 ? 28 : 7),
      zoomMaxX_(current.ZoomWidth() - 4),
      zoomMaxY_(current.ZoomHeight() - 4) {
    TMPEGVideoFrameInfo* target = &reference.FrameInfo();
    TMPEGVideoFrameInfo* picture = &current.FrameInfo();
    const bool forward = picture->DisplayNumber < target->DisplayNumber;
    // A broken chain ends the walk at the last linked picture instead of leaving the pictures.
    while (picture != target && static_cast<int32_t>(frames_.size()) < kMaxWalkSteps) {
        picture = forward ? picture->NextFrame : picture->PrevFrame;
        if (picture == nullptr) break;
        frames_.push_back(picture);
    }
    // Buffers stay null until a step needs them. The reference's buffer is already at hand and
    // takes the last place, but only if the chain really arrived at the reference.
    buffers_.assign(frames_.size(), nullptr);
    if (!frames_.empty() && frames_.back() == target) buffers_.back() = &reference;
}

TMotionSearchBuffer_FrameMode_ZoomSearch& TMotionEstimateWalk::StepBuffer(
    int32_t step, const TPixelPrimitives& table) {
    // The reference into the array makes the assignment below fill the cache, so later macroblocks
    // reuse the buffer instead of asking the picture again.
    auto*& buffer = buffers_[static_cast<size_t>(step)];
    if (buffer == nullptr) {
        // The cast holds because the buffer is requested with the class of the current picture's
        // buffer. SearchField relies on the same fact when it casts on to the field buffer.
        buffer = &static_cast<TMotionSearchBuffer_FrameMode_ZoomSearch&>(
            frames_[static_cast<size_t>(step)]->GetSearchBuffer(*bufferClass_, table));
    }
    return *buffer;
}

// Takes the start and returns the end position in quarter-size coordinates. BeginStep runs once
// for each picture before any cost is taken on it; Cost receives that picture's buffer.
template <class BeginStep, class Cost>
void TMotionEstimateWalk::Walk(int32_t cx0, int32_t cy0, const TPixelPrimitives& table,
                               const BeginStep& beginStep, const Cost& cost, int32_t& outX,
                               int32_t& outY) {
    // The window is centred on the start block and stays the same for all steps, so the radius
    // bounds the whole displacement and not each step's share. A start at 10 with radius 28 gives
    // 0 to 38, clipped at the plane's edge.
    const motionsearch::SearchArea window{std::max(cx0 - radius_, 0), std::max(cy0 - radius_, 0),
                                          std::min(cx0 + radius_, zoomMaxX_),
                                          std::min(cy0 + radius_, zoomMaxY_)};
    // Shared by the two callbacks: the step callback sets it and the cost callback reads it, so a
    // step must have begun before the first cost.
    TMotionSearchBuffer_FrameMode_ZoomSearch* picture = nullptr;
    motionsearch::TelescopicWalk(
        FrameSearchOrder(), cx0, cy0, window, kFirstStepCandidates, kStepCandidates,
        kCoarseGoodEnough,
        [&](int32_t step) {
            // Returning false tells the walk that there are no more pictures.
            if (step >= StepCount()) return false;
            picture = &StepBuffer(step, table);
            beginStep(step);
            return true;
        },
        [&](int32_t qx, int32_t qy, uint32_t) { return cost(*picture, qx, qy); }, outX, outY);
}

// The walk is built from the two zoom pointers. Members are initialised in the order of their
// declaration, so the pointers must stay declared before walk_ in the class.
TMotionSearch_FrameMode_MotionEstimate::TMotionSearch_FrameMode_MotionEstimate(
    const TPixelPrimitives& table, const TMotionSearchConfig& config, TMotionSearchBuffer& current,
    TMotionSearchBuffer& reference)
    : TMotionSearch(table, config, current, reference),
      curZoom_(&CheckSearchBuffer<TMotionSearchBuffer_FrameMode_ZoomSearch>(current)),
      refZoom_(&CheckSearchBuffer<TMotionSearchBuffer_FrameMode_ZoomSearch>(reference)),
      zoomPitch_(curZoom_->ZoomPitch()),
      walk_(*curZoom_, *refZoom_, config.IsMPEG2 != 0) {
    FillParams(params_, *curZoom_, *refZoom_, maxX_, maxHalfX_, maxY_, maxHalfY_, pitch_,
               walk_.WindowRadius(), alwaysHalfPel_, enableHalfPel_);
}

// Ties the search class to the buffer class it needs and to its factory function. The static is
// built on the first call, and every call returns the same object, so its address can serve as
// identity.
const TMotionSearchClass& TMotionSearch_FrameMode_MotionEstimate::StaticClass() {
    static const TMotionSearchClass kClass{
        "TMotionSearch_FrameMode_MotionEstimate",
        &TMotionSearchBuffer_FrameMode_ZoomSearch::StaticClass(),
        &CreateMotionSearch<TMotionSearch_FrameMode_MotionEstimate>};
    return kClass;
}

void TMotionSearch_FrameMode_MotionEstimate::FrameSearch(int32_t x, int32_t y,
                                                         TMotionSearchResult& result) {
    if (table_.MotionEstimateSearch_FrameSearch != nullptr) {
        table_.EndSIMD();
        table_.MotionEstimateSearch_FrameSearch(&params_, x, y, &result);
        return;
    }
    // The zero vector is measured first and is the result to beat. A cost of 0 cannot be improved,
    // so both search stages are skipped for an exact match.
    const uint8_t* cur = CurFrameBlock(x, y);
    const int32_t zeroCost = FrameCost(cur, x, y);
    int32_t best = zeroCost;
    int32_t posX = x;
    int32_t posY = y;
    if (zeroCost > 0) {
        const uint16_t* curBlock = QuarterBlock(curZoom_->ZoomPlane(), zoomPitch_, x / 4, y / 4);
        const dsp::TWordMatchFunc ssd = table_.SSD4x4_Word;
        const int32_t pitch = zoomPitch_;
        // One preparation serves the whole walk, because the current block stays the same while
        // the pictures change.
        table_.BeginSSD4x4_Word(curBlock, pitch);
        int32_t wx;
        int32_t wy;
        walk_.Walk(
            x / 4, y / 4, table_, [](int32_t) {},
            [&](const TMotionSearchBuffer_FrameMode_ZoomSearch& picture, int32_t qx, int32_t qy) {
                return static_cast<int32_t>(
                    ssd(curBlock, QuarterBlock(picture.ZoomPlane(), pitch, qx, qy), pitch));
            },
            wx, wy);
        // Coarse positions are scaled back by 4: (13, 9) becomes (52, 36), a displacement of (4,
        // 4) for the macroblock at (48, 32). Costs of the quarter-size planes are not carried
        // over; best still holds the full-size zero-vector cost.
        TableStage(FrameSearchOrder(), 4 * wx, 4 * wy, 0, kRefineCandidates, maxX_, maxY_, best,
                   posX, posY,
                   [&](int32_t cx, int32_t cy, uint32_t) { return FrameCost(cur, cx, cy); });
    }
    FinishFrame(cur, x, y, posX, posY, best, zeroCost, kFrameHalfPelMargin, result);
}

TMotionSearch_FieldMode_MotionEstimate::TMotionSearch_FieldMode_MotionEstimate(
    const TPixelPrimitives& table, const TMotionSearchConfig& config, TMotionSearchBuffer& current,
    TMotionSearchBuffer& reference)
    : TMotionSearch(table, config, current, reference),
      curZoom_(&CheckSearchBuffer<TMotionSearchBuffer_FieldMode_ZoomSearch>(current)),
      refZoom_(&CheckSearchBuffer<TMotionSearchBuffer_FieldMode_ZoomSearch>(reference)),
      zoomPitch_(curZoom_->ZoomPitch()),
      walk_(*curZoom_, *refZoom_, config.IsMPEG2 != 0) {
    // Done in the body because it needs the walk's radius and the limits set up by the base class.
    FillParams(params_, *curZoom_, *refZoom_, maxX_, maxHalfX_, maxY_, maxHalfY_, pitch_,
               walk_.WindowRadius(), alwaysHalfPel_, enableHalfPel_);
    // The field routine needs the reference's two field planes in addition; the frame class leaves
    // these entries alone.
    params_.refQuarterTop = refZoom_->TopZoomPlane();
    params_.refQuarterBottom = refZoom_->BottomZoomPlane();
}

const TMotionSearchClass& TMotionSearch_FieldMode_MotionEstimate::StaticClass() {
    static const TMotionSearchClass kClass{
        "TMotionSearch_FieldMode_MotionEstimate",
        &TMotionSearchBuffer_FieldMode_ZoomSearch::StaticClass(),
        &CreateMotionSearch<TMotionSearch_FieldMode_MotionEstimate>};
    return kClass;
}

void TMotionSearch_FieldMode_MotionEstimate::FieldSearch(int32_t x, int32_t y,
                                                         TMotionSearchResult& frameResult,
                                                         TMotionSearchResult& topResult,
                                                         TMotionSearchResult& bottomResult,
                                                         uint8_t mode) {
    DispatchFieldSearch(x, y, frameResult, topResult, bottomResult, mode, kFieldThreshold);
}

void TMotionSearch_FieldMode_MotionEstimate::SearchFramePart(int32_t x, int32_t y,
                                                             TMotionSearchResult& result) {
    if (table_.MotionEstimateSearch_FieldSearch_Frame != nullptr) {
        table_.EndSIMD();
        table_.MotionEstimateSearch_FieldSearch_Frame(&params_, x, y, &result);
        return;
    }
    const uint8_t* cur = CurFrameBlock(x, y);
    const int32_t zeroCost = FrameCost(cur, x, y);
    int32_t best = zeroCost;
    int32_t posX = x;
    int32_t posY = y;
    // A block with a zero-vector cost of 200 goes straight to FinishFrame at its own position,
    // while one with 300 is searched.
    if (zeroCost > kFieldFramePartGoodEnough) {
        const uint16_t* curBlock = QuarterBlock(curZoom_->ZoomPlane(), zoomPitch_, x / 4, y / 4);
        const dsp::TWordMatchFunc ssd = table_.SSD4x4_Word;
        const int32_t pitch = zoomPitch_;
        int32_t wx;
        int32_t wy;
        // The comparison is prepared anew at every step here, unlike in the frame class, where it
        // is done once before the walk.
        walk_.Walk(
            x / 4, y / 4, table_, [&](int32_t) { table_.BeginSSD4x4_Word(curBlock, pitch); },
            [&](const TMotionSearchBuffer_FrameMode_ZoomSearch& picture, int32_t qx, int32_t qy) {
                return static_cast<int32_t>(
                    ssd(curBlock, QuarterBlock(picture.ZoomPlane(), pitch, qx, qy), pitch));
            },
            wx, wy);
        TableStageStopAt(FrameSearchOrder(), 4 * wx, 4 * wy, 0, kRefineCandidates, maxX_, maxY_,
                         kFieldFramePartGoodEnough, best, posX, posY,
                         [&](int32_t cx, int32_t cy, uint32_t) { return FrameCost(cur, cx, cy); });
    }
    FinishFrame(cur, x, y, posX, posY, best, zeroCost, kFieldHalfPelMargin, result);
}

// Finds the best match for one field of the macroblock, chosen by parity, in either field of the
// reference. Positions are frame lines throughout, so the row's parity names the reference field:
// y is the top field's line and y + 1 the bottom field's.
void TMotionSearch_FieldMode_MotionEstimate::SearchField(int32_t x, int32_t y, int32_t parity,
                                                         TMotionSearchResult& result) {
    const uint16_t* curFieldPlane = curZoom_->FieldZoomPlane(parity);
    if (table_.MotionEstimateSearch_FieldSearch_Field != nullptr) {
        table_.EndSIMD();
        table_.MotionEstimateSearch_FieldSearch_Field(&params_, curFieldPlane, x, y, parity,
                                                      &result);
        return;
    }
    const uint8_t* cur = CurFieldBlock(x, y, parity);
    // Both fields at the zero vector; a tie goes to the bottom field.
    const int32_t topCost = FieldCost(cur, x, y);
    const int32_t bottomCost = FieldCost(cur, x, y + 1);
    const int32_t zeroCost = topCost < bottomCost ? topCost : bottomCost;
    int32_t best = zeroCost;
    int32_t posX = x;
    int32_t posY = topCost < bottomCost ? y : y + 1;
    if (zeroCost > 0) {
        // The field plane is addressed with the same x / 4 and y / 4 as the frame plane, which
        // lets both searches share the walk and its window.
        const uint16_t* curBlock = QuarterBlock(curFieldPlane, zoomPitch_, x / 4, y / 4);
        const dsp::TWordMatchFunc ssd = table_.SSD4x4_Word;
        const int32_t pitch = zoomPitch_;
        int32_t wx;
        int32_t wy;
        walk_.Walk(
            x / 4, y / 4, table_, [&](int32_t) { table_.BeginSSD4x4_Word(curBlock, pitch); },
            [&](const TMotionSearchBuffer_FrameMode_ZoomSearch& picture, int32_t qx, int32_t qy) {
                // Valid because the constructor checks the current buffer for the field class and
                // the walk requests the same class for every picture.
                const auto& fields =
                    static_cast<const TMotionSearchBuffer_FieldMode_ZoomSearch&>(picture);
                // Both fields count: a sum, not the smaller of the two.
                return static_cast<int32_t>(
                    ssd(curBlock, QuarterBlock(fields.TopZoomPlane(), pitch, qx, qy), pitch) +
                    ssd(curBlock, QuarterBlock(fields.BottomZoomPlane(), pitch, qx, qy), pitch));
            },
            wx, wy);
        // The coarse position does not say which field is better. That is settled here, where each
        // candidate row stands for one field, so posY carries both the displacement and the field
        // choice into FinishField.
        TableStage(FrameSearchOrder(), 4 * wx, 4 * wy, 0, kRefineCandidates, maxX_, maxY_, best,
                   posX, posY,
                   [&](int32_t cx, int32_t row, uint32_t) { return FieldCost(cur, cx, row); });
    }
    FinishField(cur, x, y, posX, posY, best, zeroCost, kFieldHalfPelMargin, result);
}

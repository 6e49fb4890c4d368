/*
 * Finds the motion vector of a frame block by comparing colour samples, first on quarter-size
 * planes and then at full size. FrameSearch hands the whole job to the primitive table's routine
 * when there is one, using the parameters collected by the constructor; otherwise it runs the same
 * kind of search through the shared stage helpers. The position found on RGB is then costed again
 * on luma for the final half-pel step.
 */
#include "Library/video/RGBZoomSearch.h"

#include "Library/Velquad/SearchWalks.h"

using motionsearch::CoarseStage;
using motionsearch::QuarterBlock;
using motionsearch::TableStage;
using motionsearch::TableStageSkippingDone;

TMotionSearch_FrameMode_RGBZoomSearch_HighCQ::TMotionSearch_FrameMode_RGBZoomSearch_HighCQ(
    const TPixelPrimitives& table, const TMotionSearchConfig& config, TMotionSearchBuffer& current,
    TMotionSearchBuffer& reference)
    : TMotionSearch(table, config, current, reference),
      curRGB_(&CheckSearchBuffer<TMotionSearchBuffer_FrameMode_RGBZoomSearch>(current)),
      refRGB_(&CheckSearchBuffer<TMotionSearchBuffer_FrameMode_RGBZoomSearch>(reference)) {
    // The plane pointers and limits are taken once, here, so the table routine sees the buffers as
    // they were at construction; the planes must stay where they are while this object searches.
    params_.curLuma = curLuma_;
    params_.curRgb = curRGB_->RGBPicture();
    params_.curRgbQuarter = curRGB_->RGBZoomPlane();
    params_.refLuma = refLuma_;
    params_.refRgb = refRGB_->RGBPicture();
    params_.refRgbQuarter = refRGB_->RGBZoomPlane();
    params_.maxX = maxX_;
    params_.maxHalfX = maxHalfX_;
    params_.maxY = maxY_;
    params_.maxHalfY = maxHalfY_;
    params_.pitch = pitch_;
    params_.rgbPitch = curRGB_->RGBPitch();
    // A zoom block is 4 by 4 samples, so this is the last column at which one still fits: a zoom
    // width of 180 allows starts up to 176.
    params_.quarterMaxX = curRGB_->RGBZoomWidth() - 4;
    params_.quarterMaxY = curRGB_->RGBZoomHeight() - 4;
    params_.rgbQuarterPitch = curRGB_->RGBZoomPitch();
    params_.coarseCount = kCandidates;
    params_.fineCount = kCandidates;
    params_.alwaysHalfPel = LibraryFlag(alwaysHalfPel_);
    params_.halfPelEnabled = LibraryFlag(enableHalfPel_);
}

const TMotionSearchClass& TMotionSearch_FrameMode_RGBZoomSearch_HighCQ::StaticClass() {
    static const TMotionSearchClass kClass{
        "TMotionSearch_FrameMode_RGBZoomSearch_HighCQ",
        &TMotionSearchBuffer_FrameMode_RGBZoomSearch::StaticClass(),
        &CreateMotionSearch<TMotionSearch_FrameMode_RGBZoomSearch_HighCQ>};
    return kClass;
}

void TMotionSearch_FrameMode_RGBZoomSearch_HighCQ::FrameSearch(int32_t x, int32_t y,
                                                               TMotionSearchResult& result) {
    if (table_.RGBZoomSearch_FrameSearch != nullptr) {
        table_.EndSIMD();
        table_.RGBZoomSearch_FrameSearch(&params_, x, y, &result);
        return;
    }
    const int32_t rgbPitch = curRGB_->RGBPitch();
    const uint8_t* curBlock = curRGB_->RGBPicture() + y * rgbPitch + 3 * x;
    const uint8_t* refPicture = refRGB_->RGBPicture();
    const dsp::TBlockMatchFunc sadRGB = table_.SAD48x16_RGB;
    // The third parameter is ignored, so a cost is the full sum over the block; its default lets
    // the zero-vector call below leave it out.
    const auto rgbCost = [&](int32_t cx, int32_t cy, uint32_t = 0) {
        return static_cast<int32_t>(
            sadRGB(curBlock, refPicture + cy * rgbPitch + 3 * cx, rgbPitch));
    };
    const int32_t rgbZeroCost = rgbCost(x, y);
    int32_t rgbBest = rgbZeroCost;
    int32_t posX = x;
    int32_t posY = y;
    // A sum of absolute differences cannot go below zero, so an exact match at the zero vector
    // makes every search stage pointless.
    if (rgbZeroCost != 0) {
        // Zoom samples are three words (one per channel), so column i starts at word 3 i.
        const int32_t zoomPitch = curRGB_->RGBZoomPitch();
        const TSearchOffset* order = FrameSearchOrder();
        const uint16_t* curZoom =
            QuarterBlock(curRGB_->RGBZoomPlane(), zoomPitch, 3 * (x / 4), y / 4);
        const uint16_t* refZoom = refRGB_->RGBZoomPlane();
        const dsp::TWordMatchFunc ssd = table_.SSD12x4_Word;
        // Only an exact match ends the RGB coarse stage early.
        const int32_t chosen =
            CoarseStage(order, x / 4, y / 4, 0, kCandidates, curRGB_->RGBZoomWidth() - 4,
                        curRGB_->RGBZoomHeight() - 4, 0, [&](int32_t cx, int32_t cy, uint32_t) {
                            return static_cast<int32_t>(ssd(
                                curZoom, QuarterBlock(refZoom, zoomPitch, 3 * cx, cy), zoomPitch));
                        });
        // Table offsets count zoom samples here, each worth four picture samples: x = 32 with dx =
        // -3 gives 4 * (8 - 3) = 20.
        const int32_t coarseX = 4 * (x / 4 + order[chosen].dx);
        const int32_t coarseY = 4 * (y / 4 + order[chosen].dy);
        TableStage(order, coarseX, coarseY, 0, kCandidates, maxX_, maxY_, rgbBest, posX, posY,
                   rgbCost);
        // When the coarse result is the block's own position, the stage above has already walked
        // this neighbourhood. The walk starts at entry 1 because the zero vector was costed at the
        // beginning.
        if (rgbBest > 0 && (coarseX != x || coarseY != y)) {
            TableStageSkippingDone(order, x, y, 1, kCandidates, coarseX, coarseY, kCandidates,
                                   maxX_, maxY_, rgbBest, posX, posY, rgbCost);
        }
    }
    // Half-pel refinement and the result on luma.
    const uint8_t* cur = CurFrameBlock(x, y);
    // The RGB sums cover three channels and cannot be set against luma costs, so both the chosen
    // and the zero position are measured again before FinishFrame gets them.
    const int32_t best = FrameCost(cur, posX, posY);
    const int32_t zeroCost = FrameCost(cur, x, y);
    FinishFrame(cur, x, y, posX, posY, best, zeroCost, kFrameHalfPelMargin, result);
}

#include "Library/video/RGBZoomSearch.h"

#include "Library/video/MotionSearchStages.h"

using motion_stages::kNoCost;
using motion_stages::OrderSearch;
using motion_stages::OrderSearchSkippingDone;
using motion_stages::WordAt;

namespace {
constexpr int32_t kFrameHalfPelMargin = 256;
}  // namespace

TMotionSearch_FrameMode_RGBZoomSearch_HighCQ::TMotionSearch_FrameMode_RGBZoomSearch_HighCQ(
    const TPixelPrimitives& table, const TMotionSearchConfig& config, TMotionSearchBuffer& current,
    TMotionSearchBuffer& reference)
    : TMotionSearch(table, config, current, reference),
      curRGB_(&CheckSearchBuffer<TMotionSearchBuffer_FrameMode_RGBZoomSearch>(current)),
      refRGB_(&CheckSearchBuffer<TMotionSearchBuffer_FrameMode_RGBZoomSearch>(reference)) {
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
    const auto rgbCost = [&](int32_t cx, int32_t cy) {
        return static_cast<int32_t>(sadRGB(curBlock, refPicture + cy * rgbPitch + 3 * cx, rgbPitch));
    };
    const int32_t rgbZeroCost = rgbCost(x, y);
    int32_t rgbBest = rgbZeroCost;
    int32_t posX = x;
    int32_t posY = y;
    if (rgbZeroCost != 0) {
        // Zoom samples are three words (one per channel), so column i starts at word 3 i.
        const int32_t zoomPitch = curRGB_->RGBZoomPitch();
        const uint16_t* curZoom = WordAt(curRGB_->RGBZoomPlane(), zoomPitch, 3 * (x / 4), y / 4);
        const uint16_t* refZoom = refRGB_->RGBZoomPlane();
        const dsp::TWordMatchFunc ssd = table_.SSD12x4_Word;
        int32_t zx = x / 4;
        int32_t zy = y / 4;
        int32_t zoomBest = kNoCost;
        OrderSearch(x / 4, y / 4, 0, kCandidates, 0, 0, curRGB_->RGBZoomWidth() - 4,
                    curRGB_->RGBZoomHeight() - 4, 0, zoomBest, zx, zy,
                    [&](int32_t cx, int32_t cy) {
                        return static_cast<int32_t>(
                            ssd(curZoom, WordAt(refZoom, zoomPitch, 3 * cx, cy), zoomPitch));
                    });
        OrderSearch(4 * zx, 4 * zy, 0, kCandidates, 0, 0, maxX_, maxY_, 0, rgbBest, posX, posY,
                    rgbCost);
        if (rgbBest > 0 && (4 * zx != x || 4 * zy != y)) {
            OrderSearchSkippingDone(x, y, 1, kCandidates, 4 * zx, 4 * zy, kCandidates, maxX_, maxY_,
                                    rgbBest, posX, posY, rgbCost);
        }
    }
    // Half-pel refinement and the result on luma.
    const uint8_t* cur = CurFrameBlock(x, y);
    const int32_t best = FrameCost(cur, posX, posY);
    const int32_t zeroCost = FrameCost(cur, x, y);
    FinishFrame(cur, x, y, posX, posY, best, zeroCost, kFrameHalfPelMargin, result);
}

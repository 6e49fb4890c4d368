#include "Library/video/RGBZoomSearch.h"

#include <gtest/gtest.h>

#include "MotionSearchCheck.h"
#include "MotionSearchTestUtil.h"

using motion_test::TPictureSet;
using motion_test::TTexture;
using namespace motion_check;

namespace {

// Faint luma that stands still while strong colour moves 8 pixels to the right: the RGB search
// follows the colour, and reports the luma cost of where it went.
TEST(RGBZoomSearchTest, ColourDecidesTheMatchAndLumaTheCost) {
    const TTexture luma(300, 300, 41, 3);
    const TTexture colour(300, 300, 42, 3);
    TPictureSet set(160, 128);
    for (int32_t k = 0; k < 2; ++k) {
        TMPEGVideoFrameInfo& f = set.AddPicture([&](int32_t x, int32_t y) {
            return static_cast<uint8_t>(100 + luma.At(x + 40, y + 40) / 8);
        });
        TMPEGVideo_YUVImage& image = f.Image();
        for (int32_t y = 0; y < image.ChromaHeight(); ++y) {
            for (int32_t x = 0; x < image.ChromaPitch(); ++x) {
                image.ULine(y)[x] = colour.At(x + 4 * k + 40, y + 40);
                image.VLine(y)[x] = static_cast<uint8_t>(255 - colour.At(x + 4 * k + 60, y + 20));
            }
        }
    }
    TMotionSearchConfig config;
    const TSearchRun run = RunSearches(set, set.Table(), 4, false, 1, 0, 0, config);
    CheckResultsConsistent(set, 1, 0, run, false, true);
    int followedColour = 0, interior = 0;
    for (size_t i = 0; i < run.frame.size(); ++i) {
        const int32_t x = static_cast<int32_t>(i % 10) * 16;
        if (x + 8 > set.Width() - 16) continue;
        ++interior;
        const TMotionSearchResult& r = run.frame[i];
        if (std::abs(r.VectorX - 16) <= 2 && std::abs(r.VectorY) <= 2 && r.Cost > 0) {
            ++followedColour;
        }
    }
    // Luma alone would keep every zero vector (cost 0 there).
    EXPECT_GE(followedColour * 10, interior * 9) << followedColour << " of " << interior;
}

}  // namespace

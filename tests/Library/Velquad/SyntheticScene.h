// Synthetic pictures for the motion-search tests and benchmark: a smooth colour texture sampled
// under a known motion (translation, zoom, a different motion per field), with optional noise,
// and every derived image the searches read (luma, quarter frame and field images, RGB and RGB
// quarter images) laid out as the encoder lays them out. Also a chain of pictures with the
// per-picture descriptors the motion-estimate searches walk.
#pragma once

#include <cstdint>
#include <vector>

#include "MotionSearchLib.h"

namespace mstest {

// Where picture sample (x, y) comes from in the texture: u = cx + (x - cx) / zoom - dx, same for v,
// with (cx, cy) the picture centre; the odd lines use (dxBottom, dyBottom) when interlaced.
struct Motion {
    double dx = 0;
    double dy = 0;
    double zoom = 1;
    bool interlaced = false;
    double dxBottom = 0;
    double dyBottom = 0;
    int noise = 0;  // uniform noise of +-noise on every channel
    uint32_t noiseSeed = 1;
    bool flat = false;  // one grey level everywhere
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> luma;  // pitch = width
    int rgbPitch = 0;
    std::vector<uint8_t> rgb;
    int quarterPitch = 0;  // bytes
    std::vector<uint16_t> quarter, quarterTop, quarterBottom;
    int rgbQuarterPitch = 0;  // bytes
    std::vector<uint16_t> rgbQuarter;
};

// textureSeed picks the texture; the same seed with two motions gives two views of one scene.
Picture MakePicture(int width, int height, const Motion& motion, uint32_t textureSeed = 7);

// Rebuilds luma and every derived image from the RGB image (after a test edited it).
void DeriveFromRgb(Picture& picture);
// Rebuilds the quarter images from the luma plane (after a test edited luma directly).
void DeriveQuarters(Picture& picture);

struct HalfPelFlags {
    int32_t alwaysHalfPel = 0;
    int32_t halfPelEnabled = -1;
};

TFastSearchParams FastParams(const Picture& cur, const Picture& ref, int32_t frameRange,
                             int32_t fieldRange, HalfPelFlags flags = {});
TFastZoomSearchParams FastZoomParams(const Picture& cur, const Picture& ref, int32_t range,
                                     HalfPelFlags flags = {});
struct ZoomCounts {
    int32_t coarse = 256, fieldCoarse = 256, fine = 64, refine = 64, fieldRefine = 0,
            fieldFine = 64;
};
TZoomSearchParams ZoomParams(const Picture& cur, const Picture& ref, const ZoomCounts& counts,
                             HalfPelFlags flags = {});
TRGBZoomSearchParams RgbZoomParams(const Picture& cur, const Picture& ref, int32_t coarseCount,
                                   int32_t fineCount, HalfPelFlags flags = {});

// Pictures with descriptors whose neighbour functions count their calls.
struct PictureChain {
    std::vector<Picture> pictures;
    std::vector<TMotionSearchBufferInfo> infos;
    int nextCalls = 0;
    int prevCalls = 0;
};
// firstNumber is the display number of pictures[0] (negative numbers test the signed compare).
void BuildChain(PictureChain& chain, std::vector<Picture> pictures, int32_t firstNumber = 0);
TMotionEstimateParams MotionEstimateParams(PictureChain& chain, int current, int reference,
                                           int32_t walkRange, HalfPelFlags flags = {});

}  // namespace mstest

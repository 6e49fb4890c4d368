// The image resizer: scales a rectangle of pixels into another with one of thirteen kernels -
// nearest neighbour, bilinear, or a separable filter run as a horizontal and a vertical pass with
// 14-bit fixed-point weights (each output's weights sum to exactly 16384).
//
// A TResizeImage keeps the weight tables and the intermediate buffer of its last geometry, so a
// run of same-size pictures allocates nothing after the first. The filter path holds the
// instance's lock for the whole call; the direct kernels keep no state. One process-wide
// instance (GlobalResizeImage) serves ResizeDIBRect; callers may create their own.
//
// Results: each output byte is the sum of tap weight x source byte, divided by 16384 (toward
// zero) and clamped to 0..255. Every processor path gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class TDIB;

namespace filter {

// Pixel buffer description. Format: 0 = 3 bytes a pixel, 3 channels; 1 = 4 bytes a pixel,
// 3 channels (the filter and bilinear paths leave the fourth byte of the destination as it
// was); 2 = 4 bytes a pixel, 4 channels; 3 = 1 byte a pixel.
struct TResizeImageBuffer {
    uint8_t Format = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    uint8_t* Bits = nullptr;  // first byte of row 0
    ptrdiff_t Pitch = 0;      // signed distance from one row to the next, in bytes
};

inline int32_t ResizeBytesPerPixel(uint8_t format) {
    return format == 0 ? 3 : (format == 3 ? 1 : 4);
}

// A routine that resizes rows [first, first + count) of Dst by itself.
using TResizeDirectProc = void (*)(const TResizeImageBuffer& dst, const TResizeImageBuffer& src,
                                   int32_t first, int32_t count);
using TResizeWeightFunc = double (*)(double x);

struct TResizeFilterInfo {
    TResizeDirectProc DirectProc;  // or null
    bool Dispatched;               // the direct routine runs through ForRows
    TResizeWeightFunc WeightFunc;  // or null
    double Support;                // half-width of the kernel in source pixels
    const char* Name;
    const char* ID;  // registry form of the kernel's GUID
};

constexpr int kResizeFilterCount = 13;
enum : int {
    kResizeNearest = 0,
    kResizeBilinear = 1,
    kResizeFilter = 2,
    kResizeBox = 3,
    kResizeTriangle = 4,
    kResizeBell = 5,
    kResizeBSpline = 6,
    kResizeSine = 7,
    kResizeSine2 = 8,
    kResizeSine3 = 9,
    kResizeLanczos3 = 10,
    kResizeMitchell = 11,
    kResizeBattleLemarie = 12,
};
// The kernel table, index 0..12.
const TResizeFilterInfo& ResizeFilter(int index);

// One contribution list per output column or row: Count taps from source sample First on,
// weights Weights[Start .. Start + Count).
struct TResizeContributions {
    std::vector<int32_t> First;
    std::vector<int32_t> Count;
    std::vector<int32_t> Start;
    std::vector<int32_t> Weights;
    int32_t MaxTaps = 0;
    bool FitsInt16 = true;  // every weight within -32768..32767 (the SIMD passes need it)
    size_t Size() const { return First.size(); }
};

// The lists for dstCount outputs from srcCount inputs (the rule of the weight tables).
TResizeContributions BuildContributions(int32_t dstCount, int32_t srcCount, TResizeWeightFunc w,
                                        double support);

class TResizeImage {
public:
    TResizeImage() = default;
    virtual ~TResizeImage() = default;
    TResizeImage(const TResizeImage&) = delete;
    TResizeImage& operator=(const TResizeImage&) = delete;

    // Scales Src into Dst. Nothing happens when the formats differ or a size is 0 or less.
    void Resize(const TResizeImageBuffer& dst, const TResizeImageBuffer& src,
                const TResizeFilterInfo& kernel);
    // Builds the contribution lists, or keeps them when geometry and kernels are those of the
    // last call. Runs under the lock (Resize calls it).
    void PrepareFilter(const TResizeImageBuffer& dst, const TResizeImageBuffer& src,
                       const TResizeFilterInfo& vKernel, const TResizeFilterInfo& hKernel);

    // Times the lists were (re)built, for callers that watch the cache.
    uint64_t BuildCount() const { return buildCount_; }
    const TResizeContributions& HorizontalLists() const { return horizontal_; }
    const TResizeContributions& VerticalLists() const { return vertical_; }

protected:
    // Runs proc(data, 0, count); a subclass may split the rows over threads.
    virtual void ForRows(void (*proc)(void* data, int32_t first, int32_t count), void* data,
                         int32_t count);

private:
    std::recursive_mutex lock_;
    TResizeContributions horizontal_, vertical_;
    bool prepared_ = false;
    uint8_t format_ = 0;
    int32_t dstW_ = 0, dstH_ = 0, srcW_ = 0, srcH_ = 0;
    ptrdiff_t srcPitch_ = 0;
    TResizeWeightFunc vFunc_ = nullptr, hFunc_ = nullptr;
    double vSupport_ = 0, hSupport_ = 0;
    ptrdiff_t intermediatePitch_ = 0;
    std::vector<uint8_t> intermediate_;
    uint64_t buildCount_ = 0;
};

// The process-wide instance.
TResizeImage& GlobalResizeImage();

// Right and bottom are exclusive.
struct TResizeRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Copies or scales SrcRect of Src into DstRect of Dst (both 24-bit). Does nothing unless both
// rectangles lie inside their pictures. Equal sizes copy; otherwise nearest neighbour, or with
// Smooth bilinear when enlarging in both directions and Triangle when not. FieldSeparate resizes
// the two fields alone (an odd-height destination keeps its last row).
void ResizeDIBRect(TDIB& dst, const TDIB& src, const TResizeRect& dstRect, bool fieldSeparate,
                   bool smooth, const TResizeRect& srcRect);

}  // namespace filter

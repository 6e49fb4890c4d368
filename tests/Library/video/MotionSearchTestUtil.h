// Synthetic pictures with known motion for the motion-search tests and benchmark: a smooth
// random texture, pictures cut from it at chosen offsets, and picture records linked in display
// order.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Library/base/CPUFeatures.h"
#include "Library/core/YUVImage.h"
#include "Library/dsp/PixelDispatch.h"
#include "Library/video/FrameInfo.h"
#include "Library/video/FrameInfoPools.h"

namespace motion_test {

// A texture of W x H samples: random values blurred with three passes of a separable box of
// radius Radius (close to a Gaussian), stretched to 16..240, plus a little fine detail. Smooth at
// the scale of a few pixels, as camera pictures are, so that searches can descend towards the
// true position.
class TTexture {
  public:
    TTexture(int32_t width, int32_t height, uint32_t seed, int32_t radius = 5)
        : width_(width), height_(height) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> dist(0, 255);
        std::vector<double> a(static_cast<size_t>(width) * height);
        for (double& v : a) v = dist(rng);
        for (int pass = 0; pass < 3; ++pass) {
            Blur(a, radius, 1, width, height);
            Blur(a, radius, width, height, width);
        }
        double lo = 1e9, hi = -1e9;
        for (double v : a) {
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        data_.resize(a.size());
        std::uniform_int_distribution<int> detail(-2, 2);
        for (size_t i = 0; i < a.size(); ++i) {
            int v = static_cast<int>(16 + (a[i] - lo) * 224 / (hi - lo)) + detail(rng);
            data_[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    // Clamped to the edges.
    uint8_t At(int32_t x, int32_t y) const {
        x = x < 0 ? 0 : x >= width_ ? width_ - 1 : x;
        y = y < 0 ? 0 : y >= height_ ? height_ - 1 : y;
        return data_[static_cast<size_t>(y) * width_ + x];
    }

  private:
    // Box blur along lines of Count samples Step apart; Lines lines, LineStep apart.
    static void Blur(std::vector<double>& a, int32_t radius, int32_t step, int32_t count,
                     int32_t lines) {
        const int32_t lineStep = step == 1 ? count : 1;
        std::vector<double> line(static_cast<size_t>(count));
        for (int32_t l = 0; l < lines; ++l) {
            const size_t base = static_cast<size_t>(l) * lineStep;
            for (int32_t i = 0; i < count; ++i) line[i] = a[base + static_cast<size_t>(i) * step];
            for (int32_t i = 0; i < count; ++i) {
                double sum = 0;
                for (int32_t k = -radius; k <= radius; ++k) {
                    const int32_t j = i + k < 0 ? 0 : i + k >= count ? count - 1 : i + k;
                    sum += line[j];
                }
                a[base + static_cast<size_t>(i) * step] = sum / (2 * radius + 1);
            }
        }
    }
    int32_t width_;
    int32_t height_;
    std::vector<uint8_t> data_;
};

inline TMPEGVideo_YUVFormat LumaFormat(int32_t width, int32_t height, bool interlaced) {
    TMPEGVideo_YUVFormat f{};
    f.YUVFormat = yuv_format::k420;
    f.LumaWidth = width;
    f.LumaHeight = height;
    f.PictureWidth = width;
    f.PictureHeight = height;
    f.Interlaced = interlaced;
    f.MPEG2 = true;
    return NormalizeYUVFormat(f);
}

// Pools, table and records of one test; frees every record it made.
class TPictureSet {
  public:
    TPictureSet(int32_t width, int32_t height, bool interlaced = false)
        : width_(width),
          height_(height),
          interlaced_(interlaced),
          mbPool_((width / 16) * (height / 16), 0),
          bufferPool_(0) {
        dsp::FillLayerPrimitives(table_, dsp::LayerForFlags(ActiveCPUFlags()));
    }
    ~TPictureSet() {
        for (TMPEGVideoFrameInfo* f : frames_) TMPEGVideoFrameInfo::Release(f);
    }

    // A picture whose luma is Pixel(x, y); display number = count so far; linked after the last.
    template <class Pixel>
    TMPEGVideoFrameInfo& AddPicture(const Pixel& pixel, uint8_t pictType = 1) {
        auto image = std::make_unique<TMPEGVideo_YUVImage>(LumaFormat(width_, height_, interlaced_));
        image->FillBlack();
        for (int32_t y = 0; y < height_; ++y) {
            uint8_t* row = image->YLine(y);
            for (int32_t x = 0; x < width_; ++x) row[x] = pixel(x, y);
        }
        auto* frame = new TMPEGVideoFrameInfo(mbPool_, std::move(image), bufferPool_);
        frame->AddRef();
        frame->DisplayNumber = static_cast<int64_t>(frames_.size());
        frame->PictType = pictType;
        if (!frames_.empty()) {
            frame->SetPrevFrame(frames_.back(), false);
            frames_.back()->SetNextFrame(frame);
        }
        frames_.push_back(frame);
        return *frame;
    }
    // The texture seen through a window moved by (DX, DY) pixels, in half pels when Half is set
    // (averaged the way the half-pel predictions interpolate).
    TMPEGVideoFrameInfo& AddShifted(const TTexture& tex, int32_t hx, int32_t hy,
                                    uint8_t pictType = 1) {
        return AddPicture(
            [&](int32_t x, int32_t y) {
                const int32_t bx = x + (hx >> 1) + 32;  // margin keeps the texture clamp away
                const int32_t by = y + (hy >> 1) + 32;
                const int a = tex.At(bx, by);
                const int b = tex.At(bx + (hx & 1), by);
                const int c = tex.At(bx, by + (hy & 1));
                const int d = tex.At(bx + (hx & 1), by + (hy & 1));
                if ((hx & 1) && (hy & 1)) return static_cast<uint8_t>((a + b + c + d + 2) >> 2);
                if (hx & 1) return static_cast<uint8_t>((a + b + 1) >> 1);
                if (hy & 1) return static_cast<uint8_t>((a + c + 1) >> 1);
                return static_cast<uint8_t>(a);
            },
            pictType);
    }

    const TPixelPrimitives& Table() const { return table_; }
    TPixelPrimitives& MutableTable() { return table_; }
    TMBInfoListPool& MBPool() { return mbPool_; }
    TMotionSearchBufferPool& BufferPool() { return bufferPool_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    TMPEGVideoFrameInfo& Frame(size_t i) { return *frames_[i]; }
    size_t Count() const { return frames_.size(); }

  private:
    int32_t width_;
    int32_t height_;
    bool interlaced_;
    TMBInfoListPool mbPool_;
    TMotionSearchBufferPool bufferPool_;
    TPixelPrimitives table_{};
    std::vector<TMPEGVideoFrameInfo*> frames_;
};

}  // namespace motion_test

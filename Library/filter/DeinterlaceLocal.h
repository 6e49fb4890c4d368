// What the deinterlace kernels share: rows as they were before a kernel, the candidate frames
// of the adaptive kernels, the colour distance, and the motion-adaptive kernels in their
// reference form (filter::ref, the definition) and their fast form (filter::fast, equal results).
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "Library/filter/FilterImage.h"
#include "Library/filter/RowPrimitives.h"

namespace filter {

// A picture's rows as they were before a kernel wrote any of them.
class TRowSnapshot {
public:
    explicit TRowSnapshot(const TFilterImage& image)
        : width_(image.RowBytes()), bytes_(new uint8_t[width_ * size_t(image.Height)]) {
        for (int32_t y = 0; y < image.Height; ++y)
            std::memcpy(bytes_.get() + size_t(y) * width_, image.Row(y), width_);
    }
    const uint8_t* Row(int32_t y) const { return bytes_.get() + size_t(y) * width_; }

private:
    size_t width_;
    std::unique_ptr<uint8_t[]> bytes_;  // not cleared: every byte is copied in
};

// Row access with the kernels' edge rule: rows outside the picture are the row asked from.
struct TRows {
    const TFilterImage* image = nullptr;
    const TRowSnapshot* snapshot = nullptr;  // the picture's own rows before the kernel
    int32_t height = 0;

    const uint8_t* At(int32_t y, int32_t from) const {
        if (y < 0 || y >= height) y = from;
        return snapshot ? snapshot->Row(y) : image->Row(y);
    }
};

// 9 dR^2 + 16 dG^2 + 4 dB^2 of two BGR pixels.
inline int32_t Distance(const uint8_t* p, const uint8_t* q) {
    const int b = p[0] - q[0], g = p[1] - q[1], r = p[2] - q[2];
    return 9 * r * r + 16 * g * g + 4 * b * b;
}

struct TCandidates {
    TRows x, y, p;  // p: the previous frame, when present
    bool hasP = false;
};

inline TRows RowsOf(const TFilterImage* image, const TRowSnapshot* snapshot, int32_t height) {
    return TRows{image, snapshot, height};
}

// X and Y for rows of a parity: the picture and the previous frame when the parity matches the
// field order, else the next frame and the picture. A missing neighbour is replaced by the one
// present.
// Without Before, the picture's rows are read as they are when asked for (the fast kernels
// read no row after writing it).
inline bool ChooseCandidates(int parity, bool topFieldFirst, const TFilterImage& picture,
                      const TRowSnapshot* before, const TFilterImage* previous,
                      const TFilterImage* next, TCandidates& c) {
    const int32_t h = picture.Height;
    const TRows self = RowsOf(&picture, before, h);
    if (parity == int(topFieldFirst)) {
        c.x = self;
        c.y = previous ? RowsOf(previous, nullptr, h) : self;
    } else {
        c.x = next ? RowsOf(next, nullptr, h) : self;
        c.y = self;
    }
    c.hasP = previous != nullptr;
    if (previous) c.p = RowsOf(previous, nullptr, h);
    return previous && next;
}

inline bool ChooseCandidates(int parity, bool topFieldFirst, const TFilterImage& picture,
                      const TRowSnapshot& before, const TFilterImage* previous,
                      const TFilterImage* next, TCandidates& c) {
    return ChooseCandidates(parity, topFieldFirst, picture, &before, previous, next, c);
}


// The motion-adaptive kernels; both neighbours present. Parity 1 rebuilds rows 1, 3, 5 ...
namespace ref {
void Anime(const TFilterImage& pic, int parity, const TFilterImage& previous,
           const TFilterImage& next, bool topFieldFirst);
void Anime2(const TFilterImage& pic, int parity, const TFilterImage& previous,
            const TFilterImage& next, bool topFieldFirst);
void DoubleEx(const TFilterImage& pic, const TFilterImage& previous, const TFilterImage& next,
              bool topFieldFirst);
}  // namespace ref

namespace fast {
void Anime(const TFilterImage& pic, int parity, const TFilterImage& previous,
           const TFilterImage& next, bool topFieldFirst);
void Anime2(const TFilterImage& pic, int parity, const TFilterImage& previous,
            const TFilterImage& next, bool topFieldFirst);
void DoubleEx(const TFilterImage& pic, const TFilterImage& previous, const TFilterImage& next,
              bool topFieldFirst);

// Their row shuffles in plain form; filter::ssse3 has equal ones that the kernels take where
// the processor has SSSE3.
void SplitPlanesPlain(const uint8_t* row, int32_t width, int16_t* b, int16_t* g, int16_t* r);
void ExpandMask3Plain(const uint8_t* mask, int32_t width, uint8_t* out);
// The row forms the kernels may take: SSSE3 shuffles and AVX2 distances where the processor
// has them (the default), or the SSE2 and plain forms only. For tests, so every form is
// checked on any processor; not for use while a kernel runs.
void AllowMotionRowForms(bool shuffles, bool wide);
}  // namespace fast

}  // namespace filter

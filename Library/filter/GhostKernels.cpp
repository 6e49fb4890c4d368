/*
 * Adds scaled, shifted or differenced pixel values back into a picture, row by row and in place.
 * The horizontal kernels copy a row, build one signed term per byte from that copy, and hand both
 * to AddScaled, which scales, adds and clamps. EdgeVertical takes its terms from two rows of the
 * picture itself, so it depends on its row order instead of a copy. VerticalLineGhost multiplies
 * columns by fixed-point gains and bypasses AddScaled. Nothing is kept between calls except the
 * gain buffer the caller owns.
 */
#include "Library/filter/GhostKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace filter {
namespace {

// The range keeps c x 256 within -32768 to 32512, a signed 16-bit factor.
int32_t ClampPower(int32_t power) { return std::clamp(power, -128, 127); }

inline uint8_t ClampByte(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

// c x v / 256 as the group arithmetic does it (floor) or the byte loop (toward zero).
inline int32_t ScaleGroup(int32_t v, int32_t c) { return (v * (c * 256)) >> 16; }
inline int32_t ScaleByte(int32_t v, int32_t c) { return c * v / 256; }

// Applies Out[i] = clamp(Row[i] + scale(V[i])) over Count bytes, whole groups first from the
// start (or from the end when FromEnd), the rest with the byte loop's scaling.
void AddScaled(uint8_t* out, const uint8_t* row, const int32_t* v, size_t count, int32_t c,
               TKernelSet set, bool fromEnd) {
    const size_t group = GroupBytes(set);
    const size_t grouped = group ? count - count % group : 0;
    // With 30 bytes and groups of 16, one group fits: bytes 0 to 15 from the start, or 14 to 29
    // from the end.
    const size_t groupBegin = fromEnd ? count - grouped : 0;
    for (size_t i = 0; i < count; ++i) {
        const bool inGroup = i >= groupBegin && i < groupBegin + grouped;
        // Each byte depends only on its own index, so out and row may be the same memory.
        out[i] = ClampByte(row[i] + (inGroup ? ScaleGroup(v[i], c) : ScaleByte(v[i], c)));
    }
}

}  // namespace

void GhostShift(const TFilterImage& target, int32_t shift, int32_t power, TKernelSet set) {
    const int32_t c = ClampPower(power);
    // Only pixels whose partner lies inside the row change. Width 10 and shift 3 give 21 bytes
    // from byte 9 on, pixel 3 taking pixel 0; the first three pixels stay as they are.
    const int64_t count = 3 * (int64_t(target.Width) - std::abs(int64_t(shift)));
    if (c == 0 || count <= 0) return;
    const size_t n = target.RowBytes();
    std::vector<uint8_t> before(n);
    std::vector<int32_t> partner(size_t(count), 0);
    const size_t first = shift > 0 ? size_t(3) * shift : 0;  // first byte with a partner
    for (int32_t y = 0; y < target.Height; ++y) {
        uint8_t* row = target.Row(y);
        std::memcpy(before.data(), row, n);
        for (int64_t i = 0; i < count; ++i) partner[i] = before[first + i - 3 * int64_t(shift)];
        AddScaled(row + first, before.data() + first, partner.data(), size_t(count), c, set,
                  shift > 0);
    }
}

void EdgeShift(const TFilterImage& target, int32_t shift, int32_t power, TKernelSet set) {
    const int32_t c = ClampPower(power);
    const int32_t w = target.Width;
    const int32_t firstPixel = shift > 0 ? shift : 0;
    // Both x - shift and x - shift + 1 must lie in the row. Width 10 and shift -2 end at pixel 6,
    // which uses pixels 9 and 8. A positive shift still stops at w - 2, leaving the last pixel
    // unchanged.
    const int32_t lastPixel = shift > 0 ? w - 2 : w - 2 + shift;
    if (c == 0 || lastPixel < firstPixel) return;
    const size_t n = target.RowBytes();
    const size_t count = size_t(lastPixel - firstPixel + 1) * 3;
    std::vector<uint8_t> before(n);
    std::vector<int32_t> diff(count);
    for (int32_t y = 0; y < target.Height; ++y) {
        uint8_t* row = target.Row(y);
        std::memcpy(before.data(), row, n);
        for (size_t i = 0; i < count; ++i) {
            // A negative shift wraps in size_t, and the unsigned subtraction wraps back to the
            // right offset.
            const size_t at = size_t(firstPixel) * 3 + i - size_t(3 * int64_t(shift));
            diff[i] = int32_t(before[at + 3]) - before[at];
        }
        AddScaled(row + firstPixel * 3, before.data() + firstPixel * 3, diff.data(), count, c,
                  set, false);
    }
}

namespace {

// Tent blur of one channel's values A (stride 3) into B for radius r, as the two modes define
// it: Luminance divides by the weights used, Edge scales by G / N with N fixed.
void BlurChannel(const std::vector<int32_t>& a, std::vector<int32_t>& b, int32_t w, int ch,
                 int32_t r, TGhostMode mode) {
    // Indexed by radius. A full tent's weights sum to (r + 1) squared, so a constant value passes
    // radius 1 at 4 x 4 / 16 = 1 times and radius 5 at 36 x 11 / 144 = 2.75 times.
    static constexpr int32_t kEdgeGain[6] = {0, 4, 4, 6, 8, 11};
    static constexpr int32_t kEdgeDivisor[6] = {1, 16, 27, 64, 100, 144};
    auto at = [&](int32_t x) { return a[size_t(x) * 3 + ch]; };
    for (int32_t x = 0; x < w; ++x) {
        int32_t lo = x - r, hi = x + r;
        const bool leftEnd = x < r, rightEnd = !leftEnd && x > w - 1 - r;
        // The end pixels see only the 2r pixels at their end of the row.
        if (leftEnd) lo = 0, hi = std::min(2 * r - 1, w - 1);
        if (rightEnd) lo = std::max(0, w - 2 * r), hi = w - 1;
        int64_t sum = 0, weights = 0;
        for (int32_t i = lo; i <= hi; ++i) {
            const int32_t weight = r + 1 - std::abs(i - x);
            if (weight <= 0 || i < 0 || i >= w) continue;
            sum += int64_t(weight) * at(i);
            weights += weight;
        }
        int64_t value;
        if (mode == TGhostMode::Luminance) {
            // Dividing by the weights really used keeps a constant value constant up to the row's
            // ends. Edge mode has a fixed divisor, so its result weakens there.
            const bool ends = leftEnd || rightEnd;
            const int64_t divisor = ends ? weights : int64_t(r + 1) * (r + 1);
            value = divisor ? sum / divisor : 0;
        } else {
            value = kEdgeGain[r] * sum / kEdgeDivisor[r];
        }
        b[size_t(x) * 3 + ch] = int32_t(std::clamp<int64_t>(value, -32768, 32767));
    }
}

}  // namespace

void GhostReduceBlurred(const TFilterImage& target, TGhostMode mode, int32_t shift, int32_t power,
                        int32_t blur, TKernelSet set) {
    const int32_t c = ClampPower(power);
    const int32_t w = target.Width;
    // Shifts from -(w - 2) to w - 2 go on, so at least two source pixels remain in the row.
    if (c == 0 || w < 2 || shift >= w - 1 || shift < -(w - 2)) return;
    const int32_t r = std::clamp(blur, 0, 5);
    const size_t n = target.RowBytes();
    std::vector<int32_t> a(n), b(n);
    std::vector<uint8_t> before(n);
    for (int32_t y = 0; y < target.Height; ++y) {
        uint8_t* row = target.Row(y);
        std::memcpy(before.data(), row, n);
        for (int32_t x = 0; x < w; ++x) {
            const int32_t from = x - shift;
            for (int ch = 0; ch < 3; ++ch)
                a[size_t(x) * 3 + ch] = from >= 0 && from < w ? before[size_t(from) * 3 + ch] : 0;
        }
        if (mode == TGhostMode::Edge) {
            // Ascending order matters: a[i + 3] must still hold the pixel value, not a difference.
            // The last pixel has no right neighbour and gets 0.
            for (size_t i = 0; i + 3 < n; ++i) a[i] = a[i + 3] - a[i];
            for (int ch = 0; ch < 3; ++ch) a[n - 3 + ch] = 0;
            // The difference across the border of the zero fill is no edge of the picture.
            const int32_t border = shift > 0 ? shift - 1 : (shift < 0 ? w + shift - 1 : -1);
            if (border >= 0)
                for (int ch = 0; ch < 3; ++ch) a[size_t(border) * 3 + ch] = 0;
        }
        if (r > 0) {
            for (int ch = 0; ch < 3; ++ch) BlurChannel(a, b, w, ch, r, mode);
        } else {
            b = a;
        }
        // Drops faint differences, after the blur and before the power is applied, so that they
        // leave the picture unchanged.
        if (mode == TGhostMode::Edge)
            for (int32_t& v : b)
                if (std::abs(v) < 4) v = 0;
        AddScaled(row, before.data(), b.data(), n, c, set, false);
    }
}

void VerticalLineGhost(const TFilterImage& target, int32_t linePower, const float* lineMap,
                       int32_t lineCount, std::vector<uint16_t>& gains) {
    if (lineCount <= 0 || !lineMap) return;
    const double s = std::clamp(linePower, -128, 127) / 127.0;
    if (gains.size() < size_t(lineCount) * 3) gains.assign(size_t(lineCount) * 3, 0);
    for (int32_t i = 0; i < lineCount; ++i) {
        // Gains are fixed point with 1024 as 1.0. Power 127 and a map value of 1.5 give 1536,
        // turning a byte of 100 into 150; power 0 gives 1024 and changes nothing.
        const double g = std::trunc((s * (double(lineMap[i]) - 1.0) + 1.0) * 1024.0);
        const uint16_t gain = uint16_t(std::clamp(g, 0.0, 65535.0));
        gains[size_t(i) * 3] = gains[size_t(i) * 3 + 1] = gains[size_t(i) * 3 + 2] = gain;
    }
    // Columns past the shorter of picture and map are left alone.
    const size_t count = size_t(std::min(target.Width, lineCount)) * 3;
    for (int32_t y = 0; y < target.Height; ++y) {
        uint8_t* row = target.Row(y);
        for (size_t i = 0; i < count; ++i)
            row[i] = uint8_t(std::min<uint32_t>(255, (uint32_t(row[i]) * gains[i]) >> 10));
    }
}

// Rows 0 to d are never written: two rows in frame mode, three in field mode.
void EdgeVertical(const TFilterImage& target, int32_t power, bool fieldMode, TKernelSet set) {
    const int32_t c = ClampPower(power);
    if (c == 0) return;
    const int32_t d = fieldMode ? 2 : 1;
    const size_t n = target.RowBytes();
    std::vector<int32_t> diff(n);
    // Bottom up, so that row y - d is still unchanged when it is read.
    for (int32_t y = target.Height - 1; y >= d + 1; --y) {
        uint8_t* row = target.Row(y);
        const uint8_t* up = target.Row(y - d);
        for (size_t i = 0; i < n; ++i) diff[i] = int32_t(row[i]) - up[i];
        AddScaled(row, row, diff.data(), n, c, set, false);
    }
}

}  // namespace filter

// The plain arithmetic of both routine kinds, one pixel at a time: the oracle of the generated
// code and the path taken where no code can be generated.
#include <algorithm>
#include <cstring>

#include "Library/filter/ColorProgram.h"

namespace filter::ref {
namespace {

// 32-bit machine arithmetic: sums and products wrap.
inline int32_t Add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
// The product is formed in 64 bits and then cut to the low 32, because signed overflow in C++
// would be undefined.
inline int32_t Mul32(int32_t a, int32_t b) { return int32_t(uint32_t(int64_t(a) * b)); }

// The shift keeps the sign, so negative values end at 0, and 16383 gives 255.
inline uint8_t StoreByte(int32_t v) { return uint8_t(std::clamp(v >> 6, 0, 255)); }

void GenericPixel(const std::vector<TGenericOp>& ops, bool preview, uint8_t* px) {
    // Pixels are stored blue first, while channel 0 is red. The fourth channel is used by CMYK
    // only.
    int32_t c[4] = {px[2] * 64, px[1] * 64, px[0] * 64, 0};
    for (const TGenericOp& op : ops) {
        int32_t& v = c[op.Channel];
        switch (op.Kind) {
            case TGenericOp::RgbToYuv: {
                const int32_t r = c[0], g = c[1], b = c[2];
                // The weights add up to 255, not 256, so white at 16320 becomes 16256, which would
                // store as 254. Each chroma row adds up to 1, leaving grey within one byte level
                // of zero.
                c[0] = Add32(Add32(Mul32(76, r), Mul32(150, g)), Mul32(29, b)) >> 8;
                c[1] = Add32(Add32(Mul32(-43, r), Mul32(-84, g)), Mul32(128, b)) >> 8;
                c[2] = Add32(Add32(Mul32(128, r), Mul32(-107, g)), Mul32(-20, b)) >> 8;
                break;
            }
            case TGenericOp::YuvToRgb: {
                const int32_t y = c[0], u = c[1], w = c[2];
                c[0] = Add32(y, Mul32(358, w) >> 8);
                c[1] = Add32(y, Add32(Mul32(-88, u), Mul32(-182, w)) >> 8);
                c[2] = Add32(y, Mul32(453, u) >> 8);
                break;
            }
            case TGenericOp::RgbToCmyk: {
                // Channels are clamped before inversion so that no ink is negative. Subtracting
                // the smallest then leaves at least one ink at 0, with the common part in channel
                // 3.
                for (int i = 0; i < 3; ++i) c[i] = kFixedOne - std::clamp(c[i], 0, kFixedOne);
                const int32_t k = std::min({c[0], c[1], c[2]});
                for (int i = 0; i < 3; ++i) c[i] -= k;
                c[3] = k;
                break;
            }
            case TGenericOp::CmykToRgb: {
                const int32_t k = c[3];
                for (int i = 0; i < 3; ++i)
                    c[i] = std::max(0, Add32(kFixedOne, -Add32(k, std::clamp(c[i], 0, kFixedOne))));
                break;
            }
            case TGenericOp::RgbToHsv: RGBToHSV(c[0], c[1], c[2]); break;
            case TGenericOp::HsvToRgb: HSVToRGB(c[0], c[1], c[2]); break;
            case TGenericOp::Add: v = Add32(v, op.A); break;
            // With B = 8192 and A = 128, byte 200 loads as 12800: the distance 4608 halves to
            // 2304, giving 10496, or byte 164.
            case TGenericOp::Contrast: v = Add32(Mul32(Add32(v, -op.B), op.A) >> 8, op.B); break;
            case TGenericOp::Table: {
                // Negative values wrap into the upper half of the index, so -1 reads entry 65535,
                // or 1023 in preview. The table must cover that whole range.
                uint32_t index = uint16_t(std::clamp(v, -32768, 32767));
                if (preview) index >>= 6;
                v = int16_t(op.Data[index]);
                break;
            }
            case TGenericOp::Hue: {
                // Both inputs are copied first, since the second result needs the old U.
                const int32_t u = c[1], w = c[2];
                c[1] = Add32(Mul32(u, op.A), -Mul32(w, op.B)) >> 8;
                c[2] = Add32(Mul32(w, op.A), Mul32(u, op.B)) >> 8;
                break;
            }
            case TGenericOp::LowClip:
                if (op.Chroma) {
                    // Small values are pushed away from zero, and zero itself goes to the positive
                    // side. With A = 4096, 100 becomes 2048 and -100 becomes -2048.
                    const int32_t h = op.A / 2;
                    if (v >= 0 && v < h) v = h;
                    else if (v >= -h && v <= -1) v = -h;
                } else if (v < op.A) {
                    v = op.A;
                }
                break;
            case TGenericOp::HighClip:
                if (op.Chroma) {
                    const int32_t h = op.A / 2;
                    if (v > h) v = h;
                    else if (v < -h) v = -h;
                } else if (v > op.A) {
                    v = op.A;
                }
                break;
        }
    }
    px[2] = StoreByte(c[0]);
    px[1] = StoreByte(c[1]);
    px[0] = StoreByte(c[2]);
}

inline int16_t Sat16(int64_t v) { return int16_t(std::clamp<int64_t>(v, -32768, 32767)); }
// The sum leaves the 32-bit range only when all four inputs are -32768; it then wraps to the
// lowest value.
inline int32_t MulAdd(int16_t a, int16_t b, int16_t c, int16_t d) {
    return int32_t(uint32_t(int64_t(a) * b + int64_t(c) * d));
}

void PairedPixel(const std::vector<TPairedOp>& ops, bool preview, uint8_t* px) {
    int16_t w[4];
    // Byte 255 loads as 16383 and byte 1 as 64, and a right shift by 6 returns every byte
    // unchanged.
    for (int i = 0; i < 3; ++i) w[i] = int16_t((px[i] * 257) >> 2);
    w[3] = 0;  // the spare word never reaches a channel
    for (const TPairedOp& op : ops) {
        switch (op.Kind) {
            case TPairedOp::Add:
                for (int i = 0; i < 4; ++i) w[i] = Sat16(w[i] + op.K[0][i]);
                break;
            case TPairedOp::Contrast:
                for (int i = 0; i < 4; ++i) {
                    int16_t t = Sat16(w[i] - op.K[0][i]);
                    // Keeping the high half divides by 65536, and the two saturating doublings
                    // bring the scale back. At a factor of 8192, 4608 gives 576 and then 2304. The
                    // low two bits are lost, so the result moves in steps of 4.
                    t = int16_t((int32_t(t) * op.K[1][i]) >> 16);
                    t = Sat16(2 * t);
                    t = Sat16(2 * t);
                    w[i] = Sat16(t + op.K[0][i]);
                }
                break;
            case TPairedOp::Table:
                // All four words are shifted, including those without a table, so these lose their
                // low six bits in preview.
                if (preview)
                    for (auto& x : w) x = int16_t(uint16_t(x) >> 6);
                for (int i = 0; i < 4; ++i)
                    if (op.Tables[i]) w[i] = int16_t(op.Tables[i][uint16_t(w[i])]);
                if (preview)
                    for (auto& x : w) x = int16_t(uint16_t(x << 6));
                break;
            case TPairedOp::Hue: {
                // Both sums are taken before either word is written, because each needs the old
                // pair.
                const int32_t u = MulAdd(w[0], op.K[0][0], w[1], op.K[0][1]) >> 13;
                const int32_t v = MulAdd(w[0], op.K[1][0], w[1], op.K[1][1]) >> 13;
                w[1] = Sat16(u);
                w[0] = Sat16(v);
                break;
            }
            case TPairedOp::Matrix: {
                // Results go to a separate array since every row reads all the old words. The
                // halves are shifted and saturated apart, so low parts of 8191 and 1 yield 0,
                // although their joint sum would yield 1.
                int16_t out[4] = {0, 0, 0, 0};
                for (int r = 0; r < 3; ++r) {
                    const int32_t lo = MulAdd(w[0], op.K[r][0], w[1], op.K[r][1]);
                    const int32_t hi = MulAdd(w[2], op.K[r][2], w[3], op.K[r][3]);
                    out[2 - r] = Sat16(Sat16(lo >> 13) + Sat16(hi >> 13));
                }
                std::memcpy(w, out, sizeof w);
                break;
            }
            case TPairedOp::RgbToCmyk: {
                // The spare word is inverted too, but the move below overwrites it.
                for (auto& x : w) x = int16_t(kFixedOne - std::clamp<int16_t>(x, 0, kFixedOne));
                const int16_t k = std::min({w[0], w[1], w[2]});
                for (auto& x : w) x = Sat16(x - k);
                // The order of these moves matters: each word is read before it is replaced. K
                // lands in word 0 and cyan in word 3, the reversed channel order.
                w[3] = w[2], w[2] = w[1], w[1] = w[0], w[0] = k;
                break;
            }
            case TPairedOp::CmykToRgb: {
                const int16_t k = w[0];
                // Undoes the word order first. Word 3 then runs through the loop as well and ends
                // as the inverse of K, not as zero.
                w[0] = w[1], w[1] = w[2], w[2] = w[3], w[3] = 0;
                for (auto& x : w) {
                    x = Sat16(std::clamp<int16_t>(x, 0, kFixedOne) + k);
                    x = Sat16(kFixedOne - x);
                }
                break;
            }
        }
    }
    for (int i = 0; i < 3; ++i) px[i] = uint8_t(std::clamp(w[i] >> 6, 0, 255));
}

}  // namespace

void CorrectRowGeneric(const std::vector<TGenericOp>& ops, bool preview, uint8_t* row,
                       intptr_t pixels) {
    // The operation list restarts for each pixel and no state carries over, so pixels do not
    // affect one another.
    for (intptr_t i = 0; i < pixels; ++i) GenericPixel(ops, preview, row + 3 * i);
}

void CorrectRowPaired(const std::vector<TPairedOp>& ops, bool preview, uint8_t* row,
                      intptr_t pixels) {
    for (intptr_t i = 0; i < pixels; ++i) PairedPixel(ops, preview, row + 3 * i);
}

}  // namespace filter::ref

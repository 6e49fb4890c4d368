// Block measures and prediction fetches of the macroblock analysis (MacroblockAnalysis.cpp).
// Everything works on luma through the primitive table; callers call EndSIMD afterwards.
#pragma once

#include <algorithm>
#include <cstdint>

#include "Library/Velquad/MotionSearchLib.h"
#include "Library/dsp/PixelPrimitives.h"

class TMPEGVideoFrameInfo;

namespace mb_analysis {

// Four 8x8 block values combined: their sum, maximum and minimum, and the total of the squares
// (activity) or of the SSDs (prediction error).
struct TMeasure {
    double Sum = 0;
    double Max = 0;
    double Min = 0;
    int64_t Total = 0;
};

class TMeasureKit {
  public:
    explicit TMeasureKit(const TPixelPrimitives& table) : t_(table) {}

    // Af: the four frame blocks of the macroblock at Src.
    TMeasure FrameActivity(const uint8_t* src, int32_t pitch) const {
        double v[4];
        int64_t total = 0;
        for (int b = 0; b < 4; ++b) {
            uint32_t out[2];
            t_.SumAndSquares8x8(src + (b >> 1) * 8 * pitch + (b & 1) * 8, pitch, out);
            v[b] = Variance(out[0], out[1]);
            total += out[1];
        }
        return Combine(v, total);
    }
    // Ad: two field blocks per field, combined per field and the fields summed.
    TMeasure FieldActivity(const uint8_t* src, int32_t pitch) const {
        TMeasure sum;
        for (int parity = 0; parity < 2; ++parity) {
            double v[2];
            int64_t total = 0;
            for (int b = 0; b < 2; ++b) {
                uint32_t out[2];
                t_.SumAndSquares8x8(src + parity * pitch + b * 8, 2 * pitch, out);
                v[b] = Variance(out[0], out[1]);
                total += out[1];
            }
            sum.Sum += v[0] + v[1];
            sum.Max += std::max(v[0], v[1]);
            sum.Min += std::min(v[0], v[1]);
            sum.Total += total;
        }
        return sum;
    }
    // Ef: the four frame blocks against the packed 16x16 prediction Pred.
    TMeasure FrameError(const uint8_t* src, int32_t pitch, const uint8_t* pred) const {
        double v[4];
        int64_t total = 0;
        for (int b = 0; b < 4; ++b) {
            uint32_t out[2];
            t_.DiffStats8x8_Block16(src + (b >> 1) * 8 * pitch + (b & 1) * 8,
                                    pred + (b >> 1) * 128 + (b & 1) * 8, pitch, out);
            v[b] = ErrorVariance(out[0], out[1]);
            total += out[1];
        }
        return Combine(v, total);
    }
    // Ed: the field blocks against the prediction's field rows, per field; each component is
    // the larger field's, doubled.
    TMeasure FieldError(const uint8_t* src, int32_t pitch, const uint8_t* pred) const {
        TMeasure field[2];
        for (int parity = 0; parity < 2; ++parity) {
            double v[2];
            int64_t total = 0;
            for (int b = 0; b < 2; ++b) {
                uint32_t out[2];
                t_.DiffStats8x8_Block32(src + parity * pitch + b * 8, pred + parity * 16 + b * 8,
                                        2 * pitch, out);
                v[b] = ErrorVariance(out[0], out[1]);
                total += out[1];
            }
            field[parity] =
                TMeasure{v[0] + v[1], std::max(v[0], v[1]), std::min(v[0], v[1]), total};
        }
        return TMeasure{
            2 * std::max(field[0].Sum, field[1].Sum), 2 * std::max(field[0].Max, field[1].Max),
            2 * std::max(field[0].Min, field[1].Min), 2 * std::max(field[0].Total, field[1].Total)};
    }

    // The frame prediction of result R for the macroblock at (X, Y) into a packed block.
    void FetchFrame(const uint8_t* ref, int32_t pitch, int32_t x, int32_t y,
                    const TMotionSearchResult& r, uint8_t* dst) const {
        const int32_t hx = r.VectorX + 2 * x;
        const int32_t hy = r.VectorY + 2 * y;
        const dsp::TFetchFunc fetch[4] = {t_.Fetch16x16, t_.Fetch16x16_HalfV, t_.Fetch16x16_HalfH,
                                          t_.Fetch16x16_HalfHV};
        fetch[((hx & 1) << 1) | (hy & 1)](dst, ref + (hy >> 1) * pitch + (hx >> 1), pitch);
    }
    // One field of the prediction (vertical vector in half field lines, reference field
    // FieldSelect) into the rows of Dst 32 bytes apart.
    void FetchField(const uint8_t* ref, int32_t pitch, int32_t x, int32_t y,
                    const TMotionSearchResult& r, uint8_t* dst) const {
        const int32_t hx = r.VectorX + 2 * x;
        const int32_t hy = r.VectorY + y;
        const dsp::TFetchFunc fetch[4] = {t_.Fetch16x8_Field, t_.Fetch16x8_Field_HalfV,
                                          t_.Fetch16x8_Field_HalfH, t_.Fetch16x8_Field_HalfHV};
        const int32_t row = 2 * (hy >> 1) + r.FieldSelect;
        fetch[((hx & 1) << 1) | (hy & 1)](dst, ref + row * pitch + (hx >> 1), 2 * pitch);
    }

    static double Variance(uint32_t sum, uint32_t squares) {
        const double mean = sum / 64.0;
        return squares / 64.0 - mean * mean;
    }
    static double ErrorVariance(uint32_t sad, uint32_t ssd) {
        const double mean = sad / 64.0;
        return ssd / 64.0 - mean * mean;
    }

  private:
    static TMeasure Combine(const double (&v)[4], int64_t total) {
        return TMeasure{v[0] + v[1] + v[2] + v[3], std::max({v[0], v[1], v[2], v[3]}),
                        std::min({v[0], v[1], v[2], v[3]}), total};
    }
    const TPixelPrimitives& t_;
};

// The picture's f_codes from the largest vector components + 1 per direction (forward 0,
// backward 1): FCodes = forward horizontal, forward vertical, backward horizontal, backward
// vertical.
void AssignFCodes(TMPEGVideoFrameInfo& picture, const int32_t (&h)[2], const int32_t (&v)[2],
                  bool mpeg2, bool fixedMaximum);

}  // namespace mb_analysis

// A group of colour steps turned into the operations that the routine generators emit and the
// plain reference interprets: constants folded, unchanged channels skipped, conversions between
// colour spaces inserted. Two arithmetics:
//   generic: 32-bit channels, a byte loads as b x 64, every product and sum 32-bit (wrapping);
//   paired:  16-bit saturating words, a byte loads as (b x 257) >> 2, 13-bit matrices; channel c
//            of an n-channel space lives in word n - 1 - c (blue in word 0 for RGB).
// Both store a value shifted right by 6 (arithmetic) and clamped to 0..255.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Library/filter/ColorCorrection.h"

namespace filter {

// Table data for (method, shifted, parameter); it must stay in place while ops refer to it.
using TColorTableSource = std::function<const uint16_t*(TVideoFilter_ColorCorrection_Method method,
                                                          bool shifted, long double param)>;

struct TGenericOp {
    enum TKind : uint8_t {
        RgbToYuv, YuvToRgb, RgbToCmyk, CmykToRgb, RgbToHsv, HsvToRgb,
        Add,       // channel += A
        Contrast,  // channel = (((channel - B) x A) >> 8) + B
        Table,     // channel = Table[low 16 bits of clamped channel (>> 6 in preview)]
        Hue,       // U, V rotated by cos A / 256, sin B / 256
        LowClip,   // A: limit; Chroma: halved limit on the magnitude
        HighClip,
    };
    TKind Kind;
    uint8_t Channel = 0;
    bool Chroma = false;
    int32_t A = 0, B = 0;
    const uint16_t* Data = nullptr;
};

struct TPairedOp {
    enum TKind : uint8_t {
        Add,        // words + K[0], saturating
        Contrast,   // ((w - K[0]) x K[1] >> 16) x 4 + K[0], saturating at each step
        Table,      // Tables[word] per word (null: untouched); preview shifts all words
        Hue,        // K[0] = (-s, c, 0, 0), K[1] = (c, s, 0, 0)
        Matrix,     // output word 2 - r from the 13-bit multiply-add of K[r]; word 3 becomes 0
        RgbToCmyk,
        CmykToRgb,
    };
    TKind Kind;
    int16_t K[3][4] = {};
    const uint16_t* Tables[4] = {};
};

std::vector<TGenericOp> PlanGeneric(const TVideoFilter_ColorCorrection* steps, size_t count,
                                    const TColorTableSource& tables);
// MMXExt: CMYK conversions exist (without it they are left out; the machine then never
// chooses the paired routine for a CMYK step).
std::vector<TPairedOp> PlanPaired(const TVideoFilter_ColorCorrection* steps, size_t count,
                                  bool mmxExt, const TColorTableSource& tables);

// The 13-bit matrix constants (word 0 first) of a conversion, with the merged chroma factors.
void PairedRgbToYuv(int16_t k[3][4]);
void PairedYuvToRgb(int16_t k[3][4], long double uFactor = 1, long double vFactor = 1);

namespace ref {
// Corrects Pixels (at least 1) 3-byte pixels of Row in place, pixel by pixel.
void CorrectRowGeneric(const std::vector<TGenericOp>& ops, bool preview, uint8_t* row,
                       intptr_t pixels);
void CorrectRowPaired(const std::vector<TPairedOp>& ops, bool preview, uint8_t* row,
                      intptr_t pixels);
}  // namespace ref

}  // namespace filter

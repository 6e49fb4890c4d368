// The table of pixel primitives: every pixel-level operation of the video encoder is reached
// through one record of routine entries, filled once per owner for the processor it runs on
// (SelectPixelPrimitives, PixelDispatch.h) and never changed afterwards.
//
// Conventions shared by every entry:
// - pixels are unsigned bytes; "word samples" are unsigned 16-bit sums of 4x4 or 4x2 pixels
//   (at most 4080) of a reduced picture;
// - Stride is the signed distance in bytes from one row to the next and serves every picture
//   argument of the routine; a "packed block" has rows of 16 bytes with no gap;
// - a coefficient block is 64 signed 16-bit values, 8 rows of 8; frequency blocks use the
//   transposed layout of BlockTransforms.h (element [h][v] = horizontal h, vertical v);
// - half-pel families come in groups of four in the order full-pel, HalfV, HalfH, HalfHV; the
//   interpolated reference p is (a+b+1)>>1 for the two-sample variants and (a+b+c+d+2)>>2 for
//   HalfHV; HalfH reads one column beyond the block, HalfV one row beyond, HalfHV both;
// - entries check nothing: block sizes, value ranges (values clamped to bytes lie in
//   -2048..2048), even row counts and alignment are the callers' contracts;
// - sums of absolute or squared differences are unsigned 32-bit and cannot overflow.
//
// The record holds 134 entry-sized cells in a fixed order (the entry numbers below); six cells
// hold Boolean flags. Reserved entries (23, 132, 133) are always empty, and the motion searches
// (119..131) are empty unless a motion-search library is bound: callers test those for null
// before calling. Every other routine entry is filled by the plain set and is never null.
// After a run of primitives, and always before floating-point code of their own or a call of a
// library search, callers call EndSIMD.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Library/Velquad/MotionSearchLib.h"

struct TYUVColorConvertTables;

namespace dsp {

constexpr int kPixelPrimitiveCount = 134;
constexpr int kFirstLibrarySearchEntry = 119;
constexpr int kLibrarySearchCount = 13;

using TEndSIMDProc = void (*)();
// Cur and Ref share Stride; the result is the sum over the block.
using TBlockMatchFunc = uint32_t (*)(const uint8_t* cur, const uint8_t* ref, int32_t stride);
// Word-sample variants: Stride in bytes.
using TWordBeginFunc = void (*)(const uint16_t* cur, int32_t stride);
using TWordMatchFunc = uint32_t (*)(const uint16_t* cur, const uint16_t* ref, int32_t stride);
using TWordMinMatchFunc = uint32_t (*)(const uint16_t* cur, const uint16_t* refA, int32_t stride,
                                       const uint16_t* refB);
using TPixelSumFunc = uint32_t (*)(const uint8_t* src, int32_t stride);
using TWordSumFunc = uint32_t (*)(const uint16_t* src, int32_t stride);
using TSumRGBFunc = void (*)(const uint8_t* src, int32_t stride, int16_t* out);
using TPredictFunc = void (*)(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t rows);
using TFetchFunc = void (*)(uint8_t* dst, const uint8_t* src, int32_t stride);
using TAverageBlocksFunc = void (*)(uint8_t* dst, const uint8_t* a, const uint8_t* b);
using TStatsFunc = void (*)(const uint8_t* src, int32_t stride, uint32_t* out);
using TDiffStatsFunc = void (*)(const uint8_t* a, const uint8_t* b, int32_t stride, uint32_t* out);

using TMaxLevelFunc = int32_t (*)(const int16_t* blocks, const int32_t* limits, int32_t count);
using TMaxLevelFloatFunc = float (*)(const int16_t* blocks, const float* limits, int32_t count);
using TMaxLevelFloatCoefFunc = float (*)(const float* blocks, const float* limits, int32_t count);
using TQuantizeFunc = int32_t (*)(int16_t* block, const int32_t* divisor, const int32_t* rounding,
                                  const int16_t* threshold);
using TQuantizeFloatFunc = int32_t (*)(int16_t* block, const float* multiplier,
                                       const float* rounding, const int16_t* threshold);
using TQuantizeFloatCoefFunc = int32_t (*)(int16_t* dst, const float* src, const float* multiplier,
                                           const float* rounding, const int16_t* threshold);
using TDequantFunc = void (*)(const int16_t* src, const int32_t* weight, int16_t* dst);
using TDequantFloatFunc = void (*)(const int16_t* src, const float* multiplier, int16_t* dst);
using TDequantCoefFunc = int32_t (*)(int32_t level, int32_t weight);

using TLoadBlockFunc = void (*)(int16_t* dst, const uint8_t* src, int32_t stride);
using TLoadDiffBlockFunc = void (*)(int16_t* dst, const uint8_t* cur, const uint8_t* pred,
                                    int32_t stride);
using TStoreBlockFunc = void (*)(uint8_t* dst, const int16_t* src, int32_t stride);
using TFillBlockFunc = void (*)(uint8_t* dst, uint8_t value, int32_t stride);
using TAddBlockConstFunc = void (*)(uint8_t* dst, int32_t value, int32_t stride);
using TBlockHasCoefsFunc = int32_t (*)(const int16_t* block);

using TTransformFunc = void (*)(int16_t* block);
using TTransformFloatOutFunc = void (*)(float* dst, const int16_t* src);
using TInverseDCTDCFunc = int32_t (*)(int32_t dc);

// Picture is the source of conversions to YUV and the destination of those from YUV. Tables is
// read by the RGB conversions only, Interlaced by the 4:2:0 conversions only.
using TColorConvertFunc = void (*)(uint8_t* picture, int32_t width, int32_t height,
                                   int32_t picturePitch, uint8_t* planeY, uint8_t* planeCb,
                                   uint8_t* planeCr, int32_t pitchY, int32_t pitchC,
                                   const TYUVColorConvertTables* tables, bool interlaced);
using TRGB24ToRGB32Func = void (*)(uint8_t* dst, const uint8_t* src, int32_t count);
using TChromaDownsampleHFunc = void (*)(uint8_t* dst, const uint8_t* src, int32_t width,
                                        int32_t rows, bool coSited);
using TChromaDownsampleVFunc = void (*)(uint8_t* dst, const uint8_t* src, int32_t pitch,
                                        int32_t height, bool interlaced);
using TPictureMeasureFunc = float (*)(int32_t width, int32_t height, const uint8_t* a,
                                      const uint8_t* b);
using TSquaredExcessFunc = uint32_t (*)(const uint8_t* a, const uint8_t* b, int32_t count,
                                        uint8_t threshold);
using TSquaredExcess3Func = uint32_t (*)(const uint8_t* a, const uint8_t* b, const uint8_t* c,
                                         int32_t count, uint8_t threshold);

// A Boolean flag in an entry-sized cell, so that every entry keeps its fixed position.
struct alignas(void*) TPrimitiveFlag {
    bool value;
    constexpr operator bool() const { return value; }
    TPrimitiveFlag& operator=(bool v) {
        value = v;
        return *this;
    }
};

}  // namespace dsp

struct TPixelPrimitives {
    dsp::TEndSIMDProc EndSIMD;                             // 0
    dsp::TBlockMatchFunc SAD16x16;                         // 1
    dsp::TBlockMatchFunc SAD16x16_HalfV;                   // 2
    dsp::TBlockMatchFunc SAD16x16_HalfH;                   // 3
    dsp::TBlockMatchFunc SAD16x16_HalfHV;                  // 4
    dsp::TBlockMatchFunc SAD16x8;                          // 5
    dsp::TBlockMatchFunc SAD16x8_HalfV;                    // 6
    dsp::TBlockMatchFunc SAD16x8_HalfH;                    // 7
    dsp::TBlockMatchFunc SAD16x8_HalfHV;                   // 8
    dsp::TBlockMatchFunc SAD48x16_RGB;                     // 9: 16 pixels of 24-bit RGB, 16 rows
    dsp::TBlockMatchFunc SAD16x16_Block;                   // 10: Ref is a packed 16x16 block
    dsp::TBlockMatchFunc SSD16x16;                         // 11
    dsp::TBlockMatchFunc SSD16x16_HalfV;                   // 12
    dsp::TBlockMatchFunc SSD16x16_HalfH;                   // 13
    dsp::TBlockMatchFunc SSD16x16_HalfHV;                  // 14
    dsp::TBlockMatchFunc SSD16x8;                          // 15
    dsp::TBlockMatchFunc SSD16x8_HalfV;                    // 16
    dsp::TBlockMatchFunc SSD16x8_HalfH;                    // 17
    dsp::TBlockMatchFunc SSD16x8_HalfHV;                   // 18
    dsp::TBlockMatchFunc SSD16x16_Block;                   // 19: Ref is a packed 16x16 block
    dsp::TWordBeginFunc BeginSSD4x4_Word;                  // 20: does nothing in every set
    dsp::TWordMatchFunc SSD4x4_Word;                       // 21
    dsp::TWordMinMatchFunc MinSSD4x4_Word;                 // 22: min of SSD4x4_Word(Cur,RefA|RefB)
    void* Reserved23;                                      // 23: always empty
    dsp::TWordMatchFunc SSD12x4_Word;                      // 24: 12 words by 4 rows
    dsp::TPixelSumFunc Sum4x4;                             // 25
    dsp::TPixelSumFunc Sum4x2;                             // 26: 4 columns by 2 rows
    dsp::TWordSumFunc Sum2x2_Word;                         // 27
    dsp::TSumRGBFunc SumRGB4x4;                            // 28: Out = (red, green, blue) sums
    dsp::TPredictFunc Copy16;                              // 29
    dsp::TPredictFunc Copy16_HalfV;                        // 30
    dsp::TPredictFunc Copy16_HalfH;                        // 31
    dsp::TPredictFunc Copy16_HalfHV;                       // 32
    dsp::TPredictFunc Copy8;                               // 33
    dsp::TPredictFunc Copy8_HalfV;                         // 34
    dsp::TPredictFunc Copy8_HalfH;                         // 35
    dsp::TPredictFunc Copy8_HalfHV;                        // 36
    dsp::TPredictFunc Average16;                           // 37: Dst := (Dst + p + 1) >> 1
    dsp::TPredictFunc Average16_HalfV;                     // 38
    dsp::TPredictFunc Average16_HalfH;                     // 39
    dsp::TPredictFunc Average16_HalfHV;                    // 40
    dsp::TPredictFunc Average8;                            // 41
    dsp::TPredictFunc Average8_HalfV;                      // 42
    dsp::TPredictFunc Average8_HalfH;                      // 43
    dsp::TPredictFunc Average8_HalfHV;                     // 44
    dsp::TFetchFunc Fetch16x16;                            // 45: into a packed 16x16 block
    dsp::TFetchFunc Fetch16x16_HalfV;                      // 46
    dsp::TFetchFunc Fetch16x16_HalfH;                      // 47
    dsp::TFetchFunc Fetch16x16_HalfHV;                     // 48
    dsp::TFetchFunc Fetch16x8_Field;                       // 49: 8 rows, Dst rows 32 bytes apart
    dsp::TFetchFunc Fetch16x8_Field_HalfV;                 // 50
    dsp::TFetchFunc Fetch16x8_Field_HalfH;                 // 51
    dsp::TFetchFunc Fetch16x8_Field_HalfHV;                // 52
    dsp::TAverageBlocksFunc AverageBlocks16x16;            // 53
    dsp::TStatsFunc SumAndSquares8x8;                      // 54: Out = (sum, sum of squares)
    dsp::TDiffStatsFunc DiffStats8x8;                      // 55: Out = (SAD, SSD)
    dsp::TDiffStatsFunc DiffStats8x8_Block16;              // 56: B rows 16 bytes apart
    dsp::TDiffStatsFunc DiffStats8x8_Block32;              // 57: B rows 32 bytes apart
    dsp::TPrimitiveFlag MaxLevel_UseFloat;                 // 58
    dsp::TMaxLevelFunc MaxLevel;                           // 59
    dsp::TMaxLevelFloatFunc MaxLevel_Float;                // 60
    dsp::TMaxLevelFloatCoefFunc MaxLevel_FloatCoef;        // 61
    dsp::TPrimitiveFlag Quantize_UseFloat;                 // 62
    dsp::TQuantizeFunc Quantize;                           // 63
    dsp::TQuantizeFloatFunc Quantize_Float;                // 64
    dsp::TQuantizeFloatCoefFunc Quantize_FloatCoef;        // 65
    dsp::TPrimitiveFlag DequantIntra1_UseFloat;            // 66
    dsp::TDequantFunc DequantIntra1;                       // 67
    dsp::TDequantFloatFunc DequantIntra1_Float;            // 68
    dsp::TPrimitiveFlag DequantIntra2_UseFloat;            // 69
    dsp::TDequantFunc DequantIntra2;                       // 70
    dsp::TDequantFloatFunc DequantIntra2_Float;            // 71
    dsp::TPrimitiveFlag DequantNonIntra1_UseFloat;         // 72
    dsp::TDequantFunc DequantNonIntra1;                    // 73
    dsp::TDequantFloatFunc DequantNonIntra1_Float;         // 74
    dsp::TPrimitiveFlag DequantNonIntra2_UseFloat;         // 75
    dsp::TDequantFunc DequantNonIntra2;                    // 76
    dsp::TDequantFloatFunc DequantNonIntra2_Float;         // 77
    dsp::TDequantCoefFunc DequantNonIntra1_Coef;           // 78
    dsp::TDequantCoefFunc DequantNonIntra2_Coef;           // 79
    dsp::TLoadBlockFunc LoadBlock;                         // 80
    dsp::TLoadDiffBlockFunc LoadDiffBlock;                 // 81: Cur - Pred
    dsp::TStoreBlockFunc StoreBlock;                       // 82: clamped to 0..255
    dsp::TFillBlockFunc FillBlock;                         // 83
    dsp::TStoreBlockFunc AddBlock;                         // 84: Dst := clamp(Dst + Src)
    dsp::TAddBlockConstFunc AddBlockConst;                 // 85: Value in -255..255
    dsp::TBlockHasCoefsFunc BlockHasCoefs;                 // 86: non-zero when any value is
    dsp::TTransformFunc ForwardDCT;                        // 87
    dsp::TTransformFunc ForwardDCT_Float;                  // 88
    dsp::TTransformFloatOutFunc ForwardDCT_FloatOut;       // 89
    dsp::TTransformFunc InverseDCT;                        // 90
    dsp::TInverseDCTDCFunc InverseDCT_DC;                  // 91
    dsp::TColorConvertFunc RGB24ToYUV420;                  // 92
    dsp::TColorConvertFunc RGB24ToYUV422;                  // 93
    dsp::TColorConvertFunc RGB24ToYUV444;                  // 94
    dsp::TColorConvertFunc YUV420ToRGB24;                  // 95
    dsp::TColorConvertFunc YUV422ToRGB24;                  // 96
    dsp::TColorConvertFunc RGB32ToYUV420;                  // 97
    dsp::TColorConvertFunc RGB32ToYUV422;                  // 98
    dsp::TColorConvertFunc RGB32ToYUV444;                  // 99
    dsp::TColorConvertFunc YUV420ToRGB32;                  // 100
    dsp::TColorConvertFunc YUV422ToRGB32;                  // 101
    dsp::TColorConvertFunc UYVYToYUV420;                   // 102
    dsp::TColorConvertFunc UYVYToYUV422;                   // 103
    dsp::TColorConvertFunc UYVYToYUV444;                   // 104
    dsp::TColorConvertFunc YUV420ToUYVY;                   // 105
    dsp::TColorConvertFunc YUV422ToUYVY;                   // 106
    dsp::TColorConvertFunc YUY2ToYUV420;                   // 107
    dsp::TColorConvertFunc YUY2ToYUV422;                   // 108
    dsp::TColorConvertFunc YUY2ToYUV444;                   // 109
    dsp::TColorConvertFunc YUV420ToYUY2;                   // 110
    dsp::TColorConvertFunc YUV422ToYUY2;                   // 111
    dsp::TRGB24ToRGB32Func RGB24ToRGB32;                   // 112: fourth byte not defined
    dsp::TChromaDownsampleHFunc ChromaDownsampleH;         // 113: 4:4:4 -> 4:2:2
    dsp::TChromaDownsampleVFunc ChromaDownsampleV;         // 114: 4:2:2 -> 4:2:0
    dsp::TPictureMeasureFunc PictureActivityRatio;         // 115
    dsp::TPictureMeasureFunc PictureVarianceRatio;         // 116
    dsp::TSquaredExcessFunc SquaredExcess;                 // 117
    dsp::TSquaredExcess3Func SquaredExcess3;               // 118
    TFastSearchProc FastSearch_FrameSearch;                // 119
    TFastSearchProc FastSearch_FieldSearch_Frame;          // 120
    TFastSearchFieldProc FastSearch_FieldSearch_Field;     // 121
    TFastZoomSearchProc FastZoomSearch_FrameSearch;        // 122
    TFastZoomSearchProc FastZoomSearch_FieldSearch_Frame;  // 123
    TFastZoomSearchFieldProc FastZoomSearch_FieldSearch_Field;              // 124
    TZoomSearchProc ZoomSearch_FrameSearch;                                 // 125
    TZoomSearchProc ZoomSearch_FieldSearch_Frame;                           // 126
    TZoomSearchFieldProc ZoomSearch_FieldSearch_Field;                      // 127
    TRGBZoomSearchProc RGBZoomSearch_FrameSearch;                           // 128
    TMotionEstimateSearchProc MotionEstimateSearch_FrameSearch;             // 129
    TMotionEstimateSearchProc MotionEstimateSearch_FieldSearch_Frame;       // 130
    TMotionEstimateSearchFieldProc MotionEstimateSearch_FieldSearch_Field;  // 131
    void* Reserved132;                                                      // 132: always empty
    void* Reserved133;                                                      // 133: always empty
};

static_assert(sizeof(TPixelPrimitives) == dsp::kPixelPrimitiveCount * sizeof(void*),
              "every entry is one pointer-sized cell");

namespace dsp {

// The cell of entry Index (0..133), for code that walks the table by number (the check harness,
// the dispatch tests). Boolean cells read as their flag value widened to a pointer.
// Entries that hold a flag rather than a routine.
constexpr bool IsFlagEntry(int index) {
    return index == 58 || index == 62 || index == 66 || index == 69 || index == 72 || index == 75;
}

inline const void* EntryCell(const TPixelPrimitives& table, int index) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&table) + index * sizeof(void*);
    if (IsFlagEntry(index)) {
        return reinterpret_cast<const void*>(static_cast<uintptr_t>(bytes[0] != 0));
    }
    const void* cell;
    __builtin_memcpy(&cell, bytes, sizeof(void*));
    return cell;
}

// Entries that are empty unless a motion-search library is bound, or always empty.
constexpr bool IsOptionalEntry(int index) {
    return index == 23 || index >= kFirstLibrarySearchEntry;
}

// The entry's name as the table declares it, for messages of the check harness.
const char* EntryName(int index);

}  // namespace dsp

// The interface of the block-matching libraries libVelquad.so (SSE2 build, exports "P4_...") and
// libVeltrio.so (SSE build, exports "P3_..."): the parameter records the caller fills, the result
// record the searches write, and the types of the fifteen exported routines.
//
// Both builds compute the same result, bit for bit, for the same inputs. The libraries read only
// memory the caller owns (luma planes, quarter-resolution images, RGB images, picture records)
// and keep only their search-order table, built by Initialize. Searches validate nothing: the
// bounds in the records must match the pictures, and every count must lie in 0 ... 3969.
//
// Records keep the field order the encoder and the library agree on, with native widths:
// addresses are full pointers, everything else a signed 32-bit word. Flags are 0 or -1.
//
// Picture layout the searches rely on:
//  - luma planes: 8-bit samples, `pitch` bytes per row, block positions (x, y) are multiples of 16;
//  - quarter images: one unsigned 16-bit sample per 4x4 luma block (frame image, 0 ... 4080) or
//    per 4 columns x 2 lines of one field (field images, 0 ... 2040), `quarterPitch` bytes a row;
//  - RGB images: 3 bytes per pixel, `rgbPitch` bytes a row; RGB quarter images: three 16-bit sums
//    per 4x4 block (6 bytes a sample), `rgbQuarterPitch` bytes a row.
//  - bounds: maxX = width - 16, maxY = height - 16, maxHalfX = 2 width - 32, maxHalfY = 2 height
//    - 32, quarterMaxX = width / 4 - 4, quarterMaxY = height / 4 - 4.
//  - alignment: none is required of any block; 16-byte aligned planes and pitches are faster.
//
// Thread safety: every search is a pure function of its arguments, the memory they point to and
// the table; any number of threads may search at once once Initialize has returned.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Written by every search. Vectors are in half-pel units relative to the block; PosX/PosY are
// the full-pel best position, absolute, in frame lines. Frame searches leave FieldSelect alone.
// Cost is the cost of the returned vector (the luma cost for the RGB search); the encoder uses
// -1 for a result it did not search, which no library search ever returns.
struct TMotionSearchResult {
    int32_t FieldSelect;
    int32_t VectorX;
    int32_t VectorY;
    int32_t PosX;
    int32_t PosY;
    int32_t Cost;
};

struct TMotionSearchBufferInfo;

// Returns the descriptor of the same buffer kind for the picture shown just before (or after)
// the one described, creating that buffer and its quarter images on first request. Called by
// the motion-estimate searches on the searching thread.
typedef TMotionSearchBufferInfo* (*TGetNeighbourBufferProc)(TMotionSearchBufferInfo* descriptor);

// The per-picture descriptor of a motion-search buffer, owned by the encoder.
struct TMotionSearchBufferInfo {
    void* Buffer;         // the owning buffer object; not read by the library
    int32_t FrameNumber;  // low 32 bits of the display-order number, compared signed
    TGetNeighbourBufferProc GetPrevBuffer;
    TGetNeighbourBufferProc GetNextBuffer;
    const uint8_t* LumaPlane;         // not read by the library
    const uint16_t* ZoomPlane;        // quarter-resolution frame image
    const uint16_t* TopZoomPlane;     // quarter-resolution top-field image
    const uint16_t* BottomZoomPlane;  // quarter-resolution bottom-field image
};

// FastSearch: logarithmic 3x3 grid search on luma (ranges 2 or 4).
struct TFastSearchParams {
    const uint8_t* curLuma;
    const uint8_t* refLuma;
    int32_t maxX;
    int32_t maxHalfX;
    int32_t maxY;
    int32_t maxHalfY;
    int32_t pitch;
    int32_t frameRange;
    int32_t fieldRange;
    int32_t alwaysHalfPel;
    int32_t halfPelEnabled;
};

// ZoomSearch: table-driven search at quarter resolution, then on luma.
struct TZoomSearchParams {
    const uint8_t* curLuma;
    const uint16_t* curQuarter;
    const uint8_t* refLuma;
    const uint16_t* refQuarter;
    const uint16_t* refQuarterTop;
    const uint16_t* refQuarterBottom;
    int32_t maxX;
    int32_t maxHalfX;
    int32_t maxY;
    int32_t maxHalfY;
    int32_t pitch;
    int32_t quarterMaxX;
    int32_t quarterMaxY;
    int32_t quarterPitch;
    int32_t coarseCount;       // frame forms: entries tried at quarter resolution
    int32_t fieldCoarseCount;  // field form: entries at quarter resolution (entry 0 skipped)
    int32_t fineCount;         // frame forms: entries around the coarse result
    int32_t refineCount;       // frame forms: entries around the block's own position (0 skipped)
    int32_t fieldRefineCount;  // field form: entries around the own position, first (0 skipped)
    int32_t fieldFineCount;    // field form: entries around the coarse result
    int32_t alwaysHalfPel;
    int32_t halfPelEnabled;
};

// FastZoomSearch: logarithmic grid search at quarter resolution, then on luma. Words 0 to 13 are
// laid out as in TZoomSearchParams.
struct TFastZoomSearchParams {
    const uint8_t* curLuma;
    const uint16_t* curQuarter;
    const uint8_t* refLuma;
    const uint16_t* refQuarter;
    const uint16_t* refQuarterTop;
    const uint16_t* refQuarterBottom;
    int32_t maxX;
    int32_t maxHalfX;
    int32_t maxY;
    int32_t maxHalfY;
    int32_t pitch;
    int32_t quarterMaxX;
    int32_t quarterMaxY;
    int32_t quarterPitch;
    int32_t coarseRange;
    int32_t fieldCoarseRange;
    int32_t fineRange;
    int32_t fieldFineRange;
    int32_t alwaysHalfPel;
    int32_t halfPelEnabled;
};

// RGBZoomSearch: table-driven search on RGB images, half-pel refinement and cost on luma.
struct TRGBZoomSearchParams {
    const uint8_t* curLuma;
    const uint8_t* curRgb;
    const uint16_t* curRgbQuarter;
    const uint8_t* refLuma;
    const uint8_t* refRgb;
    const uint16_t* refRgbQuarter;
    int32_t maxX;
    int32_t maxHalfX;
    int32_t maxY;
    int32_t maxHalfY;
    int32_t pitch;
    int32_t rgbPitch;
    int32_t quarterMaxX;
    int32_t quarterMaxY;
    int32_t rgbQuarterPitch;
    int32_t coarseCount;
    int32_t fineCount;
    int32_t alwaysHalfPel;
    int32_t halfPelEnabled;
};

// MotionEstimateSearch: telescopic walk from the current to the reference picture through the
// pictures' descriptors, then a table-driven luma search. The reference quarter images are
// carried for the encoder's own use and are not read by the library.
struct TMotionEstimateParams {
    TMotionSearchBufferInfo* curPicture;
    TMotionSearchBufferInfo* refPicture;
    const uint8_t* curLuma;
    const uint16_t* curQuarter;
    const uint8_t* refLuma;
    const uint16_t* refQuarter;
    const uint16_t* refQuarterTop;
    const uint16_t* refQuarterBottom;
    int32_t maxX;
    int32_t maxHalfX;
    int32_t maxY;
    int32_t maxHalfY;
    int32_t pitch;
    int32_t quarterMaxX;
    int32_t quarterMaxY;
    int32_t quarterPitch;
    int32_t walkRange;  // half-width W of the quarter-resolution window (28 or 7)
    int32_t alwaysHalfPel;
    int32_t halfPelEnabled;
};

// Types of the exported routines. x and y are the block position (multiples of 16), field the
// current field (0 top, 1 bottom), fieldQuarter the current picture's quarter image of that field.
typedef void (*TMotionSearchLibProc)();
typedef void (*TFastSearchProc)(const TFastSearchParams* params, int32_t x, int32_t y,
                                TMotionSearchResult* result);
typedef void (*TFastSearchFieldProc)(const TFastSearchParams* params, int32_t x, int32_t y,
                                     int32_t field, TMotionSearchResult* result);
typedef void (*TFastZoomSearchProc)(const TFastZoomSearchParams* params, int32_t x, int32_t y,
                                    TMotionSearchResult* result);
typedef void (*TFastZoomSearchFieldProc)(const TFastZoomSearchParams* params,
                                         const uint16_t* fieldQuarter, int32_t x, int32_t y,
                                         int32_t field, TMotionSearchResult* result);
typedef void (*TZoomSearchProc)(const TZoomSearchParams* params, int32_t x, int32_t y,
                                TMotionSearchResult* result);
typedef void (*TZoomSearchFieldProc)(const TZoomSearchParams* params, const uint16_t* fieldQuarter,
                                     int32_t x, int32_t y, int32_t field,
                                     TMotionSearchResult* result);
typedef void (*TRGBZoomSearchProc)(const TRGBZoomSearchParams* params, int32_t x, int32_t y,
                                   TMotionSearchResult* result);
typedef void (*TMotionEstimateSearchProc)(const TMotionEstimateParams* params, int32_t x, int32_t y,
                                          TMotionSearchResult* result);
typedef void (*TMotionEstimateSearchFieldProc)(const TMotionEstimateParams* params,
                                               const uint16_t* fieldQuarter, int32_t x, int32_t y,
                                               int32_t field, TMotionSearchResult* result);

}  // extern "C"

static_assert(sizeof(TMotionSearchResult) == 24, "six 32-bit words, no padding");

namespace motionsearch {

// File names and export prefixes of the two builds.
inline constexpr const char* kVelquadFileName = "libVelquad.so";
inline constexpr const char* kVeltrioFileName = "libVeltrio.so";
inline constexpr const char* kVelquadPrefix = "P4_";
inline constexpr const char* kVeltrioPrefix = "P3_";

// The fifteen exports without prefix, in the order of the encoder's primitive table
// (Initialize and Finalize first, then entries 119 to 131).
inline constexpr int kExportCount = 15;
inline constexpr const char* kExportNames[kExportCount] = {
    "Initialize",
    "Finalize",
    "FastSearch_FrameSearch",
    "FastSearch_FieldSearch_Frame",
    "FastSearch_FieldSearch_Field",
    "FastZoomSearch_FrameSearch",
    "FastZoomSearch_FieldSearch_Frame",
    "FastZoomSearch_FieldSearch_Field",
    "ZoomSearch_FrameSearch",
    "ZoomSearch_FieldSearch_Frame",
    "ZoomSearch_FieldSearch_Field",
    "RGBZoomSearch_FrameSearch",
    "MotionEstimateSearch_FrameSearch",
    "MotionEstimateSearch_FieldSearch_Frame",
    "MotionEstimateSearch_FieldSearch_Field",
};

// FrameSearchOrder: (0, 0), then the square rings of radius 1 ... 31.
inline constexpr int kSearchOrderSize = 63 * 63;

// The cost the encoder stores in a result it did not search. No library search writes it.
inline constexpr int32_t kNotSearchedCost = -1;

}  // namespace motionsearch

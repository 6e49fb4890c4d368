// Packed UYVY / YUY2 <-> planar YUV conversions of the plain set. Packed pairs are described by
// the byte offsets of Y0, U, Y1 and V within the four bytes of a pair.
#include "Library/dsp/ColorConvert.h"
#include "Library/dsp/LayerReferences.h"
#include "Library/dsp/RefPrimitives.h"

namespace dsp::ref {
namespace {

// Byte offsets inside one four-byte group that carries two pixels. For kUYVY the bytes run U, Y0,
// V, Y1, so Y0 is at 1, U at 0, Y1 at 3 and V at 2. One loop can thus serve both formats.
struct TPackedLayout {
    int y0, u, y1, v;
};
constexpr TPackedLayout kUYVY = {1, 0, 3, 2};
constexpr TPackedLayout kYUY2 = {0, 1, 2, 3};

// Non-owning view of one packed picture and its three planes, used for both directions of
// conversion. Pitches are in bytes, and both chroma planes share pitchC.
struct TPlanes {
    uint8_t* pic;
    int32_t width, height, pitch;
    uint8_t *y, *cb, *cr;
    int32_t pitchY, pitchC;

    // The row number is widened before the multiplication, so on 64-bit targets the offset of a
    // large picture does not overflow 32 bits; a negative pitch also works.
    uint8_t* PicRow(int32_t r) const { return pic + static_cast<intptr_t>(r) * pitch; }
    uint8_t* YRow(int32_t r) const { return y + static_cast<intptr_t>(r) * pitchY; }
    uint8_t* CbRow(int32_t r) const { return cb + static_cast<intptr_t>(r) * pitchC; }
    uint8_t* CrRow(int32_t r) const { return cr + static_cast<intptr_t>(r) * pitchC; }
};

// Chroma row of picture row r in 4:2:0, or -1 when the row's pair is incomplete.
int32_t ChromaRowOf(int32_t r, int32_t height, bool interlaced) {
    // Interlaced rows pair within their own field, two rows apart. Row 5 gives i = 3, whose pair
    // is rows 5 and 7; row 6 gives i = 2, whose pair is rows 4 and 6. With a height of 6, row 5
    // has no partner and yields -1. Progressive rows pair with their neighbour, so row 4 of a
    // 5-row picture yields -1.
    const int32_t i = interlaced ? 2 * (r / 4) + (r % 2) : r / 2;
    const int32_t top = interlaced ? 4 * (i / 2) + (i % 2) : 2 * i;
    const int32_t bottom = top + (interlaced ? 2 : 1);
    return bottom < height ? i : -1;
}

// Copies the luma of all rows, including rows whose chroma pair is incomplete. The callers pass a
// pixel count already cut to an even number, since two pixels are taken per step.
void PackedLuma(const TPlanes& p, const TPackedLayout& l, int32_t pixels) {
    for (int32_t r = 0; r < p.height; ++r) {
        const uint8_t* src = p.PicRow(r);
        uint8_t* y = p.YRow(r);
        for (int32_t j = 0; j < pixels / 2; ++j) {
            y[2 * j] = src[4 * j + l.y0];
            y[2 * j + 1] = src[4 * j + l.y1];
        }
    }
}

// The plain set rounds the average of the paired rows up; the MMX layers truncate it.
void PackedToYUV420(const TPlanes& p, const TPackedLayout& l, bool interlaced, int rounding = 1) {
    // The width is cut to a multiple of 8, so a width of 30 converts 24 pixels and leaves the last
    // 6 columns of the planes untouched.
    const int32_t pixels = p.width & ~7;
    PackedLuma(p, l, pixels);
    for (int32_t i = 0; i < p.height / 2; ++i) {
        // The same row pairing as in ChromaRowOf, which the opposite direction uses; the two must
        // stay in step or chroma would land on the wrong lines. Interlaced chroma row 2 takes rows
        // 4 and 6, and row 3 takes rows 5 and 7.
        const int32_t top = interlaced ? 4 * (i / 2) + (i % 2) : 2 * i;
        const int32_t bottom = top + (interlaced ? 2 : 1);
        // Reached by interlaced pictures whose height is not a multiple of 4: with 6 rows, chroma
        // row 2 would need row 6. It is skipped and keeps its old contents. Progressive pairs
        // always fit, because i stops at height / 2.
        if (bottom >= p.height) continue;
        const uint8_t* a = p.PicRow(top);
        const uint8_t* b = p.PicRow(bottom);
        uint8_t* cb = p.CbRow(i);
        uint8_t* cr = p.CrRow(i);
        for (int32_t j = 0; j < pixels / 2; ++j) {
            // With samples 10 and 13, rounding 1 gives 24 >> 1 = 12 and rounding 0 gives 23 >> 1 =
            // 11. Two samples of 255 still give 255, so the cast loses nothing.
            cb[j] = static_cast<uint8_t>((a[4 * j + l.u] + b[4 * j + l.u] + rounding) >> 1);
            cr[j] = static_cast<uint8_t>((a[4 * j + l.v] + b[4 * j + l.v] + rounding) >> 1);
        }
    }
}

void PackedToYUV422(const TPlanes& p, const TPackedLayout& l) {
    // Chroma is stored per pixel pair on every row, so no rows are averaged and the interlaced
    // flag has no influence. The width is cut to a multiple of 4.
    const int32_t pixels = p.width & ~3;
    PackedLuma(p, l, pixels);
    for (int32_t r = 0; r < p.height; ++r) {
        const uint8_t* src = p.PicRow(r);
        uint8_t* cb = p.CbRow(r);
        uint8_t* cr = p.CrRow(r);
        for (int32_t j = 0; j < pixels / 2; ++j) {
            cb[j] = src[4 * j + l.u];
            cr[j] = src[4 * j + l.v];
        }
    }
}

void PackedToYUV444(const TPlanes& p, const TPackedLayout& l) {
    // An even width is enough here: 7 pixels convert as 6.
    const int32_t pixels = p.width & ~1;
    PackedLuma(p, l, pixels);
    for (int32_t r = 0; r < p.height; ++r) {
        const uint8_t* src = p.PicRow(r);
        uint8_t* cb = p.CbRow(r);
        uint8_t* cr = p.CrRow(r);
        for (int32_t j = 0; j < pixels / 2; ++j) {
            // The pair's single chroma sample is written to both pixels, without interpolation
            // between neighbouring pairs.
            cb[2 * j] = cb[2 * j + 1] = src[4 * j + l.u];
            cr[2 * j] = cr[2 * j + 1] = src[4 * j + l.v];
        }
    }
}

// Planar rows into packed rows; ChromaRow maps a picture row to its chroma row (or -1).
template <typename ChromaRowFn>
void PlanarToPacked(const TPlanes& p, const TPackedLayout& l, ChromaRowFn chromaRow) {
    const int32_t pixels = p.width & ~3;
    for (int32_t r = 0; r < p.height; ++r) {
        const int32_t c = chromaRow(r);
        // A row without a chroma row is skipped whole, so its luma is not written either and the
        // packed picture keeps its old bytes there. PackedLuma, in contrast, copies such rows.
        if (c < 0) continue;
        uint8_t* dst = p.PicRow(r);
        const uint8_t* y = p.YRow(r);
        const uint8_t* cb = p.CbRow(c);
        const uint8_t* cr = p.CrRow(c);
        for (int32_t j = 0; j < pixels / 2; ++j) {
            dst[4 * j + l.y0] = y[2 * j];
            dst[4 * j + l.u] = cb[j];
            dst[4 * j + l.y1] = y[2 * j + 1];
            dst[4 * j + l.v] = cr[j];
        }
    }
}

}  // namespace

// One parameter list for all conversions in this namespace. The colour tables stay unnamed because
// moving bytes between layouts needs no colour arithmetic. VR_DSP_PLANES relies on these parameter
// names, so the two macros must change together.
#define VR_DSP_CONVERT_PARAMS                                                                   \
    uint8_t *pic, int32_t w, int32_t h, int32_t pitch, uint8_t *py, uint8_t *pcb, uint8_t *pcr, \
        int32_t pitchY, int32_t pitchC, const TYUVColorConvertTables *, bool interlaced
#define VR_DSP_PLANES \
    TPlanes { pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC }

void UYVYToYUV420(VR_DSP_CONVERT_PARAMS) { PackedToYUV420(VR_DSP_PLANES, kUYVY, interlaced); }
void UYVYToYUV422(VR_DSP_CONVERT_PARAMS) {
    (void)interlaced;
    PackedToYUV422(VR_DSP_PLANES, kUYVY);
}
void UYVYToYUV444(VR_DSP_CONVERT_PARAMS) {
    (void)interlaced;
    PackedToYUV444(VR_DSP_PLANES, kUYVY);
}
void YUY2ToYUV420(VR_DSP_CONVERT_PARAMS) { PackedToYUV420(VR_DSP_PLANES, kYUY2, interlaced); }
void YUY2ToYUV422(VR_DSP_CONVERT_PARAMS) {
    (void)interlaced;
    PackedToYUV422(VR_DSP_PLANES, kYUY2);
}
void YUY2ToYUV444(VR_DSP_CONVERT_PARAMS) {
    (void)interlaced;
    PackedToYUV444(VR_DSP_PLANES, kYUY2);
}

void YUV420ToUYVY(VR_DSP_CONVERT_PARAMS) {
    // The mapping needs the picture height as well as the row, to detect an incomplete pair at the
    // bottom. Capturing by reference is fine because the lambda is used during this call alone.
    PlanarToPacked(VR_DSP_PLANES, kUYVY, [&](int32_t r) { return ChromaRowOf(r, h, interlaced); });
}
void YUV422ToUYVY(VR_DSP_CONVERT_PARAMS) {
    (void)interlaced;
    // In 4:2:2 each picture row has its own chroma row, so the mapping is the identity and no row
    // is skipped.
    PlanarToPacked(VR_DSP_PLANES, kUYVY, [](int32_t r) { return r; });
}
void YUV420ToYUY2(VR_DSP_CONVERT_PARAMS) {
    PlanarToPacked(VR_DSP_PLANES, kYUY2, [&](int32_t r) { return ChromaRowOf(r, h, interlaced); });
}
void YUV422ToYUY2(VR_DSP_CONVERT_PARAMS) {
    (void)interlaced;
    PlanarToPacked(VR_DSP_PLANES, kYUY2, [](int32_t r) { return r; });
}

// Passing 0 for rounding changes the chroma average alone; the luma equals that of UYVYToYUV420.
void UYVYToYUV420_Truncating(VR_DSP_CONVERT_PARAMS) {
    PackedToYUV420(VR_DSP_PLANES, kUYVY, interlaced, 0);
}
void YUY2ToYUV420_Truncating(VR_DSP_CONVERT_PARAMS) {
    PackedToYUV420(VR_DSP_PLANES, kYUY2, interlaced, 0);
}

#undef VR_DSP_PLANES
#undef VR_DSP_CONVERT_PARAMS

}  // namespace dsp::ref

// RGB <-> planar YUV conversions of the plain set, driven by the caller's colour tables.
#include "Library/dsp/ColorConvert.h"

#include "Library/dsp/PixelTables.h"
#include "Library/dsp/RefPrimitives.h"

namespace dsp::ref {
namespace {

// Pixels pass through this struct on the way to YUV: the row loops read them, Luma and Chroma use
// the components as table indices. The fields are int so that sums of up to four components (at
// most 1020) fit before they are averaged back to 0..255.
struct TRGB {
    int r, g, b;
};

// Bytes are stored blue first, so red comes from p[2]. Bpp does not affect the read; it only
// matters in the callers' pixel offsets, and a fourth byte is never touched.
template <int Bpp>
inline TRGB ReadPixel(const uint8_t* p) {
    return {p[2], p[1], p[0]};
}

// Each table entry carries 16 fraction bits. No offset or rounding term is added here, so any that
// is wanted must already be inside the entries.
inline uint8_t Luma(const TYUVColorConvertTables& t, const TRGB& c) {
    // The matrices keep luma within 0..255, so it is stored without clamping.
    return static_cast<uint8_t>((t.YR[c.r] + t.YG[c.g] + t.YB[c.b]) >> 16);
}

// The division truncates toward zero where Luma's shift would round down: -40000 gives 0, not -1.
// The sum may leave the byte range, hence the clip.
inline uint8_t ClampDiv(int32_t sum) { return Clip(sum / 65536); }

inline void Chroma(const TYUVColorConvertTables& t, const TRGB& c, uint8_t* cb, uint8_t* cr) {
    *cb = ClampDiv(t.CbR[c.r] + t.CbG[c.g] + t.CbB[c.b]);
    *cr = ClampDiv(t.CrR[c.r] + t.CrG[c.g] + t.CrB[c.b]);
}

// Rows of chroma row i of a 4:2:0 picture.
inline int32_t PairTop(int32_t i, bool interlaced) {
    // Interlaced, i = 0, 1, 2, 3 gives top rows 0, 1, 4, 5; with a step of 2 the pairs are 0/2,
    // 1/3, 4/6 and 5/7, so two fields are never mixed.
    return interlaced ? 4 * (i / 2) + (i % 2) : 2 * i;
}
inline int32_t PairStep(bool interlaced) { return interlaced ? 2 : 1; }

template <int Bpp>
void RGBToYUV420(const uint8_t* pic, int32_t width, int32_t height, int32_t pitch, uint8_t* py,
                 uint8_t* pcb, uint8_t* pcr, int32_t pitchY, int32_t pitchC,
                 const TYUVColorConvertTables& t, bool interlaced) {
    for (int32_t i = 0; i < height / 2; ++i) {
        const int32_t top = PairTop(i, interlaced);
        const int32_t bottom = top + PairStep(interlaced);
        // Only reachable when interlaced. With height 6, i = 2 pairs rows 4 and 6; row 6 does not
        // exist, so rows 4 and 5 and chroma row 2 keep their old contents.
        if (bottom >= height) continue;
        // The row offset is computed in pointer width, so a large row times pitch does not
        // overflow 32 bits on a 64-bit target.
        const uint8_t* r0 = pic + static_cast<intptr_t>(top) * pitch;
        const uint8_t* r1 = pic + static_cast<intptr_t>(bottom) * pitch;
        uint8_t* y0 = py + static_cast<intptr_t>(top) * pitchY;
        uint8_t* y1 = py + static_cast<intptr_t>(bottom) * pitchY;
        uint8_t* cb = pcb + static_cast<intptr_t>(i) * pitchC;
        uint8_t* cr = pcr + static_cast<intptr_t>(i) * pitchC;
        for (int32_t j = 0; j < width / 2; ++j) {
            const TRGB a = ReadPixel<Bpp>(r0 + 2 * j * Bpp);
            const TRGB b = ReadPixel<Bpp>(r0 + (2 * j + 1) * Bpp);
            const TRGB c = ReadPixel<Bpp>(r1 + 2 * j * Bpp);
            const TRGB d = ReadPixel<Bpp>(r1 + (2 * j + 1) * Bpp);
            // Luma is taken from each of the four pixels; only chroma uses their average.
            y0[2 * j] = Luma(t, a);
            y0[2 * j + 1] = Luma(t, b);
            y1[2 * j] = Luma(t, c);
            y1[2 * j + 1] = Luma(t, d);
            // The shift drops the remainder: 10, 10, 10, 13 sums to 43 and gives 10. The average
            // stays within 0..255 and so remains a valid table index.
            const TRGB avg = {(a.r + b.r + c.r + d.r) >> 2, (a.g + b.g + c.g + d.g) >> 2,
                              (a.b + b.b + c.b + d.b) >> 2};
            Chroma(t, avg, cb + j, cr + j);
        }
    }
}

template <int Bpp>
void RGBToYUV422(const uint8_t* pic, int32_t width, int32_t height, int32_t pitch, uint8_t* py,
                 uint8_t* pcb, uint8_t* pcr, int32_t pitchY, int32_t pitchC,
                 const TYUVColorConvertTables& t) {
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* row = pic + static_cast<intptr_t>(r) * pitch;
        uint8_t* y = py + static_cast<intptr_t>(r) * pitchY;
        uint8_t* cb = pcb + static_cast<intptr_t>(r) * pitchC;
        uint8_t* cr = pcr + static_cast<intptr_t>(r) * pitchC;
        // Luma has its own loop over the full width because the chroma loop stops at whole pairs:
        // width 5 gives five luma samples but two of each chroma.
        for (int32_t x = 0; x < width; ++x) y[x] = Luma(t, ReadPixel<Bpp>(row + x * Bpp));
        for (int32_t j = 0; j < width / 2; ++j) {
            const TRGB a = ReadPixel<Bpp>(row + 2 * j * Bpp);
            const TRGB b = ReadPixel<Bpp>(row + (2 * j + 1) * Bpp);
            Chroma(t, {(a.r + b.r) >> 1, (a.g + b.g) >> 1, (a.b + b.b) >> 1}, cb + j, cr + j);
        }
    }
}

template <int Bpp>
void RGBToYUV444(const uint8_t* pic, int32_t width, int32_t height, int32_t pitch, uint8_t* py,
                 uint8_t* pcb, uint8_t* pcr, int32_t pitchY, int32_t pitchC,
                 const TYUVColorConvertTables& t) {
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* row = pic + static_cast<intptr_t>(r) * pitch;
        uint8_t* y = py + static_cast<intptr_t>(r) * pitchY;
        uint8_t* cb = pcb + static_cast<intptr_t>(r) * pitchC;
        uint8_t* cr = pcr + static_cast<intptr_t>(r) * pitchC;
        for (int32_t x = 0; x < width; ++x) {
            // One read serves both luma and chroma, since no neighbouring pixels are averaged and
            // an odd width needs no special case.
            const TRGB c = ReadPixel<Bpp>(row + x * Bpp);
            y[x] = Luma(t, c);
            Chroma(t, c, cb + x, cr + x);
        }
    }
}

// One row of YUV to RGB pixel pairs, with the chroma row that belongs to it.
template <int Bpp>
void YUVRowToRGB(uint8_t* out, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                 int32_t width, const TYUVColorConvertTables& t) {
    for (int32_t j = 0; j < width / 2; ++j) {
        // The chroma contributions are looked up once per pair and stay unscaled, with their
        // fraction bits, until luma is added.
        const int32_t r = t.RCr[cr[j]];
        const int32_t g = t.GCb[cb[j]] + t.GCr[cr[j]];
        const int32_t b = t.BCb[cb[j]];
        for (int k = 0; k < 2; ++k) {
            const int32_t l = t.Y[y[2 * j + k]];
            uint8_t* p = out + (2 * j + k) * Bpp;
            // Adding before dividing keeps the fractions: 40000 + 40000 gives 1, while dividing
            // each term first would give 0.
            p[0] = ClampDiv(b + l);
            p[1] = ClampDiv(g + l);
            p[2] = ClampDiv(r + l);
        }
    }
}

template <int Bpp>
void YUV420ToRGB(uint8_t* pic, int32_t width, int32_t height, int32_t pitch, const uint8_t* py,
                 const uint8_t* pcb, const uint8_t* pcr, int32_t pitchY, int32_t pitchC,
                 const TYUVColorConvertTables& t, bool interlaced) {
    for (int32_t i = 0; i < height / 2; ++i) {
        const int32_t top = PairTop(i, interlaced);
        const int32_t bottom = top + PairStep(interlaced);
        // Uses the same pairing and the same skip as RGBToYUV420, so the picture rows of an
        // incomplete interlaced pair are left unwritten.
        if (bottom >= height) continue;
        const uint8_t* cb = pcb + static_cast<intptr_t>(i) * pitchC;
        const uint8_t* cr = pcr + static_cast<intptr_t>(i) * pitchC;
        // Both rows get the same chroma row but their own luma row.
        for (const int32_t r : {top, bottom}) {
            YUVRowToRGB<Bpp>(pic + static_cast<intptr_t>(r) * pitch,
                             py + static_cast<intptr_t>(r) * pitchY, cb, cr, width, t);
        }
    }
}

template <int Bpp>
void YUV422ToRGB(uint8_t* pic, int32_t width, int32_t height, int32_t pitch, const uint8_t* py,
                 const uint8_t* pcb, const uint8_t* pcr, int32_t pitchY, int32_t pitchC,
                 const TYUVColorConvertTables& t) {
    // Every picture row has its own chroma row, so no pairing is needed and an odd height is
    // converted completely.
    for (int32_t r = 0; r < height; ++r) {
        YUVRowToRGB<Bpp>(pic + static_cast<intptr_t>(r) * pitch,
                         py + static_cast<intptr_t>(r) * pitchY,
                         pcb + static_cast<intptr_t>(r) * pitchC,
                         pcr + static_cast<intptr_t>(r) * pitchC, width, t);
    }
}

}  // namespace

// One signature serves both directions, which is why source pointers are not const either. Widths
// count pixels, while pitches are added to byte pointers without scaling by Bpp. Each entry
// dereferences t, so it must not be null.
#define VR_DSP_CONVERT_PARAMS                                                                   \
    uint8_t *pic, int32_t w, int32_t h, int32_t pitch, uint8_t *py, uint8_t *pcb, uint8_t *pcr, \
        int32_t pitchY, int32_t pitchC, const TYUVColorConvertTables *t, bool interlaced

void RGB24ToYUV420(VR_DSP_CONVERT_PARAMS) {
    RGBToYUV420<3>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC, *t, interlaced);
}
// Field order has no effect here, because chroma is averaged only within a row.
void RGB24ToYUV422(VR_DSP_CONVERT_PARAMS) {
    (void)interlaced;
    RGBToYUV422<3>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC, *t);
}
void RGB24ToYUV444(VR_DSP_CONVERT_PARAMS) {
    (void)interlaced;
    RGBToYUV444<3>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC, *t);
}
// In this direction pic is written and the planes are only read.
void YUV420ToRGB24(VR_DSP_CONVERT_PARAMS) {
    YUV420ToRGB<3>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC, *t, interlaced);
}
void YUV422ToRGB24(VR_DSP_CONVERT_PARAMS) {
    (void)interlaced;
    YUV422ToRGB<3>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC, *t);
}
// The 32-bit entries run the same templates with a pixel step of 4, so their results match the
// 24-bit ones for equal colours.
void RGB32ToYUV420(VR_DSP_CONVERT_PARAMS) {
    RGBToYUV420<4>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC, *t, interlaced);
}
void RGB32ToYUV422(VR_DSP_CONVERT_PARAMS) {
    (void)interlaced;
    RGBToYUV422<4>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC, *t);
}
void RGB32ToYUV444(VR_DSP_CONVERT_PARAMS) {
    (void)interlaced;
    RGBToYUV444<4>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC, *t);
}
void YUV420ToRGB32(VR_DSP_CONVERT_PARAMS) {
    YUV420ToRGB<4>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC, *t, interlaced);
}
// The fourth byte of each pixel keeps its previous value, so a caller that needs a defined one
// must set it.
void YUV422ToRGB32(VR_DSP_CONVERT_PARAMS) {
    (void)interlaced;
    YUV422ToRGB<4>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC, *t);
}

#undef VR_DSP_CONVERT_PARAMS

}  // namespace dsp::ref

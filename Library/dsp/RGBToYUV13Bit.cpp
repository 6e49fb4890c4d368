// Scalar definitions of the MMX and later sets' RGB to YUV conversions (13-bit arithmetic on
// coefficients derived from the colour matrix) and of their RGB24ToRGB32.
#include "Library/core/ColorTables.h"
#include "Library/dsp/LayerReferences.h"

namespace dsp::ref {
namespace {

// Scales by 8192, which is 13 fraction bits. For a non-negative c the added half rounds to
// nearest: 0.299 gives 2449.9, stored as 2449. The result must fit int16_t, so c has to stay below
// 4.
inline int16_t Coef(double c) { return static_cast<int16_t>(static_cast<int32_t>(c * 8192 + 0.5)); }

inline uint8_t Clamp(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

struct TSums {
    int32_t y, cb, cr;
};

// Products of one pixel (bytes blue, green, red) with the three coefficient rows.
inline TSums Products(const TRGBToYUV13BitCoefs& k, const uint8_t* p) {
    const int32_t b = p[0], g = p[1], r = p[2];
    // The sums keep their 13 fraction bits and carry no offset, so callers can add several pixels
    // before rounding once.
    return {k.y[0] * b + k.y[1] * g + k.y[2] * r, k.cb[0] * b + k.cb[1] * g + k.cb[2] * r,
            k.cr[0] * b + k.cr[1] * g + k.cr[2] * r};
}

inline uint8_t Luma13Bit(const TRGBToYUV13BitCoefs& k, const uint8_t* p) {
    // yOffset holds both the luma offset and the rounding term. With an offset of 16 it is 131072
    // + 4095, so a black pixel gives 135167 >> 13 = 16. Negative sums shift down to negative
    // values and Clamp turns them into 0.
    return Clamp((Products(k, p).y + k.yOffset) >> 13);
}

// Chroma of N pixels (1, 2 or 4): the summed products, offset and shifted by 13 + log2 N.
template <int Shift>
inline void Chroma13Bit(int32_t cbSum, int32_t crSum, uint8_t* cb, uint8_t* cr) {
    // The first term centres chroma on 128 and the second is one less than half a unit, so an
    // exact half rounds down. For Shift = 2 the offset is 4194304 + 16383, and a zero sum gives
    // 4210687 >> 15 = 128.
    constexpr int32_t kOffset = (128 << (13 + Shift)) + (1 << (12 + Shift)) - 1;
    *cb = Clamp((cbSum + kOffset) >> (13 + Shift));
    *cr = Clamp((crSum + kOffset) >> (13 + Shift));
}

// Widens before multiplying, so the offset of a far row does not overflow int32_t. A negative
// pitch gives a negative offset.
inline intptr_t At(int32_t row, int32_t pitch) { return static_cast<intptr_t>(row) * pitch; }

template <int Bpp>
void To420(const uint8_t* pic, int32_t width, int32_t height, int32_t pitch, uint8_t* py,
           uint8_t* pcb, uint8_t* pcr, int32_t pitchY, int32_t pitchC,
           const TYUVColorConvertTables& t, bool interlaced) {
    const TRGBToYUV13BitCoefs k = RGBToYUV13BitCoefs(t);
    for (int32_t i = 0; i < height / 2; ++i) {
        // Interlaced pictures pair rows of the same field: i = 0, 1, 2, 3 gives rows 0+2, 1+3,
        // 4+6, 5+7. Progressive pictures pair 2i with 2i + 1.
        const int32_t top = interlaced ? 4 * (i / 2) + (i % 2) : 2 * i;
        const int32_t bottom = top + (interlaced ? 2 : 1);
        // Keeps an interlaced pair inside the picture: with height 6, i = 2 would pair row 4 with
        // row 6, so that pair is skipped.
        if (bottom >= height) continue;
        const uint8_t* r0 = pic + At(top, pitch);
        const uint8_t* r1 = pic + At(bottom, pitch);
        for (int32_t j = 0; j < width / 2; ++j) {
            const uint8_t* px[4] = {r0 + 2 * j * Bpp, r0 + (2 * j + 1) * Bpp, r1 + 2 * j * Bpp,
                                    r1 + (2 * j + 1) * Bpp};
            py[At(top, pitchY) + 2 * j] = Luma13Bit(k, px[0]);
            py[At(top, pitchY) + 2 * j + 1] = Luma13Bit(k, px[1]);
            py[At(bottom, pitchY) + 2 * j] = Luma13Bit(k, px[2]);
            py[At(bottom, pitchY) + 2 * j + 1] = Luma13Bit(k, px[3]);
            // The four products are added unrounded and Chroma13Bit<2> divides by four within its
            // shift, so rounding happens once per chroma sample.
            int32_t cb = 0, cr = 0;
            for (const uint8_t* p : px) {
                const TSums s = Products(k, p);
                cb += s.cb;
                cr += s.cr;
            }
            // Chroma rows are addressed by i and not by top, so interlaced output alternates the
            // two fields row by row.
            Chroma13Bit<2>(cb, cr, pcb + At(i, pitchC) + j, pcr + At(i, pitchC) + j);
        }
    }
}

template <int Bpp>
void To422(const uint8_t* pic, int32_t width, int32_t height, int32_t pitch, uint8_t* py,
           uint8_t* pcb, uint8_t* pcr, int32_t pitchY, int32_t pitchC,
           const TYUVColorConvertTables& t) {
    const TRGBToYUV13BitCoefs k = RGBToYUV13BitCoefs(t);
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* row = pic + At(r, pitch);
        for (int32_t x = 0; x < width; ++x) py[At(r, pitchY) + x] = Luma13Bit(k, row + x * Bpp);
        // Only whole pixel pairs produce chroma. With an odd width the last column gets a luma
        // sample from the loop above but no chroma sample.
        for (int32_t j = 0; j < width / 2; ++j) {
            const TSums a = Products(k, row + 2 * j * Bpp),
                        b = Products(k, row + (2 * j + 1) * Bpp);
            Chroma13Bit<1>(a.cb + b.cb, a.cr + b.cr, pcb + At(r, pitchC) + j,
                           pcr + At(r, pitchC) + j);
        }
    }
}

// Each pixel gets its own chroma pair, so the chroma planes need full width and height.
template <int Bpp>
void To444(const uint8_t* pic, int32_t width, int32_t height, int32_t pitch, uint8_t* py,
           uint8_t* pcb, uint8_t* pcr, int32_t pitchY, int32_t pitchC,
           const TYUVColorConvertTables& t) {
    const TRGBToYUV13BitCoefs k = RGBToYUV13BitCoefs(t);
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* row = pic + At(r, pitch);
        for (int32_t x = 0; x < width; ++x) {
            py[At(r, pitchY) + x] = Luma13Bit(k, row + x * Bpp);
            const TSums s = Products(k, row + x * Bpp);
            Chroma13Bit<0>(s.cb, s.cr, pcb + At(r, pitchC) + x, pcr + At(r, pitchC) + x);
        }
    }
}

}  // namespace

// Each row is stored in the order blue, green, red, because Products multiplies by the bytes in
// that order. Changing one without the other swaps colours.
TRGBToYUV13BitCoefs RGBToYUV13BitCoefs(const TYUVColorConvertTables& tables) {
    const TYUVColorMatrix& m = tables.Matrix;
    TRGBToYUV13BitCoefs k;
    k.y[0] = Coef(m.YB);
    k.y[1] = Coef(m.YG);
    k.y[2] = Coef(m.YR);
    k.cb[0] = Coef(m.CbB);
    k.cb[1] = Coef(m.CbG);
    k.cb[2] = Coef(m.CbR);
    k.cr[0] = Coef(m.CrB);
    k.cr[1] = Coef(m.CrG);
    k.cr[2] = Coef(m.CrR);
    // The 4095 is the rounding term for the 13-bit shift in Luma13Bit, folded in here so that each
    // pixel needs a single addition.
    k.yOffset = static_cast<int32_t>(m.YOffset * 8192 + 0.5) + 4095;
    return k;
}

// Gives the six wrappers the same parameter types as the plain conversions in RefPrimitives.h. The
// table pointer is dereferenced at once and must not be null.
#define VR_DSP_PARAMS                                                                           \
    uint8_t *pic, int32_t w, int32_t h, int32_t pitch, uint8_t *py, uint8_t *pcb, uint8_t *pcr, \
        int32_t pitchY, int32_t pitchC, const TYUVColorConvertTables *t, bool interlaced

void RGB24ToYUV420_13Bit(VR_DSP_PARAMS) {
    To420<3>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC, *t, interlaced);
}
void RGB32ToYUV420_13Bit(VR_DSP_PARAMS) {
    To420<4>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC, *t, interlaced);
}
// The interlaced flag has no effect for 4:2:2 and 4:4:4, since each chroma row comes from a single
// picture row. It stays in the list to keep the signature common.
void RGB24ToYUV422_13Bit(VR_DSP_PARAMS) {
    (void)interlaced;
    To422<3>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC, *t);
}
void RGB32ToYUV422_13Bit(VR_DSP_PARAMS) {
    (void)interlaced;
    To422<4>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC, *t);
}
void RGB24ToYUV444_13Bit(VR_DSP_PARAMS) {
    (void)interlaced;
    To444<3>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC, *t);
}
void RGB32ToYUV444_13Bit(VR_DSP_PARAMS) {
    (void)interlaced;
    To444<4>(pic, w, h, pitch, py, pcb, pcr, pitchY, pitchC, *t);
}

#undef VR_DSP_PARAMS

// count is in pixels: src supplies 3 * count bytes and dst receives 4 * count. The buffers must
// not start at the same address, because the fourth byte of one pixel would overwrite the first
// byte of the next before it is read. A count of zero or less writes nothing.
void RGB24ToRGB32_ZeroFourth(uint8_t* dst, const uint8_t* src, int32_t count) {
    for (int32_t i = 0; i < count; ++i, dst += 4, src += 3) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        dst[3] = 0;
    }
}

}  // namespace dsp::ref

// The picture coder's motion-vector range handling, motion compensation and variable-length
// writing of motion vectors and coefficient blocks.
#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "Library/video/PictureCoderLocal.h"
#include "Library/video/VideoVLC.h"

namespace picture_coding {

using vlc::kZigzagRaster;

namespace {

// Each entry is a raster index, row times 8 plus column, for one alternate scan place. MakeScans
// turns the indices into positions of the coefficient blocks, so this table must not be used on a
// block directly.
constexpr uint8_t kAlternateRaster[64] = {
    0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49,
    41, 33, 26, 18, 3,  11, 4,  12, 19, 27, 34, 42, 50, 58, 35, 43,
    51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44, 52, 60, 37, 45,
    53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63,
};

// Swaps row and column on the way from raster index to block position, because the coefficient
// blocks are stored column by column: position = column * 8 + row. Alternate place 1 holds raster
// 8 (row 1, column 0), which becomes 0 * 8 + 1 = position 1.
constexpr TScans MakeScans() {
    TScans s{};
    for (int k = 0; k < 64; ++k) {
        s.Zigzag[k] = static_cast<uint8_t>((kZigzagRaster[k] & 7) * 8 + (kZigzagRaster[k] >> 3));
        s.Alternate[k] =
            static_cast<uint8_t>((kAlternateRaster[k] & 7) * 8 + (kAlternateRaster[k] >> 3));
    }
    // The inverse tables, from block position to scan place. They are complete only because each
    // scan names every position once; a repeated entry would leave some position at place 0.
    for (int k = 0; k < 64; ++k) {
        s.ZigzagPlace[s.Zigzag[k]] = static_cast<uint8_t>(k);
        s.AlternatePlace[s.Alternate[k]] = static_cast<uint8_t>(k);
    }
    return s;
}

}  // namespace

constexpr TScans kScans = MakeScans();

namespace {

// Bit p set for each non-zero coefficient at block position p. Saturating packs keep zero and
// non-zero apart.
uint64_t NonZeroPositions(const int16_t* block) {
    uint64_t zero = 0;
    const __m128i z = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
        // The aligned load requires the block to start on a 16-byte boundary.
        const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
        const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(block + 16 * i + 8));
        // Sixteen coefficients give sixteen mask bits. Saturation matters for values such as 256:
        // it packs to 127, while its low byte alone would be 0 and the coefficient would be lost.
        const auto bits =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_packs_epi16(a, b), z)));
        zero |= static_cast<uint64_t>(bits) << (16 * i);
    }
    // The mask collected zeros, so it is inverted; a block without coefficients gives 0.
    return ~zero;
}

}  // namespace

// The non-zero coefficients of Block as bits in scan order (bit k for scan place k).
uint64_t NonZeroScanPlaces(const int16_t* block, const uint8_t* place) {
    uint64_t scanned = 0;
    // Clearing the lowest set bit each round makes the work follow the number of non-zero
    // coefficients, and countr_zero is never asked about 0.
    for (uint64_t m = NonZeroPositions(block); m != 0; m &= m - 1)
        scanned |= uint64_t{1} << place[std::countr_zero(m)];
    return scanned;
}

}  // namespace picture_coding

// Settles the f_codes that VectorsFit tests against and WriteMotionVectors codes with, so it has
// to run before both for the picture.
void TPictureCoder::PrepareFCodes(const TPictureCodingParams& p) {
    // MPEG-1 codes f_code in 3 bits, and 4 is the ceiling of constrained-parameter streams.
    const int32_t ceiling = d_.MPEG2 ? 9 : (d_.ConstrainedParameters ? 4 : 7);
    // The value 15 that the analysis gives to unused MPEG-2 directions is brought down to 9 here,
    // which also keeps the range shifts below small.
    for (int i = 0; i < 4; ++i) fCodes_[i] = std::clamp(p.Header.FCodes[i], 1, ceiling);
    if (!d_.MPEG2) {  // one f_code per direction
        fCodes_[1] = fCodes_[0];
        fCodes_[3] = fCodes_[2];
    }
    if (p.Header.PictType == 0) return;
    // Raise each f_code to fit the vectors in use, within the ceiling.
    for (int32_t i = 0; i < d_.MBCount; ++i) {
        const TMPEGVideoMBInfo& mb = p.MBInfo[i];
        if (mb.Flags & mb_flag::kIntra) continue;
        for (int dir = 0; dir < 2; ++dir) {
            if (!(mb.Flags & (dir == 0 ? mb_flag::kForward : mb_flag::kBackward))) continue;
            const int count = mb.MotionType == 1 ? 2 : 1;
            for (int r = 0; r < count; ++r) {
                const TMotionSearchResult* v = mb.ChosenVectors[dir * 2 + r];
                // A missing vector is merely passed over here; VectorsFit is the one that rejects
                // the macroblock.
                if (v == nullptr) continue;
                const int32_t comp[2] = {v->VectorX, v->VectorY};
                for (int t = 0; t < 2; ++t) {
                    // In MPEG-1 both components raise the same slot, 0 or 2, and the odd slots are
                    // copied from these after the loop.
                    const int k = d_.MPEG2 ? dir * 2 + t : dir * 2;
                    // An f_code f covers -(16 << (f-1)) to (16 << (f-1)) - 1 in half-pel units. A
                    // component of 40 passes 15 at f = 1 and 31 at f = 2, and fits below 63 at f =
                    // 3. At the ceiling the loop ends even if the vector does not fit, and
                    // VectorsFit then returns false for it.
                    while (fCodes_[k] < ceiling &&
                           (comp[t] < -(16 << (fCodes_[k] - 1)) ||
                            comp[t] > (16 << (fCodes_[k] - 1)) - 1)) {
                        ++fCodes_[k];
                    }
                }
            }
        }
    }
    // Repeats the copy made at the top, since the loop may have raised slots 0 and 2 since then.
    if (!d_.MPEG2) {
        fCodes_[1] = fCodes_[0];
        fCodes_[3] = fCodes_[2];
    }
}

// True when every vector is codable with the picture's f_codes and its prediction stays inside
// the padded reference planes.
bool TPictureCoder::VectorsFit(const TMPEGVideoMBInfo& mb, int32_t x, int32_t y) const {
    for (int dir = 0; dir < 2; ++dir) {
        if (!(mb.Flags & (dir == 0 ? mb_flag::kForward : mb_flag::kBackward))) continue;
        const bool field = mb.MotionType == 1;
        for (int r = 0; r < (field ? 2 : 1); ++r) {
            const TMotionSearchResult* v = mb.ChosenVectors[dir * 2 + r];
            if (v == nullptr) return false;
            for (int t = 0; t < 2; ++t) {
                const int32_t f = 16 << (fCodes_[dir * 2 + (d_.MPEG2 ? t : 0)] - 1);
                const int32_t c = t == 0 ? v->VectorX : v->VectorY;
                if (c < -f || c > f - 1) return false;
            }
            // The shift rounds down, so the odd bit always means half a sample further right. With
            // x = 16 and VectorX = -3, left is 14 and right is 31: interpolation reads a 17th
            // column, which must lie inside the plane too.
            const int32_t left = x + (v->VectorX >> 1);
            const int32_t right = left + 16 + (v->VectorX & 1);
            if (left < 0 || right > d_.LumaWidth) return false;
            if (field) {
                // Field vectors count field lines, so the position and the plane height are halved
                // and the block is 8 lines high, or 9 with a vertical half step.
                const int32_t top = y / 2 + (v->VectorY >> 1);
                if (top < 0 || top + 8 + (v->VectorY & 1) > d_.LumaHeight / 2) return false;
            } else {
                const int32_t top = y + (v->VectorY >> 1);
                if (top < 0 || top + 16 + (v->VectorY & 1) > d_.LumaHeight) return false;
            }
        }
    }
    return true;
}

// Writes one direction's luma and both chroma blocks into recon_, whose three planes lie one after
// the other. With average set, the prediction is blended with what is already there, so the other
// direction must have been written first.
void TPictureCoder::PredictDirection(const uint8_t* ref, const TMPEGVideoMBInfo& mb, int dir,
                                     bool average, int32_t x, int32_t y) {
    const dsp::TPredictFunc* f16 = average ? &t_.Average16 : &t_.Copy16;
    const dsp::TPredictFunc* f8 = average ? &t_.Average8 : &t_.Copy8;
    const int32_t lw = d_.LumaWidth, cw = d_.ChromaWidth;
    const int32_t lumaSize = d_.LumaWidth * d_.LumaHeight;
    const int32_t chromaSize = d_.ChromaWidth * d_.ChromaHeight;
    const bool halveV = d_.ChromaV == 2;  // 4:2:0 halves both components, 4:2:2 only h
    uint8_t* dst = recon_;
    const int32_t cx = x / d_.ChromaH, cy = y / d_.ChromaV;
    const int32_t chromaRows = 16 / d_.ChromaV;

    if (mb.MotionType != 1) {
        const TMotionSearchResult& v = *mb.ChosenVectors[dir * 2];
        const int32_t vx = v.VectorX, vy = v.VectorY;
        // Bit 1 selects the horizontal half step and bit 0 the vertical one; the function tables
        // must keep this order.
        const int hl = 2 * (vx & 1) + (vy & 1);
        f16[hl](dst + y * lw + x, ref + (y + (vy >> 1)) * lw + x + (vx >> 1), lw, 16);
        // Chroma vectors are halved by division, which rounds towards zero, and only then split by
        // shift and mask. A luma component of -3 gives -1, hence offset -1 plus a half step; a
        // shift in place of the division would give -2 and another block.
        const int32_t cvx = vx / 2, cvy = halveV ? vy / 2 : vy;
        const int hc = 2 * (cvx & 1) + (cvy & 1);
        const int32_t off = (cy + (cvy >> 1)) * cw + cx + (cvx >> 1);
        const int32_t doff = cy * cw + cx;
        f8[hc](dst + lumaSize + doff, ref + lumaSize + off, cw, chromaRows);
        f8[hc](dst + lumaSize + chromaSize + doff, ref + lumaSize + chromaSize + off, cw,
               chromaRows);
        return;
    }
    // Field prediction: each field of the macroblock from the reference field it selects.
    for (int field = 0; field < 2; ++field) {
        const TMotionSearchResult& v = *mb.ChosenVectors[dir * 2 + field];
        const int32_t vx = v.VectorX, vy = v.VectorY;
        const int32_t sel = v.FieldSelect & 1;
        const int hl = 2 * (vx & 1) + (vy & 1);
        f16[hl](dst + (y + field) * lw + x,
                ref + sel * lw + (y / 2 + (vy >> 1)) * 2 * lw + x + (vx >> 1), 2 * lw, 8);
        const int32_t cvx = vx / 2, cvy = halveV ? vy / 2 : vy;
        const int hc = 2 * (cvx & 1) + (cvy & 1);
        const int32_t off = sel * cw + (cy / 2 + (cvy >> 1)) * 2 * cw + cx + (cvx >> 1);
        const int32_t doff = (cy + field) * cw + cx;
        f8[hc](dst + lumaSize + doff, ref + lumaSize + off, 2 * cw, chromaRows / 2);
        f8[hc](dst + lumaSize + chromaSize + doff, ref + lumaSize + chromaSize + off, 2 * cw,
               chromaRows / 2);
    }
}

void TPictureCoder::Predict(const TPictureCodingParams& p, const TMPEGVideoMBInfo& mb, int32_t x,
                            int32_t y) {
    const bool fwd = (mb.Flags & mb_flag::kForward) != 0;
    const bool bwd = (mb.Flags & mb_flag::kBackward) != 0;
    if (fwd) PredictDirection(p.ForwardRef, mb, 0, false, x, y);
    // Passing fwd as the average argument makes a backward-only macroblock overwrite recon_ and a
    // bidirectional one blend with the forward prediction just written.
    if (bwd) PredictDirection(p.BackwardRef, mb, 1, fwd, x, y);
    t_.EndSIMD();
}

void TPictureCoder::WriteMotionVectors(TLargeBitStreamWriter& w, const TMPEGVideoMBInfo& mb,
                                       int dir, TSliceState& s) {
    const int32_t fh = fCodes_[dir * 2], fv = fCodes_[dir * 2 + 1];
    if (mb.MotionType != 1) {
        const TMotionSearchResult& v = *mb.ChosenVectors[dir * 2];
        vlc::PutMotionDelta(w, v.VectorX - s.pmv[0][dir][0], fh);
        vlc::PutMotionDelta(w, v.VectorY - s.pmv[0][dir][1], fv);
        // A frame vector sets both predictors, because a following field-predicted macroblock
        // codes its second vector against pmv[1].
        s.pmv[0][dir][0] = s.pmv[1][dir][0] = v.VectorX;
        s.pmv[0][dir][1] = s.pmv[1][dir][1] = v.VectorY;
        return;
    }
    for (int r = 0; r < 2; ++r) {
        const TMotionSearchResult& v = *mb.ChosenVectors[dir * 2 + r];
        w.WriteBits(static_cast<uint32_t>(v.FieldSelect & 1), 1);
        vlc::PutMotionDelta(w, v.VectorX - s.pmv[r][dir][0], fh);
        // Vertical predictors are kept in frame units while field vectors count field lines. A
        // predictor of 10 is used as 5, a vector of 7 is coded as difference 2, and 14 is stored.
        vlc::PutMotionDelta(w, v.VectorY - (s.pmv[r][dir][1] >> 1), fv);
        s.pmv[r][dir][0] = v.VectorX;
        s.pmv[r][dir][1] = v.VectorY * 2;
    }
}

void TPictureCoder::WriteBlock(TLargeBitStreamWriter& w, const int16_t* block, int b, bool intra,
                               bool firstOnly, TSliceState& s) {
    const bool mpeg1 = !d_.MPEG2;
    // The coefficients to code, in scan order: runs are the gaps between set bits.
    uint64_t places = picture_coding::NonZeroScanPlaces(block, place_);
    int k = 0;
    const vlc::TCoefTable* table = &vlc::kCoefTables[0];
    if (intra) {
        // Blocks 0 to 3 share the luma DC predictor; block 4 uses plane 1 and block 5 plane 2.
        const int plane = b < 4 ? 0 : 1 + (b & 1);
        const int32_t level = block[0];
        vlc::PutDCDiff(w, level - s.dc[plane], plane != 0);
        s.dc[plane] = level;
        if (d_.MPEG2) table = &vlc::kCoefTables[1];
        // The DC coefficient is already written as a difference, so its bit is dropped and runs
        // are counted from place 1.
        k = 1;
        places &= ~uint64_t{1};
        if (firstOnly) {
            vlc::Put(w, d_.MPEG2 ? vlc::kEndOfBlockIntra1 : vlc::kEndOfBlock);
            return;
        }
    } else if (places != 0) {
        // The first coefficient of a non-intra block: run 0 and level +-1 has the short code 1s.
        const int at = std::countr_zero(places);
        const int32_t level = block[scan_[at]];
        if (at == 0 && (level == 1 || level == -1)) {
            // The leading 1 is the code and the second bit the sign: 10 for +1, 11 for -1.
            w.WriteBits(level < 0 ? 3u : 2u, 2);
        } else {
            vlc::PutCoef(w, *table, at, level, mpeg1);
        }
        k = at + 1;
        places &= places - 1;
        if (firstOnly) {
            vlc::Put(w, vlc::kEndOfBlock);
            return;
        }
    }
    // k is the place after the last coded coefficient. With coefficients at places 0, 3 and 4, the
    // second has run 3 - 1 = 2 and the third 4 - 4 = 0.
    for (; places != 0; places &= places - 1) {
        const int at = std::countr_zero(places);
        vlc::PutCoef(w, *table, at - k, block[scan_[at]], mpeg1);
        k = at + 1;
    }
    vlc::Put(w, intra && d_.MPEG2 ? vlc::kEndOfBlockIntra1 : vlc::kEndOfBlock);
}


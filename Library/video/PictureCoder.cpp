/*
 * Codes one picture's macroblocks into MPEG-1 or MPEG-2 syntax and, on request, completes the
 * reconstructed picture. Each macroblock passes two steps. Preparation settles its type, writes
 * its prediction into the reconstruction, transforms the blocks and finds the quantiser scale they
 * need; coding quantises, tries to skip, writes the bits and adds the decoded residual onto that
 * prediction. Preparation may run rows ahead on helper threads, but coding goes strictly in
 * macroblock order, because it depends on the slice state, the writer position and the rate
 * controller's answer. The prepared record is the only carrier of the final type from one step to
 * the other.
 */
#include "Library/video/PictureCoder.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Library/video/AnalysisRowPool.h"
#include "Library/video/PictureCoderLocal.h"
#include "Library/video/QuantiserScale.h"
#include "Library/video/VideoVLC.h"

namespace {

using picture_coding::kScans;

// Keeps the low five flag bits, so the index into the macroblock type table stays within 0..31.
constexpr int16_t kTypeMask = 0x1F;

// A flat residual beyond 255 either way already drives any 8-bit sample to its limit, so the clamp
// loses nothing.
inline int32_t ClampConst(int32_t v) { return std::clamp(v, -255, 255); }

}  // namespace

// The per-macroblock results are sized here once, so this object serves pictures of exactly the
// configured MBCount.
TPictureCoder::TPictureCoder(const TMPEGVideoEncoder_DerivedConfig& config,
                             const TPixelPrimitives& table, const TQuantiserContext& quant)
    : d_(config), t_(table), q_(quant), coding_(static_cast<size_t>(config.MBCount)) {
    std::memset(residual_, 0, sizeof residual_);
}

// Works on a local copy of the macroblock record and reports through m. It must finish before
// CodeMacroblock runs for the same i, which takes the levels, scale and final flags from m and
// expects the prediction in the reconstruction. Whatever cannot be coded as inter ends up intra
// here, so the coding step never has to change the type.
void TPictureCoder::PrepareMacroblock(const TPictureCodingParams& p, int32_t i,
                                      TPreparedMacroblock& m) {
    // The record itself changes only when the macroblock is coded: the rate controller reads it
    // first.
    TMPEGVideoMBInfo mb = p.MBInfo[i];
    const int32_t mbw = d_.MBWidth;
    // Luma position of the macroblock: with 45 macroblocks per row, i = 47 is column 2 of row 1,
    // so x = 32 and y = 16.
    const int32_t x = (i % mbw) * 16, y = (i / mbw) * 16;
    const int n = d_.BlocksPerMacroblock;
    const uint8_t pictType = p.Header.PictType;
    // The float transform is used when configured, present in the table and coding for output;
    // other passes take the integer one.
    const bool useFloatDCT = d_.Config.UseFloatDCT && t_.ForwardDCT_Float != nullptr && p.ForOutput;
    const dsp::TTransformFunc forward = useFloatDCT ? t_.ForwardDCT_Float : t_.ForwardDCT;
    const bool interlacedSyntax = d_.MPEG2 && d_.InterlacedCoding;

    // The source rows of the next macroblock were last read during analysis, long ago: fetch
    // them while this one is prepared.
    if (i + 1 < d_.MBCount) {
        const int32_t* next = d_.FrameBlockOffsets.data() + static_cast<size_t>(i + 1) * n;
        for (int b = 0; b < n; ++b) {
            const uint8_t* row = p.Source + next[b];
            for (int r = 0; r < 8; ++r) {
                _mm_prefetch(reinterpret_cast<const char*>(row + r * d_.BlockPitch[b]),
                             _MM_HINT_T0);
            }
        }
    }

    // m is reused from macroblock to macroblock; a stale true would make CodeMacroblock replace a
    // real vector by the zero vector.
    m.ZeroVector = false;
    // Frame-only streams have neither field prediction nor field DCT.
    if (!interlacedSyntax) {
        mb.Flags = static_cast<int16_t>(mb.Flags & ~mb_flag::kFieldDCT);
        // Motion type 2 is frame motion; the coding step treats only type 1 as field motion.
        mb.MotionType = 2;
    }
    if (pictType == 0) mb.Flags = static_cast<int16_t>((mb.Flags | mb_flag::kIntra));
    if (mb.Flags & mb_flag::kIntra) {
        // The direction bits must go, since the flags later select the macroblock type code, and
        // kNoResidual must go because intra blocks are always sent.
        mb.Flags = static_cast<int16_t>(mb.Flags & ~(mb_flag::kForward | mb_flag::kBackward |
                                                     mb_flag::kLargeMotion | mb_flag::kNoResidual));
    }
    // A P macroblock without a direction is predicted from the same place in the reference.
    if (pictType == 1 && !(mb.Flags & mb_flag::kIntra) && !(mb.Flags & mb_flag::kForward)) {
        mb.Flags = static_cast<int16_t>(mb.Flags | mb_flag::kForward);
        mb.MotionType = 2;
        mb.ChosenVectors[0] = &zeroVector_;
        // The vector pointer above was set in the local copy only; this tells CodeMacroblock to
        // set it in the real record too.
        m.ZeroVector = true;
    }
    // A B macroblock without a direction has no default prediction to fall back on, so it becomes
    // intra.
    if (pictType == 2 && !(mb.Flags & (mb_flag::kIntra | mb_flag::kForward | mb_flag::kBackward))) {
        mb.Flags = static_cast<int16_t>(mb.Flags | mb_flag::kIntra);
    }
    // Checked before Predict, so vectors that fail the test are never used to read a reference.
    if (!(mb.Flags & mb_flag::kIntra) && !VectorsFit(mb, x, y)) {
        mb.Flags = static_cast<int16_t>((mb.Flags & ~(mb_flag::kForward | mb_flag::kBackward |
                                                      mb_flag::kLargeMotion |
                                                      mb_flag::kNoResidual)) |
                                        mb_flag::kIntra);
    }

    // The intra fallbacks leave kFieldDCT alone, so these offsets and pitches also hold if the
    // macroblock turns intra further down.
    const bool fieldDCT = (mb.Flags & mb_flag::kFieldDCT) != 0;
    const int32_t* offsets = (fieldDCT ? d_.FieldBlockOffsets.data() : d_.FrameBlockOffsets.data()) +
                             static_cast<size_t>(i) * n;
    const int32_t* pitches = fieldDCT ? d_.BlockFieldPitch : d_.BlockPitch;

    int16_t(*levels)[64] = m.Levels;
    // Stays 0 when there is no residual; CodeMacroblock raises it to at least 1 before looking up
    // a code.
    m.Scale = 0;
    if (!(mb.Flags & mb_flag::kIntra)) {
        // Must come before the difference is loaded, because LoadDiffBlock subtracts what Predict
        // has put into the reconstruction.
        Predict(p, mb, x, y);
        if (!(mb.Flags & mb_flag::kNoResidual)) {
            for (int b = 0; b < n; ++b) {
                t_.LoadDiffBlock(levels[b], p.Source + offsets[b], recon_ + offsets[b], pitches[b]);
                forward(levels[b]);
            }
            int32_t scale;
            if (t_.MaxLevel_UseFloat) {
                // Rounded up, so that the scale is not below what the coefficients need: 6.2
                // becomes 7.
                scale = static_cast<int32_t>(
                    std::ceil(t_.MaxLevel_Float(levels[0], q_.NonIntraLimitFloat, n)));
            } else {
                scale = t_.MaxLevel(levels[0], q_.NonIntraLimit, n);
            }
            t_.EndSIMD();
            // No quantiser code reaches such a scale, so the macroblock is coded intra; the block
            // below then overwrites the difference levels.
            if (scale > MaxQuantiserScale(q_.NonLinear)) {
                mb.Flags = static_cast<int16_t>(
                    (mb.Flags & ~(mb_flag::kForward | mb_flag::kBackward | mb_flag::kLargeMotion |
                                  mb_flag::kNoResidual)) |
                    mb_flag::kIntra);
            } else {
                m.Scale = scale;
            }
        }
    }
    // Not an else branch: the inter path above may just have switched the macroblock to intra.
    if (mb.Flags & mb_flag::kIntra) {
        for (int b = 0; b < n; ++b) {
            t_.LoadBlock(levels[b], p.Source + offsets[b], pitches[b]);
            forward(levels[b]);
            // Centres the DC on mid-grey: a flat block of 128 has DC 8 x 128 = 1024 and becomes 0.
            // CodeMacroblock adds the 1024 back when it reconstructs.
            levels[b][0] = static_cast<int16_t>(levels[b][0] - 1024);
        }
        int32_t scale;
        if (t_.MaxLevel_UseFloat) {
            scale = static_cast<int32_t>(
                std::ceil(t_.MaxLevel_Float(levels[0], q_.IntraLimitFloat, n)));
        } else {
            scale = t_.MaxLevel(levels[0], q_.IntraLimit, n);
        }
        t_.EndSIMD();
        m.Scale = scale;
    }
    m.Flags = mb.Flags;
    m.MotionType = mb.MotionType;
}

// Call in increasing i with one slice state for the picture. The levels in m are quantised in
// place, and intra reconstruction overwrites them again, so a prepared macroblock can be coded
// only once.
void TPictureCoder::CodeMacroblock(TLargeBitStreamWriter& w, const TPictureCodingParams& p,
                                   int32_t i, int32_t q, TSliceState& s, TPreparedMacroblock& m) {
    TMPEGVideoMBInfo& mb = p.MBInfo[i];
    TMacroblockCoding& out = coding_[static_cast<size_t>(i)];
    const int32_t mbw = d_.MBWidth;
    const int n = d_.BlocksPerMacroblock;
    const uint8_t pictType = p.Header.PictType;
    const bool nonLinear = q_.NonLinear;
    const bool interlacedSyntax = d_.MPEG2 && d_.InterlacedCoding;

    mb.Flags = m.Flags;
    mb.MotionType = m.MotionType;
    if (m.ZeroVector) mb.ChosenVectors[0] = &zeroVector_;
    const bool fieldDCT = (mb.Flags & mb_flag::kFieldDCT) != 0;
    const int32_t* offsets = (fieldDCT ? d_.FieldBlockOffsets.data() : d_.FrameBlockOffsets.data()) +
                             static_cast<size_t>(i) * n;
    const int32_t* pitches = fieldDCT ? d_.BlockFieldPitch : d_.BlockPitch;
    int16_t(*levels)[64] = m.Levels;

    const bool intra = (mb.Flags & mb_flag::kIntra) != 0;
    int32_t quant = q;
    if (intra) {
        // The rate controller's q is a lower bound: q = 4 with a needed code of 7 gives 7. At 31
        // there is no higher code to look for.
        quant = q < 31 ? std::max(q, QuantiserCodeCeil(std::max(m.Scale, 1), nonLinear)) : 31;
    } else if (mb.Flags & mb_flag::kNoResidual) {
        // Status 2 means nothing to send, 1 only the first level, 0 further levels as well.
        for (int b = 0; b < n; ++b) status_[b] = 2;
    } else {
        quant = std::max(q, QuantiserCodeCeil(std::max(m.Scale, 1), nonLinear));
    }

    // Quantisation and the block statuses.
    const TQuantiserTables& qt = intra ? q_.Intra[quant] : q_.NonIntra[quant];
    if (intra || !(mb.Flags & mb_flag::kNoResidual)) {
        for (int b = 0; b < n; ++b) {
            int32_t sum;
            if (t_.Quantize_UseFloat) {
                sum = t_.Quantize_Float(levels[b], qt.Multiplier, qt.FloatRounding, qt.Threshold);
            } else {
                sum = t_.Quantize(levels[b], qt.Divisor, qt.Rounding, qt.Threshold);
            }
            // The sum of level magnitudes shows whether anything follows the first level: -3 alone
            // gives 3, equal to its magnitude, so status 1; -3 and 1 give 4, so status 0.
            const int32_t first = levels[b][0];
            const int32_t firstMag = first < 0 ? -first : first;
            if (intra) {
                // An intra block always sends its DC, so an all-zero block gets status 1 (0 == 0),
                // not 2.
                status_[b] = sum == firstMag ? 1 : 0;
            } else if (sum == 0) {
                status_[b] = 2;
            } else {
                status_[b] = sum == firstMag ? 1 : 0;
            }
        }
        t_.EndSIMD();
    }

    // Non-intra blocks are decoded now: a block that changes nothing is not sent.
    if (!intra) {
        const bool mpeg2 = d_.MPEG2;
        for (int b = 0; b < n; ++b) {
            // How reconstruction treats the block: 2 adds nothing, 1 adds a constant, 0 adds the
            // full residual.
            mode_[b] = 2;
            if (status_[b] == 2) continue;
            if (status_[b] == 1) {
                const int32_t r = mpeg2 ? t_.DequantNonIntra2_Coef(levels[b][0], qt.Weight[0])
                                        : t_.DequantNonIntra1_Coef(levels[b][0], qt.Weight[0]);
                if (r == 0) {
                    // MPEG-2 mismatch control touches the last coefficient only when the sum is
                    // even. With an odd r, or in MPEG-1, the first coefficient stands alone and
                    // the decoded block is flat.
                    status_[b] = 2;
                } else if (!mpeg2 || (r & 1) != 0) {
                    constant_[b] = ClampConst(t_.InverseDCT_DC(r));
                    if (constant_[b] == 0) {
                        status_[b] = 2;
                    } else {
                        mode_[b] = 1;
                    }
                } else {
                    // With an even sum, such as r = 16, the decoder sees 16 first and 1 last. That
                    // block is not flat, so it takes the full inverse transform, and is dropped if
                    // every sample rounds to zero.
                    std::memset(residual_[b], 0, sizeof residual_[b]);
                    residual_[b][0] = static_cast<int16_t>(r);
                    residual_[b][63] = 1;  // mismatch control of an even sum
                    t_.InverseDCT(residual_[b]);
                    if (t_.BlockHasCoefs(residual_[b])) {
                        mode_[b] = 0;
                    } else {
                        status_[b] = 2;
                    }
                }
                continue;
            }
            const bool useFloat = mpeg2 ? t_.DequantNonIntra2_UseFloat : t_.DequantNonIntra1_UseFloat;
            if (useFloat) {
                (mpeg2 ? t_.DequantNonIntra2_Float : t_.DequantNonIntra1_Float)(
                    levels[b], qt.FloatWeight, residual_[b]);
            } else {
                (mpeg2 ? t_.DequantNonIntra2 : t_.DequantNonIntra1)(levels[b], qt.Weight,
                                                                    residual_[b]);
            }
            // Tested on the dequantised coefficients, so a dropped block also saves the inverse
            // transform.
            if (!t_.BlockHasCoefs(residual_[b])) {
                status_[b] = 2;
                continue;
            }
            t_.InverseDCT(residual_[b]);
            mode_[b] = 0;
        }
        t_.EndSIMD();
    }

    // Type flags, slice start, pattern.
    int16_t flags = static_cast<int16_t>(mb.Flags & kTypeMask & ~(mb_flag::kPattern | mb_flag::kQuant));
    const int32_t column = i % mbw;
    // MPEG-2 starts a slice at each macroblock row; MPEG-1 has one slice for the whole picture.
    const bool sliceStart = i == 0 || (d_.MPEG2 && column == 0);
    if (sliceStart) {
        WriteSliceHeader(w, d_, i / mbw, quant);
        // A slice header resets all prediction. It carries quant itself, so its first macroblock
        // needs no quantiser change, and lastCoded = i - 1 makes the first address increment 1.
        s = TSliceState{};
        s.prevQ = quant;
        s.lastCoded = i - 1;
    }
    uint32_t pattern = 0;
    if (intra) {
        bool anyAC = false;
        for (int b = 0; b < n; ++b) anyAC |= status_[b] == 0;
        // The intra DC step depends on DCPrecision, not on the quantiser, so a change is sent only
        // when some block has AC levels.
        if (quant != s.prevQ && anyAC) flags |= mb_flag::kQuant;
        pattern = (1u << n) - 1;
    } else {
        for (int b = 0; b < n; ++b) {
            // Block 0 takes the highest bit: with six blocks, block 0 is 32 and block 5 is 1.
            if (status_[b] != 2) pattern |= 1u << (n - 1 - b);
        }
        if (pattern != 0) {
            flags |= mb_flag::kPattern;
            if (quant != s.prevQ) flags |= mb_flag::kQuant;
        }
    }

    // Skipping.
    const bool edge = i == 0 || i == d_.MBCount - 1 ||
                      (d_.MPEG2 && (column == 0 || column == mbw - 1));
    const bool frameMotion = mb.MotionType != 1;
    // The first and last macroblock of a slice must be sent, which is what edge covers: both row
    // ends in MPEG-2, both picture ends in MPEG-1.
    if (!intra && pattern == 0 && !edge) {
        bool skip = false;
        if (pictType == 1) {
            const TMotionSearchResult& v = *mb.ChosenVectors[0];
            skip = frameMotion && v.VectorX == 0 && v.VectorY == 0;
            // A decoder resets its vector predictors at a skipped P macroblock, so the coder must
            // do the same.
            if (skip) s.pmvValid = false;
        } else if (pictType == 2 && frameMotion && s.prevFrameMotion) {
            const int16_t dirs = static_cast<int16_t>(flags & (mb_flag::kForward | mb_flag::kBackward));
            // A skipped B macroblock repeats the previous one's prediction, so directions and
            // vectors must match it. After an intra macroblock prevFrameMotion is false, which
            // rules the skip out.
            if (dirs == s.prevDirections) {
                if (!s.pmvValid) std::memset(s.pmv, 0, sizeof s.pmv);
                s.pmvValid = true;
                skip = true;
                for (int dir = 0; dir < 2 && skip; ++dir) {
                    if (!(dirs & (dir == 0 ? mb_flag::kForward : mb_flag::kBackward))) continue;
                    const TMotionSearchResult& v = *mb.ChosenVectors[dir * 2];
                    skip = v.VectorX == s.pmv[0][dir][0] && v.VectorY == s.pmv[0][dir][1];
                }
            }
        }
        // lastCoded is left as it is, so the next coded macroblock counts the skipped ones: coded
        // at 10, skipped at 11 and 12, then 13 sends increment 3.
        if (skip) {
            s.dcValid = false;
            out.Flags = flags;
            out.Quantiser = static_cast<uint8_t>(s.prevQ);
            out.Skipped = 1;
            out.Pattern = 0;
            for (int b = 0; b < n; ++b) out.BlockStatus[b] = 2;
            return;  // prediction already sits in the reconstruction
        }
    }
    // A zero frame vector with coded blocks is sent as "no motion compensation".
    if (pictType == 1 && !intra && pattern != 0 && frameMotion) {
        const TMotionSearchResult& v = *mb.ChosenVectors[0];
        // Done only with coded blocks: a P macroblock with neither motion nor pattern has no type
        // code, so an unskippable empty one keeps its forward flag and sends the zero vector.
        if (v.VectorX == 0 && v.VectorY == 0) flags = static_cast<int16_t>(flags & ~mb_flag::kForward);
    }

    vlc::PutAddressIncrement(w, i - s.lastCoded);
    s.lastCoded = i;
    vlc::Put(w, vlc::kMacroblockType[pictType][flags]);
    const bool hasMotion = (flags & (mb_flag::kForward | mb_flag::kBackward)) != 0;
    if (interlacedSyntax) {
        if (hasMotion) w.WriteBits(frameMotion ? 2u : 1u, 2);
        // The DCT type matters only if blocks follow, so it is left out for an empty macroblock.
        if (pattern != 0 || intra) w.WriteBits(fieldDCT ? 1u : 0u, 1);
    }
    if (flags & mb_flag::kQuant) {
        w.WriteBits(static_cast<uint32_t>(quant), 5);
        s.prevQ = quant;
    }
    if (hasMotion) {
        if (!s.pmvValid) std::memset(s.pmv, 0, sizeof s.pmv);
        s.pmvValid = true;
        if (flags & mb_flag::kForward) WriteMotionVectors(w, mb, 0, s);
        if (flags & mb_flag::kBackward) WriteMotionVectors(w, mb, 1, s);
    } else {
        // Without vectors the decoder resets its predictors; the zeroing itself waits until they
        // are next needed.
        s.pmvValid = false;
    }
    if (!intra && pattern != 0) {
        // The code table covers six blocks; extra chroma blocks follow as plain bits. With eight
        // blocks, 10110001 sends the code for 101100 and then 01.
        vlc::Put(w, vlc::kCodedBlockPattern[pattern >> (n - 6)]);
        if (n > 6) w.WriteBits(pattern & ((1u << (n - 6)) - 1), n - 6);
    }
    if (intra) {
        // Zero is the right reset value because the DC levels were centred by subtracting 1024.
        if (!s.dcValid) std::memset(s.dc, 0, sizeof s.dc);
        s.dcValid = true;
        for (int b = 0; b < n; ++b) WriteBlock(w, levels[b], b, true, status_[b] != 0, s);
    } else {
        s.dcValid = false;
        for (int b = 0; b < n; ++b) {
            if (status_[b] != 2) WriteBlock(w, levels[b], b, false, status_[b] == 1, s);
        }
    }
    s.prevDirections = static_cast<int16_t>(flags & (mb_flag::kForward | mb_flag::kBackward));
    // "No motion compensation" still predicts by a zero frame vector for later skips.
    if (pictType == 1 && !intra && !hasMotion) s.prevDirections = mb_flag::kForward;
    // False after intra, which keeps a following B macroblock from being skipped.
    s.prevFrameMotion = !intra && frameMotion;

    out.Flags = flags;
    // Records the quantiser the decoder holds, which differs from quant when a change was not
    // worth sending.
    out.Quantiser = static_cast<uint8_t>(s.prevQ);
    out.Skipped = 0;
    out.Pattern = static_cast<uint16_t>(pattern);
    for (int b = 0; b < n; ++b) out.BlockStatus[b] = status_[b];

    if (!p.Reconstruct) return;
    if (intra) {
        // DC step for precision 0, 1, 2 and 3: 8, 4, 2 and 1.
        const int32_t dcMul = 8 >> q_.DCPrecision;
        const TQuantiserTables& it = q_.Intra[quant];
        for (int b = 0; b < n; ++b) {
            uint8_t* dst = recon_ + offsets[b];
            int16_t* blk = levels[b];
            // With a step of 8, level -10 gives e = -80; e + 1024 = 944 is the DC of a flat block
            // of 118.
            const int32_t e = dcMul * blk[0];
            if (status_[b] == 0) {
                blk[0] = static_cast<int16_t>(e);
                const bool mpeg2 = d_.MPEG2;
                const bool useFloat = mpeg2 ? t_.DequantIntra2_UseFloat : t_.DequantIntra1_UseFloat;
                if (useFloat) {
                    (mpeg2 ? t_.DequantIntra2_Float : t_.DequantIntra1_Float)(blk, it.FloatWeight, blk);
                } else {
                    (mpeg2 ? t_.DequantIntra2 : t_.DequantIntra1)(blk, it.Weight, blk);
                }
                // 1024 is even, so adding it after dequantisation leaves the parity that mismatch
                // control worked on unchanged.
                blk[0] = static_cast<int16_t>(e + 1024);
                t_.InverseDCT(blk);
                t_.StoreBlock(dst, blk, pitches[b]);
            } else if (!d_.MPEG2 || (e & 1) != 0) {
                // In MPEG-2 an odd e needs a DC step of 1, since the steps 8, 4 and 2 make it
                // even; other DC-only blocks take the transform below.
                const int32_t v = std::clamp(t_.InverseDCT_DC(e + 1024), 0, 255);
                t_.FillBlock(dst, static_cast<uint8_t>(v), pitches[b]);
            } else {
                std::memset(blk, 0, 64 * sizeof(int16_t));
                blk[0] = static_cast<int16_t>(e + 1024);
                blk[63] = 1;
                t_.InverseDCT(blk);
                t_.StoreBlock(dst, blk, pitches[b]);
            }
        }
    } else {
        // The prediction is already in place, so blocks with nothing to add are left alone.
        for (int b = 0; b < n; ++b) {
            if (mode_[b] == 0 && status_[b] != 2) {
                t_.AddBlock(recon_ + offsets[b], residual_[b], pitches[b]);
            } else if (mode_[b] == 1 && status_[b] != 2) {
                t_.AddBlockConst(recon_ + offsets[b], constant_[b], pitches[b]);
            }
        }
    }
    t_.EndSIMD();
}

// Writes the headers, then all macroblocks, and returns the bits of both. The f-codes, scan and
// reconstruction pointer are set first because the header and both macroblock steps use them.
int64_t TPictureCoder::CodePicture(TLargeBitStreamWriter& w, const TPictureCodingParams& p,
                                   TMacroblockQuantSource& rate) {
    recon_ = p.Reconstruction;
    PrepareFCodes(p);
    alternateScan_ = d_.MPEG2 && !p.Header.ProgressiveFrame;
    scan_ = alternateScan_ ? kScans.Alternate : kScans.Zigzag;
    place_ = alternateScan_ ? kScans.AlternatePlace : kScans.ZigzagPlace;

    int32_t target = p.TargetBits, secondary = p.SecondaryBits;
    if (p.VBV != nullptr && !p.AnalysisPass) {
        p.VBV->BoundTargets(w, p.Fields, p.Header.PictType, target, secondary);
    }
    w.NormalizeBitCount();
    const int64_t start = w.GetBitPosition();
    TPictureHeaderInfo header = p.Header;
    for (int k = 0; k < 4; ++k) header.FCodes[k] = fCodes_[k];
    if (p.AnalysisPass) {
        header.VBVDelay = 0xFFFF;
    } else if (p.VBV != nullptr) {
        // Taken before the header is written. Without a VBV model, outside an analysis pass, the
        // caller's delay stands.
        header.VBVDelay = p.VBV->PictureDelay(w.GetBitPosition(), p.Fields, p.Header.PictType);
    }
    WritePictureHeader(w, d_, header);
    if (p.ScanOffsetPlaceholder && p.Header.PictType == 0) WriteScanOffsetPlaceholder(w);
    if (p.UserData != nullptr && !p.UserData->empty()) {
        WriteUserData(w, p.UserData->data(), p.UserData->size());
    }
    const int64_t headerEnd = w.GetBitPosition();
    w.NormalizeBitCount();

    const int64_t headerBits = headerEnd - start;
    // Macroblocks get what the header left: target 50000 with 200 header bits gives 49800. The
    // floor of 100 keeps the target positive when headers use it up.
    target = static_cast<int32_t>(std::max<int64_t>(target - headerBits, 100));
    if (secondary > 0) secondary = static_cast<int32_t>(std::max<int64_t>(secondary - headerBits, 0));
    rate.BeginPicture(p, target, secondary);
    TSliceState slice;
    if (pool_ != nullptr && store_ != nullptr && pool_->Helpers() > 0 && p.ForOutput) {
        store_->resize(static_cast<size_t>(d_.MBCount));
        TPreparedMacroblock* prepared = store_->data();
        const int32_t mbw = d_.MBWidth;
        const int32_t rows = (d_.MBCount + mbw - 1) / mbw;
        // Helpers prepare whole rows ahead. They only read the macroblock records, and their
        // predictions go to rows that coding has not reached yet.
        TAnalysisRowPool::TAheadRun ahead(*pool_, rows, [&](int32_t, int32_t row) {
            const int32_t end = std::min(d_.MBCount, (row + 1) * mbw);
            for (int32_t i = row * mbw; i < end; ++i) PrepareMacroblock(p, i, prepared[i]);
        });
        for (int32_t i = 0; i < d_.MBCount; ++i) {
            // Coding may enter a row only once it is prepared, because CodeMacroblock changes the
            // records and the reconstruction there.
            if (i % mbw == 0) ahead.Wait(i / mbw);
            const int32_t q = std::clamp(
                rate.MacroblockQuant(i, p.MBInfo[i], w.GetBitPosition() - headerEnd), 1, 31);
            CodeMacroblock(w, p, i, q, slice, prepared[i]);
        }
    } else {
        for (int32_t i = 0; i < d_.MBCount; ++i) {
            // Asked before preparation here, possibly after it in the threaded path; the answer
            // sees the same record because preparation does not change it.
            const int32_t q = std::clamp(
                rate.MacroblockQuant(i, p.MBInfo[i], w.GetBitPosition() - headerEnd), 1, 31);
            PrepareMacroblock(p, i, single_);
            CodeMacroblock(w, p, i, q, slice, single_);
        }
    }
    const int64_t bits = w.GetBitPosition() - start;
    rate.EndPicture(bits);
    return bits;
}

// Derives the intra and non-intra quantisers from the quality scale. The P or B factor divides
// only the non-intra value, the weight divides both: scale 12, factor 2 and weight 1.5 give 8 and
// 4 before the curve. Factors and weights of zero or less are ignored, and neither result falls
// below 1.
TCQQuantisers CQPictureQuantisers(double quality, uint8_t pictType, double factorP,
                                  double factorB, double qualityWeight) {
    const double i = CQQualityScale(quality);
    double n = i;
    const double factor = pictType == 1 ? factorP : pictType == 2 ? factorB : 0.0;
    if (factor > 0) n /= std::max(factor, 0.001);
    double intra = i;
    if (qualityWeight > 0) {
        intra /= qualityWeight;
        n /= qualityWeight;
    }
    return {std::max(1.0, QuantiserCurve(intra)), std::max(1.0, QuantiserCurve(n))};
}

/*
 * Turns a requested configuration into a normalised copy plus the values derived from it, and
 * throws at the first setting that cannot be coded. CheckVideoEncodeConfig drives the helpers,
 * which share one derived record and edit the configuration inside it, so each sees what earlier
 * steps settled. The order matters: the GOP check needs the repeat count, the buffer size needs
 * the final maximum rate, and the profile and level check needs both rate and buffer size. The
 * geometry comes last and supplies the macroblock count for the constrained-parameters flag.
 */
#include "Library/video/VideoEncodeConfig.h"

#include <algorithm>
#include <cmath>

#include "Library/base/Exceptions.h"
#include "Library/core/FrameRate.h"

namespace {

constexpr int64_t kBitRateUnit = 400;
// The largest multiple of 400 that an Int32 bit-rate field can hold.
constexpr int64_t kMaxInt32BitRate = 2147483600;
constexpr int32_t kMaxGOPFrames = 1020;
constexpr int32_t kVBVUnit = 2048;
// These are 1,023 and 262,143 units of 2,048 bytes, the largest values of a 10-bit and an 18-bit
// size field.
constexpr int64_t kMPEG1MaxVBV = 2095104;
constexpr int64_t kMPEG2MaxVBV = 536868864;

[[noreturn]] void Fail(uint32_t code, TVarRecs args = {}) { throw EMPEGVideoEncoderError(code, args); }

// Rounded up to a multiple of 400 (toward +infinity for negative values too).
int64_t RoundUpTo400(int64_t rate) {
    // Integer division truncates toward zero, which is already upward for negative rates: -500
    // gives -400. A positive remainder needs the extra step: 1,001 gives 1,200.
    const int64_t q = rate / kBitRateUnit;
    const int64_t up = (rate % kBitRateUnit > 0) ? q + 1 : q;
    return up * kBitRateUnit;
}

// Rounding up can leave the int32_t range: 2,147,483,647 becomes 2,147,484,000. The cap is itself
// a multiple of 400, so the stored rate stays one.
int32_t StoreRate(int64_t rate) { return static_cast<int32_t>(std::min(rate, kMaxInt32BitRate)); }

void CheckRate(int64_t rate, bool mpeg2) {
    if (rate > MaxStreamBitRate(mpeg2)) Fail(mpeg_error::kBitrateTooHigh, {rate / 1000});
}

void CheckGOP(const TMPEGVideoEncoder_EncodeConfig& c, TMPEGVideoEncoder_DerivedConfig& d) {
    int32_t i = std::max(c.GOP_I_FrameCount, 1);
    int32_t p = std::max(c.GOP_P_FrameCount, 0);
    int32_t b = std::max(c.GOP_B_FrameCount, 0);
    // When input pictures are repeated, the GOP is built without B pictures.
    if (d.RepeatCount >= 1) b = 0;
    int32_t m = std::clamp(c.GOP_MaxFrameCount, 0, kMaxGOPFrames);
    if (m == 0) m = kMaxGOPFrames;
    const bool open = !c.GOP_BitStreamForEdit;
    auto span = [&] { return p * (b + 1) + 1 + ((open && b >= 1) ? b : 0); };
    // m >= 1, so the loop ends at the latest with p = b = 0.
    while (span() > m) {
        // P pictures are given up first, down to one, and only then B pictures. An open GOP with P
        // = 4, B = 2 and a limit of 12 goes from 15 to 12 by dropping one P.
        if (p >= 2) {
            --p;
        } else if (b >= 1) {
            --b;
        } else {
            p = 0;
            b = 0;
        }
    }
    int32_t length = (p * (b + 1) + 1) * i;
    if (open) length += b * i;
    d.GOP_I = i;
    d.GOP_P = p;
    d.GOP_B = b;
    d.GOPMaxFrames = m;
    d.GOPLength = std::max(length, 7);
    d.FramePoolSize = 2 * d.GOPLength;
}

void CheckBitRates(TMPEGVideoEncoder_EncodeConfig& c, TMPEGVideoEncoder_DerivedConfig& d) {
    // The -1 used for the average in quality-driven modes rounds to 0 and is raised to 400, so it
    // passes here and is replaced further down.
    int64_t avg = std::max<int64_t>(RoundUpTo400(c.AvgBitRate), kBitRateUnit);
    int64_t max = std::max<int64_t>(RoundUpTo400(c.MaxBitRate), kBitRateUnit);
    int64_t min = std::max<int64_t>(RoundUpTo400(c.MinBitRate), 0);
    c.Quality = std::clamp(c.Quality, 0.0, 100.0);
    switch (c.RateControlMode) {
        case MPEGVideoEncoder_RateControlMode_CBR:
        case MPEGVideoEncoder_RateControlMode_Realtime_CBR:
            CheckRate(avg, d.MPEG2);
            // Constant rate ignores the requested maximum and minimum. Equal rates together with
            // padding let the buffer model stuff whenever the channel delivers more than the
            // pictures use.
            max = min = avg;
            c.EnablePadding = true;
            break;
        case MPEGVideoEncoder_RateControlMode_VBR_2PASS:
            // Compares the rounded requests, before the adjustments below could hide a
            // contradiction between them.
            if (max < min) Fail(mpeg_error::kMaxBelowMinBitrate);
            CheckRate(avg, d.MPEG2);
            CheckRate(max, d.MPEG2);
            CheckRate(min, d.MPEG2);
            // The minimum is at least 1,200 bit/s but never above the average, which wins if it is
            // lower still. The maximum is then lifted to cover both: an average of 6,000,000 with
            // a maximum of 4,000,000 ends with both at 6,000,000.
            min = std::min(std::max<int64_t>(min, 1200), avg);
            max = std::max({max, min, avg});
            c.MultipassVBRAlgorithm = MPEGVideoEncoder_MultipassVBRAlgorithm_2PASS;
            d.NeedsAnalysisPass = true;
            break;
        default:  // VBR_Manual, VBR_Auto, CQ, Realtime_CQ
            if (max < min) Fail(mpeg_error::kMaxBelowMinBitrate);
            CheckRate(max, d.MPEG2);
            CheckRate(min, d.MPEG2);
            // The requested average plays no part in these modes, so it is overwritten without
            // being checked.
            avg = max;
            break;
    }
    c.AvgBitRate = StoreRate(avg);
    c.MaxBitRate = StoreRate(max);
    c.MinBitRate = StoreRate(min);
}

void CheckVBV(TMPEGVideoEncoder_EncodeConfig& c, TMPEGVideoEncoder_DerivedConfig& d) {
    const long double f = c.HighInitialVBVFullness ? 0.99L : 0.875L;
    d.InitialVBVFullness = static_cast<double>(f);
    const long double maxRate = c.MaxBitRate;
    // The smallest buffer whose initial fullness holds one picture period at the maximum rate,
    // rounded up to whole units. At 8,000,000 bit/s, 25 pictures per second and 0.875 this is 23
    // units, or 47,104 bytes; the upper bound is 355 units, or 727,040, and the recommendation
    // 376,832.
    int64_t lo = static_cast<int64_t>(std::ceil(maxRate / 8 / d.InputFrameRate / f / kVBVUnit)) * kVBVUnit;
    int64_t hi = static_cast<int64_t>(std::floor(maxRate * 43.69L / 60 / 8 / kVBVUnit)) * kVBVUnit;
    // At very low rates the upper bound rounds down to 0, so it is raised to one unit before the
    // cap for the stream type.
    hi = std::min(std::max<int64_t>(hi, kVBVUnit), d.MPEG2 ? kMPEG2MaxVBV : kMPEG1MaxVBV);
    const int64_t rec = std::min(8 * lo, hi);
    lo = std::min(lo, hi);
    d.VBVMinSize = static_cast<int32_t>(lo);
    d.VBVMaxSize = static_cast<int32_t>(hi);
    d.VBVRecommendedSize = static_cast<int32_t>(rec);
    if (c.VBVBufferSize <= 0) {
        c.VBVBufferSize = static_cast<int32_t>(rec);
        // Remembered because CheckProfileLevel may shrink a size chosen here, but rejects a
        // caller's size that is too large.
        d.VBVSizeChosen = true;
        return;
    }
    // The range is enforced only on request, but a size that is not a multiple of 2,048 bytes
    // always fails.
    const bool outside = c.CheckVBVRange && (c.VBVBufferSize < lo || c.VBVBufferSize > hi);
    if (c.VBVBufferSize % kVBVUnit != 0 || outside) {
        Fail(mpeg_error::kInvalidVBVSize,
             {c.VBVBufferSize / 1024, d.MPEG2 ? 2 : 1, c.MaxBitRate / 1000, d.InputFrameRate,
              static_cast<int32_t>(lo / 1024), static_cast<int32_t>(hi / 1024),
              static_cast<int32_t>(rec / 1024)});
    }
}

void CheckProfileLevel(TMPEGVideoEncoder_EncodeConfig& c, TMPEGVideoEncoder_DerivedConfig& d) {
    TMPEGVideoEncoder_ProfileLevelLimits limits{};
    if (!GetProfileLevelLimits(c.Profile, c.Level, limits)) Fail(mpeg_error::kProfileLevelNotSupported);
    if (c.YUVFormat != 1 && !limits.ChromaFormatsOtherThan420) Fail(mpeg_error::kProfileNeeds420);
    if (c.DC_prec == 3 && !limits.DCPrecision11Bits) Fail(mpeg_error::kDCPrecision11Bits);
    if (d.StreamFrameRate > 30 && !limits.Above30FPS) Fail(mpeg_error::kLevelFrameRate);
    if (c.Width > limits.MaxWidth || c.Height > limits.MaxHeight) Fail(mpeg_error::kLevelWindowSize);
    // Without a progressive sequence each field must fill whole macroblock rows, so the height
    // rounds to 32 lines: 720 counts as 736 there and stays 720 when progressive.
    const int64_t lines = d.ProgressiveSequence ? (c.Height + 15) / 16 * 16 : (c.Height + 31) / 32 * 32;
    const long double sampleRate =
        static_cast<long double>((c.Width + 15) / 16 * 16) * lines * d.StreamFrameRate;
    if (sampleRate > limits.MaxLumaSampleRate) Fail(mpeg_error::kLevelSampleRate);
    if (c.MaxBitRate > limits.MaxBitRate) Fail(mpeg_error::kLevelBitrate, {c.MaxBitRate / 1000});
    if (c.VBVBufferSize > limits.MaxVBVBufferSize) {
        if (!d.VBVSizeChosen) Fail(mpeg_error::kLevelVBVSize);
        c.VBVBufferSize = limits.MaxVBVBufferSize;
    }
    d.HasProfileLevel = true;
    d.Limits = limits;
}

void BuildGeometry(const TMPEGVideoEncoder_EncodeConfig& c, TMPEGVideoEncoder_DerivedConfig& d) {
    d.MBWidth = (c.Width + 15) / 16;
    // The interlaced form always gives an even number of rows, for the same reason as in the level
    // check.
    d.MBHeight = d.ProgressiveSequence ? (c.Height + 15) / 16 : 2 * ((c.Height + 31) / 32);
    d.MBCount = d.MBWidth * d.MBHeight;
    d.LumaWidth = 16 * d.MBWidth;
    d.LumaHeight = 16 * d.MBHeight;
    d.ChromaWidth = d.LumaWidth / d.ChromaH;
    d.ChromaHeight = d.LumaHeight / d.ChromaV;
    // Four luma blocks plus two chroma blocks for 4:2:0 (8 / 4), or four for 4:2:2 (8 / 2).
    d.BlocksPerMacroblock = 8 / (d.ChromaH * d.ChromaV) + 4;

    const int32_t n = d.BlocksPerMacroblock;
    // Y, Cb and Cr lie one after another in a single buffer, at their padded sizes.
    int32_t planeBase[3] = {0, d.LumaWidth * d.LumaHeight,
                            d.LumaWidth * d.LumaHeight + d.ChromaWidth * d.ChromaHeight};
    int32_t blockPlane[8], frameOffset[8], fieldOffset[8];
    for (int32_t i = 0; i < n; ++i) {
        const bool luma = i < 4;
        const int32_t pitch = luma ? d.LumaWidth : d.ChromaWidth;
        const int32_t hRatio = luma ? 1 : d.ChromaH;
        const int32_t vRatio = luma ? 1 : d.ChromaV;
        const int32_t x = luma ? (i & 1) * 8 : (i & 8);
        // Luma blocks 0 to 3 run left to right, then down. Chroma blocks alternate between Cb
        // (even) and Cr (odd), and only 4:2:2 reaches blocks 6 and 7, which form the lower half.
        const int32_t y = (i & 2) * 4;
        blockPlane[i] = luma ? 0 : 1 + (i & 1);
        d.BlockPitch[i] = pitch;
        // 4:2:0 chroma has half the lines of a field macroblock: it is never split into fields.
        d.BlockFieldPitch[i] = luma ? 2 * pitch : 2 * pitch / d.ChromaV;
        frameOffset[i] = (y / vRatio) * pitch + x / hRatio;
        // In field order the lower blocks begin one line down instead of eight and then step by
        // the doubled pitch. For luma block 3 at a width of 720 the frame offset is 5,768 and the
        // field offset 728.
        fieldOffset[i] = x / hRatio + (y != 0 ? pitch : 0);
    }
    d.FrameBlockOffsets.assign(static_cast<size_t>(d.MBCount) * n, 0);
    d.FieldBlockOffsets.assign(static_cast<size_t>(d.MBCount) * n, 0);
    for (int32_t mby = 0; mby < d.MBHeight; ++mby) {
        for (int32_t mbx = 0; mbx < d.MBWidth; ++mbx) {
            const size_t mb = static_cast<size_t>(mby) * d.MBWidth + mbx;
            for (int32_t i = 0; i < n; ++i) {
                const bool luma = i < 4;
                // A macroblock covers 8 chroma samples across, and 8 chroma lines for 4:2:0 or 16
                // for 4:2:2.
                const int32_t origin =
                    luma ? mby * 16 * d.LumaWidth + mbx * 16
                         : mby * (16 / d.ChromaV) * d.ChromaWidth + mbx * (16 / d.ChromaH);
                const int32_t base = planeBase[blockPlane[i]] + origin;
                d.FrameBlockOffsets[mb * n + i] = base + frameOffset[i];
                d.FieldBlockOffsets[mb * n + i] = base + fieldOffset[i];
            }
        }
    }
}

}  // namespace

// Both are the all-ones value of the rate field in units of 400 bit/s: 18 bits for MPEG-1, 30 bits
// for MPEG-2.
int64_t MaxStreamBitRate(bool mpeg2) { return mpeg2 ? 429496729200LL : 104857200LL; }

TMPEGVideoEncoder_DerivedConfig CheckVideoEncodeConfig(const TMPEGVideoEncoder_EncodeConfig& config) {
    TMPEGVideoEncoder_DerivedConfig d;
    d.Config = config;
    // An alias into the result, so every normalisation below reaches the caller through d.Config
    // while the argument stays untouched.
    TMPEGVideoEncoder_EncodeConfig& c = d.Config;

    if (c.HalfPelOptimisation) Fail(mpeg_error::kHalfPelOptimization);
    if (c.ChromaLowPass) Fail(mpeg_error::kChromaLowPass);
    d.MPEG2 = c.StreamType == MPEGVideoEncoder_StreamType_MPEG2;
    if ((c.YUVFormat != 1 && c.YUVFormat != 2) || (!d.MPEG2 && c.YUVFormat != 1))
        Fail(mpeg_error::kYUVFormatMPEG1);
    d.ChromaH = 2;
    d.ChromaV = c.YUVFormat == 1 ? 2 : 1;
    if (c.ChromaMatrixEnable) Fail(mpeg_error::kChromaQuantMatrix);
    // Multiples of 8 are enough here; BuildGeometry pads the picture to whole macroblocks.
    if (c.Width < 8 || c.Width > 4088 || c.Height < 8 || c.Height > 4088 || c.Width % 8 != 0 ||
        c.Height % 8 != 0)
        Fail(mpeg_error::kIllegalResolution);
    if (c.DisplayWidth < 1) c.DisplayWidth = c.Width;
    if (c.DisplayHeight < 1) c.DisplayHeight = c.Height;
    if (c.AspectRatio < 1 || c.AspectRatio > 14 || (d.MPEG2 && c.AspectRatio > 4))
        Fail(mpeg_error::kInvalidAspectRatio);
    if (d.MPEG2 && (c.VideoFormat < 0 || c.VideoFormat > 5)) Fail(mpeg_error::kIllegalVideoFormat);
    if (c.DC_prec < 0 || c.DC_prec > 3 || (!d.MPEG2 && c.DC_prec != 0 && !c.MPEG1ExtendedDC))
        Fail(mpeg_error::kDCPrecisionMPEG1);

    uint32_t code = 0, divisor = 0;
    if (!SplitFrameRateCode(static_cast<uint32_t>(c.FrameRate), code, divisor))
        Fail(mpeg_error::kInvalidFrameRate);
    d.InputFrameRate = GetFrameRate(static_cast<uint32_t>(c.FrameRate));
    d.CodedFrameRate = d.InputFrameRate;
    d.FrameRateCode = static_cast<int32_t>(code);
    d.StreamFrameRate = GetFrameRate(code);
    // A divisor of 1 means no repetition. This has to be set before CheckGOP, which drops B
    // pictures from a count of 1 upward.
    d.RepeatCount = static_cast<int32_t>(divisor) - 1;

    CheckGOP(c, d);

    if (!d.MPEG2 && c.VideoEncodeMode != MPEGVideoEncoder_VideoEncodeMode_Progressive)
        Fail(mpeg_error::kMPEG1ProgressiveOnly);
    d.ProgressiveSequence = c.VideoEncodeMode == MPEGVideoEncoder_VideoEncodeMode_Progressive;
    d.InterlacedCoding = c.VideoEncodeMode == MPEGVideoEncoder_VideoEncodeMode_Interlace ||
                         c.VideoEncodeMode == MPEGVideoEncoder_VideoEncodeMode_Auto_Inv32Pulldown;
    if (c.VideoEncodeMode == MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown) {
        // Film coded at the video rate: 23.976 -> 29.97, 24 -> 30.
        if (d.FrameRateCode == 1) {
            d.FrameRateCode = 4;
        } else if (d.FrameRateCode == 2) {
            d.FrameRateCode = 5;
        } else {
            Fail(mpeg_error::kPulldownFrameRate);
        }
        // InputFrameRate keeps the film rate, which CheckVBV uses for its minimum size, while the
        // level limits are tested against the raised stream rate.
        d.CodedFrameRate = GetFrameRate(static_cast<uint32_t>(d.FrameRateCode));
        d.StreamFrameRate = d.CodedFrameRate;
    } else if (c.VideoEncodeMode == MPEGVideoEncoder_VideoEncodeMode_Auto_Inv32Pulldown &&
               d.FrameRateCode != 4 && d.FrameRateCode != 5) {
        Fail(mpeg_error::kInversePulldownFrameRate);
    }

    CheckBitRates(c, d);
    CheckVBV(c, d);
    if (d.MPEG2) CheckProfileLevel(c, d);

    BuildGeometry(c, d);
    // A stream coded with f_code 7 everywhere cannot meet the MPEG-1 constraints (f_code <= 4).
    d.ConstrainedParameters =
        !d.MPEG2 && c.Width <= 768 && c.Height <= 576 && d.MBCount <= 396 &&
        d.MBCount * d.StreamFrameRate <= 9900 && d.StreamFrameRate <= 30 &&
        (c.RateControlMode == MPEGVideoEncoder_RateControlMode_CBR ||
         c.RateControlMode == MPEGVideoEncoder_RateControlMode_Realtime_CBR) &&
        c.VBVBufferSize <= 40960 && c.AvgBitRate <= 1856000 && !c.FixedMaximumFCode;
    c.AnalyzeThreadCount = std::clamp(c.AnalyzeThreadCount, 0, 2);
    // Tested last, so any other invalid setting is reported ahead of this one.
    if (c.AlternateRateControl) Fail(mpeg_error::kInvalidRateControl);
    return d;
}

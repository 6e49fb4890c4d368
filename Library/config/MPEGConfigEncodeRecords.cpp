// What the settings give the encoders: the bit-rate totals and the video, audio and system
// encode configuration records.
#include <cmath>
#include <cstring>

#include "Library/config/MPEGConfig.h"
#include "Library/core/ColorTables.h"

namespace {

// Adds up an output's bit rates and fills the records that configure the video, audio and system
// encoders. The settings are only read: each method clears the caller's structure first and then
// writes it, so nothing carries over between calls and they may run in any order. The totals and
// the video record both take their rates from GetRateControlParams of the video settings, so both
// follow the same rate mode. Rates scaled by the container factor are rounded up here, part by
// part, before they are summed.
int32_t CeilRate(double rate) { return static_cast<int32_t>(std::ceil(rate)); }

}  // namespace

// With system output, a video average of 6000000 and audio of 224000, the factor 2048/2012 gives
// 6107356 and 228008 after rounding up, so TotalAvgBitRate is 6335364.
void TMPEGConfig::CalcTotalBitRate(uint8_t flags, TMPEGConfig_TotalBitRate& t) const {
    namespace f = total_bitrate_flag;
    // The audio part adds to these fields and tests t.Video.AvgBitRate, so they must be zero when
    // the video part is skipped.
    t = TMPEGConfig_TotalBitRate{};
    t.CBR = 1;
    // kNoContainerFactor wins over kSystemFactor when both are set. System output gets the pack
    // overhead without any flag.
    const bool plainFactor = (flags & f::kNoContainerFactor) ||
                             (!OutputIsSystem(OutputStreamType) && !(flags & f::kSystemFactor));
    const double factor = plainFactor ? 1.0 : kSystemContainerFactor;
    t.VideoContainerFactor = t.AudioContainerFactor = factor;

    if (OutputHasVideo(OutputStreamType) && !(flags & f::kWithoutVideo)) {
        video_->GetRateControlParams(t.Video);
        // Only video can clear CBR, so an output without video reports CBR.
        if (!t.Video.CBR) t.CBR = 0;
        t.TotalAvgBitRate = t.Video.AvgBitRate < 0 ? -1 : CeilRate(t.Video.AvgBitRate * factor);
        t.TotalMaxBitRate = CeilRate(t.Video.MaxBitRate * factor);
        t.TotalMinBitRate = CeilRate(t.Video.MinBitRate * factor);
        int32_t maxRate = 0, minRate = 0, minAvg = 0;
        // The Limited fields come from the permitted range, capped by profile and level, while the
        // Total fields above come from the rates of the current mode.
        video_->GetBitRateRange(true, maxRate, minRate, minAvg);
        t.LimitedMaxBitRate = CeilRate(maxRate * factor);
        t.LimitedMinBitRate = CeilRate(minRate * factor);
        // Without an average rate the range's plain minimum stands in for the minimum average.
        t.LimitedMinAvgBitRate = CeilRate(factor * (t.Video.AvgBitRate < 0 ? minRate : minAvg));
    }
    if (OutputHasAudio(OutputStreamType) && !(flags & f::kWithoutAudio)) {
        TMPEGAudioConfig_BitRates a{};
        // The flags go through whole because GetBitRates reads kAudioAsLinearPCM itself. Two
        // channels at 48000 Hz then count as 2 x 48000 x 16 = 1536000 bit/s.
        audio_->GetBitRates(flags, a);
        // These three stay unscaled; only the totals below carry the container factor.
        t.AudioAvgBitRate = a.AvgBitRate;
        t.AudioMaxBitRate = a.MaxBitRate;
        t.AudioMinBitRate = a.MinBitRate;
        // An unknown video average makes the sum unknown too, so -1 must survive instead of having
        // the audio rate added to it.
        if (t.TotalAvgBitRate == -1 || t.Video.AvgBitRate < 0) {
            t.TotalAvgBitRate = -1;
        } else {
            t.TotalAvgBitRate += CeilRate(a.AvgBitRate * factor);
        }
        const int32_t audioMax = CeilRate(a.MaxBitRate * factor);
        const int32_t audioMin = CeilRate(a.MinBitRate * factor);
        t.TotalMaxBitRate += audioMax;
        t.LimitedMaxBitRate += audioMax;
        t.TotalMinBitRate += audioMin;
        t.LimitedMinBitRate += audioMin;
        t.LimitedMinAvgBitRate += audioMin;
    }
}

void TMPEGConfig::GetVideoEncodeConfig(TMPEGVideoEncoder_EncodeConfig& c) const {
    const TMPEGVideoConfig& v = *video_;
    c = TMPEGVideoEncoder_EncodeConfig{};
    // The record starts from its own defaults; clear what the settings do not fill, so that
    // nothing but the settings decides the encode.
    c.EnableVideoPipeline = false;
    c.AnalyzeThreadCount = 0;
    c.MultipassCacheSize = 0;
    c.SceneChangeDetection = c.SceneChangeNewGOP = c.NoBatchLimit = false;
    c.ChromaMatrixEnable = false;
    std::memset(c.QuantizeMatrix_ChromaIntra, 0, 64);
    std::memset(c.QuantizeMatrix_ChromaNonIntra, 0, 64);
    c.FixedMaximumFCode = c.DisableHalfPel = c.SkipTinyResiduals = false;

    c.CommentText = system_->EnableCommentText ? system_->CommentText : AnsiString();
    c.MotionSearchSpeed = v.MotionSearchSpeed;
    c.MotionSearch_AlwaysHalfPel = v.MotionSearch_AlwaysHalfPel;
    c.UseFloatDCT = v.UseFloatDCT;
    // Decided by the system stream type alone; OutputStreamType is not consulted.
    c.SuperVideoCD = system_->StreamType == MPEGSystemEncoder_StreamType_MPEG2_SuperVideoCD_VBR;
    c.ColorConversion = v.YUVBasicYCbCr ? ColorMatrixFullRange601 : ColorMatrix601;
    c.TuningValues1[0] = v.IntraSensitivity_Progressive_P;
    c.TuningValues1[1] = v.IntraSensitivity_Progressive_B;
    c.TuningValues1[2] = v.IntraSensitivity_Interlace_P;
    c.TuningValues1[3] = v.IntraSensitivity_Interlace_B;

    c.StreamType = v.StreamType;
    c.Width = v.Width;
    c.Height = v.Height;
    c.YUVFormat = v.YUVFormat;
    c.DC_prec = v.DC_prec;
    c.VideoEncodeMode = v.VideoEncodeMode;
    // MPEG-1 offers no choice of chroma format, DC precision or interlaced coding, so fixed values
    // replace the three just copied. The settings keep their own values for a later switch back to
    // MPEG-2.
    if (v.StreamType == MPEGVideoEncoder_StreamType_MPEG1) {
        c.YUVFormat = 1;
        c.DC_prec = 0;
        c.VideoEncodeMode = MPEGVideoEncoder_VideoEncodeMode_Progressive;
    }
    c.TopFieldFirst = false;  // the data reader knows the source's field order
    c.FrameRate = v.FrameRate;
    c.AspectRatio = v.AspectRatio;

    c.RateControlMode = v.RateControlMode;
    c.AlternateRateControl = v.OptimizeBitrateControl;
    TMPEGVideoConfig_RateControlParams p{};
    // Picks the fields of the current rate mode, so the record has one set of rates whatever the
    // mode. AvgBitRate is -1 in the quality-driven modes.
    v.GetRateControlParams(p);
    c.MultipassVBRAlgorithm = static_cast<TMPEGVideoEncoder_MultipassVBRAlgorithm>(
        p.MultipassVBRAlgorithm);
    c.AvgBitRate = p.AvgBitRate;
    c.MaxBitRate = p.MaxBitRate;
    c.MinBitRate = p.MinBitRate;
    c.EnablePadding = p.EnablePadding != 0;
    c.Quality = p.Quality;
    c.QualityFactorP = p.QualityFactorP;
    c.QualityFactorB = p.QualityFactorB;
    c.MaxPassCount = p.MaxPassCount;

    c.VBVBufferSize = v.VBVBufferSize;
    c.CheckVBVRange = false;
    c.HighInitialVBVFullness = false;
    c.RateControlScale = 1.0;

    c.GOP_SeqHeaderInterval = v.GOP_SeqHeaderInterval;
    c.GOP_I_FrameCount = v.GOP_I_FrameCount;
    c.GOP_P_FrameCount = v.GOP_P_FrameCount;
    c.GOP_B_FrameCount = v.GOP_B_FrameCount;
    c.GOP_BitStreamForEdit = v.GOP_BitStreamForEdit;
    c.GOP_MaxFrameCount = v.GOP_MaxFrameCount;
    std::memcpy(c.QuantizeMatrix_Intra, v.QuantizeMatrix_Intra, 64);
    std::memcpy(c.QuantizeMatrix_NonIntra, v.QuantizeMatrix_NonIntra, 64);

    // Percent becomes a fraction, 40 giving 0.4; with QuantizeMode off both percentages are
    // ignored.
    c.QuantizeRounding_Intra = v.QuantizeMode ? v.QuantizeModeVal_Intra / 100.0 : 0.0;
    c.QuantizeRounding_NonIntra = v.QuantizeMode ? v.QuantizeModeVal_NonIntra / 100.0 : 0.0;
    c.MPEG1ExtendedDC = false;
    // Must follow the MPEG-1 block above, which sets DC_prec to 0. The switch has no effect on an
    // MPEG-2 stream.
    if (v.StreamType == MPEGVideoEncoder_StreamType_MPEG1 && v.MPEG1Ext_DC11bit) {
        c.MPEG1ExtendedDC = true;
        c.DC_prec = 3;
    }

    c.Profile = v.Profile;
    c.Level = v.Level;
    c.VideoFormat = v.VideoFormat;
    switch (v.VideoFormat) {
        case 2:  // NTSC: SMPTE 170M
            c.ColourPrimaries = c.TransferCharacteristics = c.MatrixCoefficients = 6;
            break;
        case 1:  // PAL: BT.470 B/G
            c.ColourPrimaries = c.TransferCharacteristics = c.MatrixCoefficients = 5;
            break;
        // Any other format gets 2 for primaries and transfer, yet still states the matrix as 6, as
        // NTSC does.
        default:
            c.ColourPrimaries = 2;
            c.TransferCharacteristics = 2;
            c.MatrixCoefficients = 6;
            break;
    }
    c.DisplayWidth = v.DisplayWidth;
    c.DisplayHeight = v.DisplayHeight;

    // The dialog's experimental switches never reach the encoder.
    c.HalfPelOptimisation = false;
    c.ChromaLowPass = false;
    c.TuningFlags[0] = false;  // constant CQ
    c.TuningFlags[1] = false;  // CQ correction
    c.TuningValues2[0] = 50.0;
    c.TuningValues2[1] = 1.0;
    c.TuningValues2[2] = 1.0;
}

// Fills the record from the audio settings even when the output has no audio; the caller decides
// whether to use it.
void TMPEGConfig::GetAudioEncodeConfig(TMPEGAudioEncoder_EncodeConfig& c) const {
    const TMPEGAudioConfig& a = *audio_;
    std::memset(&c, 0, sizeof c);
    c.StreamType = a.StreamType;
    c.SampleRate = a.SamplingFrequency;
    c.ChannelMode = static_cast<uint8_t>(a.ChannelMode);
    // Fixed, and the same sample size that GetBitRates assumes for its linear PCM rate.
    c.BitsPerSample = 16;
    c.BitRate = a.BitRate;
    c.CRC = a.CalcCRC;
    c.Original = a.OriginalFlag;
    c.Copyright = a.CopyrightFlag;
    c.Private = a.PrivateFlag;
    c.Emphasis = static_cast<uint8_t>(a.EmphasisType);
}

// An elementary output overrides the stored system type, which stays untouched in the settings.
// The other fields of the record remain zero.
void TMPEGConfig::GetSystemEncodeConfig(TMPEGSystemEncoder_EncodeConfig& c) const {
    std::memset(&c, 0, sizeof c);
    c.StreamType = OutputIsSystem(OutputStreamType)
                       ? static_cast<uint8_t>(system_->StreamType)
                       : static_cast<uint8_t>(MPEGSystemEncoder_StreamType_ElementaryStream);
}

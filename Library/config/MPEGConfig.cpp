/*
 * Holds the encoder settings for video, audio, system stream and wizard choices, with their
 * defaults, copying and a few derived values. The whole-settings object owns one part of each kind
 * and passes Reset and Assign down to them, then combines their answers, as for the file
 * extension. Assigning works between objects of matching type and otherwise ends in an exception.
 * In the video part the rate control mode selects which group of bit rate fields is read or
 * written, while the other groups keep their values.
 */
#include "Library/config/MPEGConfig.h"

#include <algorithm>
#include <cstring>


// Reset copies this table into the settings, so editing one object's matrix leaves the default
// alone.
const uint8_t kDefaultIntraQuantizeMatrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
    19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
    22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
    26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

// The settings' own default, rising gently toward the high frequencies (not the standard's flat
// 16).
const uint8_t kDefaultNonIntraQuantizeMatrix[64] = {
    16, 17, 18, 19, 20, 21, 22, 23, 17, 18, 19, 20, 21, 22, 23, 24,
    18, 19, 20, 21, 22, 23, 24, 25, 19, 20, 21, 22, 23, 24, 26, 27,
    20, 21, 22, 23, 25, 26, 27, 28, 21, 22, 23, 24, 26, 27, 28, 30,
    22, 23, 24, 26, 27, 28, 30, 31, 23, 24, 25, 27, 28, 30, 31, 33};

// VideoAudio means two separate streams and System_VideoAudio one multiplexed stream; both count
// as video here and as audio below, but OutputIsSystem accepts just the second. A value outside
// the enumeration yields false in all three functions.
bool OutputHasVideo(TMPEGConfig_OutputStreamType t) {
    return t == MPEG_OutputStreamType_VideoOnly || t == MPEG_OutputStreamType_VideoAudio ||
           t == MPEG_OutputStreamType_System_VideoOnly ||
           t == MPEG_OutputStreamType_System_VideoAudio;
}

bool OutputHasAudio(TMPEGConfig_OutputStreamType t) {
    return t == MPEG_OutputStreamType_AudioOnly || t == MPEG_OutputStreamType_VideoAudio ||
           t == MPEG_OutputStreamType_System_AudioOnly ||
           t == MPEG_OutputStreamType_System_VideoAudio;
}

bool OutputIsSystem(TMPEGConfig_OutputStreamType t) {
    return t == MPEG_OutputStreamType_System_VideoOnly ||
           t == MPEG_OutputStreamType_System_AudioOnly ||
           t == MPEG_OutputStreamType_System_VideoAudio;
}

// Never returns. The Assign methods depend on that: they use the cast pointer right after calling
// this for a null one. The message names the source's class first, then the target's.
void TMPEGConfigPersistent::AssignError(const TMPEGConfigPersistent& source) const {
    throw EConvertError(Format("Cannot assign a %s to a %s", {source.ClassName(), ClassName()}));
}

// ---- video -------------------------------------------------------------------------------------

void TMPEGVideoConfig::Reset() {
    // Writes the defaults field by field, and also clears the ReadOnly marks, so locks set by
    // earlier settings are gone after a reset. A new field needs a line here, or it keeps its old
    // value through a reset.
    StreamType = MPEGVideoEncoder_StreamType_MPEG1;
    Width = 352;
    Height = 240;
    YUVFormat = 1;
    DC_prec = 0;
    VideoEncodeMode = MPEGVideoEncoder_VideoEncodeMode_Progressive;
    FrameRate = 4;
    AspectRatio = 12;
    RateControlMode = MPEGVideoEncoder_RateControlMode_CBR;
    // Zero means no upper limit: GetBitRateRange turns it into 100000000.
    MaxBitRate = 0;
    MinBitRate = 0;
    MinAvgBitRate = 0;
    CBR_BitRate = 1150000;
    // Each variable mode has its own rates and padding switch, so changing RateControlMode and
    // back loses nothing. The two-pass defaults are ordered minimum 300000, average 1150000,
    // maximum 3000000.
    VBR_MultipassVBRAlgorithm = MPEGVideoEncoder_MultipassVBRAlgorithm_2PASS;
    VBR_AvgBitRate = 1150000;
    VBR_MaxBitRate = 3000000;
    VBR_MinBitRate = 300000;
    VBR_MaxPassCount = 2;
    VBR_EnablePadding = false;
    MVBR_MaxBitRate = 3000000;
    MVBR_MinBitRate = 0;
    MVBR_EnablePadding = false;
    AVBR_MaxBitRate = 3000000;
    AVBR_MinBitRate = 0;
    AVBR_EnablePadding = false;
    CQ_MaxBitRate = 3000000;
    CQ_MinBitRate = 0;
    CQ_EnablePadding = false;
    VBVBufferSize = 0;
    GOP_SeqHeaderInterval = 0;
    GOP_I_FrameCount = 1;
    GOP_P_FrameCount = 5;
    GOP_B_FrameCount = 2;
    GOP_BitStreamForEdit = false;
    GOP_MaxFrameCount = 0;
    Profile = 4;
    Level = 8;
    VideoFormat = 2;
    DisplayWidth = 0;
    DisplayHeight = 0;
    MotionSearchSpeed = MPEGVideoEncoder_MotionSearchSpeed_Normal;
    MotionSearch_AlwaysHalfPel = true;
    UseFloatDCT = false;
    QuantizeMode = false;
    QuantizeModeVal_Intra = 35;
    QuantizeModeVal_NonIntra = 35;
    YUVBasicYCbCr = false;
    StreamType_ReadOnly = Width_ReadOnly = Height_ReadOnly = YUVFormat_ReadOnly = false;
    DC_prec_ReadOnly = VideoEncodeMode_ReadOnly = FrameRate_ReadOnly = false;
    AspectRatio_ReadOnly = RateControlMode_ReadOnly = MaxBitRate_ReadOnly = false;
    MinBitRate_ReadOnly = MinAvgBitRate_ReadOnly = VBVBufferSize_ReadOnly = false;
    GOP_SeqHeaderInterval_ReadOnly = GOP_I_FrameCount_ReadOnly = false;
    GOP_P_FrameCount_ReadOnly = GOP_B_FrameCount_ReadOnly = false;
    GOP_BitStreamForEdit_ReadOnly = GOP_MaxFrameCount_ReadOnly = false;
    QuantizeMatrix_Intra_ReadOnly = QuantizeMatrix_NonIntra_ReadOnly = false;
    Profile_ReadOnly = Level_ReadOnly = VideoFormat_ReadOnly = false;
    DisplayWidth_ReadOnly = DisplayHeight_ReadOnly = false;

    // The 64 counts bytes and matches the 64 one-byte entries of the default tables.
    std::memcpy(QuantizeMatrix_Intra, kDefaultIntraQuantizeMatrix, 64);
    std::memcpy(QuantizeMatrix_NonIntra, kDefaultNonIntraQuantizeMatrix, 64);
    // The P and B values are percentages that QualityFactor turns into multipliers: 0 gives 1.0
    // and 20 gives about 0.833. The plain Quality values are handed on unconverted.
    VBR_Quality_P = 0.0;
    VBR_Quality_B = 20.0;
    MVBR_Quality_P = 0.0;
    MVBR_Quality_B = 20.0;
    AVBR_Quality = 50.0;
    CQ_Quality = 50.0;
    CQ_Quality_P = 0.0;
    CQ_Quality_B = 20.0;

    MotionSearch_OptimizeHalfPel = false;
    OptimizeBitrateControl = false;
    MPEG1Ext_DC11bit = false;
    IntraSensitivity_Progressive_P = 1.0;
    IntraSensitivity_Progressive_B = 1.0;
    IntraSensitivity_Interlace_P = 2.0;
    IntraSensitivity_Interlace_B = 2.0;
    YUVConvert_ChromaLPF = false;
    VBR_ConstantCQMode = false;
    VBR_CQCorrection_Enabled = false;
    VBR_CQCorrection_TargetCQ = 50.0;
    VBR_CQCorrection_Down = 1.0;
    VBR_CQCorrection_Up = 1.0;
}

void TMPEGVideoConfig::Assign(const TMPEGConfigPersistent& source) {
    // The cast also accepts a class derived from this one, of which just the part declared here is
    // copied. The copy includes the ReadOnly marks and both matrices.
    const auto* s = dynamic_cast<const TMPEGVideoConfig*>(&source);
    if (s == nullptr) AssignError(source);
    if (s != this) *this = *s;  // every field is a value: a member-wise copy is the deep copy
}

void TMPEGVideoConfig::GetFileExtension(AnsiString& ext) const {
    // Stream types other than MPEG-2 all get m1v.
    ext = StreamType == MPEGVideoEncoder_StreamType_MPEG2 ? "m2v" : "m1v";
}

// Works out the limits that apply to the bit rate fields; it does not look at the rates chosen for
// the mode. The level limit takes part when requested, for MPEG-2, and if GetProfileLevelLimits
// knows the profile and level.
void TMPEGVideoConfig::GetBitRateRange(bool applyLevelLimit, int32_t& maxRate, int32_t& minRate,
                                       int32_t& minAvg) const {
    maxRate = MaxBitRate;
    minRate = MinBitRate;
    switch (RateControlMode) {
        case MPEGVideoEncoder_RateControlMode_CBR:
        case MPEGVideoEncoder_RateControlMode_VBR_2PASS:
        case MPEGVideoEncoder_RateControlMode_Realtime_CBR:
            // These modes have an average of their own to bound; in the others the plain minimum
            // stands in for it.
            minAvg = MinAvgBitRate;
            break;
        default:
            minAvg = MinBitRate;
            break;
    }
    // Has to come before the level limit: with 0 still in place, std::min would keep the 0 and the
    // limit would be lost.
    if (maxRate == 0) maxRate = 100000000;
    TMPEGVideoEncoder_ProfileLevelLimits limits{};
    if (applyLevelLimit && StreamType == MPEGVideoEncoder_StreamType_MPEG2 &&
        GetProfileLevelLimits(Profile, Level, limits)) {
        maxRate = std::min(maxRate, limits.MaxBitRate);
        // The minimum is lowered as well, so that it cannot end up above a maximum cut by the
        // level.
        minRate = std::min(minRate, limits.MaxBitRate);
    }
    // Done last so that it uses the final minimum: a MinAvgBitRate of 1500000 with a minimum of
    // 2000000 comes back as 2000000.
    minAvg = std::max(minAvg, minRate);
}

namespace {

// Maps a percentage to a divisor around 1: 0 gives 1.0, 100 gives 0.5 and -50 gives 2.0. The floor
// of 0.01 keeps the divisor positive, so values of -99 and below give 100 instead of a division by
// zero or a negative factor.
double QualityFactor(double q) { return 1.0 / std::max(0.01, q / 100.0 + 1.0); }

}  // namespace

// Gathers the active mode's fields into one uniform record. It is cleared first, so whatever a
// mode does not set keeps the record's own defaults instead of values from an earlier call.
void TMPEGVideoConfig::GetRateControlParams(TMPEGVideoConfig_RateControlParams& p) const {
    p = TMPEGVideoConfig_RateControlParams{};
    switch (RateControlMode) {
        case MPEGVideoEncoder_RateControlMode_CBR:
        case MPEGVideoEncoder_RateControlMode_Realtime_CBR:
            p.CBR = 1;
            // A constant rate is expressed as equal average, maximum and minimum, with padding on
            // regardless of the VBR padding switches.
            p.AvgBitRate = p.MaxBitRate = p.MinBitRate = CBR_BitRate;
            p.EnablePadding = 1;
            break;
        case MPEGVideoEncoder_RateControlMode_VBR_2PASS:
            p.MultipassVBRAlgorithm = VBR_MultipassVBRAlgorithm;
            p.AvgBitRate = VBR_AvgBitRate;
            p.MaxBitRate = VBR_MaxBitRate;
            p.MinBitRate = VBR_MinBitRate;
            p.EnablePadding = VBR_EnablePadding;
            p.QualityFactorP = QualityFactor(VBR_Quality_P);
            p.QualityFactorB = QualityFactor(VBR_Quality_B);
            p.MaxPassCount = VBR_MaxPassCount;
            break;
        case MPEGVideoEncoder_RateControlMode_VBR_Manual:
            // -1 marks a mode without an average rate; the automatic and constant quality modes
            // below do the same.
            p.AvgBitRate = -1;
            p.MaxBitRate = MVBR_MaxBitRate;
            p.MinBitRate = MVBR_MinBitRate;
            p.EnablePadding = MVBR_EnablePadding;
            p.QualityFactorP = QualityFactor(MVBR_Quality_P);
            p.QualityFactorB = QualityFactor(MVBR_Quality_B);
            break;
        case MPEGVideoEncoder_RateControlMode_VBR_Auto:
            p.AvgBitRate = -1;
            p.MaxBitRate = AVBR_MaxBitRate;
            p.MinBitRate = AVBR_MinBitRate;
            p.EnablePadding = AVBR_EnablePadding;
            // This mode is steered by a single quality value and leaves the P and B factors at
            // their defaults, whereas the constant quality modes set all three.
            p.Quality = AVBR_Quality;
            break;
        case MPEGVideoEncoder_RateControlMode_CQ:
        case MPEGVideoEncoder_RateControlMode_Realtime_CQ:
            p.AvgBitRate = -1;
            p.MaxBitRate = CQ_MaxBitRate;
            p.MinBitRate = CQ_MinBitRate;
            p.EnablePadding = CQ_EnablePadding;
            p.Quality = CQ_Quality;
            p.QualityFactorP = QualityFactor(CQ_Quality_P);
            p.QualityFactorB = QualityFactor(CQ_Quality_B);
            break;
        default:
            break;
    }
}

// The counterpart of GetRateControlParams: it stores rates into the fields which that method reads
// for the current mode, so RateControlMode must be set first. Values are stored as given, with no
// check against GetBitRateRange.
void TMPEGVideoConfig::SetBitRates(int32_t avg, int32_t maxRate, int32_t minRate) {
    switch (RateControlMode) {
        case MPEGVideoEncoder_RateControlMode_VBR_2PASS:
            VBR_AvgBitRate = avg;
            VBR_MaxBitRate = maxRate;
            VBR_MinBitRate = minRate;
            break;
        case MPEGVideoEncoder_RateControlMode_VBR_Manual:
            // The average is ignored here and in the next two groups, which have no field for it.
            MVBR_MaxBitRate = maxRate;
            MVBR_MinBitRate = minRate;
            break;
        case MPEGVideoEncoder_RateControlMode_VBR_Auto:
            AVBR_MaxBitRate = maxRate;
            AVBR_MinBitRate = minRate;
            break;
        case MPEGVideoEncoder_RateControlMode_CQ:
        case MPEGVideoEncoder_RateControlMode_Realtime_CQ:
            CQ_MaxBitRate = maxRate;
            CQ_MinBitRate = minRate;
            break;
        case MPEGVideoEncoder_RateControlMode_CBR:
        case MPEGVideoEncoder_RateControlMode_Realtime_CBR:
            // The maximum and minimum are ignored: after avg 2000000 and maxRate 3000000,
            // GetRateControlParams reports 2000000 for all three rates.
            CBR_BitRate = avg;
            break;
        default:
            break;
    }
}

// ---- audio -------------------------------------------------------------------------------------

void TMPEGAudioConfig::Reset() {
    // As with the video part, the ReadOnly marks are cleared together with the values.
    StreamType = MPEGAudioEncoder_StreamType_MPEG1_Layer2;
    SamplingFrequency = 44100;
    ChannelMode = 0;
    CantUseMono = false;
    BitRate = 192000;
    CalcCRC = OriginalFlag = CopyrightFlag = PrivateFlag = false;
    EmphasisType = 0;
    StreamType_ReadOnly = SamplingFrequency_ReadOnly = ChannelMode_ReadOnly = false;
    BitRate_ReadOnly = CalcCRC_ReadOnly = OriginalFlag_ReadOnly = false;
    CopyrightFlag_ReadOnly = PrivateFlag_ReadOnly = EmphasisType_ReadOnly = false;
}

void TMPEGAudioConfig::Assign(const TMPEGConfigPersistent& source) {
    // Same scheme as the video part: a source of another type throws, and assigning an object to
    // itself changes nothing.
    const auto* s = dynamic_cast<const TMPEGAudioConfig*>(&source);
    if (s == nullptr) AssignError(source);
    if (s != this) *this = *s;
}

void TMPEGAudioConfig::GetFileExtension(AnsiString& ext) const {
    // Indexed by the numeric stream type, so the order must follow the enumeration: 2 gives mp3.
    // Values from 5 up give an empty extension.
    static const char* const kExtensions[] = {"mpa", "mp2", "mp3", "ac3", "wav"};
    ext = StreamType < 5 ? kExtensions[StreamType] : "";
}

void TMPEGAudioConfig::GetBitRates(uint8_t flags, TMPEGAudioConfig_BitRates& rates) const {
    int32_t rate = BitRate;
    if (flags & total_bitrate_flag::kAudioAsLinearPCM) {
        // Uncompressed sound at 16 bits a sample needs channels * frequency * 16 bits per second:
        // two channels at 44100 make 1411200. The configured BitRate plays no part then.
        rate = GetAudioChannelCount(static_cast<uint8_t>(ChannelMode)) * SamplingFrequency * 16;
    }
    // The audio rate does not vary in either case, so all three values are the same.
    rates = {rate, rate, rate};
}

// ---- system and auto-choose list ---------------------------------------------------------------

void TMPEGSystemConfig::Reset() {
    StreamType = MPEGSystemEncoder_StreamType_MPEG1;
    StreamType_ReadOnly = false;
    EnableCommentText = false;
    CommentText.clear();
}

void TMPEGSystemConfig::Assign(const TMPEGConfigPersistent& source) {
    const auto* s = dynamic_cast<const TMPEGSystemConfig*>(&source);
    if (s == nullptr) AssignError(source);
    if (s != this) *this = *s;
}

void TMPEGConfig_WizardAutoChooseList::Reset() {
    // Clearing the lists along with their switches keeps old choices from coming back when a
    // switch is turned on again.
    EnableVideoSize = false;
    VideoSize.clear();
    EnableVideoGOP = false;
    VideoGOP.clear();
}

void TMPEGConfig_WizardAutoChooseList::Assign(const TMPEGConfigPersistent& source) {
    const auto* s = dynamic_cast<const TMPEGConfig_WizardAutoChooseList*>(&source);
    if (s == nullptr) AssignError(source);
    if (s != this) *this = *s;
}

// ---- whole settings ----------------------------------------------------------------------------

TMPEGConfig::TMPEGConfig()
    : autoChoose_(std::make_unique<TMPEGConfig_WizardAutoChooseList>()),
      video_(std::make_unique<TMPEGVideoConfig>()),
      audio_(std::make_unique<TMPEGAudioConfig>()),
      system_(std::make_unique<TMPEGSystemConfig>()) {
    // Reset uses the four parts without checking them, so they have to be created in the
    // initializer list before it runs.
    Reset();
}

TMPEGConfig::~TMPEGConfig() = default;

void TMPEGConfig::Reset() {
    Text.clear();
    WizardCategoryName.clear();
    WizardSubFormatName.clear();
    WizardCaption.clear();
    WizardDescription.clear();
    WizardTargetMedia = MPEGConfig_TargetMediaType_Unknown;
    WizardAutoCalcVideoBitRate = false;
    // The parts are reset in place and not replaced, so pointers to them stay valid.
    autoChoose_->Reset();
    OutputStreamType = MPEG_OutputStreamType_System_VideoAudio;
    OutputStreamType_ReadOnly = false;
    video_->Reset();
    audio_->Reset();
    system_->Reset();
}

void TMPEGConfig::Assign(const TMPEGConfigPersistent& source) {
    const auto* s = dynamic_cast<const TMPEGConfig*>(&source);
    if (s == nullptr) AssignError(source);
    if (s == this) return;
    // Copied field by field because the parts are held by pointer. A field added to this class
    // must be added here too, unlike in the part classes, whose member-wise copy picks it up.
    Text = s->Text;
    WizardCategoryName = s->WizardCategoryName;
    WizardSubFormatName = s->WizardSubFormatName;
    WizardCaption = s->WizardCaption;
    WizardDescription = s->WizardDescription;
    WizardTargetMedia = s->WizardTargetMedia;
    WizardAutoCalcVideoBitRate = s->WizardAutoCalcVideoBitRate;
    // Copies the contents into this object's own part, so the two settings share nothing and can
    // be changed independently.
    autoChoose_->Assign(*s->autoChoose_);
    OutputStreamType = s->OutputStreamType;
    OutputStreamType_ReadOnly = s->OutputStreamType_ReadOnly;
    video_->Assign(*s->video_);
    audio_->Assign(*s->audio_);
    system_->Assign(*s->system_);
}

void TMPEGConfig::GetFileExtension(AnsiString& ext) const {
    AnsiString videoExt, audioExt;
    video_->GetFileExtension(videoExt);
    audio_->GetFileExtension(audioExt);
    switch (OutputStreamType) {
        case MPEG_OutputStreamType_VideoOnly:
            ext = videoExt;
            break;
        case MPEG_OutputStreamType_AudioOnly:
            ext = audioExt;
            break;
        case MPEG_OutputStreamType_VideoAudio:
            // Two separate files result, so both extensions are shown as a pair, for example
            // [m1v+mp2]; this is a display form and not one usable extension.
            ext = "[" + videoExt + "+" + audioExt + "]";
            break;
        default:
            // Reached by the system output types, whatever they contain; an elementary stream
            // setting has no common container and gives an empty extension.
            ext = system_->StreamType == MPEGSystemEncoder_StreamType_ElementaryStream ? "" : "mpg";
            break;
    }
}


// The settings of one MPEG encode: video, audio and multiplex parts, the output stream type and
// the descriptive fields of a settings template, with what is derived from them (the encoders'
// configuration records, rate-control parameters, bit-rate ranges and totals, file extensions).
//
// Every class has Reset (the defaults; constructors call it) and Assign (a deep copy of every
// field, the unstreamed ones included). Owned objects are never replaced: setting one assigns
// into it. Properties ending in _ReadOnly are lock flags that the dialogs and the wizard honour;
// nothing here checks them. Which fields are streamed, in which order and under which names is
// declared in MPEGConfigProperties.h; the texts built from the settings are in MPEGConfigTexts.h.
// Nothing here throws except Assign from an object of another class (EConvertError).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Library/audio/MPEGAudioEncoderRecords.h"
#include "Library/core/EncoderTypes.h"
#include "Library/video/VideoEncodeConfig.h"
#include "platform/vcl/SysUtils.h"

enum TMPEGConfig_OutputStreamType : uint8_t {
    MPEG_OutputStreamType_VideoOnly,
    MPEG_OutputStreamType_AudioOnly,
    MPEG_OutputStreamType_VideoAudio,  // two elementary streams
    MPEG_OutputStreamType_System_VideoOnly,
    MPEG_OutputStreamType_System_AudioOnly,
    MPEG_OutputStreamType_System_VideoAudio,
};

enum TMPEGConfig_TargetMediaType : uint8_t {
    MPEGConfig_TargetMediaType_Unknown,
    MPEGConfig_TargetMediaType_CD_650MB,
    MPEGConfig_TargetMediaType_CD_700MB,
    MPEGConfig_TargetMediaType_CD_800MB,
    MPEGConfig_TargetMediaType_CD_74min,
    MPEGConfig_TargetMediaType_CD_80min,
    MPEGConfig_TargetMediaType_DVD_47GB,
    MPEGConfig_TargetMediaType_DVD_85GB,
};

bool OutputHasVideo(TMPEGConfig_OutputStreamType type);   // 0, 2, 3, 5
bool OutputHasAudio(TMPEGConfig_OutputStreamType type);   // 1, 2, 4, 5
bool OutputIsSystem(TMPEGConfig_OutputStreamType type);   // 3, 4, 5

// The rate part of the video encode configuration, in the record's field order.
struct TMPEGVideoConfig_RateControlParams {
    uint8_t MultipassVBRAlgorithm;
    uint8_t CBR;             // Boolean
    int32_t AvgBitRate;      // bit/s; -1 = none (the quality-driven modes)
    int32_t MaxBitRate;
    int32_t MinBitRate;
    uint8_t EnablePadding;   // Boolean
    double Quality;          // 0..100
    double QualityFactorP;   // 1 / max(0.01, q / 100 + 1) of the relative quality q
    double QualityFactorB;
    int32_t MaxPassCount;
};

// Average, maximum and minimum audio bit rate, bit/s.
struct TMPEGAudioConfig_BitRates {
    int32_t AvgBitRate;
    int32_t MaxBitRate;
    int32_t MinBitRate;
};

// Flags of TMPEGConfig::CalcTotalBitRate (and, bit 2, of TMPEGAudioConfig::GetBitRates).
namespace total_bitrate_flag {
constexpr uint8_t kNoContainerFactor = 1;   // container factor 1.0 always
constexpr uint8_t kSystemFactor = 2;        // the system factor even for elementary output
constexpr uint8_t kAudioAsLinearPCM = 4;
constexpr uint8_t kWithoutAudio = 8;
constexpr uint8_t kWithoutVideo = 16;
}  // namespace total_bitrate_flag

// The pack overhead of 2048-byte packs.
constexpr double kSystemContainerFactor = 2048.0 / 2012.0;

// Totals of a whole output, bit/s.
struct TMPEGConfig_TotalBitRate {
    uint8_t CBR;  // Boolean
    int32_t TotalAvgBitRate;  // -1 = not known (a quality-driven video rate)
    int32_t TotalMaxBitRate;
    int32_t TotalMinBitRate;
    int32_t LimitedMinBitRate;
    int32_t LimitedMaxBitRate;
    int32_t LimitedMinAvgBitRate;
    TMPEGVideoConfig_RateControlParams Video;
    int32_t AudioAvgBitRate;
    int32_t AudioMaxBitRate;
    int32_t AudioMinBitRate;
    double VideoContainerFactor;
    double AudioContainerFactor;
};

// The default matrices, row by row.
extern const uint8_t kDefaultIntraQuantizeMatrix[64];
extern const uint8_t kDefaultNonIntraQuantizeMatrix[64];

// The part of the settings every persistent settings class shares.
class TMPEGConfigPersistent {
  public:
    virtual ~TMPEGConfigPersistent() = default;
    virtual void Reset() = 0;
    // Copies Source when it is of the same class; otherwise the base's assign fails with
    // EConvertError ("Cannot assign a %s to a %s").
    virtual void Assign(const TMPEGConfigPersistent& source) = 0;
    virtual const char* ClassName() const = 0;

  protected:
    [[noreturn]] void AssignError(const TMPEGConfigPersistent& source) const;
};

class TMPEGVideoConfig : public TMPEGConfigPersistent {
  public:
    TMPEGVideoConfig() { Reset(); }
    void Reset() override;
    void Assign(const TMPEGConfigPersistent& source) override;
    const char* ClassName() const override { return "TMPEGVideoConfig"; }

    // "m1v" or "m2v".
    void GetFileExtension(AnsiString& ext) const;
    // Max, Min and MinAvg of the current rate mode; a Max of 0 is 100000000; with ApplyLevelLimit
    // an MPEG-2 stream of a known profile and level is capped at its maximum bit rate.
    void GetBitRateRange(bool applyLevelLimit, int32_t& maxRate, int32_t& minRate,
                         int32_t& minAvg) const;
    void GetRateControlParams(TMPEGVideoConfig_RateControlParams& params) const;
    // Stores the rates into the fields of the current rate mode.
    void SetBitRates(int32_t avg, int32_t maxRate, int32_t minRate);

    // Published, in stream order.
    TMPEGVideoEncoder_StreamType StreamType;
    bool StreamType_ReadOnly;
    int32_t Width;
    bool Width_ReadOnly;
    int32_t Height;
    bool Height_ReadOnly;
    int32_t YUVFormat;
    bool YUVFormat_ReadOnly;
    int32_t DC_prec;
    bool DC_prec_ReadOnly;
    TMPEGVideoEncoder_VideoEncodeMode VideoEncodeMode;
    bool VideoEncodeMode_ReadOnly;
    int32_t FrameRate;
    bool FrameRate_ReadOnly;
    int32_t AspectRatio;
    bool AspectRatio_ReadOnly;
    TMPEGVideoEncoder_RateControlMode RateControlMode;
    bool RateControlMode_ReadOnly;
    int32_t MaxBitRate;
    bool MaxBitRate_ReadOnly;
    int32_t MinBitRate;
    bool MinBitRate_ReadOnly;
    int32_t MinAvgBitRate;
    bool MinAvgBitRate_ReadOnly;
    int32_t CBR_BitRate;
    TMPEGVideoEncoder_MultipassVBRAlgorithm VBR_MultipassVBRAlgorithm;
    int32_t VBR_AvgBitRate;
    int32_t VBR_MaxBitRate;
    int32_t VBR_MinBitRate;
    int32_t VBR_MaxPassCount;
    bool VBR_EnablePadding;
    int32_t MVBR_MaxBitRate;
    int32_t MVBR_MinBitRate;
    bool MVBR_EnablePadding;
    int32_t AVBR_MaxBitRate;
    int32_t AVBR_MinBitRate;
    bool AVBR_EnablePadding;
    int32_t CQ_MaxBitRate;
    int32_t CQ_MinBitRate;
    bool CQ_EnablePadding;
    int32_t VBVBufferSize;
    bool VBVBufferSize_ReadOnly;
    int32_t GOP_SeqHeaderInterval;
    bool GOP_SeqHeaderInterval_ReadOnly;
    int32_t GOP_I_FrameCount;
    bool GOP_I_FrameCount_ReadOnly;
    int32_t GOP_P_FrameCount;
    bool GOP_P_FrameCount_ReadOnly;
    int32_t GOP_B_FrameCount;
    bool GOP_B_FrameCount_ReadOnly;
    bool GOP_BitStreamForEdit;
    bool GOP_BitStreamForEdit_ReadOnly;
    int32_t GOP_MaxFrameCount;
    bool GOP_MaxFrameCount_ReadOnly;
    bool QuantizeMatrix_Intra_ReadOnly;
    bool QuantizeMatrix_NonIntra_ReadOnly;
    int32_t Profile;
    bool Profile_ReadOnly;
    int32_t Level;
    bool Level_ReadOnly;
    int32_t VideoFormat;
    bool VideoFormat_ReadOnly;
    int32_t DisplayWidth;
    bool DisplayWidth_ReadOnly;
    int32_t DisplayHeight;
    bool DisplayHeight_ReadOnly;
    TMPEGVideoEncoder_MotionSearchSpeed MotionSearchSpeed;
    bool MotionSearch_AlwaysHalfPel;
    bool UseFloatDCT;
    bool QuantizeMode;
    int32_t QuantizeModeVal_Intra;     // percent
    int32_t QuantizeModeVal_NonIntra;  // percent
    bool YUVBasicYCbCr;

    // Defined values (streamed after the published ones, always).
    uint8_t QuantizeMatrix_Intra[64];
    uint8_t QuantizeMatrix_NonIntra[64];
    double VBR_Quality_P;
    double VBR_Quality_B;
    double MVBR_Quality_P;
    double MVBR_Quality_B;
    double AVBR_Quality;
    double CQ_Quality;
    double CQ_Quality_P;
    double CQ_Quality_B;

    // Not streamed: a saved file does not keep these.
    bool MotionSearch_OptimizeHalfPel;
    bool OptimizeBitrateControl;
    bool MPEG1Ext_DC11bit;
    double IntraSensitivity_Progressive_P;
    double IntraSensitivity_Progressive_B;
    double IntraSensitivity_Interlace_P;
    double IntraSensitivity_Interlace_B;
    bool YUVConvert_ChromaLPF;
    bool VBR_ConstantCQMode;
    bool VBR_CQCorrection_Enabled;
    double VBR_CQCorrection_TargetCQ;
    double VBR_CQCorrection_Down;
    double VBR_CQCorrection_Up;
};

class TMPEGAudioConfig : public TMPEGConfigPersistent {
  public:
    TMPEGAudioConfig() { Reset(); }
    void Reset() override;
    void Assign(const TMPEGConfigPersistent& source) override;
    const char* ClassName() const override { return "TMPEGAudioConfig"; }

    // "mpa", "mp2", "mp3", "ac3" or "wav" by stream type; empty for an unknown type.
    void GetFileExtension(AnsiString& ext) const;
    // All three BitRate; with Flags bit 2 (kAudioAsLinearPCM) the linear PCM rate
    // channels x SamplingFrequency x 16.
    void GetBitRates(uint8_t flags, TMPEGAudioConfig_BitRates& rates) const;

    TMPEGAudioEncoder_StreamType StreamType;
    bool StreamType_ReadOnly;
    int32_t SamplingFrequency;
    bool SamplingFrequency_ReadOnly;
    int32_t ChannelMode;
    bool ChannelMode_ReadOnly;
    bool CantUseMono;
    int32_t BitRate;
    bool BitRate_ReadOnly;
    bool CalcCRC;
    bool CalcCRC_ReadOnly;
    bool OriginalFlag;
    bool OriginalFlag_ReadOnly;
    bool CopyrightFlag;
    bool CopyrightFlag_ReadOnly;
    bool PrivateFlag;
    bool PrivateFlag_ReadOnly;
    int32_t EmphasisType;
    bool EmphasisType_ReadOnly;
};

class TMPEGSystemConfig : public TMPEGConfigPersistent {
  public:
    TMPEGSystemConfig() { Reset(); }
    void Reset() override;
    void Assign(const TMPEGConfigPersistent& source) override;
    const char* ClassName() const override { return "TMPEGSystemConfig"; }

    TMPEGSystemEncoder_StreamType StreamType;
    bool StreamType_ReadOnly;
    bool EnableCommentText;
    AnsiString CommentText;
};

// One frame size the wizard may choose from a minimum video bit rate on; a new item is all zero.
struct TMPEGConfig_WizardAutoChooseVideoSizeItem {
    int32_t MinVideoBitRate = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    TMPEGVideoEncoder_VideoEncodeMode VideoEncodeMode = MPEGVideoEncoder_VideoEncodeMode_Progressive;
    int32_t FrameRate = 0;
    int32_t AspectRatio = 0;
};

// One GOP shape the wizard may choose from a minimum video bit rate on.
struct TMPEGConfig_WizardAutoChooseVideoGOPItem {
    int32_t MinVideoBitRate = 0;
    int32_t GOP_I_FrameCount = 0;
    int32_t GOP_P_FrameCount = 0;
    int32_t GOP_B_FrameCount = 0;
};

class TMPEGConfig_WizardAutoChooseList : public TMPEGConfigPersistent {
  public:
    TMPEGConfig_WizardAutoChooseList() { Reset(); }
    void Reset() override;
    void Assign(const TMPEGConfigPersistent& source) override;
    const char* ClassName() const override { return "TMPEGConfig_WizardAutoChooseList"; }

    bool EnableVideoSize;
    std::vector<TMPEGConfig_WizardAutoChooseVideoSizeItem> VideoSize;
    bool EnableVideoGOP;
    std::vector<TMPEGConfig_WizardAutoChooseVideoGOPItem> VideoGOP;
};

class TMPEGConfig : public TMPEGConfigPersistent {
  public:
    TMPEGConfig();
    ~TMPEGConfig() override;
    void Reset() override;
    void Assign(const TMPEGConfigPersistent& source) override;
    const char* ClassName() const override { return "TMPEGConfig"; }

    // The video extension, the audio one, "[video+audio]" for two elementary streams, and for
    // system output "mpg", or empty when the system type is the elementary stream. No dot.
    void GetFileExtension(AnsiString& ext) const;
    void CalcTotalBitRate(uint8_t flags, TMPEGConfig_TotalBitRate& total) const;
    void GetVideoEncodeConfig(TMPEGVideoEncoder_EncodeConfig& config) const;
    void GetAudioEncodeConfig(TMPEGAudioEncoder_EncodeConfig& config) const;
    void GetSystemEncodeConfig(TMPEGSystemEncoder_EncodeConfig& config) const;

    // Texts of MPEGConfigTexts.cpp.
    void GetConfigSummary(AnsiString& text) const;
    void GetWizardCategory(const AnsiString& templateFileName, AnsiString& text) const;
    void GetWizardSubFormatName(AnsiString& text) const;
    void GetWizardCaption(const AnsiString& templateFileName, AnsiString& text) const;
    void GetWizardDescription(AnsiString& text) const;
    int32_t CalcRecordSeconds(TMPEGConfig_TargetMediaType media, bool asPCM, bool longest) const;
    int32_t CalcRecordMinutes(TMPEGConfig_TargetMediaType media, bool asPCM, bool longest) const;

    // Owned objects; their setters assign into them.
    TMPEGVideoConfig& Video() { return *video_; }
    const TMPEGVideoConfig& Video() const { return *video_; }
    void SetVideo(const TMPEGVideoConfig& v) { video_->Assign(v); }
    TMPEGAudioConfig& Audio() { return *audio_; }
    const TMPEGAudioConfig& Audio() const { return *audio_; }
    void SetAudio(const TMPEGAudioConfig& a) { audio_->Assign(a); }
    TMPEGSystemConfig& System() { return *system_; }
    const TMPEGSystemConfig& System() const { return *system_; }
    void SetSystem(const TMPEGSystemConfig& s) { system_->Assign(s); }
    TMPEGConfig_WizardAutoChooseList& WizardAutoChooseList() { return *autoChoose_; }
    const TMPEGConfig_WizardAutoChooseList& WizardAutoChooseList() const { return *autoChoose_; }
    void SetWizardAutoChooseList(const TMPEGConfig_WizardAutoChooseList& l) {
        autoChoose_->Assign(l);
    }

    AnsiString Text;
    AnsiString WizardCategoryName;
    AnsiString WizardSubFormatName;
    AnsiString WizardCaption;
    AnsiString WizardDescription;
    TMPEGConfig_TargetMediaType WizardTargetMedia;
    bool WizardAutoCalcVideoBitRate;
    TMPEGConfig_OutputStreamType OutputStreamType;
    bool OutputStreamType_ReadOnly;

  private:
    std::unique_ptr<TMPEGConfig_WizardAutoChooseList> autoChoose_;
    std::unique_ptr<TMPEGVideoConfig> video_;
    std::unique_ptr<TMPEGAudioConfig> audio_;
    std::unique_ptr<TMPEGSystemConfig> system_;
};

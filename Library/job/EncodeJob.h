// One encode job: the MPEG settings, the sources with their ranges and filter settings, the
// output file and the settings of the other output kinds; and the answers every output driver
// asks before reading (range lists, frame counts and rates, output names).
//
// The source readers' formats enter as TJobVideoFormat / TJobAudioFormat: the few fields of a
// reader's format the job's arithmetic needs, so the job does not open files to answer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Library/config/MPEGConfig.h"
#include "Library/job/DeinterlaceExList.h"
#include "Library/job/ForceIPict.h"
#include "Library/job/ImageArrange.h"
#include "Library/job/SourceFilterSettings.h"
#include "Library/wave/WaveExtensibleTypes.h"

enum TMPEGEncodeJob_OutputFileType : uint8_t {
    MPEGEncodeJob_OutputFileType_MPEG,
    MPEGEncodeJob_OutputFileType_AVI,
    MPEGEncodeJob_OutputFileType_WAVE,
    MPEGEncodeJob_OutputFileType_Graphic,
};

enum TMPEGEncodeJob_OutputConfig_Graphic_OutputType : uint8_t {
    MPEGEncodeJob_OutputGraphicConfig_OutputType_BMP,
    MPEGEncodeJob_OutputGraphicConfig_OutputType_PPM,
    MPEGEncodeJob_OutputGraphicConfig_OutputType_TGA,
    MPEGEncodeJob_OutputGraphicConfig_OutputType_JPEG,
};

// Inclusive ranges of source frames (or sample frames); output positions run through them in
// order without gaps.
struct TJobSourceRange {
    int64_t First = 0;
    int64_t Last = 0;
    bool operator==(const TJobSourceRange&) const = default;
};
using TJobSourceRangeList = std::vector<TJobSourceRange>;

struct TJobVideoFormat {
    bool Valid = false;
    long double FrameRate = 0;
    int64_t FirstFrame = 0;
    int64_t LastFrame = -1;
};

struct TJobAudioFormat {
    bool Valid = false;
    WAVEFORMATEX WaveFormat{};
    int64_t FirstSample = 0;
    int64_t LastSample = -1;
};

namespace jobrange {
// Last replaced by the stream's last position when it is below First.
TJobSourceRange Clamp(TJobSourceRange range, int64_t streamLast);
int64_t Length(const TJobSourceRangeList& list);
// The parts of list that map to output positions startPos..endPos, in order, empty parts left out.
TJobSourceRangeList Extract(const TJobSourceRangeList& list, int64_t startPos, int64_t endPos);
}  // namespace jobrange

struct TMPEGEncodeJob_Source_SubRange {
    long double StartTime = 0;  // seconds
    long double Length = 0;     // seconds
    bool operator==(const TMPEGEncodeJob_Source_SubRange&) const = default;
};

struct TMPEGEncodeJob_Source_Range {
    bool Enabled = false;
    long double StartTime = 0;
    long double EndTime = -1.0L;  // below StartTime: to the end of the stream
    std::vector<TMPEGEncodeJob_Source_SubRange> SubRangeList;
    std::string LastSourceFileName;
    bool operator==(const TMPEGEncodeJob_Source_Range&) const = default;
};

TJobSourceRangeList BuildVideoSourceRangeList(const TMPEGEncodeJob_Source_Range& range,
                                              const TJobVideoFormat& format);
TJobSourceRangeList BuildAudioSourceRangeList(const TMPEGEncodeJob_Source_Range& range,
                                              const TJobAudioFormat& format,
                                              long double videoFrameRate);

struct TMPEGEncodeJob_Source_Video {
    std::string SourceFileName;
    TMPEGEncodeJob_Source_Range SourceRange;
    bool InterlaceImage = false;
    bool TopFieldFirst = false;
    uint32_t AspectRatio = 1;
    TMPEGEncodeJob_Source_Video_ImageArrange ImageArrange;
    bool EnableNoiseReduction = false;
    int32_t NoiseReduction = 20;
    int32_t NoiseReductionRange = 1;
    int32_t NoiseReduction3D = 20;
    bool NoiseReduction3DHiCQ = false;
    bool EnableEdgePower = false;
    int32_t EdgePowerX = 0;
    int32_t EdgePowerY = 0;
    bool EdgePowerField = false;
    bool EnableDeinterlace = false;
    TVideoFilter_DeinterlaceType Deinterlace = VideoFilter_Deinterlace_None;
    TMPEGEncodeJob_Source_Video_DeinterlaceEx DeinterlaceEx;
    TMPEGEncodeJob_Source_Video_Clipping Clipping;
    bool EnableGhostReduction = false;
    TMPEGEncodeJob_Source_Video_GhostReduction GhostReduction;
    TMPEGEncodeJob_Source_Video_ColorCorrection ColorCorrection;
    bool EnableForceIPict = false;
    TMPEGEncodeJob_Source_Video_ForceIPict ForceIPict;
    bool AutoForceIPict = true;
    bool AutoForceIPict_NewGroupMode = false;
    bool Enable32Pulldown = false;
    bool NoConvertFrameRate = false;

    // The field-rate methods make one picture per field.
    static bool IsFieldRateDeinterlace(TVideoFilter_DeinterlaceType type) { return type >= 11 && type <= 16; }
    // The source rate as the job delivers it: the inverse-telecine ratio when its list is active
    // (or when asked and it is enabled), doubled for a field-rate deinterlace, x1.25 for 3:2.
    long double DeliveredFrameRate(long double sourceRate, bool applyInverseTelecineWhenEnabled) const;
};

struct TMPEGEncodeJob_Source_Audio {
    std::string SourceFileName;
    TMPEGEncodeJob_Source_Range SourceRange;
    TMPEGEncodeJob_Source_Audio_Effect Effect;
};

struct TMPEGEncodeJob_Source {
    TMPEGEncodeJob_Source_Video Video;
    TMPEGEncodeJob_Source_Audio Audio;
};

struct TMPEGEncodeJob_OutputConfig_AVI {
    std::string OutputFileName;
    bool EnableVideo = false;
    uint32_t VideoCodecHandler = 0;
    int32_t VideoKeyFrameRate = 0, VideoDataRate = 0, VideoQuality = 0;
    bool VideoEnableForceKeyFrame = false, VideoEnableForceCopyFrame = false;
    bool EnableAudio = false;
    int32_t InterleaveFrames = 0;
    std::vector<uint8_t> VideoCodecConfig;
    std::vector<uint8_t> AudioFormat;
    void Reset() { *this = {}; }
};

struct TMPEGEncodeJob_OutputConfig_Wave {
    std::string OutputFileName;
    std::vector<uint8_t> Format;
    void Reset() { *this = {}; }
};

struct TMPEGEncodeJob_OutputConfig_Graphic {
    TMPEGEncodeJob_OutputConfig_Graphic_OutputType OutputType =
        MPEGEncodeJob_OutputGraphicConfig_OutputType_BMP;
    std::string OutputFileName;
    int32_t JPEGCompressionQuality = 80;
    void Reset() { *this = {}; }
    // The name without its extension, "-%.7d" of index, then the extension.
    std::string GetFileName(int64_t index) const;
    std::string GetFileExtension() const;  // ".bmp" ...; empty for an unknown type
};

struct TJobEncodeInfo {
    int64_t SourceFrameCount = 0;
    int64_t VideoFrameCount = 0;
    long double SourceFrameRate = 0;
    int64_t OutputFrameCount = 0;
    long double OutputFrameRate = 0;
    WAVEFORMATEX SourceWaveFormat{};
    WAVEFORMATEX OutputWaveFormat{};
};

class TMPEGEncodeJob {
public:
    TMPEGEncodeJob();
    ~TMPEGEncodeJob();
    TMPEGEncodeJob(const TMPEGEncodeJob&) = delete;
    TMPEGEncodeJob& operator=(const TMPEGEncodeJob&) = delete;

    TMPEGConfig& MPEG() { return *mpeg_; }
    const TMPEGConfig& MPEG() const { return *mpeg_; }
    std::vector<TMPEGEncodeJob_Source> SourceList;
    std::string OutputFileName;
    TMPEGEncodeJob_OutputFileType OutputFileType = MPEGEncodeJob_OutputFileType_MPEG;
    TMPEGEncodeJob_OutputConfig_AVI OutputConfig_AVI;
    TMPEGEncodeJob_OutputConfig_Wave OutputConfig_Wave;
    TMPEGEncodeJob_OutputConfig_Graphic OutputConfig_Graphic;
    // Not streamed and not copied: the job that made the temporary audio file deletes it.
    bool DeleteAudioSourceFile = false;

    void Reset();
    void Assign(const TMPEGEncodeJob& source);

    // Frame counts and rates of the first source, whose readers' formats are given.
    void GetEncodeInfo(const TJobVideoFormat& video, const TJobAudioFormat& audio,
                       TJobEncodeInfo& info) const;
    // 16-bit PCM at the MPEG audio rate and channel count.
    void GetOutputWaveFormat(WAVEFORMATEX& format) const;
    // By output kind; empty for an unknown one.
    std::string GetOutputFileName(int outputType) const;
    std::string GetOutputFileCaption(int outputType) const;

private:
    std::unique_ptr<TMPEGConfig> mpeg_;
};

/*
 * Holds the state and the rules of the job wizard apart from its pages: one job, the template list
 * and the formats of the opened sources. A template fills the job's MPEG settings, opening a
 * source adds file names and formats, and SourceNext then fits frame rate and encode mode to the
 * content type. The later methods turn duration and bit rates into file sizes and back. The flag
 * contentPending_ links the steps: a new template, source or content type sets it, and SourceNext
 * uses it up.
 */
#include "encoder/wizard/JobWizard.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "Library/avi/AVIFileReader.h"
#include "Library/config/MPEGConfigTexts.h"
#include "Library/demux/MPEGDemultiplexerStream.h"
#include "Library/job/ImageArrange.h"
#include "platform/vcl/SysUtils.h"

namespace {

// An empty name matches nothing, not even another empty one, so a search for "" finds no template.
bool FileNameIs(const std::string& a, const std::string& b) { return !a.empty() && a == b; }

long double RateOf(int32_t code) {
    switch (code) {
        case 1: return 24000.0L / 1001.0L;
        case 2: return 24.0L;
        case 3: return 25.0L;
        case 4: return 30000.0L / 1001.0L;
        case 5: return 30.0L;
        default: return 0;
    }
}

// The first character lands in the lowest byte, the order a little-endian file stores it in:
// "vids" becomes 0x73646976. The text must have at least four characters.
uint32_t FourCC(const char* s) {
    return static_cast<uint32_t>(s[0]) | static_cast<uint32_t>(s[1]) << 8 |
           static_cast<uint32_t>(s[2]) << 16 | static_cast<uint32_t>(s[3]) << 24;
}

// The top-field-first flag of an MPEG file's video sequence; false when it is not one.
bool ProbeMPEGFieldOrder(const std::string& fileName, bool& topFieldFirst) {
    try {
        auto stream = TMPEGDemultiplexerStream::CreateFromFile(Utf8ToWide(fileName), false, 0,
                                                               stream_kind::kMPEGVideo);
        // Without a picture width there is no video sequence to ask, and topFieldFirst keeps the
        // caller's value.
        if (stream->Info().Video.HorizontalSize <= 0) return false;
        topFieldFirst = stream->Info().Video.TopFieldFirst != 0;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// DV in AVI is bottom field first.
bool ProbeDVAVI(const std::string& fileName) {
    try {
        TAVIFileReader avi(Utf8ToWide(fileName));
        for (const auto& s : avi.Streams) {
            // An "iavs" stream carries DV picture and sound interleaved, while "vids" is a plain
            // video stream whose handler names the codec. The comparison is case-sensitive, hence
            // the spelled-out list.
            if (s.Header.Type == FourCC("iavs") && s.Header.Handler == FourCC("dvsd")) return true;
            if (s.Header.Type == FourCC("vids"))
                for (const char* h : {"dvsd", "CDVC", "IPDV", "pdvc"})
                    if (s.Header.Handler == FourCC(h)) return true;
        }
    } catch (const std::exception&) {
    }
    return false;
}

TJobVideoFormat JobVideo(const TVideoFormat& f) {
    TJobVideoFormat v;
    v.Valid = f.CanRead;
    v.FrameRate = f.FrameRate;
    v.FirstFrame = f.FirstFrame;
    v.LastFrame = f.LastFrame;
    return v;
}

TJobAudioFormat JobAudio(const TAudioFormat& f) {
    TJobAudioFormat a;
    a.Valid = f.CanRead;
    a.WaveFormat.wFormatTag = f.FormatTag;
    a.WaveFormat.nChannels = f.Channels;
    a.WaveFormat.nSamplesPerSec = f.SamplesPerSec;
    a.WaveFormat.nAvgBytesPerSec = f.AvgBytesPerSec;
    a.WaveFormat.nBlockAlign = f.BlockAlign;
    a.WaveFormat.wBitsPerSample = f.BitsPerSample;
    a.FirstSample = f.FirstSample;
    a.LastSample = f.LastSample;
    return a;
}

// Whether any of the members differs between a and b.
template <typename T, typename... M>
bool Differs(const T& a, const T& b, M T::*... members) {
    // The fold expression compares member by member and stops at the first difference.
    return ((a.*members != b.*members) || ...);
}

bool MediaUsesSystemFactor(TMPEGConfig_TargetMediaType media) {
    return media == MPEGConfig_TargetMediaType_CD_74min ||
           media == MPEGConfig_TargetMediaType_CD_80min ||
           media == MPEGConfig_TargetMediaType_DVD_47GB;
}

}  // namespace

// LastFrame is inclusive, so 100 frames give 99 and an empty clip gives -1. The scale must not be
// zero; 30000 over 1001 gives about 29.97 frames per second.
TVideoFormat MakeVideoFormat(int32_t width, int32_t height, uint32_t rate, uint32_t scale, int64_t frameCount) {
    TVideoFormat video;
    video.Opened = video.CanRead = true;
    video.Width = width;
    video.Height = height;
    video.Rate = rate;
    video.Scale = scale;
    video.FrameRate = static_cast<long double>(rate) / scale;
    video.LastFrame = frameCount - 1;
    return video;
}

// Describes 16-bit PCM: two channels at 44100 Hz give a BlockAlign of 4 and 176400 bytes per
// second. LastSample is inclusive, like LastFrame.
TAudioFormat MakeAudioFormat(uint16_t channels, uint32_t samplesPerSec, int64_t sampleCount) {
    TAudioFormat audio;
    audio.Opened = audio.CanRead = true;
    audio.FormatTag = 1;
    audio.Channels = channels;
    audio.SamplesPerSec = samplesPerSec;
    audio.BitsPerSample = 16;
    audio.BlockAlign = static_cast<uint16_t>(channels * 2);
    audio.AvgBytesPerSec = samplesPerSec * audio.BlockAlign;
    audio.LastSample = sampleCount - 1;
    return audio;
}

// Finds the entry to take when a separator line was chosen, by moving on in the direction the user
// came from. With 8 entries, separator 3 leads from entry 4 to 2 and from entry 2 to 4.
int SeparatorChoiceTarget(int separator, int count, int currentEntry) {
    const bool up = separator == count - 1 || separator + 1 == currentEntry;
    const int target = up ? separator - 1 : separator + 1;
    // A separator at index 0 reached from entry 1 has nothing above it, so the current entry
    // stays.
    return target < 0 ? currentEntry : target;
}

std::vector<std::string> OutputFilesToConfirm(const TMPEGEncodeJob& job) {
    const TMPEGConfig& c = job.MPEG();
    // Separate video and audio output writes two files, each named after the job's output with its
    // own extension, so both have to be confirmed. Other output types write under the output name
    // itself.
    if (c.OutputStreamType != MPEG_OutputStreamType_VideoAudio) return {job.OutputFileName};
    std::string videoExt, audioExt;
    c.Video().GetFileExtension(videoExt);
    c.Audio().GetFileExtension(audioExt);
    std::filesystem::path name(job.OutputFileName);
    return {std::filesystem::path(name).replace_extension("." + videoExt).string(),
            std::filesystem::path(name).replace_extension("." + audioExt).string()};
}

// Tries the flags of an MPEG file first, then DV in AVI, whose order is fixed. False means the
// file does not tell, and OpenVideoSource then falls back on the measurement.
bool ProbeSourceFieldOrder(const std::string& fileName, bool& topFieldFirst) {
    if (ProbeMPEGFieldOrder(fileName, topFieldFirst)) return true;
    if (!ProbeDVAVI(fileName)) return false;
    topFieldFirst = false;
    return true;
}

TJobWizard::TJobWizard(const std::string& templateFileName, const std::string& templateFolder) {
    NewJob();
    LoadBuiltInTemplates(Templates);
    if (!templateFolder.empty()) ScanTemplateFolder(templateFolder, Templates);
    DefaultTemplate = FindTemplate(templateFileName);
    // The fallback is the NTSC Video CD template. When that is not in the list either,
    // DefaultTemplate stays null.
    if (!DefaultTemplate) DefaultTemplate = FindTemplate(GetDefaultTemplateFileName("$$VCD\\$$NTSC"));
}

// Replaces the whole job, so references into the old one are dead afterwards. The templates and
// the selection live outside the job and stay.
void TJobWizard::NewJob() {
    job_ = std::make_unique<TMPEGEncodeJob>();
    job_->SourceList[0].Video.ImageArrange.ArrangeType = MPEGVideoConfig_ImageArrangeType_FullScreen;
    contentType_ = kContentVideo;
}

// The pointer returned is not owned by the caller; it is good as long as Templates keeps the item.
TTemplateItem* TJobWizard::FindTemplate(const std::string& fileName) const {
    for (const auto& t : Templates)
        if (FileNameIs(t->FileName, fileName)) return t.get();
    return nullptr;
}

void TJobWizard::SelectTemplate(TTemplateItem* item) {
    CurrentTemplate = item;
    // A null item clears the selection but leaves the job's settings and DefaultTemplate as they
    // were.
    if (!item) return;
    DefaultTemplate = item;
    job_->MPEG().Assign(*item->Settings);
    // The settings just assigned know nothing of the source, so SourceNext has to fit them to the
    // content again.
    contentPending_ = true;
    ApplyOutputExtension();
}

void TJobWizard::ApplyOutputExtension() {
    const std::filesystem::path out(job_->OutputFileName);
    // A name without a folder has not been fully set yet and is left alone.
    if (out.has_parent_path() && out.has_filename()) {
        std::string ext;
        job_->MPEG().GetFileExtension(ext);
        job_->OutputFileName = std::filesystem::path(out).replace_extension("." + ext).string();
    }
}

// Compares the settings with their state before the expert dialog and switches off the automatic
// choices the user has overruled, so that later steps do not overwrite the values entered by hand.
void TJobWizard::ExpertSettingsChanged(const TMPEGEncodeJob& before) {
    TMPEGConfig& c = job_->MPEG();
    const TMPEGConfig& o = before.MPEG();
    using V = TMPEGVideoConfig;
    using A = TMPEGAudioConfig;
    using S = TMPEGSystemConfig;
    const bool rateChanged =
        Differs(c.Video(), o.Video(), &V::StreamType, &V::StreamType_ReadOnly, &V::RateControlMode,
                &V::RateControlMode_ReadOnly, &V::CBR_BitRate, &V::VBR_AvgBitRate, &V::VBR_MaxBitRate,
                &V::VBR_MinBitRate, &V::MVBR_MaxBitRate, &V::MVBR_MinBitRate, &V::AVBR_MaxBitRate,
                &V::AVBR_MinBitRate, &V::CQ_MaxBitRate, &V::CQ_MinBitRate, &V::Profile, &V::Profile_ReadOnly,
                &V::Level, &V::Level_ReadOnly) ||
        Differs(c.Audio(), o.Audio(), &A::StreamType, &A::StreamType_ReadOnly, &A::SamplingFrequency,
                &A::SamplingFrequency_ReadOnly, &A::ChannelMode, &A::ChannelMode_ReadOnly, &A::BitRate,
                &A::BitRate_ReadOnly) ||
        Differs(c.System(), o.System(), &S::StreamType, &S::StreamType_ReadOnly);
    const bool pictureChanged =
        Differs(c.Video(), o.Video(), &V::StreamType, &V::StreamType_ReadOnly, &V::Width, &V::Width_ReadOnly,
                &V::Height, &V::Height_ReadOnly, &V::VideoEncodeMode, &V::VideoEncodeMode_ReadOnly, &V::FrameRate,
                &V::FrameRate_ReadOnly, &V::AspectRatio, &V::AspectRatio_ReadOnly);
    const bool gopChanged =
        Differs(c.Video(), o.Video(), &V::GOP_SeqHeaderInterval, &V::GOP_SeqHeaderInterval_ReadOnly,
                &V::GOP_I_FrameCount, &V::GOP_I_FrameCount_ReadOnly, &V::GOP_P_FrameCount,
                &V::GOP_P_FrameCount_ReadOnly, &V::GOP_B_FrameCount, &V::GOP_B_FrameCount_ReadOnly,
                &V::GOP_BitStreamForEdit, &V::GOP_BitStreamForEdit_ReadOnly, &V::GOP_MaxFrameCount,
                &V::GOP_MaxFrameCount_ReadOnly);
    TMPEGConfig_WizardAutoChooseList& choose = c.WizardAutoChooseList();
    if (rateChanged) c.WizardAutoCalcVideoBitRate = false;
    if (pictureChanged) {
        // A hand-set picture format ends both automatic choices, size and GOP, while a change of
        // the GOP alone keeps the size choice.
        choose.EnableVideoSize = choose.EnableVideoGOP = false;
        choose.VideoSize.clear();
        choose.VideoGOP.clear();
    }
    if (gopChanged) {
        choose.EnableVideoGOP = false;
        choose.VideoGOP.clear();
    }
    // With the rate settings unchanged, the automatic rate may still be on and is worked out again
    // for the new settings; after a rate change this call returns at once.
    ApplyAutoBitRate();
}

void TJobWizard::DeriveOutputName(const std::string& sourceFileName) {
    std::string ext;
    job_->MPEG().GetFileExtension(ext);
    const std::filesystem::path out(job_->OutputFileName);
    const std::filesystem::path source(sourceFileName);
    // With output /out/x.mpg and source /in/a.avi the name becomes /out/a.mpg, given the extension
    // "mpg". Without an output folder it lands beside the source.
    std::filesystem::path name = out.has_parent_path() ? out.parent_path() / source.filename() : source;
    name.replace_extension("." + ext);
    // The output folder takes every derived name, as in the main window, so that the first
    // source of a new job (whose output has no folder yet) goes there too.
    if (!OutputFolderName.empty()) name = std::filesystem::path(OutputFolderName) / name.filename();
    job_->OutputFileName = name.string();
}

// The checks that can refuse the source come before the first change to the job, so an invalid
// file or a cancelled field-order check leaves the job as it was.
void TJobWizard::OpenVideoSource(const std::string& fileName) {
    TVideoReader reader(fileName, 1);
    const TVideoFormat& format = reader.Format();
    if (!format.Opened || !format.CanRead || format.FrameRate < 0.0001L)
        throw Exception("Invalid video source");
    const bool interlaced = IsInterlacedTVFormat(format.Height, format.FrameRate);
    bool topFieldFirst = true;
    if (interlaced) {
        // The file's own information is tried first because the measurement has to read many
        // frames. With neither an answer from the file nor a successful check, EAbort ends the
        // opening; it is the exception VCL programs use for a silent stop.
        if (!ProbeSourceFieldOrder(fileName, topFieldFirst) &&
            (!FieldOrderCheck || !FieldOrderCheck(reader, topFieldFirst)))
            throw EAbort("");
    }
    TMPEGEncodeJob_Source_Video& v = job_->SourceList[0].Video;
    v.TopFieldFirst = topFieldFirst;
    v.InterlaceImage = interlaced;
    v.AspectRatio = static_cast<uint32_t>(GetDefaultAspectRatio(format.Width, format.Height));
    v.SourceRange.Enabled = false;
    v.DeinterlaceEx.Enabled = false;
    v.EnableForceIPict = false;
    // For an interlaced source just the non-interlaced type is exchanged, and other types the user
    // may have set stay. A progressive source gets the non-interlaced type in each case.
    if (interlaced && v.DeinterlaceEx.AutoType == MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_24fps_NonInterlace)
        v.DeinterlaceEx.AutoType = MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_24fps_Interlace;
    else if (!interlaced)
        v.DeinterlaceEx.AutoType = MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_24fps_NonInterlace;
    v.SourceFileName = fileName;
    contentPending_ = true;
    videoFormat_ = format;
    // Progressive material near 24 frames per second is taken for film: 23.976 is 0.024 away and
    // passes, 25 does not.
    contentType_ = !interlaced && std::fabs(static_cast<double>(format.FrameRate) - 24.0) < 0.5
                       ? kContentFilm
                       : kContentVideo;
    DeriveOutputName(fileName);
    OutputConfirmed = false;
    try {
        // The video file is also tried as the audio source. Having no usable sound is no error,
        // but the name must then be cleared, or the audio file of the previous source would stay
        // in the job.
        OpenAudioSource(fileName);
    } catch (const std::exception&) {
        job_->SourceList[0].Audio.SourceFileName.clear();
    }
}

void TJobWizard::OpenAudioSource(const std::string& fileName) {
    TAudioReader reader(fileName, 1);
    if (!reader.Format().Opened || !reader.Format().CanRead) throw Exception("Invalid audio source");
    TMPEGEncodeJob_Source_Audio& a = job_->SourceList[0].Audio;
    a.SourceRange.Enabled = false;
    a.SourceFileName = fileName;
    contentPending_ = true;
    audioFormat_ = reader.Format();
    const bool hasVideo = !job_->SourceList[0].Video.SourceFileName.empty();
    // With a video in the job the output keeps the name derived from it; the audio file names the
    // output when there is no video or the output has no folder yet.
    if (!hasVideo || !std::filesystem::path(job_->OutputFileName).has_parent_path())
        DeriveOutputName(fileName);
    OutputConfirmed = false;
}

// Returns a bit set of the content types the current template can serve. An MPEG-2 template with
// frame rate code 4, height 480 and an unlocked encode mode gives 7, or 3 in the DVD category.
// Frame rate code 3 gives just 1, since there is no film counterpart to switch to.
int TJobWizard::ContentChoices() const {
    const TMPEGConfig& c = job_->MPEG();
    const TMPEGVideoConfig& v = c.Video();
    const bool mpeg2 = v.StreamType == MPEGVideoEncoder_StreamType_MPEG2;
    const int32_t fr = v.FrameRate;
    const bool film = fr == 1 || fr == 2, video = fr == 4 || fr == 5;
    const bool pulldownCase = mpeg2 && film && !v.VideoEncodeMode_ReadOnly &&
                              v.VideoEncodeMode == MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown;
    const bool filmCase = mpeg2 && video && v.Height > 288 && !v.VideoEncodeMode_ReadOnly;
    int bits = 0;
    if (!film || pulldownCase) bits |= 1;
    if (film || filmCase) bits |= 2;
    const bool inverse = mpeg2 && video && v.VideoEncodeMode == MPEGVideoEncoder_VideoEncodeMode_Auto_Inv32Pulldown;
    if (mpeg2 && (inverse || pulldownCase || filmCase) && c.WizardCategoryName.find("$$DVD\\") == std::string::npos)
        bits |= 4;
    return bits;
}

void TJobWizard::SetContentType(int type) {
    contentType_ = type;
    contentPending_ = true;
}

void TJobWizard::SourceNext() {
    if (!contentPending_) return;
    // Cleared at once, so paging back and forth does not undo settings changed by hand since the
    // last run.
    contentPending_ = false;
    if (!videoFormat_.CanRead) return;
    TMPEGVideoConfig& v = job_->MPEG().Video();
    auto& di = job_->SourceList[0].Video.DeinterlaceEx;
    const bool interlacedSource = job_->SourceList[0].Video.InterlaceImage;
    const bool mpeg2 = v.StreamType == MPEGVideoEncoder_StreamType_MPEG2;
    const long double srcFPS = videoFormat_.FrameRate;
    const auto toVideoRate = [&] {
        if (mpeg2 && v.VideoEncodeMode == MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown &&
            (v.FrameRate == 1 || v.FrameRate == 2)) {
            // Film at code 1 with pulldown plays at the rate of code 4, and code 2 at that of code
            // 5, so the displayed rate stays the same when pulldown is dropped.
            v.FrameRate = v.FrameRate == 1 ? 4 : 5;
            v.VideoEncodeMode = MPEGVideoEncoder_VideoEncodeMode_Progressive;
        }
    };
    const auto toFilmRate = [&] {
        if (mpeg2 && v.VideoEncodeMode != MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown &&
            (v.FrameRate == 4 || v.FrameRate == 5)) {
            // The reverse of toVideoRate: codes 4 and 5 become 1 and 2, and the pulldown flags
            // make up the displayed rate.
            v.FrameRate = v.FrameRate == 4 ? 1 : 2;
            v.VideoEncodeMode = MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown;
        }
    };
    switch (contentType_) {
        case kContentVideo:
            // Must run before the encode mode is overwritten below, because it recognises a film
            // template by its pulldown mode.
            toVideoRate();
            v.VideoEncodeMode = mpeg2 && interlacedSource && v.Height > 288
                                    ? MPEGVideoEncoder_VideoEncodeMode_Interlace
                                    : MPEGVideoEncoder_VideoEncodeMode_Progressive;
            di.Enabled = di.AutoProcess = false;
            break;
        case kContentFilm:
            toFilmRate();
            // Tests whether the source carries film in a video rate, where four of five frames are
            // wanted: 29.97 * 0.8 = 23.976 matches code 1. A source already at 23.976 gives 19.18,
            // so the deinterlacer stays off.
            if ((v.FrameRate == 1 || v.FrameRate == 2) &&
                std::fabs(static_cast<double>(RateOf(v.FrameRate) - srcFPS * 0.8L)) < 0.1) {
                di.Enabled = di.AutoProcess = true;
                if (interlacedSource) {
                    di.AutoType = MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_24fps_Interlace;
                    if (v.Height > 288) {
                        di.AutoForceDeinterlaceType = VideoFilter_Deinterlace_None;
                        di.AutoDeinterlaceType = MPEGEncodeJob_Source_Video_DeinterlaceEx_Auto_Deinterlace_Auto_ExAnime;
                        di.AutoDeinterlaceThreshold = 300;
                    }
                } else {
                    di.AutoType = MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_24fps_NonInterlace;
                }
            } else {
                di.Enabled = di.AutoProcess = false;
            }
            break;
        case kContentMixed:
            // A progressive source near 24 frames per second has no video-rate parts to keep, so
            // it is treated as film.
            if (!interlacedSource && std::fabs(static_cast<double>(srcFPS) - 24.0) < 0.5) {
                toFilmRate();
            } else {
                toVideoRate();
                v.VideoEncodeMode = interlacedSource ? MPEGVideoEncoder_VideoEncodeMode_Auto_Inv32Pulldown
                                                     : MPEGVideoEncoder_VideoEncodeMode_Progressive;
            }
            di.Enabled = di.AutoProcess = false;
            break;
    }
}

// Length of the output in seconds, taken from the frames to be written and not from the source
// length. Zero means unknown, and SetVideoRateForSize then does nothing.
double TJobWizard::Duration() const {
    TJobEncodeInfo info;
    job_->GetEncodeInfo(JobVideo(videoFormat_), JobAudio(audioFormat_), info);
    if (info.OutputFrameRate <= 0) return 0;
    return static_cast<double>(info.OutputFrameCount / info.OutputFrameRate);
}

TJobWizard::TSizeEstimate TJobWizard::EstimateFileSizes(bool forMedia) const {
    const uint8_t flags =
        forMedia && MediaUsesSystemFactor(job_->MPEG().WizardTargetMedia) ? total_bitrate_flag::kSystemFactor : 0;
    TMPEGConfig_TotalBitRate total{};
    job_->MPEG().CalcTotalBitRate(flags, total);
    const double d = Duration();
    // Rates are in bits per second: 3600 seconds at 1150000 give 517500000 bytes. Fractions round
    // up.
    const auto bytes = [d](double rate) { return static_cast<int64_t>(std::ceil(d * rate / 8)); };
    TSizeEstimate e;
    e.Upper = bytes(total.LimitedMaxBitRate);
    if (total.CBR) {
        e.Size = bytes(total.TotalAvgBitRate);
        e.Lower = bytes(total.LimitedMinAvgBitRate);
    } else if (total.TotalAvgBitRate < 0) {
        e.Size = bytes(total.TotalMaxBitRate);
        e.IsAverage = false;
        e.Lower = bytes(total.TotalMinBitRate);
    } else {
        e.Size = bytes(total.TotalAvgBitRate);
        e.Lower = bytes(std::max(total.TotalMinBitRate, total.LimitedMinAvgBitRate));
        e.Upper = bytes(total.TotalMaxBitRate);
    }
    return e;
}

int64_t TJobWizard::EstimatedSize() const { return EstimateFileSizes(false).Size; }

double TJobWizard::MediaPercent() const {
    const int64_t capacity = GetTargetMediaTypeInfo(job_->MPEG().WizardTargetMedia).Capacity;
    // A target without a capacity has no fill level, so the result is 0 and CheckBitRatePage does
    // not report it as exceeded.
    if (capacity <= 0) return 0;
    return static_cast<double>(EstimateFileSizes(true).Size) / static_cast<double>(capacity) * 100.0;
}

void TJobWizard::MediaPercentRange(double& lower, double& upper) const {
    lower = upper = 0;
    const int64_t capacity = GetTargetMediaTypeInfo(job_->MPEG().WizardTargetMedia).Capacity;
    if (capacity <= 0) return;
    const TSizeEstimate e = EstimateFileSizes(true);
    lower = static_cast<double>(e.Lower) / static_cast<double>(capacity) * 100.0;
    upper = static_cast<double>(e.Upper) / static_cast<double>(capacity) * 100.0;
}

// Tells whether a wanted file size can be turned into a rate, which for video needs a mode that
// aims at a set average. Output without video passes too.
bool TJobWizard::CanAllocateBitRate() const {
    const TMPEGConfig& c = job_->MPEG();
    if (!OutputHasVideo(c.OutputStreamType)) return true;
    const auto mode = c.Video().RateControlMode;
    return mode == MPEGVideoEncoder_RateControlMode_CBR || mode == MPEGVideoEncoder_RateControlMode_VBR_2PASS ||
           mode == MPEGVideoEncoder_RateControlMode_Realtime_CBR;
}

TJobWizard::TVideoRateEdit TJobWizard::VideoRateEdit() const {
    TVideoRateEdit e;
    const TMPEGConfig& c = job_->MPEG();
    if (!OutputHasVideo(c.OutputStreamType)) return e;
    int32_t maxRate, minRate, minAvg;
    c.Video().GetBitRateRange(true, maxRate, minRate, minAvg);
    TMPEGVideoConfig_RateControlParams p{};
    c.Video().GetRateControlParams(p);
    // The range follows the mode: a constant rate may use the whole span, a mode without an
    // average edits its maximum, and an average must stay under the mode's own maximum.
    if (p.CBR) {
        e = {p.AvgBitRate, minAvg, maxRate, true};
    } else if (p.AvgBitRate < 0) {
        e = {p.MaxBitRate, p.MinBitRate, maxRate, false};
    } else {
        e = {p.AvgBitRate, std::max(p.MinBitRate, minAvg), p.MaxBitRate, true};
    }
    return e;
}

namespace {

// Stores the edited rate into the current mode: the average, or the maximum for a mode without
// one; the other rates stay.
void StoreEditedRate(TMPEGConfig& c, int32_t rate, bool isAverage) {
    TMPEGVideoConfig_RateControlParams p{};
    c.Video().GetRateControlParams(p);
    // A rate entered by hand ends the automatic calculation. ApplyAutoBitRate comes through here
    // as well and therefore switches the flag on again afterwards.
    c.WizardAutoCalcVideoBitRate = false;
    if (isAverage) c.Video().SetBitRates(rate, p.MaxBitRate, p.MinBitRate);
    else c.Video().SetBitRates(p.AvgBitRate, rate, p.MinBitRate);
    // Called after the rates are stored, so that size and GOP are chosen with the new rate in
    // place.
    AutoChooseSizeAndGOP(c);
}

}  // namespace

void TJobWizard::SetVideoRate(int32_t rate) {
    // Just a lower limit of 10000 applies here; CheckBitRatePage brings the rates into the allowed
    // range later.
    StoreEditedRate(job_->MPEG(), std::max(rate, 10000), VideoRateEdit().IsAverage);
}

void TJobWizard::SetVideoRateForSize(double size, bool forMedia) {
    TMPEGConfig& c = job_->MPEG();
    const double d = Duration();
    if (d <= 0) return;
    TMPEGConfig_TotalBitRate record{};
    c.CalcTotalBitRate(forMedia && MediaUsesSystemFactor(c.WizardTargetMedia) ? total_bitrate_flag::kSystemFactor : 0,
                       record);
    // 600000000 bytes over 4800 seconds give 1000000 bits per second for the whole file.
    const double total = std::ceil(size / d * 8);
    // Takes the audio with its container share off the total, then the video's container share.
    // With 200000 for audio and both factors 1.02, the total of 1000000 leaves 780393.
    int64_t video = static_cast<int64_t>(
        std::ceil((total - record.AudioAvgBitRate * record.AudioContainerFactor) / record.VideoContainerFactor));
    // Rounds down to whole thousands, 780393 to 780000, so that rounding does not push the file
    // over the wanted size.
    video = std::max<int64_t>(video / 1000 * 1000, 1000);
    const TVideoRateEdit edit = VideoRateEdit();
    // The upper limit is applied last and so wins if the two limits ever cross.
    video = std::min<int64_t>(std::max<int64_t>(video, edit.Min), edit.Max);
    StoreEditedRate(c, static_cast<int32_t>(video), edit.IsAverage);
}

void TJobWizard::SetMediaPercent(double percent) {
    const int64_t capacity = GetTargetMediaTypeInfo(job_->MPEG().WizardTargetMedia).Capacity;
    if (capacity <= 0) return;
    SetVideoRateForSize(std::ceil(percent / 100.0 * static_cast<double>(capacity)), true);
}

void TJobWizard::ApplyAutoBitRate() {
    TMPEGConfig& c = job_->MPEG();
    if (!CanAllocateBitRate() || !c.WizardAutoCalcVideoBitRate) return;
    if (GetTargetMediaTypeInfo(c.WizardTargetMedia).Capacity <= 0) return;
    double lower, upper;
    MediaPercentRange(lower, upper);
    // A long movie is fitted to 100 percent of the medium. A short one cannot fill it, so the
    // highest percentage its settings can reach is used.
    SetMediaPercent(std::min(upper, 100.0));
    // SetMediaPercent stores the rate as if edited by hand and so clears the flag; without this
    // line the automatic mode would end after its first run.
    c.WizardAutoCalcVideoBitRate = true;
}

TJobWizard::TBitRateCheck TJobWizard::CheckBitRatePage() {
    TMPEGConfig& c = job_->MPEG();
    if (OutputHasAudio(c.OutputStreamType) && c.Audio().StreamType == MPEGAudioEncoder_StreamType_LinearPCM &&
        Duration() > kLongestLinearPCMSeconds)
        throw Exception(
            "The movie is too long to output.\r\rThe file can not exceed 3 hours(180 min) if audio "
            "format is Linear PCM.");
    if (OutputHasVideo(c.OutputStreamType)) {
        int32_t maxRate, minRate, minAvg;
        c.Video().GetBitRateRange(true, maxRate, minRate, minAvg);
        TMPEGVideoConfig_RateControlParams p{};
        c.Video().GetRateControlParams(p);
        int32_t avg = p.AvgBitRate, mx = std::clamp(p.MaxBitRate, minRate, maxRate),
                mn = std::clamp(p.MinBitRate, minRate, maxRate);
        // The minimum must not exceed the maximum, because std::clamp below requires ordered
        // limits.
        mn = std::min(mn, mx);
        // A negative average means the mode has none, and it must stay negative to keep that
        // meaning.
        if (avg >= 0) avg = std::clamp(std::clamp(avg, minRate, maxRate), mn, mx);
        // Written back only on a real change, so passing this page with valid rates does not
        // choose size and GOP anew.
        if (avg != p.AvgBitRate || mx != p.MaxBitRate || mn != p.MinBitRate) {
            c.Video().SetBitRates(avg, mx, mn);
            AutoChooseSizeAndGOP(c);
        }
    }
    // The medium is checked first, so a file too large in both respects is reported as exceeding
    // the medium.
    if (MediaPercent() > 100.0) return kExceedsMedia;
    if (EstimatedSize() > kLargestQuietOutputSize) return kExceeds4GB;
    return kBitRateOk;
}

bool TJobWizard::Finish(const TAddToBatch& addToBatch) {
    // Continuing with another job hands this one to the batch even when BatchMode is off, since
    // NewJob below would otherwise discard it.
    if ((BatchMode || ContinueWizard) && addToBatch) {
        // The callback gets a reference that ends with the NewJob call below, so it must not be
        // kept.
        addToBatch(*job_);
        AddedToBatch = true;
    }
    if (!ContinueWizard) return false;
    NewJob();
    OutputConfirmed = false;
    StartNow = false;
    BatchMode = true;
    // Selecting the same template again copies its settings into the empty job and marks the
    // content step as pending. True tells the caller that the wizard goes on with a new job.
    if (CurrentTemplate) SelectTemplate(CurrentTemplate);
    return true;
}

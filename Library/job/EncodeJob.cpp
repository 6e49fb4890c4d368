/*
 * Works out what a job will read and write: the source frames or samples its cuts select, the
 * frame rates and counts before and after conversion, and the output file names. Range times in
 * seconds become inclusive index ranges, clamped to the stream's end; where pieces are given, the
 * main range then selects from them. GetEncodeInfo joins these with the inverse-telecine list and
 * the MPEG settings to give the job's length.
 */
#include "Library/job/EncodeJob.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Library/core/EncoderTypes.h"
#include "Library/core/FrameRate.h"
#include "platform/vcl/SysUtils.h"

namespace jobrange {

// A Last before First stands for no end given: {10, 0} in a stream ending at 99 becomes {10, 99}.
// This test must run before the cut at streamLast, because that cut can itself leave Last below
// First, and such a range has to stay empty.
TJobSourceRange Clamp(TJobSourceRange range, int64_t streamLast) {
    if (range.Last < range.First) range.Last = streamLast;
    // A range running past the stream ends with it; one starting past it comes out empty.
    if (range.Last > streamLast) range.Last = streamLast;
    return range;
}

int64_t Length(const TJobSourceRangeList& list) {
    int64_t total = 0;
    for (const TJobSourceRange& r : list) total += r.Last - r.First + 1;
    return total;
}

// startPos and endPos are inclusive positions in the joined ranges, not stream indices. From
// 10..19 and 50..59, positions 5 to 12 give 15..19 and 50..52. Empty ranges are passed over so
// that they do not shift pos.
TJobSourceRangeList Extract(const TJobSourceRangeList& list, int64_t startPos, int64_t endPos) {
    TJobSourceRangeList out;
    int64_t pos = 0;
    for (const TJobSourceRange& r : list) {
        const int64_t len = r.Last - r.First + 1;
        if (len <= 0) continue;
        const int64_t lo = std::max(startPos, pos), hi = std::min(endPos, pos + len - 1);
        if (lo <= hi) out.push_back({r.First + (lo - pos), r.First + (hi - pos)});
        pos += len;
    }
    return out;
}

}  // namespace jobrange

namespace {

int64_t RoundToInt64(long double v) { return static_cast<int64_t>(std::llroundl(v)); }

}  // namespace

TJobSourceRangeList BuildVideoSourceRangeList(const TMPEGEncodeJob_Source_Range& range,
                                              const TJobVideoFormat& format) {
    const TJobSourceRange whole{format.FirstFrame, format.LastFrame};
    if (!range.Enabled) return {whole};
    const long double r = format.FrameRate == 0 ? 30.0L : format.FrameRate;
    const TJobSourceRange main = jobrange::Clamp(
        {RoundToInt64(range.StartTime * r), RoundToInt64(range.EndTime * r)}, format.LastFrame);
    if (range.SubRangeList.empty()) return {main};
    TJobSourceRangeList subs;
    for (const auto& sub : range.SubRangeList) {
        TJobSourceRange s;
        s.First = static_cast<int64_t>(std::trunc(sub.StartTime * r + 0.5L));
        // Last is inclusive, hence the - 1: at 30 fps a piece from 1 s lasting 2 s is frames 30 to
        // 89. A length that rounds to 0 puts Last before First, which Clamp reads as running to
        // the stream's end.
        s.Last = s.First + static_cast<int64_t>(std::trunc(sub.Length * r + 0.5L)) - 1;
        s = jobrange::Clamp(s, format.LastFrame);
        if (s.Last >= s.First) subs.push_back(s);
    }
    // With pieces given, the main range counts along the pieces laid end to end, not along the
    // stream.
    return jobrange::Extract(subs, main.First, main.Last);
}

TJobSourceRangeList BuildAudioSourceRangeList(const TMPEGEncodeJob_Source_Range& range,
                                              const TJobAudioFormat& format,
                                              long double videoFrameRate) {
    const TJobSourceRange whole{format.FirstSample, format.LastSample};
    if (!range.Enabled) return {whole};
    // Without a usable rate the grid becomes 1/100000 s per frame, so rounding to whole frames
    // hardly changes a length.
    const long double v = videoFrameRate <= 0.001L ? 100000.0L : videoFrameRate;
    const long double s = format.WaveFormat.nSamplesPerSec;
    const TJobSourceRange main = jobrange::Clamp(
        {static_cast<int64_t>(std::trunc(s * range.StartTime)),
         static_cast<int64_t>(std::trunc(s * range.EndTime))},
        format.LastSample);
    if (range.SubRangeList.empty()) return {main};
    TJobSourceRangeList subs;
    for (const auto& sub : range.SubRangeList) {
        TJobSourceRange a;
        a.First = static_cast<int64_t>(std::trunc(s * sub.StartTime + 0.5L));
        // Lengths are whole video frames, so audio and video cuts stay together.
        const auto frames = std::trunc(v * sub.Length + 0.5L);
        // At 25 fps and 48000 Hz, 1.01 s is 25.25 frames, rounded to 25, so the piece gets 48000
        // samples rather than 48480.
        a.Last = a.First + static_cast<int64_t>(std::trunc(frames / v * s)) - 1;
        a = jobrange::Clamp(a, format.LastSample);
        if (a.Last >= a.First) subs.push_back(a);
    }
    return jobrange::Extract(subs, main.First, main.Last);
}

// The factors multiply in turn: 4 / 5 takes 30 fps to 24, a field-rate deinterlace doubles the
// rate, and pulldown's 1.25 takes 24 to 30. The flag also counts a list that is enabled but
// automatic or still empty, which IsActive rejects.
long double TMPEGEncodeJob_Source_Video::DeliveredFrameRate(
    long double sourceRate, bool applyInverseTelecineWhenEnabled) const {
    long double rate = sourceRate;
    if ((DeinterlaceEx.IsActive() || (applyInverseTelecineWhenEnabled && DeinterlaceEx.Enabled)) &&
        DeinterlaceEx.FrameRate2 != 0)
        rate = rate * DeinterlaceEx.FrameRate1 / DeinterlaceEx.FrameRate2;
    if (EnableDeinterlace && IsFieldRateDeinterlace(Deinterlace)) rate *= 2;
    if (Enable32Pulldown) rate *= 1.25L;
    return rate;
}

std::string TMPEGEncodeJob_OutputConfig_Graphic::GetFileExtension() const {
    switch (OutputType) {
        case MPEGEncodeJob_OutputGraphicConfig_OutputType_BMP: return ".bmp";
        case MPEGEncodeJob_OutputGraphicConfig_OutputType_PPM: return ".ppm";
        case MPEGEncodeJob_OutputGraphicConfig_OutputType_TGA: return ".tga";
        case MPEGEncodeJob_OutputGraphicConfig_OutputType_JPEG: return ".jpg";
    }
    return {};
}

std::string TMPEGEncodeJob_OutputConfig_Graphic::GetFileName(int64_t index) const {
    const size_t slash = OutputFileName.find_last_of("/\\");
    const size_t dot = OutputFileName.rfind('.');
    // A dot before the last slash belongs to a folder, so out.d/shot has no extension. The number
    // goes between stem and extension with at least seven digits: index 12 of shot.bmp is
    // shot-0000012.bmp.
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = hasExt ? OutputFileName.substr(0, dot) : OutputFileName;
    const std::string ext = hasExt ? OutputFileName.substr(dot) : std::string();
    char number[32];
    std::snprintf(number, sizeof number, "-%.7lld", static_cast<long long>(index));
    return stem + number + ext;
}

TMPEGEncodeJob::TMPEGEncodeJob() : mpeg_(std::make_unique<TMPEGConfig>()) { Reset(); }

TMPEGEncodeJob::~TMPEGEncodeJob() {
    if (DeleteAudioSourceFile && !SourceList.empty() &&
        !SourceList.front().Audio.SourceFileName.empty())
        std::remove(SourceList.front().Audio.SourceFileName.c_str());
}

// One default source is put back, so SourceList.front() is valid after a reset.
// DeleteAudioSourceFile stays as it was.
void TMPEGEncodeJob::Reset() {
    OutputFileName.clear();
    mpeg_->Reset();
    SourceList.clear();
    SourceList.emplace_back();
    OutputFileType = MPEGEncodeJob_OutputFileType_MPEG;
    OutputConfig_AVI.Reset();
    OutputConfig_Wave.Reset();
    OutputConfig_Graphic.Reset();
}

void TMPEGEncodeJob::Assign(const TMPEGEncodeJob& source) {
    if (&source == this) return;
    OutputFileName = source.OutputFileName;
    // Fills this job's own settings object; the pointer itself does not change hands.
    // DeleteAudioSourceFile is not copied, so the duty to delete the audio file does not pass to
    // this job.
    mpeg_->Assign(*source.mpeg_);
    SourceList = source.SourceList;
    OutputFileType = source.OutputFileType;
    OutputConfig_AVI = source.OutputConfig_AVI;
    OutputConfig_Wave = source.OutputConfig_Wave;
    OutputConfig_Graphic = source.OutputConfig_Graphic;
}

void TMPEGEncodeJob::GetOutputWaveFormat(WAVEFORMATEX& format) const {
    const auto& audio = mpeg_->Audio();
    SetPCMWaveFormat(format, static_cast<uint32_t>(audio.SamplingFrequency), 16,
                     static_cast<uint16_t>(GetAudioChannelCount(static_cast<uint8_t>(audio.ChannelMode))));
}

void TMPEGEncodeJob::GetEncodeInfo(const TJobVideoFormat& video, const TJobAudioFormat& audio,
                                   TJobEncodeInfo& info) const {
    static const TMPEGEncodeJob_Source kEmpty{};
    const TMPEGEncodeJob_Source& src = SourceList.empty() ? kEmpty : SourceList.front();
    const TJobSourceRangeList videoRanges = BuildVideoSourceRangeList(src.Video.SourceRange, video);
    const TJobSourceRangeList audioRanges =
        BuildAudioSourceRangeList(src.Audio.SourceRange, audio, video.FrameRate);

    GetOutputWaveFormat(info.OutputWaveFormat);
    info.SourceWaveFormat = audio.Valid ? audio.WaveFormat : info.OutputWaveFormat;

    const long double mpegRate = GetFrameRate(static_cast<uint32_t>(mpeg_->Video().FrameRate));
    const bool telecine = src.Video.DeinterlaceEx.IsActive();
    info.SourceFrameRate = mpegRate;
    if (video.Valid && video.FrameRate != 0) info.SourceFrameRate = video.FrameRate;
    if (telecine && src.Video.DeinterlaceEx.FrameRate2 != 0)
        info.SourceFrameRate = info.SourceFrameRate * src.Video.DeinterlaceEx.FrameRate1 /
                               src.Video.DeinterlaceEx.FrameRate2;
    info.OutputFrameRate = mpegRate;

    // Each entry of an active list makes one output frame, so the list's count replaces the range
    // length.
    info.SourceFrameCount = (telecine && video.Valid) ? src.Video.DeinterlaceEx.Count()
                                                      : jobrange::Length(videoRanges);
    // Taken before audio can lengthen the job, so it stays the video's own count.
    info.VideoFrameCount = info.SourceFrameCount;
    if (audio.Valid && audio.WaveFormat.nSamplesPerSec != 0) {
        // Audio longer than the video makes the job longer.
        const long double samples = static_cast<long double>(jobrange::Length(audioRanges));
        // The 0.25 drops an overhang of less than about three quarters of a frame: at 48000 Hz and
        // 24 fps, 2000 samples a frame, 201400 samples give 100 frames and 201600 give 101.
        const auto frames = static_cast<int64_t>(std::trunc(
            samples / audio.WaveFormat.nSamplesPerSec * info.SourceFrameRate + 0.25L));
        info.SourceFrameCount = std::max(info.SourceFrameCount, frames);
    }
    if (info.SourceFrameCount <= 0) info.SourceFrameCount = 1;
    // Otherwise the count scales with the rates, 240 frames at 24 fps becoming 300 at 30. A source
    // rate of 0 keeps the count and avoids the division.
    if (src.Video.NoConvertFrameRate || info.SourceFrameRate == 0)
        info.OutputFrameCount = info.SourceFrameCount;
    else
        info.OutputFrameCount =
            RoundToInt64(info.OutputFrameRate / info.SourceFrameRate * info.SourceFrameCount);
    if (info.OutputFrameCount <= 0) info.OutputFrameCount = 1;
}

std::string TMPEGEncodeJob::GetOutputFileName(int outputType) const {
    switch (outputType) {
        case MPEGEncodeJob_OutputFileType_MPEG: return OutputFileName;
        case MPEGEncodeJob_OutputFileType_AVI: return OutputConfig_AVI.OutputFileName;
        case MPEGEncodeJob_OutputFileType_WAVE: return OutputConfig_Wave.OutputFileName;
        case MPEGEncodeJob_OutputFileType_Graphic: return OutputConfig_Graphic.GetFileName(0);
        default: return {};
    }
}

// Graphic output is a numbered series, so its caption is the name of picture 0 followed by a dash.
std::string TMPEGEncodeJob::GetOutputFileCaption(int outputType) const {
    std::string name = GetOutputFileName(outputType);
    if (outputType == MPEGEncodeJob_OutputFileType_Graphic) name = Format("%s -", {name});
    return name;
}

// The cut engine: the format check, the audio build (frames by reference, silence encoded in the
// gaps) and the run. The video build is in MPEGTool_CutVideo.cpp.
#include "Library/mpegtool/MPEGTool_Cut.h"

#include <algorithm>

#include "Library/audio/MPEGAudioEncoderRecords.h"
#include "Library/base/Exceptions.h"
#include "Library/demux/MPEGDemultiplexerStream.h"
#include "Library/encoders/EncoderFactory.h"
#include "Library/mpegtool/MPEGTool_CutTexts.h"
#include "Library/mux/SystemEncoder.h"
#include "Library/stream/LargeBitStreamReader.h"
#include "Library/stream/LargeCutStream.h"

// Checks that the files of a merge list fit together, then joins their audio frames into one
// stream that keeps pace with the joined video. The checks take the first accepted file as the
// reference and leave the common formats in VideoInfo and AudioInfo, which the builds read later,
// so Check comes before Run. Run builds video first, because the audio build uses the times the
// video build really cut and pads with silence up to each file's place in the joined video.
// AudioTime, the length joined so far, ties the copy and silence steps together.
TMPEGTool_CutItem& TMPEGTool_CutList::Add() {
    items_.push_back(std::make_unique<TMPEGTool_CutItem>());
    return *items_.back();
}

// An empty list answers false. The checks and builds return early on false, so a merge without one
// kind of stream simply gets no joined stream of that kind.
bool TMPEGTool_CutList::HasStreams() const {
    return std::any_of(items_.begin(), items_.end(),
                       [](const auto& item) { return item->Stream != nullptr; });
}

// "a/b.mpg" gives "b.mpg"; a name without a slash comes back whole, and one ending in a slash
// gives an empty title.
AnsiString CutFileTitle(const AnsiString& fileName) {
    const size_t slash = fileName.find_last_of('/');
    return slash == AnsiString::npos ? fileName : fileName.substr(slash + 1);
}

// Works from the 32 header bits alone, first byte highest. For 0xFFFB9000 the layer code is 1, so
// layer III; rate index 9 gives 128 kbit/s and sampling index 0 gives 44100 Hz. The length is
// 128000 * 144 / 44100 = 417 bytes, rounded down, for 1152 samples. On false, timing is left
// untouched.
bool MPEGAudioFrameTimingOf(uint32_t h, TMPEGAudioFrameTiming& timing) {
    // Bit rates in kbit/s by [row][index]: rows 0..2 MPEG-1 layer I, II, III; rows 3 and 4 the
    // lower frequencies' layer I and layers II / III.
    static constexpr int16_t kBitRates[5][16] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    };
    static constexpr int32_t kFrequencies[3] = {44100, 48000, 32000};
    // Twelve set bits are required, so a header with only the eleven-bit sync of the lowest
    // sampling rates is refused here.
    if ((h >> 20) != 0xFFF) return false;
    const uint32_t id = (h >> 19) & 1;
    const uint32_t layerCode = (h >> 17) & 3;
    const uint32_t rateIndex = (h >> 12) & 15;
    const uint32_t freqIndex = (h >> 10) & 3;
    const uint32_t padding = (h >> 9) & 1;
    if (layerCode == 0 || rateIndex == 0 || rateIndex == 15 || freqIndex == 3) return false;
    // The header counts layers backwards: code 3 is layer I, 2 is layer II and 1 is layer III.
    const int layer = 4 - static_cast<int>(layerCode);  // 1, 2 or 3
    const int row = id != 0 ? layer - 1 : (layer == 1 ? 3 : 4);
    const int64_t bitRate = int64_t{kBitRates[row][rateIndex]} * 1000;
    const int32_t f = kFrequencies[freqIndex] >> (id != 0 ? 0 : 1);
    timing.SamplingFrequency = f;
    if (layer == 1) {
        timing.SamplesPerFrame = 384;
        timing.Length = static_cast<int32_t>((bitRate * 12 / f + padding) * 4);
    } else if (layer == 3 && id == 0) {
        timing.SamplesPerFrame = 576;
        timing.Length = static_cast<int32_t>(bitRate * 72 / f + padding);
    } else {
        timing.SamplesPerFrame = 1152;
        timing.Length = static_cast<int32_t>(bitRate * 144 / f + padding);
    }
    return true;
}

// Defined here and not in the header, because the unique_ptr members need the complete
// TLargeCutStream, which the header only forward-declares.
TMPEGTool_CutEngine::TMPEGTool_CutEngine() = default;
TMPEGTool_CutEngine::~TMPEGTool_CutEngine() = default;

// Both cut streams are created with this folder, so SystemEncoder must be set before a build for
// its folder to be used.
WideString TMPEGTool_CutEngine::WorkFolder() const {
    return SystemEncoder != nullptr ? SystemEncoder->WorkFolder : WideString();
}

// Overwrites the step line that the running build opened with AddStep. Progress may throw to
// abort, so callers must be able to unwind at this point.
void TMPEGTool_CutEngine::ShowProgress(const AnsiString& text) {
    if (ProgressWindow == nullptr) return;
    ProgressWindow->SetStepText(text);
    ProgressWindow->Progress();
}

// Without autoCorrect a video misfit throws out of the first call, and the audio list is then not
// examined.
void TMPEGTool_CutEngine::Check(bool autoCorrect) {
    CheckVideo(autoCorrect);
    CheckAudio(autoCorrect);
}

namespace {

// Called inside the try blocks of the checks, so their handlers mark the item Rejected before the
// error goes any further.
[[noreturn]] void RaiseIncompatible(const TMPEGTool_CutItem& item) {
    throw EMPEGCutError(
        Format(LoadResString(cut_text::SNotCompatible), {CutFileTitle(item.FileName)}));
}

// a is the format merged so far and b the next file. Bit rate, buffer size and the constrained
// flag are left out on purpose: MergeVideoFormat can reconcile those, while a difference in the
// fields compared here cannot be bridged without re-encoding.
bool VideoFormatDiffers(const TMPEGVideoStreamInfo& a, const TMPEGVideoStreamInfo& b) {
    if (a.HorizontalSize != b.HorizontalSize || a.VerticalSize != b.VerticalSize ||
        a.AspectRatio != b.AspectRatio || a.FrameRate != b.FrameRate || a.MPEG2 != b.MPEG2 ||
        a.ProfileAndLevel != b.ProfileAndLevel || a.ProgressiveSequence != b.ProgressiveSequence ||
        a.ChromaFormat != b.ChromaFormat || a.LowDelay != b.LowDelay ||
        a.FrameRateExtensionN != b.FrameRateExtensionN ||
        a.FrameRateExtensionD != b.FrameRateExtensionD)
        return true;
    // Compared only once the merged format has a display extension. If it has none yet,
    // MergeVideoFormat takes over the one of the next file.
    if (a.HasDisplayExtension) {
        if (a.VideoFormat != b.VideoFormat || a.ColourDescription != b.ColourDescription ||
            a.DisplayHorizontalSize != b.DisplayHorizontalSize ||
            a.DisplayVerticalSize != b.DisplayVerticalSize)
            return true;
        if (b.ColourDescription && (a.ColourPrimaries != b.ColourPrimaries ||
                                    a.TransferCharacteristics != b.TransferCharacteristics ||
                                    a.MatrixCoefficients != b.MatrixCoefficients))
            return true;
    }
    return false;
}

// Widens the merged format so that it covers the new file too. Call it only after
// VideoFormatDiffers has answered false, since it takes the remaining fields as equal.
void MergeVideoFormat(TMPEGVideoStreamInfo& merged, const TMPEGVideoStreamInfo& item) {
    if (merged.BitRate != item.BitRate) {
        // MPEG-2 keeps the larger rate as an upper bound: 10000 and 15000, in units of 400 bit/s,
        // give 15000. MPEG-1 has a reserved value, all 18 bits set, that means variable rate.
        merged.BitRate = merged.MPEG2 ? std::max(merged.BitRate, item.BitRate) : 0x3FFFF;
        merged.VariableBitRate = 1;
        merged.ConstrainedParameters = 0;
    }
    // The joined stream declares the largest buffer that one of its files needs; a smaller value
    // would understate what a decoder must hold.
    if (static_cast<uint32_t>(merged.VBVBufferSize) < static_cast<uint32_t>(item.VBVBufferSize)) {
        merged.VBVBufferSize = item.VBVBufferSize;
        merged.ConstrainedParameters = 0;
    }
    if (!merged.HasDisplayExtension && item.HasDisplayExtension) {
        merged.HasDisplayExtension = item.HasDisplayExtension;
        merged.VideoFormat = item.VideoFormat;
        merged.ColourDescription = item.ColourDescription;
        merged.ColourPrimaries = item.ColourPrimaries;
        merged.TransferCharacteristics = item.TransferCharacteristics;
        merged.MatrixCoefficients = item.MatrixCoefficients;
        merged.DisplayHorizontalSize = item.DisplayHorizontalSize;
        merged.DisplayVerticalSize = item.DisplayVerticalSize;
    }
    // The flag survives only while each merged file carries it and nothing above had to be
    // widened.
    merged.ConstrainedParameters = merged.ConstrainedParameters && item.ConstrainedParameters;
}

}  // namespace

// VideoInfo becomes the format of the first accepted file and is then widened file by file.
// Rejected files leave no trace in it, because the comparison runs before the merge.
void TMPEGTool_CutEngine::CheckVideo(bool autoCorrect) {
    if (!VideoList.HasStreams()) return;
    int32_t accepted = 0;
    for (int32_t i = 0; i < VideoList.Count(); ++i) {
        TMPEGTool_CutItem& item = VideoList.GetItem(i);
        try {
            // Once one file has video, a file without it is a misfit. CheckAudio is more lenient,
            // since missing audio can be filled with silence.
            if (item.Stream == nullptr)
                throw EMPEGCutError(
                    Format(LoadResString(cut_text::SNoVideoStream), {CutFileTitle(item.FileName)}));
            item.Stream->SetPosition(0);
            const TMPEGVideoStreamInfo& info = item.Stream->Info().Video;
            // Counts accepted items and not the index, so when the first file is rejected under
            // autoCorrect, the next good one becomes the reference.
            if (accepted == 0) {
                VideoInfo = info;
            } else {
                if (VideoFormatDiffers(VideoInfo, info)) RaiseIncompatible(item);
                MergeVideoFormat(VideoInfo, info);
            }
            ++accepted;
        } catch (const EMPEGCutError&) {
            // Set before the rethrow, so the caller can find the culprit in both modes. Exceptions
            // of other types, such as stream errors, are not caught here and end the check even
            // with autoCorrect.
            item.Rejected = true;
            if (!autoCorrect) throw;
        }
    }
}

// Nothing is merged here: AudioInfo stays that of the first accepted stream, and FillAudioSilence
// later takes its layer, rate and mode from it.
void TMPEGTool_CutEngine::CheckAudio(bool autoCorrect) {
    if (!AudioList.HasStreams()) return;
    int32_t accepted = 0;
    for (int32_t i = 0; i < AudioList.Count(); ++i) {
        TMPEGTool_CutItem& item = AudioList.GetItem(i);
        if (item.Stream == nullptr) continue;
        try {
            item.Stream->SetPosition(0);
            const TMPEGAudioStreamInfo& info = item.Stream->Info().Audio;
            if (accepted == 0) {
                AudioInfo = info;
            } else if (info.Layer != AudioInfo.Layer ||
                       info.SamplingFrequency != AudioInfo.SamplingFrequency ||
                       (info.Mode == audio_channel_mode::kMono &&
                        AudioInfo.Mode != audio_channel_mode::kMono)) {
                RaiseIncompatible(item);
            }
            ++accepted;
        } catch (const EMPEGCutError&) {
            item.Rejected = true;
            if (!autoCorrect) throw;
        }
    }
}

// The order matters: the video build writes the real cut times into the paired audio items and
// sets the output times that the audio build fills up to.
void TMPEGTool_CutEngine::Run() {
    BuildVideoStream();
    BuildAudioStream();
    // Without a system encoder the joined streams are still built and stay available in the
    // engine.
    if (SystemEncoder == nullptr) return;
    if (VideoCutStream) {
        TMPEGSystemEncoder_StreamInfo info{stream_kind::kMPEGVideo, 0, 0};
        SystemEncoder->AddSourceStream(info, VideoCutStream.get());
    }
    if (AudioCutStream) {
        TMPEGSystemEncoder_StreamInfo info{stream_kind::kMPEGAudio, 0, 0};
        SystemEncoder->AddSourceStream(info, AudioCutStream.get());
    }
}

void TMPEGTool_CutEngine::BuildAudioStream() {
    if (!AudioList.HasStreams()) return;
    const AnsiString step = LoadResString(cut_text::SProducingAudio);
    if (ProgressWindow != nullptr) {
        ProgressWindow->AddStep(step);
        ProgressWindow->Progress();
    }
    AudioTime = 0;
    AudioCutStream = std::make_unique<TLargeCutStream>(WorkFolder());
    // In an audio-only merge there is no video to keep pace with, so the files are joined without
    // silence.
    const bool hasVideo = VideoList.HasStreams();
    for (int32_t i = 0; i < AudioList.Count(); ++i) {
        const bool pairedVideo = hasVideo && i < VideoList.Count();
        if (pairedVideo) FillAudioSilence(i, VideoList.GetItem(i).OutputStartTime);
        if (AudioList.GetItem(i).Stream != nullptr) CopyAudioItem(i);
        if (pairedVideo) FillAudioSilence(i, VideoList.GetItem(i).OutputEndTime);
    }
    ShowProgress(step + Format(LoadResString(cut_text::STotal), {AudioTime}));
    AudioCutStream->SetPosition(0);
}

// Walks the stream frame by frame and references those in the item's range. Frames are kept whole:
// the first one kept starts at or after StartTime, the last one is the first to reach EndTime.
// With frames of 0.024 s and StartTime 0.1, copying begins at 0.120.
void TMPEGTool_CutEngine::CopyAudioItem(int32_t index) {
    TMPEGTool_CutItem& item = AudioList.GetItem(index);
    TLargeStream& stream = *item.Stream;
    const AnsiString step = LoadResString(cut_text::SProducingAudio);
    const AnsiString title = CutFileTitle(item.FileName);
    stream.SetPosition(0);
    {
        // The first byte-aligned frame sync within the first 1024 bytes.
        TLargeBitStreamReader reader(stream);
        int64_t offset = 0;
        for (;; ++offset) {
            if (offset >= 1024 || reader.EndOfStream())
                throw EMPEGSystemEncoderError(mpeg_error::kIllegalAudioStream);
            if (reader.PeekBits(12) == 0xFFF) break;
            reader.SkipBits(8);
        }
        stream.SetPosition(offset);
    }
    long double t = 0;
    bool inside = false;
    int64_t n = 0;
    for (;;) {
        uint8_t header[4];
        // Taken before the header is read, because the range handed to the cut stream has to
        // include the four header bytes.
        const int64_t framePosition = stream.GetPosition();
        if (stream.Read(header, 4) < 4) break;
        // Bytes without a sync end the file's audio quietly, for instance data appended after the
        // last frame. A sync followed by invalid fields is treated as damage and throws below.
        if (header[0] != 0xFF || (header[1] & 0xF0) != 0xF0) break;
        const uint32_t h = uint32_t{header[0]} << 24 | uint32_t{header[1]} << 16 |
                           uint32_t{header[2]} << 8 | header[3];
        TMPEGAudioFrameTiming timing{};
        if (!MPEGAudioFrameTimingOf(h, timing))
            throw EMPEGCutError(LoadResString(cut_text::SIllegalAudio));
        // At this point t is the start time of the current frame; the duration is added
        // afterwards, so the end test further down sees the frame's end.
        if (!inside && item.StartTime <= t) inside = true;
        const long double duration =
            static_cast<long double>(timing.SamplesPerFrame) / timing.SamplingFrequency;
        t += duration;
        if (inside) {
            AudioTime += duration;
            AudioCutStream->AddSourceRange(stream, timing.Length, framePosition);
        }
        // Four bytes of the frame have already been read, so only the rest is skipped.
        stream.Seek(TLargeStream::kFromCurrent, timing.Length - 4);
        // A negative EndTime means no end and is excluded; otherwise it would stop the copy after
        // the first frame.
        if (inside && item.EndTime >= 0 && item.EndTime <= t) break;
        if (n % 10 == 0) {
            if (inside)
                ShowProgress(step + Format(LoadResString(cut_text::STotalOf),
                                           {AudioTime, title, index + 1, AudioList.Count()}));
            else
                ShowProgress(step + Format(LoadResString(cut_text::SSeekingOf),
                                           {title, index + 1, AudioList.Count()}));
        }
        ++n;
    }
}

// Encodes silence in the format of AudioInfo until AudioTime is as near to target as whole frames
// allow. Audio that already reaches target or runs past it is left as it is.
void TMPEGTool_CutEngine::FillAudioSilence(int32_t index, long double target) {
    if (AudioTime >= target) return;
    TMPEGAudioEncoder_EncodeConfig config{};
    // Layer holds the header's code here, so 3 means layer I, which has 384 samples per frame.
    config.StreamType = AudioInfo.Layer == 3 ? MPEGAudioEncoder_StreamType_MPEG1_Layer1
                                             : MPEGAudioEncoder_StreamType_MPEG1_Layer2;
    config.SampleRate = AudioInfo.SamplingFrequency;
    config.BitRate = AudioInfo.BitRate;
    switch (AudioInfo.Mode) {
        case audio_channel_mode::kDualChannel:
            config.ChannelMode = audio_channel_mode::kDualChannel;
            break;
        case audio_channel_mode::kMono:
            config.ChannelMode = audio_channel_mode::kMono;
            break;
        default:
            config.ChannelMode = audio_channel_mode::kStereo;
            break;
    }
    config.BitsPerSample = 16;
    const int32_t f = AudioInfo.SamplingFrequency;
    // Guards the divisions by f below.
    if (f <= 0) return;
    // Only the MPEG-1 rows have an encoder; the lower frequencies get no silence.
    if (AudioInfo.Id == 0 || !IsAudioEncoderAvailable(config.StreamType)) return;
    // The gap in whole frames, to the nearest. The encoder's Finish pushes its filter-bank tail
    // through and pads the last frame, so one sample past frames - 1 whole frames makes exactly
    // the frames wanted (for layer II); AudioTime then follows the frames really written, so
    // that the padding never shifts the next file's audio.
    const int32_t samplesPerFrame = AudioInfo.Layer == 3 ? 384 : 1152;
    // Example for layer II at 48 kHz: a gap of 0.5 s is 24000 samples, and (24000 + 576) / 1152
    // gives 21 frames. The encoder is then fed 20 * 1152 + 1 = 23041 samples, and AudioTime grows
    // by 21 * 1152 / 48000 = 0.504 s. A gap of less than half a frame gives 0 frames and is left
    // open.
    const int64_t gap = static_cast<int64_t>((target - AudioTime) * f);
    const int64_t frames = (gap + samplesPerFrame / 2) / samplesPerFrame;
    if (frames <= 0) return;
    int64_t remaining = (frames - 1) * samplesPerFrame + 1;
    const long double startTime = AudioTime;
    const AnsiString step = LoadResString(cut_text::SProducingAudio);
    const AnsiString title = CutFileTitle(AudioList.GetItem(index).FileName);
    std::unique_ptr<TMPEGBaseAudioEncoder> encoder =
        CreateAudioEncoder(AudioCutStream.get(), config);
    encoder->Start();
    while (remaining > 0) {
        // Small blocks keep the display moving and give the user a chance to abort between them;
        // 23041 samples go in as 10000, 10000 and 3041.
        const int32_t block = static_cast<int32_t>(std::min<int64_t>(remaining, 10000));
        TMPEGAudioEncoder_PCMBufferInfo buffer{};
        buffer.SampleFormat = pcm_format::kSilence;
        buffer.SampleRate = f;
        buffer.Channels = config.ChannelMode == audio_channel_mode::kMono ? 1 : 2;
        buffer.SampleFrames = block;
        encoder->Encode(buffer);
        // Provisional, for the progress text only; the count of frames written replaces it after
        // Finish.
        AudioTime += static_cast<long double>(block) / f;
        ShowProgress(step + Format(LoadResString(cut_text::STotalOf),
                                   {AudioTime, title, index + 1, AudioList.Count()}));
        remaining -= block;
    }
    encoder->Finish();
    AudioTime =
        startTime + static_cast<long double>(encoder->GetFrameCount()) * samplesPerFrame / f;
}

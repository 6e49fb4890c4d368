/*
 * Maps output frame numbers to blocks of sound, turns frame records into encoder pictures, packs
 * PCM formats into bytes, and prints the messages of runs without a display. The audio feeder
 * keeps a running sample position, so calls with rising frame numbers continue where the last one
 * ended. The console functions share a flag that tells whether a progress line is still open, and
 * a message closes that line before it is printed. The flag and its tick are plain globals without
 * a lock.
 */
#include "encoder/main/EncodeCommon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <unistd.h>

#include "Library/source/ShortSource.h"
#include "Library/app/AppUtl.h"
#include "platform/forms/Forms.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/Windows.h"

namespace {
constexpr int32_t kAudioBlockBytes = 16384;
}

// A block alignment of 0 is raised to 1 because ReadUpToFrame divides by it.
TAudioFeeder::TAudioFeeder(TMPEGEncodeJob_DataReader& reader)
    : reader_(reader),
      frameRate_(reader.OutputFrameRate()),
      sampleRate_(reader.OutputWaveFormat().nSamplesPerSec),
      blockAlign_(std::max<int32_t>(reader.OutputWaveFormat().nBlockAlign, 1)),
      buffer_(kAudioBlockBytes) {}

// Computed from the start of the stream each time, so rounding does not add up over a run. At 24
// frames per second and 44100 Hz, frame 1 falls at 1837.5 and gives 1837. A frame rate of zero or
// less gives 0.
int64_t TAudioFeeder::SamplesBefore(int64_t frame) const {
    if (frameRate_ <= 0) return 0;
    return static_cast<int64_t>(
        std::trunc(static_cast<long double>(frame) / frameRate_ * sampleRate_));
}

void TAudioFeeder::ReadUpToFrame(int64_t frame, const TBlockEvent& onBlock) {
    // The maximum keeps the difference from going negative: a boundary already passed reads
    // nothing.
    int64_t remaining = std::max(SamplesBefore(frame), alreadyRead_) - alreadyRead_;
    // Counts here are sample frames, not bytes: 16-bit stereo has 4 bytes each, so a block holds
    // 4096.
    const int64_t perBlock = kAudioBlockBytes / blockAlign_;
    while (remaining > 0) {
        const int64_t got = reader_.ReadAudio(std::min(remaining, perBlock), buffer_.data(),
                                              kAudioBlockBytes, alreadyRead_);
        // The position stays at the last sample received, so a later call tries again from there.
        if (got < 1) break;
        alreadyRead_ += got;
        remaining -= got;
        onBlock(buffer_.data(), static_cast<int32_t>(got));
    }
}

// The result points at the pixels or YUV object held by the frame record and does not own them, so
// the record must stay alive and unchanged while the image is in use. A bitmap wins when both are
// present.
TMPEGVideoEncoder_Image MakeEncoderImage(const TMPEGEncodeJob_DataReader_FrameRecord& frame) {
    TMPEGVideoEncoder_Image image;
    if (frame.Picture) {
        TDIB& picture = *frame.Picture;
        image.Format = picture.BitCount() == 32 ? image_format::kRGB32 : image_format::kRGB24;
        image.Width = picture.Width();
        image.Height = picture.Height();
        image.Data = picture.TopPBits();
        image.Pitch = static_cast<int32_t>(picture.NextLine());
    } else if (frame.Image) {
        image.Format = image_format::kYUVImageObject;
        image.Data = frame.Image.get();
    }
    // A still image becomes a copy request only together with a forced picture type.
    if (frame.ForcePictType) {
        image.HasForcedType = 1;
        image.ForcedType = static_cast<uint8_t>(frame.PictType);
        image.CopyPicture = frame.StillImage ? 1 : 0;
    }
    image.QualityWeight = frame.FrameQuality;
    image.NewGOP = frame.NewGroup ? 1 : 0;
    if (frame.ChangeRate) {
        image.RateChange = 1;
        image.RateChangeMode = frame.RateMode;
        image.RateChangeBitRate = frame.AvgBitRate;
        image.RateChangeOwnFactors = frame.ForceQualityPB ? 1 : 0;
        image.RateChangeFactorP = frame.QualityFactorP;
        image.RateChangeFactorB = frame.QualityFactorB;
        image.RateChangeHasMinimum = frame.ForceMinBitRate ? 1 : 0;
        image.RateChangeMinimum = frame.MinBitRate;
    }
    if (frame.ForceQuantizeMatrix) {
        image.NewMatrices = 1;
        // The copies take their length from the frame's matrices, so the image's arrays must be at
        // least as long.
        std::copy(frame.QuantizeMatrix_Intra.begin(), frame.QuantizeMatrix_Intra.end(), image.IntraMatrix);
        std::copy(frame.QuantizeMatrix_NonIntra.begin(), frame.QuantizeMatrix_NonIntra.end(),
                  image.NonIntraMatrix);
    }
    if (frame.ForceMotionSearchType) {
        image.MotionSearchOverride = 1;
        image.MotionSearchSpeed = frame.MotionSearchType;
    }
    return image;
}

std::vector<uint8_t> PCMFormatBlock(const WAVEFORMATEX& f) {
    // Fields are stored byte by byte, low byte first, whatever the host's order: 48000 becomes 80
    // BB 00 00 in hex. The last two bytes stay zero, meaning that no extra format data follows.
    std::vector<uint8_t> block(18, 0);
    const auto put16 = [&](size_t at, uint16_t v) {
        block[at] = static_cast<uint8_t>(v);
        block[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    const auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) block[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put16(0, f.wFormatTag);
    put16(2, f.nChannels);
    put32(4, f.nSamplesPerSec);
    put32(8, f.nAvgBytesPerSec);
    put16(12, f.nBlockAlign);
    put16(14, f.wBitsPerSample);
    return block;
}

std::string OutputListText(const std::vector<std::string>& outputs) {
    std::string text;
    for (const std::string& name : outputs) text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "none" : text;
}

namespace {

// True while a progress line is on the terminal without its line break.
bool progressShown = false;
uint32_t progressTick = 0;

void PrintLine(std::FILE* out, const std::string& line) {
    EndUnattendedProgress();
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
}

}  // namespace

void PrintRunSummary(const std::vector<std::string>& outputs, int64_t frames, uint32_t startTick) {
    if (!Application->Unattended()) return;
    // Unsigned subtraction stays right when the tick counter wraps: a start of 4294967000 and a
    // present value of 704 give 1000 ms, so 1 second.
    const uint32_t seconds = (GetTickCount() - startTick) / 1000;
    PrintLine(stdout, "Encoded " + OutputListText(outputs) + ": " + std::to_string(frames) + " frames in " +
                          FormatTimeSpan(3600, seconds));
}

void PrintRunStopped(const std::vector<std::string>& outputs) {
    if (!Application->Unattended()) return;
    // Without a display only a signal stops a run.
    PrintLine(stderr, outputs.empty()
                          ? std::string("Stopped by a signal: no output was written.")
                          : "Stopped by a signal: the partial output is finished and kept: " + OutputListText(outputs));
}

void FailIfSourceCutShort(const std::vector<std::string>& outputs) {
    const std::optional<TShortSourceReport> report = FirstShortSourceReport();
    if (!report) return;
    // Cleared before throwing, so that this report is not raised again by a later check; the
    // message uses the local copy.
    ClearShortSourceReports();
    throw Exception(ShortSourceMessage(*report) + " The partial output is kept: " + OutputListText(outputs));
}

void ShowUnattendedProgress(int64_t done, int64_t gaugeMaximum, int64_t frames, uint32_t elapsedSeconds,
                            int64_t remainingSeconds) {
    static const bool terminal = ::isatty(STDERR_FILENO) == 1;
    if (!terminal || !Application->Unattended()) return;
    const uint32_t now = GetTickCount();
    // The first line and those at or past the gauge's end are printed regardless of the
    // half-second limit, so the final figures are not lost.
    if (progressShown && now - progressTick < 500 && done < gaugeMaximum) return;
    progressTick = now;
    const int64_t percent = gaugeMaximum > 0 ? std::clamp<int64_t>(done * 100 / gaugeMaximum, 0, 100) : 0;
    // Frames of the current pass: the gauge runs over every analysis pass and the final one.
    const int64_t frame = frames > 0 ? std::min(done - (done - 1) / frames * frames, frames) : 0;
    char line[160];
    // The carriage return goes back to the line's start, and the closing escape sequence erases
    // what a longer earlier line left behind.
    std::snprintf(line, sizeof line, "\r%3lld%%  %lld/%lld  elapsed %s  remaining %s\x1b[K",
                  static_cast<long long>(percent), static_cast<long long>(std::max<int64_t>(frame, 0)),
                  static_cast<long long>(frames), FormatTimeSpan(3600, elapsedSeconds).c_str(),
                  FormatTimeSpan(3600, std::max<int64_t>(remainingSeconds, 0)).c_str());
    std::fputs(line, stderr);
    std::fflush(stderr);
    progressShown = true;
}

// Does nothing when no line is open, so it can be called before any message.
void EndUnattendedProgress() {
    if (!progressShown) return;
    progressShown = false;
    std::fputs("\n", stderr);
    std::fflush(stderr);
}

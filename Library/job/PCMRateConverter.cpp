/*
 * Converts PCM to another rate and depth with libswresample and serves the result by output
 * position from a sliding window of converted frames. ReadSamples copies out of the window, calls
 * FillWindow to move it on and Reseek to start conversion elsewhere. FillWindow goes through three
 * stages: source blocks from OnRead, then the frames the filter still holds, then silence up to
 * totalSamples_. The window is placed in output frames but sourcePosition_ in source frames, so a
 * seek has to set both together.
 */
#include "Library/job/PCMRateConverter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Library/base/CPUFeatures.h"
#include "Library/job/PCMAudioResampler.h"

namespace {

[[noreturn]] void Unsupported() {
    throw EPCMAudioResamplerError(u"This audio format is not supported.");
}

// The block size has to match as well, since buffers are sized by nBlockAlign while swresample
// works from format and channels: 16-bit stereo must give 4.
bool PlainPCM(const WAVEFORMATEX& f) {
    return f.wFormatTag == 1 && (f.nChannels == 1 || f.nChannels == 2) &&
           (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) && f.nSamplesPerSec > 0 &&
           f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

// Both formats are packed, so one plane pointer per side is enough for swr_convert.
AVSampleFormat SampleFormat(const WAVEFORMATEX& f) {
    return f.wBitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
}

// Source frames converted per step: a tenth of a second keeps the window small.
int32_t StepFrames(const WAVEFORMATEX& f) { return std::max<int32_t>(1024, f.nSamplesPerSec / 10); }

}  // namespace

TPCMRateConverter::TPCMRateConverter(const WAVEFORMATEX& source, int64_t sourceFrames,
                                     const WAVEFORMATEX& dest)
    : source_(source), dest_(dest), sourceFrames_(std::max<int64_t>(0, sourceFrames)) {
    if (!PlainPCM(source) || !PlainPCM(dest) || source.nChannels != dest.nChannels) Unsupported();
    // One second of 16-bit stereo at 44100 Hz is 176400 bytes; divided by 176400 bytes per second
    // and multiplied by 48000 it gives 48000 frames.
    const long double bytes = static_cast<long double>(sourceFrames_) * source.nBlockAlign;
    totalSamples_ = std::llround(bytes / source.nAvgBytesPerSec * dest.nSamplesPerSec);
    in_.resize(static_cast<size_t>(StepFrames(source)) * source.nBlockAlign);
    // From 44100 to 48000 Hz a step of 4410 frames makes 4800; the 256 on top leave room for
    // frames held back earlier, 5056 in all.
    windowCapacity_ = static_cast<int32_t>(
        static_cast<int64_t>(StepFrames(source)) * dest.nSamplesPerSec / source.nSamplesPerSec + 256);
    window_.resize(static_cast<size_t>(windowCapacity_) * dest.nBlockAlign);
    Reseek(0);
}

TPCMRateConverter::~TPCMRateConverter() { swr_free(&swr_); }

void TPCMRateConverter::Reseek(int64_t position) {
    // A new context drops the filter's history, which belongs to the old position.
    swr_free(&swr_);
    AVChannelLayout layout;
    av_channel_layout_default(&layout, source_.nChannels);
    TFPUStateGuard fpu;
    if (swr_alloc_set_opts2(&swr_, &layout, SampleFormat(dest_), static_cast<int>(dest_.nSamplesPerSec),
                            &layout, SampleFormat(source_), static_cast<int>(source_.nSamplesPerSec),
                            0, nullptr) < 0 ||
        swr_init(swr_) < 0)
        Unsupported();
    // Aiming for frame 100002 at 48000 Hz starts 19200 frames earlier, at 80802. With a 44100 Hz
    // source that is source frame 74236, which lands on output frame 80801, the window start set
    // below.
    windowStart_ = std::max<int64_t>(
        0, static_cast<int64_t>(position - 0.4 * dest_.nSamplesPerSec));
    windowCount_ = 0;
    sourcePosition_ = std::min<int64_t>(
        sourceFrames_, static_cast<int64_t>(static_cast<long double>(windowStart_) /
                                            dest_.nSamplesPerSec * source_.nSamplesPerSec));
    // The window now starts where that source frame lands.
    windowStart_ = sourcePosition_ * dest_.nSamplesPerSec / source_.nSamplesPerSec;
    flushed_ = false;
    converted_ = false;
}

// Converts the next step of source after the window, which moves on past its old frames.
void TPCMRateConverter::FillWindow() {
    windowStart_ += windowCount_;
    windowCount_ = 0;
    uint8_t* outPlanes[1] = {window_.data()};
    if (sourcePosition_ < sourceFrames_) {
        const int32_t want = static_cast<int32_t>(
            std::min<int64_t>(sourceFrames_ - sourcePosition_, StepFrames(source_)));
        int32_t got = 0;
        if (OnRead) OnRead(want, sourcePosition_, in_.data(), got);
        // Keeps the converter inside in_ even if the callback reports more than was asked for.
        got = std::clamp(got, 0, want);
        if (got > 0) {
            const uint8_t* inPlanes[1] = {in_.data()};
            TFPUStateGuard fpu;
            const int made = swr_convert(swr_, outPlanes, windowCapacity_, inPlanes, got);
            windowCount_ = std::max(made, 0);
            sourcePosition_ += got;
            converted_ = true;
            return;
        }
        // The source gave nothing: treat it as ended here.
        sourceFrames_ = sourcePosition_;
    }
    // A null input drains the filter. flushed_ is set only once that yields nothing, so the drain
    // may fill more than one window.
    if (!flushed_) {
        TFPUStateGuard fpu;
        const int made = swr_convert(swr_, outPlanes, windowCapacity_, nullptr, 0);
        if (made > 0) {
            windowCount_ = made;
            return;
        }
        flushed_ = true;
    }
    // Past the converted end: silence up to the promised length.
    windowCount_ = static_cast<int32_t>(
        std::clamp<int64_t>(totalSamples_ - windowStart_, 0, windowCapacity_));
    std::memset(window_.data(), dest_.wBitsPerSample == 8 ? 128 : 0,
                static_cast<size_t>(windowCount_) * dest_.nBlockAlign);
}

bool TPCMRateConverter::ReadSamples(void* buffer, int32_t bufferBytes, int32_t& got,
                                    int64_t count, int64_t position) {
    got = 0;
    if (!buffer || bufferBytes < 1) return false;
    const int32_t align = dest_.nBlockAlign;
    int64_t n = std::min<int64_t>(count, bufferBytes / align);
    n = std::min(n, totalSamples_ - position);
    if (n < 1 || position < 0) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    while (n > 0) {
        if (position < windowStart_ ||
            position > windowStart_ + windowCount_ + 0.1 * source_.nSamplesPerSec)
            Reseek(position);
        // Each fill replaces the window, so frames before position are converted and dropped. An
        // empty window alone is not the end, because the filter may take source in before it gives
        // frames out; flushed_ has to be set too.
        while (position >= windowStart_ + windowCount_) {
            FillWindow();
            if (windowCount_ == 0 && flushed_) break;
        }
        if (position >= windowStart_ + windowCount_) break;
        const int64_t k = std::min<int64_t>(n, windowStart_ + windowCount_ - position);
        std::memcpy(out, window_.data() + static_cast<size_t>(position - windowStart_) * align,
                    static_cast<size_t>(k) * align);
        out += k * align;
        got += static_cast<int32_t>(k);
        position += k;
        n -= k;
    }
    return got > 0;
}

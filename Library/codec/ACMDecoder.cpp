/*
 * Turns pulled source blocks into decoded frames held in a sliding window: dest_ holds
 * windowCount_ frames, the first of them at output position windowStart_, and sourcePosition_ is
 * the byte offset of the next source block to convert. A constructor settles both formats, then
 * Init works out the length and opens the ACM stream, unless the formats are equal and reads
 * bypass the window. ReadSamples copies from the window, converts on until the wanted position
 * falls inside it, or moves it after a jump. Source bytes come in through DoRead, counted in whole
 * source blocks.
 */
#include "Library/codec/ACMDecoder.h"

#include <algorithm>
#include <numeric>
#include <cmath>
#include <cstring>

#include "Library/base/CPUFeatures.h"
#include "Library/codec/AcmFormatView.h"
#include "platform/acm/AcmCodecStream.h"
#include "platform/acm/AcmFormat.h"
#include "platform/acm/MsAcm.h"

using acm_format::Wfx;

namespace {

// Plain samples (integer PCM or float), which the manager converts between rates itself.
bool IsPcm(const WAVEFORMATEX& f) {
    return f.wFormatTag == WAVE_FORMAT_PCM || f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
}

[[noreturn]] void AcmInitError() {
    throw EACMDecoderError(u"The error occurred when ACM was initialized.");
}

// An owned copy of 18 + cbSize bytes (a plain 16-byte format gets a zero cbSize).
std::vector<uint8_t> CopyFormat(const std::vector<uint8_t>& f) {
    // Sixteen bytes reach through wBitsPerSample, the least a header can have.
    if (f.size() < 16) AcmInitError();
    std::vector<uint8_t> copy(f);
    if (copy.size() < 18) copy.resize(18, 0);
    // cbSize is stored low byte first: bytes 32, 0 give 18 + 32 = 50. Anything after that is cut
    // off, so comparing two copies with == compares just their declared bytes.
    const size_t size = 18 + size_t(copy[16] | copy[17] << 8);
    if (size > copy.size()) AcmInitError();
    copy.resize(size);
    return copy;
}

}  // namespace

TACMDecoder::TACMDecoder(const std::vector<uint8_t>& sourceFormat, int64_t sourceSize,
                         const std::vector<uint8_t>& destFormat)
    : sourceFormat_(CopyFormat(sourceFormat)), destFormat_(CopyFormat(destFormat)) {
    Init(sourceSize);
}

TACMDecoder::TACMDecoder(const std::vector<uint8_t>& sourceFormat, int64_t sourceSize)
    : sourceFormat_(CopyFormat(sourceFormat)) {
    if (Wfx(sourceFormat_).wFormatTag == WAVE_FORMAT_PCM) {
        destFormat_ = sourceFormat_;
    } else {
        // Only the tag is filled in; with the WFORMATTAG flag the manager keeps it and supplies
        // channels, rate and bits.
        destFormat_.assign(18, 0);
        auto* d = reinterpret_cast<WAVEFORMATEX*>(destFormat_.data());
        d->wFormatTag = WAVE_FORMAT_PCM;
        if (acmFormatSuggest(nullptr, &Wfx(sourceFormat_), d, 18, ACM_FORMATSUGGESTF_WFORMATTAG) !=
            MMSYSERR_NOERROR)
            AcmInitError();
    }
    Init(sourceSize);
}

TACMDecoder::~TACMDecoder() { CloseStream(); }

// Both formats must be in place before this runs. Zero block aligns are refused because they are
// divisors here and in ReadSamples.
void TACMDecoder::Init(int64_t sourceSize) {
    sourceSize_ = sourceSize;
    const WAVEFORMATEX& s = Wfx(sourceFormat_);
    const WAVEFORMATEX& d = Wfx(destFormat_);
    if (!s.nBlockAlign || !d.nBlockAlign) AcmInitError();
    if (sourceFormat_ == destFormat_) {
        totalSamples_ = sourceSize / s.nBlockAlign;
        return;
    }
    if (!s.nAvgBytesPerSec) AcmInitError();
    // The length comes from the average byte rate: 160000 bytes at 16000 bytes a second last 10 s,
    // which at 44100 Hz is 441000 frames.
    totalSamples_ = std::llround(double(sourceSize) / s.nAvgBytesPerSec * d.nSamplesPerSec);
    OpenStream();
}

uint16_t TACMDecoder::Channels() const { return Wfx(destFormat_).nChannels; }
uint32_t TACMDecoder::SampleRate() const { return Wfx(destFormat_).nSamplesPerSec; }
uint16_t TACMDecoder::BitsPerSample() const { return Wfx(destFormat_).wBitsPerSample; }
uint16_t TACMDecoder::BlockAlign() const { return Wfx(destFormat_).nBlockAlign; }

void TACMDecoder::OpenStream() {
    TFPUStateGuard fpu;
    const WAVEFORMATEX& s = Wfx(sourceFormat_);
    if (acmStreamOpen(&stream_, ACM_DRIVER_LIBAVCODEC, &s, &Wfx(destFormat_), nullptr, 0, 0,
                      ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR) {
        // ReadSamples also reopens the stream, so after a failure the destructor must find null
        // here and not a handle to close.
        stream_ = nullptr;
        AcmInitError();
    }
    // Whole blocks, about one second; the rate is the file's word, so at most 1 MiB of them
    // (compressed sound takes far less a second).
    const uint32_t a = s.nBlockAlign,
                   b = std::clamp<uint32_t>(s.nAvgBytesPerSec, a, std::max<uint32_t>(a, 1u << 20));
    // Rounded to whole blocks, never less than one: with a = 1024 and b = 22000, (22000 - 1024 +
    // 1) / 1024 is 20 blocks, or 20480 bytes.
    sourceCapacity_ = a * std::max<uint32_t>(1, (b - a + 1) / a);
    DWORD dest = 0;
    if (acmStreamSize(stream_, sourceCapacity_, &dest, ACM_STREAMSIZEF_SOURCE) !=
            MMSYSERR_NOERROR ||
        dest == 0) {
        // When a constructor throws, the destructor does not run, so the stream has to be closed
        // here.
        CloseStream();
        AcmInitError();
    }
    destCapacity_ = dest;
    source_.assign(sourceCapacity_, 0);
    dest_.assign(destCapacity_, 0);
}

// Leaves the window fields alone; ReadSamples resets them itself when it restarts.
void TACMDecoder::CloseStream() {
    if (stream_) {
        TFPUStateGuard fpu;
        acmStreamClose(stream_, 0);
        stream_ = nullptr;
    }
    converted_ = false;
}

// Scans the source from byte 0 for frame starts, keeping its own offset so that sourcePosition_ is
// untouched. The flag is set first, so a source that lists no frames is not scanned again on each
// jump.
void TACMDecoder::ListFrames() {
    framesListed_ = true;
    const uint32_t a = Wfx(sourceFormat_).nBlockAlign;
    int64_t at = 0;
    std::vector<acm::FrameStart> list;
    acm::ListFrames(
        Wfx(sourceFormat_).wFormatTag,
        [&](uint8_t* buffer, int capacity) -> int {
            const int64_t blocks = std::min<int64_t>(sourceSize_ - at, capacity) / a;
            if (blocks <= 0) return 0;
            const int64_t got = DoRead(blocks, a, buffer, at / a);
            if (got <= 0) return 0;
            at += got * a;
            return int(got * a);
        },
        list);
    frames_.clear();
    for (const auto& f : list) frames_.emplace_back(f.offset, f.sample);
}

// Without an event nothing is delivered, which ReadSamples takes as the end of what it can get.
int64_t TACMDecoder::DoRead(int64_t blocks, uint32_t blockAlign, void* buffer, int64_t index) {
    return OnRead ? OnRead(blocks, blockAlign, buffer, index) : 0;
}

// True means at least one frame was delivered, so got may be less than count. A position at or
// past the total, or a negative one, returns false with got = 0.
bool TACMDecoder::ReadSamples(void* buffer, int32_t bufferBytes, int64_t& got, int64_t count,
                              int64_t position) {
    got = 0;
    if (!buffer || bufferBytes < 1) return false;
    const WAVEFORMATEX& s = Wfx(sourceFormat_);
    const WAVEFORMATEX& d = Wfx(destFormat_);
    const uint32_t block = d.nBlockAlign;
    // Clipped to what was asked, what fits and what remains: 4096 buffer bytes at 4 bytes a frame
    // hold 1024 frames.
    int64_t n = std::min({count, int64_t(bufferBytes / block), totalSamples_ - position});
    if (n < 1 || position < 0) return false;
    if (sourceFormat_ == destFormat_) {
        got = std::max<int64_t>(0, DoRead(n, s.nBlockAlign, buffer, position));
        return got > 0;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    const uint32_t a = s.nBlockAlign;
    while (n > 0) {
        // A short gap ahead is not a jump: the loop below converts through it and drops the frames
        // before position. The first read near the start also passes, since the empty window
        // begins at 0.
        if (position < windowStart_ ||
            position > windowStart_ + windowCount_ + int64_t(0.1 * s.nSamplesPerSec)) {
            // A codec carries state from block to block, so a stream that has converted anything
            // is replaced before it is fed from another place.
            if (converted_) {
                CloseStream();
                OpenStream();
            }
            // At 44100 Hz a target of 100000 steps back 17640 frames to 82360. With 16000 bytes a
            // second that is byte 29881, then rounded down to a whole block.
            windowStart_ = std::max<int64_t>(0, int64_t(position - 0.4 * d.nSamplesPerSec));
            windowCount_ = 0;
            int64_t at = int64_t(double(windowStart_) / d.nSamplesPerSec * s.nAvgBytesPerSec);
            at = std::max<int64_t>(0, at) / a * a;
            sourcePosition_ = std::min(at, sourceSize_);
            if (acm::IsFrameCodedTag(s.wFormatTag)) {
                // Restart on the frame that holds the window's start, at its exact sample.
                if (!framesListed_) ListFrames();
                // Finds the first frame starting after windowStart_; the one before it is the last
                // that starts at or before it. This relies on frames_ being in sample order. A
                // frame whose offset is not a multiple of the block align is not used, because
                // reads begin on whole blocks, and the byte-rate estimate then stands.
                auto it = std::upper_bound(
                    frames_.begin(), frames_.end(), windowStart_,
                    [](int64_t v, const std::pair<int64_t, int64_t>& f) { return v < f.second; });
                if (it != frames_.begin() && (it - 1)->first % a == 0) {
                    --it;
                    windowStart_ = it->second;
                    sourcePosition_ = it->first;
                }
            } else if (IsPcm(s) && s.nSamplesPerSec != d.nSamplesPerSec) {
                // A rate conversion: restart where a source frame and an output frame fall at
                // the same instant, so the frames after it lie where a straight read puts them.
                const int64_t g = std::gcd<int64_t>(s.nSamplesPerSec, d.nSamplesPerSec);
                const int64_t sourceStep = s.nSamplesPerSec / g, destStep = d.nSamplesPerSec / g;
                const int64_t steps = sourcePosition_ / a / sourceStep;
                sourcePosition_ = steps * sourceStep * a;
                windowStart_ = steps * destStep;
            } else {
                // Blocks of a fixed number of frames: the window starts exactly at the block.
                DWORD blockBytes = 0;
                // If one source block decodes to 2024 bytes at 4 bytes a frame, that is 506
                // frames, so block 10 starts the window at 5060.
                if (acmStreamSize(stream_, a, &blockBytes, ACM_STREAMSIZEF_SOURCE) ==
                        MMSYSERR_NOERROR &&
                    blockBytes >= block)
                    windowStart_ = sourcePosition_ / a * (blockBytes / block);
            }
        }
        while (position >= windowStart_ + windowCount_) {
            // Each window begins where the last one ended; after a restart the count is 0 and the
            // start stays put.
            windowStart_ += windowCount_;
            const int64_t bytes = std::min<int64_t>(sourceSize_ - sourcePosition_, sourceCapacity_);
            if (bytes > 0) {
                const int64_t blocks = DoRead(bytes / a, a, source_.data(), sourcePosition_ / a);
                // Emptying the window makes the check after this loop stop too, so frames already
                // copied are still returned.
                if (blocks <= 0) {
                    windowCount_ = 0;
                    break;
                }
                ACMSTREAMHEADER h{};
                h.cbStruct = sizeof h;
                h.pbSrc = source_.data();
                h.cbSrcLength = DWORD(blocks * a);
                h.pbDst = dest_.data();
                h.cbDstLength = destCapacity_;
                DWORD flags = ACM_STREAMCONVERTF_BLOCKALIGN;
                if (windowCount_ == 0) flags |= ACM_STREAMCONVERTF_START;
                // END goes with the conversion that reaches the end of the source, so the codec
                // can give out what it holds.
                if (sourcePosition_ + blocks * a >= sourceSize_) flags |= ACM_STREAMCONVERTF_END;
                converted_ = true;
                MMRESULT r;
                {
                    TFPUStateGuard fpu;
                    acmStreamPrepareHeader(stream_, &h, 0);
                    r = acmStreamConvert(stream_, &h, flags);
                    acmStreamUnprepareHeader(stream_, &h, 0);
                }
                // With no source used, sourcePosition_ would not move and the loop could repeat
                // the same block without end.
                if (r != MMSYSERR_NOERROR || h.cbSrcLengthUsed == 0)
                    throw EACMDecoderError(u"An error occurred when audio was decoded.");
                windowCount_ = h.cbDstLengthUsed / block;
                // Advances by what was used, not by what was read; unused blocks are pulled again
                // next time.
                sourcePosition_ += h.cbSrcLengthUsed;
            } else {
                // The source is used up: silence up to the total.
                windowCount_ =
                    std::min<int64_t>(destCapacity_ / block, totalSamples_ - windowStart_);
                // 8-bit PCM is unsigned with its midpoint at 128; wider samples are silent at 0.
                std::fill(dest_.begin(), dest_.end(), d.wBitsPerSample == 8 ? 128 : 0);
                if (windowCount_ <= 0) {
                    windowCount_ = 0;
                    break;
                }
            }
        }
        if (windowCount_ == 0 || position >= windowStart_ + windowCount_) break;
        // Copies only the part of the window from position on; if more is wanted, the outer loop
        // goes round for the next window.
        const int64_t k = std::min(n, windowStart_ + windowCount_ - position);
        std::memcpy(out, dest_.data() + (position - windowStart_) * block, size_t(k * block));
        out += k * block;
        got += k;
        position += k;
        n -= k;
    }
    return got > 0;
}

// First: the lazy renames must be in force before any of the decoders' declarations.
#include "platform/avlazy/AVLazyNames.h"

#include "platform/acm/AcmPcmStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace acm {

// The floating-point kinds occur as sources alone: KindOf refuses them for a destination, and Pack
// has no case for them.
enum class SampleKind { kUnsigned8, kSigned16, kSigned24, kSigned32, kFloat32, kFloat64 };

// State of one conversion. Data runs from the caller's bytes through mixed, then resampled when
// the rates differ, into pending, from which PcmStreamConvert fills the destination. Carrying
// pending between calls lets a call take in all its whole source frames even when the destination
// is small.
struct PcmStream {
    SampleKind in = SampleKind::kSigned16, out = SampleKind::kSigned16;
    int inChannels = 0, outChannels = 0;
    DWORD inRate = 0, outRate = 0;    // frames per second
    DWORD inBlock = 0, outBlock = 0;  // bytes per frame
    SwrContext* swr = nullptr;        // null when the rates are equal
    std::vector<double> mixed;        // source frames at the destination's channels
    std::vector<double> resampled;
    std::vector<uint8_t> pending;  // converted bytes waiting for room
    // Set by the first ACM_STREAMCONVERTF_END; from then on calls take in no more samples and hand
    // out what is still pending.
    bool ended = false;
};

namespace {

constexpr DWORD kMaxRate = 768000;
constexpr int kMaxChannels = 8;

// The sample kind of a format; false for anything but PCM and float of the listed widths.
bool KindOf(const WAVEFORMATEX* f, bool source, SampleKind& kind) {
    const WORD tag = EffectiveTag(f);
    if (tag == WAVE_FORMAT_PCM) {
        switch (f->wBitsPerSample) {
            case 8:
                kind = SampleKind::kUnsigned8;
                return true;
            case 16:
                kind = SampleKind::kSigned16;
                return true;
            case 24:
                kind = SampleKind::kSigned24;
                return true;
            case 32:
                kind = SampleKind::kSigned32;
                return true;
            default:
                return false;
        }
    }
    if (tag == WAVE_FORMAT_IEEE_FLOAT && source) {
        if (f->wBitsPerSample == 32)
            kind = SampleKind::kFloat32;
        else if (f->wBitsPerSample == 64)
            kind = SampleKind::kFloat64;
        else
            return false;
        return true;
    }
    return false;
}

// Also guards later arithmetic: with the widths KindOf admits, a matching block align is never
// zero, so PcmStreamSize and PcmStreamConvert can divide by it. Stereo at 24 bits needs 2 * 24 / 8
// = 6 bytes.
bool Plausible(const WAVEFORMATEX* f) {
    return f->nChannels >= 1 && f->nChannels <= kMaxChannels && f->nSamplesPerSec >= 1 &&
           f->nSamplesPerSec <= kMaxRate && f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8;
}

double Unpack(const uint8_t* p, SampleKind kind) {
    switch (kind) {
        case SampleKind::kUnsigned8:
            // Byte 0 becomes -1, 128 becomes 0 and 255 becomes 127/128.
            return (p[0] - 128) / 128.0;
        case SampleKind::kSigned16:
            return int16_t(p[0] | p[1] << 8) / 32768.0;
        case SampleKind::kSigned24: {
            // The three bytes go into the top of a 32-bit word so that the shift back by 8 copies
            // the sign bit down: FF FF FF becomes FFFFFF00 and then -1.
            const int32_t v =
                int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
            return v / 8388608.0;
        }
        case SampleKind::kSigned32: {
            int32_t v;
            std::memcpy(&v, p, 4);
            return v / 2147483648.0;
        }
        case SampleKind::kFloat32: {
            float v;
            std::memcpy(&v, p, 4);
            // NaN and infinity become silence, since either would spread through the resampler's
            // filter to neighbouring samples, and a NaN has no integer value in Pack.
            return std::isfinite(v) ? v : 0.0;
        }
        case SampleKind::kFloat64: {
            double v;
            std::memcpy(&v, p, 8);
            return std::isfinite(v) ? v : 0.0;
        }
    }
    return 0;
}

// To the nearest step of the destination's width, halves up, clipped.
void Pack(double v, SampleKind kind, uint8_t* p) {
    auto quantise = [v](int bits) {
        // For 16 bits full is 32768: 0.5 gives 16384, while 1.0 reaches 32768 and is clipped to
        // 32767. A value of -1.5 steps rounds up to -1.
        const double full = std::ldexp(1.0, bits - 1);
        const double step = std::floor(v * full + 0.5);
        return int64_t(std::clamp(step, -full, full - 1));
    };
    switch (kind) {
        case SampleKind::kUnsigned8:
            // Eight-bit PCM is unsigned with its middle at 128, so the signed range -128 to 127
            // moves to 0 to 255.
            p[0] = uint8_t(quantise(8) + 128);
            break;
        case SampleKind::kSigned16: {
            const int64_t s = quantise(16);
            p[0] = uint8_t(s);
            p[1] = uint8_t(s >> 8);
            break;
        }
        case SampleKind::kSigned24: {
            const int64_t s = quantise(24);
            for (int i = 0; i < 3; ++i) p[i] = uint8_t(s >> (8 * i));
            break;
        }
        case SampleKind::kSigned32: {
            const auto s = int32_t(quantise(32));
            std::memcpy(p, &s, 4);
            break;
        }
        default:
            break;
    }
}

int BytesOf(SampleKind kind) {
    switch (kind) {
        case SampleKind::kUnsigned8:
            return 1;
        case SampleKind::kSigned16:
            return 2;
        case SampleKind::kSigned24:
            return 3;
        case SampleKind::kSigned32:
        case SampleKind::kFloat32:
            return 4;
        case SampleKind::kFloat64:
            return 8;
    }
    return 0;
}

// Source frames into s.mixed at the destination's channel count.
void Mix(PcmStream& s, const uint8_t* data, size_t frames) {
    const int width = BytesOf(s.in);
    s.mixed.resize(frames * size_t(s.outChannels));
    double* out = s.mixed.data();
    for (size_t i = 0; i < frames; ++i, data += s.inBlock) {
        if (s.inChannels == s.outChannels) {
            for (int c = 0; c < s.inChannels; ++c) *out++ = Unpack(data + c * width, s.in);
        } else if (s.outChannels == 1) {
            // The mean cannot exceed the loudest channel, so down-mixing samples that are in range
            // does not clip: 0.5 and -0.25 give 0.125.
            double sum = 0;
            for (int c = 0; c < s.inChannels; ++c) sum += Unpack(data + c * width, s.in);
            *out++ = sum / s.inChannels;
        } else {
            // Reading the first channel is enough: OpenPcmStream lets the counts differ only if
            // one side is mono, and here that is the source.
            const double v = Unpack(data, s.in);
            for (int c = 0; c < s.outChannels; ++c) *out++ = v;
        }
    }
}

void Append(PcmStream& s, const double* samples, size_t frames) {
    const int width = BytesOf(s.out);
    const size_t at = s.pending.size();
    s.pending.resize(at + frames * s.outBlock);
    // Taken after the resize, which may move the buffer. Frame size and sample width agree because
    // OpenPcmStream checked the destination's block align.
    uint8_t* p = s.pending.data() + at;
    const size_t count = frames * size_t(s.outChannels);
    for (size_t i = 0; i < count; ++i, p += width) Pack(samples[i], s.out, p);
}

// Runs the resampler over `frames` frames of s.mixed (none: flush) into pending.
bool Resample(PcmStream& s, size_t frames) {
    const uint8_t* in = reinterpret_cast<const uint8_t*>(s.mixed.data());
    for (;;) {
        // An upper bound of the frames this round can give, counting those the filter still holds.
        // One frame more is allocated, so the buffer is never empty.
        const int room = swr_get_out_samples(s.swr, int(frames));
        if (room < 0) return false;
        s.resampled.resize(size_t(room + 1) * size_t(s.outChannels));
        uint8_t* out = reinterpret_cast<uint8_t*>(s.resampled.data());
        // A null input tells libswresample that the stream has ended and makes it give out its
        // held-back frames.
        const int got = swr_convert(s.swr, &out, room + 1, frames ? &in : nullptr, int(frames));
        if (got < 0) return false;
        Append(s, s.resampled.data(), size_t(got));
        // Input is taken whole; only a flush may need more than one round.
        if (frames || got == 0) return true;
    }
}

void DestroyPcmStream(PcmStream* s) {
    swr_free(&s->swr);
    delete s;
}

}  // namespace

// 48 kHz to 44.1 kHz is accepted here, but 24-bit stereo to 16-bit mono at one rate is left to the
// block decoders. Block aligns are not checked until OpenPcmStream.
bool IsPcmConversion(const WAVEFORMATEX* source, const WAVEFORMATEX* destination) {
    SampleKind in, out;
    if (!KindOf(source, true, in) || !KindOf(destination, false, out)) return false;
    const bool blockDecoderPair =
        source->nSamplesPerSec == destination->nSamplesPerSec &&
        destination->wBitsPerSample == 16 &&
        (destination->nChannels == source->nChannels || destination->nChannels == 1);
    return !blockDecoderPair;
}

MMRESULT OpenPcmStream(const WAVEFORMATEX* src, const WAVEFORMATEX* dst, DWORD flags,
                       PcmStream** stream) {
    if (stream) *stream = nullptr;
    SampleKind in, out;
    if (!KindOf(src, true, in) || !KindOf(dst, false, out) || !Plausible(src) || !Plausible(dst))
        return ACMERR_NOTPOSSIBLE;
    // Channels are kept, down-mixed to mono or copied from mono; no other matrix is guessed.
    if (src->nChannels != dst->nChannels && dst->nChannels != 1 && src->nChannels != 1)
        return ACMERR_NOTPOSSIBLE;
    // A query ends before the stream pointer is required, so it may pass null.
    if (flags & ACM_STREAMOPENF_QUERY) return MMSYSERR_NOERROR;
    if (!stream) return MMSYSERR_INVALPARAM;
    auto* s = new (std::nothrow) PcmStream;
    if (!s) return MMSYSERR_NOMEM;
    s->in = in;
    s->out = out;
    s->inChannels = src->nChannels;
    s->outChannels = dst->nChannels;
    s->inRate = src->nSamplesPerSec;
    s->outRate = dst->nSamplesPerSec;
    s->inBlock = src->nBlockAlign;
    s->outBlock = dst->nBlockAlign;
    if (s->inRate != s->outRate) {
        // Both ends use the destination's channel count because Mix has already changed the
        // channels; the resampler changes the rate alone.
        AVChannelLayout layout;
        av_channel_layout_default(&layout, s->outChannels);
        const int r = swr_alloc_set_opts2(&s->swr, &layout, AV_SAMPLE_FMT_DBL, int(s->outRate),
                                          &layout, AV_SAMPLE_FMT_DBL, int(s->inRate), 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (r < 0 || !s->swr || swr_init(s->swr) < 0) {
            DestroyPcmStream(s);
            return MMSYSERR_NOMEM;
        }
    }
    *stream = s;
    return MMSYSERR_NOERROR;
}

void ClosePcmStream(PcmStream* stream) {
    if (stream) DestroyPcmStream(stream);
}

MMRESULT PcmStreamSize(PcmStream* s, DWORD input, DWORD* output, DWORD flags) {
    uint64_t result;
    if (flags & ACM_STREAMSIZEF_DESTINATION) {
        // Rounded up to whole source frames: for 48 kHz to 44.1 kHz, 441 destination frames need
        // 480 source frames. The 64-bit type keeps frames times rate from overflowing.
        const uint64_t frames = input / s->outBlock;
        result = (frames * s->inRate + s->outRate - 1) / s->outRate * s->inBlock;
    } else if (flags == ACM_STREAMSIZEF_SOURCE) {
        const uint64_t frames = input / s->inBlock;
        // In the same case 480 source frames give 441, and the resampler's allowance of 256 * (0 +
        // 1) raises the answer to 697.
        uint64_t out = (frames * s->outRate + s->inRate - 1) / s->inRate;
        // The filter's held-back frames may come out with any call: its length at the
        // destination rate, with room to spare.
        if (s->swr) out += 256 * (uint64_t(s->outRate) / s->inRate + 1);
        result = out * s->outBlock;
    } else {
        return MMSYSERR_INVALFLAG;
    }
    if (result > 0xFFFFFFFFull) return ACMERR_NOTPOSSIBLE;
    *output = DWORD(result);
    return MMSYSERR_NOERROR;
}

MMRESULT PcmStreamConvert(PcmStream* s, ACMSTREAMHEADER* h, DWORD flags) {
    // Bytes after the last whole frame are not counted as used, so the caller has to pass them
    // again.
    const size_t frames = h->cbSrcLength / s->inBlock;
    if (frames && !s->ended) {
        Mix(*s, h->pbSrc, frames);
        if (!s->swr)
            Append(*s, s->mixed.data(), frames);
        else if (!Resample(*s, frames))
            return ACMERR_NOTPOSSIBLE;
    }
    // The flush runs once and after this call's own input, or the held-back frames would come out
    // ahead of it. Further calls without source bytes drain pending.
    if ((flags & ACM_STREAMCONVERTF_END) && !s->ended) {
        s->ended = true;
        if (s->swr && !Resample(*s, 0)) return ACMERR_NOTPOSSIBLE;
    }
    h->cbSrcLengthUsed = DWORD(frames * s->inBlock);
    // Whole destination frames are handed out: with 4-byte frames, room for 1002 bytes takes at
    // most 1000.
    const DWORD take =
        DWORD(std::min<size_t>(s->pending.size(), h->cbDstLength / s->outBlock * s->outBlock));
    std::memcpy(h->pbDst, s->pending.data(), take);
    s->pending.erase(s->pending.begin(), s->pending.begin() + take);
    h->cbDstLengthUsed = take;
    h->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return MMSYSERR_NOERROR;
}

}  // namespace acm

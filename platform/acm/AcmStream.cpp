// First: the lazy renames must be in force before any of the decoders' declarations.
#include "platform/avlazy/AVLazyNames.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "platform/acm/AcmCodecStream.h"
#include "platform/acm/AcmPcmStream.h"
#include "platform/acm/AdpcmDecode.h"
#include "platform/acm/MsAcm.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

// One open stream, in one of three forms. With codecStream or pcmStream set, size and convert
// calls go straight to that stream and the other fields keep their defaults. Otherwise the stream
// converts block by block here: through codec, packet and frame for PCM-like sources, or through
// the ADPCM block decoders, in which case codec stays null.
struct AcmStream {
    acm::CodecStream* codecStream = nullptr;  // frame-coded decoding and all encoding
    acm::PcmStream* pcmStream = nullptr;      // rate, depth and channel changes of PCM
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    WORD sourceTag = 0;
    int channels = 0;       // of the source
    int outChannels = 0;    // 1 (down-mix) or the source's
    DWORD blockBytes = 0;   // source bytes of one block
    DWORD blockFrames = 0;  // sample frames of one whole block
    // Non-zero for ADPCM alone, so it also serves as the mark that tells ADPCM streams from
    // PCM-like ones.
    int headerFrames = 0;   // ADPCM: frames held by a block header (partial blocks)
    int headerBytes = 0;    // ADPCM: header bytes per channel
    int bitsPerSample = 0;
    std::vector<int16_t> coefficients;  // MS ADPCM predictor pairs, flattened
    std::vector<int16_t> block;         // one ADPCM block at the source's channel count
    std::vector<uint8_t> padded;        // a partial block padded to a whole one
    std::vector<int16_t> decoded;       // interleaved 16-bit output of one packet
};

namespace {

// A codec of AV_CODEC_ID_NONE means that the block path refuses the source. With adpcm set the
// block decoders do the work, and the codec id is never opened.
struct SourceKind {
    AVCodecID codec = AV_CODEC_ID_NONE;
    bool adpcm = false;
};

SourceKind Classify(WORD tag, int bits) {
    switch (tag) {
        case WAVE_FORMAT_PCM:
            if (bits == 8) return {AV_CODEC_ID_PCM_U8};
            if (bits == 16) return {AV_CODEC_ID_PCM_S16LE};
            if (bits == 24) return {AV_CODEC_ID_PCM_S24LE};
            if (bits == 32) return {AV_CODEC_ID_PCM_S32LE};
            return {};
        case WAVE_FORMAT_IEEE_FLOAT:
            if (bits == 32) return {AV_CODEC_ID_PCM_F32LE};
            if (bits == 64) return {AV_CODEC_ID_PCM_F64LE};
            return {};
        case WAVE_FORMAT_ALAW:
            return bits == 8 ? SourceKind{AV_CODEC_ID_PCM_ALAW} : SourceKind{};
        case WAVE_FORMAT_MULAW:
            return bits == 8 ? SourceKind{AV_CODEC_ID_PCM_MULAW} : SourceKind{};
        case WAVE_FORMAT_ADPCM:
            return bits == 4 ? SourceKind{AV_CODEC_ID_ADPCM_MS, true} : SourceKind{};
        case WAVE_FORMAT_IMA_ADPCM:
            return bits == 4 ? SourceKind{AV_CODEC_ID_ADPCM_IMA_WAV, true} : SourceKind{};
        default:
            return {};
    }
}

// Frames in a trailing partial block of `bytes` (0 for PCM-like sources): the header frames and
// then the nibbles every channel has. MS ADPCM interleaves channels by nibble; IMA by 4-byte
// words of 8 samples, so only whole rounds of words count.
DWORD PartialFrames(const AcmStream& s, DWORD bytes) {
    if (!s.headerFrames) return 0;
    const DWORD channels = static_cast<DWORD>(s.channels);
    const DWORD header = static_cast<DWORD>(s.headerBytes) * channels;
    // A torn header holds no usable frame; testing first also keeps the unsigned subtraction below
    // from wrapping.
    if (bytes < header) return 0;
    const DWORD body = bytes - header;
    // With 100 bytes of a stereo block, MS ADPCM has 86 after its 14 header bytes, so 86 nibbles
    // per channel and 88 frames. IMA has 92 after 8, which is 11 whole rounds of 8 bytes, so 88
    // nibbles per channel and 89 frames.
    const DWORD nibbles =
        s.sourceTag == WAVE_FORMAT_IMA_ADPCM ? body / (4 * channels) * 8 : body * 2 / channels;
    // A block may declare fewer frames than its bytes could hold, so the declared count is the
    // ceiling.
    return std::min<DWORD>(static_cast<DWORD>(s.headerFrames) + nibbles, s.blockFrames);
}

// Floating-point samples reach 16 bits through 32: rounded half away from zero to 32 bits, then
// to the nearest 16-bit step (halves up), as wide integer samples are.
int16_t FromUnit(double v) {
    if (std::isnan(v)) return 0;  // a damaged float sample is silence
    // Clipped before the cast, because a double outside the integer's range has no defined
    // conversion. 0.5 becomes 1073741824 and ends as 16384.
    const double scaled = std::clamp(v * 2147483648.0, -2147483648.0, 2147483647.0);
    const int64_t wide = static_cast<int64_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
    const int64_t clamped = std::clamp<int64_t>(wide, INT32_MIN, INT32_MAX);
    // Adding half a step can carry the top values to 32768, one past the 16-bit range, hence the
    // limit: 1.0 ends as 32767.
    return static_cast<int16_t>(std::min<int64_t>((clamped + 0x8000) >> 16, 32767));
}

// One sample of a decoded frame as 16 bits.
int SampleAt(const AVFrame* f, AVSampleFormat fmt, int channel, int index, int channels) {
    // Relies on libavutil listing these five planar formats in the same order as their packed
    // partners, so that subtracting AV_SAMPLE_FMT_U8P below gives the packed format.
    const bool planar = fmt >= AV_SAMPLE_FMT_U8P && fmt <= AV_SAMPLE_FMT_DBLP;
    const uint8_t* base = planar ? f->extended_data[channel] : f->extended_data[0];
    const int at = planar ? index : index * channels + channel;
    switch (planar ? static_cast<AVSampleFormat>(fmt - AV_SAMPLE_FMT_U8P) : fmt) {
        case AV_SAMPLE_FMT_U8:
            return (base[at] - 128) * 256;
        case AV_SAMPLE_FMT_S16:
            return reinterpret_cast<const int16_t*>(base)[at];
        case AV_SAMPLE_FMT_S32: {
            // Held in 64 bits so that adding the rounding half cannot overflow near the top:
            // 7FFFFF00 rounds to 32768 and is limited to 32767.
            const int64_t v = reinterpret_cast<const int32_t*>(base)[at];
            return static_cast<int>(std::min<int64_t>((v + 0x8000) >> 16, 32767));
        }
        case AV_SAMPLE_FMT_FLT:
            return FromUnit(double{reinterpret_cast<const float*>(base)[at]});
        case AV_SAMPLE_FMT_DBL:
            return FromUnit(reinterpret_cast<const double*>(base)[at]);
        default:
            return 0;
    }
}

// Decodes one packet into s.decoded (interleaved, output channels); false on a decoder error.
bool DecodePacket(AcmStream& s, const uint8_t* data, int size) {
    s.decoded.clear();
    // The packet borrows the caller's bytes and has no buffer reference of its own, so freeing the
    // packet leaves them alone.
    s.packet->data = const_cast<uint8_t*>(data);
    s.packet->size = size;
    if (avcodec_send_packet(s.codec, s.packet) < 0) return false;
    for (;;) {
        const int got = avcodec_receive_frame(s.codec, s.frame);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
        if (got < 0) return false;
        const int n = s.frame->nb_samples;
        const auto fmt = static_cast<AVSampleFormat>(s.frame->format);
        const size_t at = s.decoded.size();
        s.decoded.resize(at + size_t(n) * size_t(s.outChannels));
        int16_t* out = s.decoded.data() + at;
        // Packed 16-bit alone qualifies: planar data has a separate array for each channel and
        // needs SampleAt to interleave it.
        if (fmt == AV_SAMPLE_FMT_S16 && s.outChannels == s.channels) {
            // The common case: the samples are already what is delivered.
            std::memcpy(out, s.frame->extended_data[0], size_t(n) * size_t(s.channels) * 2);
        } else {
            for (int i = 0; i < n; ++i) {
                if (s.outChannels == 1 && s.channels > 1) {
                    // An int easily holds the sum of eight 16-bit samples. The division drops the
                    // fraction toward zero: 3 and -6 give -1.
                    int sum = 0;
                    for (int c = 0; c < s.channels; ++c)
                        sum += SampleAt(s.frame, fmt, c, i, s.channels);
                    *out++ = static_cast<int16_t>(sum / s.channels);
                } else {
                    for (int c = 0; c < s.channels; ++c)
                        *out++ = static_cast<int16_t>(SampleAt(s.frame, fmt, c, i, s.channels));
                }
            }
        }
        av_frame_unref(s.frame);
    }
    return true;
}

// One ADPCM block of `frames` frames into s.decoded (output channels).
bool DecodeAdpcm(AcmStream& s, const uint8_t* data, uint32_t frames) {
    // The decoders are told blockBytes whatever the frame count, so data must point to a whole
    // block even when frames asks for less; acmStreamConvert pads a short one first.
    s.block.resize(size_t{frames} * static_cast<size_t>(s.channels));
    const bool ok =
        s.sourceTag == WAVE_FORMAT_ADPCM
            ? acm::DecodeMsAdpcmBlock(data, s.blockBytes, s.channels, s.coefficients.data(),
                                      static_cast<int>(s.coefficients.size() / 2), s.block.data(),
                                      frames)
            : acm::DecodeImaAdpcmBlock(data, s.blockBytes, s.channels, s.block.data(), frames);
    if (!ok) return false;
    if (s.outChannels == s.channels) {
        s.decoded = s.block;
        return true;
    }
    s.decoded.resize(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        int sum = 0;
        for (int c = 0; c < s.channels; ++c) sum += s.block[size_t{i} * s.channels + c];
        s.decoded[i] = static_cast<int16_t>(sum / s.channels);
    }
    return true;
}

// Also clears up after a failed acmStreamOpen, when some of these pointers are still null; the
// FFmpeg free functions and ClosePcmStream accept that.
void DestroyAcmStream(AcmStream* s) {
    acm::CloseCodecStream(s->codecStream);
    acm::ClosePcmStream(s->pcmStream);
    avcodec_free_context(&s->codec);
    av_packet_free(&s->packet);
    av_frame_free(&s->frame);
    delete s;
}

}  // namespace

// Picks the converter in a fixed order: first the PCM pairs that IsPcmConversion claims, then the
// libavcodec driver's codec streams, then the block decoding in this file. Each route stops after
// its checks when ACM_STREAMOPENF_QUERY is set; without it, success gives an AcmStream that the
// caller releases with acmStreamClose.
MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER driver, const WAVEFORMATEX* source,
                       const WAVEFORMATEX* destination, void* filter, uintptr_t callback,
                       uintptr_t /*instance*/, DWORD flags) {
    // Cleared first, so a failed open or a query leaves a null handle and not an old one.
    if (stream) *stream = nullptr;
    if (!source || !destination || filter || callback) return MMSYSERR_INVALPARAM;
    if (!(flags & ACM_STREAMOPENF_QUERY) && !stream) return MMSYSERR_INVALPARAM;
    if (acm::IsPcmConversion(source, destination)) {
        acm::PcmStream* pcmStream = nullptr;
        const MMRESULT r = acm::OpenPcmStream(source, destination, flags, &pcmStream);
        if (r != MMSYSERR_NOERROR || (flags & ACM_STREAMOPENF_QUERY)) return r;
        auto* s = new (std::nothrow) AcmStream;
        if (!s) {
            // Nothing owns pcmStream until it is stored in an AcmStream, so it has to be closed by
            // hand here.
            acm::ClosePcmStream(pcmStream);
            return MMSYSERR_NOMEM;
        }
        s->pcmStream = pcmStream;
        *stream = s;
        return MMSYSERR_NOERROR;
    }
    const WORD tag = acm::EffectiveTag(source);
    const SourceKind kind = Classify(tag, source->wBitsPerSample);
    const bool allCodecs = driver == ACM_DRIVER_LIBAVCODEC;
    // A PCM destination whose source has no decoder id falls through to the block path even under
    // this driver.
    if (allCodecs && (acm::DecoderIdOfTag(tag, true) || destination->wFormatTag != WAVE_FORMAT_PCM)) {
        // The libavcodec driver: coded sources and every encoding go through a codec stream.
        acm::CodecStream* codecStream = nullptr;
        const MMRESULT r =
            acm::OpenCodecStream(source, destination, flags, true, &codecStream);
        if (r != MMSYSERR_NOERROR || (flags & ACM_STREAMOPENF_QUERY)) return r;
        auto* s = new (std::nothrow) AcmStream;
        if (!s) {
            acm::CloseCodecStream(codecStream);
            return MMSYSERR_NOMEM;
        }
        s->codecStream = codecStream;
        *stream = s;
        return MMSYSERR_NOERROR;
    }
    const int channels = source->nChannels;
    const int outChannels = destination->nChannels;
    // Rates beyond any real sound are refused before they size buffers.
    if (kind.codec == AV_CODEC_ID_NONE || channels < 1 || channels > 8 || !source->nBlockAlign ||
        !source->nSamplesPerSec || source->nSamplesPerSec > 768000 ||
        destination->wFormatTag != WAVE_FORMAT_PCM || destination->wBitsPerSample != 16 ||
        destination->nSamplesPerSec != source->nSamplesPerSec ||
        (outChannels != channels && outChannels != 1) ||
        destination->nBlockAlign != 2 * outChannels)
        return ACMERR_NOTPOSSIBLE;
    // A PCM-like block is a single frame, which lets acmStreamSize and acmStreamConvert use one
    // set of formulas for both sorts of source.
    DWORD blockFrames = 1;
    int headerFrames = 0, headerBytes = 0;
    if (kind.adpcm) {
        const auto* extra = reinterpret_cast<const uint8_t*>(source + 1);
        if (source->cbSize < 2) return ACMERR_NOTPOSSIBLE;
        blockFrames = static_cast<DWORD>(extra[0] | (extra[1] << 8));
        // MS ADPCM: 7 header bytes and two samples per channel; IMA: 4 bytes and one sample.
        headerFrames = tag == WAVE_FORMAT_ADPCM ? 2 : 1;
        headerBytes = tag == WAVE_FORMAT_ADPCM ? 7 : 4;
        // A mono MS ADPCM block of 256 bytes has (256 - 7) * 2 = 498 body frames, 500 with the
        // header's two. If the block is smaller than its header the subtraction wraps, but the
        // test below rejects that case before using the result.
        const DWORD bodyFrames =
            (source->nBlockAlign - DWORD(headerBytes) * channels) * 2 / DWORD(channels);
        // Fewer declared frames than fit are allowed; more are not, or the decoder would be asked
        // for samples beyond the block.
        if (source->nBlockAlign <= headerBytes * channels || blockFrames < 2 ||
            blockFrames > bodyFrames + DWORD(headerFrames))
            return ACMERR_NOTPOSSIBLE;
    } else if (source->nBlockAlign != channels * source->wBitsPerSample / 8) {
        return ACMERR_NOTPOSSIBLE;
    }
    if (flags & ACM_STREAMOPENF_QUERY) return MMSYSERR_NOERROR;

    auto* s = new (std::nothrow) AcmStream;
    if (!s) return MMSYSERR_NOMEM;
    if (kind.adpcm) {
        // Our own block decoders; MS ADPCM carries its predictor pairs after the block size.
        const auto* extra = reinterpret_cast<const uint8_t*>(source + 1);
        static constexpr int16_t kStandard[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                                    {240, 0}, {460, -208}, {392, -232}};
        const int count = source->cbSize >= 4 ? extra[2] | (extra[3] << 8) : 0;
        // Each pair takes 4 bytes, so seven pairs need a cbSize of 32. A missing or cut table
        // gives way to the seven standard pairs; IMA streams get them too, but DecodeAdpcm does
        // not pass them on.
        if (tag == WAVE_FORMAT_ADPCM && count > 0 && source->cbSize >= 4 + 4 * count) {
            for (int i = 0; i < 2 * count; ++i)
                s->coefficients.push_back(
                    static_cast<int16_t>(extra[4 + 2 * i] | (extra[5 + 2 * i] << 8)));
        } else {
            for (const auto& pair : kStandard)
                s->coefficients.insert(s->coefficients.end(), pair, pair + 2);
        }
    } else {
        const AVCodec* codec = avcodec_find_decoder(kind.codec);
        s->codec = codec ? avcodec_alloc_context3(codec) : nullptr;
        s->packet = av_packet_alloc();
        s->frame = av_frame_alloc();
        if (!s->codec || !s->packet || !s->frame) {
            DestroyAcmStream(s);
            return MMSYSERR_NOMEM;
        }
        // Raw PCM carries no header to read these from, so they must be in place before
        // avcodec_open2.
        s->codec->sample_rate = static_cast<int>(source->nSamplesPerSec);
        av_channel_layout_default(&s->codec->ch_layout, channels);
        s->codec->block_align = source->nBlockAlign;
        s->codec->bits_per_coded_sample = source->wBitsPerSample;
        if (avcodec_open2(s->codec, codec, nullptr) < 0) {
            DestroyAcmStream(s);
            return ACMERR_NOTPOSSIBLE;
        }
    }
    s->sourceTag = tag;
    s->channels = channels;
    s->outChannels = outChannels;
    s->blockBytes = source->nBlockAlign;
    s->blockFrames = blockFrames;
    s->headerFrames = headerFrames;
    s->headerBytes = headerBytes;
    s->bitsPerSample = source->wBitsPerSample;
    *stream = s;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM stream, DWORD /*flags*/) {
    if (!stream) return MMSYSERR_INVALHANDLE;
    DestroyAcmStream(stream);
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, DWORD* output, DWORD flags) {
    if (!stream) return MMSYSERR_INVALHANDLE;
    if (!output) return MMSYSERR_INVALPARAM;
    if (stream->codecStream) return acm::CodecStreamSize(stream->codecStream, input, output, flags);
    if (stream->pcmStream) return acm::PcmStreamSize(stream->pcmStream, input, output, flags);
    const AcmStream& s = *stream;
    const uint64_t frameBytes = 2ull * static_cast<unsigned>(s.outChannels);
    uint64_t result;
    if ((flags & ACM_STREAMSIZEF_DESTINATION) != 0) {
        // The block count is rounded up: with 500 mono frames in 256 bytes, 2400 output bytes are
        // 1200 frames and need 3 blocks, 768 bytes.
        const uint64_t frames = input / frameBytes;
        result = (frames + s.blockFrames - 1) / s.blockFrames * s.blockBytes;
    } else if (flags == ACM_STREAMSIZEF_SOURCE) {
        // With the same MS ADPCM format, 600 source bytes are two blocks and 88 bytes over: 1000 +
        // 164 = 1164 frames, or 2328 bytes.
        const uint64_t frames =
            uint64_t{input / s.blockBytes} * s.blockFrames + PartialFrames(s, input % s.blockBytes);
        result = frames * frameBytes;
    } else {
        return MMSYSERR_INVALFLAG;
    }
    if (result > 0xFFFFFFFFull) return ACMERR_NOTPOSSIBLE;
    *output = static_cast<DWORD>(result);
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD /*flags*/) {
    if (!stream) return MMSYSERR_INVALHANDLE;
    if (!header || header->cbStruct < sizeof(ACMSTREAMHEADER) || !header->pbSrc || !header->pbDst)
        return MMSYSERR_INVALPARAM;
    // Assigning rather than adding the flag drops an earlier DONE. Conversion relies on the
    // pointer checks made above and does not repeat them.
    header->fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD /*flags*/) {
    if (!stream) return MMSYSERR_INVALHANDLE;
    if (!header || !(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED))
        return ACMERR_UNPREPARED;
    header->fdwStatus = 0;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags) {
    if (!stream) return MMSYSERR_INVALHANDLE;
    if (!header) return MMSYSERR_INVALPARAM;
    if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
    AcmStream& s = *stream;
    if (s.codecStream) return acm::CodecStreamConvert(s.codecStream, header, flags);
    if (s.pcmStream) return acm::PcmStreamConvert(s.pcmStream, header, flags);
    // Both stay 0 if decoding fails below, even though earlier blocks may already have been
    // written to the destination.
    header->cbSrcLengthUsed = 0;
    header->cbDstLengthUsed = 0;
    const DWORD frameBytes = 2u * static_cast<DWORD>(s.outChannels);
    const DWORD blockOut = s.blockFrames * frameBytes;
    DWORD whole = header->cbSrcLength / s.blockBytes;
    const DWORD rest = header->cbSrcLength % s.blockBytes;
    // PCM-like sources decode many blocks per packet; ADPCM one block per packet.
    const DWORD perPacket = s.headerFrames ? 1 : std::max<DWORD>(1, 65536 / s.blockBytes);
    const DWORD room = header->cbDstLength / blockOut;
    // Blocks that do not fit are left unread, and cbSrcLengthUsed tells the caller where to
    // resume.
    whole = std::min(whole, room);
    DWORD src = 0, dst = 0;
    for (DWORD done = 0; done < whole;) {
        const DWORD blocks = std::min(perPacket, whole - done);
        const bool decoded = s.headerFrames
                                 ? DecodeAdpcm(s, header->pbSrc + src, s.blockFrames)
                                 : DecodePacket(s, header->pbSrc + src, int(blocks * s.blockBytes));
        // The exact size is required before the copy, as a short result would make memcpy read
        // past s.decoded.
        if (!decoded || s.decoded.size() * 2 != size_t{blocks} * blockOut)
            return ACMERR_NOTPOSSIBLE;
        std::memcpy(header->pbDst + dst, s.decoded.data(), size_t{blocks} * blockOut);
        src += blocks * s.blockBytes;
        dst += blocks * blockOut;
        done += blocks;
    }
    const DWORD partial = PartialFrames(s, rest);
    // The tail is handled only if no whole block was held back for lack of room, since src would
    // not point at it otherwise. It is decoded whatever the flags say, so ADPCM input has to be
    // cut on block boundaries until the last call.
    if (whole == header->cbSrcLength / s.blockBytes && rest) {
        if (!partial) {
            src += rest;  // a torn frame or block header holds no whole sample frame
        } else if (header->cbDstLength - dst >= partial * frameBytes) {
            // The last, short block: the frames its bytes hold.
            s.padded.assign(s.blockBytes, 0);
            // The zeros after these bytes bring the block to the size the decoder expects; they
            // are not delivered, because only the frames covered by real bytes are requested.
            std::memcpy(s.padded.data(), header->pbSrc + src, rest);
            if (!DecodeAdpcm(s, s.padded.data(), partial) ||
                s.decoded.size() * 2 < size_t{partial} * frameBytes)
                return ACMERR_NOTPOSSIBLE;
            std::memcpy(header->pbDst + dst, s.decoded.data(), size_t{partial} * frameBytes);
            src += rest;
            dst += partial * frameBytes;
        }
    }
    // A tail that found no room is not counted here, so the caller can pass it again with a larger
    // destination.
    header->cbSrcLengthUsed = src;
    header->cbDstLengthUsed = dst;
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return MMSYSERR_NOERROR;
}

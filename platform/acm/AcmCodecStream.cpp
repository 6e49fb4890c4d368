// First: the lazy renames must be in force before any of the decoders' declarations.
#include "platform/avlazy/AVLazyNames.h"

#include "platform/acm/AcmCodecStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace acm {

// One open conversion in either direction: source bytes go into codec, and its output collects in
// pending until the caller's buffer has room. parser is set only when decoding a frame-coded tag,
// so a null parser also selects the block route.
struct CodecStream {
    bool encode = false;
    AVCodecContext* codec = nullptr;
    AVCodecParserContext* parser = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int channels = 0;
    // The nBlockAlign of each side; OpenCodecStream refuses 0, so both can be divided by.
    DWORD srcBlock = 1, dstBlock = 1;
    DWORD srcRate = 0, dstRate = 0;  // bytes per second
    std::vector<uint8_t> pending;    // output bytes waiting for room
    std::vector<int16_t> input;      // encoder: PCM of a partial frame
    // Stays 0 when encoding or when there is a parser, which sends CodecStreamSize to its estimate
    // by average rates.
    DWORD blockFrames = 0;           // block-coded decoding: frames of a whole block
    // Set by the first encoding call that carries the end flag, so the encoder is drained once.
    bool ended = false;
};

namespace {

// As FFmpeg's own sample conversion: scaled, rounded to nearest (even), clipped.
int16_t Clip16(float v) {
    // 1.0 scales to 32768, one past the range, and is clipped to 32767; -1.0 gives -32768 exactly.
    return int16_t(std::clamp<long>(std::lrintf(v * 32768.0f), -32768, 32767));
}
int16_t Clip16(double v) {
    return int16_t(std::clamp<long>(std::lrint(v * 32768.0), -32768, 32767));
}

// A decoded frame as interleaved 16-bit samples appended to out.
void AppendFrame(const AVFrame* f, int channels, std::vector<uint8_t>& out) {
    const auto fmt = AVSampleFormat(f->format);
    const bool planar = av_sample_fmt_is_planar(fmt);
    const AVSampleFormat packed = av_get_packed_sample_fmt(fmt);
    const size_t at = out.size();
    out.resize(at + size_t(f->nb_samples) * size_t(channels) * 2);
    // Taken after the resize, which may move the buffer.
    auto* dst = reinterpret_cast<int16_t*>(out.data() + at);
    const int have = f->ch_layout.nb_channels;
    for (int i = 0; i < f->nb_samples; ++i) {
        for (int c = 0; c < channels; ++c) {
            // A frame with fewer channels than the stream repeats its last one: a mono frame fills
            // both sides of a stereo stream.
            const int ch = std::min(c, have - 1);
            const uint8_t* base = planar ? f->extended_data[ch] : f->extended_data[0];
            // Packed samples are interleaved: with 2 channels, sample 2 of channel 1 is at 2 * 2 +
            // 1 = 5. A planar channel has its own array.
            const int idx = planar ? i : i * have + ch;
            // Stays 0 for a sample format not handled below, which gives silence of the right
            // length.
            int16_t v = 0;
            switch (packed) {
                case AV_SAMPLE_FMT_S16:
                    v = reinterpret_cast<const int16_t*>(base)[idx];
                    break;
                case AV_SAMPLE_FMT_S32:
                    v = int16_t(reinterpret_cast<const int32_t*>(base)[idx] >> 16);
                    break;
                case AV_SAMPLE_FMT_FLT:
                    v = Clip16(reinterpret_cast<const float*>(base)[idx]);
                    break;
                case AV_SAMPLE_FMT_DBL:
                    v = Clip16(reinterpret_cast<const double*>(base)[idx]);
                    break;
                case AV_SAMPLE_FMT_U8:
                    // Unsigned 8-bit sound is centred on 128: 0 becomes -32768, 128 becomes 0 and
                    // 255 becomes 32512.
                    v = int16_t((base[idx] - 128) * 256);
                    break;
                default:
                    break;
            }
            *dst++ = v;
        }
    }
}

// Moves everything the codec has ready into pending. The loops end on a negative result, which is
// also how libavcodec says that it needs more input or is fully drained. It runs after each
// accepted send, because a codec may refuse new input while output is waiting.
void ReceiveAll(CodecStream& s) {
    if (s.encode) {
        while (avcodec_receive_packet(s.codec, s.packet) >= 0) {
            s.pending.insert(s.pending.end(), s.packet->data, s.packet->data + s.packet->size);
            av_packet_unref(s.packet);
        }
        return;
    }
    while (avcodec_receive_frame(s.codec, s.frame) >= 0) {
        AppendFrame(s.frame, s.channels, s.pending);
        av_frame_unref(s.frame);
    }
}

// With srcBlock 512, 1300 bytes give two whole packets, and the last 276 bytes go out as a third
// only when end is set. CodecStreamConvert trims its length to whole blocks before that, so no
// remainder is dropped here.
void DecodeBlocks(CodecStream& s, const uint8_t* data, int size, bool end) {
    // One packet a block; a trailing partial block only at the end.
    while (size >= int(s.srcBlock) || (end && size > 0)) {
        const int n = std::min(size, int(s.srcBlock));
        // The packet only borrows these bytes and does not free them; the cast is needed because
        // the field is not const.
        s.packet->data = const_cast<uint8_t*>(data);
        s.packet->size = n;
        if (avcodec_send_packet(s.codec, s.packet) >= 0) ReceiveAll(s);
        data += n;
        size -= n;
    }
}

// With a parser the source may be cut anywhere, even inside a frame, since the parser keeps the
// partial frame between calls. Without one, data must start on a block boundary.
void DecodeBytes(CodecStream& s, const uint8_t* source, int size, bool end) {
    // The library's parsers and decoders read up to AV_INPUT_BUFFER_PADDING_SIZE bytes past
    // the input they are given: the caller's bytes go into a buffer with that much zeroed room.
    std::vector<uint8_t> padded(size_t(std::max(size, 0)) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    if (size > 0) std::memcpy(padded.data(), source, size_t(size));
    const uint8_t* data = padded.data();
    if (!s.parser) {
        DecodeBlocks(s, data, size, end);
        return;
    }
    // One parser step. It may use up bytes without completing a frame, so the bytes used and the
    // frame size are returned separately: the first advances the input, the second tells the final
    // loop when nothing is left.
    auto parse = [&](const uint8_t* in, int inSize) {
        uint8_t* out = nullptr;
        int outSize = 0;
        const int used = av_parser_parse2(s.parser, s.codec, &out, &outSize, in, inSize,
                                          AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (outSize > 0) {
            s.packet->data = out;
            s.packet->size = outSize;
            // A damaged frame is passed over; the decoder resynchronises on the next.
            if (avcodec_send_packet(s.codec, s.packet) >= 0) ReceiveAll(s);
        }
        return std::pair{used, outSize};
    };
    while (size > 0) {
        const int used = parse(data, size).first;
        if (used <= 0) break;
        data += used;
        size -= used;
    }
    if (end) {
        // The parser holds the last frame until it is told the input has ended.
        while (parse(nullptr, 0).second > 0) {
        }
        // A null packet starts draining, which makes the decoder give up the frames it has
        // delayed. It has to follow the parser's last frame.
        avcodec_send_packet(s.codec, nullptr);
        ReceiveAll(s);
    }
}

// Converts interleaved 16-bit samples to the encoder's own sample format and layout, encodes them
// and appends the packets to pending. False means that the buffer could not be allocated, the
// format is not handled or the encoder refused the frame.
bool EncodeFrame(CodecStream& s, const int16_t* pcm, int frames) {
    AVFrame* f = s.frame;
    // Drops the previous buffer, to which the encoder may still hold a reference, so each call
    // fills a new one.
    av_frame_unref(f);
    f->nb_samples = frames;
    f->format = s.codec->sample_fmt;
    av_channel_layout_copy(&f->ch_layout, &s.codec->ch_layout);
    f->sample_rate = s.codec->sample_rate;
    // Sizes the buffer from nb_samples, format and ch_layout, so those must be set before it.
    if (av_frame_get_buffer(f, 0) < 0) return false;
    const auto fmt = AVSampleFormat(f->format);
    const bool planar = av_sample_fmt_is_planar(fmt);
    const AVSampleFormat packed = av_get_packed_sample_fmt(fmt);
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < s.channels; ++c) {
            const int16_t v = pcm[i * s.channels + c];
            uint8_t* base = planar ? f->extended_data[c] : f->extended_data[0];
            const int idx = planar ? i : i * s.channels + c;
            switch (packed) {
                case AV_SAMPLE_FMT_S16:
                    reinterpret_cast<int16_t*>(base)[idx] = v;
                    break;
                case AV_SAMPLE_FMT_S32:
                    // The reverse of the shift in AppendFrame: the 16 bits become the upper half.
                    reinterpret_cast<int32_t*>(base)[idx] = int32_t(v) << 16;
                    break;
                case AV_SAMPLE_FMT_FLT:
                    reinterpret_cast<float*>(base)[idx] = float(v) / 32768.0f;
                    break;
                default:
                    return false;
            }
        }
    }
    if (avcodec_send_frame(s.codec, f) < 0) return false;
    ReceiveAll(s);
    return true;
}

// Also takes a half-built stream from a failed open: the libavcodec and libavutil calls here
// accept null members.
void DestroyCodecStream(CodecStream* s) {
    av_parser_close(s->parser);
    avcodec_free_context(&s->codec);
    av_packet_free(&s->packet);
    av_frame_free(&s->frame);
    delete s;
}

}  // namespace

// Returns 0, the value of AV_CODEC_ID_NONE, for a tag that is not served. Without blockCoded only
// the three frame-coded tags have a decoder.
int DecoderIdOfTag(WORD tag, bool blockCoded) {
    switch (tag) {
        case WAVE_FORMAT_MPEG:
            return AV_CODEC_ID_MP2;
        case WAVE_FORMAT_MPEGLAYER3:
            return AV_CODEC_ID_MP3;
        case WAVE_FORMAT_DOLBY_AC3:
            return AV_CODEC_ID_AC3;
        case WAVE_FORMAT_ADPCM:
            return blockCoded ? AV_CODEC_ID_ADPCM_MS : 0;
        case WAVE_FORMAT_IMA_ADPCM:
            return blockCoded ? AV_CODEC_ID_ADPCM_IMA_WAV : 0;
        case WAVE_FORMAT_ALAW:
            return blockCoded ? AV_CODEC_ID_PCM_ALAW : 0;
        case WAVE_FORMAT_MULAW:
            return blockCoded ? AV_CODEC_ID_PCM_MULAW : 0;
        default:
            return 0;
    }
}

// Passes true, so the block-coded tags can be encoded whatever blockCoded the caller of
// OpenCodecStream gave.
int EncoderIdOfTag(WORD tag) {
    return tag == WAVE_FORMAT_MPEG ? AV_CODEC_ID_MP2 : DecoderIdOfTag(tag, true);
}

// The tags whose frames a parser must find, as opposed to those cut by nBlockAlign.
bool IsFrameCodedTag(WORD tag) {
    return tag == WAVE_FORMAT_MPEG || tag == WAVE_FORMAT_MPEGLAYER3 || tag == WAVE_FORMAT_DOLBY_AC3;
}

// Lists where each frame starts, as a byte position and a sample position, by running the parser
// alone; no sound is decoded and ctx is never opened. read is called until it returns 0 or less.
// frames is emptied even on failure, and true may come with an empty list.
bool ListFrames(WORD tag, const std::function<int(uint8_t*, int)>& read,
                std::vector<FrameStart>& frames) {
    frames.clear();
    if (!IsFrameCodedTag(tag)) return false;
    const AVCodecID id = AVCodecID(DecoderIdOfTag(tag, false));
    AVCodecParserContext* parser = av_parser_init(id);
    AVCodecContext* ctx = avcodec_alloc_context3(avcodec_find_decoder(id));
    if (!parser || !ctx) {
        av_parser_close(parser);
        avcodec_free_context(&ctx);
        return false;
    }
    std::vector<uint8_t> buffer(65536 + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    // at is the stream position of the buffer's first byte; sample is the sum of the durations
    // listed so far. Frames of 1152 samples start at 0, 1152 and 2304.
    int64_t at = 0, sample = 0;
    auto take = [&](const uint8_t* data, int size, int64_t position) {
        uint8_t* out = nullptr;
        int outSize = 0;
        const int used = av_parser_parse2(parser, ctx, &out, &outSize, data, size, AV_NOPTS_VALUE,
                                          AV_NOPTS_VALUE, position);
        // A frame of unknown duration is neither listed nor counted.
        if (outSize > 0 && parser->duration > 0) {
            frames.push_back({parser->pos, sample});
            sample += parser->duration;
        }
        return std::pair{used, outSize};
    };
    for (;;) {
        const int got = read(buffer.data(), 65536);
        if (got <= 0) break;
        int done = 0;
        while (done < got) {
            // The position is that of the chunk in the whole stream: 400 bytes into the second
            // full buffer it is 65536 + 400 = 65936. The parser derives the pos of a frame from
            // it.
            const int used = take(buffer.data() + done, got - done, at + done).first;
            if (used <= 0) break;
            done += used;
        }
        at += got;
    }
    // The parser gives up its last frame only when told that the input has ended.
    while (take(nullptr, 0, at).second > 0) {
    }
    av_parser_close(parser);
    avcodec_free_context(&ctx);
    return true;
}

// Takes the direction from the formats: 16-bit PCM to anything else encodes, and the rest must
// decode to 16-bit PCM. PCM to PCM is refused because its tag has no decoder id. Both formats must
// be non-null; when stream is given, it holds null after any failure.
MMRESULT OpenCodecStream(const WAVEFORMATEX* src, const WAVEFORMATEX* dst, DWORD flags,
                         bool blockCoded, CodecStream** stream) {
    if (stream) *stream = nullptr;
    const bool srcPCM = src->wFormatTag == WAVE_FORMAT_PCM && src->wBitsPerSample == 16;
    const bool dstPCM = dst->wFormatTag == WAVE_FORMAT_PCM && dst->wBitsPerSample == 16;
    const bool encode = srcPCM && !dstPCM;
    const WAVEFORMATEX* coded = encode ? dst : src;
    const int id =
        encode ? EncoderIdOfTag(coded->wFormatTag) : DecoderIdOfTag(coded->wFormatTag, blockCoded);
    // Channels and rate must agree, as nothing here mixes or resamples.
    if (!id || (!encode && !dstPCM) || src->nChannels != dst->nChannels || src->nChannels < 1 ||
        src->nChannels > 6 || src->nSamplesPerSec != dst->nSamplesPerSec || !src->nSamplesPerSec ||
        src->nSamplesPerSec > 192000 || !src->nBlockAlign || !dst->nBlockAlign)
        return ACMERR_NOTPOSSIBLE;
    const AVCodec* codec;
    // Looked up by name because libavcodec can hold several encoders for one id, and a lookup by
    // id takes the first it finds.
    if (encode && id == AV_CODEC_ID_MP3)
        codec = avcodec_find_encoder_by_name("libmp3lame");
    else if (encode && id == AV_CODEC_ID_MP2)
        codec = avcodec_find_encoder_by_name("mp2");
    else
        codec = encode ? avcodec_find_encoder(AVCodecID(id)) : avcodec_find_decoder(AVCodecID(id));
    if (!codec) return ACMERR_NOTPOSSIBLE;
    // A query stops before anything is allocated and needs no stream pointer. The codec is not
    // opened, so a real open can still fail.
    if (flags & ACM_STREAMOPENF_QUERY) return MMSYSERR_NOERROR;
    if (!stream) return MMSYSERR_INVALPARAM;
    auto* s = new (std::nothrow) CodecStream;
    if (!s) return MMSYSERR_NOMEM;
    s->encode = encode;
    s->channels = src->nChannels;
    s->srcBlock = src->nBlockAlign;
    s->dstBlock = dst->nBlockAlign;
    // A missing byte rate is replaced by that of 16-bit stereo, such as 44100 * 4 = 176400, so
    // CodecStreamSize never divides by zero.
    s->srcRate = src->nAvgBytesPerSec ? src->nAvgBytesPerSec : src->nSamplesPerSec * 4;
    s->dstRate = dst->nAvgBytesPerSec ? dst->nAvgBytesPerSec : dst->nSamplesPerSec * 4;
    s->codec = avcodec_alloc_context3(codec);
    s->packet = av_packet_alloc();
    s->frame = av_frame_alloc();
    if (!encode && IsFrameCodedTag(src->wFormatTag)) s->parser = av_parser_init(id);
    if (!s->codec || !s->packet || !s->frame ||
        (!encode && IsFrameCodedTag(src->wFormatTag) && !s->parser)) {
        DestroyCodecStream(s);
        return MMSYSERR_NOMEM;
    }
    s->codec->sample_rate = int(src->nSamplesPerSec);
    av_channel_layout_default(&s->codec->ch_layout, src->nChannels);
    // Frame threading would hold output back by some frames.
    s->codec->thread_count = 1;
    if (!encode) {
        s->codec->block_align = src->nBlockAlign;
        s->codec->bits_per_coded_sample = src->wBitsPerSample;
        if (src->cbSize > 0) {
            // Must come from libavutil's allocator, because avcodec_free_context frees it with the
            // context. The extra room is the zeroed padding that decoders may read.
            s->codec->extradata = static_cast<uint8_t*>(
                av_mallocz(size_t(src->cbSize) + AV_INPUT_BUFFER_PADDING_SIZE));
            if (s->codec->extradata) {
                std::memcpy(s->codec->extradata, src + 1, src->cbSize);
                s->codec->extradata_size = src->cbSize;
            }
            const auto* extra = reinterpret_cast<const uint8_t*>(src + 1);
            // The ADPCM formats begin their extra bytes with the frames per block, low byte first:
            // F4 03 is 0x03F4, or 1012.
            if (!s->parser && src->cbSize >= 2) s->blockFrames = DWORD(extra[0] | extra[1] << 8);
        }
        // Otherwise worked out from the sample width: 8-bit stereo with a block of 2 bytes gives 2
        // * 8 / 8 / 2 = 1 frame.
        if (!s->parser && !s->blockFrames)
            s->blockFrames = src->wBitsPerSample ? DWORD(src->nBlockAlign) * 8 /
                                                       src->wBitsPerSample / src->nChannels
                                                 : 1;
    }
    if (encode) {
        // The first format the encoder lists; EncodeFrame converts to it or fails if it does not
        // handle it.
        s->codec->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        s->codec->time_base = AVRational{1, int(src->nSamplesPerSec)};
        // Bytes to bits: 16000 bytes per second asks for 128000 bit/s.
        if (id == AV_CODEC_ID_MP2 || id == AV_CODEC_ID_MP3 || id == AV_CODEC_ID_AC3)
            s->codec->bit_rate = int64_t(dst->nAvgBytesPerSec) * 8;
        if (id == AV_CODEC_ID_ADPCM_MS || id == AV_CODEC_ID_ADPCM_IMA_WAV) {
            s->codec->block_align = dst->nBlockAlign;
            // The ADPCM encoders derive their frame_size from this option when opened, so it must
            // be set before avcodec_open2.
            av_opt_set_int(s->codec->priv_data, "block_size", dst->nBlockAlign, 0);
        }
    }
    if (avcodec_open2(s->codec, codec, nullptr) < 0) {
        DestroyCodecStream(s);
        return ACMERR_NOTPOSSIBLE;
    }
    *stream = s;
    return MMSYSERR_NOERROR;
}

void CloseCodecStream(CodecStream* stream) {
    if (stream) DestroyCodecStream(stream);
}

// Estimates the buffer for the other side. With the destination flag, input is an output size and
// the result is the source bytes for it; without it, the reverse.
MMRESULT CodecStreamSize(CodecStream* s, DWORD input, DWORD* output, DWORD flags) {
    // Frame-coded sound may vary around its average rate: twice the average ratio plus two of
    // the largest frames (1,536 sample frames) leaves room for any frame the input can hold.
    const uint64_t slack = 2ull * 1536 * 2 * uint64_t(s->channels) + 65536;
    uint64_t result;
    // For 1024-byte stereo blocks of 1012 frames, 10000 output bytes are 2500 frames, rounded up
    // to 3 blocks or 3072 source bytes. The other way, 3072 bytes give 3 * 1012 * 4 = 12144.
    if (s->blockFrames) {
        // Block-coded: a fixed number of frames a block.
        const uint64_t frameBytes = 2ull * uint64_t(s->channels);
        if (flags & ACM_STREAMSIZEF_DESTINATION)
            result = (input / frameBytes + s->blockFrames - 1) / s->blockFrames * s->srcBlock;
        else
            result = uint64_t(input / s->srcBlock) * s->blockFrames * frameBytes +
                     (input % s->srcBlock ? s->blockFrames * frameBytes : 0);
    } else if (flags & ACM_STREAMSIZEF_DESTINATION)
        result = uint64_t(input) * s->srcRate / s->dstRate + s->srcBlock;
    else
        result = uint64_t(input) * s->dstRate / s->srcRate * 2 + slack;
    // Refused here, before the cast to DWORD could cut the value short.
    if (result > 0x7FFFFFFFull) return ACMERR_NOTPOSSIBLE;
    *output = DWORD(result);
    return MMSYSERR_NOERROR;
}

// Works in two steps: the source goes through the codec into pending, then as much of pending as
// fits goes to the destination. What does not fit waits for a later call, which may bring no new
// source.
MMRESULT CodecStreamConvert(CodecStream* s, ACMSTREAMHEADER* h, DWORD flags) {
    const bool end = (flags & ACM_STREAMCONVERTF_END) != 0;
    if (s->encode) {
        // An encoder that takes any number of samples reports a frame size of 0 and is fed 1152 at
        // a time.
        const int frame = s->codec->frame_size > 0 ? s->codec->frame_size : 1152;
        const auto* pcm = reinterpret_cast<const int16_t*>(h->pbSrc);
        // Takes whole sample frames only: 1003 stereo bytes hold 250 frames, so 1000 bytes are
        // reported as used and 3 stay with the caller.
        const size_t count = h->cbSrcLength / 2 / DWORD(s->channels) * DWORD(s->channels);
        s->input.insert(s->input.end(), pcm, pcm + count);
        const size_t per = size_t(frame) * size_t(s->channels);
        size_t at = 0;
        for (; s->input.size() - at >= per; at += per)
            if (!EncodeFrame(*s, s->input.data() + at, frame)) return ACMERR_NOTPOSSIBLE;
        // Erased once after the loop, so the remainder is moved once and not after each frame.
        s->input.erase(s->input.begin(), s->input.begin() + ptrdiff_t(at));
        if (end && !s->ended) {
            s->ended = true;
            if (!s->input.empty()) {
                const bool variable =
                    s->codec->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE;
                // An encoder with a fixed frame size gets a full last frame: 500 stereo frames
                // left of 1152 are followed by 652 silent ones.
                if (!variable) s->input.resize(per, 0);
                if (!EncodeFrame(*s, s->input.data(), int(s->input.size() / size_t(s->channels))))
                    return ACMERR_NOTPOSSIBLE;
                s->input.clear();
            }
            // A null frame makes the encoder release its delayed packets. It must come after the
            // partial frame, since no more frames are accepted once draining starts.
            avcodec_send_frame(s->codec, nullptr);
            ReceiveAll(*s);
        }
        h->cbSrcLengthUsed = DWORD(count * 2);
    } else {
        DWORD length = h->cbSrcLength;
        // Block-coded sources convert whole blocks; a partial one waits for the end.
        if (!s->parser && !end) length = length / s->srcBlock * s->srcBlock;
        DecodeBytes(*s, h->pbSrc, int(length), end);
        // With a parser all the bytes count as used, because the parser keeps an unfinished frame
        // itself.
        h->cbSrcLengthUsed = length;
    }
    // Only whole destination blocks are offered: with 4-byte blocks, a 1002-byte buffer receives
    // at most 1000 bytes.
    const DWORD take =
        DWORD(std::min<size_t>(s->pending.size(), h->cbDstLength / s->dstBlock * s->dstBlock));
    if (take > 0) std::memcpy(h->pbDst, s->pending.data(), take);
    s->pending.erase(s->pending.begin(), s->pending.begin() + take);
    h->cbDstLengthUsed = take;
    h->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return MMSYSERR_NOERROR;
}

}  // namespace acm

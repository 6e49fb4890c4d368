// First: the lazy renames must be in force before any of the decoders' declarations.
#include "platform/avlazy/AVLazyNames.h"

#include "platform/dshow/AudioDecodeGraph.h"

#include <chrono>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace dshow {

namespace {

constexpr int kIoBufferBytes = 32768;
constexpr size_t kProbeBytes = 16384;

// RAII holders for the FFmpeg objects of one decode.
struct FormatHolder {
    AVFormatContext* ctx = nullptr;
    AVIOContext* io = nullptr;
    // The format context goes first because it still points at io. AVFMT_FLAG_CUSTOM_IO makes the
    // close leave io alone, so it is freed here. The buffer is taken from io->buffer, not from the
    // pointer first allocated, because libavformat may have replaced it while probing.
    ~FormatHolder() {
        avformat_close_input(&ctx);
        if (io != nullptr) av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

struct DecodeHolder {
    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwrContext* swr = nullptr;
    ~DecodeHolder() {
        swr_free(&swr);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
    }
};

void QuietLibraries() {
    // The log level is global to the library, so one call serves every graph in the process.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace

std::unique_ptr<AudioDecodeGraph> AudioDecodeGraph::Build(const uint8_t* data, size_t length,
                                                          const Options& options) {
    QuietLibraries();
    // Left null, this makes avformat_open_input in Decode probe the stream itself.
    const AVInputFormat* format = nullptr;
    if (options.mpeg1Audio) {
        format = av_find_input_format("mp3");
    } else {
        // Probing reads past the data, so it gets a zero-padded copy.
        std::vector<uint8_t> padded(length + AVPROBE_PADDING_SIZE, 0);
        if (length != 0) std::memcpy(padded.data(), data, length);
        AVProbeData probe{};
        probe.filename = "";
        probe.buf = padded.data();
        // At most 1 MiB is probed, which also keeps the cast to int in range.
        probe.buf_size = static_cast<int>(std::min<size_t>(length, 1 << 20));
        format = av_probe_input_format(&probe, 1);
        // A short first block may hold too few frames to be recognised; the worker then probes
        // the stream itself as more data is posted.
        if (format == nullptr && length >= kProbeBytes) return nullptr;
    }
    return std::unique_ptr<AudioDecodeGraph>(new AudioDecodeGraph(data, length, options, format));
}

// The input ring gets zero time-outs, so its own reads and writes never block; ReadPacket does the
// waiting through WaitForData. stream_ takes a reference to input_, so input_ must stay declared
// before it.
AudioDecodeGraph::AudioDecodeGraph(const uint8_t* data, size_t length, const Options& options,
                                   const AVInputFormat* format)
    : options_(options),
      inputFormat_(format),
      input_(kInputRingBytes, 0, 0),
      output_(kOutputRingBytes, kSinkWriteTimeoutMs, 0),
      stream_(data, length, input_) {}

// The worker uses this object's members, and destroying a joinable std::thread terminates the
// process, so the join has to come first.
AudioDecodeGraph::~AudioDecodeGraph() { Stop(); }

// Starts a worker only from kStopped; from kPaused it just releases the one that is waiting. A
// decode that ended by itself leaves state_ at kRunning, so Stop must come before a Run that is to
// start another.
void AudioDecodeGraph::Run() {
    std::lock_guard<std::mutex> guard(lock_);
    if (state_ == State::kStopped) {
        if (worker_.joinable()) worker_.join();
        stopping_ = false;
        finished_ = false;
        worker_ = std::thread([this] { Decode(); });
    }
    state_ = State::kRunning;
    changed_.notify_all();
}

void AudioDecodeGraph::Pause() {
    std::lock_guard<std::mutex> guard(lock_);
    // A stopped graph stays stopped. The worker looks at state_ only between packets, so PCM of
    // the packet in hand is still delivered.
    if (state_ == State::kRunning) state_ = State::kPaused;
    changed_.notify_all();
}

// The flag is set under lock_ so that a worker about to wait on changed_ can't miss it. The lock
// is released before the join because the worker needs it in finish. Waking the output ring is a
// separate step, since a worker blocked in Write sleeps on the ring's condition, not on changed_.
void AudioDecodeGraph::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        state_ = State::kStopped;
        stopping_ = true;
        changed_.notify_all();
    }
    output_.Wake();
    input_.Wake();
    if (worker_.joinable()) worker_.join();
}

// finished_ starts out true, Run clears it and the worker sets it on every way out, so 0 ms serves
// as a poll.
bool AudioDecodeGraph::WaitForCompletion(uint32_t ms) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return finished_; });
}

AudioDecodeGraph::PcmFormat AudioDecodeGraph::Format() const {
    std::lock_guard<std::mutex> guard(lock_);
    return format_;
}

// libavformat calls this on the worker thread whenever its buffer needs bytes. The end has to be
// reported as AVERROR_EOF, not as 0. Each arrival restarts the stall time-out: with stallMs at
// 200, a block every 150 ms keeps the decode going.
int AudioDecodeGraph::ReadPacket(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<AudioDecodeGraph*>(opaque);
    for (;;) {
        const size_t got = self->stream_.Read(buffer, static_cast<size_t>(size));
        if (got != 0) return static_cast<int>(got);
        if (self->stopping_) return AVERROR_EOF;
        // No bytes: the input has ended unless more arrive within the stall time-out.
        if (!self->input_.WaitForData(self->options_.stallMs)) return AVERROR_EOF;
    }
}

void AudioDecodeGraph::Deliver(const uint8_t* pcm, size_t bytes) {
    // Rip: hold the data back to real time, as a renderer would consume it.
    if (options_.rip) {
        // Format takes lock_ itself, so it must be called before the lock below is taken.
        PcmFormat f = Format();
        if (f.sampleRate > 0) {
            if (framesDelivered_ == 0) ripStart_ = std::chrono::steady_clock::now();
            // The due time comes from the running total, so rounding doesn't build up. At 44100 Hz
            // with 22050 frames already delivered, the block is due 500000 microseconds after
            // ripStart_.
            const auto due =
                ripStart_ + std::chrono::microseconds(framesDelivered_ * 1000000 /
                                                      static_cast<uint64_t>(f.sampleRate));
            std::unique_lock<std::mutex> guard(lock_);
            changed_.wait_until(guard, due, [&] { return stopping_.load(); });
        }
    }
    // The sink keeps waiting in 2-second slices while the graph runs, so that a slow reader of
    // the output ring loses nothing.
    size_t done = 0;
    while (done < bytes && !stopping_) {
        size_t written = 0;
        output_.Write(pcm + done, bytes - done, &written, &stopping_);
        done += written;
    }
}

// Worker body: opens the container over ReadPacket, picks an audio stream, opens its decoder, then
// turns packets into PCM for Deliver. Every exit calls finish, which runs before the holders'
// destructors, so WaitForCompletion can return while the FFmpeg objects are still being freed.
void AudioDecodeGraph::Decode() {
    FormatHolder fmt;
    DecodeHolder dec;
    auto finish = [&] {
        std::lock_guard<std::mutex> guard(lock_);
        finished_ = true;
        changed_.notify_all();
    };
    // The buffer must come from av_malloc because libavformat may free or replace it. It belongs
    // to this function until avio_alloc_context succeeds, then to fmt.io.
    auto* ioBuffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    if (ioBuffer == nullptr || dec.packet == nullptr || dec.frame == nullptr) {
        av_free(ioBuffer);
        return finish();
    }
    fmt.io = avio_alloc_context(ioBuffer, kIoBufferBytes, 0, this, &ReadPacket, nullptr, nullptr);
    fmt.ctx = avformat_alloc_context();
    if (fmt.io == nullptr || fmt.ctx == nullptr) {
        if (fmt.io == nullptr) av_free(ioBuffer);
        return finish();
    }
    fmt.ctx->pb = fmt.io;
    fmt.ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    // On failure this call frees the context and nulls fmt.ctx, so the holder's close then does
    // nothing.
    if (avformat_open_input(&fmt.ctx, nullptr, inputFormat_, nullptr) < 0) return finish();
    if (avformat_find_stream_info(fmt.ctx, nullptr) < 0) return finish();
    const AVCodec* codec = nullptr;
    const int streamIndex = av_find_best_stream(fmt.ctx, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (streamIndex < 0 || codec == nullptr) return finish();
    dec.codec = avcodec_alloc_context3(codec);
    if (dec.codec == nullptr ||
        avcodec_parameters_to_context(dec.codec, fmt.ctx->streams[streamIndex]->codecpar) < 0 ||
        avcodec_open2(dec.codec, codec, nullptr) < 0) {
        return finish();
    }

    std::vector<uint8_t> pcm;
    int swrFormat = -1;
    int swrRate = 0;
    AVChannelLayout swrLayout{};
    // Converts one frame to interleaved 16-bit PCM. The converter is rebuilt when the sample
    // format, rate or layout changes; a failed rebuild leaves dec.swr null, so the next frame
    // tries again.
    auto emitFrame = [&](AVFrame* frame) {
        const int channels = frame->ch_layout.nb_channels;
        if (channels <= 0 || frame->sample_rate <= 0 || frame->nb_samples <= 0) return;
        if (dec.swr == nullptr || swrFormat != frame->format || swrRate != frame->sample_rate ||
            av_channel_layout_compare(&swrLayout, &frame->ch_layout) != 0) {
            swr_free(&dec.swr);
            av_channel_layout_uninit(&swrLayout);
            if (av_channel_layout_copy(&swrLayout, &frame->ch_layout) < 0) return;
            if (swr_alloc_set_opts2(&dec.swr, &frame->ch_layout, AV_SAMPLE_FMT_S16,
                                    frame->sample_rate, &frame->ch_layout,
                                    static_cast<AVSampleFormat>(frame->format), frame->sample_rate,
                                    0, nullptr) < 0 ||
                swr_init(dec.swr) < 0) {
                swr_free(&dec.swr);
                return;
            }
            swrFormat = frame->format;
            swrRate = frame->sample_rate;
            // A new media type replaces the sink's copy of the format.
            std::lock_guard<std::mutex> guard(lock_);
            format_.channels = channels;
            format_.sampleRate = frame->sample_rate;
            format_.sampleBits = 16;
        }
        // Rate and channels stay the same, so the output has as many frames as the input: 1152
        // stereo frames need 1152 x 2 x 2 = 4608 bytes.
        pcm.resize(static_cast<size_t>(frame->nb_samples) * channels * 2);
        uint8_t* out[1] = {pcm.data()};
        const int converted =
            swr_convert(dec.swr, out, frame->nb_samples,
                        const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        if (converted <= 0) return;
        Deliver(pcm.data(), static_cast<size_t>(converted) * channels * 2);
        framesDelivered_ += static_cast<uint64_t>(converted);
    };
    auto drainDecoder = [&] {
        // One packet may give no frame or several, so frames are taken until the decoder has none
        // ready.
        while (avcodec_receive_frame(dec.codec, dec.frame) >= 0) {
            emitFrame(dec.frame);
            av_frame_unref(dec.frame);
        }
    };

    for (;;) {
        {
            std::unique_lock<std::mutex> guard(lock_);
            changed_.wait(guard, [&] { return state_ != State::kPaused || stopping_; });
        }
        if (stopping_) break;
        if (av_read_frame(fmt.ctx, dec.packet) < 0) {
            // A null packet starts draining, which brings out the frames the decoder still holds.
            avcodec_send_packet(dec.codec, nullptr);
            drainDecoder();
            break;
        }
        if (dec.packet->stream_index == streamIndex) {
            // A packet the decoder refuses is skipped, as the decoder would drop a bad frame.
            if (avcodec_send_packet(dec.codec, dec.packet) >= 0) drainDecoder();
        }
        // Packets of other streams hold a reference too, so the release stands outside the test.
        av_packet_unref(dec.packet);
    }
    av_channel_layout_uninit(&swrLayout);
    finish();
}

}  // namespace dshow

// First: the lazy renames must be in force before any of the decoders' declarations.
#include "platform/avlazy/AVLazyNames.h"

#include "platform/dshow/MovieGraph.h"

#include <SDL2/SDL.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/win32/VideoChild.h"

namespace kivo::movie {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kIoBufferBytes = 32768;
constexpr double kAudioAheadSeconds = 1.0;  // decoded sound kept queued ahead of the device
// Sound queued before the device is started, unless the input ends sooner.
constexpr double kPrerollSeconds = 0.25;
constexpr size_t kMaxQueuedPictures = 60;  // decoded pictures, two seconds at 30 per second

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

// Open fills this in before it starts the worker. From then on the worker reads, decodes, shows
// and queues sound, holding lock except while it waits or sleeps, and Run, Pause and Stop steer it
// by changing mode and seek under the same lock.
struct MovieGraph::State {
    // The file, read through FFmpeg's I/O with the replacement head laid over its start.
    FILE* file = nullptr;
    std::vector<uint8_t> head;
    // position is where the next Read starts: Seek only changes this number, and Read moves the
    // file there itself.
    int64_t fileSize = 0, position = 0;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    int videoIndex = -1, audioIndex = -1;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    double fps = 25.0;
    int64_t frameCount = 0;
    // Both are frame numbers at fps. stopFrame is the last picture shown; a negative one means
    // play to the end of the input.
    int64_t startFrame = 0, stopFrame = -1;

    VideoChild* child = nullptr;
    int outWidth = 0, outHeight = 0;
    std::vector<uint8_t> picture;  // one converted frame

    // The device opens with the first sound and closes when the sound has been played out:
    // SDL plays silence while a device is open, even paused.
    SDL_AudioDeviceID device = 0;
    // Also records that SDL's audio subsystem was initialised and has to be quit again.
    bool sound = false;  // the movie has a sound stream the graph plays
    int channels = 0, rate = 0;
    float gain = 1.0f;
    // Bytes queued since the last rewind. Less what SDL still holds, they tell how much has been
    // played.
    uint64_t queuedBytes = 0;
    bool audioStarted = false;
    double audioStartPts = 0.0;

    // Wall clock for movies without sound, and for the time the sound has run out.
    bool wallStarted = false;
    Clock::time_point wallStart{};
    // The movie's time, in seconds, at the moment wallStart.
    double wallStartPts = 0.0;
    Clock::time_point pausedAt{};

    std::thread worker;
    std::mutex lock;
    std::condition_variable wake;
    enum class Mode { Stopped, Paused, Running } mode = Mode::Stopped;
    // seek asks the worker to rewind, and starts true so that its first pass does so. inputDone
    // means that nothing more will be read; ended, that the pictures and sound in hand have been
    // played out as well.
    bool quit = false, seek = true, ended = false, inputDone = false;
    // Frames owned by the queue, in the order the decoder gave them; the front one is shown next.
    std::deque<AVFrame*> pictures;

    HANDLE event = nullptr;
    std::deque<int32_t> events;
    HWND notify = nullptr;
    UINT notifyMessage = 0;
    LPARAM instance = 0;

    ~State();
    static int Read(void* opaque, uint8_t* buffer, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);
    bool OpenCodec(int index, AVCodecContext** out);
    void Queue(int32_t code);
    void Work();
    void Rewind();
    void Decode(AVPacket* packet);
    void QueueSound(const AVFrame* frame);
    double Now();
    void Show(AVFrame* frame);
    void DropPictures();
};

// Runs for a half-filled state too, when Open gives up, so each release must cope with what was
// never made.
MovieGraph::State::~State() {
    DropPictures();
    if (device) SDL_CloseAudioDevice(device);
    if (sound) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sws_freeContext(scaler);
    swr_free(&resampler);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    // FFmpeg leaves an I/O context supplied by the caller alone, so io and its buffer are freed
    // separately, once the format no longer uses them.
    avformat_close_input(&format);
    if (io) {
        // The buffer is taken from io, not remembered from Open, because FFmpeg may have replaced
        // it meanwhile.
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    if (file) std::fclose(file);
    if (event) CloseHandle(event);
}

// FFmpeg's read callback, which Open also calls directly to probe. With a head of 100 bytes, a
// read of 64 at position 80 takes its first 20 bytes from head[80] to head[99] and the other 44
// from the file, and position becomes 144.
int MovieGraph::State::Read(void* opaque, uint8_t* buffer, int size) {
    auto* s = static_cast<State*>(opaque);
    if (std::fseek(s->file, s->position, SEEK_SET) != 0) return AVERROR(EIO);
    const size_t n = std::fread(buffer, 1, static_cast<size_t>(size), s->file);
    // FFmpeg expects the end of the file as this code, not as a count of 0.
    if (n == 0) return AVERROR_EOF;
    // The replacement head is laid over the bytes read from the file's start.
    for (size_t i = 0; i < n && s->position + static_cast<int64_t>(i) < static_cast<int64_t>(s->head.size()); ++i)
        buffer[i] = s->head[s->position + i];
    s->position += static_cast<int64_t>(n);
    return static_cast<int>(n);
}

int64_t MovieGraph::State::Seek(void* opaque, int64_t offset, int whence) {
    auto* s = static_cast<State*>(opaque);
    // AVSEEK_FORCE is only a flag added to whence, so it is masked off first. AVSEEK_SIZE asks for
    // the size and must not move the position.
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return s->fileSize;
        case SEEK_SET: s->position = offset; break;
        case SEEK_CUR: s->position += offset; break;
        case SEEK_END: s->position = s->fileSize + offset; break;
        default: return -1;
    }
    return s->position;
}

// A context allocated before a later step fails stays in *out, and the State's destructor frees
// it.
bool MovieGraph::State::OpenCodec(int index, AVCodecContext** out) {
    const AVCodecParameters* par = format->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) return false;
    *out = avcodec_alloc_context3(codec);
    return *out && avcodec_parameters_to_context(*out, par) >= 0 &&
           avcodec_open2(*out, codec, nullptr) >= 0;
}

// Gives null when the file, its format, the video decoder or the scaler fails; the State's
// destructor then releases what was made so far. Trouble with the sound is no failure: the movie
// opens without it.
std::unique_ptr<MovieGraph> MovieGraph::Open(const char* path, std::vector<uint8_t> head,
                                             VideoChild* child, int width, int height) {
    auto s = std::make_unique<State>();
    s->file = path ? std::fopen(path, "rb") : nullptr;
    if (!s->file) return nullptr;
    std::fseek(s->file, 0, SEEK_END);
    s->fileSize = std::ftell(s->file);
    s->head = std::move(head);
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    // The callbacks get the State's address, which stays the same when the unique_ptr is later
    // moved into the graph.
    s->io = buffer ? avio_alloc_context(buffer, kIoBufferBytes, 0, s.get(), &State::Read, nullptr,
                                        &State::Seek)
                   : nullptr;
    if (!s->io) {
        // Without a context to own it, the buffer is still Open's to free; av_free accepts null.
        av_free(buffer);
        return nullptr;
    }
    s->format = avformat_alloc_context();
    if (!s->format) return nullptr;
    s->format->pb = s->io;
    // The graph is the fixed MPEG-1 chain: program streams and their elementary streams only.
    const AVInputFormat* mpeg = av_find_input_format("mpeg");
    const AVInputFormat* mpegVideo = av_find_input_format("mpegvideo");
    AVProbeData probe{};
    // FFmpeg's probes may read a little past the data, so zeroed padding follows it. A file of
    // 1000 bytes gives 1000 plus the padding, and only the 1000 are read.
    std::vector<uint8_t> probeBytes(std::min<int64_t>(s->fileSize, 65536) + AVPROBE_PADDING_SIZE, 0);
    s->position = 0;
    // Probing goes through Read so that the replacement head, not the file's own start, decides
    // the format.
    const int got = State::Read(s.get(), probeBytes.data(),
                                static_cast<int>(probeBytes.size() - AVPROBE_PADDING_SIZE));
    // The probe moved the position; the demuxer has to start from the first byte.
    s->position = 0;
    probe.buf = probeBytes.data();
    probe.buf_size = std::max(got, 0);
    probe.filename = "";
    const AVInputFormat* chosen = av_probe_input_format(&probe, 1);
    if (chosen != mpeg && chosen != mpegVideo) {
        // The format has not been opened, so it is freed rather than closed, and cleared so that
        // the destructor does not free it again.
        avformat_free_context(s->format);
        s->format = nullptr;
        return nullptr;
    }
    // On failure avformat_open_input frees the context and nulls the pointer, which leaves the
    // destructor nothing to close.
    if (avformat_open_input(&s->format, nullptr, chosen, nullptr) < 0) return nullptr;
    if (avformat_find_stream_info(s->format, nullptr) < 0) return nullptr;
    s->videoIndex = av_find_best_stream(s->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    s->audioIndex = av_find_best_stream(s->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (s->videoIndex < 0) return nullptr;
    const AVCodecID videoCodec = s->format->streams[s->videoIndex]->codecpar->codec_id;
    if (videoCodec != AV_CODEC_ID_MPEG1VIDEO && videoCodec != AV_CODEC_ID_MPEG2VIDEO) return nullptr;
    if (!s->OpenCodec(s->videoIndex, &s->video)) return nullptr;
    const AVRational rate = s->format->streams[s->videoIndex]->avg_frame_rate;
    // Without a usable rate the default of 25 stands, and frame numbers are reckoned with that.
    if (rate.num > 0 && rate.den > 0) s->fps = av_q2d(rate);
    // The duration is in units of 1/AV_TIME_BASE second: 10,000,000 is 10 seconds, which at 25
    // frames per second makes 250 frames. When it is unknown the count stays 0.
    if (s->format->duration > 0)
        s->frameCount = static_cast<int64_t>(
            std::llround(s->format->duration / static_cast<double>(AV_TIME_BASE) * s->fps));
    s->outWidth = std::max(1, width);
    s->outHeight = std::max(1, height);
    s->child = child;
    s->scaler = sws_getContext(s->video->width, s->video->height, s->video->pix_fmt, s->outWidth,
                               s->outHeight, AV_PIX_FMT_BGR0,
                               SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                               nullptr, nullptr);
    if (!s->scaler) return nullptr;

    // SDL's audio is initialised last, so that a missing or unusable decoder leaves nothing to
    // undo.
    if (s->audioIndex >= 0 && s->OpenCodec(s->audioIndex, &s->audio) &&
        SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        // Mono stays mono and anything wider is mixed down to stereo: 6 channels become 2. The
        // sample rate is kept.
        s->channels = std::clamp(s->audio->ch_layout.nb_channels, 1, 2);
        s->rate = s->audio->sample_rate;
        AVChannelLayout layout{};
        av_channel_layout_default(&layout, s->channels);
        s->sound = swr_alloc_set_opts2(&s->resampler, &layout, AV_SAMPLE_FMT_S16, s->rate,
                                       &s->audio->ch_layout, s->audio->sample_fmt,
                                       s->audio->sample_rate, 0, nullptr) >= 0 &&
                   swr_init(s->resampler) >= 0;
        // With sound false the destructor will not quit the subsystem, so that is done here.
        if (!s->sound) {
            swr_free(&s->resampler);
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    }
    // A manual-reset event: it stays signalled until GetEvent has emptied the queue.
    s->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    State* state = s.get();
    // Started last, once all that Work uses is in place.
    s->worker = std::thread([state] { state->Work(); });
    std::unique_ptr<MovieGraph> graph(new MovieGraph);
    graph->state_ = std::move(s);
    return graph;
}

MovieGraph::~MovieGraph() {
    {
        std::lock_guard guard(state_->lock);
        state_->quit = true;
    }
    state_->wake.notify_all();
    // The worker uses the State until it sees quit, so it must have finished before state_ is
    // destroyed.
    if (state_->worker.joinable()) state_->worker.join();
}

bool MovieGraph::Run() {
    State& s = *state_;
    std::lock_guard guard(s.lock);
    // The wall clock's start moves on by the length of the pause. Started at 10 s, paused at 14 s
    // and resumed at 20 s, it counts from 16 s, so the movie is still 4 seconds in.
    if (s.mode == State::Mode::Paused && s.wallStarted) s.wallStart += Clock::now() - s.pausedAt;
    s.mode = State::Mode::Running;
    if (s.device && s.audioStarted) SDL_PauseAudioDevice(s.device, 0);
    s.wake.notify_all();
    return true;
}

bool MovieGraph::Pause() {
    State& s = *state_;
    std::lock_guard guard(s.lock);
    // Only a running graph notes the time; a second Pause would otherwise lose the part of the
    // pause already past.
    if (s.mode == State::Mode::Running) s.pausedAt = Clock::now();
    s.mode = State::Mode::Paused;
    if (s.device) SDL_PauseAudioDevice(s.device, 1);
    return true;
}

bool MovieGraph::Stop() {
    State& s = *state_;
    std::lock_guard guard(s.lock);
    s.mode = State::Mode::Stopped;
    // Work looks at seek before mode, so once woken it rewinds even though the graph is stopped.
    s.seek = true;
    if (s.device) SDL_PauseAudioDevice(s.device, 1);
    s.wake.notify_all();
    return true;
}

bool MovieGraph::HasAudio() const { return state_->sound; }

void MovieGraph::SetVolume(long volume) {
    // volume is in hundredths of a decibel, and values above 0 count as 0: 0 gives a gain of 1,
    // -600 about 0.5 and -2000 gives 0.1. Sound already queued keeps the gain it was converted
    // with.
    state_->gain = static_cast<float>(std::pow(10.0, std::min(volume, 0L) / 2000.0));
}

int64_t MovieGraph::FrameCount() const { return state_->frameCount; }

void MovieGraph::SetPositions(int64_t startFrame, int64_t stopFrame) {
    std::lock_guard guard(state_->lock);
    // startFrame is used at the next Rewind, while stopFrame already counts for the next picture
    // Work looks at.
    state_->startFrame = std::max<int64_t>(0, startFrame);
    state_->stopFrame = stopFrame;
}

HANDLE MovieGraph::EventHandle() const { return state_->event; }

void MovieGraph::SetNotifyWindow(HWND window, UINT message, LPARAM instance) {
    std::lock_guard guard(state_->lock);
    state_->notify = window;
    state_->notifyMessage = message;
    state_->instance = instance;
}

bool MovieGraph::GetEvent(int32_t* code) {
    State& s = *state_;
    std::lock_guard guard(s.lock);
    if (s.events.empty()) {
        ResetEvent(s.event);
        return false;
    }
    *code = s.events.front();
    s.events.pop_front();
    // Reset under the same lock that Queue's callers hold, so that an event queued meanwhile
    // cannot lose its signal.
    if (s.events.empty()) ResetEvent(s.event);
    return true;
}

// Called with the lock held.
void MovieGraph::State::Queue(int32_t code) {
    events.push_back(code);
    SetEvent(event);
    if (notify) PostMessageA(notify, notifyMessage, 0, instance);
}

void MovieGraph::State::DropPictures() {
    // av_frame_free nulls only the loop's copy, so the deque holds dead pointers until it is
    // cleared.
    for (AVFrame* f : pictures) av_frame_free(&f);
    pictures.clear();
}

void MovieGraph::State::Rewind() {
    const double start = startFrame / fps;
    // Frame 50 at 25 per second is 2 seconds, or 2,000,000 units. The backward flag lands at or
    // before that time.
    av_seek_frame(format, -1, static_cast<int64_t>(start * AV_TIME_BASE), AVSEEK_FLAG_BACKWARD);
    // Flushing also takes the decoders out of the drained state that the end of the input left
    // them in; without it they would accept no more packets.
    avcodec_flush_buffers(video);
    if (audio) avcodec_flush_buffers(audio);
    DropPictures();
    // Closing the device drops what it still had queued; QueueSound opens it anew with the next
    // sound.
    if (device) SDL_CloseAudioDevice(device);
    device = 0;
    queuedBytes = 0;
    audioStarted = wallStarted = false;
    inputDone = ended = false;
}

// The movie's time now: the sound the device has played, or the wall clock without sound.
double MovieGraph::State::Now() {
    if (device && audioStarted) {
        const Uint32 left = SDL_GetQueuedAudioSize(device);
        // A sample takes 2 bytes for each channel. In stereo at 44100 a second is 176,400 bytes,
        // so with 352,800 queued and 88,200 left, 1.5 seconds have been played.
        const double played = audioStartPts + (queuedBytes - left) / (2.0 * channels * rate);
        // While input remains, an empty queue holds the time still, and the pictures wait for more
        // sound.
        if (left > 0 || !inputDone) return played;
        // The sound has run out: the wall clock carries on from its end.
        if (!wallStarted) {
            wallStarted = true;
            wallStart = Clock::now();
            wallStartPts = played;
        }
    }
    // No clock is running yet. Work starts the wall clock before asking whenever there is no sound
    // to go by.
    if (!wallStarted) return -1.0;
    return wallStartPts + Seconds(Clock::now() - wallStart);
}

void MovieGraph::State::Show(AVFrame* frame) {
    picture.resize(static_cast<size_t>(outWidth) * outHeight * 4);
    uint8_t* planes[4] = {picture.data(), nullptr, nullptr, nullptr};
    // BGR0 takes 4 bytes a pixel and the rows are unpadded: a width of 320 gives 1280 bytes.
    int pitches[4] = {outWidth * 4, 0, 0, 0};
    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, pitches);
    PostVideoFrame(child, picture.data(), outWidth, outHeight, outWidth * 4);
}

void MovieGraph::State::QueueSound(const AVFrame* frame) {
    if (!sound) return;
    if (!device) {
        SDL_AudioSpec want{}, have{};
        want.freq = rate;
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(channels);
        want.samples = 1024;
        // SDL opens a device paused, and Work starts it once enough is queued. The final 0 allows
        // SDL no change of format, so rate and channels hold good for the byte sums in Now. If
        // opening fails, this sound is dropped and the next frame tries again.
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (!device) return;
    }
    // An upper bound that includes samples held back in the resampler; the buffer is cut to the
    // real number after the conversion.
    const int samples = swr_get_out_samples(resampler, frame->nb_samples);
    std::vector<int16_t> out(static_cast<size_t>(std::max(samples, 0)) * channels);
    uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(out.data())};
    const int got = swr_convert(resampler, planes, samples,
                                const_cast<const uint8_t**>(frame->extended_data),
                                frame->nb_samples);
    if (got <= 0) return;
    out.resize(static_cast<size_t>(got) * channels);
    if (gain != 1.0f)
        for (int16_t& v : out)
            v = static_cast<int16_t>(std::clamp(std::lrint(v * gain), -32768L, 32767L));
    // The first sound after a rewind fixes where the sound clock starts; later frames only add to
    // queuedBytes.
    if (!audioStarted) {
        audioStarted = true;
        const AVRational tb = format->streams[audioIndex]->time_base;
        audioStartPts = frame->best_effort_timestamp == AV_NOPTS_VALUE
                            ? 0.0
                            : frame->best_effort_timestamp * av_q2d(tb);
    }
    const Uint32 bytes = static_cast<Uint32>(out.size() * sizeof(int16_t));
    SDL_QueueAudio(device, out.data(), bytes);
    queuedBytes += bytes;
}

void MovieGraph::State::Decode(AVPacket* packet) {
    // A null packet goes to both decoders and makes them give out the frames they still hold.
    const bool isVideo = !packet || packet->stream_index == videoIndex;
    const bool isAudio = !packet || packet->stream_index == audioIndex;
    AVFrame* frame = av_frame_alloc();
    if (isVideo && avcodec_send_packet(video, packet) >= 0)
        while (avcodec_receive_frame(video, frame) >= 0) {
            // The queue gets a reference of its own, so that frame can be reused for the next
            // picture.
            pictures.push_back(av_frame_clone(frame));
            av_frame_unref(frame);
        }
    if (isAudio && audio && avcodec_send_packet(audio, packet) >= 0)
        while (avcodec_receive_frame(audio, frame) >= 0) {
            QueueSound(frame);
            av_frame_unref(frame);
        }
    av_frame_free(&frame);
}

// Each pass rewinds if asked, shows at most one picture, reads at most one packet and then checks
// for the end.
void MovieGraph::State::Work() {
    AVPacket* packet = av_packet_alloc();
    std::unique_lock guard(lock);
    while (!quit) {
        if (seek) {
            seek = false;
            Rewind();
        }
        if (mode != Mode::Running || ended) {
            // Any wake-up will do, even a spurious one, as the loop tests quit, seek and mode
            // again.
            wake.wait(guard);
            continue;
        }
        bool busy = false;
        // The oldest picture is shown once the movie's time has reached it.
        if (!pictures.empty()) {
            AVFrame* next = pictures.front();
            const AVRational tb = format->streams[videoIndex]->time_base;
            const double pts = next->best_effort_timestamp == AV_NOPTS_VALUE
                                   ? 0.0
                                   : next->best_effort_timestamp * av_q2d(tb);
            // Rounded because time stamps rarely fall exactly on a frame: 2.0399 seconds at 25 per
            // second is 50.9975, so picture 51.
            const int64_t index = std::llround(pts * fps);
            if (stopFrame >= 0 && index > stopFrame) {
                // The stop frame itself was still shown. Reading ends here, and sound already
                // queued plays out.
                inputDone = true;
                DropPictures();
            } else {
                // The clock starts from this picture's own time, so a movie whose first time stamp
                // is 0.5 does not wait half a second.
                if (!wallStarted && !(device && audioStarted)) {
                    wallStarted = true;
                    wallStart = Clock::now();
                    wallStartPts = pts;
                }
                const double now = Now();
                // The millisecond of slack shows a picture that is due but for rounding now
                // instead of a pass later.
                if (now + 0.001 >= pts) {
                    Show(next);
                    av_frame_free(&next);
                    pictures.pop_front();
                    busy = true;
                }
            }
        }
        // Reading goes on while the device has less than a second of sound queued.
        const bool soundLow = !device || !audioStarted ||
                              SDL_GetQueuedAudioSize(device) < kAudioAheadSeconds * 2 * channels * rate;
        // The cap on pictures bounds memory; showing one makes room for reading again.
        if (!inputDone && soundLow && pictures.size() < kMaxQueuedPictures) {
            const int r = av_read_frame(format, packet);
            if (r >= 0) {
                Decode(packet);
                av_packet_unref(packet);
            } else {
                // A read error is treated like the end of the file: the decoders are drained and
                // what they held is still played.
                Decode(nullptr);
                inputDone = true;
            }
            // The device starts with a little sound in hand, so that it never runs dry.
            if (device && audioStarted &&
                (inputDone || SDL_GetQueuedAudioSize(device) >= kPrerollSeconds * 2 * channels * rate))
                SDL_PauseAudioDevice(device, 0);
            busy = true;
        }
        if (inputDone && pictures.empty() &&
            (!device || !audioStarted || SDL_GetQueuedAudioSize(device) == 0)) {
            if (device) {
                // Queued sound is gone once the device has taken it: let its last buffer play.
                guard.unlock();
                // The device takes 1024 samples at a time: at 44100 that is 23 ms, plus 10 in
                // reserve. The lock is released so that callers are not held up meanwhile.
                std::this_thread::sleep_for(std::chrono::milliseconds(1000 * 1024 / rate + 10));
                guard.lock();
                SDL_CloseAudioDevice(device);
                device = 0;
                audioStarted = false;
            }
            // Keeps the loop waiting until a Rewind clears it, so that completion is reported once
            // for each play.
            ended = true;
            Queue(kEventComplete);
            continue;
        }
        // With nothing due, a short sleep without the lock spares the processor and lets the
        // public calls in.
        if (!busy) {
            guard.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            guard.lock();
        }
    }
    av_packet_free(&packet);
}

}  // namespace kivo::movie

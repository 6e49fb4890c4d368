// Demultiplexing, decoding and conversion of one stream with libavformat, libavcodec,
// libswscale and libswresample.
#include "platform/dshow/MediaDecoder.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

// The lazy renames must be in force before any of the decoders' declarations.
#include "platform/avlazy/AVLazyNames.h"
#include "platform/dshow/MediaDecoderLocal.h"
#include "platform/dshow/MediaDecoderPicture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace dshow {

// Audio seeks land this far early so that the decoder's overlap is warm at the target.
constexpr double kAudioPreRollSeconds = 0.25;

namespace {

AVFormatContext* OpenFormat(const std::string& path, const char* forcedFormat) {
    // Damaged input is answered by results, not by the libraries' console messages.
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_FATAL);
        return true;
    }();
    (void)quiet;
    const AVInputFormat* in = forcedFormat ? av_find_input_format(forcedFormat) : nullptr;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), in, nullptr) < 0) return nullptr;
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
        avformat_close_input(&fmt);
        return nullptr;
    }
    return fmt;
}

bool Decodable(const AVStream* st) {
    const AVCodecParameters* par = st->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) return false;
        return par->width > 0 && par->height > 0 && avcodec_find_decoder(par->codec_id);
    }
    if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        return par->sample_rate > 0 && par->ch_layout.nb_channels > 0 &&
               avcodec_find_decoder(par->codec_id);
    }
    return false;
}

// The clockwise turn (0, 90, 180 or 270 degrees) that shows a video stream's pictures as its
// display matrix asks, as ffmpeg's own automatic rotation reads it. A mirroring matrix is read
// for its rotation alone, as ffmpeg does.
int DisplayTurn(const AVStream* st) {
    const uint8_t* matrix = nullptr;
    for (int i = 0; i < st->nb_side_data; ++i) {
        if (st->side_data[i].type == AV_PKT_DATA_DISPLAYMATRIX && st->side_data[i].size >= 9 * 4)
            matrix = st->side_data[i].data;
    }
    if (!matrix) return 0;
    const double degrees = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (!std::isfinite(degrees)) return 0;
    const int turn = int(std::lround(degrees / 90)) * 90 % 360;
    return turn < 0 ? turn + 360 : turn;
}

// The end of a stream as its "DURATION" tag gives it ("HH:MM:SS.fraction", the time of the end
// of its last frame on the file's clock), which Matroska muxers write for each track because
// the format has no length per track; negative when there is none.
double TaggedEndSeconds(const AVStream* st) {
    const AVDictionaryEntry* tag = av_dict_get(st->metadata, "DURATION", nullptr, 0);
    if (!tag || !tag->value) return -1;
    unsigned hours = 0, minutes = 0;
    double seconds = 0;
    int used = 0;
    if (std::sscanf(tag->value, "%u:%u:%lf%n", &hours, &minutes, &seconds, &used) != 3 ||
        tag->value[used] != 0 || minutes >= 60 || !(seconds >= 0 && seconds < 60))
        return -1;
    return hours * 3600.0 + minutes * 60.0 + seconds;
}

// Decoding threads of a video stream: the decoder's own frame and slice threads give the same
// pictures as one thread, and on one thread an H.264 source took nearly as long to decode as the
// encoder's coding thread took to code it. Half the processors this process may use, one to
// four; audio keeps one thread.
int VideoDecodeThreads() {
    static const int threads = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        const int usable = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
        return std::clamp(usable / 2, 1, 4);
    }();
    return threads;
}

// A Matroska or WebM file written live states no length; its demultiplexer then guesses one
// for the file and each stream from the bit rate of a stream that has one (PCM sound), a guess
// that may be far off either way, and that is not taken for a length.
bool LengthGuessed(const AVFormatContext* fmt) {
    return fmt->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE && fmt->iformat &&
           std::strstr(fmt->iformat->name, "matroska") != nullptr;
}

// Whether the container states the file's length.
bool StatesLength(const AVFormatContext* fmt) {
    return fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0 && !LengthGuessed(fmt);
}

// The rate a video stream states in its header: its average, else its base rate, else 25.
AVRational StatedFps(const AVStream* st) {
    AVRational fps = st->avg_frame_rate;
    if (fps.num <= 0 || fps.den <= 0) fps = st->r_frame_rate;
    if (fps.num <= 0 || fps.den <= 0) fps = AVRational{25, 1};
    return fps;
}

// The frames per second a video stream is read at. A stream of constant rate, and one whose
// rate drifts by a few per cent as a phone's does, is read at its average rate, as it always
// was. A stream of variable rate whose pictures come, for a stretch among its first seconds,
// more than 5 % faster than its average (a screen recording that slows down while nothing
// moves) is read at a rate as fast as that stretch: its base rate as the demultiplexer guesses
// it from the time stamps when that is fast enough and not far faster, else the stretch's own.
// On the average's grid the pictures of a fast stretch would fall two to a grid time and be
// dropped; on the faster grid each keeps a grid time of its own and the slow stretches hold
// their pictures.
// 0 when the stated rate stands.
double FasterFps(const std::string& path, const char* forcedFormat, int stream) {
    // Enough pictures to meet the stretches of a screen recording's first seconds, few enough
    // that only the start of a long file is read (packets only, nothing is decoded).
    constexpr int kScanPackets = 1200;
    constexpr double kScanSeconds = 20;
    // Intervals over which a stretch's rate is taken: about a second, so that a stray picture
    // (a phone's doubled time stamp) does not count as a stretch.
    constexpr int kStretch = 30;
    AVFormatContext* fmt = OpenFormat(path, forcedFormat);
    if (!fmt) return 0;
    if (stream < 0 || unsigned(stream) >= fmt->nb_streams) {
        avformat_close_input(&fmt);
        return 0;
    }
    const AVStream* st = fmt->streams[stream];
    const double average = av_q2d(StatedFps(st));
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        if (int(i) != stream) fmt->streams[i]->discard = AVDISCARD_ALL;
    }
    std::vector<double> times;
    AVPacket* pkt = av_packet_alloc();
    while (pkt && int(times.size()) < kScanPackets && av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == stream && pkt->pts != AV_NOPTS_VALUE) {
            times.push_back(double(pkt->pts) * av_q2d(st->time_base));
            if (times.back() - times.front() > kScanSeconds) break;
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    const AVRational base = st->r_frame_rate;
    avformat_close_input(&fmt);
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    double fastest = 0;
    for (size_t i = 0; i + kStretch < times.size(); ++i)
        fastest = std::max(fastest, kStretch / (times[i + kStretch] - times[i]));
    constexpr double kMaxFps = 240;
    if (!(fastest > average * 1.05) || !std::isfinite(fastest)) return 0;
    const double guessed = base.num > 0 && base.den > 0 ? av_q2d(base) : 0;
    // A guess far above every stretch (a common multiple of the time stamps' steps, 150 for
    // B-coded pictures at 30 and 25) would only read the same pictures more often.
    if (guessed >= fastest * 0.99 && guessed <= fastest * 1.5 && guessed <= kMaxFps) return guessed;
    return fastest <= kMaxFps ? fastest : 0;
}

}  // namespace

TMediaDecoder::TMediaDecoder() = default;

TMediaDecoder::~TMediaDecoder() { StopAhead(); }

std::vector<TStreamFacts> TMediaDecoder::Streams(const std::string& path,
                                                 const char* forcedFormat) {
    std::vector<TStreamFacts> out;
    AVFormatContext* fmt = OpenFormat(path, forcedFormat);
    if (!fmt) return out;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        if (!Decodable(st)) continue;
        TStreamFacts f;
        f.Index = int(i);
        f.Video = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        f.Mpeg1Video = st->codecpar->codec_id == AV_CODEC_ID_MPEG1VIDEO;
        f.Mpeg2Video = st->codecpar->codec_id == AV_CODEC_ID_MPEG2VIDEO;
        f.MpegAudio = st->codecpar->codec_id == AV_CODEC_ID_MP1 ||
                      st->codecpar->codec_id == AV_CODEC_ID_MP2 ||
                      st->codecpar->codec_id == AV_CODEC_ID_MP3;
        out.push_back(f);
    }
    avformat_close_input(&fmt);
    return out;
}

std::string TMediaDecoder::ProbedFormatName(const std::string& path) {
    AVFormatContext* fmt = OpenFormat(path, nullptr);
    if (!fmt) return {};
    std::string name = fmt->iformat && fmt->iformat->name ? fmt->iformat->name : "";
    avformat_close_input(&fmt);
    return name;
}

TFileReach TMediaDecoder::Reach(const std::string& path, const char* forcedFormat) {
    // The last seconds hold the end of every stream that reaches the stated end; a stream that
    // ends before them is short of it either way.
    constexpr double kTailSeconds = 10;
    TFileReach reach;
    AVFormatContext* fmt = OpenFormat(path, forcedFormat);
    if (!fmt) return reach;
    const int64_t start = fmt->start_time != AV_NOPTS_VALUE ? fmt->start_time : 0;
    if (StatesLength(fmt)) {
        reach.StatedSeconds = double(fmt->duration) / AV_TIME_BASE;
        const int64_t tail = fmt->duration - int64_t(kTailSeconds * AV_TIME_BASE);
        if (tail > 0 && av_seek_frame(fmt, -1, start + tail, AVSEEK_FLAG_BACKWARD) < 0) {
            avformat_close_input(&fmt);
            fmt = OpenFormat(path, forcedFormat);
            if (!fmt) return reach;
        }
    }
    reach.StreamEndSeconds.assign(fmt->nb_streams, -1.0);
    AVPacket* pkt = av_packet_alloc();
    while (pkt && av_read_frame(fmt, pkt) >= 0) {
        const AVStream* st = fmt->streams[pkt->stream_index];
        const int64_t at = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (at != AV_NOPTS_VALUE && Decodable(st) &&
            unsigned(pkt->stream_index) < reach.StreamEndSeconds.size()) {
            // A picture without a duration of its own lasts one frame of the stream's rate.
            double lasts = double(std::max<int64_t>(pkt->duration, 0)) * av_q2d(st->time_base);
            if (lasts == 0 && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                const AVRational fps = StatedFps(st);
                lasts = double(fps.den) / fps.num;
            }
            // The coder's padding at the end of a stream's last sound frame, where the file notes
            // it (Opus in WebM), is no sound: the stream ends before it.
            size_t skipSize = 0;
            const uint8_t* skip = av_packet_get_side_data(pkt, AV_PKT_DATA_SKIP_SAMPLES, &skipSize);
            if (skip && skipSize >= 8 && st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
                st->codecpar->sample_rate > 0) {
                const uint32_t discard = uint32_t(skip[4]) | uint32_t(skip[5]) << 8 |
                                         uint32_t(skip[6]) << 16 | uint32_t(skip[7]) << 24;
                lasts = std::max(0.0, lasts - double(discard) / st->codecpar->sample_rate);
            }
            const double end =
                double(at) * av_q2d(st->time_base) + lasts - double(start) / AV_TIME_BASE;
            double& streamEnd = reach.StreamEndSeconds[size_t(pkt->stream_index)];
            streamEnd = std::max(streamEnd, end);
            reach.LastEndSeconds = std::max(reach.LastEndSeconds, end);
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return reach;
}

namespace {

// Each stream's end in a file that states no length, read from all its packets once for all
// the decoders that open it (a job opens a file's streams several times over), while the file
// keeps its size and time.
std::vector<double> MeasuredEnds(const std::string& path, const char* forcedFormat) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    const auto time = std::filesystem::last_write_time(path, error);
    const std::string key = path + '\n' + (forcedFormat ? forcedFormat : "") + '\n' +
                            std::to_string(size) + '\n' +
                            std::to_string(time.time_since_epoch().count());
    static std::mutex lock;
    static std::map<std::string, std::vector<double>> known;
    if (!error) {
        std::lock_guard guard(lock);
        if (const auto found = known.find(key); found != known.end()) return found->second;
    }
    std::vector<double> ends = TMediaDecoder::Reach(path, forcedFormat).StreamEndSeconds;
    if (!error) {
        std::lock_guard guard(lock);
        // A handful of files a run; a long-running program forgets them now and then.
        if (known.size() >= 64) known.clear();
        known[key] = ends;
    }
    return ends;
}

}  // namespace

std::unique_ptr<TMediaDecoder> TMediaDecoder::Open(const std::string& path, int streamIndex,
                                                   const char* forcedFormat) {
    std::unique_ptr<TMediaDecoder> d(new TMediaDecoder);
    if (!d->OpenAt(path, streamIndex, forcedFormat)) return nullptr;
    return d;
}

bool TMediaDecoder::OpenAt(const std::string& path, int streamIndex, const char* forcedFormat) {
    path_ = path;
    forced_ = forcedFormat ? forcedFormat : "";
    stream_ = streamIndex;
    s_ = std::make_unique<TState>();
    s_->fmt = OpenFormat(path, forcedFormat);
    if (!s_->fmt || streamIndex < 0 || unsigned(streamIndex) >= s_->fmt->nb_streams) return false;
    AVStream* st = s_->fmt->streams[streamIndex];
    if (!Decodable(st)) return false;
    for (unsigned i = 0; i < s_->fmt->nb_streams; ++i) {
        if (int(i) != streamIndex) s_->fmt->streams[i]->discard = AVDISCARD_ALL;
    }
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    s_->dec = avcodec_alloc_context3(codec);
    if (!s_->dec || avcodec_parameters_to_context(s_->dec, st->codecpar) < 0) return false;
    s_->dec->thread_count =
        st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? VideoDecodeThreads() : 1;
    s_->dec->pkt_timebase = st->time_base;
    if (avcodec_open2(s_->dec, codec, nullptr) < 0) return false;
    s_->pkt = av_packet_alloc();
    s_->frame = av_frame_alloc();
    s_->look = av_frame_alloc();
    if (!s_->pkt || !s_->frame || !s_->look) return false;

    const int64_t fileStart = s_->fmt->start_time != AV_NOPTS_VALUE ? s_->fmt->start_time : 0;
    s_->startTs = av_rescale_q(fileStart, AV_TIME_BASE_Q, st->time_base);
    s_->startFromFirstFrame = s_->fmt->start_time == AV_NOPTS_VALUE && st->start_time == AV_NOPTS_VALUE;
    video_ = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    const double taggedEnd = TaggedEndSeconds(st);
    // The length is an end on the file's clock (a tag's, or a Matroska segment's).
    bool fromEnd = false;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0 && !LengthGuessed(s_->fmt)) {
        duration_ = double(st->duration) * av_q2d(st->time_base);
    } else if (taggedEnd > 0) {
        // Positions count from the file's start: the tagged end is the length on that count.
        duration_ = std::max(0.0, taggedEnd - double(fileStart) / AV_TIME_BASE);
        fromEnd = true;
    } else if (StatesLength(s_->fmt)) {
        duration_ = double(s_->fmt->duration) / AV_TIME_BASE;
        fromEnd = std::strstr(s_->fmt->iformat->name, "matroska") != nullptr;
    } else {
        // Nothing states a length (a Matroska or WebM file written live): the stream lasts as
        // far as its packets reach, an end on the file's clock. Measured once per file.
        if (!measured_) {
            measured_ = true;
            const std::vector<double> ends = MeasuredEnds(path, forcedFormat);
            if (size_t(streamIndex) < ends.size()) measuredEnd_ = ends[size_t(streamIndex)];
        }
        duration_ = std::max(0.0, measuredEnd_);
        fromEnd = true;
    }
    if (video_) {
        // Pictures come turned as they are shown, in the turned size.
        const int turn = DisplayTurn(st);
        const bool across = turn == 90 || turn == 270;
        width_ = across ? st->codecpar->height : st->codecpar->width;
        height_ = across ? st->codecpar->width : st->codecpar->height;
        if (pictures_ && pictures_->Width() == width_ && pictures_->Height() == height_ &&
            pictures_->Turn() == turn)
            pictures_->Cancel();
        else
            pictures_ = std::make_unique<TPicturePipeline>(width_, height_, turn);
        if (!rateChosen_) {
            rateChosen_ = true;
            const AVRational fps = StatedFps(st);
            const double faster = FasterFps(path, forcedFormat, streamIndex);
            avgTimePerFrame_ = faster > 0 ? std::max<int64_t>(1, llround(1e7 / faster))
                                          : std::max<int64_t>(1, llround(1e7 * fps.den / fps.num));
        }
        // A picture's index is its rounded start, so a stream that starts a fraction of a frame
        // late (Matroska puts the pictures after the sound coder's delay) holds round(end x rate)
        // pictures up to an end on the file's clock.
        if (fromEnd) duration_ = std::round(duration_ * Rate()) / Rate();
    } else {
        sampleRate_ = st->codecpar->sample_rate;
        channels_ = std::min(st->codecpar->ch_layout.nb_channels, 2);
    }
    nextIndex_ = -1;
    lastRaw_ = -1;
    lookValid_ = false;
    ended_ = false;
    streaming_ = false;
    exact_ = true;  // decoding from the start of the file
    return true;
}

bool TMediaDecoder::Reopen() {
    StopAhead();
    s_.reset();
    return OpenAt(path_, stream_, forced_.empty() ? nullptr : forced_.c_str());
}

double TMediaDecoder::Rate() const {
    return video_ ? 1e7 / double(avgTimePerFrame_) : double(sampleRate_);
}

bool TMediaDecoder::DecodeFrame() {
    for (;;) {
        const int got = avcodec_receive_frame(s_->dec, s_->frame);
        if (got == 0) return true;
        if (got == AVERROR_EOF || s_->draining) return false;
        if (got != AVERROR(EAGAIN)) return false;
        const int read = av_read_frame(s_->fmt, s_->pkt);
        if (read < 0) {
            s_->draining = true;
            avcodec_send_packet(s_->dec, nullptr);
            continue;
        }
        if (s_->pkt->stream_index == stream_) {
            // A packet the decoder refuses is skipped; the stream goes on with the next one.
            avcodec_send_packet(s_->dec, s_->pkt);
        }
        av_packet_unref(s_->pkt);
    }
}

int64_t TMediaDecoder::FrameIndex(int64_t ifUnstamped) const {
    const AVStream* st = s_->fmt->streams[stream_];
    const int64_t pts = s_->frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) return ifUnstamped;
    if (s_->startFromFirstFrame) {
        s_->startFromFirstFrame = false;
        s_->startTs = pts;
    }
    const double seconds = double(pts - s_->startTs) * av_q2d(st->time_base);
    return llround(seconds * Rate());
}

bool TMediaDecoder::Seek(int64_t index) {
    if (index < 0) return false;
    StopAhead();
    streaming_ = false;
    dropBefore_ = index;
    if (index == 0) return Reopen();
    if (!video_) return SeekAudio(index);
    const AVStream* st = s_->fmt->streams[stream_];
    // Each try lands further back; failing all, decoding starts from the start of the file.
    // Landing at least half a second early keeps the frames that follow a key frame in decode
    // order but precede it on screen (and the first frame, whose time a decoder may only guess
    // after a flush) out of what is delivered.
    const double backoff[] = {0.5, 2.0, 6.0};
    for (double extra : backoff) {
        const double seconds = double(index) / Rate() - extra;
        if (seconds <= 0) break;
        const int64_t ts = s_->startTs + int64_t(seconds / av_q2d(st->time_base));
        s_->startFromFirstFrame = false;
        if (av_seek_frame(s_->fmt, stream_, ts, AVSEEK_FLAG_BACKWARD) < 0) break;
        avcodec_flush_buffers(s_->dec);
        s_->draining = false;
        nextIndex_ = -1;
        lastRaw_ = -1;
        lookValid_ = false;
        ended_ = false;
        // Peek at the first frame: it must not lie past the target. It waits as the next
        // picture to look at.
        if (!LookAhead()) break;
        const bool key = s_->look->key_frame || s_->look->pict_type == AV_PICTURE_TYPE_I;
        if (lookIndex_ <= index && key) return true;
    }
    if (!Reopen()) return false;
    dropBefore_ = index;
    return true;
}

int64_t TMediaDecoder::AudioIndex() {
    // Counted on from the first frame after opening; its time stamp places the stream.
    return nextIndex_ >= 0 ? nextIndex_ : FrameIndex(0);
}

bool TMediaDecoder::SeekAudio(int64_t index) {
    // Audio decodes far faster than real time, and time stamps of some containers are too
    // coarse to place a sample exactly: go on decoding when the target lies ahead, otherwise
    // decode again from the start. Either way every sample is where a straight decode puts it.
    const int64_t from = index - llround(kAudioPreRollSeconds * sampleRate_);
    if (exact_ && !ended_ && nextIndex_ >= 0 && nextIndex_ <= std::max<int64_t>(from, 0)) {
        return true;
    }
    if (!Reopen()) return false;
    dropBefore_ = index;
    return true;
}

bool TMediaDecoder::Next(TDecodedUnit& unit, TOutputKind kind) {
    if (video_) return NextPicture(unit, kind);
    if (ended_) return false;
    for (;;) {
        if (!DecodeFrame()) {
            ended_ = true;
            return false;
        }
        int64_t index = AudioIndex();
        Convert(unit, kind);
        nextIndex_ = index + unit.Count;
        if (index + unit.Count <= dropBefore_) continue;
        if (index < dropBefore_) {
            const int64_t cut = dropBefore_ - index;
            unit.Bytes.erase(unit.Bytes.begin(), unit.Bytes.begin() + cut * channels_ * 2);
            unit.Count -= cut;
            index = dropBefore_;
        }
        unit.Index = index;
        return true;
    }
}

void TMediaDecoder::Convert(TDecodedUnit& unit, TOutputKind kind) {
    AVFrame* f = s_->frame;
    if (video_) {
        pictures_->ConvertNow(f, kind, unit.Bytes);
        return;
    }
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, channels_);
    if (!s_->swr || av_channel_layout_compare(&s_->swrIn, &f->ch_layout) != 0 ||
        s_->swrRate != f->sample_rate || s_->swrFmt != f->format) {
        swr_free(&s_->swr);
        av_channel_layout_uninit(&s_->swrIn);
        av_channel_layout_copy(&s_->swrIn, &f->ch_layout);
        s_->swrRate = f->sample_rate;
        s_->swrFmt = f->format;
        if (swr_alloc_set_opts2(&s_->swr, &outLayout, AV_SAMPLE_FMT_S16, sampleRate_,
                                &f->ch_layout, AVSampleFormat(f->format), f->sample_rate, 0,
                                nullptr) < 0 ||
            swr_init(s_->swr) < 0) {
            swr_free(&s_->swr);
        }
    }
    unit.Bytes.clear();
    unit.Count = 0;
    if (!s_->swr) return;
    const int room = swr_get_out_samples(s_->swr, f->nb_samples);
    if (room <= 0) return;
    unit.Bytes.resize(size_t(room) * channels_ * 2);
    uint8_t* out[1] = {unit.Bytes.data()};
    const int got = swr_convert(s_->swr, out, room, const_cast<const uint8_t**>(f->extended_data),
                                f->nb_samples);
    unit.Count = std::max(got, 0);
    unit.Bytes.resize(size_t(unit.Count) * channels_ * 2);
}

}  // namespace dshow

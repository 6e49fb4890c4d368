// The state behind TMediaDecoder, shared by its source files.
#pragma once

// First: the lazy renames must be in force before any of the decoders' declarations.
#include "platform/avlazy/AVLazyNames.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dshow/MediaDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace dshow {

struct TMediaDecoder::TState {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* dec = nullptr;
    AVPacket* pkt = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* look = nullptr;  // video: the picture decoded after frame
    SwrContext* swr = nullptr;
    AVChannelLayout swrIn{};
    int swrRate = 0, swrFmt = -1;
    bool draining = false;
    int64_t startTs = 0;  // the file's start in stream time-base units
    // A file without a start time (an elementary stream): its first decoded frame's time stamp
    // is the start, taken when that frame comes before any seek.
    bool startFromFirstFrame = false;
    ~TState() {
        swr_free(&swr);
        av_channel_layout_uninit(&swrIn);
        av_frame_free(&frame);
        av_frame_free(&look);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
        avformat_close_input(&fmt);
    }
};

struct TMediaDecoder::TAhead {
    std::thread thread;
    TOutputKind kind = TOutputKind::RGB24;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<TDecodedUnit> ready;                // guarded
    std::vector<std::vector<uint8_t>> spareBytes;  // guarded: buffers Next gave back
    bool stop = false;                             // guarded
    bool ended = false;                            // guarded: no more pictures will come
};

}  // namespace dshow

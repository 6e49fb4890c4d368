// Conversion of decoded pictures into what the video pins deliver: bottom-up BGR24 or BGR32 rows
// (each padded to 4 bytes) through libswscale with bicubic + accurate rounding + full chroma
// interpolation, following each frame's colour matrix and range as ffmpeg's scale filter does.
// YUV pictures go through libswscale's planar GBR output and are interleaved here: the same
// bytes as its packed output, several times faster.
//
// TPicturePipeline converts either at once on the caller's thread or on a worker thread of its
// own, one picture at a time, so that the caller decodes the next picture meanwhile. Both give
// the same bytes. One caller thread drives a pipeline; the worker only ever touches the picture
// it was handed and the converter, never both threads at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dshow/MediaDecoder.h"

struct AVFrame;
struct SwsContext;

namespace dshow {

class TPictureConverter {
  public:
    // Output pictures are width x height whatever the frames' own size. turn (0, 90, 180 or 270
    // degrees clockwise) turns each picture after conversion, as its display matrix asks; width
    // and height are then the turned picture's.
    TPictureConverter(int32_t width, int32_t height, int turn = 0);
    ~TPictureConverter();
    TPictureConverter(const TPictureConverter&) = delete;
    TPictureConverter& operator=(const TPictureConverter&) = delete;

    // bytes becomes the picture; all zero (black) when libswscale refuses the frame.
    void Convert(const AVFrame* frame, TOutputKind kind, std::vector<uint8_t>& bytes);

  private:
    void Prepare(const AVFrame* frame, TOutputKind kind);
    // The conversion at the scaler's size (scaleW_ x scaleH_), unturned.
    void ConvertUpright(const AVFrame* frame, TOutputKind kind, std::vector<uint8_t>& bytes);

    int32_t width_, height_;
    int turn_;
    int32_t scaleW_, scaleH_;     // the picture before its turn
    std::vector<uint8_t> upright_;  // the unturned picture of a turned source
    SwsContext* sws_ = nullptr;
    AVFrame* planes_ = nullptr;  // planar G, B, R pictures of the scaler's size, when used
    // What the context was made for.
    int w_ = 0, h_ = 0, format_ = -1, out_ = -1, space_ = -1, range_ = -1;
};

class TPicturePipeline {
  public:
    // As TPictureConverter's.
    TPicturePipeline(int32_t width, int32_t height, int turn = 0);
    // Waits for a running conversion and ends the worker.
    ~TPicturePipeline();
    TPicturePipeline(const TPicturePipeline&) = delete;
    TPicturePipeline& operator=(const TPicturePipeline&) = delete;

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int Turn() const { return turn_; }
    // Converts on the caller's thread; nothing may be in flight.
    void ConvertNow(const AVFrame* frame, TOutputKind kind, std::vector<uint8_t>& bytes);
    // A picture was handed over and not yet taken.
    bool Busy() const { return busy_; }
    // Hands frame's reference (the frame is left blank) to the worker, which converts it as
    // picture `index` of kind.
    void Submit(AVFrame* frame, int64_t index, TOutputKind kind);
    // Waits for the handed-over picture and gives it to unit (Index, Count 1, Bytes); when kind
    // differs from the one it was handed with, converts it again here.
    void Take(TDecodedUnit& unit, TOutputKind kind);
    // Waits for the handed-over picture and drops it.
    void Cancel();

  private:
    void Work();
    void Wait();

    int32_t width_, height_;
    int turn_;
    TPictureConverter converter_;
    AVFrame* frame_ = nullptr;  // the handed-over picture's reference
    std::vector<uint8_t> bytes_;
    int64_t index_ = 0;
    TOutputKind kind_ = TOutputKind::RGB24;
    bool busy_ = false;  // caller's view: submitted, not taken

    std::mutex lock_;
    std::condition_variable wake_;
    bool queued_ = false;  // guarded: the worker has a picture to convert
    bool done_ = false;    // guarded: the worker finished it
    bool quit_ = false;    // guarded
    std::thread worker_;
};

}  // namespace dshow

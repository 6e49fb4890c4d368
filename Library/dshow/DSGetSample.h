// The sample source: opens one media file through a filter graph that ends in the program's
// sink filter, and hands the decoded samples of one stream (RGB24/RGB32 video or PCM audio) to
// a reader on another thread. The graph runs without a clock, as fast as the reader takes
// samples; at most MaxQueue records wait. Every record carries the absolute index of its first
// frame or sample; Seek repositions the graph so that the next records start at the index.
//
// Failures raise EDSGetSampleError: "このファイルは扱えません" when the file cannot be served,
// "エラーが発生しました" when no sample arrives within 10 s, or the system's text of a failed
// graph call.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Library/dshow/GetSampleFilter.h"

namespace dshowlib {

struct TDSSampleRecord {
    uint8_t* Data = nullptr;
    uint32_t Size = 0;
    uint32_t Capacity = 0;
    uint32_t Count = 0;  // audio sample frames; 1 for video
    int64_t StartTime = 0, StopTime = 0;  // absolute, 100 ns
    int64_t Index = 0;
    bool FirstAfterSeek = false;
    bool IsFirstFrame = false;
};

// An auto-reset event.
class TAutoEvent {
public:
    void Set();
    // True when signalled within ms.
    bool Wait(uint32_t ms);
    void WaitForever();

private:
    std::mutex lock_;
    std::condition_variable cv_;
    bool set_ = false;
};

// Graph kinds: 0 lets the graph build itself (RenderFile); 1..12 are the fixed chains, odd for
// video and even for audio.
bool IsDecoderKindAvailable(int kind);

// The text of a result code; empty for success.
std::string HResultText(HRESULT hr);
// Raises EDSGetSampleError with HResultText for a failure.
void CheckHResult(HRESULT hr);

class TDSGetSample {
public:
    static constexpr uint32_t kWaitMs = 10000;

    TDSGetSample(const std::string& fileName, uint8_t acceptKinds, uint8_t graphKind,
                 int32_t maxQueue);
    ~TDSGetSample();
    TDSGetSample(const TDSGetSample&) = delete;
    TDSGetSample& operator=(const TDSGetSample&) = delete;

    // The oldest record (the caller gives it back), or null at the end of the stream.
    TDSSampleRecord* TakeSample();
    // The oldest record, left queued; null at the end.
    TDSSampleRecord* PeekSample();
    void ReleaseSample(TDSSampleRecord* record);
    void Seek(int64_t index);

    uint8_t MediaKind() const { return mediaKind_; }
    const uint8_t* Format() const { return format_; }
    int64_t FrameCount() const { return frameCount_; }
    double FrameRate() const { return frameRate_; }
    bool FrameRateUnknown() const { return frameRateUnknown_; }
    int32_t BlockAlign() const { return blockAlign_; }
    int64_t FirstIndex() const { return firstIndex_; }
    double Duration() const { return duration_; }

    // On the streaming thread, from the sink filter.
    HRESULT OnSample(IMediaSample* sample);
    HRESULT OnEndOfStream();
    void OnEndFlush();

private:
    void Build(const std::string& fileName, uint8_t acceptKinds, uint8_t graphKind);
    void UpdateFormatInfo();
    TDSSampleRecord* AllocSample();
    TDSSampleRecord* WaitFirst(bool remove);
    void Shutdown();

    std::recursive_mutex lock_;
    TAutoEvent room_, ready_;
    int32_t maxQueue_;
    std::vector<TDSSampleRecord*> queue_;  // null marks the end of the stream
    std::vector<TDSSampleRecord*> freeList_;
    com::Ptr<IGraphBuilder> graph_;
    com::Ptr<IMediaControl> control_;
    com::Ptr<IMediaPosition> position_;
    TGetSampleFilter* filter_ = nullptr;  // held through the graph's reference

    uint8_t mediaKind_ = kKindNone;
    const uint8_t* format_ = nullptr;
    int64_t frameCount_ = 0;
    double duration_ = 0;
    double frameRate_ = 0;
    bool frameRateUnknown_ = false;
    int32_t blockAlign_ = 0;
    bool formatPending_ = true;
    int64_t expectedNext_ = -1;
    double seekSeconds_ = 0;
    bool endReached_ = false;
    bool seeking_ = false;
    // Counts seeks: a sample is queued only when no seek began while the sink handled it, so
    // that nothing taken in under one position reaches the queue of the next.
    uint64_t epoch_ = 0;
    bool flushed_ = false;  // during a seek: the old streaming has stopped and been flushed
    bool discontinuitySeen_ = false;
    bool nextIsFirst_ = true;
    int64_t firstIndex_ = 0;
    bool destroying_ = false;
    bool running_ = false;
};

}  // namespace dshowlib

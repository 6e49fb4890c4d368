// TVideoThreadReader: a job data reader's frames produced ahead on a worker thread.
//
// The worker produces frames strictly in order from StartFrame and queues them while the queue
// holds fewer than max(FetchSize / frame bytes, 1) and, with CheckMemory, while the available
// physical memory (MemAvailable) exceeds 5 MiB plus two frames. With an encoder each frame is
// also converted to the encoder's YUV picture (the record then carries Image, which the caller
// owns, and no picture); the conversion runs on a second thread, so that it overlaps the reading
// of the next frame. Frames still being converted count against the queue's budget.
//
// ReadPrefetchedFrame must ask for the frames in order: any other index, or one past the end,
// raises EMPEGEncodeJobDataReaderError "Can not read video". A failure on the worker is raised
// by the next ReadPrefetchedFrame with the failure's own message, also for frames queued before
// it, and by every call after. The destructor stops the worker and frees the queue.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Library/job/JobDataReader.h"
#include "platform/win32/Windows.h"

class TVideoThreadReader {
  public:
    TVideoThreadReader(TMPEGEncodeJob_DataReader& Reader, TMPEGBaseVideoEncoder* Encoder,
                       int32_t FetchSize, bool CheckMemory, int64_t StartFrame);
    ~TVideoThreadReader();
    TVideoThreadReader(const TVideoThreadReader&) = delete;
    TVideoThreadReader& operator=(const TVideoThreadReader&) = delete;

    void ReadPrefetchedFrame(TDIB* Picture, TMPEGEncodeJob_DataReader_FrameRecord& Record,
                             int64_t FrameIndex);

    int64_t FrameBytes() const { return frameBytes_; }
    int32_t MaxQueued() const { return maxQueued_; }
    // Frames queued now, and whether producing has failed (for tests and the status line).
    int32_t QueuedCount();
    bool Failed();

  private:
    struct Queued {
        TMPEGEncodeJob_DataReader_FrameRecord Record;
        std::unique_ptr<TDIB> Picture;
    };
    // A read frame waiting for its YUV conversion, with the picture it was read into, or the
    // reader's cache entry lent in its place (one reference held until converted).
    struct Converting {
        Queued Item;
        std::unique_ptr<TDIB> Picture;
        TImageCacheItem* Lent = nullptr;
    };
    void Execute();
    void Produce();
    void ProduceForEncoder(Queued& item);
    void ConvertLoop();
    void Fail(const std::string& text);
    // Whether the system has room for more frames. Asked without lock_: reading the system's
    // figures takes a file read, which must not hold up the converter or the caller.
    bool MemoryRoom() const;
    // The queue may grow: no frame in flight, or room (MemoryRoom's answer). Under lock_.
    bool MemoryAllows(bool room) const { return !checkMemory_ || InFlight() == 0 || room; }
    int64_t InFlight() const { return static_cast<int64_t>(queue_.size() + converting_.size()); }

    TMPEGEncodeJob_DataReader& reader_;
    TMPEGBaseVideoEncoder* encoder_;
    HANDLE stopEvent_;
    HANDLE requestEvent_;
    HANDLE readySemaphore_;
    HANDLE endEvent_;
    std::string errorText_;
    bool failed_ = false;
    std::unique_ptr<TDIB> handOutPicture_;
    int64_t frameBytes_ = 0;
    int32_t maxQueued_ = 1;
    bool checkMemory_;
    std::mutex lock_;
    std::vector<Queued> queue_;  // oldest first
    std::vector<std::unique_ptr<TDIB>> spares_;
    // Encoder mode: read frames in order for the converter (the front one is being converted),
    // and the pictures it gave back.
    std::deque<Converting> converting_;
    std::vector<std::unique_ptr<TDIB>> convertSpares_;
    std::condition_variable convertReady_;  // work for the converter, or stopping
    std::condition_variable convertRoom_;   // the converter finished one, or stopping
    bool stopping_ = false;
    int64_t nextOut_;
    int64_t nextIn_;
    std::thread thread_;
    std::thread converter_;
};

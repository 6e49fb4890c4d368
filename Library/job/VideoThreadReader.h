// TVideoThreadReader: a job data reader's frames produced ahead on a worker thread.
//
// The worker produces frames strictly in order from StartFrame and queues them while the queue
// holds fewer than max(FetchSize / frame bytes, 1) and, with CheckMemory, while the available
// physical memory (MemAvailable) exceeds 5 MiB plus two frames. With an encoder the worker also
// converts each frame to the encoder's YUV picture (the record then carries Image, which the
// caller owns, and no picture).
//
// ReadPrefetchedFrame must ask for the frames in order: any other index, or one past the end,
// raises EMPEGEncodeJobDataReaderError "Can not read video". A failure on the worker is raised
// by the next ReadPrefetchedFrame with the failure's own message, also for frames queued before
// it, and by every call after. The destructor stops the worker and frees the queue.
#pragma once

#include <cstdint>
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
    // Frames queued now (for tests and the status line).
    int32_t QueuedCount();

  private:
    struct Queued {
        TMPEGEncodeJob_DataReader_FrameRecord Record;
        std::unique_ptr<TDIB> Picture;
    };
    void Execute();
    void Produce();
    bool MemoryAllows();  // under lock_

    TMPEGEncodeJob_DataReader& reader_;
    TMPEGBaseVideoEncoder* encoder_;
    HANDLE stopEvent_;
    HANDLE requestEvent_;
    HANDLE readySemaphore_;
    HANDLE endEvent_;
    std::string errorText_;
    std::unique_ptr<TDIB> workPicture_;
    std::unique_ptr<TDIB> handOutPicture_;
    int64_t frameBytes_ = 0;
    int32_t maxQueued_ = 1;
    bool checkMemory_;
    std::mutex lock_;
    std::vector<Queued> queue_;  // oldest first
    std::vector<std::unique_ptr<TDIB>> spares_;
    int64_t nextOut_;
    int64_t nextIn_;
    std::thread thread_;
};

/*
 * Reads a job's frames ahead of the caller on a worker thread and hands them out in order. Execute
 * waits for a request and Produce reads one frame. Without an encoder the frame goes straight to
 * queue_; with one it passes through converting_, where ConvertLoop turns it into a YUV image on a
 * second thread. ReadPrefetchedFrame takes the oldest frame from queue_ and requests another,
 * which keeps the pipeline moving. lock_ guards the queues, the spare pictures and the failure
 * state, while the semaphore counts the frames ready in queue_.
 */
#include "Library/job/VideoThreadReader.h"

#include <algorithm>

#include "Library/core/BaseVideoEncoder.h"
#include "Library/core/VideoImage.h"
#include "Library/core/YUVImage.h"
#include "Library/dsp/PixelDispatch.h"

namespace {

// The queue stops growing when less than this plus two frames is left.
constexpr size_t kMemoryReserve = 5242880;
// Read pictures waiting for the converter: enough to keep both threads busy, few enough that
// the RGB pictures stay a small part of the memory the budget counts in YUV.
constexpr size_t kConvertAhead = 2;

// Describes the picture in place, without copying pixels, so the result must not be used after the
// picture is freed or reused. Any depth other than 32 bits is treated as 24.
TMPEGVideoEncoder_Image DIBImageInfo(TDIB& picture) {
    TMPEGVideoEncoder_Image image;
    image.Format = picture.BitCount() == 32 ? image_format::kRGB32 : image_format::kRGB24;
    image.Width = picture.Width();
    image.Height = picture.Height();
    image.Data = picture.TopPBits();
    image.Pitch = static_cast<int32_t>(picture.NextLine());
    return image;
}

}  // namespace

TVideoThreadReader::TVideoThreadReader(TMPEGEncodeJob_DataReader& Reader,
                                       TMPEGBaseVideoEncoder* Encoder, int32_t FetchSize,
                                       bool CheckMemory, int64_t StartFrame)
    : reader_(Reader), encoder_(Encoder), checkMemory_(CheckMemory), nextOut_(StartFrame),
      nextIn_(StartFrame) {
    const int64_t w = reader_.VideoConfig().Width, h = reader_.VideoConfig().Height;
    // Three bytes per pixel is the size of an RGB24 frame; the encoder case below replaces it with
    // the YUV size.
    frameBytes_ = w * h * 3;
    if (reader_.Flags() & kDataReaderForEncoder) {
        const int64_t c = w * h;
        const int32_t chroma = reader_.VideoConfig().YUVFormat;
        // For 720x576, c is 414720, so format 1 gives 414720 + 2 * 103680 = 622080 bytes and
        // format 2 gives 829440.
        frameBytes_ = chroma == 1 ? c + (c / 4) * 2 : chroma == 2 ? c + (c / 2) * 2 : c;
    }
    // With 622080-byte frames a FetchSize of 10000000 allows 16 queued frames. The inner max
    // prevents division by zero, the outer one keeps at least one frame even if FetchSize is
    // smaller than a frame.
    maxQueued_ = static_cast<int32_t>(std::max<int64_t>(FetchSize / std::max<int64_t>(frameBytes_, 1), 1));
    // The events reset themselves when a wait consumes them, and several requests set before the
    // worker wakes count as one. All handles must exist before the threads start.
    stopEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    requestEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    readySemaphore_ = CreateSemaphoreW(nullptr, 0, 2147483647, nullptr);
    endEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The first request has to come from here, since later ones come from a finished frame or from
    // the caller taking one.
    SetEvent(requestEvent_);
    if (encoder_) converter_ = std::thread([this] { ConvertLoop(); });
    thread_ = std::thread([this] { Execute(); });
}

TVideoThreadReader::~TVideoThreadReader() {
    {
        // Set under the lock so that a thread between testing its wait condition and going to
        // sleep cannot miss the notification.
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    convertReady_.notify_all();
    convertRoom_.notify_all();
    SetEvent(stopEvent_);
    SetEvent(endEvent_);
    // Both threads must have ended before the lent pictures are released and the handles closed,
    // because they use them until then.
    if (thread_.joinable()) thread_.join();
    if (converter_.joinable()) converter_.join();
    // Lent pictures go back to the reader's cache, which outlives this thread.
    for (Converting& c : converting_) TImageCacheItem::Release(c.Lent);
    converting_.clear();
    CloseHandle(stopEvent_);
    CloseHandle(requestEvent_);
    CloseHandle(readySemaphore_);
    CloseHandle(endEvent_);
}

bool TVideoThreadReader::MemoryRoom() const {
    if (!checkMemory_) return true;
    MEMORYSTATUS status{};
    GlobalMemoryStatus(&status);
    return status.dwAvailPhys > kMemoryReserve + 2 * static_cast<size_t>(frameBytes_);
}

int32_t TVideoThreadReader::QueuedCount() {
    std::lock_guard lock(lock_);
    return static_cast<int32_t>(queue_.size());
}

bool TVideoThreadReader::Failed() {
    std::lock_guard lock(lock_);
    return failed_;
}

void TVideoThreadReader::Produce() {
    Queued item;
    // Read without the lock because only this worker thread changes nextIn_ after construction.
    item.Record.FrameIndex = nextIn_;
    if (encoder_) {
        ProduceForEncoder(item);
        return;
    }
    {
        std::lock_guard lock(lock_);
        if (!spares_.empty()) {
            item.Picture = std::move(spares_.back());
            spares_.pop_back();
        }
    }
    if (!item.Picture) item.Picture = std::make_unique<TDIB>();
    item.Record.Picture = item.Picture.get();
    reader_.ReadFrameRecord(item.Record);
    const bool room = MemoryRoom();
    std::lock_guard lock(lock_);
    ++nextIn_;
    queue_.push_back(std::move(item));
    ReleaseSemaphore(readySemaphore_, 1, nullptr);
    // The worker requests its own next frame while there is budget. The frame just queued already
    // counts as in flight, so with checkMemory_ set a lack of room pauses reading until the caller
    // takes a frame.
    if (MemoryAllows(room) && nextIn_ < reader_.OutputFrameCount() && InFlight() < maxQueued_)
        SetEvent(requestEvent_);
}

void TVideoThreadReader::ProduceForEncoder(Queued& item) {
    std::unique_ptr<TDIB> picture;
    {
        std::unique_lock lock(lock_);
        // The frame being converted stays in converting_ and counts here, so the limit of 2 means
        // one in conversion and one waiting.
        convertRoom_.wait(lock, [this] { return stopping_ || converting_.size() < kConvertAhead; });
        // Nothing has been read yet, so nextIn_ stays as it is; Execute then finds the stop event.
        if (stopping_) return;
        if (!convertSpares_.empty()) {
            picture = std::move(convertSpares_.back());
            convertSpares_.pop_back();
        }
    }
    // The reader clears the picture before reading, so a reused one carries nothing over.
    if (!picture) picture = std::make_unique<TDIB>();
    item.Record.Picture = picture.get();
    TImageCacheItem* lent = nullptr;
    reader_.ReadFrameRecord(item.Record, &lent);
    const bool room = MemoryRoom();
    std::lock_guard lock(lock_);
    ++nextIn_;
    converting_.push_back({std::move(item), std::move(picture), lent});
    convertReady_.notify_one();
    if (MemoryAllows(room) && nextIn_ < reader_.OutputFrameCount() && InFlight() < maxQueued_)
        SetEvent(requestEvent_);
}

void TVideoThreadReader::ConvertLoop() {
    TPixelPrimitives primitives;
    SelectPixelPrimitives(primitives);
    for (;;) {
        Converting* work;
        {
            std::unique_lock lock(lock_);
            convertReady_.wait(lock, [this] { return stopping_ || !converting_.empty(); });
            if (stopping_) return;
            // The worker only appends, so the front entry stays put while it is converted.
            work = &converting_.front();
        }
        try {
            // The conversion runs without the data reader's lock; the image pool has its own.
            auto image = encoder_->NewYUVImage();
            TDIB& source = work->Lent ? work->Lent->Picture() : *work->Picture;
            image->LoadFromImage(DIBImageInfo(source), encoder_->GetColorConversionTable(),
                                 primitives);
            work->Item.Record.Image = std::move(image);
            // The source picture is about to become a spare, so the record must not keep pointing
            // to it.
            work->Item.Record.Picture = nullptr;
        } catch (const Exception& e) {
            Fail(e.Message());
            return;
        } catch (const std::exception& e) {
            Fail(e.what());
            return;
        }
        TImageCacheItem::Release(work->Lent);
        std::lock_guard lock(lock_);
        // Cleared so that the destructor does not release the same reference again if the entry is
        // still listed. After a failed conversion the entry stays listed with its reference, and
        // the destructor releases it.
        work->Lent = nullptr;
        queue_.push_back(std::move(work->Item));
        convertSpares_.push_back(std::move(work->Picture));
        converting_.pop_front();
        ReleaseSemaphore(readySemaphore_, 1, nullptr);
        convertRoom_.notify_one();
    }
}

void TVideoThreadReader::Fail(const std::string& text) {
    std::lock_guard lock(lock_);
    errorText_ = text;
    failed_ = true;
    SetEvent(endEvent_);
}

void TVideoThreadReader::Execute() {
    const HANDLE handles[2] = {stopEvent_, requestEvent_};
    for (;;) {
        const DWORD result = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        // When both events are set the wait reports the lower index, so stopping wins over a
        // pending request.
        if (result != WAIT_OBJECT_0 + 1) break;
        {
            std::lock_guard lock(lock_);
            // The caller also sends a request after taking the last frame; it is ignored here and
            // the worker waits for the stop.
            if (nextIn_ >= reader_.OutputFrameCount()) continue;
        }
        try {
            Produce();
        } catch (const Exception& e) {
            Fail(e.Message());
        } catch (const std::exception& e) {
            // Anything else ends the worker; the caller still hears why.
            std::lock_guard lock(lock_);
            errorText_ = e.what();
            failed_ = true;
            break;
        }
    }
    SetEvent(endEvent_);
}

void TVideoThreadReader::ReadPrefetchedFrame(TDIB* Picture,
                                             TMPEGEncodeJob_DataReader_FrameRecord& Record,
                                             int64_t FrameIndex) {
    if (FrameIndex != nextOut_ || nextOut_ >= reader_.OutputFrameCount())
        throw EMPEGEncodeJobDataReaderError("Can not read video");
    const HANDLE handles[2] = {endEvent_, readySemaphore_};
    // The end event comes first, so a failure wins over frames queued before it.
    const DWORD result = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (result != WAIT_OBJECT_0 + 1) {
        // The wait has consumed the event, so it is set again to make the following calls fail as
        // well.
        SetEvent(endEvent_);
        std::string text;
        {
            std::lock_guard lock(lock_);
            text = errorText_;
        }
        throw EMPEGEncodeJobDataReaderError(text);
    }
    // Encoder-mode frames carry no picture to keep as a spare, so they skip the memory query.
    bool hasPicture;
    {
        std::lock_guard lock(lock_);
        // The semaphore count guarantees a queued frame here, and frames are removed only by this
        // method, so the front one stays the same until it is taken below.
        hasPicture = queue_.front().Picture != nullptr;
    }
    const bool room = !hasPicture || MemoryRoom();
    std::lock_guard lock(lock_);
    Queued item = std::move(queue_.front());
    queue_.erase(queue_.begin());
    // Judged after the removal, so when nothing else is in flight the picture is kept even if
    // memory is short.
    const bool keep = MemoryAllows(room);
    Record.Reset();
    Record.CopyHintsFrom(item.Record);
    Record.Image = std::move(item.Record.Image);
    if (item.Picture) {
        TDIB* target = Picture;
        if (!target) {
            if (!handOutPicture_) handOutPicture_ = std::make_unique<TDIB>();
            // With no target from the caller, the record points to a picture owned by this object,
            // which the next such call overwrites.
            target = handOutPicture_.get();
        }
        target->Assign(*item.Picture);
        Record.Picture = target;
        if (keep) spares_.push_back(std::move(item.Picture));
    }
    SetEvent(requestEvent_);
    // Advanced last, so a call that throws leaves the expected index unchanged.
    ++nextOut_;
}

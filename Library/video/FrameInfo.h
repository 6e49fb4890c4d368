// The video encoder's per-picture record (TMPEGVideoFrameInfo), its per-macroblock records
// (TMPEGVideoMBInfo) and the batch of pictures handed between pipeline stages
// (TMPEGVideoFrameInfoList, FrameInfoList.h).
//
// Ownership: a picture record owns its YUV image, its block of macroblock records (taken from
// and given back to a TMBInfoListPool) and the motion-search buffers made for it; it does not own
// its pools, its reconstruction or the pictures it links to. Records are reference-counted:
// whoever keeps a record calls AddRef and later Release; the last Release frees it. A record is
// always made with new (Release deletes it).
//
// Thread safety: AddRef, Release and GetSearchBuffer take the record's own lock; every other
// field is written by one pipeline stage at a time. GetSearchBuffer builds a missing buffer while
// holding the record's lock and the buffer takes the pool's lock inside it: the lock order is
// always record, then pool.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Library/Velquad/MotionSearchLib.h"
#include "Library/core/YUVImage.h"
#include "Library/dsp/PixelPrimitives.h"

class TMBInfoListPool;
class TMotionSearchBufferPool;
class TMotionSearchBuffer;
struct TMotionSearchBufferClass;
struct TMotionSearchClass;

// Macroblock flags.
namespace mb_flag {
constexpr int16_t kIntra = 0x01;
constexpr int16_t kPattern = 0x02;
constexpr int16_t kBackward = 0x04;
constexpr int16_t kForward = 0x08;
constexpr int16_t kQuant = 0x10;
constexpr int16_t kFieldDCT = 0x100;
constexpr int16_t kReferenced = 0x200;
constexpr int16_t kLargeMotion = 0x400;
constexpr int16_t kNoResidual = 0x800;
}  // namespace mb_flag

// One macroblock's analysis record. Blocks of these come from TMBInfoListPool uncleared: every
// stage writes what it reads later. Plain data, so a block may be reused without construction.
struct TMPEGVideoMBInfo {
    int16_t Flags;
    int16_t MotionType;  // 1 field, 2 frame
    // The results in use: forward first, forward second, backward first, backward second.
    TMotionSearchResult* ChosenVectors[4];
    TMotionSearchResult FwdFrame, BwdFrame, FwdTop, FwdBottom, BwdTop, BwdBottom;
    int32_t ErrorTotal;
    float ErrorMax, ErrorMin, ErrorMean;
    float SourceMax, SourceMin, SourceMean;
    float ComplexityWeight;
    float RateWeight;
    int32_t LargestUserError;
};

// Number of search-buffer slots of a picture (buffer kinds 0..3 are used).
constexpr int kSearchBufferSlots = 6;

class TMPEGVideoFrameInfo {
  public:
    // Takes ownership of Image and a block of macroblock records from MBInfoPool (both pools
    // must outlive the record). RefCount starts at 0. Raises EOutOfMemory (Image is freed).
    TMPEGVideoFrameInfo(TMBInfoListPool& mbInfoPool, std::unique_ptr<TMPEGVideo_YUVImage> image,
                        TMotionSearchBufferPool& searchBufferPool);
    TMPEGVideoFrameInfo(const TMPEGVideoFrameInfo&) = delete;
    TMPEGVideoFrameInfo& operator=(const TMPEGVideoFrameInfo&) = delete;

    void AddRef();
    // Nil is ignored. The count falls by one; at 0 or below the record is deleted.
    static void Release(TMPEGVideoFrameInfo* frame);
    int32_t RefCount() const;

    // Drops every link (releasing PrevFrame when it is held).
    void ClearLinks();
    void SetForwardReference(TMPEGVideoFrameInfo* ref, uint8_t inBatch);
    void SetBackwardReference(TMPEGVideoFrameInfo* ref);
    void SetPrevFrame(TMPEGVideoFrameInfo* frame, bool hold);
    void SetNextFrame(TMPEGVideoFrameInfo* frame) { NextFrame = frame; }
    void SetReconstruction(TMPEGVideo_YUVImage* image) { Reconstruction = image; }
    void SetKept(uint8_t flag) { Kept = flag; }

    // The search class for this picture's MotionSearchSpeed (frame or field table).
    const TMotionSearchClass& GetSearchClass(bool fieldMode) const;
    // The picture's buffer of BufferClass, built on first request under the record's lock with
    // a copy of Table. Raises EOutOfMemory (the slot stays empty).
    TMotionSearchBuffer& GetSearchBuffer(const TMotionSearchBufferClass& bufferClass,
                                         const TPixelPrimitives& table);
    TMotionSearchBuffer& PrepareSearchBuffer(bool fieldMode, const TPixelPrimitives& table);
    // The buffer in Slot, or nil; taken under the lock.
    TMotionSearchBuffer* SearchBufferInSlot(int slot) const;

    TMBInfoListPool& MBInfoPool() const { return *mbInfoPool_; }
    TMotionSearchBufferPool& SearchBufferPool() const { return *searchBufferPool_; }
    TMPEGVideo_YUVImage& Image() const { return *image_; }

    // Pipeline fields, written by one stage at a time (see the file comment).
    TMPEGVideo_YUVImage* Reconstruction = nullptr;  // not owned
    TMPEGVideoMBInfo* MBInfo = nullptr;             // MBCount records from MBInfoPool
    TMPEGVideoFrameInfo* ForwardRef = nullptr;
    uint8_t ForwardRefInBatch = 0;
    TMPEGVideoFrameInfo* BackwardRef = nullptr;
    // Set when a later picture takes this one as its reference, which may happen on the input
    // thread while a pipeline thread of the previous batch reads it.
    std::atomic<uint8_t> Referenced{0};
    uint8_t Kept = 0;
    TMPEGVideoFrameInfo* PrevFrame = nullptr;
    uint8_t HoldsPrev = 0;
    TMPEGVideoFrameInfo* NextFrame = nullptr;  // no reference held
    int64_t DisplayNumber = 0;
    long double DisplayTime = 0;  // seconds
    int64_t FieldsBefore = 0;
    int32_t BatchIndex = 0;
    uint8_t Reconstruct = 0;
    uint8_t Preview = 0;
    uint8_t ProgressiveFrame = 0;
    uint8_t TopFieldFirst = 0;
    uint8_t RepeatFirstField = 0;
    uint8_t Forced = 0;
    uint8_t PictType = 0;  // TMPEGVideoEncoder_PictType: 0 I, 1 P, 2 B
    uint8_t CopyPicture = 0;
    double QualityWeight = 1.0;
    uint8_t NewMatrices = 0;
    uint8_t IntraMatrix[64] = {};
    uint8_t NonIntraMatrix[64] = {};
    uint8_t NewChromaMatrices = 0;
    uint8_t ChromaIntraMatrix[64] = {};
    uint8_t ChromaNonIntraMatrix[64] = {};
    uint8_t MotionSearchSpeed = 0;  // TMPEGVideoEncoder_MotionSearchSpeed
    uint8_t WeightLevel = 0;        // 0..3
    std::vector<uint8_t> UserData;

    // Analysis and coding results; zero at creation.
    double WeightSum = 0;
    float ErrorMaxSum = 0;
    float ErrorMinSum = 0;
    float ErrorMeanSum = 0;
    int32_t FCodes[4] = {};

    int32_t MBCount() const { return mbCount_; }

  private:
    ~TMPEGVideoFrameInfo();  // through Release only

    mutable std::recursive_mutex lock_;
    int32_t refCount_ = 0;
    TMBInfoListPool* mbInfoPool_;
    TMotionSearchBufferPool* searchBufferPool_;
    std::unique_ptr<TMPEGVideo_YUVImage> image_;
    std::unique_ptr<TMotionSearchBuffer> searchBuffers_[kSearchBufferSlots];
    int32_t mbCount_ = 0;
};

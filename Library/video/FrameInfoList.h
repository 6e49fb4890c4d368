// A batch of pictures handed between the video encoder's pipeline stages (a GOP batch in display
// order) with the previous batch's last reference picture.
//
// Each record in Items and LastReference holds one reference, taken by Add / SetLastReference and
// released by Clear, the destructor or SetLastReference. Extract hands a record's reference to
// the caller. One stage at a time uses a list; the records' own locks cover sharing of records.
#pragma once

#include <cstdint>
#include <vector>

#include "Library/dsp/PixelPrimitives.h"
#include "Library/video/BatchRateParams.h"

class TMPEGVideoFrameInfo;

class TMPEGVideoFrameInfoList {
  public:
    TMPEGVideoFrameInfoList() = default;
    ~TMPEGVideoFrameInfoList();  // Clear
    TMPEGVideoFrameInfoList(const TMPEGVideoFrameInfoList&) = delete;
    TMPEGVideoFrameInfoList& operator=(const TMPEGVideoFrameInfoList&) = delete;

    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    TMPEGVideoFrameInfo* Items(int32_t index) const { return items_.at(static_cast<size_t>(index)); }

    // Adds a reference to Frame and appends it.
    void Add(TMPEGVideoFrameInfo* frame);
    // Removes and returns the record; its reference passes to the caller.
    TMPEGVideoFrameInfo* Extract(int32_t index);
    // Releases and removes every record, last first, then drops LastReference.
    void Clear();
    // ClearLinks of every record, then drops LastReference.
    void ClearLinks();
    // Adds Other's records in order and copies its LastReference and batch settings.
    void AddAll(const TMPEGVideoFrameInfoList& other);
    // Builds the search buffers every search of the batch will need: of each record that is a
    // reference or has one, then of LastReference.
    void PrepareSearchBuffers(bool fieldMode, const TPixelPrimitives& table);

    // Fields of all pictures (2 + RepeatFirstField each) and the batch's length in frames.
    int64_t FieldCount() const;
    long double Duration() const;
    // The records sorted by BatchIndex (no references are added).
    std::vector<TMPEGVideoFrameInfo*> SortedByBatchIndex() const;

    TMPEGVideoFrameInfo* LastReference() const { return lastReference_; }
    void SetLastReference(TMPEGVideoFrameInfo* frame);

    int64_t BatchNumber = 0;
    TMPEGVideoBatchRateParams RateParams{};
    uint8_t Final = 0;
    uint8_t EndOfPeriod = 0;
    int32_t PreviewSetting1 = 0;
    int32_t PreviewSetting2 = 0;

    void SetBatchNumber(int64_t value) { BatchNumber = value; }
    void SetRateParams(const TMPEGVideoBatchRateParams& value) { RateParams = value; }
    void SetFinal(uint8_t value) { Final = value; }
    void SetEndOfPeriod(uint8_t value) { EndOfPeriod = value; }
    void SetPreviewSettings(int32_t first, int32_t second) {
        PreviewSetting1 = first;
        PreviewSetting2 = second;
    }

  private:
    std::vector<TMPEGVideoFrameInfo*> items_;
    TMPEGVideoFrameInfo* lastReference_ = nullptr;
};

// The packetizer of MPEG-1 and MPEG-2 video: one access unit per picture, holding the sequence,
// GOP and other headers that precede its picture; decoding times one anchor picture behind,
// presentation times by temporal reference. It finds the stream's rates and VBV size for the
// scheduler and makes the configured in-place edits: sequence end codes to zeros, display size
// of MPEG-2 sequence display extensions, and on SuperVideoCD an 18-byte scan-information block
// before the first slice of every I picture that has none.
//
// Errors: EMPEGSystemEncoderError kIllegalVideoStream for a stream that does not begin with a
// sequence header after zero bytes, or a frame-rate code without a rate.
#pragma once

#include <cstdint>
#include <memory>

#include "Library/mux/PacketizerStream.h"

class TMPEGPacketizerStream_MPEGVideo : public TMPEGPacketizerStream {
  public:
    TMPEGPacketizerStream_MPEGVideo(TMultiplexEngine_MultiplexorBase* engine, bool deferred,
                                    TLargeRandomStream* source,
                                    const TMPEGSystemEncoder_StreamInfo& info);
    ~TMPEGPacketizerStream_MPEGVideo() override;

    void ClearQueues() override;
    void Reset() override;
    void Prescan() override;
    void ParseChunk(TPacketizerChunk& chunk, TPacketizerChunk* next) override;

    // 90 kHz ticks of F fields at the stream's frame rate.
    int64_t FieldsTo90kHz(int64_t fields) const;

    int32_t VbvBytes = 0;
    bool IsMPEG2 = false;
    int32_t FrameRateCode = 0;
    // One 32-byte entry per I picture (SuperVideoCD); created by the engine, freed by
    // ClearQueues.
    std::unique_ptr<TLargeRandomStream> ScanIndex;

  private:
    void AssignPresentationTimes(bool final);
    // Closes the open picture at Pos (or counts the bytes as headers of the next one).
    void CloseOpen(TPacketizerChunk& chunk, int32_t pos, int32_t& start);

    bool firstChunk_ = true;
    bool firstPicture_ = true;
    int64_t decodeFields_ = 0;
    int64_t anchorPending_ = 0;
    int64_t fieldsByRef_[1024] = {};
    TAccessUnit* unitByRef_[1024] = {};
    int32_t refCount_ = 0;
    long double frameRate_ = 0;
    int64_t bitRateValue_ = 0;
    int32_t vbvValue_ = 0;
    int32_t prescanAvgBitRate_ = 0, prescanMaxBitRate_ = 0;
    int32_t picturesSinceGop_ = 0;
    int32_t lastTemporalRef_ = 0;
    int32_t lastPictureType_ = 0;
    int64_t presentationBase_ = 0;
    bool picturePending_ = false;
    bool scanInfoPresent_ = false;
};

// The sink filter that ends every sample-source graph: one input pin "Input" that accepts
// uncompressed RGB24/RGB32 video or PCM audio of the kinds it was created for, hands every
// delivered sample to a sample event and reports the end of the stream through a second one
// (and the end of a flush through a third).
// It copies nothing itself. An unclassified connection type raises EDSGetSampleError.
#pragma once

#include <cstdint>
#include <functional>

#include "Library/dshow/DirectShowBase.h"
#include "platform/vcl/SysUtils.h"

VR_DECLARE_EXCEPTION(EDSGetSampleError, Exception);

namespace dshowlib {

enum : uint8_t { kKindRGB24 = 0, kKindRGB32 = 1, kKindPCM = 2, kKindNone = 0xFF };
// Accepted-kinds set: one bit per kind.
constexpr uint8_t KindBit(uint8_t kind) { return uint8_t(1u << kind); }

// The kind of a media type, or kKindNone.
uint8_t ClassifyMediaType(const AM_MEDIA_TYPE& mt);

inline constexpr CLSID CLSID_GetSampleFilter = MakeGUID("{10AA1647-CECE-40D4-8C35-D25DDA775BEF}");

class TGetSampleFilter;

class TGetSampleInputPin final : public TDirectShowInputPin {
public:
    explicit TGetSampleInputPin(TGetSampleFilter* filter);
    bool CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    void CompleteConnect() override;
    void BreakConnect() override;
    HRESULT DoReceive(IMediaSample* sample) override;
    HRESULT DoEndOfStream() override;
    HRESULT DoBeginFlush() override { return S_OK; }
    HRESULT DoEndFlush() override;
    HRESULT DoNewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

private:
    TGetSampleFilter* owner_;
};

class TGetSampleFilter final : public TDirectShowFilter {
public:
    explicit TGetSampleFilter(uint8_t acceptKinds);

    std::function<HRESULT(IMediaSample*)> SampleEvent;
    std::function<HRESULT()> EndOfStreamEvent;
    // Told when the upstream pin ends a flush: everything it delivered before is gone.
    std::function<void()> EndFlushEvent;

    // Own interfaces first; IMediaPosition and IMediaSeeking go to the upstream output pin.
    HRESULT QueryInterface(REFIID iid, void** object) override;

    CLSID ClassID() override { return CLSID_GetSampleFilter; }
    std::u16string FilterName() override { return u"GetSample"; }

    bool CheckMediaType(const AM_MEDIA_TYPE& mt);
    void SetMediaType(const AM_MEDIA_TYPE& mt);
    void ClearMediaType();

    TGetSampleInputPin* InputPin() const { return input_; }
    uint8_t MediaKind() const { return kind_; }
    double FrameRate() const { return frameRate_; }
    bool FrameRateUnknown() const { return rateUnknown_; }
    // The 40-byte BITMAPINFOHEADER or the first 18 bytes of the WAVEFORMATEX.
    const uint8_t* Format() const { return format_; }
    int32_t BlockAlign() const { return blockAlign_; }

private:
    uint8_t accept_;
    TGetSampleInputPin* input_;
    AM_MEDIA_TYPE* type_ = nullptr;
    uint8_t kind_ = kKindNone;
    double frameRate_ = 0;
    bool rateUnknown_ = false;
    alignas(8) uint8_t format_[40] = {};  // read in place as the header record
    int32_t blockAlign_ = 0;
};

}  // namespace dshowlib

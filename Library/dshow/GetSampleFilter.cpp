// The sink filter and its input pin.
#include "Library/dshow/GetSampleFilter.h"

#include <cstring>

namespace dshowlib {

// Sorts media types into RGB24, RGB32, PCM or none, and builds the sink filter and its input pin
// on that result. The pin forwards to the filter: a proposed type goes to CheckMediaType, a
// completed connection to SetMediaType, and samples, stream end and flush end to the filter's
// optional callbacks. SetMediaType keeps the format facts that the filter's getters return.
uint8_t ClassifyMediaType(const AM_MEDIA_TYPE& mt) {
    if (mt.majortype == MEDIATYPE_Video &&
        (mt.formattype == FORMAT_VideoInfo || mt.formattype == FORMAT_VideoInfo2)) {
        if (mt.subtype == MEDIASUBTYPE_RGB24) return kKindRGB24;
        if (mt.subtype == MEDIASUBTYPE_RGB32) return kKindRGB32;
        return kKindNone;
    }
    // A null subtype is let through because the format tag below decides. The 16 bytes required
    // reach to the end of wBitsPerSample, the last field tested.
    if (mt.majortype == MEDIATYPE_Audio &&
        (mt.subtype == MEDIASUBTYPE_PCM || mt.subtype == GUID_NULL) &&
        mt.formattype == FORMAT_WaveFormatEx && mt.pbFormat && mt.cbFormat >= 16) {
        WAVEFORMATEX wf{};
        std::memcpy(&wf, mt.pbFormat, std::min<size_t>(mt.cbFormat, sizeof wf));
        if (wf.wFormatTag == 1 && (wf.wBitsPerSample == 8 || wf.wBitsPerSample == 16) &&
            (wf.nChannels == 1 || wf.nChannels == 2)) {
            return kKindPCM;
        }
    }
    return kKindNone;
}

// --- input pin ---

TGetSampleInputPin::TGetSampleInputPin(TGetSampleFilter* filter)
    : TDirectShowInputPin(filter, PINDIR_INPUT, u"Input"), owner_(filter) {}

bool TGetSampleInputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
    return owner_->CheckMediaType(mt);
}

void TGetSampleInputPin::CompleteConnect() {
    TDirectShowInputPin::CompleteConnect();
    // Runs after the base part, once the connection type is stored.
    owner_->SetMediaType(ConnectionType());
}

void TGetSampleInputPin::BreakConnect() {
    owner_->ClearMediaType();
    TDirectShowInputPin::BreakConnect();
}

// Without a callback samples are accepted and dropped. Success codes, S_FALSE included, go back
// upstream unchanged.
HRESULT TGetSampleInputPin::DoReceive(IMediaSample* sample) {
    HRESULT hr;
    try {
        hr = owner_->SampleEvent ? owner_->SampleEvent(sample) : S_OK;
    } catch (...) {
        hr = E_FAIL;
    }
    if (FAILED(hr)) {
        // On failure the stream is ended first, then the graph is told to abort with hr as the
        // reason. The upstream pin receives the result of Notify, or E_NOTIMPL without a graph
        // sink, not hr itself.
        EndOfStream();
        IMediaEventSink* sink = owner_->EventSink();
        return sink ? sink->Notify(EC_ERRORABORT, LONG_PTR(hr), 0) : E_NOTIMPL;
    }
    return hr;
}

HRESULT TGetSampleInputPin::DoEndOfStream() {
    try {
        return owner_->EndOfStreamEvent ? owner_->EndOfStreamEvent() : S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT TGetSampleInputPin::DoEndFlush() {
    if (owner_->EndFlushEvent) owner_->EndFlushEvent();
    return S_OK;
}

// --- filter ---

TGetSampleFilter::TGetSampleFilter(uint8_t acceptKinds) : accept_(acceptKinds) {
    input_ = new TGetSampleInputPin(this);
    // AddPin takes the owning reference; input_ is a plain pointer to the same pin.
    AddPin(input_);
}

HRESULT TGetSampleFilter::QueryInterface(REFIID iid, void** object) {
    const HRESULT own = QueryInterfaceImpl(iid, object);
    if (own == S_OK || !object) return own;
    // Seeking belongs to whoever produces the data, so these two are answered by the connected
    // output pin. Unconnected, the filter's own failure is returned.
    if (iid == IID_IMediaPosition || iid == IID_IMediaSeeking) {
        if (IPin* upstream = input_->Peer()) return upstream->QueryInterface(iid, object);
    }
    return own;
}

bool TGetSampleFilter::CheckMediaType(const AM_MEDIA_TYPE& mt) {
    const uint8_t kind = ClassifyMediaType(mt);
    // kKindNone is ruled out first because its value is too large to shift by. Accepting RGB24 and
    // RGB32 gives the set 1 | 2 = 3; PCM has bit 4, and 3 & 4 = 0 refuses it.
    return kind != kKindNone && (accept_ & KindBit(kind)) != 0;
}

void TGetSampleFilter::SetMediaType(const AM_MEDIA_TYPE& mt) {
    ClearMediaType();
    type_ = CreateMediaType(&mt);
    kind_ = ClassifyMediaType(mt);
    if (kind_ == kKindNone) throw EDSGetSampleError("不正なメディアタイプです");
    // Clears leftovers of an earlier type; a 16-byte PCM format then leaves bytes 16 and 17 at
    // zero.
    std::memset(format_, 0, sizeof format_);
    if (kind_ == kKindPCM) {
        WAVEFORMATEX wf{};
        std::memcpy(&wf, mt.pbFormat, std::min<size_t>(mt.cbFormat, sizeof wf));
        // For audio the frame rate is the sample rate, for example 44100.
        frameRate_ = wf.nSamplesPerSec;
        rateUnknown_ = false;
        blockAlign_ = wf.nBlockAlign;
        std::memcpy(format_, mt.pbFormat, std::min<size_t>(mt.cbFormat, 18));
        return;
    }
    // ClassifyMediaType does not look at the format block of video types, so it is checked here
    // before being read.
    if (!mt.pbFormat) throw EDSGetSampleError("不正なメディアタイプです");
    REFERENCE_TIME avg = 0;
    const BITMAPINFOHEADER* bi = nullptr;
    if (mt.formattype == FORMAT_VideoInfo2) {
        const auto* v2 = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
        avg = v2->AvgTimePerFrame;
        bi = &v2->bmiHeader;
    } else {
        const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
        avg = v->AvgTimePerFrame;
        bi = &v->bmiHeader;
    }
    // No frame duration means a nominal 30 with rateUnknown_ set, which also avoids a division by
    // zero.
    if (avg == 0) {
        frameRate_ = 30;
        rateUnknown_ = true;
    } else {
        // The duration is in units of 100 ns: 400000 gives 10000000 / 400000 = 25 frames per
        // second.
        frameRate_ = 10000000.0 / double(avg);
        rateUnknown_ = false;
    }
    std::memcpy(format_, bi, sizeof(BITMAPINFOHEADER));
    blockAlign_ = 0;
}

void TGetSampleFilter::ClearMediaType() {
    DeleteMediaType(type_);
    // Prevents a second free on the next call. Only the stored type goes; kind, rate and format
    // keep their last values.
    type_ = nullptr;
}

}  // namespace dshowlib

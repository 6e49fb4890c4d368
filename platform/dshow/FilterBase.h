// The stand-in's own filters: a reference-counted base, a filter holding pins, a pin with fixed
// media types, and the streaming output pin that decodes one stream of a file on its own thread
// into the connected input pin's allocator. The graph (FilterGraph.cpp) builds these.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dshow/DShow.h"
#include "platform/dshow/MediaDecoder.h"

namespace dshow {

class TBasicFilter;

// Answers IUnknown, IPin and IQualityControl-free connections with a list of offered types.
class TBasicPin : public IPin {
public:
    TBasicPin(TBasicFilter* filter, PIN_DIRECTION dir, std::u16string name);
    virtual ~TBasicPin();

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Connect(IPin* receive, const AM_MEDIA_TYPE* mt) override;
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mt) override;
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT QueryDirection(PIN_DIRECTION* dir) override;
    HRESULT QueryId(char16_t** id) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE* mt) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;
    HRESULT QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    HRESULT EndOfStream() override { return S_OK; }
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }
    HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    // Offered types, in order of preference (owned; freed with the pin).
    std::vector<AM_MEDIA_TYPE> Types;
    IPin* Peer() const { return peer_.get(); }
    const AM_MEDIA_TYPE& Connection() const { return connection_; }
    const std::u16string& Name() const { return name_; }
    PIN_DIRECTION Direction() const { return dir_; }

    virtual bool Accepts(const AM_MEDIA_TYPE& mt) const;
    // Called once a connection stands (either side); false refuses it.
    virtual bool Completed() { return true; }
    virtual void Active() {}
    virtual void Inactive() {}

protected:
    TBasicFilter* filter_;

private:
    PIN_DIRECTION dir_;
    std::u16string name_;
    com::Ptr<IPin> peer_;
    AM_MEDIA_TYPE connection_{};
};

class TBasicFilter : public IBaseFilter {
public:
    TBasicFilter(const CLSID& clsid, std::u16string name);
    virtual ~TBasicFilter();

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(uint32_t timeoutMs, FILTER_STATE* state) override;
    HRESULT SetSyncSource(IReferenceClock*) override { return S_OK; }
    HRESULT GetSyncSource(IReferenceClock** clock) override;
    HRESULT EnumPins(IEnumPins** pins) override;
    HRESULT FindPin(const char16_t* id, IPin** pin) override;
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, const char16_t* name) override;
    HRESULT QueryVendorInfo(char16_t**) override { return E_NOTIMPL; }

    std::vector<std::unique_ptr<TBasicPin>> Pins;  // owned; they share the filter's count
    std::recursive_mutex Lock;
    FILTER_STATE State() const { return state_; }
    // Moves every streaming pin of this filter to the position (seconds from the start).
    virtual bool SeekTo(double seconds);
    // The duration of the first connected streaming pin, or -1.
    virtual double ConnectedDuration();

private:
    std::atomic<ULONG> refs_{1};
    CLSID clsid_;
    std::u16string name_;
    IFilterGraph* graph_ = nullptr;
    FILTER_STATE state_ = State_Stopped;
};

// Decodes one stream and delivers it to the peer input pin (IMemInputPin) from Active to
// Inactive: times in 100 ns and media times in units from the last start or seek, a
// discontinuity on the first sample, end of stream at the end.
class TStreamingPin : public TBasicPin {
public:
    TStreamingPin(TBasicFilter* filter, std::u16string name, std::string path, int stream,
                  const char* forcedFormat, bool video);
    ~TStreamingPin() override;

    bool Completed() override;
    void Active() override;
    void Inactive() override;
    bool SeekTo(double seconds);
    double Duration() const { return duration_; }
    bool Usable() const { return usable_; }

private:
    void Stream();
    void StopThread();

    std::string path_;
    int stream_;
    std::string forced_;
    bool video_;
    bool usable_ = false;
    double duration_ = 0;
    std::unique_ptr<TMediaDecoder> decoder_;
    com::Ptr<IMemInputPin> input_;
    com::Ptr<IMemAllocator> allocator_;
    TOutputKind kind_ = TOutputKind::RGB24;
    int64_t seekIndex_ = 0;
    bool needSeek_ = false;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    // The end of the stream is told under this lock and only while no stop was asked, so that
    // after a seek begins no end of the old position reaches the peer.
    std::mutex endLock_;
};

// Builds the offered types of a stream pin from a decoder.
void AddVideoTypes(std::vector<AM_MEDIA_TYPE>& types, const TMediaDecoder& d);
void AddAudioType(std::vector<AM_MEDIA_TYPE>& types, const TMediaDecoder& d);
// A type without a format block.
AM_MEDIA_TYPE PlainType(const GUID& major, const GUID& sub);

std::u16string ToWide(const std::string& s);
std::string FromWide(const char16_t* s);

}  // namespace dshow

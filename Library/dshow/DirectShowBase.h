// The program's own implementations of the COM objects a DirectShow filter needs: a
// reference-counted base, a generic pin and input pin, a generic filter, a memory allocator
// with its media samples, and the pin and media-type enumerators. They follow the interface
// contracts; every COM method catches exceptions (E_OUTOFMEMORY for an allocation failure,
// E_FAIL for any other).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dshow/DShow.h"

namespace dshowlib {

// The private interface ID that answers with the implementing object itself (no reference).
inline constexpr IID IID_TInterfacedObject2 = MakeGUID("{9F5C4E80-7A77-11D3-9018-0090FE02D481}");

// Keeps the reference count and the lookup logic under Impl names, apart from any COM interface.
// Each concrete class forwards its IUnknown methods here and names its interfaces in
// FindInterface. At zero the object deletes itself, unless Recycle takes it back into a pool.
class TInterfacedObject2 {
public:
    virtual ~TInterfacedObject2() = default;
    HRESULT QueryInterfaceImpl(REFIID iid, void** object);
    ULONG AddRefImpl() { return ++refs_; }
    ULONG ReleaseImpl();
    ULONG RefCount() const { return refs_; }

protected:
    // The interface pointer for iid, or null.
    virtual IUnknown* FindInterface(REFIID iid) = 0;
    // Called instead of deleting at zero when the object is pooled.
    virtual bool Recycle() { return false; }

private:
    // Starts at zero, so a new object belongs to nobody until its first AddRef; a matched AddRef
    // and Release before that would already delete it.
    std::atomic<ULONG> refs_{0};
};

// Forwards the three IUnknown methods to the counted base. One set of overrides serves every
// interface the class inherits, so all of them share a single count.
#define DSLIB_IUNKNOWN                                                                         \
    HRESULT QueryInterface(REFIID iid, void** object) override {                               \
        return QueryInterfaceImpl(iid, object);                                                \
    }                                                                                          \
    ULONG AddRef() override { return AddRefImpl(); }                                           \
    ULONG Release() override { return ReleaseImpl(); }

class TMemAllocator;

// One pooled buffer with its description: times, flags, length and an optional new media type. A
// flag bit says whether the matching value means anything. The sample is made and deleted by its
// TMemAllocator; a Release to zero only sends it back there, and Reset clears the description
// before the next use.
class TMediaSample final : public TInterfacedObject2, public IMediaSample2 {
public:
    // These bits share flags_ with the ones callers pass through SetProperties. kMediaTimeValid is
    // internal: GetProperties hides it and SetProperties refuses it with E_INVALIDARG.
    static constexpr uint32_t kSyncPoint = 1, kPreroll = 2, kDiscontinuity = 4,
                              kTypeChanged = 8, kTimeValid = 0x10, kMediaTimeValid = 0x20;

    // align must be above zero, because the constructor divides by it; the allocator's
    // SetProperties and Commit both check this.
    TMediaSample(TMemAllocator* allocator, int32_t size, int32_t align, int32_t prefix);
    ~TMediaSample() override;
    DSLIB_IUNKNOWN

    HRESULT GetPointer(uint8_t** buffer) override;
    LONG GetSize() override;
    HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT IsSyncPoint() override { return Bit(kSyncPoint); }
    HRESULT SetSyncPoint(BOOL v) override { return SetBit(kSyncPoint, v); }
    HRESULT IsPreroll() override { return Bit(kPreroll); }
    HRESULT SetPreroll(BOOL v) override { return SetBit(kPreroll, v); }
    LONG GetActualDataLength() override;
    HRESULT SetActualDataLength(LONG length) override;
    HRESULT GetMediaType(AM_MEDIA_TYPE** mt) override;
    HRESULT SetMediaType(AM_MEDIA_TYPE* mt) override;
    HRESULT IsDiscontinuity() override { return Bit(kDiscontinuity); }
    HRESULT SetDiscontinuity(BOOL v) override { return SetBit(kDiscontinuity, v); }
    HRESULT GetMediaTime(int64_t* start, int64_t* stop) override;
    HRESULT SetMediaTime(int64_t* start, int64_t* stop) override;
    HRESULT GetProperties(uint32_t size, uint8_t* properties) override;
    HRESULT SetProperties(uint32_t size, const uint8_t* properties) override;

    // Clears flags, stream id, times, length and type (GetBuffer).
    void Reset();

protected:
    IUnknown* FindInterface(REFIID iid) override;
    bool Recycle() override;

private:
    HRESULT Bit(uint32_t bit);
    HRESULT SetBit(uint32_t bit, BOOL v);

    // Not counted by the sample itself. GetBuffer adds a reference to the allocator for each
    // sample it hands out, and ReleaseBuffer drops it.
    TMemAllocator* allocator_;
    std::recursive_mutex lock_;
    uint32_t flags_ = 0, typeFlags_ = 0, streamId_ = 0;
    // Owns the memory: size, prefix and align bytes together, so that an aligned start always
    // fits.
    std::vector<uint8_t> raw_;
    // Points into raw_ just behind the prefix and stays the same for the sample's whole life.
    uint8_t* data_ = nullptr;
    // Usable bytes from data_ on, without prefix or alignment slack.
    int32_t size_ = 0;
    // In 100 ns units; GetTime reports them only while kTimeValid is set.
    REFERENCE_TIME start_ = 0, stop_ = 0;
    int64_t mediaStart_ = 0, mediaStop_ = 0;
    // Bytes in use, set to 0 by Reset; SetActualDataLength refuses a value above size_.
    int32_t actual_ = 0;
    // An owned copy or null, handed out only while kTypeChanged is set.
    AM_MEDIA_TYPE* type_ = nullptr;
};

// A fixed pool of equal samples. SetProperties sets the layout, Commit builds the pool, GetBuffer
// and ReleaseBuffer pass samples out and back, and Decommit ends the service. The pool is freed
// only when all samples are home, which can be long after Decommit. Where both locks are needed,
// lock_ is taken before semLock_.
class TMemAllocator final : public TInterfacedObject2, public IMemAllocator {
public:
    TMemAllocator() = default;
    ~TMemAllocator() override;
    DSLIB_IUNKNOWN

    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) override;
    HRESULT Commit() override;
    HRESULT Decommit() override;
    HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                      uint32_t flags) override;
    HRESULT ReleaseBuffer(IMediaSample* sample) override;

    // Samples in existence (tests watch the release of a decommitted allocator).
    size_t SampleCount();

protected:
    IUnknown* FindInterface(REFIID iid) override;

private:
    friend class TMediaSample;
    // The caller must hold lock_, and no sample may still be in a user's hands.
    void FreeAll();

    std::recursive_mutex lock_;
    // All zero until SetProperties succeeds, and Commit answers VFW_E_SIZENOTSET as long as that
    // is so.
    int32_t count_ = 0, size_ = 0, align_ = 0, prefix_ = 0;
    bool committed_ = false;
    // all_ owns the samples; free_ lists those at home, and the longest idle one is handed out
    // first. Equal sizes mean that nothing is outstanding.
    std::vector<TMediaSample*> all_, free_;
    std::mutex semLock_;
    std::condition_variable semSignal_;
    // Counts returns since the pool was built, less the waits they ended. It may exceed the number
    // of free samples, so GetBuffer looks at free_ itself.
    int64_t semCount_ = 0;
};

class TDirectShowFilter;

// The common part of input and output pins: identity, peer, agreed media type and segment. The COM
// methods form the outer contract, while the virtual steps below are what a concrete pin
// overrides. The defaults refuse flushes and quality messages, so a pin that takes part in either
// must supply its own.
class TDirectShowPin : public TInterfacedObject2, public IPin, public IQualityControl {
public:
    TDirectShowPin(TDirectShowFilter* filter, PIN_DIRECTION dir, std::u16string name);
    ~TDirectShowPin() override;

    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceImpl(iid, object);
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(); }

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
    // In DirectShow this answer means that every input pin feeds every output pin of the filter.
    HRESULT QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    HRESULT Notify(IBaseFilter* self, Quality q) override;
    HRESULT SetSink(IQualityControl* sink) override;

    // The overridable steps, in the base's slot order.
    virtual void CompleteConnect();
    virtual void BreakConnect();
    virtual void Active() {}
    virtual void Inactive() {}
    virtual void Run(REFERENCE_TIME) {}
    virtual bool CheckMediaType(const AM_MEDIA_TYPE& mt);
    virtual bool GetMediaType(int index, AM_MEDIA_TYPE& mt);
    // S_FALSE still counts as success, so a test with SUCCEEDED does not notice that nothing was
    // done.
    virtual HRESULT DoEndOfStream() { return S_FALSE; }
    virtual HRESULT DoBeginFlush() { return E_UNEXPECTED; }
    virtual HRESULT DoEndFlush() { return E_UNEXPECTED; }
    virtual HRESULT DoNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    virtual HRESULT DoNotify(Quality) { return E_FAIL; }

    // Returns the plain pointer without adding a reference; null when no peer is stored.
    IPin* Peer() const { return peer_; }
    // A reference to the pin's own record, format block included; copy it if it has to outlast the
    // connection.
    const AM_MEDIA_TYPE& ConnectionType() const { return type_; }
    const std::u16string& Name() const { return name_; }
    PIN_DIRECTION Direction() const { return dir_; }
    TDirectShowFilter* Filter() const { return filter_; }

protected:
    IUnknown* FindInterface(REFIID iid) override;

private:
    HRESULT Refusal(IPin* other);
    void Store(IPin* peer, const AM_MEDIA_TYPE& mt);

    // A plain pointer back. The filter holds its pins by reference, so a counted pointer here
    // would close a cycle and keep both alive.
    TDirectShowFilter* filter_;
    PIN_DIRECTION dir_;
    std::u16string name_;
    IPin* peer_ = nullptr;
    IQualityControl* qualitySink_ = nullptr;
    AM_MEDIA_TYPE type_{};
    REFERENCE_TIME segStart_ = 0, segStop_ = 0;
    // 1 is normal speed, the value in force before a segment is announced.
    double segRate_ = 1;
};

// Adds the sample-receiving side to the pin. A concrete pin overrides DoReceive for its data and
// may extend the connect, activity and flush steps, which this class already overrides for its own
// state; such an override should call the one here as well.
class TDirectShowInputPin : public TDirectShowPin, public IMemInputPin {
public:
    using TDirectShowPin::TDirectShowPin;
    ~TDirectShowInputPin() override;

    // Needed again although the base has it: IMemInputPin brings its own IUnknown methods, which
    // the base's overrides do not cover, and without these three the class would stay abstract.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceImpl(iid, object);
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(); }

    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    // By DirectShow's convention this tells the output pin that there are no special wishes for
    // the buffers.
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
    HRESULT ReceiveCanBlock() override;

    // The default refuses each sample. An override that keeps a sample beyond the call must add a
    // reference, or the buffer goes back to its allocator and is reused.
    virtual HRESULT DoReceive(IMediaSample*) { return E_NOTIMPL; }
    void Active() override;
    void Inactive() override;
    void CompleteConnect() override;
    void BreakConnect() override;
    HRESULT DoBeginFlush() override;
    HRESULT DoEndFlush() override;
    // Accepts quality messages and drops them, where the base pin answers E_FAIL.
    HRESULT DoNotify(Quality) override { return S_OK; }
    bool Flushing() const { return flushing_; }

protected:
    IUnknown* FindInterface(REFIID iid) override;

private:
    IMemAllocator* allocator_ = nullptr;
    bool readOnly_ = false;
    bool flushing_ = false;
};

// The frame of a filter: state, clock, graph, name and the list of pins. A concrete filter must
// supply ClassID and FilterName, adds its pins with AddPin, and may react to state changes in
// OnStop, OnPause and OnRun, which do nothing by default.
class TDirectShowFilter : public TInterfacedObject2, public IBaseFilter {
public:
    TDirectShowFilter();
    ~TDirectShowFilter() override;

    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceImpl(iid, object);
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(); }

    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(uint32_t timeoutMs, FILTER_STATE* state) override;
    HRESULT SetSyncSource(IReferenceClock* clock) override;
    HRESULT GetSyncSource(IReferenceClock** clock) override;
    HRESULT EnumPins(IEnumPins** pins) override;
    HRESULT FindPin(const char16_t* id, IPin** pin) override;
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, const char16_t* name) override;
    HRESULT QueryVendorInfo(char16_t**) override { return E_NOTIMPL; }

    virtual CLSID ClassID() = 0;
    virtual std::u16string FilterName() = 0;
    virtual void OnStop() {}
    virtual void OnPause() {}
    virtual void OnRun() {}

    // Pins are held with a reference; adding or removing one moves the version count on.
    void AddPin(TDirectShowPin* pin);
    void RemovePin(TDirectShowPin* pin);
    // A caller that saved an earlier value can compare it with this one to learn whether the set
    // of pins has changed.
    int32_t PinVersion() const { return version_; }
    // Returned by value, so a loop over the result is not disturbed when a pin is added or removed
    // meanwhile.
    std::vector<TDirectShowPin*> PinList();
    FILTER_STATE State() const { return state_; }
    IMediaEventSink* EventSink() const { return eventSink_; }
    // The mutex is recursive, so a thread that holds it can call back into filter methods that
    // lock it too.
    std::recursive_mutex& Lock() { return lock_; }

protected:
    IUnknown* FindInterface(REFIID iid) override;

private:
    std::recursive_mutex lock_;
    std::vector<TDirectShowPin*> pins_;
    // Atomic because PinVersion reads it without taking the lock.
    std::atomic<int32_t> version_{0};
    FILTER_STATE state_ = State_Stopped;
    IReferenceClock* clock_ = nullptr;
    // DirectShow requires a filter not to count its graph: the graph already holds the filter, and
    // the cycle would keep both alive.
    IFilterGraph* graph_ = nullptr;
    IMediaEventSink* eventSink_ = nullptr;
    std::u16string name_;
};

// Runs body and turns exceptions into the COM result (out of memory, any other failure).
template <class F>
HRESULT Guarded(F&& body) {
    // An exception must not cross a COM call, whose caller may be foreign code that cannot unwind
    // it. The body's own result passes through unchanged.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace dshowlib

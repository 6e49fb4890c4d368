// The generic pin, input pin and filter, and the pin and media-type enumerators.
#include <algorithm>
#include <cstring>

#include "Library/dshow/DirectShowBase.h"

namespace dshowlib {
namespace {

// Implements the shared behaviour of a DirectShow filter, its pins and the enumerators that walk
// pins and media types. A connection runs from Connect on one pin to ReceiveConnection on the
// other; both check with Refusal, record the peer with Store and then call the CompleteConnect
// hook. Stop, Pause and Run on the filter pass the state change on to the connected pins. Pins use
// their filter's lock, which must be re-entrant because locked methods call each other. The filter
// holds a reference on its pins, while a pin points back at its filter without one.
class TEnumPins final : public TInterfacedObject2, public IEnumPins {
public:
    TEnumPins(TDirectShowFilter* filter, size_t pos, int32_t version)
        : filter_(filter), pos_(pos), version_(version) {
        // The reference keeps the filter, and with it the pin list, alive for as long as a client
        // holds the enumerator.
        filter_->AddRef();
    }
    ~TEnumPins() override { filter_->Release(); }
    DSLIB_IUNKNOWN

    HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) override {
        return Guarded([&]() -> HRESULT {
            if (!pins) return E_POINTER;
            // Without a fetched count the caller could not tell how many entries were filled, so
            // leaving it out is allowed only when asking for one.
            if (!fetched && count != 1) return E_INVALIDARG;
            // AddPin and RemovePin change the version, which makes pos_ meaningless; the client
            // has to call Reset before going on.
            if (filter_->PinVersion() != version_) return VFW_E_ENUM_OUT_OF_SYNC;
            const auto list = filter_->PinList();
            ULONG n = 0;
            while (n < count && pos_ < list.size()) {
                pins[n] = list[pos_++];
                // The caller owns a reference to each returned pin and must release it.
                pins[n++]->AddRef();
            }
            if (fetched) *fetched = n;
            // A short read is S_FALSE: with 3 pins and pos_ at 2, Next(2) returns one pin, sets
            // the fetched count to 1 and answers S_FALSE.
            return n == count ? S_OK : S_FALSE;
        });
    }
    HRESULT Skip(ULONG count) override {
        if (filter_->PinVersion() != version_) return VFW_E_ENUM_OUT_OF_SYNC;
        const size_t total = filter_->PinList().size();
        pos_ += count;
        // Landing exactly on the end still succeeds. With 3 pins and pos_ at 1, Skip(2) gives
        // S_OK, while Skip(5) reaches 6, is cut back to 3 and gives S_FALSE.
        if (pos_ > total) {
            pos_ = total;
            return S_FALSE;
        }
        return S_OK;
    }
    HRESULT Reset() override {
        pos_ = 0;
        // Taking over the current version is what makes an out-of-sync enumerator usable again.
        version_ = filter_->PinVersion();
        return S_OK;
    }
    HRESULT Clone(IEnumPins** clone) override {
        if (!clone) return E_POINTER;
        if (filter_->PinVersion() != version_) return VFW_E_ENUM_OUT_OF_SYNC;
        // The clone inherits position and version, so it goes out of sync at the same pin change
        // as its source.
        auto* e = new TEnumPins(filter_, pos_, version_);
        e->AddRefImpl();
        *clone = e;
        return S_OK;
    }

protected:
    IUnknown* FindInterface(REFIID iid) override {
        return iid == IID_IUnknown || iid == IID_IEnumPins ? static_cast<IEnumPins*>(this)
                                                            : nullptr;
    }

private:
    TDirectShowFilter* filter_;
    size_t pos_;
    int32_t version_;
};

// Walks a pin's media types by index, asking GetMediaType until it returns false; the number of
// types is never known in advance. It holds a reference on the pin and, unlike the pin enumerator,
// keeps no version.
class TEnumMediaTypes final : public TInterfacedObject2, public IEnumMediaTypes {
public:
    TEnumMediaTypes(TDirectShowPin* pin, int pos) : pin_(pin), pos_(pos) { pin_->AddRef(); }
    ~TEnumMediaTypes() override { pin_->Release(); }
    DSLIB_IUNKNOWN

    HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override {
        return Guarded([&]() -> HRESULT {
            if (!types) return E_POINTER;
            if (!fetched && count != 1) return E_INVALIDARG;
            ULONG n = 0;
            AM_MEDIA_TYPE mt{};
            while (n < count && pin_->GetMediaType(pos_, mt)) {
                ++pos_;
                // The caller gets its own allocated copy to free with DeleteMediaType, so the
                // local one is freed and emptied before it is filled again.
                types[n++] = CreateMediaType(&mt);
                FreeMediaType(mt);
                mt = {};
            }
            if (fetched) *fetched = n;
            return n == count ? S_OK : S_FALSE;
        });
    }
    HRESULT Skip(ULONG count) override {
        AM_MEDIA_TYPE mt{};
        for (ULONG i = 0; i < count; ++i) {
            // Types can only be counted by fetching them, so each skipped one is fetched and
            // freed. On S_FALSE the position stays at the first index that has no type.
            if (!pin_->GetMediaType(pos_, mt)) return S_FALSE;
            FreeMediaType(mt);
            mt = {};
            ++pos_;
        }
        return S_OK;
    }
    HRESULT Reset() override {
        pos_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumMediaTypes** clone) override {
        if (!clone) return E_POINTER;
        auto* e = new TEnumMediaTypes(pin_, pos_);
        e->AddRefImpl();
        *clone = e;
        return S_OK;
    }

protected:
    IUnknown* FindInterface(REFIID iid) override {
        return iid == IID_IUnknown || iid == IID_IEnumMediaTypes
                   ? static_cast<IEnumMediaTypes*>(this)
                   : nullptr;
    }

private:
    TDirectShowPin* pin_;
    int pos_;
};

}  // namespace

// --- pin ---

TDirectShowPin::TDirectShowPin(TDirectShowFilter* filter, PIN_DIRECTION dir, std::u16string name)
    : filter_(filter), dir_(dir), name_(std::move(name)) {}

TDirectShowPin::~TDirectShowPin() {
    FreeMediaType(type_);
    // Still set only if the pin goes away without a successful Disconnect, which clears both
    // pointers after releasing them.
    if (peer_) peer_->Release();
    if (qualitySink_) qualitySink_->Release();
}

IUnknown* TDirectShowPin::FindInterface(REFIID iid) {
    if (iid == IID_IUnknown || iid == IID_IPin) return static_cast<IPin*>(this);
    if (iid == IID_IQualityControl) return static_cast<IQualityControl*>(this);
    return nullptr;
}

// Shared precondition check of Connect and ReceiveConnection, called with the filter lock held. It
// returns S_OK only for an unconnected pin on a stopped filter whose counterpart does not report
// the same direction.
HRESULT TDirectShowPin::Refusal(IPin* other) {
    if (peer_) return VFW_E_ALREADY_CONNECTED;
    if (filter_->State() != State_Stopped) return VFW_E_NOT_STOPPED;
    PIN_DIRECTION dir;
    // dir has a value only if QueryDirection succeeded, so the order of these conditions matters.
    if (other && SUCCEEDED(other->QueryDirection(&dir)) && dir == dir_) {
        return VFW_E_INVALID_DIRECTION;
    }
    return S_OK;
}

// Overwrites peer_ without releasing it, so Refusal must have found the pin unconnected first. The
// type is copied because Connect frees its candidate right after the attempt.
void TDirectShowPin::Store(IPin* peer, const AM_MEDIA_TYPE& mt) {
    peer->AddRef();
    peer_ = peer;
    FreeMediaType(type_);
    CopyMediaType(&type_, &mt);
}

// Tries the receiver's types in their order, then this pin's own, and stops at the first one both
// sides accept. The type proposed by the caller is ignored.
HRESULT TDirectShowPin::Connect(IPin* receive, const AM_MEDIA_TYPE*) {
    return Guarded([&]() -> HRESULT {
        if (!receive) return E_POINTER;
        std::lock_guard guard(filter_->Lock());
        if (const HRESULT r = Refusal(receive); r != S_OK) return r;
        // One attempt: this pin checks the type first, then the receiver is asked, and only after
        // its S_OK is the connection stored here. False means go on with the next candidate.
        auto tryType = [&](const AM_MEDIA_TYPE& mt) -> bool {
            if (!CheckMediaType(mt)) return false;
            if (receive->ReceiveConnection(this, &mt) != S_OK) return false;
            Store(receive, mt);
            try {
                // Runs after Store because overrides read the peer and the connection type.
                CompleteConnect();
            } catch (...) {
                // Takes the filter lock a second time while Connect still holds it.
                Disconnect();
                return false;
            }
            return true;
        };
        com::Ptr<IEnumMediaTypes> theirs;
        if (SUCCEEDED(receive->EnumMediaTypes(theirs.Out())) && theirs) {
            AM_MEDIA_TYPE* mt = nullptr;
            // Passing null for the fetched count is valid here because exactly one type is
            // requested.
            while (theirs->Next(1, &mt, nullptr) == S_OK) {
                const bool ok = tryType(*mt);
                // The enumerator handed over ownership, so the type is freed whether or not it was
                // accepted.
                DeleteMediaType(mt);
                if (ok) return S_OK;
            }
        }
        AM_MEDIA_TYPE own{};
        for (int i = 0; GetMediaType(i, own); ++i) {
            const bool ok = tryType(own);
            FreeMediaType(own);
            own = {};
            if (ok) return S_OK;
        }
        return VFW_E_NO_ACCEPTABLE_TYPES;
    });
}

// The receiving half of Connect, called by the other pin. Unlike Connect it judges just the one
// type it is given, and a refusal lets the connector offer another.
HRESULT TDirectShowPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
    return Guarded([&]() -> HRESULT {
        if (!connector || !mt) return E_POINTER;
        std::lock_guard guard(filter_->Lock());
        if (const HRESULT r = Refusal(connector); r != S_OK) return r;
        if (!CheckMediaType(*mt)) return VFW_E_TYPE_NOT_ACCEPTED;
        Store(connector, *mt);
        CompleteConnect();
        return S_OK;
    });
}

// Allowed only while the filter is stopped. A pin without a peer also runs BreakConnect and gets
// S_OK.
HRESULT TDirectShowPin::Disconnect() {
    return Guarded([&]() -> HRESULT {
        std::lock_guard guard(filter_->Lock());
        if (filter_->State() != State_Stopped) return VFW_E_NOT_STOPPED;
        try {
            // Must come first so that overrides still see the peer and the type. An exception is
            // swallowed because the references below have to be released in any case.
            BreakConnect();
        } catch (...) {
        }
        FreeMediaType(type_);
        type_ = {};
        if (peer_) peer_->Release();
        // Clearing the pointer lets Refusal accept a new connection and keeps the destructor from
        // releasing the peer twice.
        peer_ = nullptr;
        if (qualitySink_) qualitySink_->Release();
        qualitySink_ = nullptr;
        return S_OK;
    });
}

HRESULT TDirectShowPin::ConnectedTo(IPin** pin) {
    if (!pin) return E_POINTER;
    std::lock_guard guard(filter_->Lock());
    *pin = peer_;
    // The output has already received the null peer at this point, so a caller never reads a stale
    // pointer.
    if (!peer_) return VFW_E_NOT_CONNECTED;
    peer_->AddRef();
    return S_OK;
}

HRESULT TDirectShowPin::ConnectionMediaType(AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    std::lock_guard guard(filter_->Lock());
    if (!peer_) {
        *mt = {};
        return VFW_E_NOT_CONNECTED;
    }
    // The caller receives a copy and has to free its format block.
    return CopyMediaType(mt, &type_);
}

HRESULT TDirectShowPin::QueryPinInfo(PIN_INFO* info) {
    if (!info) return E_POINTER;
    std::lock_guard guard(filter_->Lock());
    std::memset(info, 0, sizeof *info);
    info->pFilter = filter_;
    // The caller must release the filter it gets in pFilter.
    filter_->AddRef();
    info->dir = dir_;
    // At most 127 characters are copied, and the memset above supplies the terminating zero.
    std::copy_n(name_.begin(), std::min<size_t>(name_.size(), 127), info->achName);
    return S_OK;
}

HRESULT TDirectShowPin::QueryDirection(PIN_DIRECTION* dir) {
    if (!dir) return E_POINTER;
    *dir = dir_;
    return S_OK;
}

// The caller frees the string with CoTaskMemFree. For "Input" this allocates (5 + 1) * 2 = 12
// bytes, the last two for the terminator. FindPin accepts the same string.
HRESULT TDirectShowPin::QueryId(char16_t** id) {
    if (!id) return E_POINTER;
    *id = static_cast<char16_t*>(CoTaskMemAlloc((name_.size() + 1) * sizeof(char16_t)));
    if (!*id) return E_OUTOFMEMORY;
    std::copy(name_.begin(), name_.end(), *id);
    (*id)[name_.size()] = 0;
    return S_OK;
}

HRESULT TDirectShowPin::QueryAccept(const AM_MEDIA_TYPE* mt) {
    return Guarded([&]() -> HRESULT {
        std::lock_guard guard(filter_->Lock());
        // A null type counts as not accepted rather than as a pointer error.
        return mt && CheckMediaType(*mt) ? S_OK : S_FALSE;
    });
}

HRESULT TDirectShowPin::EnumMediaTypes(IEnumMediaTypes** types) {
    return Guarded([&]() -> HRESULT {
        if (!types) return E_POINTER;
        auto* e = new TEnumMediaTypes(this, 0);
        e->AddRefImpl();
        *types = e;
        return S_OK;
    });
}

// This and the following entry points only wrap a Do... method in Guarded; derived pins change the
// behaviour by overriding that method.
HRESULT TDirectShowPin::EndOfStream() {
    return Guarded([&] { return DoEndOfStream(); });
}
HRESULT TDirectShowPin::BeginFlush() {
    return Guarded([&] { return DoBeginFlush(); });
}
HRESULT TDirectShowPin::EndFlush() {
    return Guarded([&] { return DoEndFlush(); });
}
HRESULT TDirectShowPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    return Guarded([&] { return DoNewSegment(start, stop, rate); });
}
HRESULT TDirectShowPin::DoNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    segStart_ = start;
    segStop_ = stop;
    segRate_ = rate;
    return S_OK;
}
// The sending filter is dropped; only the quality message reaches DoNotify.
HRESULT TDirectShowPin::Notify(IBaseFilter*, Quality q) {
    return Guarded([&] { return DoNotify(q); });
}
HRESULT TDirectShowPin::SetSink(IQualityControl* sink) {
    std::lock_guard guard(filter_->Lock());
    // Adding before releasing keeps the sink alive when the same one is set again. Null removes
    // the current sink.
    if (sink) sink->AddRef();
    if (qualitySink_) qualitySink_->Release();
    qualitySink_ = sink;
    return S_OK;
}

void TDirectShowPin::CompleteConnect() {}
void TDirectShowPin::BreakConnect() {}
// The defaults accept no type and offer none, so Connect on a pin that does not override
// CheckMediaType ends in VFW_E_NO_ACCEPTABLE_TYPES.
bool TDirectShowPin::CheckMediaType(const AM_MEDIA_TYPE&) { return false; }
bool TDirectShowPin::GetMediaType(int, AM_MEDIA_TYPE&) { return false; }

// --- input pin ---

TDirectShowInputPin::~TDirectShowInputPin() {
    if (allocator_) allocator_->Release();
}

// Adds one interface and leaves the rest to the base pin.
IUnknown* TDirectShowInputPin::FindInterface(REFIID iid) {
    if (iid == IID_IMemInputPin) return static_cast<IMemInputPin*>(this);
    return TDirectShowPin::FindInterface(iid);
}

HRESULT TDirectShowInputPin::GetAllocator(IMemAllocator** allocator) {
    return Guarded([&]() -> HRESULT {
        if (!allocator) return E_POINTER;
        std::lock_guard guard(Filter()->Lock());
        // The allocator is created on first demand and then shared by later calls until
        // NotifyAllocator replaces it or BreakConnect drops it.
        if (!allocator_) {
            auto* a = new TMemAllocator;
            a->AddRefImpl();
            allocator_ = a;
        }
        // A second reference, for the caller; the one taken at creation belongs to the pin.
        allocator_->AddRef();
        *allocator = allocator_;
        return S_OK;
    });
}

HRESULT TDirectShowInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
    std::lock_guard guard(Filter()->Lock());
    // The upstream pin often hands back the allocator it got from GetAllocator. Adding first keeps
    // that object from dying in the release below.
    if (allocator) allocator->AddRef();
    if (allocator_) allocator_->Release();
    allocator_ = allocator;
    readOnly_ = readOnly != 0;
    return S_OK;
}

HRESULT TDirectShowInputPin::Receive(IMediaSample* sample) {
    return Guarded([&] { return DoReceive(sample); });
}

// Delivers one by one and stops at the first result other than S_OK, which it returns. If the
// third of 5 samples gives S_FALSE, processed is 2. A count of 0 gives S_OK.
HRESULT TDirectShowInputPin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
    if (!samples || !processed) return E_POINTER;
    *processed = 0;
    HRESULT hr = S_OK;
    while (*processed < count) {
        hr = Receive(samples[*processed]);
        if (hr != S_OK) break;
        ++*processed;
    }
    return hr;
}

// Passes the question on to the inputs connected downstream and returns the first answer that is
// not S_OK. With no such input the answer is S_OK, meaning Receive may block.
HRESULT TDirectShowInputPin::ReceiveCanBlock() {
    return Guarded([&]() -> HRESULT {
        for (TDirectShowPin* pin : Filter()->PinList()) {
            if (pin->Direction() != PINDIR_OUTPUT || !pin->Peer()) continue;
            auto input = com::Query<IMemInputPin>(pin->Peer(), IID_IMemInputPin);
            if (!input) continue;
            const HRESULT r = input->ReceiveCanBlock();
            if (r != 0) return r;
        }
        return S_OK;
    });
}

// Called by the filter's Pause on leaving the stopped state: the allocator must be committed
// before buffers can be taken from it. Inactive undoes this in Stop.
void TDirectShowInputPin::Active() {
    if (allocator_) allocator_->Commit();
}
void TDirectShowInputPin::Inactive() {
    if (allocator_) allocator_->Decommit();
}
// Quality messages go to the connected pin if it offers IQualityControl; otherwise the sink
// becomes null. An override has to call this to keep that link.
void TDirectShowInputPin::CompleteConnect() {
    auto sink = com::Query<IQualityControl>(Peer(), IID_IQualityControl);
    SetSink(sink.get());
}
void TDirectShowInputPin::BreakConnect() {
    if (allocator_) allocator_->Release();
    // With the pointer cleared, GetAllocator creates a fresh allocator for the next connection.
    allocator_ = nullptr;
}
HRESULT TDirectShowInputPin::DoBeginFlush() {
    flushing_ = true;
    return S_OK;
}
HRESULT TDirectShowInputPin::DoEndFlush() {
    flushing_ = false;
    return S_OK;
}

// --- filter ---

TDirectShowFilter::TDirectShowFilter() = default;

// Gives back the references taken by AddPin and SetSyncSource; the graph and its event sink were
// never counted.
TDirectShowFilter::~TDirectShowFilter() {
    for (TDirectShowPin* p : pins_) p->Release();
    if (clock_) clock_->Release();
}

// All four interfaces lead to the same pointer, which keeps the object's COM identity consistent.
IUnknown* TDirectShowFilter::FindInterface(REFIID iid) {
    if (iid == IID_IUnknown || iid == IID_IBaseFilter || iid == IID_IMediaFilter ||
        iid == IID_IPersist) {
        return static_cast<IBaseFilter*>(this);
    }
    return nullptr;
}

void TDirectShowFilter::AddPin(TDirectShowPin* pin) {
    std::lock_guard guard(lock_);
    pin->AddRefImpl();
    pins_.push_back(pin);
    // Invalidates the pin enumerators handed out so far.
    ++version_;
}

void TDirectShowFilter::RemovePin(TDirectShowPin* pin) {
    std::lock_guard guard(lock_);
    auto it = std::find(pins_.begin(), pins_.end(), pin);
    // An unknown pin is ignored and leaves the version alone, so enumerators stay valid.
    if (it == pins_.end()) return;
    pins_.erase(it);
    ++version_;
    // Comes last because it may destroy the pin.
    pin->Release();
}

// Returns a copy, so callers can walk it without holding the lock. The pointers carry no extra
// reference.
std::vector<TDirectShowPin*> TDirectShowFilter::PinList() {
    std::lock_guard guard(lock_);
    return pins_;
}

HRESULT TDirectShowFilter::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    return Guarded([&] {
        *clsid = ClassID();
        return S_OK;
    });
}

HRESULT TDirectShowFilter::Stop() {
    return Guarded([&] {
        std::lock_guard guard(lock_);
        // Pins are deactivated only on a real transition, whereas OnStop runs on every call. The
        // state changes last, so OnStop still sees the old one.
        if (state_ != State_Stopped) {
            for (TDirectShowPin* p : pins_)
                if (p->Peer()) p->Inactive();
        }
        OnStop();
        state_ = State_Stopped;
        return S_OK;
    });
}

HRESULT TDirectShowFilter::Pause() {
    return Guarded([&] {
        std::lock_guard guard(lock_);
        // Coming from Running, the pins are already active, so only OnPause and the state change
        // remain.
        if (state_ == State_Stopped) {
            for (TDirectShowPin* p : pins_)
                if (p->Peer()) p->Active();
        }
        OnPause();
        state_ = State_Paused;
        return S_OK;
    });
}

HRESULT TDirectShowFilter::Run(REFERENCE_TIME start) {
    return Guarded([&] {
        std::lock_guard guard(lock_);
        // A stopped filter passes through Paused first, so its pins are activated before they are
        // told to run.
        if (state_ == State_Stopped) Pause();
        if (state_ != State_Running) {
            for (TDirectShowPin* p : pins_)
                if (p->Peer()) p->Run(start);
        }
        OnRun();
        state_ = State_Running;
        return S_OK;
    });
}

// The timeout is not needed: Stop, Pause and Run set the new state before they return, so there is
// no pending transition to wait for.
HRESULT TDirectShowFilter::GetState(uint32_t, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    *state = state_;
    return S_OK;
}

HRESULT TDirectShowFilter::SetSyncSource(IReferenceClock* clock) {
    std::lock_guard guard(lock_);
    if (clock_) clock_->Release();
    clock_ = clock;
    if (clock_) clock_->AddRef();
    return S_OK;
}

// Without a clock this returns null together with S_OK.
HRESULT TDirectShowFilter::GetSyncSource(IReferenceClock** clock) {
    if (!clock) return E_POINTER;
    std::lock_guard guard(lock_);
    *clock = clock_;
    if (clock_) clock_->AddRef();
    return S_OK;
}

HRESULT TDirectShowFilter::EnumPins(IEnumPins** pins) {
    return Guarded([&]() -> HRESULT {
        if (!pins) return E_POINTER;
        // The current version is the baseline against which the enumerator later detects pin
        // changes.
        auto* e = new TEnumPins(this, 0, version_);
        e->AddRefImpl();
        *pins = e;
        return S_OK;
    });
}

// Looks up by the name that QueryId gives out. If two pins share a name, the one added first wins;
// the caller owns a reference to the result.
HRESULT TDirectShowFilter::FindPin(const char16_t* id, IPin** pin) {
    if (!id || !pin) return E_POINTER;
    std::lock_guard guard(lock_);
    for (TDirectShowPin* p : pins_) {
        if (p->Name() == id) {
            p->AddRefImpl();
            *pin = p;
            return S_OK;
        }
    }
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT TDirectShowFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (!info) return E_POINTER;
    std::lock_guard guard(lock_);
    std::memset(info, 0, sizeof *info);
    // An unnamed filter reports its class's default name instead.
    const std::u16string name = name_.empty() ? FilterName() : name_;
    std::copy_n(name.begin(), std::min<size_t>(name.size(), 127), info->achName);
    info->pGraph = graph_;
    // The caller must release pGraph, even though the filter itself holds no reference to it.
    if (graph_) graph_->AddRef();
    return S_OK;
}

// A null graph means the filter is leaving; graph and event sink are then both cleared.
HRESULT TDirectShowFilter::JoinFilterGraph(IFilterGraph* graph, const char16_t* name) {
    std::lock_guard guard(lock_);
    graph_ = graph;
    eventSink_ = nullptr;
    if (graph) {
        // Neither the graph nor its event sink is held: the graph owns the filter.
        IMediaEventSink* sink = nullptr;
        if (graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)) == S_OK &&
            sink) {
            eventSink_ = sink;
            // Gives back the reference QueryInterface added, leaving a plain pointer.
            sink->Release();
        }
    }
    // An empty name makes QueryFilterInfo fall back to FilterName.
    name_ = name ? name : u"";
    return S_OK;
}

}  // namespace dshowlib

// The filter graph: filters by name, direct and automatic connection, RenderFile and
// AddSourceFilter over FFmpeg's libraries, state changes without a clock, and seeking.
#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/dshow/SourceFilters.h"

namespace dshow {
namespace {

// One object answers four interfaces with a single count, so a pointer to any of them keeps the
// whole graph alive. The entries of filters_ hold the graph's references to its filters. State
// changes, duration and seeking walk that list under lock_, in the order the filters were added,
// while connecting is left to the pins themselves.
class TFilterGraph final : public IGraphBuilder,
                     public IMediaControl,
                     public IMediaPosition,
                     public IMediaEventSink {
public:
    // Stopping comes first, so that the filters are told to stop while their pins are still
    // connected.
    ~TFilterGraph() {
        Stop();
        // Connections hold references both ways; breaking them first lets every filter go.
        for (auto& e : filters_) DisconnectAll(e.filter);
        for (auto& e : filters_) {
            // The filter is told to forget the graph before its reference goes, since one that
            // someone else still holds would outlive the graph it points to.
            e.filter->JoinFilterGraph(nullptr, nullptr);
            e.filter->Release();
        }
    }

    // IUnknown is always answered through the IGraphBuilder base, because COM compares IUnknown
    // pointers to tell whether two interfaces belong to one object. The casts matter: each base
    // has its own address within the object.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_IGraphBuilder || iid == IID_IFilterGraph) {
            *object = static_cast<IGraphBuilder*>(this);
        } else if (iid == IID_IMediaControl) {
            *object = static_cast<IMediaControl*>(this);
        } else if (iid == IID_IMediaPosition) {
            *object = static_cast<IMediaPosition*>(this);
        } else if (iid == IID_IMediaEventSink) {
            *object = static_cast<IMediaEventSink*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The count is kept in a local because the members are gone after the delete.
        const ULONG r = --refs_;
        if (r == 0) delete this;
        return r;
    }

    // IFilterGraph
    HRESULT AddFilter(IBaseFilter* filter, const char16_t* name) override {
        if (!filter) return E_POINTER;
        std::lock_guard guard(lock_);
        // This is the graph's own reference, given back by RemoveFilter or the destructor; the
        // caller keeps its own.
        filter->AddRef();
        // A null name is stored as an empty one. Names are not checked for duplicates:
        // FindFilterByName finds the filter added first.
        filters_.push_back({filter, name ? name : u""});
        filter->JoinFilterGraph(this, name);
        return S_OK;
    }
    HRESULT RemoveFilter(IBaseFilter* filter) override {
        std::lock_guard guard(lock_);
        auto it = std::find_if(filters_.begin(), filters_.end(),
                               [&](const TEntry& e) { return e.filter == filter; });
        if (it == filters_.end()) return VFW_E_NOT_FOUND;
        // The connections go while the graph still holds its reference, as the Release below may
        // be the filter's last.
        DisconnectAll(filter);
        filter->JoinFilterGraph(nullptr, nullptr);
        filter->Release();
        filters_.erase(it);
        return S_OK;
    }
    HRESULT EnumFilters(IEnumFilters** out) override;
    HRESULT FindFilterByName(const char16_t* name, IBaseFilter** filter) override {
        if (!name || !filter) return E_POINTER;
        std::lock_guard guard(lock_);
        for (auto& e : filters_) {
            if (e.name == name) {
                *filter = e.filter;
                e.filter->AddRef();
                return S_OK;
            }
        }
        *filter = nullptr;
        return VFW_E_NOT_FOUND;
    }
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) override {
        if (!out || !in) return E_POINTER;
        // The output pin does the connecting; a null type leaves the choice of media type to the
        // pins.
        return out->Connect(in, mt);
    }
    HRESULT Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT Disconnect(IPin* pin) override { return pin ? pin->Disconnect() : E_POINTER; }
    HRESULT SetDefaultSyncSource() override { return S_OK; }

    // IGraphBuilder
    HRESULT Connect(IPin* out, IPin* in) override { return ConnectDirect(out, in, nullptr); }
    HRESULT Render(IPin* out) override {
        // The output pin goes to the first free input pin of the graph that takes it; without
        // one it stays unconnected (there are no renderers to add).
        std::vector<IBaseFilter*> snapshot;
        {
            std::lock_guard guard(lock_);
            for (auto& e : filters_) snapshot.push_back(e.filter);
        }
        for (IBaseFilter* f : snapshot) {
            com::Ptr<IEnumPins> pins;
            if (FAILED(f->EnumPins(pins.Out()))) continue;
            IPin* pin = nullptr;
            while (pins->Next(1, &pin, nullptr) == S_OK) {
                // Next hands over a reference with each pin; held gives it back at the end of each
                // turn, also on the early return.
                com::Ptr<IPin> held(pin, false);
                PIN_DIRECTION dir;
                pin->QueryDirection(&dir);
                com::Ptr<IPin> peer;
                // A connected input is passed over, and one that refuses the connection only moves
                // the search on to the next pin.
                if (dir == PINDIR_INPUT && pin->ConnectedTo(peer.Out()) == VFW_E_NOT_CONNECTED &&
                    out->Connect(pin, nullptr) == S_OK) {
                    return S_OK;
                }
            }
        }
        return VFW_E_CANNOT_RENDER;
    }
    HRESULT RenderFile(const char16_t* file, const char16_t*) override {
        if (!file) return E_POINTER;
        TBasicFilter* source = CreateMediaFileSource(FromWide(file), file);
        if (!source) return VFW_E_UNKNOWN_FILE_TYPE;
        AddFilter(source, file);
        // The filter was created with a count of one and AddFilter made it two; dropping the first
        // leaves the graph as owner, so source stays valid for the loop below.
        source->Release();
        // The results are not looked at: a file with pictures and sound, in a graph that only
        // takes sound, still gives S_OK with its picture pin unconnected.
        for (auto& pin : source->Pins) Render(pin.get());
        return S_OK;
    }
    HRESULT AddSourceFilter(const char16_t* file, const char16_t* name,
                            IBaseFilter** filter) override {
        if (!file || !filter) return E_POINTER;
        TBasicFilter* reader = CreateFileReader(FromWide(file), name ? name : file);
        AddFilter(reader, name ? name : file);
        *filter = reader;  // the reference of creation goes to the caller
        return S_OK;
    }

    // IMediaControl: decoding filters start last and stop first, so that the pins they
    // deliver to are ready before the first sample and idle after the last.
    HRESULT Run() override {
        std::lock_guard guard(lock_);
        for (int pass = 0; pass < 2; ++pass) {
            for (auto& e : filters_) {
                // Pass 0 picks the filters for which IsOurs is false and pass 1 the others, so
                // each filter is run once, whatever the order of adding.
                if (IsOurs(e.filter) == (pass == 1)) e.filter->Run(0);
            }
        }
        state_ = State_Running;
        return S_OK;
    }
    HRESULT Pause() override {
        std::lock_guard guard(lock_);
        for (int pass = 0; pass < 2; ++pass) {
            for (auto& e : filters_) {
                if (IsOurs(e.filter) == (pass == 1)) e.filter->Pause();
            }
        }
        state_ = State_Paused;
        return S_OK;
    }
    HRESULT Stop() override {
        std::lock_guard guard(lock_);
        for (int pass = 0; pass < 2; ++pass) {
            for (auto& e : filters_) {
                // Compared with 0 here, which turns the order of Run and Pause round.
                if (IsOurs(e.filter) == (pass == 0)) e.filter->Stop();
            }
        }
        state_ = State_Stopped;
        return S_OK;
    }
    HRESULT GetState(LONG, OAFilterState* state) override {
        if (!state) return E_POINTER;
        *state = state_;
        return S_OK;
    }
    HRESULT StopWhenReady() override { return Stop(); }

    // IMediaPosition
    HRESULT get_Duration(REFTIME* length) override {
        if (!length) return E_POINTER;
        std::lock_guard guard(lock_);
        for (auto& e : filters_) {
            if (auto* f = dynamic_cast<TBasicFilter*>(e.filter)) {
                const double d = f->ConnectedDuration();
                // A negative duration means that the filter has no connected streaming pin, so the
                // search goes on; a duration of 0 counts as an answer.
                if (d >= 0) {
                    *length = d;
                    return S_OK;
                }
            }
        }
        *length = 0;
        return S_OK;
    }
    HRESULT put_CurrentPosition(REFTIME time) override {
        std::lock_guard guard(lock_);
        bool ok = true;
        for (auto& e : filters_) {
            // SeekTo stands before ok so that it is called even after an earlier failure. If the
            // second of three filters fails, the third is still moved and the result is E_FAIL.
            if (auto* f = dynamic_cast<TBasicFilter*>(e.filter)) ok = f->SeekTo(time) && ok;
        }
        position_ = time;
        return ok ? S_OK : E_FAIL;
    }
    // Gives the position last set, not how far the streams have come: after a seek to 5 it stays 5
    // while the graph runs.
    HRESULT get_CurrentPosition(REFTIME* time) override {
        if (!time) return E_POINTER;
        *time = position_;
        return S_OK;
    }

    // IMediaEventSink
    HRESULT Notify(LONG code, LONG_PTR, LONG_PTR) override {
        lastEvent_ = code;
        return S_OK;
    }

private:
    // The pointer is a plain one and its reference is counted by hand, so copying or erasing an
    // entry changes no count.
    struct TEntry {
        IBaseFilter* filter;
        std::u16string name;
    };

    static bool IsOurs(IBaseFilter* f) { return dynamic_cast<TBasicFilter*>(f) != nullptr; }

    static void DisconnectAll(IBaseFilter* filter) {
        com::Ptr<IEnumPins> pins;
        if (FAILED(filter->EnumPins(pins.Out()))) return;
        IPin* pin = nullptr;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            com::Ptr<IPin> held(pin, false);
            com::Ptr<IPin> peer;
            if (pin->ConnectedTo(peer.Out()) == S_OK) {
                // Each pin drops only its own side of a connection, so both are told; peer keeps
                // the other pin alive until then.
                peer->Disconnect();
                pin->Disconnect();
            }
        }
    }

    // Recursive, so that a filter called under the lock can call back into the graph on the same
    // thread.
    std::recursive_mutex lock_;
    std::vector<TEntry> filters_;
    std::atomic<ULONG> refs_{1};
    OAFilterState state_ = State_Stopped;
    double position_ = 0;
    LONG lastEvent_ = 0;
};

class TFilterEnum final : public IEnumFilters {
public:
    // Takes over one reference for each item, which the caller must have added; the destructor
    // releases them.
    explicit TFilterEnum(std::vector<IBaseFilter*> items) : items_(std::move(items)) {}
    virtual ~TFilterEnum() {
        for (auto* f : items_) f->Release();
    }
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IEnumFilters) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG r = --refs_;
        if (r == 0) delete this;
        return r;
    }
    HRESULT Next(ULONG count, IBaseFilter** out, ULONG* fetched) override {
        // Only a caller asking for a single filter may leave out fetched, since S_OK or S_FALSE
        // then tells it whether one came.
        if (!out || (count != 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        while (n < count && pos_ < items_.size()) {
            out[n] = items_[pos_++];
            out[n++]->AddRef();
        }
        if (fetched) *fetched = n;
        // With three filters and pos_ at 2, a request for two stores one, sets fetched to 1 and
        // gives S_FALSE.
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        pos_ = std::min(pos_ + count, items_.size());
        return pos_ < items_.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        pos_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumFilters** clone) override {
        // The clone's destructor will release every item, so it needs references of its own.
        for (auto* f : items_) f->AddRef();
        auto* e = new TFilterEnum(items_);
        e->pos_ = pos_;
        *clone = e;
        return S_OK;
    }

private:
    std::vector<IBaseFilter*> items_;
    size_t pos_ = 0;
    std::atomic<ULONG> refs_{1};
};

HRESULT TFilterGraph::EnumFilters(IEnumFilters** out) {
    if (!out) return E_POINTER;
    std::lock_guard guard(lock_);
    std::vector<IBaseFilter*> list;
    for (auto& e : filters_) {
        // Taken under the lock, so that a filter removed from the graph later stays valid for the
        // enumerator, whose list is a snapshot.
        e.filter->AddRef();
        list.push_back(e.filter);
    }
    *out = new TFilterEnum(std::move(list));
    return S_OK;
}

// The cast picks one of the several IUnknown bases, the same one QueryInterface answers with. The
// count of one from creation passes to the caller.
IUnknown* MakeFilterGraph() { return static_cast<IGraphBuilder*>(new TFilterGraph); }

}  // namespace

void RegisterStandInClasses() {
    static std::once_flag once;
    // Repeated calls, even from several threads, register the graph's class once;
    // RegisterChainClasses is called every time.
    std::call_once(once, [] { com::RegisterClass(CLSID_FilterGraph, MakeFilterGraph); });
    RegisterChainClasses();
}

}  // namespace dshow

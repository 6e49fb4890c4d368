// The stand-in's filter and pin base, its enumerators and the streaming output pin.
#include "platform/dshow/FilterBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dshow {
namespace {

// An enumerator over a snapshot of references or types.
template <class Interface, class Item, const IID& kIID>
class TSnapshotEnum final : public Interface {
public:
    using TCopy = Item (*)(const Item&);
    // Takes over the items: the caller has already added the references or made the copies, and
    // the destructor drops them.
    TSnapshotEnum(std::vector<Item> items, TCopy copy, void (*drop)(Item&))
        : items_(std::move(items)), copy_(copy), drop_(drop) {}
    virtual ~TSnapshotEnum() {
        for (auto& i : items_) drop_(i);
    }
    // Hands out a pointer adjusted to Interface, since callers read the void pointer back as that
    // type.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == kIID) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The count is kept in a local because the object may be gone by the time it is returned.
        const ULONG r = --refs_;
        if (r == 0) delete this;
        return r;
    }
    HRESULT Next(ULONG count, Item* out, ULONG* fetched) override {
        // A caller may omit fetched when asking for one item, as the result alone tells whether it
        // came.
        if (!out || (count != 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        while (n < count && pos_ < items_.size()) out[n++] = copy_(items_[pos_++]);
        // On a short read the filled slots still belong to the caller. With 2 items left and count
        // 5, n is 2 and the result S_FALSE.
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        pos_ += count;
        // Stopping exactly at the end still succeeds. With 5 items at position 3, Skip(2) gives
        // S_OK; Skip(4) reaches 7, is pulled back to 5 and gives S_FALSE.
        if (pos_ > items_.size()) {
            pos_ = items_.size();
            return S_FALSE;
        }
        return S_OK;
    }
    HRESULT Reset() override {
        pos_ = 0;
        return S_OK;
    }
    HRESULT Clone(Interface** clone) override {
        std::vector<Item> copies;
        // The clone gets its own references or deep copies, so either enumerator can be destroyed
        // first.
        for (auto& i : items_) copies.push_back(copy_(i));
        auto* e = new TSnapshotEnum(std::move(copies), copy_, drop_);
        // A clone continues from the current position, not from the start.
        e->pos_ = pos_;
        *clone = e;
        return S_OK;
    }

private:
    std::vector<Item> items_;
    TCopy copy_;
    void (*drop_)(Item&);
    size_t pos_ = 0;
    // Starts at 1: that reference belongs to whoever receives the new enumerator.
    std::atomic<ULONG> refs_{1};
};

IPin* AddRefPin(IPin* const& p) {
    p->AddRef();
    return p;
}
void ReleasePin(IPin*& p) { p->Release(); }
AM_MEDIA_TYPE* CopyType(AM_MEDIA_TYPE* const& mt) { return CreateMediaType(mt); }
void DropType(AM_MEDIA_TYPE*& mt) { DeleteMediaType(mt); }

using TPinEnum = TSnapshotEnum<IEnumPins, IPin*, IID_IEnumPins>;
using TTypeEnum = TSnapshotEnum<IEnumMediaTypes, AM_MEDIA_TYPE*, IID_IEnumMediaTypes>;

// A null subtype on either side matches any subtype, but the major types must be equal. Format
// blocks are not compared, so RGB24 at two picture sizes counts as the same type.
bool SameType(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
    return a.majortype == b.majortype && (a.subtype == b.subtype || a.subtype == GUID_NULL ||
                                          b.subtype == GUID_NULL);
}

}  // namespace

std::u16string ToWide(const std::string& s) {
    // File names are UTF-8; the stand-in keeps bytes below 0x80 and carries others as-is in
    // the low byte pairs, which FromWide undoes exactly.
    std::u16string out;
    // Going through unsigned char avoids sign extension: byte 0xC3 becomes 0x00C3, not 0xFFC3.
    for (unsigned char c : s) out.push_back(char16_t(c));
    return out;
}

std::string FromWide(const char16_t* s) {
    std::string out;
    // Keeps the low byte of each unit, so it reverses ToWide but loses data from real UTF-16 above
    // 0xFF. A null pointer gives an empty string.
    for (; s && *s; ++s) out.push_back(char(*s & 0xFF));
    return out;
}

AM_MEDIA_TYPE PlainType(const GUID& major, const GUID& sub) {
    // Zeroes the rest, leaving no format block until the caller attaches one.
    AM_MEDIA_TYPE mt{};
    mt.majortype = major;
    mt.subtype = sub;
    mt.bFixedSizeSamples = 1;
    return mt;
}

void AddVideoTypes(std::vector<AM_MEDIA_TYPE>& types, const TMediaDecoder& d) {
    // The order matters: Connect tries Types from the front, so RGB24 is offered before RGB32.
    for (int bits : {24, 32}) {
        AM_MEDIA_TYPE mt = PlainType(MEDIATYPE_Video, bits == 24 ? MEDIASUBTYPE_RGB24
                                                                  : MEDIASUBTYPE_RGB32);
        mt.formattype = FORMAT_VideoInfo;
        mt.cbFormat = sizeof(VIDEOINFOHEADER);
        // A separate block for each type. Ownership passes to the vector's entry, and ~TBasicPin
        // frees it.
        auto* vih = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
        std::memset(vih, 0, sizeof *vih);
        vih->AvgTimePerFrame = d.AvgTimePerFrame();
        vih->rcSource = {0, 0, d.Width(), d.Height()};
        vih->rcTarget = vih->rcSource;
        BITMAPINFOHEADER& bi = vih->bmiHeader;
        bi.biSize = sizeof(BITMAPINFOHEADER);
        bi.biWidth = d.Width();
        bi.biHeight = d.Height();  // bottom-up
        bi.biPlanes = 1;
        bi.biBitCount = uint16_t(bits);
        // Rounds a row up to whole 32-bit words. For width 350 at 24 bits: 8400 + 31 = 8431, / 32
        // = 263 words, * 4 = 1052 bytes per row, against 1050 of pixels. Completed uses the same
        // formula for its buffers, so change both together.
        bi.biSizeImage = uint32_t((bits * d.Width() + 31) / 32 * 4 * d.Height());
        mt.lSampleSize = bi.biSizeImage;
        mt.pbFormat = reinterpret_cast<uint8_t*>(vih);
        types.push_back(mt);
    }
}

void AddAudioType(std::vector<AM_MEDIA_TYPE>& types, const TMediaDecoder& d) {
    AM_MEDIA_TYPE mt = PlainType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
    mt.formattype = FORMAT_WaveFormatEx;
    mt.cbFormat = sizeof(WAVEFORMATEX);
    auto* wf = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
    // The block is not zeroed beforehand, so every field has to be assigned here.
    wf->wFormatTag = 1;
    wf->nChannels = uint16_t(d.Channels());
    wf->nSamplesPerSec = uint32_t(d.SampleRate());
    wf->wBitsPerSample = 16;
    wf->nBlockAlign = uint16_t(2 * d.Channels());
    // Needs the two fields set above: 44100 Hz stereo gives 44100 * 4 = 176400.
    wf->nAvgBytesPerSec = wf->nSamplesPerSec * wf->nBlockAlign;
    wf->cbSize = 0;
    mt.lSampleSize = wf->nBlockAlign;
    mt.pbFormat = reinterpret_cast<uint8_t*>(wf);
    types.push_back(mt);
}

// --- pin ---

TBasicPin::TBasicPin(TBasicFilter* filter, PIN_DIRECTION dir, std::u16string name)
    : filter_(filter), dir_(dir), name_(std::move(name)) {}

TBasicPin::~TBasicPin() {
    // Types holds plain records without destructors, so each format block has to be freed by hand.
    for (auto& t : Types) FreeMediaType(t);
    FreeMediaType(connection_);
}

HRESULT TBasicPin::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IPin) {
        *object = static_cast<IPin*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}
// A pin has no count of its own: holding a pin holds its filter. Two connected pins therefore keep
// each other's filters alive until both are disconnected.
ULONG TBasicPin::AddRef() { return filter_->AddRef(); }
ULONG TBasicPin::Release() { return filter_->Release(); }

// With no Types, as in a streaming pin whose decoder did not open, nothing is accepted.
bool TBasicPin::Accepts(const AM_MEDIA_TYPE& mt) const {
    return std::any_of(Types.begin(), Types.end(),
                       [&](const AM_MEDIA_TYPE& t) { return SameType(t, mt); });
}

HRESULT TBasicPin::Connect(IPin* receive, const AM_MEDIA_TYPE* mt) {
    if (!receive) return E_POINTER;
    // Lock must be recursive, since Disconnect below takes it again on the same thread.
    std::lock_guard guard(filter_->Lock);
    if (peer_) return VFW_E_ALREADY_CONNECTED;
    if (filter_->State() != State_Stopped) return VFW_E_NOT_STOPPED;
    for (const auto& t : Types) {
        // mt works as a filter on the pin's own list; what gets offered is the pin's complete type
        // t, not the caller's perhaps partial one.
        if (mt && !SameType(*mt, t)) continue;
        if (receive->ReceiveConnection(this, &t) != S_OK) continue;
        peer_ = com::Ptr<IPin>(receive);
        // Peer and type are stored before Completed runs, because the streaming pin's version
        // reads both.
        CopyMediaType(&connection_, &t);
        if (Completed()) return S_OK;
        // The other pin has already accepted, so both sides are undone. Remaining types are not
        // tried after this point.
        receive->Disconnect();
        Disconnect();
        return VFW_E_CANNOT_CONNECT;
    }
    return VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT TBasicPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
    if (!connector || !mt) return E_POINTER;
    std::lock_guard guard(filter_->Lock);
    if (peer_) return VFW_E_ALREADY_CONNECTED;
    if (dir_ != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
    // The connector sees this as a refusal of one type and moves on to its next.
    if (!Accepts(*mt)) return VFW_E_TYPE_NOT_ACCEPTED;
    peer_ = com::Ptr<IPin>(connector);
    CopyMediaType(&connection_, mt);
    if (Completed()) return S_OK;
    // Clears this side alone; the connector has not stored its peer yet.
    Disconnect();
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT TBasicPin::Disconnect() {
    std::lock_guard guard(filter_->Lock);
    if (!peer_) return S_FALSE;
    // Releases the reference to the peer, and with it the hold on the peer's filter.
    peer_ = {};
    FreeMediaType(connection_);
    return S_OK;
}

HRESULT TBasicPin::ConnectedTo(IPin** pin) {
    if (!pin) return E_POINTER;
    *pin = peer_.get();
    // The caller's slot has been set to null by now, so it is defined on failure too.
    if (!*pin) return VFW_E_NOT_CONNECTED;
    (*pin)->AddRef();
    return S_OK;
}

HRESULT TBasicPin::ConnectionMediaType(AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    if (!peer_) return VFW_E_NOT_CONNECTED;
    // A deep copy, which the caller releases with FreeMediaType.
    return CopyMediaType(mt, &connection_);
}

HRESULT TBasicPin::QueryPinInfo(PIN_INFO* info) {
    if (!info) return E_POINTER;
    std::memset(info, 0, sizeof *info);
    info->pFilter = filter_;
    filter_->AddRef();
    info->dir = dir_;
    // Copies at most 127 characters; the memset above has already put the terminator behind them.
    std::copy_n(name_.begin(), std::min<size_t>(name_.size(), 127), info->achName);
    return S_OK;
}

HRESULT TBasicPin::QueryDirection(PIN_DIRECTION* dir) {
    if (!dir) return E_POINTER;
    *dir = dir_;
    return S_OK;
}

HRESULT TBasicPin::QueryId(char16_t** id) {
    if (!id) return E_POINTER;
    *id = static_cast<char16_t*>(CoTaskMemAlloc((name_.size() + 1) * sizeof(char16_t)));
    std::copy(name_.begin(), name_.end(), *id);
    (*id)[name_.size()] = 0;
    return S_OK;
}

HRESULT TBasicPin::QueryAccept(const AM_MEDIA_TYPE* mt) {
    return mt && Accepts(*mt) ? S_OK : S_FALSE;
}

HRESULT TBasicPin::EnumMediaTypes(IEnumMediaTypes** types) {
    if (!types) return E_POINTER;
    std::vector<AM_MEDIA_TYPE*> copies;
    // Deep copies keep the enumerator valid even if it outlives the pin.
    for (const auto& t : Types) copies.push_back(CreateMediaType(&t));
    *types = new TTypeEnum(std::move(copies), CopyType, DropType);
    return S_OK;
}

// --- filter ---

TBasicFilter::TBasicFilter(const CLSID& clsid, std::u16string name)
    : clsid_(clsid), name_(std::move(name)) {}

TBasicFilter::~TBasicFilter() = default;

HRESULT TBasicFilter::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IBaseFilter || iid == IID_IMediaFilter ||
        iid == IID_IPersist) {
        *object = static_cast<IBaseFilter*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}
ULONG TBasicFilter::AddRef() { return ++refs_; }
ULONG TBasicFilter::Release() {
    const ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
}

HRESULT TBasicFilter::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = clsid_;
    return S_OK;
}

HRESULT TBasicFilter::Stop() {
    std::lock_guard guard(Lock);
    // Pins are told just once, on leaving a non-stopped state, and unconnected pins are passed
    // over.
    if (state_ != State_Stopped) {
        for (auto& p : Pins)
            if (p->Peer()) p->Inactive();
    }
    state_ = State_Stopped;
    return S_OK;
}

HRESULT TBasicFilter::Pause() {
    std::lock_guard guard(Lock);
    // Going from running to paused does not touch the pins, so a streaming worker carries on.
    if (state_ == State_Stopped) {
        for (auto& p : Pins)
            if (p->Peer()) p->Active();
    }
    state_ = State_Paused;
    return S_OK;
}

HRESULT TBasicFilter::Run(REFERENCE_TIME) {
    std::lock_guard guard(Lock);
    // Activates the pins through Pause, which locks again on this thread; this too needs a
    // recursive Lock.
    if (state_ == State_Stopped) Pause();
    state_ = State_Running;
    return S_OK;
}

// The timeout is not used: state changes are finished when Stop, Pause or Run returns, so there is
// nothing to wait for.
HRESULT TBasicFilter::GetState(uint32_t, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    *state = state_;
    return S_OK;
}

HRESULT TBasicFilter::GetSyncSource(IReferenceClock** clock) {
    if (!clock) return E_POINTER;
    *clock = nullptr;
    return S_OK;
}

HRESULT TBasicFilter::EnumPins(IEnumPins** pins) {
    if (!pins) return E_POINTER;
    std::vector<IPin*> list;
    for (auto& p : Pins) {
        // The enumerator releases each pin in its destructor, so it must be given a reference for
        // each.
        p->AddRef();
        list.push_back(p.get());
    }
    *pins = new TPinEnum(std::move(list), AddRefPin, ReleasePin);
    return S_OK;
}

HRESULT TBasicFilter::FindPin(const char16_t* id, IPin** pin) {
    if (!id || !pin) return E_POINTER;
    for (auto& p : Pins) {
        if (p->Name() == id) {
            *pin = p.get();
            p->AddRef();
            return S_OK;
        }
    }
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT TBasicFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (!info) return E_POINTER;
    std::memset(info, 0, sizeof *info);
    std::copy_n(name_.begin(), std::min<size_t>(name_.size(), 127), info->achName);
    info->pGraph = graph_;
    if (graph_) graph_->AddRef();
    return S_OK;
}

HRESULT TBasicFilter::JoinFilterGraph(IFilterGraph* graph, const char16_t* name) {
    // Kept without a reference, as a graph that owns its filters would otherwise be kept alive by
    // them. The graph has to pass null here before it goes away.
    graph_ = graph;
    // A null name keeps the current one.
    if (name) name_ = name;
    return S_OK;
}

bool TBasicFilter::SeekTo(double seconds) {
    bool ok = true;
    for (auto& p : Pins) {
        if (auto* s = dynamic_cast<TStreamingPin*>(p.get()); s && s->Peer()) {
            // SeekTo stands before ok in the expression so that the remaining pins are still moved
            // after one has failed.
            ok = s->SeekTo(seconds) && ok;
        }
    }
    return ok;
}

double TBasicFilter::ConnectedDuration() {
    for (auto& p : Pins) {
        // The first connected streaming pin decides; -1 below means there is none.
        if (auto* s = dynamic_cast<TStreamingPin*>(p.get()); s && s->Peer()) return s->Duration();
    }
    return -1;
}

// --- streaming pin ---

TStreamingPin::TStreamingPin(TBasicFilter* filter, std::u16string name, std::string path,
                             int stream, const char* forcedFormat, bool video)
    : TBasicPin(filter, PINDIR_OUTPUT, std::move(name)),
      path_(std::move(path)),
      stream_(stream),
      forced_(forcedFormat ? forcedFormat : ""),
      video_(video) {
    decoder_ = TMediaDecoder::Open(path_, stream_, forcedFormat);
    // Leaves usable_ unset and Types empty, so such a pin can be created but finds no type to
    // connect with.
    if (!decoder_) return;
    usable_ = true;
    duration_ = decoder_->DurationSeconds();
    if (video_) {
        AddVideoTypes(Types, *decoder_);
    } else {
        AddAudioType(Types, *decoder_);
    }
}

// Must join before the members go: the worker uses them, and destroying a joinable std::thread
// ends the process.
TStreamingPin::~TStreamingPin() { StopThread(); }

bool TStreamingPin::Completed() {
    // The peer must take samples through IMemInputPin; without it the connection is refused and
    // Connect undoes it.
    input_ = com::Query<IMemInputPin>(Peer(), IID_IMemInputPin);
    if (!input_) return false;
    const AM_MEDIA_TYPE& mt = Connection();
    // Fixes the decoder's output for this connection, so that the bytes from Next match the agreed
    // type.
    kind_ = mt.majortype == MEDIATYPE_Audio
                ? TOutputKind::PCM16
                : (mt.subtype == MEDIASUBTYPE_RGB32 ? TOutputKind::RGB32 : TOutputKind::RGB24);
    com::Ptr<IMemAllocator> allocator;
    if (FAILED(input_->GetAllocator(allocator.Out())) || !allocator) return false;
    ALLOCATOR_PROPERTIES request{};
    request.cBuffers = 2;
    request.cbAlign = 1;
    if (video_) {
        const int bits = kind_ == TOutputKind::RGB32 ? 32 : 24;
        request.cbBuffer = (bits * decoder_->Width() + 31) / 32 * 4 * decoder_->Height();
    } else {
        // A decoded block: the largest audio frames hold well under a second.
        request.cbBuffer = decoder_->SampleRate() * 2 * decoder_->Channels();
    }
    ALLOCATOR_PROPERTIES actual{};
    if (FAILED(allocator->SetProperties(&request, &actual))) return false;
    if (FAILED(input_->NotifyAllocator(allocator.get(), 0))) return false;
    // Stored last, after the input pin has agreed to the allocator.
    allocator_ = allocator;
    return true;
}

void TStreamingPin::Active() {
    // The joinable check prevents a second worker; assigning over a joinable std::thread would end
    // the process.
    if (!allocator_ || !input_ || thread_.joinable()) return;
    // Buffers must be committed before the worker starts, as its first GetBuffer would otherwise
    // fail and end the stream.
    if (FAILED(allocator_->Commit())) return;
    // StopThread leaves the flag set, so it must be cleared before the thread starts or Stream
    // would return without sending anything.
    stop_ = false;
    thread_ = std::thread([this] { Stream(); });
}

void TStreamingPin::Inactive() {
    StopThread();
    if (allocator_) allocator_->Decommit();
}

void TStreamingPin::StopThread() {
    {
        // Shares the lock with the end of Stream: once the flag is set here, the worker can no
        // longer announce an end of stream. The lock is dropped before join because the worker
        // needs it to finish.
        std::lock_guard guard(endLock_);
        stop_ = true;
    }
    // Must not be reached from the worker itself, which cannot join its own thread.
    if (thread_.joinable()) thread_.join();
}

bool TStreamingPin::SeekTo(double seconds) {
    // Remains true for a worker that has run to its end but was not joined, so seeking back after
    // the last sample starts streaming again.
    const bool wasActive = thread_.joinable();
    StopThread();
    if (Peer()) {
        // Done while no worker runs, so no sample from the old position can follow the flush.
        Peer()->BeginFlush();
        Peer()->EndFlush();
    }
    // Converts seconds to a unit index: 2.5 s at 24 units per second is 60. Negative positions
    // become 0.
    seekIndex_ = std::max<int64_t>(0, llround(seconds * decoder_->Rate()));
    needSeek_ = true;
    // On failure the worker is not restarted, even if it was running before.
    if (!decoder_->Seek(seekIndex_)) return false;
    needSeek_ = false;
    if (wasActive) {
        stop_ = false;
        thread_ = std::thread([this] { Stream(); });
    }
    return true;
}

void TStreamingPin::Stream() {
    TDecodedUnit unit;
    // Local to each run, so the first sample after a start or a seek is marked as a discontinuity.
    bool first = true;
    // Length of one unit in 100-ns steps: 400,000 at a rate of 25.
    const double unitTime = 1e7 / decoder_->Rate();
    // Whatever ends the stream other than a stop (its end, a refused sample, no buffer), the
    // peer hears of it, so that nobody waits for samples that will not come.
    while (!stop_) {
        if (!decoder_->Next(unit, kind_)) break;
        if (unit.Count <= 0) continue;
        IMediaSample* sample = nullptr;
        if (FAILED(allocator_->GetBuffer(&sample, nullptr, nullptr, 0)) || !sample) break;
        uint8_t* data = nullptr;
        sample->GetPointer(&data);
        // Limited to the buffer's capacity; a longer unit is cut, so the copy cannot run past the
        // end.
        const LONG size = std::min<LONG>(sample->GetSize(), LONG(unit.Bytes.size()));
        std::memcpy(data, unit.Bytes.data(), size_t(size));
        sample->SetActualDataLength(size);
        // Times restart at 0 from the seek position: unit 70 after a seek to 60 has rel 10 and, at
        // a rate of 25, starts at 4,000,000, which is 0.4 s.
        const int64_t rel = unit.Index - seekIndex_;
        REFERENCE_TIME start = llround(double(rel) * unitTime);
        // Both ends are rounded from the index rather than summed up, so errors do not accumulate
        // and neighbours meet exactly. At a rate of 30, unit 1 stops and unit 2 starts at 666,667.
        REFERENCE_TIME stop = llround(double(rel + unit.Count) * unitTime);
        sample->SetTime(&start, &stop);
        int64_t mediaStart = rel, mediaStop = rel + unit.Count;
        sample->SetMediaTime(&mediaStart, &mediaStop);
        sample->SetSyncPoint(1);
        sample->SetDiscontinuity(first ? 1 : 0);
        first = false;
        const HRESULT hr = input_->Receive(sample);
        // Gives up the worker's reference whatever Receive returned; otherwise the allocator would
        // run out of buffers.
        sample->Release();
        if (hr != S_OK) break;
    }
    std::lock_guard guard(endLock_);
    // The lock is held through the call, so StopThread waits until the peer has been told. The
    // peer must not stop or seek this pin from inside EndOfStream.
    if (!stop_) Peer()->EndOfStream();
}

}  // namespace dshow

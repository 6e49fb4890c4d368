// The sample source's graph building, queue and seeking.
#include "Library/dshow/DSGetSample.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dshow/SourceFilters.h"

namespace dshowlib {
namespace {

constexpr char kCannotHandle[] = "このファイルは扱えません";
constexpr char kErrorOccurred[] = "エラーが発生しました";
constexpr CLSID kProtectedRecordingDecrypter = MakeGUID("{C4C4C4F2-0049-4E2B-98FB-9537F6CE516D}");

struct TChain {
    CLSID decoder;
    const char16_t* decoderName;
    CLSID splitter;
    const char16_t* splitterName;
};

// Graph kinds 1..12.
const TChain kChains[12] = {
    {MakeGUID("{FEB50740-7BEF-11CE-9BD9-0000E202599C}"), u"Microsoft MPEG Video Decoder",
     MakeGUID("{336475D0-942A-11CE-A870-00AA002FEAB5}"), u"MPEG-1 Stream Splitter"},
    {MakeGUID("{4A2286E0-7BEF-11CE-9BD9-0000E202599C}"), u"Microsoft MPEG Audio Decoder",
     MakeGUID("{336475D0-942A-11CE-A870-00AA002FEAB5}"), u"MPEG-1 Stream Splitter"},
    {MakeGUID("{30146000-87BF-11D1-BE74-C94E44925F69}"), u"Sony MPEG Video Decoder",
     MakeGUID("{3AE86B20-7BE8-11D1-ABE6-00A0C905F375}"), u"MPEG-2 Splitter"},
    {MakeGUID("{E1F79440-812F-11D1-BFA2-00A024EC9DA6}"), u"Sony MPEG Audio Decoder",
     MakeGUID("{3AE86B20-7BE8-11D1-ABE6-00A0C905F375}"), u"MPEG-2 Splitter"},
    {MakeGUID("{CB51EFC2-40D6-11D3-B265-00A0C9A3A56F}"), u"Ligos MPEG Video Decoder",
     MakeGUID("{CB51EFC1-40D6-11D3-B265-00A0C9A3A56F}"), u"Ligos MPEG Splitter"},
    {MakeGUID("{451AD9C2-4CEB-4C5A-BC90-463E4F3C1E0C}"), u"Ligos MPEG Audio Decoder",
     MakeGUID("{CB51EFC1-40D6-11D3-B265-00A0C9A3A56F}"), u"Ligos MPEG Splitter"},
    {MakeGUID("{9BC1B781-85E3-11D2-98D0-0080C84E9C39}"), u"CyberLink MPEG Video Decoder",
     MakeGUID("{3AE86B20-7BE8-11D1-ABE6-00A0C905F375}"), u"MPEG-2 Splitter"},
    {MakeGUID("{9BC1B780-85E3-11D2-98D0-0080C84E9C39}"), u"CyberLink MPEG Audio Decoder",
     MakeGUID("{3AE86B20-7BE8-11D1-ABE6-00A0C905F375}"), u"MPEG-2 Splitter"},
    {MakeGUID("{084D33A1-0565-11D4-AD2C-00004C15A0A0}"), u"NEC MPEG Video Decoder",
     MakeGUID("{3AE86B20-7BE8-11D1-ABE6-00A0C905F375}"), u"MPEG-2 Splitter"},
    {MakeGUID("{084D33A1-0565-11D4-AD2C-00004C15A0A0}"), u"NEC MPEG Audio Decoder",
     MakeGUID("{3AE86B20-7BE8-11D1-ABE6-00A0C905F375}"), u"MPEG-2 Splitter"},
    {MakeGUID("{F50B3F13-19C4-11CF-AA9A-02608C9BABA2}"), u"Elecard MPEG Video Decoder",
     MakeGUID("{731B8592-4001-46D4-B1A5-33EC792B4501}"), u"Elecard MPEG Splitter"},
    {MakeGUID("{E32C3B01-C81B-4D01-8AD4-2B93F7FA544C}"), u"Elecard MPEG Audio Decoder",
     MakeGUID("{731B8592-4001-46D4-B1A5-33EC792B4501}"), u"Elecard MPEG Splitter"},
};

std::once_flag gComOnce;
bool gComInitialised = false;

void InitialiseCom() {
    std::call_once(gComOnce, [] {
        if (FAILED(CoInitialize(nullptr))) return;
        gComInitialised = true;
        std::atexit([] { CoUninitialize(); });
    });
    if (!gComInitialised) throw EDSGetSampleError(kCannotHandle);
}

// The first pin of the direction; with a major type, the first that offers it.
com::Ptr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION want, const GUID* major) {
    com::Ptr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.Out())) || !pins) return {};
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        com::Ptr<IPin> held(pin, false);
        PIN_DIRECTION dir;
        if (FAILED(pin->QueryDirection(&dir)) || dir != want) continue;
        if (!major) return held;
        com::Ptr<IEnumMediaTypes> types;
        if (FAILED(pin->EnumMediaTypes(types.Out())) || !types) continue;
        AM_MEDIA_TYPE* mt = nullptr;
        bool offers = false;
        while (!offers && types->Next(1, &mt, nullptr) == S_OK) {
            offers = mt->majortype == *major;
            DeleteMediaType(mt);
        }
        if (offers) return held;
    }
    return {};
}

bool AnyOutputConnected(IBaseFilter* filter) {
    com::Ptr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.Out())) || !pins) return false;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        com::Ptr<IPin> held(pin, false);
        PIN_DIRECTION dir;
        if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) continue;
        com::Ptr<IPin> peer;
        if (pin->ConnectedTo(peer.Out()) != VFW_E_NOT_CONNECTED || peer) return true;
    }
    return false;
}

}  // namespace

// --- events ---

void TAutoEvent::Set() {
    std::lock_guard guard(lock_);
    set_ = true;
    cv_.notify_one();
}

bool TAutoEvent::Wait(uint32_t ms) {
    std::unique_lock guard(lock_);
    if (!cv_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return set_; })) return false;
    set_ = false;
    return true;
}

void TAutoEvent::WaitForever() {
    std::unique_lock guard(lock_);
    cv_.wait(guard, [&] { return set_; });
    set_ = false;
}

// --- helpers ---

bool IsDecoderKindAvailable(int kind) {
    if (kind < 1 || kind > 12) return false;
    const TChain& c = kChains[kind - 1];
    return com::IsClassRegistered(c.decoder) && com::IsClassRegistered(c.splitter);
}

std::string HResultText(HRESULT hr) {
    if (SUCCEEDED(hr)) return {};
    struct TText {
        HRESULT code;
        const char* text;
    };
    static const TText kTexts[] = {
        {E_FAIL, "Unspecified error"},
        {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
        {E_INVALIDARG, "The parameter is incorrect."},
        {E_NOINTERFACE, "No such interface supported"},
        {REGDB_E_CLASSNOTREG, "Class not registered"},
        {VFW_E_UNKNOWN_FILE_TYPE, "The media type of this file is not recognized."},
        {VFW_E_NO_ACCEPTABLE_TYPES, "There is no common media type between these pins."},
        {VFW_E_CANNOT_CONNECT, "No combination of intermediate filters could be found to make "
                               "the connection."},
        {VFW_E_NOT_FOUND, "An object or name was not found."},
    };
    for (const auto& t : kTexts)
        if (t.code == hr) return t.text;
    char text[64];
    std::snprintf(text, sizeof text, "不明なエラー (%x)", uint32_t(hr));
    return text;
}

void CheckHResult(HRESULT hr) {
    if (FAILED(hr)) throw EDSGetSampleError(HResultText(hr));
}

// --- construction ---

TDSGetSample::TDSGetSample(const std::string& fileName, uint8_t acceptKinds, uint8_t graphKind,
                           int32_t maxQueue)
    : maxQueue_(std::max(maxQueue, 2)) {
    InitialiseCom();
    room_.Set();
    try {
        Build(fileName, acceptKinds, graphKind);
    } catch (...) {
        Shutdown();
        throw;
    }
}

void TDSGetSample::Build(const std::string& fileName, uint8_t acceptKinds, uint8_t graphKind) {
    CheckHResult(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, graph_.OutVoid()));
    auto* sink = new TGetSampleFilter(acceptKinds);
    sink->AddRefImpl();
    com::Ptr<IBaseFilter> sinkRef(sink, false);
    sink->SampleEvent = [this](IMediaSample* s) { return OnSample(s); };
    sink->EndOfStreamEvent = [this] { return OnEndOfStream(); };
    sink->EndFlushEvent = [this] { OnEndFlush(); };
    CheckHResult(graph_->AddFilter(sink, u"GetSample"));
    filter_ = sink;

    const std::u16string wide = dshow::ToWide(fileName);
    if (graphKind == 0) {
        CheckHResult(graph_->RenderFile(wide.c_str(), wide.c_str()));
    } else if (graphKind <= 12) {
        const TChain& chain = kChains[graphKind - 1];
        const GUID& major = (graphKind & 1) ? MEDIATYPE_Video : MEDIATYPE_Audio;
        com::Ptr<IBaseFilter> source;
        CheckHResult(graph_->AddSourceFilter(wide.c_str(), wide.c_str(), source.Out()));
        com::Ptr<IBaseFilter> splitter, decoder;
        CheckHResult(CoCreateInstance(chain.splitter, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IBaseFilter, splitter.OutVoid()));
        CheckHResult(graph_->AddFilter(splitter.get(), chain.splitterName));
        CheckHResult(CoCreateInstance(chain.decoder, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IBaseFilter, decoder.OutVoid()));
        CheckHResult(graph_->AddFilter(decoder.get(), chain.decoderName));
        auto sourceOut = FirstPin(source.get(), PINDIR_OUTPUT, nullptr);
        auto splitterIn = FirstPin(splitter.get(), PINDIR_INPUT, nullptr);
        if (!sourceOut || !splitterIn) throw EDSGetSampleError(kCannotHandle);
        CheckHResult(graph_->Connect(sourceOut.get(), splitterIn.get()));
        auto splitterOut = FirstPin(splitter.get(), PINDIR_OUTPUT, &major);
        auto decoderIn = FirstPin(decoder.get(), PINDIR_INPUT, nullptr);
        if (!splitterOut || !decoderIn) throw EDSGetSampleError(kCannotHandle);
        CheckHResult(graph_->Connect(splitterOut.get(), decoderIn.get()));
        auto decoderOut = FirstPin(decoder.get(), PINDIR_OUTPUT, nullptr);
        if (!decoderOut) throw EDSGetSampleError(kCannotHandle);
        CheckHResult(graph_->Connect(decoderOut.get(), sink->InputPin()));
    }
    if (!sink->InputPin()->Peer()) throw EDSGetSampleError(kCannotHandle);

    // Drop every filter whose outputs lead nowhere, restarting after each removal.
    for (bool removed = true; removed;) {
        removed = false;
        com::Ptr<IEnumFilters> filters;
        CheckHResult(graph_->EnumFilters(filters.Out()));
        IBaseFilter* f = nullptr;
        while (filters->Next(1, &f, nullptr) == S_OK) {
            com::Ptr<IBaseFilter> held(f, false);
            if (f == static_cast<IBaseFilter*>(sink) || AnyOutputConnected(f)) continue;
            graph_->RemoveFilter(f);
            removed = true;
            break;
        }
    }
    {
        com::Ptr<IEnumFilters> filters;
        CheckHResult(graph_->EnumFilters(filters.Out()));
        IBaseFilter* f = nullptr;
        while (filters->Next(1, &f, nullptr) == S_OK) {
            com::Ptr<IBaseFilter> held(f, false);
            CLSID clsid;
            if (FAILED(f->GetClassID(&clsid)) || clsid == kProtectedRecordingDecrypter) {
                throw EDSGetSampleError(kCannotHandle);
            }
        }
    }
    CheckHResult(graph_->SetDefaultSyncSource());
    {
        com::Ptr<IEnumFilters> filters;
        CheckHResult(graph_->EnumFilters(filters.Out()));
        IBaseFilter* f = nullptr;
        while (filters->Next(1, &f, nullptr) == S_OK) {
            com::Ptr<IBaseFilter> held(f, false);
            f->SetSyncSource(nullptr);
        }
    }
    control_ = com::Query<IMediaControl>(graph_.get(), IID_IMediaControl);
    position_ = com::Query<IMediaPosition>(graph_.get(), IID_IMediaPosition);
    if (!control_ || !position_) CheckHResult(E_NOINTERFACE);
    CheckHResult(position_->get_Duration(&duration_));
    UpdateFormatInfo();
    if (frameRate_ == 0) throw EDSGetSampleError(kCannotHandle);
    running_ = true;
    CheckHResult(control_->Run());
    PeekSample();
}

void TDSGetSample::UpdateFormatInfo() {
    std::lock_guard guard(lock_);
    frameRate_ = filter_->FrameRate();
    frameRateUnknown_ = filter_->FrameRateUnknown();
    mediaKind_ = filter_->MediaKind();
    format_ = filter_->Format();
    blockAlign_ = filter_->BlockAlign();
    frameCount_ = std::max<int64_t>(1, int64_t(frameRate_ * duration_ + 0.25));
}

TDSGetSample::~TDSGetSample() { Shutdown(); }

void TDSGetSample::Shutdown() {
    {
        std::lock_guard guard(lock_);
        destroying_ = true;
    }
    room_.Set();
    try {
        if (running_ && control_) {
            control_->Stop();
            control_->StopWhenReady();
            OAFilterState state = State_Stopped;
            while (SUCCEEDED(control_->GetState(10000, &state)) && state != State_Stopped) {
                control_->Stop();
                control_->StopWhenReady();
            }
        }
        if (filter_) {
            filter_->SampleEvent = nullptr;
            filter_->EndOfStreamEvent = nullptr;
            filter_->EndFlushEvent = nullptr;
        }
        control_ = {};
        position_ = {};
        graph_ = {};
    } catch (...) {
    }
    running_ = false;
    std::lock_guard guard(lock_);
    for (TDSSampleRecord* r : queue_)
        if (r) freeList_.push_back(r);
    queue_.clear();
    for (TDSSampleRecord* r : freeList_) {
        std::free(r->Data);
        delete r;
    }
    freeList_.clear();
}

// --- streaming thread ---

TDSSampleRecord* TDSGetSample::AllocSample() {
    TDSSampleRecord* r;
    if (!freeList_.empty()) {
        r = freeList_.back();
        freeList_.pop_back();
    } else {
        r = new TDSSampleRecord;
    }
    r->Size = r->Count = 0;
    r->StartTime = r->StopTime = r->Index = 0;
    r->FirstAfterSeek = r->IsFirstFrame = false;
    return r;
}

HRESULT TDSGetSample::OnSample(IMediaSample* sample) {
    room_.WaitForever();
    TDSSampleRecord* r;
    uint64_t epoch;
    double seekSeconds;
    {
        std::lock_guard guard(lock_);
        if (destroying_) {
            room_.Set();
            return S_OK;
        }
        epoch = epoch_;
        seekSeconds = seekSeconds_;
        if (seeking_) {
            if (sample->IsDiscontinuity() == S_OK) discontinuitySeen_ = true;
            if (!discontinuitySeen_) {
                room_.Set();
                return S_OK;
            }
        }
        r = AllocSample();
    }
    uint32_t size = uint32_t(sample->GetActualDataLength());
    if (size == 0) size = uint32_t(sample->GetSize());
    r->Size = size;
    r->Count = blockAlign_ ? size / uint32_t(blockAlign_) : 1;
    if (r->Capacity < size) {
        void* grown = std::realloc(r->Data, size);
        if (!grown) {
            std::lock_guard guard(lock_);
            freeList_.push_back(r);
            room_.Set();
            return E_OUTOFMEMORY;
        }
        r->Data = static_cast<uint8_t*>(grown);
        r->Capacity = size;
    }
    uint8_t* data = nullptr;
    sample->GetPointer(&data);
    if (size) std::memcpy(r->Data, data, size);
    REFERENCE_TIME start = 0, stop = 0;
    if (FAILED(sample->GetTime(&start, &stop))) {
        std::lock_guard guard(lock_);
        freeList_.push_back(r);
        room_.Set();
        return E_FAIL;
    }
    start = std::max<REFERENCE_TIME>(start, 0);
    stop = std::max<REFERENCE_TIME>(stop, 0);
    if (formatPending_) {
        AM_MEDIA_TYPE* mt = nullptr;
        if (sample->GetMediaType(&mt) == S_OK && mt) {
            filter_->SetMediaType(*mt);
            DeleteMediaType(mt);
            UpdateFormatInfo();
        }
    }
    const int64_t offset = int64_t(seekSeconds * 10000000.0);
    r->StartTime = start + offset;
    r->StopTime = stop + offset;
    int64_t mediaStart = 0, mediaStop = 0;
    if (!frameRateUnknown_ && SUCCEEDED(sample->GetMediaTime(&mediaStart, &mediaStop))) {
        r->Index = mediaStart + int64_t(seekSeconds * frameRate_ + 0.49999);
    } else {
        r->Index = int64_t(double(r->StartTime) / (10000000.0 / frameRate_) + 0.49999);
    }
    std::lock_guard guard(lock_);
    formatPending_ = false;
    // A seek began while this sample was copied: it belongs to the old position.
    if (epoch != epoch_) {
        room_.Set();
        freeList_.push_back(r);
        return S_OK;
    }
    if (mediaKind_ == kKindPCM && r->Count > 1) {
        if (expectedNext_ >= 0 && sample->IsDiscontinuity() == S_FALSE &&
            std::fabs(double(r->Index - expectedNext_)) < 0.1 * frameRate_) {
            r->Index = expectedNext_;
        }
        expectedNext_ = r->Index + r->Count;
    }
    r->FirstAfterSeek = nextIsFirst_;
    nextIsFirst_ = false;
    if (seekSeconds_ == 0 && r->FirstAfterSeek) firstIndex_ = r->Index;
    r->IsFirstFrame = r->Index == firstIndex_;
    queue_.push_back(r);
    ready_.Set();
    if (int32_t(queue_.size()) < maxQueue_ || seeking_) room_.Set();
    return S_OK;
}

HRESULT TDSGetSample::OnEndOfStream() {
    std::lock_guard guard(lock_);
    // An end that arrives during a seek before the old streaming was stopped and flushed belongs
    // to the old position: the queue it would end was already emptied.
    if (seeking_ && !flushed_) return S_OK;
    queue_.push_back(nullptr);
    ready_.Set();
    return S_OK;
}

void TDSGetSample::OnEndFlush() {
    std::lock_guard guard(lock_);
    if (seeking_) flushed_ = true;
}

// --- reader thread ---

TDSSampleRecord* TDSGetSample::WaitFirst(bool remove) {
    if (!ready_.Wait(kWaitMs)) throw EDSGetSampleError(kErrorOccurred);
    std::lock_guard guard(lock_);
    if (queue_.empty()) throw EDSGetSampleError(kErrorOccurred);
    TDSSampleRecord* r = queue_.front();
    if (!remove) {
        ready_.Set();
        return r;
    }
    queue_.erase(queue_.begin());
    if (r) {
        room_.Set();
        if (!queue_.empty()) ready_.Set();
    } else {
        endReached_ = true;
    }
    return r;
}

TDSSampleRecord* TDSGetSample::TakeSample() {
    if (endReached_) return nullptr;
    return WaitFirst(true);
}

TDSSampleRecord* TDSGetSample::PeekSample() {
    if (endReached_) return nullptr;
    return WaitFirst(false);
}

void TDSGetSample::ReleaseSample(TDSSampleRecord* record) {
    if (!record) return;
    std::lock_guard guard(lock_);
    freeList_.push_back(record);
}

void TDSGetSample::Seek(int64_t index) {
    {
        std::lock_guard guard(lock_);
        seeking_ = true;
        flushed_ = false;
        ++epoch_;
        discontinuitySeen_ = false;
        for (TDSSampleRecord* r : queue_)
            if (r) freeList_.push_back(r);
        queue_.clear();
        room_.Set();
        ready_.Wait(0);  // reset
        endReached_ = false;
        nextIsFirst_ = true;
        seekSeconds_ = double(index) / frameRate_;
        expectedNext_ = -1;
    }
    if (SUCCEEDED(position_->put_CurrentPosition(seekSeconds_))) {
        {
            std::lock_guard guard(lock_);
            seeking_ = false;
            flushed_ = false;
        }
        PeekSample();
    } else {
        std::lock_guard guard(lock_);
        flushed_ = false;
        endReached_ = true;
    }
}

}  // namespace dshowlib

// The sink filter and its COM classes: connection rules, the allocator's result codes, the
// failing sample event, enumerators that fall out of step, and media sample bookkeeping.
#include "Library/dshow/GetSampleFilter.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "platform/dshow/FilterBase.h"

namespace {

using dshowlib::KindBit;
using dshowlib::TGetSampleFilter;
using dshowlib::TMemAllocator;

// A graph that records the events its filters send.
class TEventGraph final : public IFilterGraph, public IMediaEventSink {
public:
    // IUnknown is answered through IFilterGraph because both bases derive from it, so a direct
    // cast would be ambiguous; QueryInterface must return the same pointer for it every time. No
    // reference is taken since the counts below are constants.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IMediaEventSink) {
            *object = static_cast<IMediaEventSink*>(this);
        } else if (iid == IID_IUnknown || iid == IID_IFilterGraph) {
            *object = static_cast<IFilterGraph*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    // The graph lives on a test's stack, so the count is a constant and no Release can delete it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT AddFilter(IBaseFilter*, const char16_t*) override { return E_NOTIMPL; }
    HRESULT RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    HRESULT EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    HRESULT FindFilterByName(const char16_t*, IBaseFilter**) override { return E_NOTIMPL; }
    HRESULT ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT Disconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT SetDefaultSyncSource() override { return E_NOTIMPL; }
    // Keeps only the last event's code and first parameter, so a test must check them before it
    // causes another event. The S_OK returned here is what the failing-sample test sees come back
    // from Receive.
    HRESULT Notify(LONG code, LONG_PTR p1, LONG_PTR) override {
        code_ = code;
        param_ = p1;
        return S_OK;
    }
    LONG code_ = 0;
    LONG_PTR param_ = 0;
};

// An upstream filter with one output pin offering the given types.
struct TUpstream {
    // Each offered type is deep-copied, because the format block of the caller's type lies in a
    // header that the caller owns.
    explicit TUpstream(std::initializer_list<AM_MEDIA_TYPE> types)
        : filter(new dshow::TBasicFilter(GUID_NULL, u"Up")) {
        auto pin = std::make_unique<dshow::TBasicPin>(filter, PINDIR_OUTPUT, u"Out");
        for (const auto& t : types) {
            AM_MEDIA_TYPE copy;
            CopyMediaType(&copy, &t);
            pin->Types.push_back(copy);
        }
        // The raw pointer has to be taken before the move. The filter's Pins own the pin from then
        // on, so out is valid only as long as the filter keeps it.
        out = pin.get();
        filter->Pins.push_back(std::move(pin));
    }
    ~TUpstream() { filter->Release(); }
    dshow::TBasicFilter* filter;
    dshow::TBasicPin* out;
};

// The returned type borrows vih as its format block: vih must outlive the type, and the type must
// not be passed to a function that frees the block. Changing vih later changes the type too, which
// the rate test makes use of.
AM_MEDIA_TYPE VideoType(const GUID& subtype, VIDEOINFOHEADER& vih) {
    std::memset(&vih, 0, sizeof vih);
    // The unit is 100 ns, so 400000 is 40 ms a frame and the rate is 10000000 / 400000 = 25.
    vih.AvgTimePerFrame = 400000;
    // A 40-byte header for 16 by 8 pixels in one plane. The bit count follows the subtype, 32 for
    // RGB32 and otherwise 24, so that the two agree.
    vih.bmiHeader = {40, 16, 8, 1, uint16_t(subtype == MEDIASUBTYPE_RGB32 ? 32 : 24), 0, 0, 0, 0,
                     0, 0};
    AM_MEDIA_TYPE mt = dshow::PlainType(MEDIATYPE_Video, subtype);
    mt.formattype = FORMAT_VideoInfo;
    mt.cbFormat = sizeof vih;
    mt.pbFormat = reinterpret_cast<uint8_t*>(&vih);
    return mt;
}

// Borrows wf just as VideoType borrows its header. The derived fields must agree: 16 bits in 2
// channels give a block of 2 * 16 / 8 = 4 bytes and 48000 * 4 = 192000 bytes a second.
AM_MEDIA_TYPE AudioType(WAVEFORMATEX& wf, uint16_t bits, uint16_t channels) {
    wf = {1, channels, 48000, 48000u * channels * bits / 8, uint16_t(channels * bits / 8), bits, 0};
    AM_MEDIA_TYPE mt = dshow::PlainType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
    mt.formattype = FORMAT_WaveFormatEx;
    mt.cbFormat = sizeof wf;
    mt.pbFormat = reinterpret_cast<uint8_t*>(&wf);
    return mt;
}

// Takes the first reference explicitly, so each test has exactly one Release of its own to make at
// the end.
TGetSampleFilter* NewSink(uint8_t kinds) {
    auto* sink = new TGetSampleFilter(kinds);
    sink->AddRefImpl();
    return sink;
}

TEST(TGetSampleFilter, AcceptsOnlyItsKinds) {
    // These headers back the format pointers in the table below and so must live as long as it
    // does. Two rows share v32 and two share w16, which works because both calls fill in the same
    // values.
    VIDEOINFOHEADER v24, v32;
    WAVEFORMATEX w16, w8, w24, w6ch;
    struct TCase {
        const char* name;
        uint8_t kinds;
        AM_MEDIA_TYPE type;
        HRESULT want;
    };
    // The kinds are a bit mask. RGB32 is refused with bit 0 alone and accepted once bit 1 is
    // added; bit 2 takes PCM of 8 or 16 bits in one or two channels, but neither 24 bits nor six
    // channels.
    const TCase cases[] = {
        {"RGB24 to RGB24", KindBit(0), VideoType(MEDIASUBTYPE_RGB24, v24), S_OK},
        {"RGB32 to RGB24", KindBit(0), VideoType(MEDIASUBTYPE_RGB32, v32), VFW_E_TYPE_NOT_ACCEPTED},
        {"RGB32 to RGB24|RGB32", KindBit(0) | KindBit(1), VideoType(MEDIASUBTYPE_RGB32, v32), S_OK},
        {"16-bit PCM", KindBit(2), AudioType(w16, 16, 2), S_OK},
        {"8-bit PCM", KindBit(2), AudioType(w8, 8, 1), S_OK},
        {"24-bit PCM", KindBit(2), AudioType(w24, 24, 2), VFW_E_TYPE_NOT_ACCEPTED},
        {"six channels", KindBit(2), AudioType(w6ch, 16, 6), VFW_E_TYPE_NOT_ACCEPTED},
        {"PCM to video", KindBit(0), AudioType(w16, 16, 2), VFW_E_TYPE_NOT_ACCEPTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TGetSampleFilter* sink = NewSink(c.kinds);
        // No types are offered, as ReceiveConnection is called directly with the row's type and
        // the upstream pin serves only as the peer.
        TUpstream up({});
        EXPECT_EQ(sink->InputPin()->ReceiveConnection(up.out, &c.type), c.want);
        // A refused type must leave no peer behind, or the pin would look connected after the
        // error.
        EXPECT_EQ(sink->InputPin()->Peer() != nullptr, c.want == S_OK);
        if (c.want == S_OK) {
            EXPECT_EQ(sink->MediaKind(), dshowlib::ClassifyMediaType(c.type));
            sink->InputPin()->Disconnect();
        }
        sink->Release();
    }
}

TEST(TGetSampleFilter, TakesRateAndFormatFromTheConnection) {
    VIDEOINFOHEADER vih;
    AM_MEDIA_TYPE video = VideoType(MEDIASUBTYPE_RGB24, vih);
    TGetSampleFilter* sink = NewSink(KindBit(0));
    TUpstream up({});
    ASSERT_EQ(sink->InputPin()->ReceiveConnection(up.out, &video), S_OK);
    EXPECT_DOUBLE_EQ(sink->FrameRate(), 25.0);
    EXPECT_FALSE(sink->FrameRateUnknown());
    EXPECT_EQ(std::memcmp(sink->Format(), &vih.bmiHeader, 40), 0);
    // Frees the pin for a second connection. The type need not be rebuilt: its format pointer
    // leads to vih, so clearing the field there is enough.
    sink->InputPin()->Disconnect();
    vih.AvgTimePerFrame = 0;
    ASSERT_EQ(sink->InputPin()->ReceiveConnection(up.out, &video), S_OK);
    // A frame time of zero gives no rate to compute. The filter falls back to 30 and raises the
    // unknown flag, so that callers can tell this from a real 30.
    EXPECT_DOUBLE_EQ(sink->FrameRate(), 30.0);
    EXPECT_TRUE(sink->FrameRateUnknown());
    sink->InputPin()->Disconnect();
    sink->Release();
}

TEST(TGetSampleFilter, DisconnectWhileRunningKeepsTheConnection) {
    VIDEOINFOHEADER vih;
    TGetSampleFilter* sink = NewSink(KindBit(0));
    // This time the upstream pin needs a type to offer, because Connect is called without one.
    TUpstream up({VideoType(MEDIASUBTYPE_RGB24, vih)});
    ASSERT_EQ(up.out->Connect(sink->InputPin(), nullptr), S_OK);
    ASSERT_EQ(sink->Run(0), S_OK);
    // A running filter refuses, and the peer must survive the refusal; the same call succeeds
    // after Stop.
    EXPECT_EQ(sink->InputPin()->Disconnect(), VFW_E_NOT_STOPPED);
    EXPECT_NE(sink->InputPin()->Peer(), nullptr);
    sink->Stop();
    EXPECT_EQ(sink->InputPin()->Disconnect(), S_OK);
    EXPECT_EQ(sink->InputPin()->Peer(), nullptr);
    // The sink's Disconnect cleared only its own side, so the upstream pin has to be disconnected
    // separately.
    up.out->Disconnect();
    sink->Release();
}

TEST(TGetSampleFilter, FailingSampleEventEndsTheStreamAndAbortsTheGraph) {
    TGetSampleFilter* sink = NewSink(KindBit(0));
    TEventGraph graph;
    sink->JoinFilterGraph(&graph, u"GetSample");
    bool ended = false;
    // The high bit makes this a failure code. Its value must arrive unchanged as the first
    // parameter of the abort event.
    sink->SampleEvent = [](IMediaSample*) { return HRESULT(0x80040123); };
    sink->EndOfStreamEvent = [&] {
        ended = true;
        return S_OK;
    };
    EXPECT_EQ(sink->InputPin()->Receive(nullptr), S_OK);  // the notification's result
    EXPECT_TRUE(ended);
    EXPECT_EQ(graph.code_, EC_ERRORABORT);
    // The cast to HRESULT comes first so that the code widens to LONG_PTR with its sign, as the
    // value passed to Notify does.
    EXPECT_EQ(graph.param_, LONG_PTR(HRESULT(0x80040123)));
    // A throwing event counts as E_FAIL.
    sink->SampleEvent = [](IMediaSample*) -> HRESULT { throw std::runtime_error("x"); };
    // The exception has to be caught inside Receive; otherwise it would leave this call and fail
    // the test. Only the parameter is checked again, as ended is already true.
    sink->InputPin()->Receive(nullptr);
    EXPECT_EQ(graph.param_, LONG_PTR(E_FAIL));
    // The sink outlives this call but must not keep a pointer to the graph, which is a local of
    // the test.
    sink->JoinFilterGraph(nullptr, nullptr);
    sink->Release();
}

TEST(TGetSampleFilter, PinEnumeratorFallsOutOfStepUntilReset) {
    TGetSampleFilter* sink = NewSink(KindBit(0));
    IEnumPins* pins = nullptr;
    ASSERT_EQ(sink->EnumPins(&pins), S_OK);
    // The enumerator was made for one pin. Adding a second changes the list under it, which is
    // what puts it out of step.
    auto* extra = new dshowlib::TGetSampleInputPin(sink);
    sink->AddPin(extra);
    IPin* pin = nullptr;
    EXPECT_EQ(pins->Next(1, &pin, nullptr), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(pins->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(pins->Reset(), S_OK);
    ULONG fetched = 0;
    IPin* two[2] = {};
    // Reset takes up the changed list, so both pins arrive in one call.
    EXPECT_EQ(pins->Next(2, two, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(pins->Next(1, &pin, nullptr), S_FALSE);
    // The count pointer may be null only when a single pin is asked for. This check comes before
    // the one for the end of the list, which would have given S_FALSE.
    EXPECT_EQ(pins->Next(2, two, nullptr), E_INVALIDARG);
    // Next handed out a reference with each pin.
    for (IPin* p : two) p->Release();
    pins->Release();
    sink->RemovePin(extra);
    sink->Release();
}

TEST(TMemAllocator, ResultCodes) {
    auto* a = new TMemAllocator;
    a->AddRefImpl();
    ALLOCATOR_PROPERTIES actual{};
    // Two buffers of 64 bytes with an alignment of 0, which is refused. The refused values are not
    // kept, so the Commit below still finds no size set.
    ALLOCATOR_PROPERTIES badAlign{2, 64, 0, 0};
    EXPECT_EQ(a->SetProperties(&badAlign, &actual), VFW_E_BADALIGN);
    EXPECT_EQ(a->Commit(), VFW_E_SIZENOTSET);
    IMediaSample* s = nullptr;
    EXPECT_EQ(a->GetBuffer(&s, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    // Two buffers of 64 bytes, aligned to 16, each with a prefix of 8 bytes.
    ALLOCATOR_PROPERTIES props{2, 64, 16, 8};
    ASSERT_EQ(a->SetProperties(&props, &actual), S_OK);
    EXPECT_EQ(actual.cbPrefix, 8);
    ASSERT_EQ(a->Commit(), S_OK);
    EXPECT_EQ(a->SetProperties(&props, &actual), VFW_E_ALREADY_COMMITTED);
    IMediaSample *one = nullptr, *two = nullptr, *three = nullptr;
    ASSERT_EQ(a->GetBuffer(&one, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(a->GetBuffer(&two, nullptr, nullptr, 0), S_OK);
    uint8_t* data = nullptr;
    one->GetPointer(&data);
    // The alignment holds for the start of the prefix, not for the data: the data pointer lies 8
    // bytes past a multiple of 16. The size reported next leaves the prefix out.
    EXPECT_EQ((reinterpret_cast<uintptr_t>(data) - 8) % 16, 0u);
    EXPECT_EQ(one->GetSize(), 64);
    // Both buffers are taken. Without the no-wait flag this call would block, as nothing else here
    // releases a sample.
    EXPECT_EQ(a->GetBuffer(&three, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    a->Decommit();
    // Decommit cannot free the memory while samples are out, so new properties are still refused,
    // now with a different code.
    EXPECT_EQ(a->SetProperties(&props, &actual), VFW_E_BUFFERS_OUTSTANDING);
    one->Release();
    // One sample is back but the other is still out, so both remain allocated.
    EXPECT_EQ(a->SampleCount(), 2u);
    two->Release();  // the last outstanding sample of a decommitted allocator frees them all
    EXPECT_EQ(a->SampleCount(), 0u);
    a->Release();
}

TEST(TMediaSample, FlagsTimesAndLengths) {
    auto* a = new TMemAllocator;
    a->AddRefImpl();
    // A single buffer, so that the second GetBuffer below has to hand out the same sample again.
    ALLOCATOR_PROPERTIES props{1, 32, 1, 0}, actual{};
    a->SetProperties(&props, &actual);
    a->Commit();
    IMediaSample* s = nullptr;
    ASSERT_EQ(a->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    REFERENCE_TIME t0 = 0, t1 = 0;
    EXPECT_EQ(s->GetTime(&t0, &t1), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(s->GetMediaTime(&t0, &t1), VFW_E_MEDIA_TIME_NOT_SET);
    REFERENCE_TIME start = 5, stop = 9;
    s->SetTime(&start, &stop);
    EXPECT_EQ(s->GetTime(&t0, &t1), S_OK);
    EXPECT_EQ(t0, 5);
    EXPECT_EQ(t1, 9);
    // The buffer holds 32 bytes: 32 is the largest length accepted and 33 the first refused.
    EXPECT_EQ(s->SetActualDataLength(33), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(s->SetActualDataLength(32), S_OK);
    EXPECT_EQ(s->IsDiscontinuity(), S_FALSE);
    s->SetDiscontinuity(1);
    EXPECT_EQ(s->IsDiscontinuity(), S_OK);
    AM_MEDIA_TYPE* mt = nullptr;
    // S_FALSE means that no type is attached, so there is nothing to free.
    EXPECT_EQ(s->GetMediaType(&mt), S_FALSE);
    // The only buffer must be returned first, or the next GetBuffer would wait without end.
    s->Release();
    // A sample taken again starts clean.
    ASSERT_EQ(a->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(s->IsDiscontinuity(), S_FALSE);
    EXPECT_EQ(s->GetTime(&t0, &t1), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(s->GetActualDataLength(), 0);
    s->Release();
    a->Decommit();
    a->Release();
}

// The sample properties record in its native layout: every field read back whole (the buffer
// address too), a short record covering only its leading fields, and the checks of a write.
TEST(TMediaSample, PropertiesRecord) {
    auto* a = new TMemAllocator;
    a->AddRefImpl();
    ALLOCATOR_PROPERTIES props{1, 32, 1, 0}, actual{};
    a->SetProperties(&props, &actual);
    a->Commit();
    IMediaSample* plain = nullptr;
    ASSERT_EQ(a->GetBuffer(&plain, nullptr, nullptr, 0), S_OK);
    IMediaSample2* s = nullptr;
    ASSERT_EQ(plain->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&s)), S_OK);
    // QueryInterface took its own reference, so s keeps the sample out of the pool.
    plain->Release();
    uint8_t* data = nullptr;
    s->GetPointer(&data);
    REFERENCE_TIME start = 100, stop = 200;
    s->SetTime(&start, &stop);
    s->SetActualDataLength(20);

    AM_SAMPLE2_PROPERTIES p{};
    ASSERT_EQ(s->GetProperties(sizeof p, reinterpret_cast<uint8_t*>(&p)), S_OK);
    EXPECT_EQ(p.cbData, sizeof p);
    EXPECT_EQ(p.pbBuffer, data);
    EXPECT_EQ(p.cbBuffer, 32);
    EXPECT_EQ(p.lActual, 20);
    EXPECT_EQ(p.tStart, 100);
    EXPECT_EQ(p.tStop, 200);
    EXPECT_EQ(p.pMediaType, nullptr);

    // A record as long as its stream id: nothing is written past it.
    const uint32_t idEnd = offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId) + 4;
    uint8_t shortRecord[sizeof p];
    // The fill pattern shows up any byte written past the requested size.
    std::memset(shortRecord, 0xEE, sizeof shortRecord);
    ASSERT_EQ(s->GetProperties(idEnd, shortRecord), S_OK);
    uint32_t cbData = 0;
    std::memcpy(&cbData, shortRecord, 4);
    EXPECT_EQ(cbData, idEnd);
    for (size_t i = idEnd; i < sizeof shortRecord; ++i) ASSERT_EQ(shortRecord[i], 0xEE) << i;

    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Video;
    // An arbitrary mark by which the sample's copy is recognised further down.
    type.lSampleSize = 77;
    // Each change edits a copy of the sample's current record, and size is how many bytes of it
    // SetProperties may read. With idEnd, a wrong buffer address lies outside those bytes and does
    // no harm; with 3, even cbData is not covered, so its 1000 is not judged.
    const struct {
        const char* name;
        uint32_t size;
        void (*change)(AM_SAMPLE2_PROPERTIES&, AM_MEDIA_TYPE*);
        HRESULT result;
    } cases[] = {
        {"record longer than ours", sizeof p, [](auto& r, auto*) { r.cbData = sizeof r + 4; },
         E_INVALIDARG},
        {"another buffer", sizeof p, [](auto& r, auto*) { r.pbBuffer += 1; }, E_INVALIDARG},
        {"buffer below the actual length", sizeof p,
         [](auto& r, auto*) { r.cbBuffer = 8, r.lActual = 9; }, E_INVALIDARG},
        {"unknown flag", sizeof p, [](auto& r, auto*) { r.dwSampleFlags |= 0x20; }, E_INVALIDARG},
        {"another buffer beyond the record", idEnd,
         [](auto& r, auto*) { r.cbData = offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId) + 4,
                              r.pbBuffer += 1, r.dwStreamId = 3; },
         S_OK},
        {"new length, times and type", sizeof p,
         [](auto& r, AM_MEDIA_TYPE* mt) {
             // The length of 12 fits the 32-byte buffer, and a flag is set along with the type
             // pointer.
             r.lActual = 12, r.tStart = 7, r.tStop = 8, r.dwSampleFlags |= 8, r.pMediaType = mt;
         },
         S_OK},
        {"fewer than four bytes", 3, [](auto& r, auto*) { r.cbData = 1000; }, S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AM_SAMPLE2_PROPERTIES before{}, after{};
        ASSERT_EQ(s->GetProperties(sizeof before, reinterpret_cast<uint8_t*>(&before)), S_OK);
        AM_SAMPLE2_PROPERTIES record = before;
        c.change(record, &type);
        EXPECT_EQ(s->SetProperties(c.size, reinterpret_cast<const uint8_t*>(&record)), c.result);
        ASSERT_EQ(s->GetProperties(sizeof after, reinterpret_cast<uint8_t*>(&after)), S_OK);
        // A refused write must change nothing, not even the fields ahead of the bad one, and a
        // write too short to hold cbData succeeds without effect. The comparison covers the fields
        // up to the stream id.
        if (c.result != S_OK || c.size < 4) {
            EXPECT_EQ(std::memcmp(&before, &after, offsetof(AM_SAMPLE2_PROPERTIES, pMediaType)), 0);
            continue;
        }
        // The buffer address stays the sample's own even when a write succeeds.
        EXPECT_EQ(after.pbBuffer, data);
        EXPECT_EQ(after.dwStreamId, record.dwStreamId);
        // The checks below are for the full-length write, as the short record changed only the
        // stream id.
        if (c.size < sizeof p) continue;
        EXPECT_EQ(after.lActual, 12);
        EXPECT_EQ(after.tStart, 7);
        EXPECT_EQ(after.tStop, 8);
        // The sample holds a copy of the type, not the caller's.
        ASSERT_NE(after.pMediaType, nullptr);
        EXPECT_NE(after.pMediaType, &type);
        EXPECT_EQ(after.pMediaType->lSampleSize, 77u);
        // GetMediaType allocates a further copy, which the caller has to delete.
        AM_MEDIA_TYPE* copy = nullptr;
        ASSERT_EQ(s->GetMediaType(&copy), S_OK);
        EXPECT_TRUE(copy->majortype == MEDIATYPE_Video);
        DeleteMediaType(copy);
    }
    s->Release();
    a->Release();
}

}  // namespace

// The DirectShow interfaces and records the sample source, its sink filter and the graph use,
// with the class and interface identifiers they are addressed by. Interface methods keep the
// system's order; only those the program calls or implements are declared.
#pragma once

#include <cstdint>

#include "platform/dshow/Com.h"

using REFERENCE_TIME = int64_t;  // 100-ns units
using BOOL = int32_t;
using LONG = int32_t;
using REFTIME = double;  // seconds
using OAFilterState = int32_t;
using LONG_PTR = intptr_t;

// One stream format. The GUIDs name it and pbFormat points to a separately allocated block, so a
// plain struct assignment shares that block between two records. Where both records will be freed,
// CopyMediaType is needed instead.
struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    // For the types built in FilterBase.cpp this is the size of a whole picture for video and of
    // one block (a sample for every channel) for audio.
    uint32_t lSampleSize;
    // Tells which structure pbFormat points to. Check it, and cbFormat, before casting:
    // FORMAT_VideoInfo goes with VIDEOINFOHEADER, FORMAT_WaveFormatEx with WAVEFORMATEX.
    GUID formattype;
    IUnknown* pUnk;
    uint32_t cbFormat;
    uint8_t* pbFormat;
};

#pragma pack(push, 2)
// The fields add up to 18 bytes. With default packing the 32-bit members would round the size up
// to 20, and cbFormat would no longer match the system's layout.
struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    // nSamplesPerSec times nBlockAlign: 48000 Hz with 4-byte blocks gives 192000.
    uint32_t nAvgBytesPerSec;
    // Bytes for one sample of every channel: 16-bit stereo gives 2 * 2 = 4. Audio data should be
    // cut at multiples of this.
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    // Counts extra format bytes that follow the structure; plain PCM has none and uses 0.
    uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    // For RGB a positive height means bottom-up rows: the buffer starts with the lowest line of
    // the picture.
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    // Includes row padding, as each RGB row is rounded up to a multiple of 4 bytes.
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RECT {
    int32_t left, top, right, bottom;
};

// The bitmap header starts at byte 48 here, but at byte 72 in VIDEOINFOHEADER2, so a block must be
// read through the structure its formattype names.
struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    uint32_t dwBitRate;
    uint32_t dwBitErrorRate;
    // In 100-ns units: 25 frames per second is 10,000,000 / 25 = 400,000.
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};

// Shares its first 48 bytes with VIDEOINFOHEADER; the six 32-bit fields added after them push the
// bitmap header back by 24 bytes.
struct VIDEOINFOHEADER2 {
    RECT rcSource;
    RECT rcTarget;
    uint32_t dwBitRate;
    uint32_t dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    uint32_t dwInterlaceFlags;
    uint32_t dwCopyProtectFlags;
    uint32_t dwPictAspectRatioX;
    uint32_t dwPictAspectRatioY;
    uint32_t dwControlFlags;
    uint32_t dwReserved2;
    BITMAPINFOHEADER bmiHeader;
};

struct IMediaSample;
struct IMemAllocator;
struct IPin;
struct IBaseFilter;
struct IFilterGraph;
struct IEnumPins;
struct IEnumMediaTypes;
struct IEnumFilters;

enum PIN_DIRECTION : int32_t { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
// TBasicFilter::Run passes through the paused state when it starts from stopped, so pins are
// activated in one place, Pause.
enum FILTER_STATE : int32_t { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

struct PIN_INFO {
    // Handed out with a reference that the caller of QueryPinInfo must release, even if it wanted
    // just the name or direction.
    IBaseFilter* pFilter;
    PIN_DIRECTION dir;
    // Room for 127 characters and the terminating zero; longer names are cut.
    char16_t achName[128];
};
struct FILTER_INFO {
    char16_t achName[128];
    // Carries a reference for the caller to release when not null. It is null for a filter that is
    // in no graph.
    IFilterGraph* pGraph;
};

// Used both as a request and as the answer: SetProperties reports in its second argument what the
// allocator settled on, which may differ from what was asked.
struct ALLOCATOR_PROPERTIES {
    int32_t cBuffers;
    int32_t cbBuffer;
    // Alignment in bytes; 1 asks for none in particular.
    int32_t cbAlign;
    int32_t cbPrefix;
};

// The sample's attributes in one record. IMediaSample2 passes it as raw bytes with a size, so the
// field order and types are part of the contract.
struct AM_SAMPLE2_PROPERTIES {
    uint32_t cbData;
    uint32_t dwTypeSpecificFlags;
    uint32_t dwSampleFlags;
    // Bytes of valid data, as opposed to cbBuffer, the capacity of the buffer.
    int32_t lActual;
    REFERENCE_TIME tStart;
    REFERENCE_TIME tStop;
    uint32_t dwStreamId;
    AM_MEDIA_TYPE* pMediaType;
    uint8_t* pbBuffer;
    int32_t cbBuffer;
};

struct Quality {
    int32_t Type;
    int32_t Proportion;
    REFERENCE_TIME Late;
    REFERENCE_TIME TimeStamp;
};

// No clock exists in the stand-in; the interface is only passed around.
struct IReferenceClock : IUnknown {};

struct IPersist : IUnknown {
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
};
struct IMediaFilter : IPersist {
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Run(REFERENCE_TIME start) = 0;
    virtual HRESULT GetState(uint32_t timeoutMs, FILTER_STATE* state) = 0;
    virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
    virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;
};
// Single inheritance down from IUnknown lets one pointer serve as IPersist, IMediaFilter and
// IBaseFilter, which TBasicFilter::QueryInterface relies on.
struct IBaseFilter : IMediaFilter {
    virtual HRESULT EnumPins(IEnumPins** pins) = 0;
    // Takes the string that IPin::QueryId returns, not a display label chosen elsewhere.
    virtual HRESULT FindPin(const char16_t* id, IPin** pin) = 0;
    virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
    virtual HRESULT JoinFilterGraph(IFilterGraph* graph, const char16_t* name) = 0;
    virtual HRESULT QueryVendorInfo(char16_t** vendorInfo) = 0;
};

struct IPin : IUnknown {
    // Called on the pin that starts the connection. It offers a type to the other pin through
    // ReceiveConnection; mt may be null to leave the choice open.
    virtual HRESULT Connect(IPin* receive, const AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) = 0;
    // Clears one side of a connection. Whoever breaks a connection must call it on both pins.
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT ConnectedTo(IPin** pin) = 0;
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* dir) = 0;
    // The string is in task memory and is the caller's to free with CoTaskMemFree.
    virtual HRESULT QueryId(char16_t** id) = 0;
    // A refusal is S_FALSE, which SUCCEEDED accepts, so compare the result with S_OK.
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes** types) = 0;
    virtual HRESULT QueryInternalConnections(IPin** pins, ULONG* count) = 0;
    virtual HRESULT EndOfStream() = 0;
    // Starts discarding data already delivered; it must be paired with EndFlush before new samples
    // are sent.
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;
};

struct IEnumPins : IUnknown {
    // Gives S_FALSE when fewer than count items were left; fetched then tells how many slots are
    // filled. Each returned pin carries a reference to release.
    virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumPins** clone) = 0;
};
struct IEnumMediaTypes : IUnknown {
    // Each returned type is a separate allocation for the caller to free with DeleteMediaType.
    virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMediaTypes** clone) = 0;
};
struct IEnumFilters : IUnknown {
    virtual HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFilters** clone) = 0;
};

struct IMediaSample : IUnknown {
    virtual HRESULT GetPointer(uint8_t** buffer) = 0;
    // Capacity of the buffer; GetActualDataLength tells how much of it holds data.
    virtual LONG GetSize() = 0;
    virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
    // Takes presentation times in 100-ns units, by pointer. Stream sends them relative to the last
    // seek position.
    virtual HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
    // This and the other Is methods answer S_OK for yes and S_FALSE for no, so SUCCEEDED cannot
    // tell the two apart.
    virtual HRESULT IsSyncPoint() = 0;
    virtual HRESULT SetSyncPoint(BOOL value) = 0;
    virtual HRESULT IsPreroll() = 0;
    virtual HRESULT SetPreroll(BOOL value) = 0;
    virtual LONG GetActualDataLength() = 0;
    virtual HRESULT SetActualDataLength(LONG length) = 0;
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE** mt) = 0;
    virtual HRESULT SetMediaType(AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT IsDiscontinuity() = 0;
    virtual HRESULT SetDiscontinuity(BOOL value) = 0;
    virtual HRESULT GetMediaTime(int64_t* start, int64_t* stop) = 0;
    // Counts stream units rather than time: Stream passes frame or sample numbers here.
    virtual HRESULT SetMediaTime(int64_t* start, int64_t* stop) = 0;
};
// The additions come after the inherited methods, so a pointer to it also works wherever an
// IMediaSample is expected.
struct IMediaSample2 : IMediaSample {
    virtual HRESULT GetProperties(uint32_t size, uint8_t* properties) = 0;
    virtual HRESULT SetProperties(uint32_t size, const uint8_t* properties) = 0;
};

// Expected order of use is SetProperties, Commit, GetBuffer for each sample, then Decommit.
// Completed does the first step and Active the second.
struct IMemAllocator : IUnknown {
    virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
    virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) = 0;
    virtual HRESULT Commit() = 0;
    virtual HRESULT Decommit() = 0;
    // May wait for a free buffer unless flags contain AM_GBF_NOWAIT. The returned sample carries a
    // reference, and releasing it gives the buffer back.
    virtual HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                              uint32_t flags) = 0;
    virtual HRESULT ReleaseBuffer(IMediaSample* sample) = 0;
};

// Not derived from IPin: an output pin reaches it by querying the connected pin, as
// TStreamingPin::Completed does.
struct IMemInputPin : IUnknown {
    virtual HRESULT GetAllocator(IMemAllocator** allocator) = 0;
    // Tells the input pin which allocator the samples will come from, so it belongs after
    // SetProperties has succeeded.
    virtual HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) = 0;
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) = 0;
    // S_OK asks for more; any other result, S_FALSE included, makes Stream stop sending. A
    // receiver that keeps the sample must add its own reference.
    virtual HRESULT Receive(IMediaSample* sample) = 0;
    virtual HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) = 0;
    virtual HRESULT ReceiveCanBlock() = 0;
};

struct IQualityControl : IUnknown {
    virtual HRESULT Notify(IBaseFilter* self, Quality q) = 0;
    virtual HRESULT SetSink(IQualityControl* sink) = 0;
};

struct IMediaEventSink : IUnknown {
    // The meaning of the two parameters depends on the event code.
    virtual HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};

struct IFilterGraph : IUnknown {
    virtual HRESULT AddFilter(IBaseFilter* filter, const char16_t* name) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
    virtual HRESULT EnumFilters(IEnumFilters** filters) = 0;
    virtual HRESULT FindFilterByName(const char16_t* name, IBaseFilter** filter) = 0;
    // Joins exactly these two pins, whereas IGraphBuilder::Connect may put further filters between
    // them.
    virtual HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT Reconnect(IPin* pin) = 0;
    virtual HRESULT Disconnect(IPin* pin) = 0;
    virtual HRESULT SetDefaultSyncSource() = 0;
};
struct IGraphBuilder : IFilterGraph {
    virtual HRESULT Connect(IPin* out, IPin* in) = 0;
    virtual HRESULT Render(IPin* out) = 0;
    virtual HRESULT RenderFile(const char16_t* file, const char16_t* playList) = 0;
    virtual HRESULT AddSourceFilter(const char16_t* file, const char16_t* name,
                                    IBaseFilter** filter) = 0;
};

// The automation interfaces keep only their own methods (no dispatch part).
struct IMediaControl : IUnknown {
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(LONG timeoutMs, OAFilterState* state) = 0;
    virtual HRESULT StopWhenReady() = 0;
};
// Positions are seconds as floating point, unlike the 100-ns integers on samples.
struct IMediaPosition : IUnknown {
    virtual HRESULT get_Duration(REFTIME* length) = 0;
    virtual HRESULT put_CurrentPosition(REFTIME time) = 0;
    virtual HRESULT get_CurrentPosition(REFTIME* time) = 0;
};

// Identifiers.
inline constexpr IID IID_IPersist = MakeGUID("{0000010C-0000-0000-C000-000000000046}");
inline constexpr IID IID_IMediaFilter = MakeGUID("{56A86899-0AD4-11CE-B03A-0020AF0BA770}");
// QueryInterface compares all 16 bytes, so one wrong digit in an identifier turns into
// E_NOINTERFACE at run time, not a build error.
inline constexpr IID IID_IBaseFilter = MakeGUID("{56A86895-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IPin = MakeGUID("{56A86891-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IEnumPins = MakeGUID("{56A86892-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IEnumMediaTypes = MakeGUID("{89C31040-846B-11CE-97D3-00AA0055595A}");
inline constexpr IID IID_IEnumFilters = MakeGUID("{56A86893-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IMediaSample = MakeGUID("{56A8689A-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IMediaSample2 = MakeGUID("{36B73884-C2C8-11CF-8B46-00805F6CEF60}");
inline constexpr IID IID_IMemAllocator = MakeGUID("{56A8689C-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IMemInputPin = MakeGUID("{56A8689D-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IQualityControl = MakeGUID("{56A868A5-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IMediaEventSink = MakeGUID("{56A868A2-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IFilterGraph = MakeGUID("{56A8689F-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IGraphBuilder = MakeGUID("{56A868A9-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IMediaControl = MakeGUID("{56A868B1-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IMediaPosition = MakeGUID("{56A868B2-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IMediaSeeking = MakeGUID("{36B73880-C2C8-11CF-8B46-00805F6CEF60}");

inline constexpr CLSID CLSID_FilterGraph = MakeGUID("{E436EBB3-524F-11CE-9F53-0020AF0BA770}");

inline constexpr GUID MEDIATYPE_Video = MakeGUID("{73646976-0000-0010-8000-00AA00389B71}");
inline constexpr GUID MEDIATYPE_Audio = MakeGUID("{73647561-0000-0010-8000-00AA00389B71}");
inline constexpr GUID MEDIATYPE_Stream = MakeGUID("{E436EB83-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_RGB24 = MakeGUID("{E436EB7D-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_RGB32 = MakeGUID("{E436EB7E-524F-11CE-9F53-0020AF0BA770}");
// Its leading 1 is the same PCM tag that AddAudioType writes to wFormatTag.
inline constexpr GUID MEDIASUBTYPE_PCM = MakeGUID("{00000001-0000-0010-8000-00AA00389B71}");
inline constexpr GUID MEDIASUBTYPE_MPEG1Payload = MakeGUID("{E436EB81-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_MPEG2_VIDEO = MakeGUID("{E06D8026-DB46-11CF-B4D1-00805F6CBBEA}");
inline constexpr GUID MEDIASUBTYPE_MPEG1AudioPayload =
    MakeGUID("{00000050-0000-0010-8000-00AA00389B71}");
inline constexpr GUID FORMAT_VideoInfo = MakeGUID("{05589F80-C356-11CE-BF01-00AA0055595A}");
inline constexpr GUID FORMAT_VideoInfo2 = MakeGUID("{F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA}");
inline constexpr GUID FORMAT_WaveFormatEx = MakeGUID("{05589F81-C356-11CE-BF01-00AA0055595A}");

// Result codes of the filter interfaces.
constexpr HRESULT VFW_E_INVALIDMEDIATYPE = HRESULT(0x80040200);
// The codes have the top bit set, so as signed 32-bit values they are negative and FAILED
// recognises them.
constexpr HRESULT VFW_E_ENUM_OUT_OF_SYNC = HRESULT(0x80040203);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = HRESULT(0x80040204);
constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = HRESULT(0x80040207);
constexpr HRESULT VFW_E_INVALID_DIRECTION = HRESULT(0x80040208);
constexpr HRESULT VFW_E_NOT_CONNECTED = HRESULT(0x80040209);
constexpr HRESULT VFW_E_NO_ALLOCATOR = HRESULT(0x8004020A);
constexpr HRESULT VFW_E_BUFFER_OVERFLOW = HRESULT(0x8004020D);
constexpr HRESULT VFW_E_BADALIGN = HRESULT(0x8004020E);
constexpr HRESULT VFW_E_ALREADY_COMMITTED = HRESULT(0x8004020F);
constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = HRESULT(0x80040210);
constexpr HRESULT VFW_E_NOT_COMMITTED = HRESULT(0x80040211);
constexpr HRESULT VFW_E_SIZENOTSET = HRESULT(0x80040212);
constexpr HRESULT VFW_E_NOT_FOUND = HRESULT(0x80040216);
constexpr HRESULT VFW_E_CANNOT_CONNECT = HRESULT(0x80040217);
constexpr HRESULT VFW_E_CANNOT_RENDER = HRESULT(0x80040218);
constexpr HRESULT VFW_E_NOT_STOPPED = HRESULT(0x80040224);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = HRESULT(0x8004022A);
constexpr HRESULT VFW_E_TIMEOUT = HRESULT(0x8004022E);
constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = HRESULT(0x80040240);
constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = HRESULT(0x80040249);
constexpr HRESULT VFW_E_MEDIA_TIME_NOT_SET = HRESULT(0x80040251);

constexpr uint32_t AM_GBF_NOWAIT = 4;
// Event codes for IMediaEventSink::Notify, not results: being positive, they would pass SUCCEEDED.
constexpr LONG EC_COMPLETE = 1;
constexpr LONG EC_ERRORABORT = 3;

// Media type helpers: a deep copy (the format block in task memory) and its release.
HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src);
// Releases what the record owns, not the record itself, so it suits members and array elements;
// DeleteMediaType is for records from CreateMediaType.
void FreeMediaType(AM_MEDIA_TYPE& mt);
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src);  // task memory, deep
void DeleteMediaType(AM_MEDIA_TYPE* mt);

// The generic source filter and the fixed MPEG chain's filters.
#include "platform/dshow/SourceFilters.h"

#include <mutex>

namespace dshow {
namespace {

constexpr char kMpegDemuxer[] = "mpeg";

// The demultiplexer of the fixed chain's splitter for a file: elementary MPEG video, MPEG audio
// and AC-3 files by their own, everything else as a system stream.
const char* SplitterDemuxer(const std::string& path) {
    static constexpr const char* kElementary[] = {"mpegvideo", "mp3", "ac3"};
    const std::string probed = TMediaDecoder::ProbedFormatName(path);
    // Returns the table's literal, not the probed string's characters: the pins keep this pointer
    // long after the local string is gone.
    for (const char* name : kElementary)
        if (probed == name) return name;
    return kMpegDemuxer;
}

// Carries just the path. The file is not opened here, so an unreadable one shows up when a
// splitter is connected.
class TFileReader : public TBasicFilter {
public:
    TFileReader(std::string path, const std::u16string& name)
        : TBasicFilter(CLSID_AsyncReader, name), Path(std::move(path)) {
        auto pin = std::make_unique<TBasicPin>(this, PINDIR_OUTPUT, u"Output");
        pin->Types.push_back(PlainType(MEDIATYPE_Stream, GUID_NULL));
        Pins.push_back(std::move(pin));
    }
    std::string Path;
};

// The file and stream behind a splitter's output.
class TSplitterPin : public TBasicPin {
public:
    TSplitterPin(TBasicFilter* f, std::u16string name, std::string path, int stream, const char* demuxer)
        : TBasicPin(f, PINDIR_OUTPUT, std::move(name)), Path(std::move(path)), Stream(stream), Demuxer(demuxer) {}
    std::string Path;
    int Stream;
    const char* Demuxer;  // a static name
};

// Finds the filter behind a pin, or null when it is of another type. QueryPinInfo hands out a
// counted reference, which is released here, so the result is borrowed: use it while something
// else keeps the filter alive.
template <class T>
T* OwnerOf(IPin* pin) {
    PIN_INFO info{};
    if (!pin || FAILED(pin->QueryPinInfo(&info)) || !info.pFilter) return nullptr;
    T* owner = dynamic_cast<T*>(info.pFilter);
    info.pFilter->Release();
    return owner;
}

// The output pins depend on the file's contents, so they are made in Completed, from the reader
// found at the other end of the connection.
class TSplitterInput : public TBasicPin {
public:
    TSplitterInput(TBasicFilter* f, bool mpeg1Only)
        : TBasicPin(f, PINDIR_INPUT, u"Input"), mpeg1Only_(mpeg1Only) {
        Types.push_back(PlainType(MEDIATYPE_Stream, GUID_NULL));
    }
    bool Completed() override {
        auto* reader = OwnerOf<TFileReader>(Peer());
        if (!reader) return false;
        // The same demultiplexer lists the streams and goes into each pin, because the stream
        // indices are those it assigned.
        const char* demuxer = SplitterDemuxer(reader->Path);
        const auto streams = TMediaDecoder::Streams(reader->Path, demuxer);
        bool any = false;
        for (const auto& s : streams) {
            // The MPEG-1 splitter passes over other video here and audio other than MPEG audio
            // below. A file with MPEG-2 video and AC-3 sound thus gives it no pins, and Completed
            // answers false.
            if (mpeg1Only_ && s.Video && !s.Mpeg1Video) continue;
            GUID major = s.Video ? MEDIATYPE_Video : MEDIATYPE_Audio;
            GUID sub = s.Mpeg1Video   ? MEDIASUBTYPE_MPEG1Payload
                       : s.Mpeg2Video ? MEDIASUBTYPE_MPEG2_VIDEO
                       : s.MpegAudio  ? MEDIASUBTYPE_MPEG1AudioPayload
                       : s.Video      ? GUID_NULL
                                      : MEDIASUBTYPE_DOLBY_AC3;
            if (mpeg1Only_ && !s.Video && !s.MpegAudio) continue;
            auto pin = std::make_unique<TSplitterPin>(
                filter_, (s.Video ? u"Video " : u"Audio ") + ToWide(std::to_string(s.Index)),
                reader->Path, s.Index, demuxer);
            pin->Types.push_back(PlainType(major, sub));
            filter_->Pins.push_back(std::move(pin));
            any = true;
        }
        return any;
    }

private:
    bool mpeg1Only_;
};

// Reads no compressed data from its peer. It takes the path, stream index and demultiplexer name
// from the splitter's pin and gives them to an output pin of its own, so the source must be a
// TSplitterPin.
class TDecoderInput : public TBasicPin {
public:
    TDecoderInput(TBasicFilter* f, bool video) : TBasicPin(f, PINDIR_INPUT, u"In"), video_(video) {}
    bool Completed() override {
        auto* source = dynamic_cast<TSplitterPin*>(Peer());
        if (!source) return false;
        auto out = std::make_unique<TStreamingPin>(filter_, u"Out", source->Path, source->Stream,
                                                   source->Demuxer, video_);
        // An output that cannot be used is destroyed with out, and the filter keeps its pins
        // unchanged.
        if (!out->Usable()) return false;
        filter_->Pins.push_back(std::move(out));
        return true;
    }

private:
    bool video_;
};

// The filter is created first because its pin needs the pointer to it; the filter then owns the
// pin.
TBasicFilter* MakeSplitter(const CLSID& clsid, bool mpeg1Only) {
    auto* f = new TBasicFilter(clsid, u"");
    f->Pins.push_back(std::make_unique<TSplitterInput>(f, mpeg1Only));
    return f;
}

// The subtypes become the input pin's media types, and video sets both their major type and the
// kind of output made on connection.
TBasicFilter* MakeDecoder(const CLSID& clsid, bool video, std::initializer_list<GUID> subtypes) {
    auto* f = new TBasicFilter(clsid, u"");
    auto in = std::make_unique<TDecoderInput>(f, video);
    for (const GUID& s : subtypes) {
        in->Types.push_back(PlainType(video ? MEDIATYPE_Video : MEDIATYPE_Audio, s));
    }
    f->Pins.push_back(std::move(in));
    return f;
}

IUnknown* MakeMPEG1Splitter() { return MakeSplitter(CLSID_MPEG1Splitter, true); }
IUnknown* MakeMPEG2Splitter() { return MakeSplitter(CLSID_MPEG2Splitter, false); }
IUnknown* MakeMPEG1VideoDecoder() {
    return MakeDecoder(CLSID_MPEG1VideoDecoder, true, {MEDIASUBTYPE_MPEG1Payload});
}
IUnknown* MakeMPEG1AudioDecoder() {
    return MakeDecoder(CLSID_MPEG1AudioDecoder, false, {MEDIASUBTYPE_MPEG1AudioPayload});
}
IUnknown* MakeMPEG2VideoDecoder() {
    // MPEG-1 video is listed too, since the MPEG-2 splitter also offers such streams and labels
    // them with that subtype.
    return MakeDecoder(CLSID_MPEG2VideoDecoder, true,
                       {MEDIASUBTYPE_MPEG2_VIDEO, MEDIASUBTYPE_MPEG1Payload});
}
IUnknown* MakeMPEG2AudioDecoder() {
    return MakeDecoder(CLSID_MPEG2AudioDecoder, false,
                       {MEDIASUBTYPE_MPEG1AudioPayload, MEDIASUBTYPE_DOLBY_AC3,
                        MEDIASUBTYPE_DVD_LPCM_AUDIO});
}

}  // namespace

// Offers decoded streams directly, without splitter or decoder filters. Null means that no stream
// was found or that none could be used.
TBasicFilter* CreateMediaFileSource(const std::string& path, const std::u16string& name) {
    const auto streams = TMediaDecoder::Streams(path, nullptr);
    if (streams.empty()) return nullptr;
    auto* f = new TBasicFilter(CLSID_MediaFileSource, name);
    for (const auto& s : streams) {
        auto pin = std::make_unique<TStreamingPin>(
            f, (s.Video ? u"Video " : u"Audio ") + ToWide(std::to_string(s.Index)), path, s.Index,
            nullptr, s.Video);
        // Streams that cannot be used are left out, but names keep the file's own indices: if
        // stream 1 fails, the pins may be Video 0 and Audio 2.
        if (pin->Usable()) f->Pins.push_back(std::move(pin));
    }
    if (f->Pins.empty()) {
        // Gives up the creation reference; the filter is counted, so it is released and not
        // deleted.
        f->Release();
        return nullptr;
    }
    return f;
}

// Does not look into the file, unlike CreateMediaFileSource, so a result here does not mean that
// the file can be read.
TBasicFilter* CreateFileReader(const std::string& path, const std::u16string& name) {
    return new TFileReader(path, name);
}

void RegisterChainClasses() {
    static std::once_flag once;
    // Repeated calls do nothing, and a call made during the first one waits until the six classes
    // are registered.
    std::call_once(once, [] {
        com::RegisterClass(CLSID_MPEG1Splitter, MakeMPEG1Splitter);
        com::RegisterClass(CLSID_MPEG2Splitter, MakeMPEG2Splitter);
        com::RegisterClass(CLSID_MPEG1VideoDecoder, MakeMPEG1VideoDecoder);
        com::RegisterClass(CLSID_MPEG1AudioDecoder, MakeMPEG1AudioDecoder);
        com::RegisterClass(CLSID_MPEG2VideoDecoder, MakeMPEG2VideoDecoder);
        com::RegisterClass(CLSID_MPEG2AudioDecoder, MakeMPEG2AudioDecoder);
    });
}

}  // namespace dshow

// The DirectShow reader plug-ins: opening, offsets, and frame and sample reads over the two
// sample sources of a file.
#include "Library/source/DSReader.h"

#include "Library/source/ShortSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "Library/demux/MPEGDemultiplexerStream.h"
#include "Library/dshow/DSGetSample.h"
#include "platform/dshow/MediaDecoder.h"
#include "platform/vcl/SysUtils.h"

using dshowlib::TDSGetSample;
using dshowlib::TDSSampleRecord;

namespace {

// One row per plug-in. The two kind numbers go to ProbeDSStreams, to TDSGetSample and to the
// availability test at registration, so a row's numbers have to agree with the cases handled
// there.
struct TReaderRow {
    const char* key;
    int32_t priority;
    TFsrv_GUID group;
    int32_t groupOrder;
    const char* name;
    const char* filter;
    int videoKind, audioKind;
};

constexpr TFsrv_GUID kMpeg2Group = {
    0x14520E29u, 0xA215, 0x4F6D, {0x84, 0xFB, 0x6A, 0x34, 0xEE, 0xB3, 0x90, 0x7F}};
constexpr char kMovieFilter[] = "Movie file(*.avi;*.asf)|*.avi;*.asf";
constexpr char kMpeg1Filter[] = "MPEG-1 file(*.mpg;*.mpeg)|*.mpg;*.mpeg";
constexpr char kMpeg2Filter[] = "MPEG-2 file(*.mpg;*.mpeg)|*.mpg;*.mpeg";

// The position in this table is the reader number that the templates below take as their argument.
// Row 0 has a special place: it is registered without a decoder test, and its kinds 0 and 0 accept
// a file when no demultiplexing kind opens it.
const TReaderRow kRows[kDSReaderCount] = {
    {"DSHOW", -1, {}, 0, "DirectShow Multimedia File Reader", kMovieFilter, 0, 0},
    {"MSMPEG", 0, {}, 0, "Microsoft MPEG-1 Decoder", kMpeg1Filter, 1, 2},
    {"SONYMPEG", 0, kMpeg2Group, 10, "Sony MPEG-2 Decoder", kMpeg2Filter, 3, 4},
    {"LIGOSMPEG", 0, kMpeg2Group, 9, "Ligos MPEG-2 Decoder", kMpeg2Filter, 5, 6},
    {"CLMPEG", 0, kMpeg2Group, 8, "CyberLink MPEG-2 Decoder", kMpeg2Filter, 7, 8},
};

// State of one open file, made by OpenWith and handed out as an integer handle until CloseFile.
// Picture and sound have a lock, a source and a held record each, so a video read and an audio
// read can run at the same time.
struct TDSReaderHandle {
    int32_t StreamMask = 0;
    std::recursive_mutex VideoLock, AudioLock;
    std::unique_ptr<TDSGetSample> Video;
    // The record taken from Video and kept between reads, so that repeated or following frames
    // need no seek. It goes back through ReleaseSample before another is taken; null means none is
    // held.
    TDSSampleRecord* VideoRecord = nullptr;
    // Source index of the last seek. NeedsSeek uses it to accept a record that begins later than
    // the frame sought.
    int64_t VideoSeekTarget = 0;
    const BITMAPINFOHEADER* VideoFormat = nullptr;
    // Source index of the caller's frame 0: added to requested positions and subtracted from
    // counts. AudioOffset does the same in sample frames.
    int64_t VideoOffset = 0;
    std::unique_ptr<TDSGetSample> Audio;
    TDSSampleRecord* AudioRecord = nullptr;
    int64_t AudioSeekTarget = 0;
    WAVEFORMATEX AudioFormat{};
    uint8_t SilenceByte = 0;
    int64_t AudioOffset = 0;
    // What was really decoded, to tell a source cut short from a container's rounding.
    std::string FileName;
    // Highest source index taken so far. It starts at -1 so that "last index plus one" gives zero
    // frames when nothing was decoded.
    int64_t VideoLastIndex = -1;
    // Source position just after the last decoded sample frame, while AudioUnit is the size of the
    // largest record seen.
    int64_t AudioEnd = 0;
    int64_t AudioUnit = 0;
    std::once_flag ReachOnce;
    bool ReachesStatedEnd = false;  // some stream of the file goes on to the stated length
    // The file states no length and the stream's packets gave none either.
    bool VideoNoLength = false, AudioNoLength = false;
};

// Frames past the last decoded one, and sample frames past the last decoded sound (at least one
// decoded unit), that count as the container's rounding rather than a missing part.
constexpr int64_t kShortVideoSlack = 2;
// In sample frames, so about 93 ms at 44100 Hz.
constexpr int64_t kShortAudioSlack = 4096;

// Reads may jump backwards, so the mark is raised and never lowered; otherwise a seek to the start
// would make a whole file look short.
void NoteVideoRecord(TDSReaderHandle* h, const TDSSampleRecord* rec) {
    if (rec && rec->Index > h->VideoLastIndex) h->VideoLastIndex = rec->Index;
}

void NoteAudioRecord(TDSReaderHandle* h, const TDSSampleRecord* rec) {
    if (!rec) return;
    h->AudioEnd = std::max<int64_t>(h->AudioEnd, rec->Index + int64_t(rec->Count));
    h->AudioUnit = std::max<int64_t>(h->AudioUnit, int64_t(rec->Count));
}

// How far short of the container's stated length the longest stream may end, and the file still
// count as whole: containers state their length to the millisecond or the frame.
constexpr double kStatedEndSlackSeconds = 0.25;

// A stream that ends while another stream of the file goes on to the container's stated length
// has simply ended (streams of a file are seldom of one length, and a container without a length
// per stream states the longest); only when every stream stops short of it was the file cut.
bool AnotherStreamGoesOn(TDSReaderHandle* h) {
    // Video and audio reads hold different locks and can both arrive here, hence the once flag. If
    // Reach throws, the flag stays unset, the read fails through Guard and a later read asks
    // again.
    std::call_once(h->ReachOnce, [h] {
        const dshow::TFileReach reach = dshow::TMediaDecoder::Reach(h->FileName, nullptr);
        // With 60 seconds stated, a stream ending at 59.8 counts as reaching the end, since the
        // limit is 59.75. Without a stated length the answer is false.
        h->ReachesStatedEnd = reach.StatedSeconds > 0 &&
                              reach.LastEndSeconds >= reach.StatedSeconds - kStatedEndSlackSeconds;
    });
    return h->ReachesStatedEnd;
}

// The stream has ended at its last decoded unit and position p lies beyond the tail allowed.
void CheckVideoEnd(TDSReaderHandle* h, int64_t f) {
    // The cheap comparison comes first, so the file is examined only once a read has passed the
    // tail. With last index 99, frames up to 101 pass without a report.
    if (f <= h->VideoLastIndex + kShortVideoSlack || AnotherStreamGoesOn(h)) return;
    // Both counts are turned into the caller's numbering: last index 99 with offset 3 gives 97
    // frames present. The maximum keeps the count from going negative when nothing after the
    // offset was decoded.
    ReportShortSource({h->FileName, true, std::max<int64_t>(h->VideoLastIndex + 1 - h->VideoOffset, 0),
                       h->Video->FrameCount() - h->VideoOffset, 0});
}

void CheckAudioEnd(TDSReaderHandle* h, int64_t p) {
    // The tail is the larger of the fixed slack and one decoded unit, so a format with units of
    // 8192 sample frames is allowed 8192.
    if (p <= h->AudioEnd + std::max(kShortAudioSlack, h->AudioUnit) || AnotherStreamGoesOn(h)) return;
    ReportShortSource({h->FileName, false, std::max<int64_t>(h->AudioEnd - h->AudioOffset, 0),
                       h->Audio->FrameCount() - h->AudioOffset, int64_t(h->AudioFormat.nSamplesPerSec)});
}

// A stream without any length: its file states none and its packets give none (a file of
// headers alone). Asked only of a stream whose length came out as nothing.
bool NoLengthFound(const std::string& fileName) {
    return dshow::TMediaDecoder::Reach(fileName, nullptr).StatedSeconds <= 0;
}

void ReportNoLength(const TDSReaderHandle* h, bool video) {
    TShortSourceReport report;
    report.FileName = h->FileName;
    report.Video = video;
    report.NoLength = true;
    ReportShortSource(report);
}

// Held records go back to their sources first, because deleting the handle destroys those sources.
void FreeHandle(TDSReaderHandle* h) {
    if (h->Video) h->Video->ReleaseSample(h->VideoRecord);
    if (h->Audio) h->Audio->ReleaseSample(h->AudioRecord);
    delete h;
}

// Turns any exception into a failure code, so that none leaves through the plug-in function table.
// This includes exceptions from the short-source reports, which then make the read itself fail.
template <class F>
int32_t Guard(F&& body) {
    try {
        return body();
    } catch (...) {
        return FSRV_E_FAIL;
    }
}

// A kind opens when demultiplexing its first stream succeeds.
struct TKindFacts {
    bool opens = false;
    uint8_t systemType = 0;
    bool mpeg2 = false;
};

// Failure to open is an ordinary answer here, so exceptions are swallowed and the facts keep their
// defaults. The stream lives inside the try block and is closed before the result is used.
TKindFacts ProbeKind(const std::string& fileName, uint8_t kind) {
    TKindFacts f;
    try {
        auto stream = TMPEGDemultiplexerStream::CreateFromFile(Utf8ToWide(fileName), false, 0, kind);
        f.opens = true;
        f.systemType = stream->Mode();
        f.mpeg2 = kind == 0 && stream->Info().Video.MPEG2 != 0;
    } catch (...) {
    }
    return f;
}

// Opens what the probe promises, each stream in its own try block so that a failing one does not
// stop the other from being tried. The caller's handle is written on success alone.
int32_t OpenWith(int reader, const char* fileName, uintptr_t* handle) {
    if (!handle) return FSRV_E_FAIL;
    return Guard([&]() -> int32_t {
        const TReaderRow& row = kRows[reader];
        auto* h = new TDSReaderHandle;
        h->FileName = fileName;
        const TDSStreamProbe probe = ProbeDSStreams(fileName, row.videoKind, row.audioKind);
        if (probe.Video) {
            try {
                h->Video = std::make_unique<TDSGetSample>(
                    fileName, dshowlib::KindBit(dshowlib::kKindRGB24), uint8_t(row.videoKind), 2);
                // The rate comes from the file: one the stream record cannot hold (millionths
                // of a frame a second, 32 bits) is no rate, and the video is not offered.
                const double fps = h->Video->FrameRate();
                // Written as a negated range so that a NaN rate fails too. The upper bound keeps
                // the later multiplication within 32 bits: 4294 gives 4294000000, below
                // 4294967295.
                if (!(fps >= 0.000001 && fps <= 4294.0)) throw std::range_error("frame rate");
                h->StreamMask |= FSRV_STREAM_VIDEO;
                h->VideoFormat = reinterpret_cast<const BITMAPINFOHEADER*>(h->Video->Format());
                // NoLengthFound examines the file again, so it is asked only when the source gives
                // no positive duration.
                h->VideoNoLength = !(h->Video->Duration() > 0) && NoLengthFound(fileName);
            } catch (...) {
                h->Video.reset();
            }
        }
        if (probe.Audio) {
            try {
                h->Audio = std::make_unique<TDSGetSample>(
                    fileName, dshowlib::KindBit(dshowlib::kKindPCM), uint8_t(row.audioKind), 2);
                std::memcpy(&h->AudioFormat, h->Audio->Format(), sizeof(WAVEFORMATEX));
                // The rate is a divisor in the offset calculation below, so zero has to be refused
                // here.
                if (h->AudioFormat.nSamplesPerSec == 0) throw std::range_error("sample rate");
                h->StreamMask |= FSRV_STREAM_AUDIO;
                // PCM of up to 8 bits is unsigned with its middle at 128; wider samples are signed
                // and silent at 0.
                h->SilenceByte = h->AudioFormat.wBitsPerSample <= 8 ? 128 : 0;
                h->AudioNoLength = !(h->Audio->Duration() > 0) && NoLengthFound(fileName);
            } catch (...) {
                h->Audio.reset();
            }
        }
        if (h->StreamMask == 0) {
            FreeHandle(h);
            return FSRV_E_FAIL;
        }
        // A stream on its own starts at its first sample, so the caller sees no leading gap.
        if (h->Video && !h->Audio) {
            h->VideoOffset = h->Video->FirstIndex();
        } else if (h->Audio && !h->Video) {
            h->AudioOffset = h->Audio->FirstIndex();
        } else {
            // With both streams, one common start keeps them in step: the earlier of the two,
            // rounded down to a whole unit of the slower rate. At 25 fps and 48000 Hz, with sound
            // from 24000 (0.5 s) and video from 15 (0.6 s), k is 12, so the offsets are frame 12
            // and sample 23040, both 0.48 s.
            const double rate = h->AudioFormat.nSamplesPerSec, fps = h->Video->FrameRate();
            const double s =
                std::min(double(h->Audio->FirstIndex()) / rate, double(h->Video->FirstIndex()) / fps);
            const double u = std::min(rate, fps);
            const double k = std::trunc(s * u);
            // The added 0.1 keeps a product such as 11.9999999 from being cut to 11.
            h->VideoOffset = int64_t(k / u * fps + 0.1);
            h->AudioOffset = int64_t(k / u * rate + 0.1);
        }
        *handle = reinterpret_cast<uintptr_t>(h);
        return FSRV_S_OK;
    });
}

template <int Reader>
int32_t OpenFile(const char* fileName, uintptr_t* handle) {
    return OpenWith(Reader, fileName, handle);
}

int32_t CloseFile(uintptr_t handle) {
    if (!handle) return FSRV_S_OK;
    return Guard([&] {
        FreeHandle(reinterpret_cast<TDSReaderHandle*>(handle));
        return FSRV_S_OK;
    });
}

// The caller sets Size beforehand, and it must match exactly; a record of another layout is
// refused before anything is written to it.
int32_t GetFileInfo(uintptr_t handle, TFsrv_FileInfoRecord* info) {
    if (!handle || !info || info->Size != int32_t(sizeof *info)) return FSRV_E_FAIL;
    info->StreamMask = reinterpret_cast<TDSReaderHandle*>(handle)->StreamMask;
    return FSRV_S_OK;
}

// The type behind info depends on kind, so kind must name a single stream. A combination of bits
// may pass the mask test but matches neither branch and fails at the end.
int32_t GetStreamInfo(uintptr_t handle, int32_t kind, void* info) {
    if (!handle || !info) return FSRV_E_FAIL;
    auto* h = reinterpret_cast<TDSReaderHandle*>(handle);
    if (!(h->StreamMask & kind)) return FSRV_E_FAIL;
    if (kind == FSRV_STREAM_VIDEO) {
        auto* v = static_cast<TFsrv_VideoStreamInfo*>(info);
        if (v->Size != int32_t(sizeof *v)) return FSRV_E_FAIL;
        v->FrameCount = h->Video->FrameCount() - h->VideoOffset;
        // The rate is a fraction over one million, cut and not rounded: 30000/1001 fps becomes
        // 29970029/1000000.
        v->Rate = uint32_t(std::trunc(h->Video->FrameRate() * 1000000.0));
        v->Scale = 1000000;
        v->Width = h->VideoFormat->biWidth;
        v->Height = h->VideoFormat->biHeight;
        v->BitCount = 24;
        return FSRV_S_OK;
    }
    if (kind == FSRV_STREAM_AUDIO) {
        auto* a = static_cast<TFsrv_AudioStreamInfo*>(info);
        if (a->Size != int32_t(sizeof *a)) return FSRV_E_FAIL;
        a->SampleCount = h->Audio->FrameCount() - h->AudioOffset;
        a->Rate = h->AudioFormat.nSamplesPerSec;
        a->Scale = 1;
        a->Channels = h->AudioFormat.nChannels;
        a->BitsPerSample = h->AudioFormat.wBitsPerSample;
        a->BlockAlign = h->AudioFormat.nBlockAlign;
        return FSRV_S_OK;
    }
    return FSRV_E_FAIL;
}

// Whether the held record (and the next) answer position f without a seek.
bool NeedsSeek(const TDSSampleRecord* held, const TDSSampleRecord* next, int64_t f,
               int64_t seekTarget, int64_t slack) {
    // The held record answers f when it starts at or before f, when it is the stream's first frame
    // and nothing earlier exists, or when a seek landed on it and f is not before the place
    // sought.
    const bool answers = held && (f >= held->Index || held->IsFirstFrame ||
                                  (held->FirstAfterSeek && f >= seekTarget));
    // A target a little ahead is reached by reading on; one further away is sought. With slack 10
    // and the next record at 50, position 60 is read through to and 61 causes a seek.
    return !answers || (next && next->Index + slack < f);
}

// Finds the record shown at the requested frame and copies it out as rows from top to bottom. The
// lock covers the whole read, since the held record and the source position belong to it.
int32_t ReadVideo(TDSReaderHandle* h, TFsrv_VideoReadRequest* r) {
    std::lock_guard guard(h->VideoLock);
    if (r->Size > int32_t(sizeof *r) || r->Frame < 0 || !r->Buffer || r->Pitch == 0) {
        return FSRV_E_FAIL;
    }
    if (r->Frame >= h->Video->FrameCount() - h->VideoOffset) return FSRV_E_FAIL;
    // Its one frame stands for no length: the encode must not pass it off as the whole file.
    if (h->VideoNoLength) ReportNoLength(h, true);
    TDSGetSample& src = *h->Video;
    const int64_t f = r->Frame + h->VideoOffset;
    if (!h->VideoRecord) h->VideoRecord = src.TakeSample();
    if (NeedsSeek(h->VideoRecord, src.PeekSample(), f, h->VideoSeekTarget, 10)) {
        src.ReleaseSample(h->VideoRecord);
        h->VideoRecord = nullptr;
        // Remembered so that the same request does not seek again. If a seek to 100 lands on 103,
        // frames 100 to 102 are answered by that record, while 99 needs a new seek.
        h->VideoSeekTarget = f;
        src.Seek(f);
    }
    // Steps forward until the held record covers f, that is, until the next one starts after f.
    // With records at 10 and 12, frames 10 and 11 both come from the first.
    for (;;) {
        if (!h->VideoRecord) h->VideoRecord = src.TakeSample();
        // Noted before the end test below, which measures from the last decoded index.
        NoteVideoRecord(h, h->VideoRecord);
        const TDSSampleRecord* next = src.PeekSample();
        if (!next || !h->VideoRecord) {
            // The stream's last frame holds; past a small tail the source was cut short.
            if (!next) CheckVideoEnd(h, f);
            break;
        }
        const TDSSampleRecord* held = h->VideoRecord;
        if ((held->FirstAfterSeek || f >= held->Index) && f < next->Index) break;
        src.ReleaseSample(h->VideoRecord);
        h->VideoRecord = nullptr;
    }
    const BITMAPINFOHEADER& bi = *h->VideoFormat;
    const int32_t height = std::abs(bi.biHeight);
    // Bitmap rows are padded to four bytes: five pixels of 24 bits take 15 bytes but a stride of
    // 16. The output gets the 15 bytes and is spaced by the caller's pitch.
    const int64_t stride = (int64_t(bi.biBitCount) * bi.biWidth + 31) / 32 * 4;
    const size_t rowBytes = size_t(bi.biWidth) * 3;
    auto* out = static_cast<uint8_t*>(r->Buffer);
    for (int32_t row = 0; row < height; ++row) {
        uint8_t* dst = out + int64_t(row) * r->Pitch;
        const TDSSampleRecord* rec = h->VideoRecord;
        // A positive biHeight means the rows are stored from the bottom up, so with 480 rows
        // output row 0 is stored row 479.
        const int32_t srcRow = bi.biHeight > 0 ? height - 1 - row : row;
        // A row that does not lie wholly inside the record, or has no record at all, comes out
        // black instead of being read past the data.
        if (rec && (srcRow + 1) * stride <= int64_t(rec->Size)) {
            std::memcpy(dst, rec->Data + srcRow * stride, rowBytes);
        } else {
            std::memset(dst, 0, rowBytes);
        }
    }
    return FSRV_S_OK;
}

// Fills the buffer from successive records, with silence in the gaps. Count, Result and positions
// are in sample frames; BufferSize and written are in bytes.
int32_t ReadAudio(TDSReaderHandle* h, TFsrv_AudioReadRequest* r) {
    std::lock_guard guard(h->AudioLock);
    if (r->Size > int32_t(sizeof *r) || !r->Buffer || r->BufferSize == 0) return FSRV_E_FAIL;
    TDSGetSample& src = *h->Audio;
    const int64_t total = src.FrameCount();
    const int64_t blockAlign = h->AudioFormat.nBlockAlign;
    const int64_t rate = h->AudioFormat.nSamplesPerSec;
    int64_t p = r->Start + h->AudioOffset;
    // Cleared before the range test, so a request outside the stream succeeds with nothing
    // delivered.
    r->Result = 0;
    if (h->AudioNoLength) ReportNoLength(h, false);
    if (r->Start < 0 || p >= total || r->Count <= 0 || blockAlign <= 0) return FSRV_S_OK;
    if (!h->AudioRecord) h->AudioRecord = src.TakeSample();
    // Up to a quarter of a second ahead is read through without a seek, 12000 sample frames at
    // 48000 Hz.
    if (NeedsSeek(h->AudioRecord, src.PeekSample(), p, h->AudioSeekTarget, rate / 4)) {
        src.ReleaseSample(h->AudioRecord);
        h->AudioRecord = nullptr;
        // Aims an eighth of a second early to leave room for a seek that lands late. The loop then
        // drops records that end before p.
        h->AudioSeekTarget = std::max<int64_t>(0, p - rate / 8);
        src.Seek(h->AudioSeekTarget);
    }
    auto* out = static_cast<uint8_t*>(r->Buffer);
    int64_t written = 0;
    while (r->Result < r->Count && written < r->BufferSize) {
        if (!h->AudioRecord) h->AudioRecord = src.TakeSample();
        const TDSSampleRecord* rec = h->AudioRecord;
        NoteAudioRecord(h, rec);
        if (!rec) {
            CheckAudioEnd(h, p);
            break;
        }
        int64_t length;
        const uint8_t* from = nullptr;
        // The record begins after p: the gap is filled with silence up to its start, and the next
        // pass copies from the record itself.
        if (p < rec->Index) {
            length = rec->Index - p;
        } else if (p < rec->Index + int64_t(rec->Count)) {
            // A record at 1000 with 500 sample frames, read from 1200, gives 300 and starts 200
            // blocks into its data.
            length = rec->Index + rec->Count - p;
            from = rec->Data + (p - rec->Index) * blockAlign;
        } else if (src.PeekSample()) {
            src.ReleaseSample(h->AudioRecord);
            h->AudioRecord = nullptr;
            continue;
        } else {
            // Silence up to the stated length; past a small tail the source was cut short.
            length = total - p;
            // Tests the place this request would reach, not where it starts, so a read that begins
            // inside the allowed tail but runs beyond it is noticed.
            CheckAudioEnd(h, std::min(total, p + std::min<int64_t>(length, r->Count - r->Result)));
        }
        // Never more than asked: a larger buffer is room, not a request.
        const int64_t n = std::min({length, total - p, (int64_t(r->BufferSize) - written) / blockAlign,
                                    int64_t(r->Count) - r->Result});
        // Less than one block of room leaves n at zero, and without this exit the loop would never
        // end.
        if (n <= 0) break;
        if (from) {
            std::memcpy(out + written, from, size_t(n * blockAlign));
        } else {
            std::memset(out + written, h->SilenceByte, size_t(n * blockAlign));
        }
        written += n * blockAlign;
        r->Result += int32_t(n);
        p += n;
    }
    return FSRV_S_OK;
}

int32_t ReadData(uintptr_t handle, int32_t kind, void* request) {
    if (!handle || !request) return FSRV_E_FAIL;
    auto* h = reinterpret_cast<TDSReaderHandle*>(handle);
    if (!(h->StreamMask & kind)) return FSRV_E_FAIL;
    return Guard([&] {
        return kind == FSRV_STREAM_VIDEO
                   ? ReadVideo(h, static_cast<TFsrv_VideoReadRequest*>(request))
                   : ReadAudio(h, static_cast<TFsrv_AudioReadRequest*>(request));
    });
}

// The function type has no parameter for the reader, so each reader gets its own instance with the
// row number compiled in. snprintf cuts a long text to the field and still terminates it.
template <int Reader>
int32_t GetPluginInfo(TFsrv_PluginInfoRecord* info) {
    if (!info || info->Size != int32_t(sizeof *info)) return FSRV_E_FAIL;
    info->Version = 2;
    info->PluginType = 1;
    info->Support = 3;
    std::snprintf(info->Name, sizeof info->Name, "%s", kRows[Reader].name);
    std::snprintf(info->Filter, sizeof info->Filter, "%s", kRows[Reader].filter);
    return FSRV_S_OK;
}

// OpenFile alone depends on the reader; the other functions work from the handle.
template <int Reader>
int32_t GetPluginFunc(TFsrv_PluginFuncTable* table) {
    if (!table || table->Size != int32_t(sizeof *table)) return FSRV_E_FAIL;
    table->OpenFile = OpenFile<Reader>;
    table->CloseFile = CloseFile;
    table->GetFileInfo = GetFileInfo;
    table->GetStreamInfo = GetStreamInfo;
    table->ReadData = ReadData;
    return FSRV_S_OK;
}

template <int Reader>
TFsrv_PluginClass MakeClass() {
    TFsrv_PluginClass c;
    c.GetPluginInfo = GetPluginInfo<Reader>;
    c.GetPluginFunc = GetPluginFunc<Reader>;
    c.Priority = kRows[Reader].priority;
    c.Name = kRows[Reader].key;
    c.GroupGUID = kRows[Reader].group;
    c.GroupOrder = kRows[Reader].groupOrder;
    return c;
}

// Built from kRows, which must stay defined above it in this file. Registration and unregistration
// both use these same objects.
const TFsrv_PluginClass kClasses[kDSReaderCount] = {MakeClass<0>(), MakeClass<1>(), MakeClass<2>(),
                                                    MakeClass<3>(), MakeClass<4>()};

}  // namespace

// The index is not tested: it must be from 0 to kDSReaderCount - 1.
const TFsrv_PluginClass& DSReaderClass(int reader) { return kClasses[reader]; }

// Decides from the demultiplexer's findings whether the given video and audio kinds suit the file,
// without creating a decoder. A kind number with no case here leaves its answer at the default.
TDSStreamProbe ProbeDSStreams(const std::string& fileName, int v, int a) {
    TKindFacts kinds[5];
    // All five are tried at each call, so a probe costs five attempts to open the file. Kind 0
    // answers for video, kinds 1 and 2 for audio.
    for (uint8_t k = 0; k < 5; ++k) kinds[k] = ProbeKind(fileName, k);
    auto noneOpens = [&] {
        return std::none_of(std::begin(kinds), std::end(kinds),
                            [](const TKindFacts& f) { return f.opens; });
    };
    // System type 1 is accepted by both families, so for video the mpeg2 flag makes the choice:
    // type 1 with the flag set refuses kind 1 and accepts kind 3.
    auto systemIn = [](const TKindFacts& f, uint8_t x, uint8_t y) {
        return f.opens && (f.systemType == x || f.systemType == y);
    };
    TDSStreamProbe probe;
    if (v == 0) {
        probe.Video = noneOpens();
    } else if (v == 1) {
        probe.Video = systemIn(kinds[0], 1, 2) && !kinds[0].mpeg2;
    } else if (v == 3 || v == 5 || v == 7 || v == 9 || v == 11) {
        probe.Video = systemIn(kinds[0], 1, 3) && kinds[0].mpeg2;
    }
    if (a == 0) {
        probe.Audio = noneOpens();
    } else if (a == 2) {
        probe.Audio = systemIn(kinds[1], 1, 2);
    } else if (a == 4 || a == 6 || a == 8 || a == 10 || a == 12) {
        // Either of the two audio kinds is enough here, whereas audio kind 2 looks at the first
        // alone.
        probe.Audio = systemIn(kinds[1], 1, 3) || systemIn(kinds[2], 1, 3);
    }
    return probe;
}

// The work sits in the initializer of a local static, so it runs once even with simultaneous
// callers, and later calls do nothing.
void RegisterDirectShowReaders() {
    static const bool registered = [] {
        TFsrvPluginList& list = FsrvPluginList();
        list.RegisterPluginClass(kClasses[0], false);
        for (int i = 1; i < kDSReaderCount; ++i) {
            // A reader is offered only when both its decoders are present; one of the two is not
            // enough.
            if (dshowlib::IsDecoderKindAvailable(kRows[i].videoKind) &&
                dshowlib::IsDecoderKindAvailable(kRows[i].audioKind)) {
                list.RegisterPluginClass(kClasses[i], false);
            }
        }
        return true;
    }();
    (void)registered;
}

void UnregisterDirectShowReaders() {
    TFsrvPluginList& list = FsrvPluginList();
    // Goes through all classes, including those that registration passed over for lack of a
    // decoder.
    for (const auto& c : kClasses) list.UnregisterPluginClass(c);
}

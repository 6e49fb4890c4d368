// Opening sources, range mapping, cached and field reads, and sample reads with silence.
#include "Library/source/MediaReaders.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>

#include "Library/base/CPUFeatures.h"
#include "Library/demux/MPEGDemultiplexerStream.h"
#include "Library/filter/VideoFilter.h"
#include "Library/source/SequenceFileReader.h"

bool VideoAudioInputEnableMux = false;
bool EnableSequenceOpenMode = true;

namespace {

// The stream kind asked of the demultiplexer, a different scale from format_.Kind, where 1 is a
// plug-in source and 2 an MPEG stream.
constexpr uint8_t kKindVideo = 0, kKindMpegAudio = 1;

std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// A blank name leaves the identifier unassigned, which Construct accepts as an unopened reader
// instead of raising an error.
TVFS_FileAccessIdentifier IdentifierOf(const std::string& fileName) {
    TVFS_FileAccessIdentifier id;
    const std::string name = Trim(fileName);
    if (!name.empty()) id.SetNativeFile(name);
    return id;
}

std::string OpenError(const std::string& name) {
    return "File \"" + name + "\" can not open, or unsupported.";
}

// "mux://" and a path: the path, and whether the source is wanted as MPEG.
std::string MuxPath(const std::string& fileName, uint8_t flags, bool& wantMpeg) {
    // A name shorter than six characters gives a shorter prefix that cannot match, so substr(6)
    // below only meets names long enough for it.
    std::string prefix = fileName.substr(0, 6);
    std::transform(prefix.begin(), prefix.end(), prefix.begin(), ::tolower);
    if (prefix == "mux://") {
        wantMpeg = true;
        return Trim(fileName.substr(6));
    }
    wantMpeg = (flags & kReaderFlagNativeMPEG) != 0;
    return fileName;
}

// EnableSequenceOpenMode is looked at on each open, so changing it affects a reopen after Close as
// well as new readers.
bool UseSequenceReader(const TVFS_FileAccessIdentifier& id, uint8_t flags) {
    return EnableSequenceOpenMode && !(flags & kReaderFlagNoSequence) && id.IsNativeFile();
}

TFsrvFile* OpenThroughList(const TVFS_FileAccessIdentifier& id, uint8_t flags) {
    return UseSequenceReader(id, flags)
               ? FsrvPluginList().OpenByPluginGUID(id, 3, kSequenceReaderGUID)
               : FsrvPluginList().Open(id, 3);
}

// The source files behind an open file.
void FileList(TFsrvFile* file, bool& isSequence, std::vector<std::string>& files) {
    int32_t count = 0;
    TFsrv_QueryRequest query{sizeof query, FSRV_QUERY_FILECOUNT, 0, 4, &count, 0};
    // A reader that does not answer counts as having no files: the list is empty and isSequence
    // false.
    if (file->Query(query) != FSRV_S_OK) count = 0;
    isSequence = count > 1;
    files.clear();
    for (int32_t i = 0; i < count; ++i) {
        // The zeroed buffer turns a failed name query into an empty string, so each name stays at
        // its file's index. The last byte is set to 0 below in case a name fills the buffer.
        char name[1024] = {};
        TFsrv_QueryRequest q{sizeof q, FSRV_QUERY_FILENAME, i, sizeof name, name, 0};
        file->Query(q);
        name[sizeof name - 1] = 0;
        files.emplace_back(name);
    }
}

bool NativeFileExists(const TVFS_FileAccessIdentifier& id) {
    std::error_code ec;
    // Only a native file can be looked up on disk; other identifiers pass and are left to the
    // plug-ins.
    return !id.IsNativeFile() || std::filesystem::exists(id.FileName(), ec);
}

// How both readers open a source, leaving kind 0 when nothing took it: first, with "mux://"
// sources on, the demultiplexer's first stream of demuxKind, kept (kind 2, then muxOpened) only
// when the source is wanted as MPEG; a native file that opens there but is not wanted as MPEG
// goes no further. Then the reader plug-ins through openPlugin (kind 1 when it took the file),
// whose file is closed again when it did not. A failure of either way is silent.
void OpenSource(const TVFS_FileAccessIdentifier& identifier, uint8_t flags, uint8_t demuxKind,
                uint8_t& kind, std::unique_ptr<TMPEGDemultiplexerStream>& demux, TFsrvFile*& file,
                const std::function<void(const std::string& path)>& muxOpened,
                const std::function<void()>& openPlugin) {
    bool goOn = true;
    // Method 0 is the demultiplexer, method 1 the plug-in list. A continue in the first moves on
    // to the second unless goOn was cleared on the way.
    for (int method = 0; method < 2 && goOn && kind == 0; ++method) {
        try {
            if (method == 0) {
                if (!VideoAudioInputEnableMux || !identifier.IsNativeFile()) continue;
                bool wantMpeg = false;
                const std::string path = MuxPath(identifier.FileName(), flags, wantMpeg);
                if (path.empty()) continue;
                demux = TMPEGDemultiplexerStream::CreateFromFile(Utf8ToWide(path), false, 0,
                                                                 demuxKind);
                if (!wantMpeg) {
                    demux.reset();
                    goOn = false;
                    continue;
                }
                kind = 2;
                muxOpened(path);
            } else {
                if (!NativeFileExists(identifier)) continue;
                goOn = false;
                openPlugin();
                // openPlugin opens the file before it knows whether the stream it needs is there,
                // and sets kind only if it is.
                if (kind == 0 && file) {
                    FsrvPluginList().Close(file);
                    file = nullptr;
                }
            }
        } catch (...) {
            // When creating the stream raised, goOn is still true and the plug-ins get their turn.
            demux.reset();
        }
    }
}

// Opens a reader's plug-in file again for reading after a Close; error: what the reader raises.
template <class TError>
void ReopenPlugin(std::recursive_mutex& lock, uint8_t kind, TFsrvFile*& file,
                  const TVFS_FileAccessIdentifier& identifier, uint8_t flags) {
    std::lock_guard guard(lock);
    // A file that is still open is left alone, so the read methods can call Open before every
    // read.
    if (kind != 1 || file) return;
    try {
        // The format is not read again: the reopened file is taken to be as it was at
        // construction.
        file = OpenThroughList(identifier, flags);
    } catch (...) {
        throw TError(OpenError(identifier.FileName()));
    }
}

void ClosePlugin(std::recursive_mutex& lock, TFsrvFile*& file) {
    std::lock_guard guard(lock);
    if (file) FsrvPluginList().Close(file);
    // The null pointer is what makes the next ReopenPlugin open the file again; format, ranges and
    // cached frames stay as they are.
    file = nullptr;
}

}  // namespace

// --- video reader ---

TVideoReader::TVideoReader(const TVFS_FileAccessIdentifier& identifier, uint8_t flags)
    : flags_(flags) {
    Construct(identifier);
}

TVideoReader::TVideoReader(const std::string& fileName, uint8_t flags) : flags_(flags) {
    Construct(IdentifierOf(fileName));
}

// Defined here because the unique_ptr members hold classes that the header only declares; deleting
// them needs the full types.
TVideoReader::~TVideoReader() { Close(); }

void TVideoReader::OpenPlugin(const TVFS_FileAccessIdentifier& id) {
    file_ = OpenThroughList(id, flags_);
    const TFsrv_VideoStreamInfo v = file_->VideoInfo();
    // Other bit depths are refused because ReadFrameDirect has the reader write straight into a
    // 24-bit picture.
    if ((file_->FileInfo().StreamMask & FSRV_STREAM_VIDEO) && v.BitCount == 24) {
        format_.Kind = 1;
        format_.Width = v.Width;
        format_.Height = v.Height;
        format_.Rate = v.Rate;
        format_.Scale = v.Scale;
        // For example 30000 / 1001 gives about 29.97; a source without a rate of its own has Scale
        // 0 and gets 0.
        format_.FrameRate = v.Scale ? (long double)v.Rate / v.Scale : 0;
        // The last index is inclusive: 100 frames give 99, and an empty stream gives -1, below
        // FirstFrame.
        format_.LastFrame = v.FrameCount - 1;
        format_.HasAudio = (file_->FileInfo().StreamMask & FSRV_STREAM_AUDIO) != 0;
        FileList(file_, format_.IsSequence, format_.SequenceFiles);
    }
}

void TVideoReader::Construct(const TVFS_FileAccessIdentifier& identifier) {
    // An unassigned identifier skips the opening and leaves Kind 0; an assigned one must be taken
    // by one of the two ways, or the constructor raises.
    if (identifier.IsAssigned()) {
        OpenSource(
            identifier, flags_, kKindVideo, format_.Kind, demux_, file_,
            [this](const std::string& path) {
                format_.IsMPEG2 = demux_->Info().Video.MPEG2 != 0;
                demux_->Seek(TLargeStream::kFromBeginning, 0);
                try {
                    // Opens the same file a second time just to learn whether it has an audio
                    // stream. The result is dropped at once, and an exception is taken to mean
                    // there is none.
                    TMPEGDemultiplexerStream::CreateFromFile(Utf8ToWide(path), false, 0,
                                                             kKindMpegAudio);
                    format_.HasAudio = true;
                } catch (...) {
                }
            },
            [&] { OpenPlugin(identifier); });
        if (format_.Kind == 0) throw EVideoError(OpenError(identifier.FileName()));
    }
    format_.Opened = format_.Kind != 0;
    format_.CanRead = format_.Kind == 1;
    identifier_ = identifier;
    // Has to come after format_ is filled in, since the ranges are clamped to LastFrame.
    SetSourceRangeList({{format_.FirstFrame, format_.LastFrame}});
}

void TVideoReader::Open() { ReopenPlugin<EVideoError>(lock_, format_.Kind, file_, identifier_, flags_); }

void TVideoReader::Close() { ClosePlugin(lock_, file_); }

void TVideoReader::SetReadFlag(bool value) {
    std::lock_guard guard(lock_);
    if (value == readFlag_) return;
    readFlag_ = value;
    // The cached pictures were read with the old flag.
    cache_.reset();
}

void TVideoReader::SetSourceRangeList(const TVideoReader_SourceRangeList& list) {
    std::lock_guard guard(lock_);
    ranges_.clear();
    for (const auto& r : list) ranges_.push_back(ClampSourceRange(format_.LastFrame, r));
    totalFrames_ = SourceRangeListLength(ranges_);
    // Frames are cached by output index, and under a new list the same index can mean another
    // source frame.
    cache_.reset();
}

void TVideoReader::SetCaching(bool value) {
    std::lock_guard guard(lock_);
    useCache_ = value;
    if (!value) cache_.reset();
}

// Checks the index against the output length, then the mapped position against the source's own
// frames. If the first check fails source is -1; if only the second fails it holds whatever the
// mapping gave.
bool TVideoReader::GetSourceFrameIndex(int64_t index, int64_t& source) const {
    source = -1;
    if (index < 0 || index >= totalFrames_) return false;
    source = MapSourcePosition(ranges_, index);
    return source >= format_.FirstFrame && source <= format_.LastFrame;
}

bool TVideoReader::GetSourceFieldIndex(int64_t fieldPos, int64_t& sourceField) const {
    int64_t source = -1;
    const bool ok = GetSourceFrameIndex(fieldPos / 2, source);
    // Field position 7 is the second field of output frame 3; if that maps to source frame 10, the
    // result is 21. The value is only usable when ok is true.
    sourceField = source * 2 + fieldPos % 2;
    return ok;
}

bool TVideoReader::ReadFrameDirect(TDIB& dest, int64_t index) {
    int64_t source = -1;
    if (!GetSourceFrameIndex(index, source)) return false;
    if (format_.Kind != 1) throw EVideoError("The stream does not support reading video.");
    // A picture that already fits is not resized, so one reused for many frames is set up once.
    if (dest.Width() != format_.Width || dest.Height() != format_.Height || dest.BitCount() != 24) {
        dest.SetSize(format_.Width, format_.Height, 24);
    }
    // The reader is handed dest's own memory, so the frame arrives without a copy in between.
    TFsrv_VideoReadRequest request{sizeof request, source, dest.TopPBits(),
                                   int32_t(dest.NextLine())};
    const TFsrv_ReadOptions options{sizeof options, readFlag_ ? -1 : 0};
    Open();
    return file_->ReadData(FSRV_STREAM_VIDEO, &request, &options) == FSRV_S_OK;
}

TImageCacheItem* TVideoReader::AcquireFrame(int64_t index) {
    TImageCacheItem* item;
    {
        std::lock_guard guard(lock_);
        // From the first call on, ReadFrame goes through the cache as well, until
        // SetCaching(false).
        useCache_ = true;
        // A field read touches at most frames n - 1, n and n + 1, which fit in four entries
        // together.
        if (!cache_) cache_ = std::make_unique<TImageCache>(4);
        item = cache_->Acquire(index);
    }
    // A failed read leaves Empty set, so the next acquire tries again. The caller holds a
    // reference even then and must release it.
    if (item->Empty) item->Empty = !ReadFrameDirect(item->Picture(), index);
    return item;
}

bool TVideoReader::ReadFrame(TDIB& dest, int64_t index) {
    if (useCache_) {
        TImageCacheItem* item = AcquireFrame(index);
        const bool ok = !item->Empty;
        // Copied while the reference is held; after Release the entry may be recycled for another
        // frame.
        if (ok) dest.Assign(item->Picture());
        TImageCacheItem::Release(item);
        return ok;
    }
    std::lock_guard guard(lock_);
    cache_.reset();
    return ReadFrameDirect(dest, index);
}

namespace {

// Relies on the enum listing the top-field types without a gap, as IsBottomType does for the
// bottom-field types.
bool IsTopType(TVideoFilter_DeinterlaceType t) {
    return t >= VideoFilter_Deinterlace_TopField && t <= VideoFilter_Deinterlace_TopFieldEx_Anime2;
}
bool IsBottomType(TVideoFilter_DeinterlaceType t) {
    return t >= VideoFilter_Deinterlace_BottomField &&
           t <= VideoFilter_Deinterlace_BottomFieldEx_Anime2;
}

}  // namespace

// Works in three steps: position and type are turned into those actually used, the picture is
// taken from one frame or woven from two, and the filter deinterlaces it. With raw set only the
// middle step runs. Position 2n is frame n as stored; 2n + 1 is made of one field each of frames n
// and n + 1.
bool TVideoReader::ReadFieldFrame(TVideoFilter_DeinterlaceType type, TDIB& dest, bool raw,
                                  int64_t fieldPos) {
    if (!raw) {
        const bool odd = fieldPos % 2 != 0;
        if (IsTopType(type) && odd) {
            // Moves up to the next whole frame: 5 becomes 6, which is frame 3.
            fieldPos = (fieldPos / 2 + 1) * 2;
        } else if ((IsBottomType(type) || type == VideoFilter_Deinterlace_DoubleEx) && odd) {
            // Moves down to the whole frame instead: 5 becomes 4, which is frame 2.
            fieldPos = (fieldPos / 2) * 2;
        } else if (type >= VideoFilter_Deinterlace_Field_Double) {
            struct TMap {
                int offset[2];
                TVideoFilter_DeinterlaceType frame[2];
            };
            // Indexed by the type's distance from Field_Double and then by even or odd position,
            // so the rows must follow the enum's order. The first two rows keep an odd position
            // and so weave two frames; the other four read the whole frame and choose a top-field
            // type for even positions, a bottom-field type for odd ones.
            static const TMap kMaps[6] = {
                {{0, 1}, {VideoFilter_Deinterlace_Double, VideoFilter_Deinterlace_Double}},
                {{0, 1}, {VideoFilter_Deinterlace_DoubleEx, VideoFilter_Deinterlace_DoubleEx}},
                {{0, 0}, {VideoFilter_Deinterlace_TopField, VideoFilter_Deinterlace_BottomField}},
                {{0, 0}, {VideoFilter_Deinterlace_TopFieldEx, VideoFilter_Deinterlace_BottomFieldEx}},
                {{0, 0},
                 {VideoFilter_Deinterlace_TopFieldEx_Anime,
                  VideoFilter_Deinterlace_BottomFieldEx_Anime}},
                {{0, 0},
                 {VideoFilter_Deinterlace_TopFieldEx_Anime2,
                  VideoFilter_Deinterlace_BottomFieldEx_Anime2}},
            };
            const TMap& m = kMaps[type - VideoFilter_Deinterlace_Field_Double];
            // With the third row, position 5 becomes 4 and the type BottomField; with the first
            // row it stays 5.
            fieldPos = (fieldPos / 2) * 2 + m.offset[odd];
            type = m.frame[odd];
        }
    }
    const int64_t n = fieldPos / 2;
    bool order = TopFieldFirst;
    TImageCacheItem* frame = AcquireFrame(n);
    if (frame->Empty) {
        TImageCacheItem::Release(frame);
        return false;
    }
    if (fieldPos % 2 == 0) {
        dest.Assign(frame->Picture());
    } else {
        // The woven picture starts in time with the second field of frame n, so the order told to
        // the filter is the opposite of the source's.
        order = !TopFieldFirst;
        TImageCacheItem* next = AcquireFrame(n + 1);
        // The last frame has no successor, so its odd position cannot be built.
        if (next->Empty) {
            TImageCacheItem::Release(frame);
            TImageCacheItem::Release(next);
            return false;
        }
        const TDIB& a = frame->Picture();
        dest.SetSize(a.Width(), a.Height(), 24);
        const size_t rowBytes = size_t(a.Width()) * 3;
        for (int32_t i = 0; i < a.Height(); ++i) {
            // Takes the second field of frame n and the first of n + 1. With TopFieldFirst true,
            // rows 1, 3, 5 come from frame n and rows 0, 2, 4 from n + 1; with false it is the
            // other way round.
            const TDIB& from = (i % 2 == int(TopFieldFirst)) ? a : next->Picture();
            if (i < from.Height()) std::memcpy(dest.ScanLine(i), from.ScanLine(i), rowBytes);
        }
        TImageCacheItem::Release(next);
    }
    TImageCacheItem::Release(frame);
    if (!raw && type != VideoFilter_Deinterlace_None) {
        // The reader's own filter, shared by every field read: held under the lock throughout.
        std::lock_guard guard(lock_);
        if (!filter_) filter_ = std::make_unique<TVideoFilter>();
        filter_->TopFieldFirst = order;
        TVideoFilter_ProcessRequest request;
        request.Frame = n;
        request.Deinterlace = type;
        // Has to run before the reads below, which go by the needs it sets. AcquireFrame takes
        // lock_ again there, which only a recursive mutex allows.
        filter_->GetNeighbourNeeds(request);
        // Only the neighbours the type uses are read; one that cannot be read is absent.
        TImageCacheItem* previous = request.NeedsPrevious && n > 0 ? AcquireFrame(n - 1) : nullptr;
        TImageCacheItem* following = request.NeedsNext ? AcquireFrame(n + 1) : nullptr;
        if (previous && !previous->Empty) request.Previous = &previous->Picture();
        if (following && !following->Empty) request.Next = &following->Picture();
        filter_->Process(dest, request);
        // Released only after Process, because the request points to their pictures; a neighbour
        // that was not read is null, which Release ignores.
        TImageCacheItem::Release(previous);
        TImageCacheItem::Release(following);
    }
    return true;
}

// --- audio reader ---

TAudioReader::TAudioReader(const TVFS_FileAccessIdentifier& identifier, uint8_t flags)
    : flags_(flags) {
    Construct(identifier);
}

TAudioReader::TAudioReader(const std::string& fileName, uint8_t flags) : flags_(flags) {
    Construct(IdentifierOf(fileName));
}

TAudioReader::~TAudioReader() { Close(); }

void TAudioReader::OpenPlugin(const TVFS_FileAccessIdentifier& id) {
    file_ = OpenThroughList(id, flags_);
    const TFsrv_AudioStreamInfo a = file_->AudioInfo();
    if (file_->FileInfo().StreamMask & FSRV_STREAM_AUDIO) {
        format_.Kind = 1;
        format_.LastSample = a.SampleCount - 1;
        format_.FormatTag = 1;
        format_.Channels = uint16_t(a.Channels);
        // Whole samples per second: the division drops any fraction, and with Scale 0 Rate is
        // taken as it is.
        format_.SamplesPerSec = a.Scale ? a.Rate / a.Scale : a.Rate;
        format_.BitsPerSample = uint16_t(a.BitsPerSample);
        // Bits are rounded up to whole bytes: 2 channels of 12 bits give 2 * ((12 + 7) / 8) = 4
        // bytes, at 48000 samples per second 192000 bytes.
        format_.BlockAlign = uint16_t(a.Channels * ((a.BitsPerSample + 7) / 8));
        format_.AvgBytesPerSec = format_.SamplesPerSec * format_.BlockAlign;
        FileList(file_, format_.IsSequence, format_.SequenceFiles);
    }
}

void TAudioReader::Construct(const TVFS_FileAccessIdentifier& identifier) {
    if (identifier.IsAssigned()) {
        OpenSource(
            identifier, flags_, kKindMpegAudio, format_.Kind, demux_, file_,
            [this](const std::string&) { demux_->Seek(TLargeStream::kFromBeginning, 0); },
            [&] { OpenPlugin(identifier); });
        if (format_.Kind == 0) throw EAudioError(OpenError(identifier.FileName()));
    }
    format_.Opened = format_.Kind != 0;
    format_.CanRead = format_.Kind == 1;
    identifier_ = identifier;
    SetSourceRangeList({{format_.FirstSample, format_.LastSample}});
}

void TAudioReader::Open() { ReopenPlugin<EAudioError>(lock_, format_.Kind, file_, identifier_, flags_); }

void TAudioReader::Close() { ClosePlugin(lock_, file_); }

void TAudioReader::SetSourceRangeList(const TAudioReader_SourceRangeList& list) {
    std::lock_guard guard(lock_);
    ranges_.clear();
    for (const auto& r : list) ranges_.push_back(ClampSourceRange(format_.LastSample, r));
    // ReadSamples counts positions along the joined ranges and stops at this total, so it has to
    // follow each change of the list.
    totalSamples_ = SourceRangeListLength(ranges_);
}

// Fills the buffer run by run: silence before position 0, then one stretch of a source range at a
// time. The result counts silence too, so it does not tell the caller that a read failed.
int64_t TAudioReader::ReadSamples(int64_t start, void* buffer, int64_t bufferSize,
                                  int64_t count) {
    const int64_t align = format_.BlockAlign;
    // BlockAlign stays 0 until a plug-in source has filled in the format, and it is a divisor
    // below.
    if (align <= 0 || !buffer) return 0;
    // Start -10, count 20 and a total of 5 give 15: ten samples of silence and five of sound. A
    // start at or past the end gives 0 or less, and the loop does not run.
    if (start + count > totalSamples_) count = totalSamples_ - start;
    count = std::min(count, bufferSize / align);
    // 8-bit PCM is unsigned with its middle at 0x80; wider samples are signed and rest at 0.
    const uint8_t silence = format_.BitsPerSample <= 8 ? 0x80 : 0;
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t written = 0, room = bufferSize;
    while (count > 0 && room >= align) {
        int64_t length = 0;
        if (start < 0) {
            length = std::min({-start, count, room / align});
            if (length < 1) break;
            std::memset(out, silence, size_t(length * align));
        } else {
            int64_t spanRest = 0;
            // spanRest keeps a request inside the current range, since the next one may lie
            // elsewhere in the source.
            const int64_t source = MapSourcePosition(ranges_, start, &spanRest);
            if (source >= 0) {
                if (format_.Kind != 1) throw EAudioError("The stream does not support reading audio.");
                // Count and buffer size are capped to 32 bits here; what is left over follows in
                // later passes.
                TFsrv_AudioReadRequest request{sizeof request,
                                               source,
                                               int32_t(std::min({spanRest, count, int64_t(INT32_MAX)})),
                                               0,
                                               int32_t(std::min<int64_t>(room, INT32_MAX)),
                                               out};
                Open();
                // Fewer samples than asked for are accepted, and the next pass goes on behind
                // them. A failed read leaves length at 0 and ends in the silence below.
                if (file_->ReadData(FSRV_STREAM_AUDIO, &request) == FSRV_S_OK) {
                    length = request.Result;
                    // The reader wrote into our buffer: more than it was asked for, or more than
                    // fits, means it overran the buffer already; never walk on past it.
                    if (length > request.Count || length > room / align)
                        throw EAudioError("The reader " + file_->Item().Name() + " returned " +
                                          std::to_string(length) + " samples for a request of " +
                                          std::to_string(request.Count) + ".");
                }
            }
            if (length <= 0) {
                // A failed read silences only the rest of its range: with 300 samples left there
                // and count 1000, 300 are silent and the next pass starts behind them. A position
                // without a source makes all of count silent.
                length = source >= 0 ? std::min(spanRest, count) : count;
                length = std::min(length, room / align);
                if (length <= 0) break;
                std::memset(out, silence, size_t(length * align));
            }
        }
        // Each pass that gets here has a length of at least 1, so the loop comes to an end.
        out += length * align;
        room -= length * align;
        start += length;
        written += length;
        count -= length;
    }
    return written;
}

/*
 * Presents a run of numbered files as one continuous video and audio source, itself offered as a
 * file reader plug-in. The constructor opens the members through the shared plug-in list, stops at
 * the first that is absent or does not fit, and adds up their lengths in VideoInfo and AudioInfo.
 * Reads map a position on the joined timeline to a member and a position inside it, converting
 * audio where formats differ. The Seq functions wrap this object behind an integer handle and turn
 * exceptions into FSRV_E_FAIL, and the registration code at the end hands them to the list.
 */
#include "Library/source/SequenceFileReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Library/source/GraphicReader.h"
#include "Library/source/SequenceName.h"

const TFsrv_GUID kSequenceReaderGUID = {
    0x90D8AAE5u, 0xCD30, 0x48C3, {0x98, 0xC9, 0x20, 0xB0, 0x85, 0xFD, 0x0C, 0x5C}};

namespace {

constexpr int32_t kMaxFiles = 20;
constexpr double kTwelveHoursSeconds = 43200.0;
const TFsrv_GUID kFileCountQuery = FSRV_QUERY_FILECOUNT;
const TFsrv_GUID kFileNameQuery = FSRV_QUERY_FILENAME;

// The public records describe the joined source, not one member: they start as copies of the first
// file's and grow as others are accepted. Reads depend on files_ keeping the order of the
// sequence, because a member's start is the sum of the lengths before it.
class TSequenceFileReader {
  public:
    TSequenceFileReader(const std::string& fileName, int32_t maxFiles);
    ~TSequenceFileReader();

    int32_t Read(int32_t kind, void* request, const TFsrv_ReadOptions* options);
    int32_t Query(TFsrv_QueryRequest& request);

    TFsrv_FileInfoRecord FileInfo{};
    TFsrv_VideoStreamInfo VideoInfo{};
    TFsrv_AudioStreamInfo AudioInfo{};

  private:
    int32_t ReadVideo(TFsrv_VideoReadRequest& request, const TFsrv_ReadOptions* options);
    int32_t ReadAudio(TFsrv_AudioReadRequest& request, const TFsrv_ReadOptions* options);

    // Opened by the plug-in list and owned here until the destructor closes them. fileNames_ runs
    // parallel to this vector, with the same index for the same file.
    std::vector<TFsrvFile*> files_;
    std::vector<std::string> fileNames_;
    // Holds a member's samples before conversion. It is kept between reads and only grows, which
    // saves an allocation for each request.
    std::vector<uint8_t> convertBuffer_;
};

// Widens samples to the joined format. Mono becomes stereo by using channel 0 twice, as the source
// channel is capped at the last one present. 8-bit samples are unsigned around 128, so 128 becomes
// 0, 200 becomes 18432 and 0 becomes -32768.
void ConvertSamples(const TFsrv_AudioStreamInfo& from, const TFsrv_AudioStreamInfo& to,
                    const uint8_t* in, uint8_t* out, int32_t frames) {
    for (int32_t f = 0; f < frames; ++f) {
        for (int32_t c = 0; c < to.Channels; ++c) {
            const int32_t source = std::min(c, from.Channels - 1);
            if (to.BitsPerSample == 16) {
                int16_t value;
                if (from.BitsPerSample == 16)
                    std::memcpy(&value, in + source * 2, 2);
                else
                    value = static_cast<int16_t>((int32_t(in[source]) - 128) * 256);
                // Copied as bytes because neither buffer is known to be aligned for 16-bit access.
                std::memcpy(out + c * 2, &value, 2);
            } else {
                // Needs no conversion: the joined depth is raised to the deepest member's, so an
                // 8-bit target means 8-bit input.
                out[c] = in[source];
            }
        }
        in += from.BlockAlign;
        out += to.BlockAlign;
    }
}

TSequenceFileReader::TSequenceFileReader(const std::string& fileName, int32_t maxFiles) {
    const TSequenceName pattern = MakeSequenceName(fileName);
    TFsrvPluginList& list = FsrvPluginList();
    std::string previous;
    // The number of files accepted so far also selects the next name: with firstNumber 7 and two
    // files open, number 9 is tried.
    while (static_cast<int32_t>(files_.size()) < maxFiles) {
        const int64_t index = static_cast<int64_t>(files_.size());
        const std::string name =
            pattern.digits == 0 ? pattern.NameOf(0) : pattern.NameOf(pattern.firstNumber + index);
        // A name without digits comes out the same on each turn, so this ends the loop after one
        // file instead of opening it repeatedly.
        if (!files_.empty() && name == previous) break;
        previous = name;
        const bool first = files_.empty();
        TFsrvFile* file = nullptr;
        try {
            struct stat st {};
            if (stat(name.c_str(), &st) != 0)
                throw EFsrvFileError("File " + name + " can not be opened.");
            file = list.OpenFile(name, FSRV_STREAM_VIDEO | FSRV_STREAM_AUDIO);
        } catch (...) {
            // Only the first file is required. Its exception leaves the constructor, and SeqOpen
            // reports failure; for a later file the same exception just marks the end of the
            // sequence.
            if (first) throw;
            break;
        }
        bool keep = true;
        bool last = false;
        // These references belong to the open file, so they must not be used after list.Close;
        // whatever is needed later is copied.
        const TFsrv_FileInfoRecord& info = file->FileInfo();
        const TFsrv_VideoStreamInfo& video = file->VideoInfo();
        const TFsrv_AudioStreamInfo& audio = file->AudioInfo();
        if (first)
            FileInfo = info;
        else if (info.StreamMask != FileInfo.StreamMask)
            keep = false;
        if (keep && (info.StreamMask & FSRV_STREAM_VIDEO) != 0) {
            keep = video.FrameCount > 0 && video.BitCount == 24;
            if (keep && first) VideoInfo = video;
            // Later files need at least two frames, the same picture size and nearly the same
            // frame rate. 30000/1001 and 2997/100 differ by about 0.00003 and join; 30/1 and
            // 2997/100 differ by 0.03 and do not.
            if (keep && !first)
                keep = video.Scale != 0 && video.FrameCount >= 2 && VideoInfo.Scale != 0 &&
                       std::fabs(double(VideoInfo.Rate) / VideoInfo.Scale -
                                 double(video.Rate) / video.Scale) <= 0.001 &&
                       video.BitCount == VideoInfo.BitCount && video.Width == VideoInfo.Width &&
                       video.Height == VideoInfo.Height;
        }
        if (keep && (info.StreamMask & FSRV_STREAM_AUDIO) != 0) {
            keep = audio.SampleCount > 0;
            if (keep && first) AudioInfo = audio;
            if (keep && !first) {
                // Depth and channel count may differ from the first file's because ReadAudio
                // converts them, but the sample rate may not, since nothing here resamples.
                keep = (audio.BitsPerSample == 8 || audio.BitsPerSample == 16) &&
                       (audio.Channels == 1 || audio.Channels == 2) && AudioInfo.Scale != 0 &&
                       std::fabs(double(AudioInfo.Rate) - double(audio.Rate)) / AudioInfo.Scale <=
                           0.0001;
                // Members in the joined format are read straight into the caller's buffer, so
                // their sample frames must have the same byte size.
                if (keep && audio.BitsPerSample == AudioInfo.BitsPerSample &&
                    audio.Channels == AudioInfo.Channels)
                    keep = audio.BlockAlign == AudioInfo.BlockAlign;
            }
        }
        if (!keep) {
            // The refused file is not in files_ yet, so the destructor would not close it.
            list.Close(file);
            // A first file that does not fit leaves the reader without files: every read fails.
            break;
        }
        if (!first) {
            VideoInfo.FrameCount += video.FrameCount;
            AudioInfo.SampleCount += audio.SampleCount;
            // The joined format takes the larger depth and channel count, so no member loses data.
            // An 8-bit mono start joined by a 16-bit stereo file goes from a BlockAlign of 1 to 2
            // here, then to 4 below.
            if (audio.BitsPerSample > AudioInfo.BitsPerSample) {
                AudioInfo.BitsPerSample = audio.BitsPerSample;
                AudioInfo.BlockAlign = AudioInfo.BitsPerSample * AudioInfo.Channels / 8;
            }
            if (audio.Channels > AudioInfo.Channels) {
                AudioInfo.Channels = audio.Channels;
                AudioInfo.BlockAlign = AudioInfo.BitsPerSample * AudioInfo.Channels / 8;
            }
            // Twelve hours at most, in 32-bit counts.
            const int64_t v = (FileInfo.StreamMask & FSRV_STREAM_VIDEO) != 0
                                  ? int32_t(int64_t(double(VideoInfo.Rate) / VideoInfo.Scale *
                                                    kTwelveHoursSeconds))
                                  : 0;
            // At a rate of 44100 and a scale of 1 the limit is 1,905,120,000 samples, which still
            // fits a signed 32-bit count.
            const int64_t a = (FileInfo.StreamMask & FSRV_STREAM_AUDIO) != 0
                                  ? int32_t(int64_t(double(AudioInfo.Rate) / AudioInfo.Scale *
                                                    kTwelveHoursSeconds))
                                  : 0;
            // Passing either limit cuts both totals to their limits. The current file is still
            // kept, but no further one is opened.
            if (v < VideoInfo.FrameCount || a < AudioInfo.SampleCount) {
                VideoInfo.FrameCount = std::min(v, int64_t{VideoInfo.FrameCount});
                AudioInfo.SampleCount = std::min(a, int64_t{AudioInfo.SampleCount});
                last = true;
            }
        }
        files_.push_back(file);
        fileNames_.push_back(name);
        if (last) break;
    }
    // A kind whose first file did not fit reports nothing.
    if (files_.empty()) {
        // Checked separately for each kind, so a first file with usable video but empty audio can
        // still describe its video.
        if (VideoInfo.Size == 0 || VideoInfo.FrameCount <= 0 || VideoInfo.BitCount != 24)
            VideoInfo = TFsrv_VideoStreamInfo{};
        if (AudioInfo.SampleCount <= 0) AudioInfo = TFsrv_AudioStreamInfo{};
    }
}

TSequenceFileReader::~TSequenceFileReader() {
    for (TFsrvFile* file : files_) FsrvPluginList().Close(file);
}

int32_t TSequenceFileReader::Read(int32_t kind, void* request, const TFsrv_ReadOptions* options) {
    // An empty reader is a valid object, so this check comes before files_[0] is touched. A single
    // file gets the request unchanged, with no remapping or conversion.
    if (files_.empty()) return FSRV_E_FAIL;
    if (files_.size() == 1) return files_[0]->ReadData(kind, request, options);
    if (kind == FSRV_STREAM_VIDEO)
        return ReadVideo(*static_cast<TFsrv_VideoReadRequest*>(request), options);
    if (kind == FSRV_STREAM_AUDIO)
        return ReadAudio(*static_cast<TFsrv_AudioReadRequest*>(request), options);
    return FSRV_E_FAIL;
}

// Walks the members while base counts the frames before each one. With members of 100 and 50
// frames, frame 120 is not in 0..99, base becomes 100, and the second file is asked for its frame
// 20.
int32_t TSequenceFileReader::ReadVideo(TFsrv_VideoReadRequest& request,
                                       const TFsrv_ReadOptions* options) {
    int64_t base = 0;
    for (TFsrvFile* file : files_) {
        const int64_t count = file->VideoInfo().FrameCount;
        if (request.Frame >= base && request.Frame < base + count) {
            const int64_t frame = request.Frame;
            request.Frame = frame - base;
            int32_t result;
            try {
                result = file->ReadData(FSRV_STREAM_VIDEO, &request, options);
            } catch (...) {
                // The caller's request is passed on with its Frame changed, so the original number
                // has to be restored on both the normal and the throwing path.
                request.Frame = frame;
                throw;
            }
            request.Frame = frame;
            return result;
        }
        base += count;
    }
    return FSRV_E_FAIL;
}

// A member file's reader that reports more samples than it was asked for has already written
// past the buffer it was given: its data cannot be trusted, and the read fails.
[[noreturn]] void OverReported(TFsrvFile& file, int64_t got, int64_t asked) {
    throw EFsrvFileError("The reader " + file.Item().Name() + " returned " + std::to_string(got) +
                         " samples for a request of " + std::to_string(asked) + ".");
}

// Fills the request piece by piece across file borders. With members of 1000 and 500 samples, a
// start of 900 and a count of 300, the first pass takes 100 samples from the first file and the
// second pass takes 200 from the next.
int32_t TSequenceFileReader::ReadAudio(TFsrv_AudioReadRequest& request,
                                       const TFsrv_ReadOptions* options) {
    int64_t start = request.Start;
    // Limited to the joined length, so a read near the end comes back short. A start beyond the
    // end makes this negative and fails below.
    int64_t remaining = std::min<int64_t>(AudioInfo.SampleCount - start, request.Count);
    if (start < 0 || remaining < 0 || AudioInfo.BlockAlign <= 0) return FSRV_E_FAIL;
    auto* dest = static_cast<uint8_t*>(request.Buffer);
    int64_t space = request.BufferSize;
    request.Result = 0;
    // Counts are in sample frames and space is in bytes, so the loop also ends when not even one
    // whole frame fits the caller's buffer.
    while (start >= 0 && remaining >= 1 && space >= AudioInfo.BlockAlign) {
        int64_t base = 0;
        TFsrvFile* file = nullptr;
        for (TFsrvFile* candidate : files_) {
            const int64_t count = candidate->AudioInfo().SampleCount;
            if (start >= base && start < base + count) {
                file = candidate;
                break;
            }
            base += count;
        }
        if (file == nullptr) break;
        const TFsrv_AudioStreamInfo& format = file->AudioInfo();
        // Never crosses the end of this member; the rest is left to the next pass.
        const int64_t n = std::min(base + format.SampleCount - start, remaining);
        TFsrv_AudioReadRequest sub{};
        sub.Size = sizeof sub;
        sub.Start = start - base;
        sub.Count = static_cast<int32_t>(n);
        int32_t got = 0;
        if (format.BitsPerSample == AudioInfo.BitsPerSample &&
            format.Channels == AudioInfo.Channels) {
            // The member sees all the space left, not just the part for n samples, so the check
            // after the read tests the reported count against both.
            sub.BufferSize = static_cast<int32_t>(std::min<int64_t>(space, INT32_MAX));
            sub.Buffer = dest;
            if (file->ReadData(FSRV_STREAM_AUDIO, &sub, options) == FSRV_S_OK) got = sub.Result;
            if (got > n || int64_t(got) * AudioInfo.BlockAlign > space) OverReported(*file, got, n);
        } else {
            // Rounded up to a multiple of 64 KiB to make regrowing rare: 40000 frames of 2 bytes
            // need 80000 bytes and get 131072.
            const int64_t need = (int64_t(format.BlockAlign) * n + 65535) / 65536 * 65536;
            if (int64_t(convertBuffer_.size()) < need) convertBuffer_.resize(size_t(need));
            sub.BufferSize =
                static_cast<int32_t>(std::min<int64_t>(int64_t(convertBuffer_.size()), INT32_MAX));
            sub.Buffer = convertBuffer_.data();
            if (file->ReadData(FSRV_STREAM_AUDIO, &sub, options) == FSRV_S_OK) got = sub.Result;
            // Tested before the count is clamped, otherwise an excessive report would be hidden by
            // the clamp.
            if (got > n || int64_t(got) * format.BlockAlign > sub.BufferSize)
                OverReported(*file, got, n);
            // Never past the caller's buffer.
            got = static_cast<int32_t>(
                std::clamp<int64_t>(std::min<int64_t>(got, space / AudioInfo.BlockAlign), 0, n));
            ConvertSamples(format, AudioInfo, convertBuffer_.data(), dest, got);
        }
        // A failed member read leaves got at 0 and ends the loop here, keeping the samples already
        // delivered by earlier passes.
        if (got <= 0) break;
        dest += int64_t(got) * AudioInfo.BlockAlign;
        space -= int64_t(got) * AudioInfo.BlockAlign;
        request.Result += got;
        start += got;
        remaining -= got;
        // A short read ends the request, so the samples returned are continuous and Result tells
        // the caller how far they reach.
        if (got < n) break;
    }
    // Partial data counts as success, and so does a request for zero samples; a request that
    // wanted samples and got none fails.
    return request.Result > 0 || request.Count == 0 ? FSRV_S_OK : FSRV_E_FAIL;
}

// Answers two questions about the sequence: how many files it holds, and the name of the one at
// Index, counted from 0.
int32_t TSequenceFileReader::Query(TFsrv_QueryRequest& request) {
    if (request.Query == kFileCountQuery) {
        if (request.BufferSize < 4 || request.Buffer == nullptr) return FSRV_E_FAIL;
        const int32_t count = static_cast<int32_t>(fileNames_.size());
        std::memcpy(request.Buffer, &count, 4);
        request.ResultSize = 4;
        return FSRV_S_OK;
    }
    if (request.Query == kFileNameQuery) {
        if (request.Index < 0 || size_t(request.Index) >= fileNames_.size() ||
            (request.Buffer == nullptr && request.BufferSize > 0))
            return FSRV_E_FAIL;
        const std::string& name = fileNames_[size_t(request.Index)];
        // The extra byte is the terminating zero, so a five-character name with enough room gives
        // a ResultSize of 6.
        const size_t n = std::min<size_t>(request.BufferSize, name.size() + 1);
        std::memcpy(request.Buffer, name.c_str(), n);
        request.ResultSize = static_cast<int32_t>(n);
        return FSRV_S_OK;
    }
    return FSRV_E_FAIL;
}

// ---- entry points

TSequenceFileReader* FromHandle(uintptr_t handle) {
    // The handle is simply the object's address, so it is valid only between SeqOpen and SeqClose.
    return reinterpret_cast<TSequenceFileReader*>(handle);
}

int32_t SeqGetPluginInfo(TFsrv_PluginInfoRecord* info) {
    // The caller fills in Size beforehand; a different value means another record layout, and
    // nothing is written.
    if (info == nullptr || info->Size != sizeof(TFsrv_PluginInfoRecord)) return FSRV_E_FAIL;
    info->Version = 2;
    info->PluginType = 1;
    info->Support = FSRV_STREAM_VIDEO | FSRV_STREAM_AUDIO;
    std::strcpy(info->Name, "Sequence Framesrv File Reader");
    std::strcpy(info->Filter, "All files(*.*)|*.*");
    return FSRV_S_OK;
}

int32_t SeqOpen(const char* fileName, uintptr_t* handle) {
    if (fileName == nullptr || handle == nullptr) return FSRV_E_FAIL;
    // Callers see only result codes, so no exception may leave. The handle is written only after
    // construction succeeds and stays untouched on failure.
    try {
        *handle = reinterpret_cast<uintptr_t>(new TSequenceFileReader(fileName, kMaxFiles));
        return FSRV_S_OK;
    } catch (...) {
        return FSRV_E_FAIL;
    }
}

int32_t SeqClose(uintptr_t handle) {
    try {
        // Deleting a null pointer does nothing, so a zero handle closes successfully.
        delete FromHandle(handle);
        return FSRV_S_OK;
    } catch (...) {
        return FSRV_E_FAIL;
    }
}

int32_t SeqGetFileInfo(uintptr_t handle, TFsrv_FileInfoRecord* info) {
    if (handle == 0 || info == nullptr || info->Size != sizeof(TFsrv_FileInfoRecord))
        return FSRV_E_FAIL;
    *info = FromHandle(handle)->FileInfo;
    // The copy above also replaced the caller's Size with the one from the member's record, so it
    // is set again.
    info->Size = sizeof(TFsrv_FileInfoRecord);
    return FSRV_S_OK;
}

int32_t SeqGetStreamInfo(uintptr_t handle, int32_t kind, void* info) {
    if (handle == 0 || info == nullptr) return FSRV_E_FAIL;
    TSequenceFileReader* reader = FromHandle(handle);
    if ((kind & reader->FileInfo.StreamMask) == 0) return FSRV_E_FAIL;
    // The first field of either stream record is its size, so it can be checked before kind
    // decides which record is meant.
    if (*static_cast<int32_t*>(info) != 32) return FSRV_E_FAIL;
    if (kind == FSRV_STREAM_VIDEO)
        std::memcpy(info, &reader->VideoInfo, 32);
    else if (kind == FSRV_STREAM_AUDIO)
        std::memcpy(info, &reader->AudioInfo, 32);
    else
        return FSRV_E_FAIL;
    // A kind left all zero still names its size.
    *static_cast<int32_t*>(info) = 32;
    return FSRV_S_OK;
}

int32_t SeqReadDataEx(uintptr_t handle, int32_t kind, void* request,
                      const TFsrv_ReadOptions* options) {
    if (handle == 0 || request == nullptr) return FSRV_E_FAIL;
    TSequenceFileReader* reader = FromHandle(handle);
    // Rejects kinds the first file did not have. A combination of flags can pass here, but Read
    // refuses it when several files are joined.
    if ((kind & reader->FileInfo.StreamMask) == 0) return FSRV_E_FAIL;
    try {
        return reader->Read(kind, request, options);
    } catch (...) {
        return FSRV_E_FAIL;
    }
}

int32_t SeqReadData(uintptr_t handle, int32_t kind, void* request) {
    return SeqReadDataEx(handle, kind, request, nullptr);
}

int32_t SeqQuery(uintptr_t handle, TFsrv_QueryRequest* request) {
    if (handle == 0 || request == nullptr) return FSRV_E_FAIL;
    try {
        return FromHandle(handle)->Query(*request);
    } catch (...) {
        return FSRV_E_FAIL;
    }
}

// This table has no slot for SeqReadDataEx or SeqQuery; callers get those through
// SeqGetPluginFuncEx.
int32_t SeqGetPluginFunc(TFsrv_PluginFuncTable* table) {
    if (table == nullptr || table->Size != sizeof(TFsrv_PluginFuncTable)) return FSRV_E_FAIL;
    table->OpenFile = SeqOpen;
    table->CloseFile = SeqClose;
    table->GetFileInfo = SeqGetFileInfo;
    table->GetStreamInfo = SeqGetStreamInfo;
    table->ReadData = SeqReadData;
    return FSRV_S_OK;
}

// The pointer is returned without its type, so the caller must cast it back to the exact signature
// belonging to the index. An unknown index gives null.
void* SeqGetPluginFuncEx(uint32_t index) {
    switch (index) {
        case FSRV_FUNC_GETPLUGININFO:
            return reinterpret_cast<void*>(SeqGetPluginInfo);
        case FSRV_FUNC_OPENFILE:
            return reinterpret_cast<void*>(SeqOpen);
        case FSRV_FUNC_CLOSEFILE:
            return reinterpret_cast<void*>(SeqClose);
        case FSRV_FUNC_GETFILEINFO:
            return reinterpret_cast<void*>(SeqGetFileInfo);
        case FSRV_FUNC_GETSTREAMINFO:
            return reinterpret_cast<void*>(SeqGetStreamInfo);
        case FSRV_FUNC_READDATA:
            return reinterpret_cast<void*>(SeqReadData);
        case FSRV_FUNC_READDATAEX:
            return reinterpret_cast<void*>(SeqReadDataEx);
        case FSRV_FUNC_QUERY:
            return reinterpret_cast<void*>(SeqQuery);
        default:
            return nullptr;
    }
}

}  // namespace

const TFsrv_PluginClass& SequenceReaderClass() {
    // Built on the first call and kept until exit, so the returned reference stays valid for the
    // plug-in list.
    static const TFsrv_PluginClass cls = [] {
        TFsrv_PluginClass c;
        c.GetPluginInfo = SeqGetPluginInfo;
        c.GetPluginFunc = SeqGetPluginFunc;
        c.GetPluginFuncEx = SeqGetPluginFuncEx;
        c.Priority = 1;
        c.Name = "SEQ";
        c.PluginGUID = kSequenceReaderGUID;
        return c;
    }();
    return cls;
}

void RegisterSourceReaders() {
    // The static initialiser runs once even with repeated or concurrent calls, so neither class is
    // registered twice.
    static const bool registered = [] {
        TFsrvPluginList& list = FsrvPluginList();
        list.RegisterPluginClass(GraphicReaderClass(), false);
        list.RegisterPluginClass(SequenceReaderClass(), true);
        return true;
    }();
    (void)registered;
}

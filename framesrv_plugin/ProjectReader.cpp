/*
 * Serves an encode project to a frame server as if it were a media file. Opening loads the job,
 * starts a data reader on it and hands both out as one integer handle; the info and read calls
 * cast that handle back, so it must come from a successful open and not be used after its close.
 * The stream mask fixed at open decides which stream kinds those calls accept. Failures inside the
 * job or the reader arrive as exceptions and are turned into FSRV_E_FAIL. The locked open and
 * close wrap the plain ones with a global lock and a count.
 */
#include "framesrv_plugin/ProjectReader.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "Library/config/MPEGConfig.h"
#include "Library/job/EncodeJob.h"
#include "Library/job/EncodeJobFile.h"
#include "Library/job/JobDataReader.h"
#include "platform/dxpack/DIB.h"

#ifndef VR_PRODUCT_VERSION
#define VR_PRODUCT_VERSION ""
#endif

namespace fsp {
namespace {

// One open project. Reader is built on *Job, so it is declared after Job and is destroyed before
// it; keep that order. StreamMask is set once during open and is read without taking Lock.
struct TFsrv_ProjectFileHandle {
    std::unique_ptr<TMPEGEncodeJob> Job;
    std::unique_ptr<TMPEGEncodeJob_DataReader> Reader;
    int32_t StreamMask = 0;
    std::mutex Lock;
    TDIB Picture;  // the frame being handed out, reused between reads
};

// Re-entrant: opening a project opens its sources through the plug-in's own reader list, which
// may come back here for a source that is itself a project.
std::recursive_mutex& GlobalLock() {
    static std::recursive_mutex lock;
    return lock;
}
// Guarded by GlobalLock() and changed only by the locked open and close.
int32_t useCount = 0;

// Projects being opened on this thread: a project whose source leads back to itself is refused
// instead of being opened again inside its own open.
thread_local std::set<std::string>* opening = nullptr;

// Different spellings of one path, or a symbolic link to it, give the same key. When realpath
// cannot resolve the path, the text as given is the key.
std::string CanonicalPath(const char* path) {
    char resolved[PATH_MAX];
    return ::realpath(path, resolved) ? std::string(resolved) : std::string(path);
}

TFsrv_ProjectFileHandle* FromHandle(uintptr_t handle) {
    return reinterpret_cast<TFsrv_ProjectFileHandle*>(handle);
}

int32_t StreamMaskOf(TMPEGConfig_OutputStreamType type) {
    return (OutputHasVideo(type) ? FSRV_STREAM_VIDEO : 0) |
           (OutputHasAudio(type) ? FSRV_STREAM_AUDIO : 0);
}

// Sample frames of the audio stream: the video's length at the sampling rate, truncated; a
// project without video has no frame rate to divide by and reports the reader's own count.
int64_t AudioSampleCount(const TMPEGEncodeJob_DataReader& reader, bool hasVideo) {
    // 100 frames at 29.97 per second and 48000 Hz last 3.33667 s, which gives 160160.16 and is
    // reported as 160160. A frame rate of 0 also takes the reader's count, which avoids the
    // division.
    if (hasVideo && reader.OutputFrameRate() > 0) {
        const long double seconds = reader.OutputFrameCount() / reader.OutputFrameRate();
        return static_cast<int64_t>(seconds * reader.OutputWaveFormat().nSamplesPerSec);
    }
    return reader.OutputSampleCount();
}

int32_t ReadVideo(TFsrv_ProjectFileHandle& h, TFsrv_VideoReadRequest& request) {
    // The caller fills in Size before the call; a record of another size is refused before its
    // other fields are used.
    if (request.Size != int32_t(sizeof(TFsrv_VideoReadRequest))) return FSRV_E_FAIL;
    if (request.Frame < 0 || request.Frame >= h.Reader->OutputFrameCount()) return FSRV_E_FAIL;
    if (!request.Buffer || request.Pitch == 0) return FSRV_E_FAIL;
    // Held until the copy is done, because the next read on this handle overwrites the shared
    // Picture.
    std::lock_guard guard(h.Lock);
    TMPEGEncodeJob_DataReader_FrameRecord record;
    h.Reader->ReadVideoFrame(&h.Picture, record, request.Frame);
    const TDIB& picture = h.Picture;
    const int32_t height = picture.Height();
    const size_t rowBytes = size_t(picture.Width()) * 3;
    auto* buffer = static_cast<uint8_t*>(request.Buffer);
    // Buffer addresses row 0 and Pitch is the signed step to the next row, so with a negative
    // pitch the last row has the lowest address. For 640x480 at pitch -1920 the block starts at
    // -1920 * 479 = -919680 bytes from buffer.
    if (request.Pitch == picture.NextLine()) {
        // The same layout: one block from the lower of the two addresses.
        const ptrdiff_t low = std::min<ptrdiff_t>(ptrdiff_t(request.Pitch) * (height - 1), 0);
        std::memcpy(buffer + low, picture.PBits(), picture.Size());
    } else {
        // Differing pitches, including opposite row orders, go row by row. Only the width * 3
        // pixel bytes are written, so padding in the caller's rows keeps its content.
        for (int32_t y = 0; y < height; ++y) {
            std::memcpy(buffer + ptrdiff_t(y) * request.Pitch, picture.ScanLine(y), rowBytes);
        }
    }
    return FSRV_S_OK;
}

int32_t ReadSound(TFsrv_ProjectFileHandle& h, TFsrv_AudioReadRequest& request) {
    if (request.Size != int32_t(sizeof(TFsrv_AudioReadRequest))) return FSRV_E_FAIL;
    if (!request.Buffer || request.BufferSize <= 0 || request.Count < 0) return FSRV_E_FAIL;
    std::lock_guard guard(h.Lock);
    // The reader's return value travels in Result; the status returned below only says that the
    // read went through without an exception.
    request.Result = static_cast<int32_t>(
        h.Reader->ReadAudio(request.Count, request.Buffer, request.BufferSize, request.Start));
    return FSRV_S_OK;
}

}  // namespace

std::string ShortVersion(const std::string& version) {
    const size_t first = version.find('.');
    if (first == std::string::npos) return version;
    const size_t second = version.find('.', first + 1);
    return second == std::string::npos ? version : version.substr(0, second);
}

int32_t OpenProject(const char* path, uintptr_t* handle) {
    // The handle is zeroed before anything else can fail, so a failed open leaves 0, which
    // CloseProject accepts.
    if (!handle) return FSRV_E_FAIL;
    *handle = 0;
    if (!path) return FSRV_E_FAIL;
    const std::string key = CanonicalPath(path);
    std::set<std::string> own;
    // The outermost open on a thread lends its local set to the opens nested inside it. If A uses
    // B and B uses A, the set holds A and B when A comes round again, the insert fails and that
    // inner open is refused. Whoever set the pointer must clear it before returning, since the set
    // dies with this call.
    const bool outermost = opening == nullptr;
    if (outermost) opening = &own;
    if (!opening->insert(key).second) {
        if (outermost) opening = nullptr;
        return FSRV_E_FAIL;
    }
    int32_t result = FSRV_E_FAIL;
    try {
        // Until release() the unique_ptr owns the handle, so a throw from loading, building the
        // reader or starting it frees what exists so far. Nothing that can throw may follow the
        // release.
        auto h = std::make_unique<TFsrv_ProjectFileHandle>();
        h->Job = std::make_unique<TMPEGEncodeJob>();
        LoadEncodeJobFromFile(*h->Job, path);
        h->Reader = std::make_unique<TMPEGEncodeJob_DataReader>(
            *h->Job, MPEGEncodeJob_OutputFileType_MPEG, kDataReaderVideo | kDataReaderAudio);
        h->Reader->StartReading(false, 0, 0, false, 0, nullptr);
        h->StreamMask = StreamMaskOf(h->Job->MPEG().OutputStreamType);
        *handle = reinterpret_cast<uintptr_t>(h.release());
        result = FSRV_S_OK;
    } catch (...) {
        result = FSRV_E_FAIL;
    }
    // Only nesting is refused: once the key is gone, the same project can be opened again, even by
    // the same outer project.
    opening->erase(key);
    if (outermost) opening = nullptr;
    return result;
}

int32_t CloseProject(uintptr_t handle) {
    if (!handle) return FSRV_S_OK;
    try {
        // Ownership is taken first, so the handle is freed even when StopReading throws. The
        // reader goes before the job it reads from.
        std::unique_ptr<TFsrv_ProjectFileHandle> h(FromHandle(handle));
        h->Reader->StopReading();
        h->Reader.reset();
        h->Job.reset();
        return FSRV_S_OK;
    } catch (...) {
        return FSRV_E_FAIL;
    }
}

int32_t LockedOpenProject(const char* path, uintptr_t* handle) {
    std::lock_guard guard(GlobalLock());
    // Counted ahead of the open and taken back on failure. The lock is recursive, so a locked open
    // nested in this one passes and counts itself too.
    ++useCount;
    const int32_t result = OpenProject(path, handle);
    if (result != FSRV_S_OK) --useCount;
    return result;
}

int32_t LockedCloseProject(uintptr_t handle) {
    std::lock_guard guard(GlobalLock());
    const int32_t result = CloseProject(handle);
    // Closing nothing is not a close of an opened file.
    if (result == FSRV_S_OK && handle && useCount > 0) --useCount;
    return result;
}

int32_t UseCount() {
    std::lock_guard guard(GlobalLock());
    return useCount;
}

int32_t GetFileInfo(uintptr_t handle, TFsrv_FileInfoRecord* info) {
    if (!handle || !info || info->Size != int32_t(sizeof(TFsrv_FileInfoRecord))) return FSRV_E_FAIL;
    info->StreamMask = FromHandle(handle)->StreamMask;
    return FSRV_S_OK;
}

int32_t GetStreamInfo(uintptr_t handle, int32_t kind, void* info) {
    if (!handle || !info) return FSRV_E_FAIL;
    try {
        TFsrv_ProjectFileHandle& h = *FromHandle(handle);
        // Exactly one stream kind is accepted: both bits together equal neither constant. The kind
        // also decides which record type info is taken for, so the two must match.
        if ((kind != FSRV_STREAM_VIDEO && kind != FSRV_STREAM_AUDIO) || !(h.StreamMask & kind))
            return FSRV_E_FAIL;
        const TMPEGEncodeJob_DataReader& reader = *h.Reader;
        if (kind == FSRV_STREAM_VIDEO) {
            auto& v = *static_cast<TFsrv_VideoStreamInfo*>(info);
            if (v.Size != int32_t(sizeof v)) return FSRV_E_FAIL;
            v.FrameCount = reader.OutputFrameCount();
            // The rate is a fraction over Scale: 29.97 becomes 29970000 / 1000000, with further
            // decimals cut off.
            v.Rate = static_cast<uint32_t>(reader.OutputFrameRate() * 1000000);
            v.Scale = 1000000;
            v.Width = reader.VideoConfig().Width;
            v.Height = reader.VideoConfig().Height;
            // Matches the three bytes per pixel that ReadVideo copies.
            v.BitCount = 24;
        } else {
            auto& a = *static_cast<TFsrv_AudioStreamInfo*>(info);
            if (a.Size != int32_t(sizeof a)) return FSRV_E_FAIL;
            const WAVEFORMATEX& f = reader.OutputWaveFormat();
            a.SampleCount = AudioSampleCount(reader, h.StreamMask & FSRV_STREAM_VIDEO);
            a.Rate = f.nSamplesPerSec;
            a.Scale = 1;
            a.Channels = f.nChannels;
            a.BitsPerSample = f.wBitsPerSample;
            a.BlockAlign = f.nBlockAlign;
        }
        return FSRV_S_OK;
    } catch (...) {
        return FSRV_E_FAIL;
    }
}

int32_t ReadData(uintptr_t handle, int32_t kind, void* request) {
    if (!handle || !request) return FSRV_E_FAIL;
    try {
        TFsrv_ProjectFileHandle& h = *FromHandle(handle);
        if ((kind != FSRV_STREAM_VIDEO && kind != FSRV_STREAM_AUDIO) || !(h.StreamMask & kind))
            return FSRV_E_FAIL;
        if (kind == FSRV_STREAM_VIDEO) return ReadVideo(h, *static_cast<TFsrv_VideoReadRequest*>(request));
        return ReadSound(h, *static_cast<TFsrv_AudioReadRequest*>(request));
    } catch (...) {
        return FSRV_E_FAIL;
    }
}

int32_t GetPluginInfo(TFsrv_PluginInfoRecord* info) {
    if (!info || info->Size != int32_t(sizeof(TFsrv_PluginInfoRecord))) return FSRV_E_FAIL;
    info->Version = 2;
    info->PluginType = 1;
    info->Support = FSRV_STREAM_VIDEO | FSRV_STREAM_AUDIO;
    // snprintf cuts the text to the field and ends it with a zero, so a long version string cannot
    // run past Name.
    std::snprintf(info->Name, sizeof info->Name, "Vidrune Project File Reader %s",
                  ShortVersion(VR_PRODUCT_VERSION).c_str());
    std::snprintf(info->Filter, sizeof info->Filter, "%s", "Vidrune project(*.vdp)|*.vdp");
    return FSRV_S_OK;
}

int32_t GetPluginFunc(TFsrv_PluginFuncTable* table, bool locked) {
    if (!table || table->Size != int32_t(sizeof(TFsrv_PluginFuncTable))) return FSRV_E_FAIL;
    // Only open and close differ between the two tables; info and read calls are the same
    // functions and take no global lock.
    table->OpenFile = locked ? &LockedOpenProject : &OpenProject;
    table->CloseFile = locked ? &LockedCloseProject : &CloseProject;
    table->GetFileInfo = &GetFileInfo;
    table->GetStreamInfo = &GetStreamInfo;
    table->ReadData = &ReadData;
    return FSRV_S_OK;
}

}  // namespace fsp

/*
 * Serves wave files to the plug-in list as an audio source. Opening builds a file reader and a
 * decoder that pulls its input from that reader through a callback; the pair travels through the
 * other calls as an opaque integer handle until it is closed. Stream information and audio reads
 * are answered by the decoder, not by the file directly. The entry points are offered both as a
 * function table and by index, and one shared class record registers and unregisters them.
 */
#include "Library/codec/WaveReader.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "Library/codec/FsrvAudio.h"
#include "Library/wave/WaveFileReader.h"

namespace {

struct TFsrvData_Wave {
    // Must stay declared before Decoder: members are destroyed in reverse order, and the decoder's
    // callback holds a raw pointer to this reader.
    std::unique_ptr<TWaveFileReader> Reader;
    std::recursive_mutex Lock;
    std::unique_ptr<TACMDecoder> Decoder;
};

int32_t WaveReaderOpen(const char* fileName, uintptr_t* handle) {
    if (!handle || !fileName) return FSRV_E_FAIL;
    *handle = 0;
    try {
        // Owned here until release() at the end, so an exception on the way frees everything and
        // the caller's handle stays 0.
        auto h = std::make_unique<TFsrvData_Wave>();
        h->Reader = std::make_unique<TWaveFileReader>(Utf8ToWide(fileName));
        const std::vector<uint8_t> format =
            CheckedWaveFormat(h->Reader->Format(), size_t(h->Reader->FormatSize()));
        h->Decoder = std::make_unique<TACMDecoder>(format, h->Reader->DataSize());
        TWaveFileReader* reader = h->Reader.get();
        h->Decoder->OnRead = [reader](int64_t blocks, uint32_t align, void* buffer,
                                      int64_t index) -> int64_t {
            // ReadData takes a 32-bit byte count, so the request is capped and then cut to whole
            // blocks: with align 4 the largest read is 2147483644 bytes. Blocks become bytes on
            // the way in and bytes become blocks on the way out.
            const int64_t bytes = std::min<int64_t>(blocks * align, 0x7FFFFFFF) / align * align;
            return reader->ReadData(buffer, int32_t(bytes), index * align) / int32_t(align);
        };
        *handle = reinterpret_cast<uintptr_t>(h.release());
        return FSRV_S_OK;
    } catch (...) {
        return FSRV_E_FAIL;
    }
}

int32_t WaveReaderClose(uintptr_t handle) {
    // Closing a zero handle succeeds, so a caller can close after a failed open. No other call may
    // still be using the handle, since the lock is deleted with it.
    if (!handle) return FSRV_S_OK;
    try {
        delete reinterpret_cast<TFsrvData_Wave*>(handle);
        return FSRV_S_OK;
    } catch (...) {
        return FSRV_E_FAIL;
    }
}

int32_t WaveReaderGetFileInfo(uintptr_t handle, TFsrv_FileInfoRecord* info) {
    // The caller must set Size beforehand; a record of another size is refused before anything is
    // written to it.
    if (!handle || !info || info->Size != int32_t(sizeof *info)) return FSRV_E_FAIL;
    info->StreamMask = reinterpret_cast<TFsrvData_Wave*>(handle)->Reader ? FSRV_STREAM_AUDIO : 0;
    return FSRV_S_OK;
}

int32_t WaveReaderGetStreamInfo(uintptr_t handle, int32_t kind, void* info) {
    if (!handle || !info || kind != FSRV_STREAM_AUDIO) return FSRV_E_FAIL;
    try {
        return FillAudioInfo(*reinterpret_cast<TFsrvData_Wave*>(handle)->Decoder, info);
    } catch (...) {
        return FSRV_E_FAIL;
    }
}

int32_t WaveReaderReadDataEx(uintptr_t handle, int32_t kind, void* request,
                             const TFsrv_ReadOptions*) {
    if (!handle || !request || kind != FSRV_STREAM_AUDIO) return FSRV_E_FAIL;
    auto* h = reinterpret_cast<TFsrvData_Wave*>(handle);
    try {
        // Reads on one handle run one at a time; separate handles do not wait for each other here.
        std::lock_guard guard(h->Lock);
        return ReadAudio(*h->Decoder, request);
    } catch (...) {
        return FSRV_E_FAIL;
    }
}

int32_t WaveReaderReadData(uintptr_t handle, int32_t kind, void* request) {
    // The options are ignored by the extended read, so both reads behave alike.
    return WaveReaderReadDataEx(handle, kind, request, nullptr);
}

int32_t WaveReaderGetPluginInfo(TFsrv_PluginInfoRecord* info) {
    return FillPluginInfo(info, FSRV_STREAM_AUDIO, "Wave File Reader", "Wave file(*.wav)|*.wav");
}

int32_t WaveReaderGetPluginFunc(TFsrv_PluginFuncTable* table) {
    if (!table || table->Size != int32_t(sizeof *table)) return FSRV_E_FAIL;
    table->OpenFile = WaveReaderOpen;
    table->CloseFile = WaveReaderClose;
    table->GetFileInfo = WaveReaderGetFileInfo;
    table->GetStreamInfo = WaveReaderGetStreamInfo;
    // The table has the plain read; the extended one is reached by index through
    // WaveReaderGetEntry.
    table->ReadData = WaveReaderReadData;
    return FSRV_S_OK;
}

void* WaveReaderGetEntry(uint32_t index) {
    switch (index) {
        case FSRV_FUNC_READDATAEX: return reinterpret_cast<void*>(&WaveReaderReadDataEx);
        case FSRV_FUNC_GETPLUGININFO: return reinterpret_cast<void*>(&WaveReaderGetPluginInfo);
        case FSRV_FUNC_OPENFILE: return reinterpret_cast<void*>(&WaveReaderOpen);
        case FSRV_FUNC_CLOSEFILE: return reinterpret_cast<void*>(&WaveReaderClose);
        case FSRV_FUNC_GETFILEINFO: return reinterpret_cast<void*>(&WaveReaderGetFileInfo);
        case FSRV_FUNC_GETSTREAMINFO: return reinterpret_cast<void*>(&WaveReaderGetStreamInfo);
        case FSRV_FUNC_READDATA: return reinterpret_cast<void*>(&WaveReaderReadData);
        default: return nullptr;  // the function table entry included
    }
}

}  // namespace

const TFsrv_PluginClass& WaveReaderClass() {
    // Built on the first call and shared from then on, so registering and unregistering refer to
    // the same object.
    static const TFsrv_PluginClass c = [] {
        TFsrv_PluginClass k;
        k.GetPluginInfo = WaveReaderGetPluginInfo;
        k.GetPluginFunc = WaveReaderGetPluginFunc;
        k.GetPluginFuncEx = WaveReaderGetEntry;
        k.Priority = 0;
        k.Name = "WAVE";
        return k;
    }();
    return c;
}

void RegisterWaveReader() {
    // The initializer of a local static runs once, even with several threads, so repeated calls
    // add no second entry.
    static const bool registered = [] {
        FsrvPluginList().RegisterPluginClass(WaveReaderClass(), false);
        return true;
    }();
    (void)registered;
}

void UnregisterWaveReader() { FsrvPluginList().UnregisterPluginClass(WaveReaderClass()); }

// The "VFWAVI" reader plug-in: the file through the AVI file library, frames always through the
// frame decompressor, sound through TACMDecoder.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "Library/avi/AVIReaders.h"
#include "Library/codec/FsrvAudio.h"
#include "platform/vfw/Vfw.h"

namespace {

// Everything behind one open handle. Open builds it and passes ownership out as the handle value,
// and Close deletes it.
struct TFsrvData_AVIVFWCompatibility {
    std::string FileName;
    IAVIFile* File = nullptr;
    // A bit is set only once its stream has opened completely. The other entry points test it
    // before they touch VideoFormat, GetFrame or Decoder, which may be empty otherwise.
    int32_t StreamMask = 0;
    // Held for the whole of ReadData, because the frame decompressor and the audio decoder both
    // keep state between calls.
    std::recursive_mutex Lock;
    IAVIStream* Video = nullptr;
    // The stream's format block as read from the file, at least a BITMAPINFOHEADER long.
    std::vector<uint8_t> VideoFormat;
    AVISTREAMINFOW VideoInfo{};
    IGetFrame* GetFrame = nullptr;
    IAVIStream* Audio = nullptr;
    AVISTREAMINFOW AudioInfo{};
    std::unique_ptr<TACMDecoder> Decoder;

    // The order matters: the decoder's OnRead uses Audio and the frame decompressor uses Video, so
    // both go before their streams, the streams before the file, and AVIFileExit comes last to
    // balance the AVIFileInit in Open.
    ~TFsrvData_AVIVFWCompatibility() {
        Decoder.reset();
        if (GetFrame) AVIStreamGetFrameClose(GetFrame);
        AVIStreamRelease(Video);
        AVIStreamRelease(Audio);
        AVIFileRelease(File);
        AVIFileExit();
    }
};

int32_t Open(const char* fileName, uintptr_t* handle) {
    if (!handle || !fileName) return FSRV_E_FAIL;
    *handle = 0;
    // Once h exists, each early return and exception destroys it, which closes whatever was opened
    // so far. *handle stays 0 unless the open succeeds.
    try {
        AVIFileInit();
        auto h = std::make_unique<TFsrvData_AVIVFWCompatibility>();
        h->FileName = fileName;
        if (AVIFileOpenA(&h->File, fileName, OF_SHARE_DENY_WRITE, nullptr) != AVIERR_OK)
            return FSRV_E_FAIL;
        if (h->File->GetStream(&h->Video, streamtypeVIDEO, 0) == AVIERR_OK) {
            LONG size = 0;
            // The first ReadFormat has no buffer and only asks for the size. A format shorter than
            // a BITMAPINFOHEADER is refused because GetStreamInfo reads the block as one.
            bool ok = h->Video->Info(&h->VideoInfo, sizeof h->VideoInfo) == AVIERR_OK &&
                      h->Video->ReadFormat(0, nullptr, &size) == AVIERR_OK &&
                      size >= LONG(sizeof(BITMAPINFOHEADER));
            if (ok) {
                h->VideoFormat.resize(size_t(size));
                ok = h->Video->ReadFormat(0, h->VideoFormat.data(), &size) == AVIERR_OK;
            }
            if (ok) {
                h->GetFrame = AVIStreamGetFrameOpen(h->Video, nullptr);
                // Decoding a first frame here shows that a working decompressor exists, so a
                // missing codec costs the stream at open and not at the first read.
                ok = h->GetFrame && h->GetFrame->GetFrame(LONG(h->VideoInfo.dwStart));
            }
            if (ok) {
                h->StreamMask |= FSRV_STREAM_VIDEO;
            } else {
                // A video stream that cannot be decoded is given up alone and the audio is still
                // tried. The pointers are cleared so that the destructor does not release them a
                // second time.
                if (h->GetFrame) AVIStreamGetFrameClose(h->GetFrame);
                h->GetFrame = nullptr;
                AVIStreamRelease(h->Video);
                h->Video = nullptr;
            }
        }
        if (h->File->GetStream(&h->Audio, streamtypeAUDIO, 0) == AVIERR_OK) {
            // The inner try confines an audio failure to the audio: the video opened above stays
            // usable.
            try {
                LONG size = 0;
                if (h->Audio->Info(&h->AudioInfo, sizeof h->AudioInfo) != AVIERR_OK ||
                    h->Audio->ReadFormat(0, nullptr, &size) != AVIERR_OK)
                    throw EACMDecoderError(u"AVI ファイルの音声フォーマットを取得できません");
                // The buffer is zero-filled and at least 18 bytes long for the read, then cut back
                // to the reported size before CheckedWaveFormat judges it.
                std::vector<uint8_t> format(size_t(std::max<LONG>(size, 18)), 0);
                h->Audio->ReadFormat(0, format.data(), &size);
                format.resize(size_t(size));
                format = CheckedWaveFormat(format.data(), format.size());
                // A sample size of 0 counts as 1, so that the lengths computed from it do not
                // collapse to 0. A dwLength of 44100 with 4-byte blocks gives the decoder 176400
                // bytes.
                const uint32_t block = std::max<uint32_t>(h->AudioInfo.dwSampleSize, 1);
                h->Decoder = std::make_unique<TACMDecoder>(
                    format, int64_t(h->AudioInfo.dwLength) * block);
                IAVIStream* audio = h->Audio;
                // The callback holds the bare stream pointer, which is valid because the decoder
                // is always destroyed before Audio is released. samples starts at 0, so a read
                // that delivers nothing reports 0 blocks.
                h->Decoder->OnRead = [audio, block](int64_t blocks, uint32_t, void* buffer,
                                                    int64_t index) -> int64_t {
                    LONG bytes = 0, samples = 0;
                    audio->Read(LONG(index), LONG(blocks), buffer, LONG(blocks * block), &bytes,
                                &samples);
                    return samples;
                };
                h->StreamMask |= FSRV_STREAM_AUDIO;
            } catch (...) {
                // The decoder goes first, since its callback refers to the stream released next.
                h->Decoder.reset();
                AVIStreamRelease(h->Audio);
                h->Audio = nullptr;
            }
        }
        // A file with neither stream usable counts as a failed open.
        if (!h->StreamMask) return FSRV_E_FAIL;
        *handle = reinterpret_cast<uintptr_t>(h.release());
        return FSRV_S_OK;
    } catch (...) {
        return FSRV_E_FAIL;
    }
}

int32_t Close(uintptr_t handle) {
    // Closing a zero handle succeeds and does nothing.
    if (!handle) return FSRV_S_OK;
    try {
        delete reinterpret_cast<TFsrvData_AVIVFWCompatibility*>(handle);
        return FSRV_S_OK;
    } catch (...) {
        return FSRV_E_FAIL;
    }
}

int32_t GetFileInfo(uintptr_t handle, TFsrv_FileInfoRecord* info) {
    // The caller fills in Size beforehand, and a record of any other size is refused before a
    // field is written.
    if (!handle || !info || info->Size != int32_t(sizeof *info)) return FSRV_E_FAIL;
    info->StreamMask = reinterpret_cast<TFsrvData_AVIVFWCompatibility*>(handle)->StreamMask;
    return FSRV_S_OK;
}

int32_t GetStreamInfo(uintptr_t handle, int32_t kind, void* info) {
    if (!handle || !info) return FSRV_E_FAIL;
    auto* h = reinterpret_cast<TFsrvData_AVIVFWCompatibility*>(handle);
    // Past this test the stream's members are known to be filled, so the format and the decoder
    // are used without further checks.
    if (!(h->StreamMask & kind)) return FSRV_E_FAIL;
    if (kind == FSRV_STREAM_VIDEO) {
        auto* v = static_cast<TFsrv_VideoStreamInfo*>(info);
        if (v->Size != int32_t(sizeof *v)) return FSRV_E_FAIL;
        const auto* bi = reinterpret_cast<const BITMAPINFOHEADER*>(h->VideoFormat.data());
        v->FrameCount = h->VideoInfo.dwLength;
        v->Rate = h->VideoInfo.dwRate;
        v->Scale = h->VideoInfo.dwScale;
        v->Width = bi->biWidth;
        // A top-down format has a negative biHeight, while the host is given the plain row count.
        v->Height = std::abs(bi->biHeight);
        // Fixed at 24 whatever the file's own depth, because ReadData converts each picture.
        v->BitCount = 24;
        return FSRV_S_OK;
    }
    if (kind == FSRV_STREAM_AUDIO) return FillAudioInfo(*h->Decoder, info);
    return FSRV_E_FAIL;
}

int32_t ReadData(uintptr_t handle, int32_t kind, void* request) {
    if (!handle || !request) return FSRV_E_FAIL;
    auto* h = reinterpret_cast<TFsrvData_AVIVFWCompatibility*>(handle);
    if (!(h->StreamMask & kind)) return FSRV_E_FAIL;
    try {
        std::lock_guard guard(h->Lock);
        if (kind == FSRV_STREAM_VIDEO) {
            auto* r = static_cast<TFsrv_VideoReadRequest*>(request);
            if (r->Size > int32_t(sizeof *r) || r->Frame < 0 ||
                r->Frame >= int64_t(h->VideoInfo.dwLength) || !r->Buffer || !r->Pitch)
                return FSRV_E_FAIL;
            // The returned picture belongs to the frame decompressor and lasts only until its next
            // call, so it is converted while the lock is still held.
            auto* dib = static_cast<const uint8_t*>(h->GetFrame->GetFrame(LONG(r->Frame)));
            if (!dib) return FSRV_E_FAIL;
            auto* bi = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
            ConvertDIBToRGB24(bi, dib + bi->biSize, static_cast<uint8_t*>(r->Buffer), r->Pitch);
            return FSRV_S_OK;
        }
        if (kind == FSRV_STREAM_AUDIO) return ReadAudio(*h->Decoder, request);
    } catch (...) {
    }
    // Reached after an exception as well as for a kind that is neither video nor audio.
    return FSRV_E_FAIL;
}

int32_t GetPluginInfo(TFsrv_PluginInfoRecord* info) {
    return FillPluginInfo(info, 3, "AVI VFW compatibility Reader", "AVI file(*.avi)|*.avi");
}

int32_t GetPluginFunc(TFsrv_PluginFuncTable* table) {
    if (!table || table->Size != int32_t(sizeof *table)) return FSRV_E_FAIL;
    table->OpenFile = Open;
    table->CloseFile = Close;
    table->GetFileInfo = GetFileInfo;
    table->GetStreamInfo = GetStreamInfo;
    table->ReadData = ReadData;
    return FSRV_S_OK;
}

}  // namespace

const TFsrv_PluginClass& VFWAVIReaderClass() {
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const TFsrv_PluginClass c = [] {
        TFsrv_PluginClass k;
        k.GetPluginInfo = GetPluginInfo;
        k.GetPluginFunc = GetPluginFunc;
        k.Priority = -2;
        k.Name = "VFWAVI";
        return k;
    }();
    return c;
}

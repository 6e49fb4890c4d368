/*
 * Stands between a plug-in host's plain records and TACMDecoder: it turns raw wave format bytes
 * into blocks of exactly 18 + cbSize bytes, and fills or serves the host's records from a decoder.
 * A bad format throws EACMDecoderError, while a refused record returns FSRV_E_FAIL.
 */
#include "Library/codec/FsrvAudio.h"

#include <cstdio>
#include <cstring>


std::vector<uint8_t> CheckedWaveFormat(const uint8_t* format, size_t size) {
    auto bad = [] { return EACMDecoderError(u"WaveFormat が不正"); };
    if (!format || size < 16) throw bad();
    const uint16_t tag = uint16_t(format[0] | format[1] << 8);
    std::vector<uint8_t> f(format, format + size);
    if (tag == 1) {
        if (size == 16) f.resize(18, 0);
        else if (size < 18) throw bad();
        // PCM needs no extra bytes, so any that are declared are dropped and cbSize is cleared.
        f[16] = f[17] = 0;
        f.resize(18);
        return f;
    }
    if (size < 18) throw bad();
    const size_t extra = size_t(format[16] | format[17] << 8);
    // Every declared extra byte must be present: a cbSize of 12 needs at least 30 bytes.
    if (size < 18 + extra) throw bad();
    f.resize(18 + extra);
    return f;
}

std::vector<uint8_t> AudioFormatOf(const std::vector<uint8_t>& format, uint32_t blockSize,
                                   const TAVIStreamHeader&) {
    std::vector<uint8_t> f = CheckedWaveFormat(format.data(), format.size());
    const uint16_t align = uint16_t(f[12] | f[13] << 8);
    // A block size of 1 means the data is addressed by the byte, so an align of 1152, say, becomes
    // 1 and later reads count in bytes.
    if (blockSize == 1 && align > 1) {
        f[12] = 1;
        f[13] = 0;
    }
    return f;
}

int32_t FillAudioInfo(const TACMDecoder& d, void* info) {
    auto* a = static_cast<TFsrv_AudioStreamInfo*>(info);
    if (a->Size != int32_t(sizeof *a)) return FSRV_E_FAIL;
    a->SampleCount = d.TotalSamples();
    a->Rate = d.SampleRate();
    // Rate over Scale is frames a second, so with Scale 1 the rate is the plain sample rate.
    a->Scale = 1;
    a->Channels = d.Channels();
    a->BitsPerSample = d.BitsPerSample();
    a->BlockAlign = d.BlockAlign();
    return FSRV_S_OK;
}

int32_t ReadAudio(TACMDecoder& d, void* request) {
    auto* r = static_cast<TFsrv_AudioReadRequest*>(request);
    // Cleared first, so a refused request reports no frames.
    r->Result = 0;
    if (r->Size > int32_t(sizeof *r) || !r->Buffer || !r->BufferSize) return FSRV_E_FAIL;
    int64_t got = 0;
    const bool ok = d.ReadSamples(r->Buffer, r->BufferSize, got, r->Count, r->Start);
    r->Result = int32_t(got);
    return ok ? FSRV_S_OK : FSRV_E_FAIL;
}

int32_t FillPluginInfo(TFsrv_PluginInfoRecord* info, int32_t support, const char* name,
                       const char* filter) {
    if (!info || info->Size != int32_t(sizeof *info)) return FSRV_E_FAIL;
    info->Version = 2;
    info->PluginType = 1;
    info->Support = support;
    // snprintf cuts a long text to the field and still ends it with a zero.
    std::snprintf(info->Name, sizeof info->Name, "%s", name);
    std::snprintf(info->Filter, sizeof info->Filter, "%s", filter);
    return FSRV_S_OK;
}

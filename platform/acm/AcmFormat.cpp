/*
 * Answers questions about wave formats for callers preparing a conversion: which 16-bit PCM format
 * a source can become, how large a format structure may get, and how a format reads as text. A
 * suggestion is built from the source's rate and channels, then tested with a query-only
 * acmStreamOpen, so it is returned only if that pair would be accepted. Choosing a format is
 * forwarded to a function installed beforehand through an atomic pointer, the one piece of shared
 * state here.
 */
#include "platform/acm/AcmFormat.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/acm/AcmCodecStream.h"

namespace {

std::atomic<AcmFormatChooseWindowFunc> gChooser{nullptr};

// The largest format this layer makes: MS ADPCM with its seven coefficient pairs.
constexpr UINT kMaxFormatSize = 18 + 32;

}  // namespace

MMRESULT acmFormatSuggest(HACMDRIVER, const WAVEFORMATEX* source, WAVEFORMATEX* dest,
                          DWORD destSize, DWORD flags) {
    if (!source || !dest || destSize < sizeof(WAVEFORMATEX)) return MMSYSERR_INVALPARAM;
    const WORD tag = (flags & ACM_FORMATSUGGESTF_WFORMATTAG) ? dest->wFormatTag : WAVE_FORMAT_PCM;
    WAVEFORMATEX f{};
    f.wFormatTag = tag;
    f.nChannels = source->nChannels;
    f.nSamplesPerSec = source->nSamplesPerSec;
    if (tag == WAVE_FORMAT_PCM) {
        // Stereo at 44100 Hz gives a block align of 4 and 176400 bytes per second.
        f.wBitsPerSample = 16;
        f.nBlockAlign = WORD(2 * f.nChannels);
        f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    } else {
        return ACMERR_NOTPOSSIBLE;
    }
    // A query creates no stream, so probe stays null and there is nothing to close. The
    // destination is written after it succeeds, so a refused source leaves it unchanged.
    HACMSTREAM probe = nullptr;
    if (acmStreamOpen(&probe, ACM_DRIVER_LIBAVCODEC, source, &f, nullptr, 0, 0, ACM_STREAMOPENF_QUERY) !=
        MMSYSERR_NOERROR)
        return ACMERR_NOTPOSSIBLE;
    std::memcpy(dest, &f, sizeof f);
    return MMSYSERR_NOERROR;
}

MMRESULT acmMetrics(void*, UINT metric, void* value) {
    if (!value) return MMSYSERR_INVALPARAM;
    if (metric != ACM_METRIC_MAX_SIZE_FORMAT) return MMSYSERR_NOTSUPPORTED;
    const DWORD size = kMaxFormatSize;
    // The result is written as a 4-byte DWORD, so value must point to at least that much memory.
    std::memcpy(value, &size, sizeof size);
    return MMSYSERR_NOERROR;
}

std::string AcmFormatTagName(WORD tag) {
    switch (tag) {
        case WAVE_FORMAT_PCM: return "PCM";
        case WAVE_FORMAT_ADPCM: return "Microsoft ADPCM";
        case WAVE_FORMAT_IEEE_FLOAT: return "IEEE Float";
        case WAVE_FORMAT_ALAW: return "CCITT A-Law";
        case WAVE_FORMAT_MULAW: return "CCITT u-Law";
        case WAVE_FORMAT_IMA_ADPCM: return "IMA ADPCM";
        case WAVE_FORMAT_MPEG: return "MPEG Layer-2";
        case WAVE_FORMAT_MPEGLAYER3: return "MPEG Layer-3";
        case WAVE_FORMAT_DOLBY_AC3: return "Dolby AC3";
        default: return {};
    }
}

std::string AcmFormatText(const WAVEFORMATEX* f) {
    if (!f) return {};
    char text[96];
    const char* layout = f->nChannels == 1 ? "Mono" : f->nChannels == 2 ? "Stereo" : nullptr;
    char channels[16];
    if (!layout) std::snprintf(channels, sizeof channels, "%u channels", unsigned(f->nChannels));
    // The remainder is printed with three digits, so 22050 Hz reads 22.050 and 8000 Hz reads
    // 8.000.
    const unsigned khz = f->nSamplesPerSec / 1000, rest = f->nSamplesPerSec % 1000;
    if (f->wFormatTag == WAVE_FORMAT_PCM || f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
        std::snprintf(text, sizeof text, "%u.%03u kHz, %u Bit, %s", khz, rest,
                      unsigned(f->wBitsPerSample), layout ? layout : channels);
    else
        std::snprintf(text, sizeof text, "%u kBit/s, %u.%03u kHz, %s",
                      unsigned(f->nAvgBytesPerSec * 8 / 1000), khz, rest,
                      layout ? layout : channels);
    return text;
}

void acmSetFormatChooseWindow(AcmFormatChooseWindowFunc func) { gChooser = func; }

MMRESULT acmFormatChooseA(ACMFORMATCHOOSEA* choose) {
    if (!choose || !choose->pwfx || choose->cbwfx < sizeof(WAVEFORMATEX))
        return MMSYSERR_INVALPARAM;
    // Loaded once, so the pointer tested is the pointer called even if another thread replaces it
    // in between.
    const AcmFormatChooseWindowFunc f = gChooser.load();
    return f ? f(choose) : MMSYSERR_NOTSUPPORTED;
}

// Conversion streams between two PCM formats: sample rate, bits per sample and channel count.
//
// Sources: PCM with 8 (unsigned), 16, 24 or 32 bits, IEEE float with 32 or 64 bits, also when
// wrapped as WAVE_FORMAT_EXTENSIBLE. Destinations: PCM with 8, 16, 24 or 32 bits. Channels
// stay as they are, are down-mixed to mono (the mean of the channels) or copied from mono to
// every destination channel; 1 to 8 channels. Rates from 1 Hz to 768 kHz are converted by
// libswresample's windowed-sinc filter.
//
// Samples are carried as doubles in [-1, 1), so the depth step alone is exact: a wider sample
// is rounded to the nearest step of the narrower one (halves up) and clipped, a narrower one is
// widened without loss.
//
// Every call consumes all of its whole source frames; converted frames that do not fit the
// destination wait for the next call. The resampler holds back the frames its filter still
// needs; ACM_STREAMCONVERTF_END flushes them, so a whole stream gives its input's length times
// the rate ratio, rounded to the nearest frame.
#pragma once

#include "platform/acm/MsAcm.h"

namespace acm {

// The effective tag: an extensible format names its sub-format in the first word of its GUID,
// 6 bytes into the format-specific data; 0 when that data is too short to hold it.
inline WORD EffectiveTag(const WAVEFORMATEX* f) {
    if (f->wFormatTag != WAVE_FORMAT_EXTENSIBLE) return f->wFormatTag;
    if (f->cbSize < 22) return 0;
    const auto* extra = reinterpret_cast<const uint8_t*>(f + 1);
    return static_cast<WORD>(extra[6] | (extra[7] << 8));
}

struct PcmStream;

// Whether this stream is the one to convert source into destination: both plain PCM-like and
// not a pair the block decoders of AcmStream.cpp take (same rate, 16-bit destination, the
// source's channels or mono).
bool IsPcmConversion(const WAVEFORMATEX* source, const WAVEFORMATEX* destination);

// ACMERR_NOTPOSSIBLE for formats outside the ones above or block aligns that do not match
// their channels and bits; with ACM_STREAMOPENF_QUERY only checks.
MMRESULT OpenPcmStream(const WAVEFORMATEX* source, const WAVEFORMATEX* destination, DWORD flags,
                       PcmStream** stream);
void ClosePcmStream(PcmStream* stream);
// From the source: an upper bound of the bytes one call gives for `input` source bytes (the
// filter's held-back frames included). From the destination: the source bytes that give at
// least `input` destination bytes.
MMRESULT PcmStreamSize(PcmStream* stream, DWORD input, DWORD* output, DWORD flags);
MMRESULT PcmStreamConvert(PcmStream* stream, ACMSTREAMHEADER* header, DWORD flags);

}  // namespace acm

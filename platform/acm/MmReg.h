// Wave format records and tags, as the sound readers and the mixer exchange them.
//
// WAVEFORMATEX is laid out as in a RIFF "fmt " chunk (18 bytes, packed to 2); format-specific
// bytes (cbSize of them) may follow it in the same block of memory. Readers fill it field by
// field; it is never read from a file whole.
#pragma once

#include <cstdint>

#include "platform/win32/Windows.h"

#pragma pack(push, 2)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;  // bytes of format-specific data that follow the record
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

using LPWAVEFORMATEX = WAVEFORMATEX*;

constexpr WORD WAVE_FORMAT_PCM = 0x0001, WAVE_FORMAT_ADPCM = 0x0002,
               WAVE_FORMAT_IEEE_FLOAT = 0x0003, WAVE_FORMAT_ALAW = 0x0006,
               WAVE_FORMAT_MULAW = 0x0007, WAVE_FORMAT_IMA_ADPCM = 0x0011,
               WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
// Frame-coded formats that the codec streams (AcmCodecStream.h) convert.
constexpr WORD WAVE_FORMAT_MPEG = 0x0050, WAVE_FORMAT_MPEGLAYER3 = 0x0055,
               WAVE_FORMAT_DOLBY_AC3 = 0x2000;

// Wave format records and tags, as the sound readers and the mixer exchange them.
//
// WAVEFORMATEX is the one record the wave files' code defines (18 bytes, as in a RIFF "fmt "
// chunk): a unit may see both, so the two layers share one definition. Format-specific bytes
// (cbSize of them) may follow it in the same block of memory. Readers fill it field by field; it
// is never read from a file whole.
#pragma once

#include <cstdint>

#include "Library/wave/WaveExtensibleTypes.h"
#include "platform/win32/Windows.h"

using LPWAVEFORMATEX = WAVEFORMATEX*;

// WAVE_FORMAT_PCM, WAVE_FORMAT_IEEE_FLOAT and WAVE_FORMAT_EXTENSIBLE come with the record.
constexpr WORD WAVE_FORMAT_ADPCM = 0x0002, WAVE_FORMAT_ALAW = 0x0006, WAVE_FORMAT_MULAW = 0x0007,
               WAVE_FORMAT_IMA_ADPCM = 0x0011;
// Frame-coded formats that the codec streams (AcmCodecStream.h) convert.
constexpr WORD WAVE_FORMAT_MPEG = 0x0050, WAVE_FORMAT_MPEGLAYER3 = 0x0055,
               WAVE_FORMAT_DOLBY_AC3 = 0x2000;

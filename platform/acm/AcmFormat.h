// Format services of the audio compression manager: suggested destinations, the largest format
// size, tag and format texts, and the format chooser.
//
// The chooser window belongs to the program's dialogs; it installs itself with
// acmSetFormatChooseWindow so that this layer stays free of any window toolkit. Without one
// installed acmFormatChooseA answers MMSYSERR_NOTSUPPORTED.
#pragma once

#include <string>

#include "platform/acm/MsAcm.h"

constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8, ACMERR_CANCELED = 515;
constexpr DWORD ACM_FORMATSUGGESTF_WFORMATTAG = 0x10000, ACM_FORMATSUGGESTF_NCHANNELS = 0x20000,
                ACM_FORMATSUGGESTF_NSAMPLESPERSEC = 0x40000,
                ACM_FORMATSUGGESTF_WBITSPERSAMPLE = 0x80000;
constexpr UINT ACM_METRIC_MAX_SIZE_FORMAT = 50;
constexpr DWORD ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT = 0x40;

// A destination for source: with ACM_FORMATSUGGESTF_WFORMATTAG the tag preset in destination
// (PCM: 16 bits, the source's rate and channels; an encodable tag: the encoder's usual format).
// ACMERR_NOTPOSSIBLE when nothing converts the source that way.
MMRESULT acmFormatSuggest(HACMDRIVER driver, const WAVEFORMATEX* source, WAVEFORMATEX* destination,
                          DWORD destinationSize, DWORD flags);
MMRESULT acmMetrics(void* object, UINT metric, void* value);

// The name of a format tag ("PCM", "Microsoft ADPCM", ...); empty for unknown tags.
std::string AcmFormatTagName(WORD tag);
// "44.100 kHz, 16 Bit, Stereo" and the like; bit rate instead of bits for coded formats.
std::string AcmFormatText(const WAVEFORMATEX* format);

struct ACMFORMATCHOOSEA {
    DWORD cbStruct;
    DWORD fdwStyle;
    void* hwndOwner;
    WAVEFORMATEX* pwfx;
    DWORD cbwfx;
    const char* pszTitle;
};
// Runs the installed chooser: 0 when a format was chosen into pwfx, ACMERR_CANCELED when the user
// cancelled.
using AcmFormatChooseWindowFunc = MMRESULT (*)(ACMFORMATCHOOSEA* choose);
void acmSetFormatChooseWindow(AcmFormatChooseWindowFunc func);
MMRESULT acmFormatChooseA(ACMFORMATCHOOSEA* choose);

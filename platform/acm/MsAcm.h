// Conversion streams of the audio compression manager: decoding to 16-bit PCM here, and the
// PCM conversions of AcmPcmStream.h (other rates, depths and channel counts) through the same
// calls.
//
// A stream converts one source format to PCM with 16 bits per sample at the same rate, with the
// source's channel count or down-mixed to mono (the mean of the channels). Sources: PCM with 8
// (unsigned), 16, 24 and 32 bits, IEEE float with 32 and 64 bits, MS ADPCM, IMA ADPCM, A-law and
// mu-law, also when wrapped as WAVE_FORMAT_EXTENSIBLE. PCM, float and the logarithmic forms are
// decoded by libavcodec, ADPCM by the reference block algorithms (AdpcmDecode.h); wider samples
// are rounded to 16 bits and clipped.
//
// Sizes: the source is read in blocks of nBlockAlign bytes, each a fixed number of sample frames
// (1 for PCM; the block's samples for ADPCM). acmStreamSize from the source counts whole blocks
// and the frames that a trailing partial ADPCM block holds (its header frame(s) plus two per byte
// and channel at 4 bits); from the destination it gives the whole blocks needed. acmStreamConvert
// converts whole blocks and, at the end of its input, a trailing partial block; it converts no more
// blocks than fit the destination and reports what it used of both.
#pragma once

#include <cstdint>

#include "platform/acm/MmReg.h"

struct AcmStream;
using HACMSTREAM = AcmStream*;
using HACMDRIVER = void*;
using MMRESULT = UINT;

struct ACMSTREAMHEADER {
    DWORD cbStruct;
    DWORD fdwStatus;
    uintptr_t dwUser;
    BYTE* pbSrc;
    DWORD cbSrcLength;
    DWORD cbSrcLengthUsed;
    uintptr_t dwSrcUser;
    BYTE* pbDst;
    DWORD cbDstLength;
    DWORD cbDstLengthUsed;
    uintptr_t dwDstUser;
    DWORD dwReservedDriver[10];
};

constexpr MMRESULT MMSYSERR_NOERROR = 0, MMSYSERR_INVALHANDLE = 5, MMSYSERR_NOMEM = 7,
                   MMSYSERR_INVALFLAG = 10, MMSYSERR_INVALPARAM = 11, ACMERR_NOTPOSSIBLE = 512,
                   ACMERR_UNPREPARED = 514;
constexpr DWORD ACM_STREAMOPENF_QUERY = 0x1, ACM_STREAMOPENF_ASYNC = 0x2,
                ACM_STREAMOPENF_NONREALTIME = 0x4;
constexpr DWORD ACM_STREAMSIZEF_SOURCE = 0x0, ACM_STREAMSIZEF_DESTINATION = 0x1;
constexpr DWORD ACM_STREAMCONVERTF_BLOCKALIGN = 0x4, ACM_STREAMCONVERTF_START = 0x10,
                ACM_STREAMCONVERTF_END = 0x20;
constexpr DWORD ACMSTREAMHEADER_STATUSF_DONE = 0x10000, ACMSTREAMHEADER_STATUSF_PREPARED = 0x20000;

// Opens a decoding stream (filter, callback and instance must be null/0). ACMERR_NOTPOSSIBLE when
// the pair of formats is not supported; with ACM_STREAMOPENF_QUERY only checks and opens nothing.
MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER driver, const WAVEFORMATEX* source,
                       const WAVEFORMATEX* destination, void* filter, uintptr_t callback,
                       uintptr_t instance, DWORD flags);
MMRESULT acmStreamClose(HACMSTREAM stream, DWORD flags);
// Source bytes to destination bytes (ACM_STREAMSIZEF_SOURCE) or the reverse.
MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, DWORD* output, DWORD flags);
MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
// Converts header->cbSrcLength bytes into header->pbDst; sets the two "Used" counts and the done
// status. ACMERR_UNPREPARED for a header that was not prepared; ACMERR_NOTPOSSIBLE when the
// decoder rejects the data.
MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);

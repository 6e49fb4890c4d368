// Conversion streams through a libavcodec codec, for what the block decoders of AcmStream.cpp do
// not cover: decoding frame-coded sound (MPEG audio layers 1 to 3, AC-3) to 16-bit PCM, and
// encoding 16-bit PCM into ADPCM (MS, IMA), A-law, mu-law, MPEG layer 2, layer 3 (libmp3lame)
// and AC-3.
//
// Frame-coded sources are split into frames by libavcodec's parsers, so their input may be cut
// anywhere; pictures of a frame that do not fit the destination wait for the next call. Every
// call consumes all of its input. Encoders hold back the PCM of a partial frame until more
// arrives or ACM_STREAMCONVERTF_END, which encodes it padded with silence and drains the codec.
#pragma once

#include "platform/acm/MsAcm.h"

// The driver that converts through libavcodec: every tag below, decoded as FFmpeg decodes it,
// and every encoding. The null driver keeps to the reference block decoders of AcmStream.cpp
// (what the game's sound library asks for).
inline HACMDRIVER const ACM_DRIVER_LIBAVCODEC = reinterpret_cast<HACMDRIVER>(uintptr_t{1});

namespace acm {

struct CodecStream;

// ACMERR_NOTPOSSIBLE for a pair of formats no codec converts; with ACM_STREAMOPENF_QUERY only
// checks.
MMRESULT OpenCodecStream(const WAVEFORMATEX* source, const WAVEFORMATEX* destination,
                         DWORD flags, bool blockCoded, CodecStream** stream);
void CloseCodecStream(CodecStream* stream);
MMRESULT CodecStreamSize(CodecStream* stream, DWORD input, DWORD* output, DWORD flags);
MMRESULT CodecStreamConvert(CodecStream* stream, ACMSTREAMHEADER* header, DWORD flags);

// The libavcodec decoder of a tag: frame-coded tags always, the block-coded ones (ADPCM, A-law,
// mu-law) when blockCoded (0 when none).
int DecoderIdOfTag(WORD tag, bool blockCoded);
int EncoderIdOfTag(WORD tag);
// MPEG audio and AC-3: frames of varying position, no fixed bytes per sample.
bool IsFrameCodedTag(WORD tag);

}  // namespace acm

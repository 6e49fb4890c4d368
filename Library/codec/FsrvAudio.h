// What the reader plug-ins that deliver sound through TACMDecoder share: the format checks of
// their open, the stream information and the read of an audio request.
#pragma once

#include <cstdint>
#include <vector>

#include "Library/codec/ACMDecoder.h"
#include "Library/source/FsrvPlugin.h"

struct TAVIStreamHeader;

// A format block TACMDecoder accepts: PCM of at least 18 bytes or exactly 16 (extended with a
// zero cbSize); another tag with at least 18 + cbSize bytes. Raises EACMDecoderError
// "WaveFormat が不正" otherwise.
std::vector<uint8_t> CheckedWaveFormat(const uint8_t* format, size_t size);

// The checked format of an AVI sound stream, adjusted to how its samples are addressed: sound
// addressed by byte (frame chunks) gets a block align of 1 and, when the file gives none, a byte
// rate from the stream header.
std::vector<uint8_t> AudioFormatOf(const std::vector<uint8_t>& format, uint32_t blockSize,
                                   const TAVIStreamHeader& header);

// TFsrv_AudioStreamInfo from the decoder's output.
int32_t FillAudioInfo(const TACMDecoder& decoder, void* info);
// An audio read request served by the decoder; FSRV_E_FAIL when nothing was delivered.
int32_t ReadAudio(TACMDecoder& decoder, void* request);
int32_t FillPluginInfo(TFsrv_PluginInfoRecord* info, int32_t support, const char* name,
                       const char* filter);

// The decoders behind every voice: 16-bit PCM from a WAVE or Ogg Vorbis file opened through mmio,
// so that "archive+member" names reach the base library's archives.
//
// Read answers 0 when `bytes` were delivered, 1 when the data ended first (got tells how much),
// 2 when it wrapped to its loop start (the buffer is then full), -1 on an error or when nothing
// is open. Open answers 0 or the sound library's error code (0x410A0101.. for WAVE files, the
// Vorbis library's negative codes or -1 for Ogg Vorbis).
#pragma once

#include <cstdint>

#include "platform/acm/MmReg.h"

namespace sonavel {

class WaveDecoder {
  public:
    virtual ~WaveDecoder() = default;
    virtual int Open(const char* file, BOOL for3D) = 0;
    virtual int Close() = 0;
    virtual int Read(void* buffer, DWORD bytes, DWORD* got) = 0;
    virtual int Rewind() = 0;
    // Loops when the low byte of flags is not 0.
    virtual void SetLoop(DWORD flags) = 0;
    virtual const WAVEFORMATEX* GetFormat() = 0;
    // Bytes of PCM that the whole sound decodes to.
    virtual DWORD GetDataSize() = 0;
    virtual BOOL Is3D() = 0;
};

// Chooses the decoder by the text after the file name's last '.' ("wav" or "ogg", any case) and
// opens it. Null with *error set on failure: 0xF1FFFFFF for any other name, else Open's code.
WaveDecoder* OpenWaveDecoder(const char* file, BOOL for3D, int* error);

}  // namespace sonavel

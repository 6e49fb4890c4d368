// RIFF WAVE files of any format the decoding streams convert, delivered as 16-bit PCM (mono when
// opened for 3D). The data ends where the "fact" sample count says for ADPCM, at the end of the
// "data" chunk otherwise; WAVE files carry no loop points, so a loop is the whole data.
#pragma once

#include "engine/base/memory/CMem.h"
#include "engine/sound/decode/WaveDecoder.h"
#include "platform/acm/MsAcm.h"
#include "platform/kivo/Mmio.h"

namespace sonavel {

class WaveFileDecoder final : public WaveDecoder {
  public:
    WaveFileDecoder() = default;
    ~WaveFileDecoder() override;
    int Open(const char* file, BOOL for3D) override;
    int Close() override;
    int Read(void* buffer, DWORD bytes, DWORD* got) override;
    int Rewind() override;
    void SetLoop(DWORD flags) override { loop_ = static_cast<uint8_t>(flags); }
    const WAVEFORMATEX* GetFormat() override { return &output_; }
    DWORD GetDataSize() override;
    BOOL Is3D() override { return for3D_; }

  private:
    int PlainFill(uint8_t* out, DWORD bytes, DWORD* got);

    HMMIO file_ = nullptr;
    HACMSTREAM stream_ = nullptr;
    DWORD position_ = 0;
    DWORD dataStart_ = 0;
    DWORD dataEnd_ = 0;
    DWORD sourceSize_ = 0;
    const uint8_t* pending_ = nullptr;  // converted bytes not yet delivered
    DWORD pendingBytes_ = 0;
    CMem sourceFormat_;  // WAVEFORMATEX and its cbSize further bytes
    WAVEFORMATEX output_{};
    ACMSTREAMHEADER header_{};
    CMem source_;
    CMem destination_;
    uint8_t loop_ = 0;
    BOOL for3D_ = FALSE;
};

}  // namespace sonavel

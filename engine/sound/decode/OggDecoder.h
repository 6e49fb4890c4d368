// Ogg Vorbis files through libvorbisfile, read with mmio callbacks. The stream's channels are
// delivered as they are (a stereo stream stays stereo even for 3D). Comments "LOOP_BEGIN=" and
// "LOOP_END=" give loop points as sample numbers; valid ones (end above start, end within the
// stream) make the stream loop between them whatever SetLoop says.
#pragma once

#include <vorbis/vorbisfile.h>

#include <memory>

#include "engine/sound/decode/WaveDecoder.h"
#include "platform/kivo/Mmio.h"

namespace sonavel {

class OggDecoder final : public WaveDecoder {
  public:
    OggDecoder();
    ~OggDecoder() override;
    int Open(const char* file, BOOL for3D) override;
    int Close() override;
    int Read(void* buffer, DWORD bytes, DWORD* got) override;
    int Rewind() override;
    void SetLoop(DWORD flags) override;
    const WAVEFORMATEX* GetFormat() override { return &output_; }
    DWORD GetDataSize() override { return decodedSize_; }
    BOOL Is3D() override { return (flags_ & kFor3D) != 0; }

    int64_t loopStart() const { return loopStart_; }
    int64_t loopEnd() const { return loopEnd_; }
    bool HasLoopPoints() const { return (flags_ & kLoopPoints) != 0; }

  private:
    static constexpr DWORD kOpen = 0x1, kFor3D = 0x2, kAtStart = 0x4, kEnded = 0x10, kLoop = 0x20,
                           kLoopPoints = 0x10000;
    int PlainRead(uint8_t* out, DWORD bytes, DWORD* got);

    WAVEFORMATEX output_{};
    std::unique_ptr<OggVorbis_File> state_;
    HMMIO file_ = nullptr;
    DWORD decodedSize_ = 0;
    DWORD flags_ = 0;
    int64_t loopStart_ = 0;
    int64_t loopEnd_ = 0;
};

}  // namespace sonavel

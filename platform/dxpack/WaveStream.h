// The component pack's wave stream and streaming sound buffer, over SDL2 audio.
//
// TCustomWaveStream2: a stream of PCM sample frames with its wave format; derived classes
// supply the bytes (Read at the stream position) and the size.
// TSoundStream: plays a wave stream from a byte position through the sound card. It holds up to
// BufferLengthMs of sound queued ahead of the card; Update (called from a 100 ms timer) refills
// that queue from the wave stream. Position reports the byte position of the sound being heard;
// Playing stays true until the stream's end has been played. Nothing here runs on its own thread
// except SDL's audio callback, which only takes queued bytes.
//
// The device opens on the sound card SDL chooses (SDL_AUDIODRIVER picks the driver; the "disk"
// driver writes SDL_DISKAUDIOFILE). A device that cannot be opened raises Exception
// "You need DirectX.".
#pragma once

#include <cstdint>
#include <vector>

#include "Library/wave/WaveExtensibleTypes.h"
#include "platform/vcl/Classes.h"

class TCustomWaveStream2 : public TStream {
  public:
    const WAVEFORMATEX& Format() const { return format_; }
    void SetFormat(const WAVEFORMATEX& format) { format_ = format; }
    // Size of the format record the stream was given (18 for a plain WAVEFORMATEX).
    int32_t FormatSize() const { return formatSize_; }
    void SetFormatSize(int32_t size) { formatSize_ = size; }

    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  protected:
    int64_t position_ = 0;

  private:
    WAVEFORMATEX format_{};
    int32_t formatSize_ = 18;
};

class TSoundStream {
  public:
    // Opens the sound device for the stream's format (8- or 16-bit PCM, 1 or 2 channels).
    TSoundStream(TCustomWaveStream2& source, uint32_t bufferLengthMs);
    ~TSoundStream();
    TSoundStream(const TSoundStream&) = delete;
    TSoundStream& operator=(const TSoundStream&) = delete;

    // Byte position in the wave stream (rounded down to whole sample frames).
    int64_t Position() const;
    void SetPosition(int64_t bytes);
    bool Playing() const;
    void Play();
    void Stop();
    // Tops the device's queue up to the buffer length from the wave stream.
    void Update();

  private:
    TCustomWaveStream2& source_;
    uint32_t device_ = 0;
    uint32_t bufferBytes_ = 0;
    int64_t startPosition_ = 0;  // byte position of the first queued byte
    int64_t queuedTotal_ = 0;    // bytes handed to the device since startPosition_
    bool sourceEnded_ = false;
    bool playing_ = false;
    std::vector<uint8_t> chunk_;
};

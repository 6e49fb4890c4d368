// What every encoder looks like to the system encoder and the encode drivers.
//
// TMPEGBaseEncoder carries the log and progress events and the start and finish operations;
// TMPEGBaseAudioEncoder adds the audio operations. The video base is in BaseVideoEncoder.h.
// Events are plain callables; an empty one is not called. They run on whatever thread does the
// work (the driving thread or an encoder's worker), so handlers that touch shared state must
// lock it themselves.
#pragma once

#include <cstdint>
#include <functional>

#include "Library/core/EncoderTypes.h"
#include "platform/vcl/SysUtils.h"

class TMPEGBaseEncoder {
  public:
    // One line of the encode log.
    using TLogEvent = std::function<void(TMPEGBaseEncoder* sender, const WideString& msg)>;
    // After each unit of work (one picture, one audio frame).
    using TProgressEvent = std::function<void(TMPEGBaseEncoder* sender)>;

    TMPEGBaseEncoder() = default;
    virtual ~TMPEGBaseEncoder() = default;
    TMPEGBaseEncoder(const TMPEGBaseEncoder&) = delete;
    TMPEGBaseEncoder& operator=(const TMPEGBaseEncoder&) = delete;

    TLogEvent OnLog;
    TProgressEvent OnProgress;

    // Calls OnLog(this, Msg) when it is set.
    virtual void DoLog(const WideString& msg);
    // Calls OnProgress(this) when it is set.
    virtual void DoProgress();
    // Begins encoding.
    virtual void Start() = 0;
    // Flushes and ends the stream.
    virtual void Finish() = 0;
};

class TMPEGBaseAudioEncoder : public TMPEGBaseEncoder {
  public:
    // Copies the configuration the encoder runs with.
    virtual void GetConfig(TMPEGAudioEncoder_EncodeConfig& config) const = 0;
    // Audio frames written.
    virtual int32_t GetFrameCount() const = 0;
    // Audio frames per second.
    virtual long double GetFrameRate() const = 0;
    // Encodes one block of PCM samples.
    virtual void Encode(const TMPEGAudioEncoder_PCMBufferInfo& buffer) = 0;

    // A class operation: what the encoder class supports. Each audio encoder class hides this
    // with its own static GetSupportInfo; the base's raises EAbstractError.
    static void GetSupportInfo(TMPEGAudioEncoder_SupportInfo& info);
};

// The two "Splitting..." windows: TMPEGTool_DemuxForm copies a video and an audio demultiplexer
// stream into two outputs; TMPEGTool_DemuxExForm copies the packets of one stream of an MPEG
// file into one output. Both write through an elementary-stream system encoder (linear PCM
// becomes a WAVE file); the second may also write the raw packet payloads.
//
// Use: create, set the fields (nothing is owned), show modally, free. Outputs written so far
// stay; the caller closes them.
#pragma once

#include <cstdint>

#include "encoder/mpegtool/MPEGToolProgressForm.h"

class TLargeStream;
class TMPEGDemultiplexer;
class TMPEGDemultiplexerStream;

class TMPEGTool_DemuxForm : public TMPEGToolProgressFormBase {
  public:
    explicit TMPEGTool_DemuxForm(TComponent* owner);

    TMPEGDemultiplexerStream* VideoSource = nullptr;
    TLargeStream* VideoOutput = nullptr;
    TMPEGDemultiplexerStream* AudioSource = nullptr;
    TLargeStream* AudioOutput = nullptr;

    TLabel* VideoCaptionLabel = nullptr;
    TLabel* VideoProgressTimeLabel = nullptr;
    TLabel* VideoProgressLabel = nullptr;
    TGauge* VideoProgressGauge = nullptr;
    TLabel* AudioCaptionLabel = nullptr;
    TLabel* AudioProgressTimeLabel = nullptr;
    TLabel* AudioProgressLabel = nullptr;
    TGauge* AudioProgressGauge = nullptr;

  protected:
    void Work() override;

  private:
    void Copy(TMPEGDemultiplexerStream& source, TLargeStream& output, TLabel& timeLabel,
              TLabel& sizeLabel, TGauge& gauge);
};

class TMPEGTool_DemuxExForm : public TMPEGToolProgressFormBase {
  public:
    explicit TMPEGTool_DemuxExForm(TComponent* owner);

    TMPEGDemultiplexer* Demultiplexer = nullptr;
    bool RawStream = false;  // write the payloads as they are
    uint8_t Kind = 0;        // stream_kind of the stream
    uint16_t StreamKey = 0;  // the packets' key
    TLargeStream* Output = nullptr;

    TLabel* ProgressTimeLabel = nullptr;
    TLabel* ProgressLabel = nullptr;
    TGauge* ProgressGauge = nullptr;

  protected:
    void Work() override;
};

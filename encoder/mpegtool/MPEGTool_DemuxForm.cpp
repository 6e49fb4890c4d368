/*
 * Copies MPEG streams into output streams while a progress window stays responsive. Output
 * normally passes through a TElementaryTarget, whose encoder is finished after the last write and
 * before the final size is read. The first form pulls blocks from up to two demultiplexer streams,
 * one after the other; the second drives the demultiplexer itself and picks packets by key. Both
 * loops pump messages on one pass in a hundred and refresh the labels at most about once a second.
 */
#include "encoder/mpegtool/MPEGTool_DemuxForm.h"

#include <algorithm>
#include <memory>

#include "Library/core/EncoderTypes.h"
#include "Library/demux/MPEGDemultiplexer.h"
#include "Library/demux/MPEGDemultiplexerStream.h"
#include "Library/mpegtool/MPEGTool_CutTexts.h"
#include "Library/mux/SystemEncoder.h"
#include "platform/win32/Windows.h"

namespace {

// An elementary-stream system encoder over output and the stream to write kind into.
struct TElementaryTarget {
    // The stream has to be added before Start. Nothing in this struct calls Finish, so the copying
    // code must do so after its last write.
    TElementaryTarget(TLargeStream& output, uint8_t kind) {
        TMPEGSystemEncoder_EncodeConfig config;
        InitSystemEncoderConfig(config);
        config.StreamType = MPEGSystemEncoder_StreamType_ElementaryStream;
        encoder = std::make_unique<TMPEGSystemEncoder>(&output, config);
        TMPEGSystemEncoder_StreamInfo info{kind, 0, 0};
        stream = encoder->AddStream(info);
        encoder->Start();
    }
    std::unique_ptr<TMPEGSystemEncoder> encoder;
    // Obtained from the encoder and not freed here, so it must not be used once the encoder is
    // gone.
    TLargeStream* stream = nullptr;
};

// Upper limit of one read in Copy. With messages pumped every 100 blocks, at most 409600 bytes
// pass between two pumps.
constexpr int32_t kBlockSize = 4096;

}  // namespace

TMPEGTool_DemuxForm::TMPEGTool_DemuxForm(TComponent* owner) : TMPEGToolProgressFormBase(owner) {
    SetName("MPEGTool_DemuxForm");
    SetCaption("Splitting...");
    // The width of 60 is only a starting value: with auto size on, the label takes the width of
    // its caption, which timeLeft below depends on.
    VideoCaptionLabel = MakeLabel("VideoCaptionLabel", 12, 12, 60, taLeftJustify);
    VideoCaptionLabel->SetAutoSize(true);
    VideoCaptionLabel->SetCaption("Video: ");
    AudioCaptionLabel = MakeLabel("AudioCaptionLabel", 12, 72, 60, taLeftJustify);
    AudioCaptionLabel->SetAutoSize(true);
    AudioCaptionLabel->SetCaption("Audio: ");
    // Both time labels start at the larger right edge of the two captions.
    const int timeLeft = std::max(VideoCaptionLabel->Left() + VideoCaptionLabel->Width(),
                                  AudioCaptionLabel->Left() + AudioCaptionLabel->Width());
    VideoProgressTimeLabel = MakeLabel("VideoProgressTimeLabel", timeLeft, 12, 160, taLeftJustify);
    VideoProgressLabel = MakeLabel("VideoProgressLabel", 194, 12, 196, taRightJustify);
    VideoProgressGauge = MakeGauge("VideoProgressGauge", 12, 32, 378);
    AudioProgressTimeLabel = MakeLabel("AudioProgressTimeLabel", timeLeft, 72, 160, taLeftJustify);
    AudioProgressLabel = MakeLabel("AudioProgressLabel", 194, 72, 196, taRightJustify);
    AudioProgressGauge = MakeGauge("AudioProgressGauge", 12, 92, 378);
    SetUpWindow(402, 189, 150);
}

// Runs one source to its end. A Read result below 1 stops the loop, so an empty source still gets
// a finished output, its size and a full gauge.
void TMPEGTool_DemuxForm::Copy(TMPEGDemultiplexerStream& source, TLargeStream& output,
                               TLabel& timeLabel, TLabel& sizeLabel, TGauge& gauge) {
    TElementaryTarget target(output, source.Kind());
    // Starting at 0 instead of startTick makes the first distance very large as a rule, so the
    // labels are filled on the first block and not a second later.
    uint32_t lastUpdateTick = 0;
    const uint32_t startTick = GetTickCount();
    int counter = 0;
    std::unique_ptr<uint8_t[]> block(new uint8_t[kBlockSize]);
    for (;;) {
        const int32_t n = source.Read(block.get(), kBlockSize);
        if (n < 1) break;
        target.stream->WriteBuffer(block.get(), n);
        // True for blocks 1, 101, 201 and so on, which keeps the clock reads and message handling
        // cheap.
        if (counter == 0) {
            const uint32_t now = GetTickCount();
            if (TickDistance(lastUpdateTick, now) > 1000) {
                int64_t done = 0, total = 0;
                source.GetPositionAndSize(done, total);
                lastUpdateTick = now;
                sizeLabel.SetCaption(OutputSizeText(target.stream->GetSize()));
                timeLabel.SetCaption(RemainingTimeText(TickDistance(startTick, now), done, total));
                gauge.SetProgress(GaugePosition(done, total, gauge.MaxValue()));
            }
            ProcessAndCheck();
        }
        counter = (counter + 1) % 100;
    }
    // Finish comes first so that the size shown below is that of the completed output.
    target.encoder->Finish();
    sizeLabel.SetCaption(OutputSizeText(target.encoder->GetOutputSize()));
    timeLabel.SetCaption(LoadResString(cut_text::SComplete));
    gauge.SetProgress(gauge.MaxValue());
    // Lets the window paint the final texts before the next copy or the pause in Work occupies the
    // thread.
    Application->ProcessMessages();
}

// Video is copied completely before audio starts. A pair with a null source or output is skipped,
// so the form also serves a single stream.
void TMPEGTool_DemuxForm::Work() {
    if (VideoSource != nullptr && VideoOutput != nullptr)
        Copy(*VideoSource, *VideoOutput, *VideoProgressTimeLabel, *VideoProgressLabel,
             *VideoProgressGauge);
    ProcessAndCheck();
    if (AudioSource != nullptr && AudioOutput != nullptr)
        Copy(*AudioSource, *AudioOutput, *AudioProgressTimeLabel, *AudioProgressLabel,
             *AudioProgressGauge);
    Sleep(150);
}

TMPEGTool_DemuxExForm::TMPEGTool_DemuxExForm(TComponent* owner) : TMPEGToolProgressFormBase(owner) {
    SetName("MPEGTool_DemuxExForm");
    SetCaption("Splitting...");
    ProgressTimeLabel = MakeLabel("ProgressTimeLabel", 12, 12, 150, taLeftJustify);
    ProgressLabel = MakeLabel("ProgressLabel", 162, 12, 156, taRightJustify);
    ProgressGauge = MakeGauge("ProgressGauge", 12, 32, 306);
    SetUpWindow(330, 123, 80);
}

void TMPEGTool_DemuxExForm::Work() {
    // Stays empty for raw output; the code after the loop tests it to choose between the encoder
    // and Output. Kind is used only when it is created.
    std::unique_ptr<TElementaryTarget> target;
    TLargeStream* out = Output;
    if (!RawStream) {
        target = std::make_unique<TElementaryTarget>(*Output, Kind);
        out = target->stream;
    }
    uint32_t lastUpdateTick = 0;
    const uint32_t startTick = GetTickCount();
    int counter = 0;
    int64_t done = 0, total = 0;
    while (!Demultiplexer->Ended() && Demultiplexer->ReadPacket()) {
        const TMPEGDemultiplexerPacket& packet = Demultiplexer->Packet();
        // Packets of other streams still advance the counter below, so the window keeps reacting
        // through long stretches without a wanted packet.
        if (packet.Key == StreamKey && packet.PayloadSize > 0)
            out->WriteBuffer(packet.Payload, packet.PayloadSize);
        if (counter == 0) {
            const uint32_t now = GetTickCount();
            if (TickDistance(lastUpdateTick, now) > 1000) {
                Demultiplexer->GetPositionAndSize(done, total);
                lastUpdateTick = now;
                ProgressLabel->SetCaption(OutputSizeText(out->GetSize()));
                // At position 0 there is nothing to estimate a remaining time from, so the label
                // keeps its text.
                if (done > 0)
                    ProgressTimeLabel->SetCaption(
                        RemainingTimeText(TickDistance(startTick, now), done, total));
                ProgressGauge->SetProgress(GaugePosition(done, total, ProgressGauge->MaxValue()));
            }
            ProcessAndCheck();
        }
        counter = (counter + 1) % 100;
    }
    if (target) target->encoder->Finish();
    // The values from the loop may be old, or still 0 if no refresh took place, so the position is
    // fetched again for the gauge.
    Demultiplexer->GetPositionAndSize(done, total);
    ProgressLabel->SetCaption(
        OutputSizeText(target ? target->encoder->GetOutputSize() : Output->GetSize()));
    ProgressTimeLabel->SetCaption(LoadResString(cut_text::SComplete));
    ProgressGauge->SetProgress(GaugePosition(done, total, ProgressGauge->MaxValue()));
    Application->ProcessMessages();
    Sleep(150);
}

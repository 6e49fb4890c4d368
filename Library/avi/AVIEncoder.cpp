// An AVI writer fed by a video compressor and an audio compressor.
#include <cstring>

#include "Library/avi/AVIFileWriter.h"
#include "Library/codec/ACMEncoder.h"
#include "Library/codec/VFWVideoEncoder.h"
#include "platform/vfw/Vfw.h"

// Each encoder given becomes one stream, video before audio, with its OnData callback pointed at
// the writer, so compressed data goes from encoder to file. A null encoder gets no stream. The
// encoders must outlive this object, because its destructor still touches them.
TAVIEncoder_OpenDMLVersion::TAVIEncoder_OpenDMLVersion(const WideString& fileName,
                                                       const TAVIFileContentInfoHeader& info,
                                                       TACMEncoder* audio,
                                                       TVFWVideoEncoder* video,
                                                       int32_t interleaveFrames)
    : writer_(std::make_unique<TAVIFileWriter>(fileName)), video_(video), audio_(audio) {
    writer_->Info = info;
    // Interleaving has a meaning only when there are two streams to alternate.
    if (audio && video) InterleaveFrames = InterleaveFrames2 = interleaveFrames;
    if (video) {
        const auto& out = video->OutputFormat();
        BITMAPINFOHEADER bi;
        std::memcpy(&bi, out.data(), sizeof bi);
        AVISTREAMINFOW si{};
        si.fccType = streamtypeVIDEO;
        si.fccHandler = video->CodecInfo().Handler ? video->CodecInfo().Handler
                                                   : MakeFourCC('D', 'I', 'B', ' ');
        si.rcRight = bi.biWidth;
        // A DIB with its top row first has a negative biHeight; the frame rectangle needs the
        // plain height.
        si.rcBottom = std::abs(bi.biHeight);
        si.dwSuggestedBufferSize = video->MaxFrameSize();
        si.dwScale = video->Scale();
        si.dwRate = video->Rate();
        VideoStreamIndex = writer_->AddStream(si);
        writer_->SetStreamFormat(VideoStreamIndex, out.data(), int32_t(out.size()));
        // The callback captures the bare writer pointer, not this object, so it must be removed
        // before the writer goes.
        TAVIFileWriter* w = writer_.get();
        const int index = VideoStreamIndex;
        video->OnData = [w, index](const void* data, uint32_t size, uint32_t flags, int64_t) {
            w->WriteChunk(index, (flags & AVIIF_KEYFRAME) != 0, size, data, 1);
        };
    }
    if (audio) {
        const auto& out = audio->DestFormat();
        WAVEFORMATEX wf;
        std::memcpy(&wf, out.data(), sizeof wf);
        AVISTREAMINFOW si{};
        si.fccType = streamtypeAUDIO;
        si.fccHandler = wf.wFormatTag;
        // One stream sample is one block, so Rate / Scale is blocks per second: 176400 bytes per
        // second with blocks of 4 gives 44100.
        si.dwSampleSize = si.dwScale = wf.nBlockAlign;
        si.dwRate = wf.nAvgBytesPerSec;
        si.dwSuggestedBufferSize = wf.nAvgBytesPerSec / 2;
        AudioStreamIndex = writer_->AddStream(si);
        writer_->SetStreamFormat(AudioStreamIndex, out.data(), int32_t(out.size()));
        TAVIFileWriter* w = writer_.get();
        const int index = AudioStreamIndex;
        audio->OnData = [w, index](int64_t frames, const void* data, uint32_t block, int64_t) {
            // The encoder counts in blocks, so 10 frames of 417 bytes make a chunk of 4170 bytes.
            // Sound chunks are all marked as key.
            w->WriteChunk(index, true, uint32_t(frames * block), data, frames);
        };
    }
}

TAVIEncoder_OpenDMLVersion::TAVIEncoder_OpenDMLVersion(const WideString& fileName,
                                                       TACMEncoder* audio, TVFWVideoEncoder* video,
                                                       int32_t interleaveFrames)
    : TAVIEncoder_OpenDMLVersion(fileName, TAVIFileContentInfoHeader{}, audio, video,
                                 interleaveFrames) {}

// Unhooks the callbacks first, since the encoders live on and would otherwise call into a
// destroyed writer.
TAVIEncoder_OpenDMLVersion::~TAVIEncoder_OpenDMLVersion() {
    if (video_) video_->OnData = nullptr;
    if (audio_) audio_->OnData = nullptr;
}

void TAVIEncoder_OpenDMLVersion::WriteVideoFrame(const void* frame, uint8_t flags) {
    if (video_) video_->EncodeFrame(frame, flags);
}

void TAVIEncoder_OpenDMLVersion::WriteAudio(const void* pcm, int64_t sampleFrames) {
    if (audio_) audio_->Write(pcm, sampleFrames);
}

// The audio encoder is flushed first, so that blocks it still hands over reach the writer before
// the file is closed off.
void TAVIEncoder_OpenDMLVersion::Finish() {
    if (audio_) audio_->Flush();
    writer_->Finish();
}

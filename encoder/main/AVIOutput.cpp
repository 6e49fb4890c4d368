/*
 * Puts the codec layer's audio encoder, video encoder and AVI writer behind two classes that hide
 * them in Impl. TAudioCompressor passes what it encodes to OnData, or lends its encoder to
 * TAVIOutput. TAVIOutput builds the video encoder first, then the writer that refers to it, and
 * forwards frames, sound and the closing Finish to that writer.
 */
#include "encoder/main/AVIOutput.h"

#include "Library/avi/AVIFileWriter.h"
#include "Library/base/WideText.h"
#include "Library/codec/ACMEncoder.h"
#include "Library/codec/VFWVideoEncoder.h"
#include "platform/vfw/Vfw.h"

struct TAudioCompressor::Impl {
    TACMEncoder encoder;
    Impl(const std::vector<uint8_t>& source, const std::vector<uint8_t>& dest)
        : encoder(source, 0, dest.empty() ? source : dest) {}
};

TAudioCompressor::TAudioCompressor(const std::vector<uint8_t>& source, const std::vector<uint8_t>& dest)
    : impl_(std::make_unique<Impl>(source, dest)) {
    // OnData is tested when data arrives, so it may be set after construction; while it is empty
    // the encoded data is dropped.
    impl_->encoder.OnData = [this](int64_t frames, const void* data, uint32_t blockAlign, int64_t) {
        if (OnData) OnData(frames, data, blockAlign);
    };
}

// Defaulted here because unique_ptr needs the complete Impl to destroy it.
TAudioCompressor::~TAudioCompressor() = default;
void TAudioCompressor::Write(const void* data, int64_t sampleFrames) { impl_->encoder.Write(data, sampleFrames); }
void TAudioCompressor::Flush() { impl_->encoder.Flush(); }
const std::vector<uint8_t>& TAudioCompressor::DestFormat() const { return impl_->encoder.DestFormat(); }

// Members are destroyed in reverse order, so the writer goes before the video encoder whose
// pointer it was given. Keep writer declared last.
struct TAVIOutput::Impl {
    BITMAPINFOHEADER header{};
    std::unique_ptr<TVFWVideoEncoder> video;
    std::unique_ptr<TAVIEncoder_OpenDMLVersion> writer;
};

TAVIOutput::TAVIOutput(const std::string& fileName, const TAVIVideoSettings* video,
                       TAudioCompressor* audio, int32_t interleaveFrames)
    : impl_(std::make_unique<Impl>()) {
    // Without video settings the encoder stays null and the writer gets null for it. biCompression
    // is not set and keeps the zero of the initialised header, which is BI_RGB.
    if (video) {
        BITMAPINFOHEADER& bi = impl_->header;
        bi.biSize = sizeof bi;
        bi.biWidth = video->Width;
        bi.biHeight = video->Height;
        bi.biPlanes = 1;
        bi.biBitCount = static_cast<uint16_t>(video->BitCount);
        bi.biSizeImage = video->SizeImage;
        TVFWVideoEncoder_CodecInfo codec;
        codec.Handler = video->Handler;
        codec.KeyFrameRate = video->KeyFrameRate;
        codec.DataRate = video->DataRate;
        codec.Quality = video->Quality;
        codec.State = video->State;
        impl_->video = std::make_unique<TVFWVideoEncoder>(&bi, codec, video->FrameRate,
                                                          static_cast<int32_t>(sizeof bi));
    }
    // The audio compressor's own output event is taken over by the writer.
    impl_->writer = std::make_unique<TAVIEncoder_OpenDMLVersion>(
        Utf8ToWide(fileName), audio ? &audio->impl_->encoder : nullptr, impl_->video.get(), interleaveFrames);
}

TAVIOutput::~TAVIOutput() = default;

void TAVIOutput::WriteVideoFrame(const void* bits, uint8_t flags) {
    // The writer's flags: 1 force a key frame, 4 repeat the previous frame.
    uint8_t codecFlags = 0;
    // The caller's bit 2 becomes kForceKey; bits other than 2 and 4 are dropped.
    if (flags & 2) codecFlags |= TVFWVideoEncoder::kForceKey;
    if (flags & 4) codecFlags |= TVFWVideoEncoder::kRepeatPrevious;
    impl_->writer->WriteVideoFrame(bits, codecFlags);
}

void TAVIOutput::WriteAudio(const void* pcm, int64_t sampleFrames) { impl_->writer->WriteAudio(pcm, sampleFrames); }
void TAVIOutput::Finish() { impl_->writer->Finish(); }
// Read back from the writer, not from the constructor argument.
int32_t TAVIOutput::InterleaveFrames() const { return impl_->writer->InterleaveFrames; }

/*
 * Turns a pushed linear-PCM elementary stream into a WAVE file on the target stream. Write gathers
 * bytes in input_ and runs ConvertStep when that buffer is full. The first step parses the stream
 * header, starts the WAVE writer and resizes the buffers to one chunk; later steps unpack whole
 * sample pairs, convert them to WAVE samples and pass them on. Destruction runs one last step on a
 * part-filled buffer, so the WAVE file is finished only once the object is gone.
 */
#include "Library/wave/LinearPCMToWaveStreamConvertor.h"

#include <algorithm>
#include <cstring>

#include "Library/core/EncoderTypes.h"
#include "Library/wave/LinearPCMFormat.h"
#include "Library/wave/WaveExtensibleTypes.h"
#include "Library/wave/WaveSampleTypes.h"

namespace {

// Bytes gathered before the stream header is looked at.
constexpr int32_t kHeaderBuffer = 1024;

}  // namespace

TLinearPCMStreamToWaveFileConvertor::TLinearPCMStreamToWaveFileConvertor(TLargeStream& target)
    : target_(&target), input_(kHeaderBuffer) {}

// One step is enough, because input_ holds everything not yet converted and finishing_ lets the
// header step go on to the audio. If nothing was ever written, no writer exists and the target
// receives nothing.
TLinearPCMStreamToWaveFileConvertor::~TLinearPCMStreamToWaveFileConvertor() {
    if (writer_ != nullptr || inputFill_ > 0) {
        finishing_ = true;
        try {
            ConvertStep();
        } catch (...) {
            // A destructor cannot report; the samples converted so far are kept.
        }
    }
    writer_.reset();  // finishes the WAVE file; its own errors are swallowed
}

void TLinearPCMStreamToWaveFileConvertor::GetPositionAndSize(int64_t& position, int64_t& size) {
    target_->GetPositionAndSize(position, size);
}

int32_t TLinearPCMStreamToWaveFileConvertor::Write(const void* buffer, int32_t count) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    int32_t left = std::max(count, 0);
    while (left > 0) {
        const int32_t n = std::min(left, static_cast<int32_t>(input_.size()) - inputFill_);
        std::memcpy(input_.data() + inputFill_, in, static_cast<size_t>(n));
        inputFill_ += n;
        in += n;
        left -= n;
        // Counted once buffered, stream header included, so the total already covers these bytes
        // if the step below raises.
        totalBytes_ += n;
        if (inputFill_ == static_cast<int32_t>(input_.size())) ConvertStep();
    }
    return std::max(count, 0);
}

void TLinearPCMStreamToWaveFileConvertor::ReadStreamHeader() {
    if (!CheckLinearPCMStreamHeader(input_.data(), static_cast<size_t>(inputFill_))) {
        throw EMPEGSystemEncoderError(mpeg_error::kIllegalLinearPCMStream);
    }
    std::memcpy(header_.data(), input_.data(), kLinearPCMHeaderSize);
    const TLinearPCMStreamInfo info = ReadLinearPCMStreamHeader(header_.data());
    // A header that claims more bytes than were gathered cannot be skipped reliably.
    if (info.HeaderSize > inputFill_ || info.Channels > 2 ||
        (info.BitsPerSample != 16 && info.BitsPerSample != 20 && info.BitsPerSample != 24)) {
        throw EMPEGSystemEncoderError(mpeg_error::kIllegalLinearPCMStream);
    }
    // Moves the audio behind the header to the front; with 1024 bytes gathered and a 20-byte
    // header, 1004 remain.
    std::memmove(input_.data(), input_.data() + info.HeaderSize,
                 static_cast<size_t>(inputFill_ - info.HeaderSize));
    inputFill_ -= info.HeaderSize;
    sampleRate_ = static_cast<int32_t>(info.SampleRate);
    channels_ = info.Channels;
    bits_ = info.BitsPerSample;

    // Rounds the width up to whole bytes: 20 gives 27 / 8 * 8 = 24, while 16 and 24 stay.
    const uint16_t container = static_cast<uint16_t>((bits_ + 7) / 8 * 8);
    WAVEFORMATEXTENSIBLE e{};
    e.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    e.Format.nChannels = static_cast<uint16_t>(channels_);
    e.Format.nSamplesPerSec = info.SampleRate;
    e.Format.wBitsPerSample = container;
    e.Format.nBlockAlign = static_cast<uint16_t>(channels_ * container / 8);
    e.Format.nAvgBytesPerSec = e.Format.nBlockAlign * info.SampleRate;
    e.Format.cbSize = 22;
    e.wValidBitsPerSample = static_cast<uint16_t>(bits_);
    e.dwChannelMask = channels_ == 2 ? 3 : 0;
    e.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    WAVEFORMATEX plain;
    // Both arms are WAVEFORMATEX lvalues, so no copy is made and e.Format still heads the whole
    // record that WriteWaveFormatBlock reads behind an extensible tag.
    const std::vector<uint8_t> block =
        WriteWaveFormatBlock(ToWaveFormatEx(e.Format, plain) ? plain : e.Format);

    writer_ = std::make_unique<TWaveFileWriter>(*target_);
    writer_->SetFormatSize(static_cast<int32_t>(block.size()));
    std::memcpy(writer_->Format(), block.data(), block.size());
    writer_->WriteHeader();

    chunkSampleFrames_ = kLinearPCMChunkFrames * LinearPCMFrameSampleFrames(sampleRate_);
    const int32_t chunkBytes = chunkSampleFrames_ * channels_ * bits_ / 8;
    // At 48 kHz, 16-bit stereo, a chunk is 256 * 80 = 20480 sample frames or 81920 bytes; the
    // maximum keeps resize from cutting off audio already gathered.
    input_.resize(static_cast<size_t>(std::max(chunkBytes, inputFill_)));
    samples_.resize(static_cast<size_t>(chunkSampleFrames_) * channels_);
    waveBytes_.resize(samples_.size() * 3);
}

void TLinearPCMStreamToWaveFileConvertor::ConvertStep() {
    if (inputFill_ == 0) return;
    if (headerPending_) {
        // Cleared first, so a refused header is not parsed again from the same buffer.
        headerPending_ = false;
        ReadStreamHeader();
        if (!finishing_) return;
    }
    // A refused header stays refused: without a writer nothing could drain the buffer.
    if (writer_ == nullptr) throw EMPEGSystemEncoderError(mpeg_error::kIllegalLinearPCMStream);
    const int32_t consumedBytes = std::min(inputFill_, static_cast<int32_t>(input_.size()));
    const int32_t frames =
        UnpackLinearPCMSamples(input_.data(), consumedBytes, channels_, bits_, samples_.data());
    // Only whole pairs are consumed: 1004 bytes of 20-bit stereo hold 100 pairs of 10 bytes, and
    // the last 4 stay for the next step.
    const int32_t used = frames / 2 * (2 * channels_ * bits_ / 8);
    std::memmove(input_.data(), input_.data() + used, static_cast<size_t>(inputFill_ - used));
    inputFill_ -= used;

    const int32_t type = bits_ == 16   ? wave_sample::kInt16
                         : bits_ == 20 ? wave_sample::kInt20In24
                                       : wave_sample::kInt24;
    const int32_t bytes =
        Int32ToWaveSamples(type, samples_.data(), frames * channels_, waveBytes_.data(), bits_);
    writer_->WriteData(waveBytes_.data(), bytes);
}

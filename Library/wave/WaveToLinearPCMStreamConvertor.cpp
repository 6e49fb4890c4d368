/*
 * Computes a linear-PCM stream from a WAVE source on demand. The constructor checks the format and
 * fixes the sizes; after that, Seek merely moves position_, and Read serves the stream header from
 * header_ and the samples from packedChunk_. When a read enters a chunk other than the one held,
 * ConvertChunk fetches the matching source bytes, widens them to int32 and packs them again.
 * Source and packed chunks cover the same number of sample frames, which is what lets a position
 * in one be mapped to the other.
 */
#include "Library/wave/WaveToLinearPCMStreamConvertor.h"

#include <algorithm>
#include <cstring>

#include "Library/base/WideText.h"
#include "Library/wave/LinearPCMAudioEncoder.h"
#include "Library/wave/LinearPCMFormat.h"
#include "Library/wave/WaveExtensibleTypes.h"
#include "Library/wave/WaveSampleTypes.h"

namespace {

VR_RESOURCESTRING(SEightBitLinearPCM, 4602,
                  u"8-bit WAVE audio can not be converted to linear PCM.\r\r> Linear PCM needs 16, "
                  u"20 or 24 bits per sample.");

[[noreturn]] void Raise(uint32_t code) { throw ELinearPCMAudioEncoderError(code); }

}  // namespace

TWaveFileToLinearPCMStreamConvertor::TWaveFileToLinearPCMStreamConvertor(TLargeStream& source)
    : source_(&source), reader_(std::make_unique<TWaveFileReader>(source)) {
    WAVEFORMATEXTENSIBLE format;
    if (!ReadWaveFormatBlock(reader_->Format(), static_cast<size_t>(reader_->FormatSize()),
                             format)) {
        Raise(mpeg_error::kIllegalLinearPCMStream);
    }
    sampleRate_ = static_cast<int32_t>(format.Format.nSamplesPerSec);
    channels_ = format.Format.nChannels;
    if (!IsSupportedWaveFormat(format.Format)) Raise(mpeg_error::kIllegalLinearPCMStream);
    WAVEFORMATEXTENSIBLE e;
    // From here on the checks use the extensible form e, so plain and extensible formats pass
    // through the same tests of valid bits and channel mask.
    if (!ToWaveFormatExtensible(format.Format, e) || !(e.SubFormat == KSDATAFORMAT_SUBTYPE_PCM)) {
        Raise(mpeg_error::kIllegalLinearPCMStream);
    }
    const int32_t bits = e.Format.wBitsPerSample;
    const int32_t valid = e.wValidBitsPerSample;
    if (bits == 8 && valid == 8) {
        // The stream header carries 16, 20 or 24 bits only; refuse before anything is written.
        throw ELinearPCMAudioEncoderError(LoadResWideString(SEightBitLinearPCM),
                                          mpeg_error::kInvalidQuantizationBits);
    } else if (bits == 16 && valid == 16) {
        sampleType_ = wave_sample::kInt16;
        bits_ = 16;
    } else if (bits == 24 && valid == 20) {
        sampleType_ = wave_sample::kInt20In24;
        bits_ = 20;
    } else if (bits == 24 && valid == 24) {
        sampleType_ = wave_sample::kInt24;
        bits_ = 24;
    } else {
        Raise(mpeg_error::kIllegalLinearPCMStream);
    }
    // The container width sizes the source data and bits_ the packed data. They differ for 20 bits
    // in 24: a stereo sample frame takes 6 bytes in the source and 5 when packed.
    sourceBits_ = bits;
    if (sampleRate_ != 48000 && sampleRate_ != 96000) Raise(mpeg_error::kIllegalSampleFormat);
    // The speaker mask has to match too: a mono source marked as front centre (mask 4) is refused.
    if (!((e.Format.nChannels == 1 && e.dwChannelMask == 0) ||
          (e.Format.nChannels == 2 && e.dwChannelMask == 3))) {
        Raise(mpeg_error::kInvalidChannelMode);
    }
    channels_ = e.Format.nChannels;

    const int32_t frameSampleFrames = LinearPCMFrameSampleFrames(sampleRate_);
    const int32_t frameBytes = LinearPCMFrameBytes(sampleRate_, bits_, channels_);
    chunkSampleFrames_ = kLinearPCMChunkFrames * frameSampleFrames;
    // The division by 8 comes last because a 20-bit sample is 2.5 bytes: two of them give 40 / 8 =
    // 5, while dividing first would lose the half byte.
    sourceChunkBytes_ = chunkSampleFrames_ * channels_ * sourceBits_ / 8;
    chunkBytes_ = chunkSampleFrames_ * channels_ * bits_ / 8;
    header_ =
        MakeLinearPCMStreamHeader(static_cast<uint8_t>(bits_), static_cast<uint32_t>(sampleRate_),
                                  static_cast<uint8_t>(channels_));
    // Scales the source size by the ratio of the chunk sizes, then rounds up to a whole frame. For
    // example, 6000 bytes of 20-in-24 samples pack into 5000; if a frame had 480 bytes, that would
    // become 11 frames, or 5280 bytes.
    const int64_t packedBytes = reader_->DataSize() * chunkBytes_ / sourceChunkBytes_;
    totalSize_ = kLinearPCMHeaderSize + (packedBytes + frameBytes - 1) / frameBytes * frameBytes;

    sourceChunk_.resize(static_cast<size_t>(sourceChunkBytes_));
    samples_.resize(static_cast<size_t>(chunkSampleFrames_) * channels_);
    packedChunk_.resize(static_cast<size_t>(chunkBytes_));
}

TWaveFileToLinearPCMStreamConvertor::~TWaveFileToLinearPCMStreamConvertor() = default;

void TWaveFileToLinearPCMStreamConvertor::GetPositionAndSize(int64_t& position, int64_t& size) {
    source_->GetPositionAndSize(position, size);
}

void TWaveFileToLinearPCMStreamConvertor::ConvertChunk(int64_t chunkStart) {
    // chunkStart is a multiple of chunkBytes_, so the division gives an exact chunk number.
    const int64_t sourceOffset = chunkStart / chunkBytes_ * sourceChunkBytes_;
    const int32_t got = reader_->ReadData(sourceChunk_.data(), sourceChunkBytes_, sourceOffset);
    const int32_t frames = got / (sourceBits_ * channels_ / 8);
    WaveSamplesToInt32(sampleType_, sourceChunk_.data(), frames * channels_, samples_.data());
    // Clears what a short read left unfilled, including samples of the previously converted chunk;
    // this is where the closing silence comes from. A sample frame cut off by the end of the
    // source is dropped and becomes silence as well.
    std::fill(samples_.begin() + static_cast<ptrdiff_t>(frames) * channels_, samples_.end(), 0);
    PackLinearPCMSamples(samples_.data(), chunkSampleFrames_, channels_, bits_,
                         packedChunk_.data());
    // Set last, so that a source read that throws leaves it naming the chunk still held in
    // packedChunk_.
    convertedChunk_ = chunkStart;
}

int32_t TWaveFileToLinearPCMStreamConvertor::Read(void* buffer, int32_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t copied = 0;
    while (count > 0) {
        int64_t n;
        if (position_ < kLinearPCMHeaderSize) {
            n = std::min<int64_t>(kLinearPCMHeaderSize - position_, count);
            std::memcpy(out, header_.data() + position_, static_cast<size_t>(n));
        } else {
            const int64_t e = position_ - kLinearPCMHeaderSize;
            const int64_t chunkStart = e - e % chunkBytes_;
            // One step stops at the end of the stream, the end of the chunk or the end of the
            // request, whichever is nearest. With chunks of 1000 bytes, e = 2300 lies in the chunk
            // starting at 2000 and at most 700 bytes are copied.
            n = std::min({totalSize_ - kLinearPCMHeaderSize - e, chunkStart + chunkBytes_ - e,
                          int64_t{count}});
            if (n <= 0) break;
            // convertedChunk_ starts at -1, which no chunk start equals, so the first sample read
            // converts.
            if (chunkStart != convertedChunk_) ConvertChunk(chunkStart);
            std::memcpy(out, packedChunk_.data() + (e - chunkStart), static_cast<size_t>(n));
        }
        out += n;
        position_ += n;
        copied += static_cast<int32_t>(n);
        count -= static_cast<int32_t>(n);
    }
    return copied;
}

int64_t TWaveFileToLinearPCMStreamConvertor::Seek(uint16_t origin, int64_t offset) {
    position_ = ClampedSeekTarget(origin, offset, position_, totalSize_);
    return position_;
}

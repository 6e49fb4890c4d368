/*
 * Converts a job's audio in two steps: the rate converter changes rate and bit depth at the
 * source's channel count, then ConvertChannels makes stereo from mono or mono from stereo. When
 * both channel counts agree, Read hands the caller's buffer straight to the converter; otherwise
 * frames pass through workBuffer_ block by block. Source frames come in through the converter's
 * callback, which goes by DoRead to OnRead.
 */
#include <algorithm>
#include <cstring>

#include "Library/job/PCMAudioResampler.h"
#include "Library/job/PCMRateConverter.h"

namespace {

// Takes a depth other than 16 as 8 bits, which holds because the rate converter's constructor
// refuses all depths but these two.
void ConvertChannels(const uint8_t* in, uint8_t* out, int32_t frames, int32_t bits,
                     int32_t inChannels) {
    if (bits == 16) {
        const auto* src = reinterpret_cast<const int16_t*>(in);
        auto* dst = reinterpret_cast<int16_t*>(out);
        if (inChannels == 1) {
            for (int32_t i = 0; i < frames; ++i) dst[2 * i] = dst[2 * i + 1] = src[i];
        } else {
            // Integer division truncates toward zero: (-3 + 0) / 2 gives -1.
            for (int32_t i = 0; i < frames; ++i)
                dst[i] = static_cast<int16_t>((src[2 * i] + src[2 * i + 1]) / 2);
        }
    } else {
        if (inChannels == 1) {
            for (int32_t i = 0; i < frames; ++i) out[2 * i] = out[2 * i + 1] = in[i];
        } else {
            // Unsigned 8-bit samples rest at 128, so the offset comes off first and halving
            // truncates toward silence: 127 and 128 give (-1 + 0) / 2 + 128 = 128, while a plain
            // average would give 127.
            for (int32_t i = 0; i < frames; ++i)
                out[i] = static_cast<uint8_t>(((in[2 * i] - 128) + (in[2 * i + 1] - 128)) / 2 + 128);
        }
    }
}

}  // namespace

TPCMAudioResampler_ACM::TPCMAudioResampler_ACM(const WAVEFORMATEX& SourceFormat,
                                               int64_t SourceLength,
                                               const WAVEFORMATEX& DestFormat) {
    sourceFormat_ = SourceFormat;
    sourceLength_ = SourceLength;
    destFormat_ = DestFormat;
    // Only mono <-> stereo can be made here; anything else would hand out untouched buffers.
    if (DestFormat.nChannels < 1 || DestFormat.nChannels > 2 || SourceFormat.nChannels < 1 ||
        SourceFormat.nChannels > 2)
        throw EPCMAudioResamplerError(u"This audio format is not supported.");
    SetPCMWaveFormat(intermediateFormat_, DestFormat.nSamplesPerSec, DestFormat.wBitsPerSample,
                     SourceFormat.nChannels);
    // Constructing the converter reads no source, so its callback can be set afterwards.
    decoder_ = std::make_unique<TPCMRateConverter>(SourceFormat, SourceLength, intermediateFormat_);
    outputLength_ = decoder_->TotalSamples();
    workBuffer_.resize(kWorkBufferSize);
    decoder_->OnRead = [this](int32_t count, int64_t position, void* buffer, int32_t& done) {
        DoRead(count, sourceFormat_.nBlockAlign, position, buffer, done);
    };
}

TPCMAudioResampler_ACM::~TPCMAudioResampler_ACM() = default;

void TPCMAudioResampler_ACM::Read(void* Buffer, int32_t BufferSize, int64_t Position,
                                  int64_t Count, int32_t& Done) {
    Done = 0;
    if (destFormat_.nChannels == intermediateFormat_.nChannels) {
        decoder_->ReadSamples(Buffer, BufferSize, Done, Count, Position);
        return;
    }
    auto* out = static_cast<uint8_t*>(Buffer);
    while (Count > 0 && out) {
        int64_t n = std::min<int64_t>(BufferSize / destFormat_.nBlockAlign, Count);
        // A pass must fit the work buffer too: 16-bit stereo takes 4 bytes a frame, so at most
        // 16384 frames.
        n = std::min<int64_t>(kWorkBufferSize / intermediateFormat_.nBlockAlign, n);
        if (n < 1) break;
        int32_t got = 0;
        decoder_->ReadSamples(workBuffer_.data(), kWorkBufferSize, got, n, Position);
        // Nothing more at this position; Done keeps what earlier passes delivered.
        if (got < 1) break;
        ConvertChannels(workBuffer_.data(), out, got, destFormat_.wBitsPerSample,
                        intermediateFormat_.nChannels);
        Done += got;
        out += static_cast<size_t>(got) * destFormat_.nBlockAlign;
        BufferSize -= got * destFormat_.nBlockAlign;
        Count -= got;
        Position += got;
    }
}

#include "encoder/main/EncodeCommon.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int32_t kAudioBlockBytes = 16384;
}

TAudioFeeder::TAudioFeeder(TMPEGEncodeJob_DataReader& reader)
    : reader_(reader),
      frameRate_(reader.OutputFrameRate()),
      sampleRate_(reader.OutputWaveFormat().nSamplesPerSec),
      blockAlign_(std::max<int32_t>(reader.OutputWaveFormat().nBlockAlign, 1)),
      buffer_(kAudioBlockBytes) {}

int64_t TAudioFeeder::SamplesBefore(int64_t frame) const {
    if (frameRate_ <= 0) return 0;
    return static_cast<int64_t>(
        std::trunc(static_cast<long double>(frame) / frameRate_ * sampleRate_));
}

void TAudioFeeder::ReadUpToFrame(int64_t frame, const TBlockEvent& onBlock) {
    int64_t remaining = std::max(SamplesBefore(frame), alreadyRead_) - alreadyRead_;
    const int64_t perBlock = kAudioBlockBytes / blockAlign_;
    while (remaining > 0) {
        const int64_t got = reader_.ReadAudio(std::min(remaining, perBlock), buffer_.data(),
                                              kAudioBlockBytes, alreadyRead_);
        if (got < 1) break;
        alreadyRead_ += got;
        remaining -= got;
        onBlock(buffer_.data(), static_cast<int32_t>(got));
    }
}

TMPEGVideoEncoder_Image MakeEncoderImage(const TMPEGEncodeJob_DataReader_FrameRecord& frame) {
    TMPEGVideoEncoder_Image image;
    if (frame.Picture) {
        TDIB& picture = *frame.Picture;
        image.Format = picture.BitCount() == 32 ? image_format::kRGB32 : image_format::kRGB24;
        image.Width = picture.Width();
        image.Height = picture.Height();
        image.Data = picture.TopPBits();
        image.Pitch = static_cast<int32_t>(picture.NextLine());
    } else if (frame.Image) {
        image.Format = image_format::kYUVImageObject;
        image.Data = frame.Image.get();
    }
    if (frame.ForcePictType) {
        image.HasForcedType = 1;
        image.ForcedType = static_cast<uint8_t>(frame.PictType);
        image.CopyPicture = frame.StillImage ? 1 : 0;
    }
    image.QualityWeight = frame.FrameQuality;
    image.NewGOP = frame.NewGroup ? 1 : 0;
    if (frame.ChangeRate) {
        image.RateChange = 1;
        image.RateChangeMode = frame.RateMode;
        image.RateChangeBitRate = frame.AvgBitRate;
        image.RateChangeOwnFactors = frame.ForceQualityPB ? 1 : 0;
        image.RateChangeFactorP = frame.QualityFactorP;
        image.RateChangeFactorB = frame.QualityFactorB;
        image.RateChangeHasMinimum = frame.ForceMinBitRate ? 1 : 0;
        image.RateChangeMinimum = frame.MinBitRate;
    }
    if (frame.ForceQuantizeMatrix) {
        image.NewMatrices = 1;
        std::copy(frame.QuantizeMatrix_Intra.begin(), frame.QuantizeMatrix_Intra.end(), image.IntraMatrix);
        std::copy(frame.QuantizeMatrix_NonIntra.begin(), frame.QuantizeMatrix_NonIntra.end(),
                  image.NonIntraMatrix);
    }
    if (frame.ForceMotionSearchType) {
        image.MotionSearchOverride = 1;
        image.MotionSearchSpeed = frame.MotionSearchType;
    }
    return image;
}

std::vector<uint8_t> PCMFormatBlock(const WAVEFORMATEX& f) {
    std::vector<uint8_t> block(18, 0);
    const auto put16 = [&](size_t at, uint16_t v) {
        block[at] = static_cast<uint8_t>(v);
        block[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    const auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) block[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put16(0, f.wFormatTag);
    put16(2, f.nChannels);
    put32(4, f.nSamplesPerSec);
    put32(8, f.nAvgBytesPerSec);
    put16(12, f.nBlockAlign);
    put16(14, f.wBitsPerSample);
    return block;
}

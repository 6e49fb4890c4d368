/*
 * Writes the header, the zero fill and the CRC word that frames of both layers share; a layer's
 * EncodeFrame calls BeginFrame, packs its body while feeding the protected fields to crc_, then
 * calls EndFrame.
 */
#include "Library/audio/MPEGAudioFrameEncoder.h"

#include "Library/audio/MPEGAudioFrameEncoderLayer1.h"
#include "Library/audio/MPEGAudioFrameEncoderLayer2.h"

namespace mpeg_audio {

TMPEGAudioFrameEncoder::TMPEGAudioFrameEncoder(const TMPEGAudioFrameSetup& setup,
                                               const int32_t* const samples[2])
    : setup_(setup), samples_{samples[0], samples[1]}, channels_(setup.Channels) {}

void TMPEGAudioFrameEncoder::BeginFrame(bool padding) {
    frame_.Clear();
    crc_ = TMPEGAudioCRC();
    frame_.Put(0xFFF, 12);
    frame_.Put(1, 1);  // ID: MPEG-1
    frame_.Put(4 - setup_.Layer, 2);
    frame_.Put(setup_.CRC ? 0 : 1, 1);  // protection bit
    // The protected fields, in header order.
    const struct {
        uint32_t value;
        int bits;
    } fields[] = {
        {static_cast<uint32_t>(setup_.BitRateIndex), 4},
        {static_cast<uint32_t>(setup_.SampleRateCode), 2},
        {padding ? 1u : 0u, 1},
        {setup_.Private ? 1u : 0u, 1},
        {static_cast<uint32_t>(mode_), 2},
        {static_cast<uint32_t>(modeExtension_), 2},
        {setup_.Copyright ? 1u : 0u, 1},
        {setup_.Original ? 1u : 0u, 1},
        {static_cast<uint32_t>(setup_.EmphasisCode), 2},
    };
    for (const auto& f : fields) {
        frame_.Put(f.value, f.bits);
        crc_.Feed(f.value, f.bits);
    }
    // The CRC also covers fields of the body that are not packed yet, so 16 zero bits hold its
    // place.
    if (setup_.CRC) frame_.Put(0, 16);
}

void TMPEGAudioFrameEncoder::EndFrame(int frameBits) {
    // PutZeros ignores a negative count, so a body longer than frameBits would not be cut;
    // Allocate has to keep within the budget.
    frame_.PutZeros(frameBits - frame_.BitCount());
    // The header takes 32 bits, so the CRC word starts at byte 4.
    if (setup_.CRC) frame_.Patch16(4, crc_.Value());
}

std::unique_ptr<TMPEGAudioFrameEncoder> CreateFrameEncoder(const TMPEGAudioFrameSetup& setup,
                                                           const int32_t* const samples[2]) {
    if (setup.Layer == 1) return std::make_unique<TMPEGAudioFrameEncoder_Layer1>(setup, samples);
    return std::make_unique<TMPEGAudioFrameEncoder_Layer2>(setup, samples);
}

}  // namespace mpeg_audio

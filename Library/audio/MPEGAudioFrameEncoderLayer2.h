// Layer II frame encoder: 1152 samples per channel in three parts of 12 subband samples, the
// allocation table chosen by bit rate, scale-factor selection information, quantisation with
// grouping and the layer II frame syntax.
#pragma once

#include <cstdint>

#include "Library/audio/AnalysisFilterBank.h"
#include "Library/audio/MPEGAudioFrameEncoder.h"
#include "Library/audio/MPEGAudioTables.h"
#include "Library/audio/PsycAnalyzer.h"

namespace mpeg_audio {

// The layer II code of a subband sample under an allocation entry: Trunc((x A + B + 1) half)
// with x = sample / scale. A sample equal to its scale factor would give Steps, one past the
// last code; such codes are clamped to Steps - 1. q is the class of the entry.
inline uint32_t Layer2Code(float sample, float scale, const TLayer2AllocEntry& entry,
                           const TLayer2QuantClass& q) {
    const float x = sample / scale;
    const int32_t code =
        static_cast<int32_t>((x * q.A + q.B + 1.0f) * static_cast<float>(entry.Half));
    const int32_t largest = entry.Steps - 1;
    return static_cast<uint32_t>(code < 0 ? 0 : (code > largest ? largest : code));
}

class TMPEGAudioFrameEncoder_Layer2 : public TMPEGAudioFrameEncoder {
  public:
    static constexpr int kFrameSamples = 1152;

    TMPEGAudioFrameEncoder_Layer2(const TMPEGAudioFrameSetup& setup,
                                  const int32_t* const samples[2]);

    void EncodeFrame(bool padding, int frameBits) override;

    int SBLimit() const { return table_.SBLimit; }
    TLayer2TableId TableId() const { return tableId_; }
    // Results of the last frame, for tests.
    int Allocation(int ch, int sb) const { return alloc_[ch][sb]; }
    int Scfsi(int ch, int sb) const { return scfsi_[ch][sb]; }
    int ScaleFactorIndex(int ch, int part, int sb) const { return scf_[ch][part][sb]; }
    int BitsForNoNoise(int bound) const;

    // Applies the transmission pattern of three scale-factor indices: returns the scfsi and
    // merges the indices in place.
    static int SelectScfsi(int s[3]);

  private:
    void Allocate(int frameBits);
    void WriteBody();

    TPsycAnalyzer_Layer12 psy_;
    const TMPEGAudioTables& tables_;
    TLayer2TableId tableId_;
    TLayer2AllocTable table_;
    TAnalysisFilterBank filterBank_[2];
    int32_t saveBuffer_[2][TPsycAnalyzer_Layer12::kSaveBufferSize] = {};
    alignas(16) float subband_[2][36][kSubbands];
    alignas(16) float joint_[36][kSubbands];
    int scf_[2][3][kSubbands] = {};
    int jointScf_[3][kSubbands] = {};
    int scfsi_[2][kSubbands] = {};
    float smr_[2][kSubbands] = {};
    int alloc_[2][kSubbands] = {};
};

}  // namespace mpeg_audio

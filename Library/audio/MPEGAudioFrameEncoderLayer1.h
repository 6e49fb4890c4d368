// Layer I frame encoder: 384 samples per channel, 12 subband samples per subband, greedy bit
// allocation over 15 allocations (n + 1 bits per sample) and the layer I frame syntax.
#pragma once

#include <cstdint>

#include "Library/audio/AnalysisFilterBank.h"
#include "Library/audio/MPEGAudioFrameEncoder.h"
#include "Library/audio/MPEGAudioTables.h"
#include "Library/audio/PsycAnalyzer.h"

namespace mpeg_audio {

// The layer I code of a subband sample with allocation n (1..14), n + 1 bits: Trunc((x A[n] +
// B[n] + 1) 2^n) with x = sample / scale. A sample equal to its scale factor would give all ones,
// which the syntax forbids; such codes are clamped to 2^(n+1) - 2.
inline uint32_t Layer1Code(float sample, float scale, int n) {
    const TMPEGAudioTables& t = AudioTables();
    const float x = sample / scale;
    const float scaled = (x * t.Layer1A[n] + t.Layer1B[n] + 1.0f) * static_cast<float>(1 << n);
    const int32_t code = static_cast<int32_t>(scaled);
    const int32_t largest = (2 << n) - 2;
    return static_cast<uint32_t>(code < 0 ? 0 : (code > largest ? largest : code));
}

class TMPEGAudioFrameEncoder_Layer1 : public TMPEGAudioFrameEncoder {
  public:
    static constexpr int kFrameSamples = 384;
    // Input samples the filter bank runs behind the newest sample of a frame.
    static constexpr int kHistoryLag = 64;

    TMPEGAudioFrameEncoder_Layer1(const TMPEGAudioFrameSetup& setup,
                                  const int32_t* const samples[2]);

    void EncodeFrame(bool padding, int frameBits) override;

    // Results of the last frame, for tests.
    int Allocation(int ch, int sb) const { return alloc_[ch][sb]; }
    int ScaleFactorIndex(int ch, int sb) const { return scf_[ch][sb]; }
    float SMR(int ch, int sb) const { return smr_[ch][sb]; }
    // Bits the frame needs so that no subband's noise is audible, with the given bound.
    int BitsForNoNoise(int bound) const;

  private:
    static constexpr int kHistorySize = kFrameSamples + kHistoryLag;  // 448

    void Allocate(int frameBits);
    void WriteBody();

    TPsycAnalyzer_Layer12 psy_;
    const TMPEGAudioTables& tables_;
    TAnalysisFilterBank filterBank_[2];
    int32_t history_[2][kHistorySize] = {};
    int32_t saveBuffer_[2][TPsycAnalyzer_Layer12::kSaveBufferSize] = {};
    alignas(16) float subband_[2][12][kSubbands];
    alignas(16) float joint_[12][kSubbands];
    int scf_[2][kSubbands] = {};
    int jointScf_[kSubbands] = {};
    float smr_[2][kSubbands] = {};
    int alloc_[2][kSubbands] = {};
};

}  // namespace mpeg_audio

// Psychoacoustic model for MPEG-1 audio layers I and II (model 2 of the standard's informative
// encoder): per channel and frame, the signal-to-mask ratio in dB of each of the 32 subbands.
//
// A 1024-point FFT of a Hann-windowed block, an unpredictability measure from the two earlier
// blocks, partitions of about a third of a critical band, a spreading function,
// tonality-dependent masking, the absolute threshold and, for layer I, pre-echo control.
// One instance per frame encoder, shared by its channels; all work areas are members.
#pragma once

#include <cstdint>

#include "Library/audio/MPEGAudioTables.h"

namespace mpeg_audio {

class TPsycAnalyzer_Layer12 {
  public:
    static constexpr int kPartitions = 63;
    static constexpr int kSaveBufferSize = 1056;  // int32 entries the caller keeps per channel
    static constexpr float kInitialThreshold = 60802371420160.0f;

    // layer 1 or 2; sampleRate 32000, 44100 or 48000 (checked by the owner).
    TPsycAnalyzer_Layer12(int layer, int32_t sampleRate);

    // For channel 0 or 1: shifts the channel's save buffer, appends the new samples (layer I:
    // 448; layer II: 2 x 576, two analyses) and writes 32 SMR values (dB). Layer II takes the
    // larger SMR of its two analyses per subband.
    void Analyze(const int32_t* newSamples, int32_t* saveBuffer, float* smr, int channel);

    int PartitionCount() const { return partitionCount_; }
    float PartitionCentre(int p) const { return z_[p]; }
    int PartitionLines(int p) const { return n_[p]; }
    float SpreadingRowSum(int p) const { return rnorm_[p]; }

  private:
    void RunAnalysis(const int32_t* block, float* smr, int channel);

    int layer_;
    int flush_;         // samples the save buffer moves by
    int syncFlush_;     // samples kept at its start
    int freshSamples_;  // new samples per analysis (448 or 576)
    int newIndex_ = 0;
    int oldIndex_ = 1;
    int partitionCount_ = 0;

    alignas(16) float window_[1024];
    const float* absThreshold_;  // 513 entries of the shared tables
    int16_t partitionOfLine_[kFFTLines];
    int16_t partitionStart_[kPartitions + 1];  // first line of each used partition, and the end
    float z_[kPartitions] = {};
    int n_[kPartitions] = {};
    alignas(16) float spreading_[kPartitions][64];  // S[i][j], zero-padded to 64 columns
    float rnorm_[kPartitions];
    float tmn_[kPartitions];
    float minMaskingLinear_[kPartitions];  // 10^(-minimum masking / 10) at each partition centre

    // Per channel: pre-echo memory, magnitude and unit phase vector of the two earlier blocks.
    float preEcho_[2][kFFTLines];
    alignas(16) float mag_[2][2][kFFTLines + 3];
    alignas(16) float phaseCos_[2][2][kFFTLines + 3];
    alignas(16) float phaseSin_[2][2][kFFTLines + 3];

    // Work areas of one analysis.
    alignas(16) float windowed_[1024];
    alignas(16) float re_[kFFTLines + 3];
    alignas(16) float im_[kFFTLines + 3];
    alignas(16) float energy_[kFFTLines + 3];
    alignas(16) float unpredict_[kFFTLines + 3];
    alignas(16) float groupEnergy_[64];
    alignas(16) float groupUnpredict_[64];
    alignas(16) float threshold_[kFFTLines + 3];
};

}  // namespace mpeg_audio

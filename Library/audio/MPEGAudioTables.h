// Start-up tables of the MPEG-1 audio layer I/II encoder: the analysis filter bank's window and
// matrix, scale factors, the signal-to-noise ratios and quantiser coefficients of both layers,
// the layer II allocation tables and the psychoacoustic model's absolute thresholds.
//
// The tables are built once, on first use (thread-safe), and are read-only afterwards; every
// encoder instance shares them.
#pragma once

#include <cstdint>

namespace mpeg_audio {

constexpr int kSubbands = 32;
constexpr int kFilterTaps = 512;
constexpr int kScaleFactorLast = 62;  // largest valid scale-factor index
constexpr int kFFTSize = 1024;
constexpr int kFFTLines = kFFTSize / 2 + 1;  // 513 energy lines 0..512
constexpr int kLayer1Allocations = 15;       // allocation 0..14 (n + 1 bits per sample)
constexpr int kLayer2Classes = 17;           // quantisation classes 0..16
constexpr int kMaxLayer2Entries = 16;        // entries per subband of an allocation table

// Sampling-frequency codes of the frame header.
constexpr int kSampleRateCode44100 = 0;
constexpr int kSampleRateCode48000 = 1;
constexpr int kSampleRateCode32000 = 2;

// One layer II quantisation class.
struct TLayer2QuantClass {
    int32_t Steps;  // quantisation steps
    int32_t Bits;   // bits per codeword
    bool Grouped;   // three samples share one codeword
    float A;
    float B;
};

// One entry of a layer II allocation table. Entry 0 of a subband is "no allocation".
struct TLayer2AllocEntry {
    int32_t Steps;
    int32_t Bits;   // bits per codeword
    int32_t Group;  // 1 for grouped entries, 3 otherwise: codewords per three samples
    int32_t Class;  // quantisation class; 0 for entry 0
    int32_t Half;   // half the smallest power of two not below Steps
};

// A layer II allocation table expanded per subband.
struct TLayer2AllocTable {
    int32_t SBLimit;             // 8, 12, 27 or 30
    int32_t NBal[kSubbands];     // width of the allocation field; 0 from SBLimit on
    int32_t Entries[kSubbands];  // 2^NBal
    TLayer2AllocEntry Entry[kSubbands][kMaxLayer2Entries];
};

enum class TLayer2TableId { A, B, C, D };

struct TMPEGAudioTables {
    // M[k][i] = cos((2k + 1)(16 - i) pi / 64), rounded to nine decimals.
    alignas(16) float AnalysisMatrix[kSubbands][64];
    // The analysis window C[0..511]; C[i + 64 j] for column i and row j.
    alignas(16) float Window[kFilterTaps];
    // scf[i] = 2^(1 - i/3), i = 0..62, and scf[63] = 1e-20, which ends the search.
    float ScaleFactor[64];

    float Layer1SNR[kLayer1Allocations];  // dB by allocation
    float Layer1A[kLayer1Allocations];    // index 1..14 used
    float Layer1B[kLayer1Allocations];

    float Layer2SNR[kLayer2Classes + 1];  // dB by class + 1 (0 = no allocation)
    TLayer2QuantClass Layer2Class[kLayer2Classes];
    TLayer2AllocTable Layer2Table[4];  // by TLayer2TableId

    // Absolute threshold on the energy scale of the model's FFT (16-bit samples, no 1/32768
    // scaling), per FFT line, by sampling-frequency code.
    float AbsThreshold[3][kFFTLines];
};

const TMPEGAudioTables& AudioTables();

// Sampling-frequency code of 44100, 48000 or 32000 Hz; -1 for any other rate.
int SampleRateCode(int32_t sampleRate);

// The layer II allocation table for a bit rate (bit/s), sample rate and channel count.
TLayer2TableId ChooseLayer2Table(int32_t bitRate, int32_t sampleRate, int32_t channels);

// The largest index i in 0..62 with scf[i] >= maxAbs (62 for a block of zeros, 0 when even scf[0]
// is too small).
int ScaleFactorIndex(float maxAbs);

// Scale-factor index of the n samples at `samples`, taken `stride` floats apart.
int ScaleFactorIndexOf(const float* samples, int n, int stride);

}  // namespace mpeg_audio

// A 1024-point FFT of real input for the psychoacoustic model: a 512-point complex transform of
// the even and odd samples, then the split into the 513 lines of the real spectrum.
//
// X[j] = sum over n of in[n] * e^(-2 pi i j n / 1024), without normalisation, j = 0..512.
// Single precision; the twiddle and reordering tables are built once and shared.
#pragma once

namespace mpeg_audio {

class TRealFFT1024 {
  public:
    static constexpr int kSize = 1024;
    static constexpr int kLines = kSize / 2 + 1;

    // in: 1024 samples. re, im: 513 entries each. No aliasing between them.
    static void Forward(const float* in, float* re, float* im);
};

}  // namespace mpeg_audio

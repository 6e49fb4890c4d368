// Pass-band flatness of every mode, measured on multi-tone signals computed here: each tone's
// gain is fitted by least squares and the spread of the gains in dB is the ripple.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "SignalMeasure.h"

namespace resample_test {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kToneAmplitude = 0.04;

struct RateCase {
    int inRate;
    int outRate;
};

std::vector<double> ToneGrid(double top) {
    std::vector<double> freqs;
    constexpr int kTones = 12;
    for (int i = 0; i < kTones; ++i) {
        freqs.push_back(200.0 * std::pow(top / 200.0, static_cast<double>(i) / (kTones - 1)));
    }
    return freqs;
}

// Gain spread in dB over 200 Hz .. 70% of the lower Nyquist frequency.
double MeasureRipple(int mode, const RateCase& rc) {
    const double top = 0.7 * std::min(rc.inRate, rc.outRate) / 2.0;
    const std::vector<double> freqs = ToneGrid(top);
    std::vector<int16_t> input(static_cast<size_t>(rc.inRate));
    for (size_t n = 0; n < input.size(); ++n) {
        double v = 0.0;
        for (size_t f = 0; f < freqs.size(); ++f) {
            v += kToneAmplitude *
                 std::sin(2 * kPi * freqs[f] * static_cast<double>(n) / rc.inRate + f);
        }
        input[n] = static_cast<int16_t>(std::lround(v * 32767.0));
    }
    const std::vector<double> out =
        Channel(ConvertAll(mode, rc.inRate, rc.outRate, 1, input), 1, 0);
    const size_t begin = static_cast<size_t>(rc.outRate / 10);
    const size_t end = static_cast<size_t>(rc.outRate * 9 / 10);
    EXPECT_GE(out.size(), end);
    if (out.size() < end) return 1e9;
    const ToneFit fit = FitTones(out, rc.outRate, freqs, begin, end);
    double lo = 1e9;
    double hi = -1e9;
    for (double a : fit.amplitudes) {
        const double db = 20.0 * std::log10(a / kToneAmplitude);
        lo = std::min(lo, db);
        hi = std::max(hi, db);
    }
    return hi - lo;
}

// Bounds from a measured run, with headroom. Mode 2 raising the rate runs a second-order
// low-pass at 90% of the input's Nyquist frequency by design, which droops the upper pass band.
double RippleBound(int mode, const RateCase& rc) {
    switch (mode) {
        case 0:
            return 0.45;  // measured 0.32: the 0.8 rolloff starts below 70% of Nyquist
        case 1:
            return 0.01;  // measured 0.0001
        default:
            return rc.outRate > rc.inRate ? 1.6 : 0.01;  // measured up to 1.32 / 0.0002
    }
}

TEST(ResampleQuality, PassBandRippleOfEveryModeStaysWithinItsBound) {
    const RateCase cases[] = {{32000, 44100}, {32000, 48000}, {44100, 48000}, {44100, 32000},
                              {48000, 32000}, {48000, 44100}, {16000, 48000}, {22050, 44100},
                              {24000, 48000}, {48000, 22050}, {44100, 16000}, {8000, 48000}};
    for (int mode = 0; mode <= 2; ++mode) {
        for (const RateCase& rc : cases) {
            SCOPED_TRACE(::testing::Message()
                         << "mode " << mode << " " << rc.inRate << " -> " << rc.outRate);
            const double ripple = MeasureRipple(mode, rc);
            std::printf("ripple mode %d %6d -> %6d: %.4f dB\n", mode, rc.inRate, rc.outRate,
                        ripple);
            EXPECT_LT(ripple, RippleBound(mode, rc));
        }
    }
}

}  // namespace
}  // namespace resample_test

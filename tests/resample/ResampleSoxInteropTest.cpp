// Signals made by sox (a sine, sweeps in the stop band, white noise) and a multi-tone computed
// here, converted by every mode between 32, 44.1 and 48 kHz: pass-band ripple of the tones, SNR
// of the sine, rejection of a sweep above the output's Nyquist frequency when the rate is lowered,
// and image rejection of white noise when it is raised. Each figure is held to a bound chosen from
// a measured run. The same measurements of `sox rate -v` and of libswresample are printed beside
// ours for comparison.
// First: the lazy renames must be in force before any of the decoders' declarations.
#include "platform/avlazy/AVLazyNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "SignalMeasure.h"

namespace resample_test {
namespace {

using Converter =
    std::function<std::vector<int16_t>(const std::string& rawPath, int inRate, int outRate)>;

struct Figures {
    double rippleDb = 0;     // gain spread of 12 tones, 200 Hz .. 70% of the lower Nyquist
    double snrDb = 0;        // sine at 997 Hz, -6 dBFS
    double rejectionDb = 0;  // lowering: sweep output / input power; raising: image band density
};

std::string SoxSignal(const std::string& dir, int rate, const std::string& name,
                      const std::string& synth) {
    const std::string path = dir + "/" + name + "_" + std::to_string(rate) + ".raw";
    const std::string cmd = "sox -n -r " + std::to_string(rate) +
                            " -b 16 -c 1 -e signed-integer -t raw " + path + " synth " + synth;
    EXPECT_TRUE(RunCommand(cmd)) << cmd;
    return path;
}

// The stop band (rate lowered) or image band (rate raised) between the two Nyquist frequencies,
// keeping clear of both edges.
std::pair<double, double> GuardBand(int inRate, int outRate) {
    const double lo = std::min(inRate, outRate) / 2.0;
    const double hi = std::max(inRate, outRate) / 2.0;
    const double delta = hi - lo;
    return {lo + 0.2 * delta, hi - 0.05 * delta};
}

// Twelve tones of amplitude 0.04 from 200 Hz up to top, computed here and written at the input
// rate where sox can read them.
std::string MultiTone(const std::string& dir, int rate, double top, std::vector<double>* freqs) {
    constexpr double kPi = 3.14159265358979323846;
    freqs->clear();
    for (int i = 0; i < 12; ++i) freqs->push_back(200.0 * std::pow(top / 200.0, i / 11.0));
    std::vector<char> bytes;
    for (int n = 0; n < rate; ++n) {
        double v = 0.0;
        for (size_t f = 0; f < freqs->size(); ++f)
            v += 0.04 * std::sin(2 * kPi * (*freqs)[f] * n / rate + f);
        const auto q = static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767.0)));
        bytes.push_back(static_cast<char>(q & 0xFF));
        bytes.push_back(static_cast<char>(q >> 8));
    }
    const std::string path = dir + "/tones_" + std::to_string(rate) + "_" +
                             std::to_string(static_cast<int>(top)) + ".raw";
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

Figures Measure(const Converter& convert, const std::string& dir, int inRate, int outRate) {
    Figures fig;
    {
        std::vector<double> freqs;
        const std::string tones =
            MultiTone(dir, inRate, 0.7 * std::min(inRate, outRate) / 2.0, &freqs);
        const std::vector<double> out = Channel(convert(tones, inRate, outRate), 1, 0);
        const size_t begin = static_cast<size_t>(outRate / 10);
        const size_t end = static_cast<size_t>(outRate * 9 / 10);
        EXPECT_GE(out.size(), end);
        if (out.size() < end) return fig;
        const ToneFit fit = FitTones(out, outRate, freqs, begin, end);
        double lo = 1e9;
        double hi = -1e9;
        for (double a : fit.amplitudes) {
            lo = std::min(lo, 20.0 * std::log10(a / 0.04));
            hi = std::max(hi, 20.0 * std::log10(a / 0.04));
        }
        fig.rippleDb = hi - lo;
    }
    {
        const std::string sine = SoxSignal(dir, inRate, "sine", "1 sine 997 vol 0.5");
        const std::vector<double> out = Channel(convert(sine, inRate, outRate), 1, 0);
        const size_t begin = static_cast<size_t>(outRate / 10);
        const size_t end = static_cast<size_t>(outRate * 9 / 10);
        EXPECT_GE(out.size(), end);
        if (out.size() < end) return fig;
        const ToneFit fit = FitTones(out, outRate, {997.0}, begin, end);
        fig.snrDb = Db(fit.signalPower / fit.residualPower);
    }
    const auto [f0, f1] = GuardBand(inRate, outRate);
    if (outRate < inRate) {
        char synth[64];
        std::snprintf(synth, sizeof synth, "1 sine %.0f-%.0f vol 0.5", f0, f1);
        const std::string sweep = SoxSignal(dir, inRate, "sweep", synth);
        const std::vector<double> in = Channel(ReadRaw16(sweep), 1, 0);
        const std::vector<double> out = Channel(convert(sweep, inRate, outRate), 1, 0);
        const size_t begin = static_cast<size_t>(outRate / 10);
        const size_t end = std::min(out.size(), static_cast<size_t>(outRate * 9 / 10));
        fig.rejectionDb = -Db(Power(out, begin, end) / Power(in, 0, in.size()));
    } else {
        const std::string noise = SoxSignal(dir, inRate, "noise", "2 whitenoise vol 0.5");
        const std::vector<double> out = Channel(convert(noise, inRate, outRate), 1, 0);
        const double pass = BandDensity(out, outRate, 0.05 * inRate, 0.4 * inRate);
        const double image = BandDensity(out, outRate, f0, f1);
        fig.rejectionDb = -Db(image / pass);
    }
    return fig;
}

Converter OurMode(int mode) {
    return [mode](const std::string& path, int inRate, int outRate) {
        return ConvertAll(mode, inRate, outRate, 1, ReadRaw16(path));
    };
}

std::vector<int16_t> SoxRateV(const std::string& path, int inRate, int outRate) {
    const std::string out = path + ".sox" + std::to_string(outRate) + ".raw";
    const std::string cmd = "sox -D -r " + std::to_string(inRate) +
                            " -b 16 -c 1 -e signed-integer -t raw " + path + " -r " +
                            std::to_string(outRate) + " -t raw " + out + " rate -v";
    EXPECT_TRUE(RunCommand(cmd)) << cmd;
    return ReadRaw16(out);
}

std::vector<int16_t> Swr(const std::string& path, int inRate, int outRate) {
    const std::vector<int16_t> in = ReadRaw16(path);
    SwrContext* swr = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    EXPECT_EQ(swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, outRate, &mono, AV_SAMPLE_FMT_S16,
                                  inRate, 0, nullptr),
              0);
    EXPECT_EQ(swr_init(swr), 0);
    std::vector<int16_t> out(
        static_cast<size_t>(static_cast<int64_t>(in.size()) * outRate / inRate + 4096));
    const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(in.data())};
    uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(out.data())};
    int made =
        swr_convert(swr, dst, static_cast<int>(out.size()), src, static_cast<int>(in.size()));
    dst[0] = reinterpret_cast<uint8_t*>(out.data() + made);
    made += swr_convert(swr, dst, static_cast<int>(out.size()) - made, nullptr, 0);
    swr_free(&swr);
    out.resize(static_cast<size_t>(std::max(made, 0)));
    return out;
}

struct Bound {
    double rippleDb;
    double snrDb;
    double rejectionDb;
};

// Chosen from a measured run (see the printed figures), a few dB below each. Most figures sit at
// the 16-bit noise floor; mode 0 truncates toward zero, which silences the smallest residues.
Bound BoundFor(int mode, int inRate, int outRate) {
    const bool raising = outRate > inRate;
    switch (mode) {
        case 0:
            return {0.45, 84.0,
                    raising ? 84.0 : 95.0};  // measured 0.32, 86.1-87.1, 86.8-87.2, 99.6-103.1
        case 1:
            return {0.01, 83.0,
                    raising ? 84.0 : 93.0};  // measured 0.0001, 85.3-86.6, 86.8-87.4, 96.7-100.8
        // Raising the rate, mode 2's second-order low-pass at 90% of the input's Nyquist
        // frequency droops the top of the pass band by design.
        default:
            return {raising ? 1.0 : 0.01, 84.0,
                    raising ? 74.0 : 84.0};  // measured 0.17-0.73, 86.4-87.7, 77.0-90.1, 86.8-88.1
    }
}

TEST(ResampleSoxInterop, EveryModeMeetsItsQualityBoundsOnSoxSignals) {
    const std::string dir = ScratchDir("sox_quality");
    const int rates[] = {32000, 44100, 48000};
    for (int inRate : rates) {
        for (int outRate : rates) {
            if (inRate == outRate) continue;
            for (int mode = 0; mode <= 2; ++mode) {
                SCOPED_TRACE(::testing::Message()
                             << "mode " << mode << " " << inRate << " -> " << outRate);
                const Figures fig = Measure(OurMode(mode), dir, inRate, outRate);
                std::printf(
                    "mode %d      %5d -> %5d: ripple %.4f dB, SNR %5.1f dB, %s rejection %5.1f "
                    "dB\n",
                    mode, inRate, outRate, fig.rippleDb, fig.snrDb,
                    outRate < inRate ? "stop-band" : "image", fig.rejectionDb);
                const Bound bound = BoundFor(mode, inRate, outRate);
                EXPECT_LT(fig.rippleDb, bound.rippleDb);
                EXPECT_GT(fig.snrDb, bound.snrDb);
                EXPECT_GT(fig.rejectionDb, bound.rejectionDb);
            }
            const Figures sox = Measure(SoxRateV, dir, inRate, outRate);
            const Figures swr = Measure(Swr, dir, inRate, outRate);
            std::printf(
                "sox rate -v %5d -> %5d: ripple %.4f dB, SNR %5.1f dB, rejection %5.1f dB\n",
                inRate, outRate, sox.rippleDb, sox.snrDb, sox.rejectionDb);
            std::printf(
                "swresample  %5d -> %5d: ripple %.4f dB, SNR %5.1f dB, rejection %5.1f dB\n",
                inRate, outRate, swr.rippleDb, swr.snrDb, swr.rejectionDb);
            // The peers are measured the same way; sane figures show the measurement itself works.
            EXPECT_GT(sox.snrDb, 80.0);
            EXPECT_GT(sox.rejectionDb, 80.0);
        }
    }
}

}  // namespace
}  // namespace resample_test

/*
 * Measures what a resampler does to a signal, so that tests can compare levels instead of samples.
 * A typical path runs from ConvertAll, which pushes interleaved samples through a filter handle,
 * to Channel, which picks out one channel as doubles. FitTones, BandDensity or Power then reduce
 * that channel to figures, and Db puts ratios of them on a decibel scale. The helpers share no
 * state, so calls may come in any order and each handle lives only within one ConvertAll call.
 */
#include "SignalMeasure.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "resample/Resample.h"

namespace resample_test {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Forward radix-2 transform in place, without scaling. The size must be a power of two, because
// both the index reversal and the doubling of len rely on it.
void Fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    // j counts in step with i but with its bits reversed, carrying from the top bit down. For n =
    // 8 it runs 0, 4, 2, 6, 1, 5, 3, 7. The test i < j swaps each pair once; without it the second
    // visit would undo the first.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2 * kPi / static_cast<double>(len);
        const std::complex<double> wl(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            // The rotation factor restarts at 1 for each block, so rounding from the repeated
            // multiplication builds up over len / 2 steps at most.
            std::complex<double> w(1);
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

// Solves the symmetric system in place by Gaussian elimination with partial pivoting.
std::vector<double> Solve(std::vector<std::vector<double>> m, std::vector<double> b) {
    // The matrix must not be singular, since a zero pivot would make the divisions below yield
    // infinities or NaN. Both arguments are copies, so the caller's system survives the
    // elimination.
    const size_t n = b.size();
    for (size_t c = 0; c < n; ++c) {
        size_t pivot = c;
        for (size_t r = c + 1; r < n; ++r) {
            if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
        }
        std::swap(m[c], m[pivot]);
        std::swap(b[c], b[pivot]);
        for (size_t r = c + 1; r < n; ++r) {
            const double f = m[r][c] / m[c][c];
            // Starting at column c is enough: the entries to its left were already cleared by
            // earlier rounds.
            for (size_t k = c; k < n; ++k) m[r][k] -= f * m[c][k];
            b[r] -= f * b[c];
        }
    }
    std::vector<double> x(n);
    // Back substitution from the last unknown up. The test c-- > 0 lets an unsigned index reach 0
    // and stop without wrapping inside the body.
    for (size_t c = n; c-- > 0;) {
        double s = b[c];
        for (size_t k = c + 1; k < n; ++k) s -= m[c][k] * x[k];
        x[c] = s / m[c][c];
    }
    return x;
}

}  // namespace

std::vector<int16_t> ConvertAll(int mode, int inRate, int outRate, int channels,
                                const std::vector<int16_t>& input) {
    ResampleFilterHandle handle{};
    // Both sides are 16-bit with the same channel count, so the rate is the one property that
    // changes.
    const ResampleFormatParams params{inRate, 16, channels, outRate, 16, channels, mode};
    std::vector<int16_t> out;
    EXPECT_EQ(InitFilter(&handle, &params, nullptr), 0);
    std::vector<int16_t> block(static_cast<size_t>(8192) * channels);
    size_t pos = 0;
    while (pos < input.size()) {
        // Byte counts go in as what is offered and what fits, and come back as what was consumed
        // and what was written. Hence pos advances by the returned inBytes, and input the filter
        // did not take is offered again.
        int32_t inBytes = static_cast<int32_t>(std::min<size_t>(input.size() - pos, 6000) * 2);
        int32_t outBytes = static_cast<int32_t>(block.size() * 2);
        const int32_t rc = Flow(&handle, input.data() + pos, &inBytes, block.data(), &outBytes);
        EXPECT_EQ(rc, 0);
        if (rc != 0) break;
        pos += static_cast<size_t>(inBytes) / 2;
        out.insert(out.end(), block.begin(), block.begin() + outBytes / 2);
        // With nothing consumed and nothing produced, pos would stay put and the loop would never
        // end.
        if (inBytes == 0 && outBytes == 0) {
            ADD_FAILURE() << "Flow made no progress";
            break;
        }
    }
    // Drain may need several calls to hand over the tail; zero bytes marks its end. The bound
    // keeps a filter that never reports zero from hanging the test.
    for (int guard = 0; guard < 1000; ++guard) {
        int32_t outBytes = static_cast<int32_t>(block.size() * 2);
        EXPECT_EQ(Drain(&handle, block.data(), &outBytes), 0);
        if (outBytes == 0) break;
        out.insert(out.end(), block.begin(), block.begin() + outBytes / 2);
    }
    EXPECT_EQ(Stop(&handle), 0);
    return out;
}

std::vector<double> Channel(const std::vector<int16_t>& interleaved, int channels, int which) {
    std::vector<double> x;
    x.reserve(interleaved.size() / static_cast<size_t>(channels));
    for (size_t i = static_cast<size_t>(which); i < interleaved.size();
         i += static_cast<size_t>(channels)) {
        // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
        x.push_back(interleaved[i] / 32768.0);
    }
    return x;
}

ToneFit FitTones(const std::vector<double>& x, double rate, const std::vector<double>& freqs,
                 size_t begin, size_t end) {
    // One unknown for DC and two per frequency: coefficient 0 is DC, and frequency f owns 1 + 2f
    // (cosine) and 2 + 2f (sine). Two frequencies give five unknowns. The frequencies must differ
    // from each other and from 0, or two basis functions coincide or vanish and the system turns
    // singular.
    const size_t k = 1 + 2 * freqs.size();
    std::vector<std::vector<double>> m(k, std::vector<double>(k, 0.0));
    std::vector<double> b(k, 0.0);
    std::vector<double> basis(k);
    // Phase counts from sample 0 of x, not from begin. Both passes share this function, so the
    // coefficients solved in the first fit the model rebuilt in the second.
    auto fill = [&](size_t n) {
        basis[0] = 1.0;
        for (size_t f = 0; f < freqs.size(); ++f) {
            const double a = 2 * kPi * freqs[f] * static_cast<double>(n) / rate;
            basis[1 + 2 * f] = std::cos(a);
            basis[2 + 2 * f] = std::sin(a);
        }
    };
    for (size_t n = begin; n < end; ++n) {
        fill(n);
        for (size_t r = 0; r < k; ++r) {
            b[r] += basis[r] * x[n];
            // Only the upper triangle is summed; the loop after this one mirrors it, because Solve
            // reads the full matrix.
            for (size_t c = r; c < k; ++c) m[r][c] += basis[r] * basis[c];
        }
    }
    for (size_t r = 0; r < k; ++r) {
        for (size_t c = 0; c < r; ++c) m[r][c] = m[c][r];
    }
    const std::vector<double> coef = Solve(m, b);
    ToneFit fit;
    double signal = 0.0;
    double residual = 0.0;
    for (size_t n = begin; n < end; ++n) {
        fill(n);
        // DC belongs to the model but not to the tones, so an offset counts neither as signal nor
        // as residual.
        double model = coef[0];
        double tones = 0.0;
        for (size_t r = 1; r < k; ++r) tones += coef[r] * basis[r];
        model += tones;
        signal += tones * tones;
        residual += (x[n] - model) * (x[n] - model);
    }
    for (size_t f = 0; f < freqs.size(); ++f) {
        // A cosine and a sine part of one frequency combine to a single amplitude whatever the
        // phase: 0.3 and 0.4 give 0.5.
        fit.amplitudes.push_back(std::hypot(coef[1 + 2 * f], coef[2 + 2 * f]));
    }
    const double count = static_cast<double>(end - begin);
    fit.signalPower = signal / count;
    fit.residualPower = residual / count;
    return fit;
}

double BandDensity(const std::vector<double>& x, double rate, double f0, double f1) {
    constexpr size_t kSize = 4096;
    std::vector<double> window(kSize);
    double windowPower = 0.0;
    for (size_t i = 0; i < kSize; ++i) {
        // Dividing by kSize rather than kSize - 1 makes the window periodic. Its squares sum to
        // 3/8 of 4096, or 1536, which the final division takes out again.
        window[i] = 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / kSize);
        windowPower += window[i] * window[i];
    }
    std::vector<double> psd(kSize / 2 + 1, 0.0);
    size_t segments = 0;
    std::vector<std::complex<double>> buf(kSize);
    // Segments overlap by half, and a tail shorter than a full window is left out: 8192 samples
    // give segments at 0, 2048 and 4096.
    for (size_t start = 0; start + kSize <= x.size(); start += kSize / 2) {
        for (size_t i = 0; i < kSize; ++i) buf[i] = x[start + i] * window[i];
        Fft(buf);
        for (size_t i = 0; i <= kSize / 2; ++i) psd[i] += std::norm(buf[i]);
        ++segments;
    }
    if (segments == 0) return 0.0;
    double sum = 0.0;
    size_t bins = 0;
    for (size_t i = 0; i <= kSize / 2; ++i) {
        // Bins lie rate / 4096 apart, about 11.7 Hz at 48000, and both band limits are inclusive.
        // A band that falls between two bins contains none and yields 0.
        const double f = rate * static_cast<double>(i) / kSize;
        if (f >= f0 && f <= f1) {
            sum += psd[i];
            ++bins;
        }
    }
    if (bins == 0) return 0.0;
    // One-sided density: power per Hz.
    return 2.0 * sum / bins / (static_cast<double>(segments) * windowPower * rate);
}

double Power(const std::vector<double>& x, size_t begin, size_t end) {
    double s = 0.0;
    for (size_t i = begin; i < end; ++i) s += x[i] * x[i];
    return end > begin ? s / static_cast<double>(end - begin) : 0.0;
}

// The floor keeps log10 away from zero, so silence reads as -300 dB instead of minus infinity.
double Db(double powerRatio) { return 10.0 * std::log10(std::max(powerRatio, 1e-30)); }

std::vector<int16_t> ReadRaw16(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        // Going through uint8_t stops a negative char from spreading its sign over the other byte.
        // Bytes 34 FE give 0xFE34, which is -460. An odd last byte was already dropped by the
        // halved size.
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                          (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    }
    return samples;
}

bool RunCommand(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string ScratchDir(const std::string& name) {
    // The process id keeps test programs running side by side apart. Asking twice for one name
    // within a process empties the same folder again.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("vr_resample_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

}  // namespace resample_test

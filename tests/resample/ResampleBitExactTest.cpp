// Conversions whose output must not change by a single byte: each mode over rate pairs up and
// down, stereo and mono, 16- and 8-bit. The hashes were recorded from the engines as they stood
// before their speed work; any change of arithmetic order in a kernel shows here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "resample/Resample.h"

namespace {

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Half a second of a rising chirp over the whole band with a little noise, loud enough to clip
// the filters' overshoot now and then, so saturation is part of what is checked.
std::vector<uint8_t> Signal(int32_t rate, int32_t channels, int32_t bits) {
    const int32_t frames = rate / 2;
    std::vector<uint8_t> bytes;
    uint32_t seed = 12345;
    double phase = 0;
    for (int32_t n = 0; n < frames; ++n) {
        const double f = 20.0 + (rate / 2.0 - 20.0) * n / frames;
        phase += 2 * 3.14159265358979323846 * f / rate;
        for (int32_t c = 0; c < channels; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = (static_cast<double>(seed >> 16) / 65536.0 - 0.5) * 0.02;
            const double v = 0.97 * std::sin(phase + c) + noise;
            const int32_t s = static_cast<int32_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
            if (bits == 16) {
                bytes.push_back(static_cast<uint8_t>(s & 0xFF));
                bytes.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
            } else {
                bytes.push_back(static_cast<uint8_t>((s >> 8) + 128));
            }
        }
    }
    return bytes;
}

// The whole conversion through the exported interface, in blocks of varying size.
std::vector<uint8_t> Convert(const ResampleFormatParams& p, const std::vector<uint8_t>& input) {
    ResampleFilterHandle handle{};
    std::vector<uint8_t> out;
    EXPECT_EQ(InitFilter(&handle, &p, nullptr), 0);
    std::vector<uint8_t> block(1 << 17);
    const int32_t frameBytes = p.inputChannels * p.inputBits / 8;
    size_t pos = 0;
    for (int32_t k = 0; pos < input.size(); ++k) {
        const size_t want = static_cast<size_t>(frameBytes) * (1000 + (k * 773) % 3000);
        int32_t inBytes = static_cast<int32_t>(std::min(input.size() - pos, want));
        int32_t outBytes = static_cast<int32_t>(block.size());
        const int32_t rc = Flow(&handle, input.data() + pos, &inBytes, block.data(), &outBytes);
        EXPECT_EQ(rc, 0);
        if (rc != 0 || (inBytes == 0 && outBytes == 0)) break;
        pos += static_cast<size_t>(inBytes);
        out.insert(out.end(), block.begin(), block.begin() + outBytes);
    }
    for (int guard = 0; guard < 1000; ++guard) {
        int32_t outBytes = static_cast<int32_t>(block.size());
        EXPECT_EQ(Drain(&handle, block.data(), &outBytes), 0);
        if (outBytes == 0) break;
        out.insert(out.end(), block.begin(), block.begin() + outBytes);
    }
    EXPECT_EQ(Stop(&handle), 0);
    return out;
}

struct TCase {
    int32_t Mode, InRate, OutRate, Channels, Bits;
    uint64_t Hash;
};

const TCase kCases[] = {
    {0, 48000, 44100, 2, 16, 0x0861bb6762158175ull},
    {1, 48000, 44100, 2, 16, 0x5e30a8bdba045999ull},
    {2, 48000, 44100, 2, 16, 0x8eaac95ad083ba66ull},
    {0, 44100, 48000, 2, 16, 0xee0281507b2bafd7ull},
    {1, 44100, 48000, 2, 16, 0xd517633c6cd35c58ull},
    {2, 44100, 48000, 2, 16, 0xc7668c755353c221ull},
    {0, 32000, 44100, 1, 16, 0xef89369a6270e56aull},
    {1, 32000, 44100, 1, 16, 0xe887328be07c4f81ull},
    {2, 32000, 44100, 1, 16, 0x5aa8a3a6d1ce5337ull},
    {0, 44100, 22050, 2, 16, 0x5ffc4b9ee8941af4ull},
    {1, 44100, 22050, 2, 16, 0xa812869f0d9cb4a0ull},
    {2, 44100, 22050, 2, 16, 0x585624f96efeff81ull},
    {0, 8000, 48000, 1, 16, 0xbc199287b8938639ull},
    {1, 8000, 48000, 1, 16, 0x989fac89536d7290ull},
    {2, 8000, 48000, 1, 16, 0xde86694a672ff744ull},
    {0, 44100, 44101, 2, 16, 0xa012628561cb5b9bull},
    {1, 96000, 44100, 2, 16, 0x25583fa08d4ddeceull},
    {2, 22050, 48000, 2, 8, 0x73c59cd159f6baf3ull},
    {0, 48000, 32000, 1, 8, 0xec1436a5513b9144ull},
    {1, 48000, 11025, 1, 8, 0xbd032dfd7f551405ull},
};

TEST(ResampleBitExactTest, OutputsKeepTheirRecordedHashes) {
    std::string table;
    for (const TCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.Mode << " " << c.InRate << " -> "
                                        << c.OutRate << " ch " << c.Channels << " bits " << c.Bits);
        const ResampleFormatParams p{c.InRate, c.Bits,     c.Channels, c.OutRate,
                                     c.Bits,   c.Channels, c.Mode};
        const std::vector<uint8_t> out = Convert(p, Signal(c.InRate, c.Channels, c.Bits));
        ASSERT_GT(out.size(), 1000u);
        const uint64_t hash = Fnv1a(out);
        char line[96];
        std::snprintf(line, sizeof line, "%d %d %d %d %d 0x%016llxull\n", c.Mode, c.InRate,
                      c.OutRate, c.Channels, c.Bits, static_cast<unsigned long long>(hash));
        table += line;
        EXPECT_EQ(hash, c.Hash) << "output of " << out.size() << " bytes";
        // The processor mode picks kernels only; the bytes stay the same.
        for (int32_t cpu : {0, 4}) {
            SwitchCPUMode(cpu);
            EXPECT_EQ(Fnv1a(Convert(p, Signal(c.InRate, c.Channels, c.Bits))), hash)
                << "cpu " << cpu;
        }
        SwitchCPUMode(0);
    }
    if (HasFailure()) std::printf("%s", table.c_str());
}

}  // namespace

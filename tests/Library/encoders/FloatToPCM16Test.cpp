// Float to 16-bit PCM: every path against the listed cases and against the plain path on random
// and extreme inputs, writing into canary-padded buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "Library/base/CPUFeatures.h"
#include "Library/encoders/FloatToPCM16.h"

namespace {

using TConvert = void (*)(int16_t*, const float*, int32_t);

// One implementation under test. needs holds the CPU feature bits it requires, and 0 means it may
// run on any processor.
struct Path {
    const char* name;
    TConvert convert;
    uint8_t needs;
};

// The plain path must stay first, because the random test takes entry 0 as its reference. The
// dispatching entry needs no flag since it has to choose code that the processor can run.
const Path kPaths[] = {
    {"plain", pcm16::ref::ConvertFloatToPCM16, 0},
    {"sse", pcm16::sse::ConvertFloatToPCM16, cpu::kSSE},
    {"sse2", pcm16::sse2::ConvertFloatToPCM16, cpu::kSSE2},
    {"dispatch", ConvertFloatToPCM16, 0},
};

constexpr int16_t kCanary = 0x5A5A;
// Eight 16-bit samples are 16 bytes, the width of one SSE register, so a full-register store that
// starts right at the end of the output still lands in the padding.
constexpr int kPad = 8;

// Converts into the middle of a canary-padded buffer; checks the canaries.
std::vector<int16_t> Convert(const Path& path, const std::vector<float>& in, int32_t count) {
    // The buffer is sized by the input and not by count, so elements from count onward keep the
    // canary and the caller can see that they were not written.
    std::vector<int16_t> buffer(in.size() + 2 * kPad, kCanary);
    path.convert(buffer.data() + kPad, in.data(), count);
    for (int i = 0; i < kPad; ++i) {
        EXPECT_EQ(buffer[i], kCanary);
        EXPECT_EQ(buffer[buffer.size() - 1 - i], kCanary);
    }
    return std::vector<int16_t>(buffer.begin() + kPad, buffer.end() - kPad);
}

}  // namespace

TEST(ConvertFloatToPCM16Test, ListedCasesOnEveryPath) {
    // Values are scaled by 32768, rounded with halves away from zero, then limited: 2.5 / 32768
    // gives 3 where rounding to even would give 2, and 1.0 scales to 32768 and is held at 32767.
    // The huge values matter because SSE2's conversion turns anything out of range into the most
    // negative integer, so a positive overflow must be limited beforehand.
    const std::vector<float> in = {1.0f,  -1.0f, 0.5f / 32768, -0.5f / 32768, 1.5f, -3.0f,
                                   0.0f,  -0.0f, 1.49f / 32768, -1.5f / 32768, 0.25f, 1e30f,
                                   -1e30f, std::numeric_limits<float>::infinity(),
                                   2.5f / 32768, 32767.5f / 32768};
    const std::vector<int16_t> expected = {32767, -32768, 1, -1, 32767, -32768, 0, 0, 1, -2,
                                           8192,  32767, -32768, 32767, 3, 32767};
    for (const Path& p : kPaths) {
        SCOPED_TRACE(p.name);
        // Skips a path unless the processor has all the bits it needs; running it anyway could
        // stop the test on an illegal instruction.
        if ((ActiveCPUFlags() & p.needs) != p.needs) continue;
        // Every length up to the whole list, so the four-at-a-time path's tail is covered.
        for (size_t n = 0; n <= in.size(); ++n) {
            SCOPED_TRACE(n);
            const std::vector<int16_t> out = Convert(p, in, static_cast<int32_t>(n));
            for (size_t i = 0; i < in.size(); ++i) {
                EXPECT_EQ(out[i], i < n ? expected[i] : kCanary) << i;
            }
        }
        // A negative count must behave like zero and write nothing.
        const std::vector<int16_t> none = Convert(p, in, -3);
        EXPECT_EQ(none[0], kCanary);
    }
}

TEST(ConvertFloatToPCM16Test, PathsAgreeOnRandomAndBoundaryInputs) {
    // The fixed seed repeats the same inputs on every run, so a failure can be reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> wide(-2.0f, 2.0f);
    // 4099 is 4 * 1024 + 3, which leaves a tail of three after the groups of four.
    std::vector<float> in(4099);
    for (size_t i = 0; i < in.size(); ++i) {
        switch (i % 4) {
            case 0:
                in[i] = wide(rng);
                break;
            case 1:  // exact half steps, where rounding direction matters
                // The cast to int comes before the subtraction so that the result can go negative.
                // Dividing by a power of two is exact, so the half step survives.
                in[i] = (static_cast<float>(static_cast<int>(rng() % 65536) - 32768) + 0.5f) /
                        32768.0f;
                break;
            case 2:
                // Alternates between the float just below 1.0 and the one just above -1.0. The
                // first scales to about 32767.998, which rounds up to 32768 and must still be
                // limited.
                in[i] = std::nextafter(i % 8 == 2 ? 1.0f : -1.0f, 0.0f);
                break;
            default:
                in[i] = static_cast<float>(static_cast<int>(rng() % 65536) - 32768) / 32768.0f;
                break;
        }
    }
    const std::vector<int16_t> reference =
        Convert(kPaths[0], in, static_cast<int32_t>(in.size()));
    for (const Path& p : kPaths) {
        SCOPED_TRACE(p.name);
        if ((ActiveCPUFlags() & p.needs) != p.needs) continue;
        EXPECT_EQ(Convert(p, in, static_cast<int32_t>(in.size())), reference);
    }
}

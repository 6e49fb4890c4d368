// Each SIMD row primitive against the scalar definition of its set: random and extreme bytes,
// every row length from 1 to 201 bytes (67 pixels), destinations between canaries, inputs that
// end at a guard page so that any read past a row faults.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Library/filter/RowPrimitives.h"
#include "tests/Library/filter/FilterTestUtil.h"

using filter::TKernelSet;
using filter::TRowPrimitives;
using filtertest::kCanaryByte;
using filtertest::TGuardedRow;

namespace {

// Runs each row primitive of a SIMD set and its scalar model on the same source rows and demands
// equal bytes. Sources lie against guard pages, while results go to canary-filled buffers at
// changing offsets. After each pair of calls the compare lambda checks both buffers and refills
// them, so it has to run before the next primitive. ExcessSquares returns a number and is compared
// directly.
constexpr size_t kMaxBytes = 201;
// Room for two 16-byte registers on each side, so a full-register store beyond the row hits
// canaries and not foreign memory.
constexpr size_t kCanary = 32;

enum class TPattern { Random, Zero, Full, Alternate, OddPairs };

void Fill(uint8_t* p, size_t n, TPattern pattern, std::mt19937& rng, int salt) {
    std::uniform_int_distribution<int> d(0, 255);
    for (size_t i = 0; i < n; ++i) {
        switch (pattern) {
            case TPattern::Random: p[i] = uint8_t(d(rng)); break;
            case TPattern::Zero: p[i] = 0; break;
            case TPattern::Full: p[i] = 255; break;
            // The salt is the row's number, so neighbouring rows are opposites: byte 0 is 0 in row
            // 0 and 255 in row 1, which makes every difference as large as it can be.
            case TPattern::Alternate: p[i] = ((i + salt) & 1) ? 255 : 0; break;
            // A draw of 200 gives 400, then 144 after the remainder, then 145. The largest result
            // is 254 + 1, so the byte does not overflow.
            case TPattern::OddPairs: p[i] = uint8_t(2 * d(rng) % 256 + 1); break;  // odd bytes
        }
    }
}

struct TDest {
    // The extra 16 bytes make room for the misalignment, which is at most 6, without shortening
    // the canary behind the row.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kMaxBytes + 2 * kCanary + 16, kCanaryByte);
    uint8_t* At(size_t misalign) { return bytes.data() + kCanary + misalign; }
    // Checks the whole buffer except the n bytes of the row, including the bytes skipped by the
    // misalignment.
    bool CanariesIntact(size_t misalign, size_t n) const {
        for (size_t i = 0; i < bytes.size(); ++i) {
            const bool inside = i >= kCanary + misalign && i < kCanary + misalign + n;
            if (!inside && bytes[i] != kCanaryByte) return false;
        }
        return true;
    }
};

class CheckFilter : public ::testing::TestWithParam<TKernelSet> {};

TEST_P(CheckFilter, RowPrimitivesEqualTheirDefinition) {
    const TKernelSet set = GetParam();
    const TRowPrimitives& fast = filter::RowPrimitives(set);
    const TRowPrimitives& model = filter::ref::RowPrimitives(set);
    // If the set fell back to the scalar table, the model would be compared with itself and every
    // check below would pass.
    ASSERT_NE(&fast, &model) << "the set must have routines of its own";
    std::mt19937 rng(1234 + int(set));
    TGuardedRow in[4] = {TGuardedRow(kMaxBytes), TGuardedRow(kMaxBytes), TGuardedRow(kMaxBytes),
                         TGuardedRow(kMaxBytes)};
    const TPattern patterns[] = {TPattern::Random, TPattern::Zero, TPattern::Full,
                                 TPattern::Alternate, TPattern::OddPairs};
    int failures = 0;
    // The limit is tested between row lengths, so all patterns of the current length still run
    // after it is reached.
    for (size_t n = 1; n <= kMaxBytes && failures < 10; ++n) {
        for (TPattern pattern : patterns) {
            uint8_t* r[4];
            for (int k = 0; k < 4; ++k) {
                // The row's end is fixed at the guard page, so its start moves with n and the
                // sources meet different alignments too.
                r[k] = in[k].Tail(n);
                Fill(r[k], n, pattern, rng, k);
            }
            // Offsets from 0 to 6 make the destination start off register boundaries for most
            // lengths.
            const size_t misalign = n % 7;
            SCOPED_TRACE(testing::Message() << filtertest::SetName(set) << " n=" << n
                                            << " pattern=" << int(pattern));
            TDest got, want;
            auto compare = [&](const char* name) {
                EXPECT_EQ(0, std::memcmp(got.At(misalign), want.At(misalign), n)) << name;
                EXPECT_TRUE(got.CanariesIntact(misalign, n)) << name << " wrote outside its row";
                // HasFailure stays true once a check has failed, so from then on each call counts,
                // including those that match.
                failures += ::testing::Test::HasFailure();
                // Fresh canaries keep the next primitive from passing on bytes its predecessor
                // left behind.
                got = TDest();
                want = TDest();
            };
            fast.Average(got.At(misalign), r[0], r[1], n);
            model.Average(want.At(misalign), r[0], r[1], n);
            compare("Average");
            fast.Blur(got.At(misalign), r[0], r[1], r[2], n);
            model.Blur(want.At(misalign), r[0], r[1], r[2], n);
            compare("Blur");
            fast.Interpolate(got.At(misalign), r[0], r[1], n);
            model.Interpolate(want.At(misalign), r[0], r[1], n);
            compare("Interpolate");
            fast.Median(got.At(misalign), r[0], r[1], r[2], r[3], n);
            model.Median(want.At(misalign), r[0], r[1], r[2], r[3], n);
            compare("Median");
            EXPECT_EQ(fast.ExcessSquares(r[0], r[1], n), model.ExcessSquares(r[0], r[1], n));

            // In place: the kernels blur a row into itself.
            std::vector<uint8_t> a(r[1], r[1] + n), b(r[1], r[1] + n);
            // The destination is also the middle source, so a routine that reads bytes again after
            // writing them would blur them twice and differ from the model.
            fast.Blur(a.data(), r[0], a.data(), r[2], n);
            model.Blur(b.data(), r[0], b.data(), r[2], n);
            EXPECT_EQ(a, b) << "Blur in place";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, CheckFilter,
                         ::testing::Values(TKernelSet::MMX, TKernelSet::MMXExt, TKernelSet::SSE2),
                         [](const auto& param) { return std::string(filtertest::SetName(param.param)); });

}  // namespace

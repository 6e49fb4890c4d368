// Each instruction set's cost kernels and searches against the scalar reference, and the
// search-order table, inside the libraries' own code (the shared libraries use one table each;
// here every table this machine can run is checked).
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>

#include "MotionSearchRef.h"
#include "SearchCases.h"

using motionsearch::FrameSearchOrder;
using motionsearch::KernelTable;
using motionsearch::SearchTable;

namespace {

std::vector<const KernelTable*> KernelTables() {
    std::vector<const KernelTable*> tables{&motionsearch::KernelTableSse(),
                                           &motionsearch::KernelTableSse2()};
    if (motionsearch::CpuHasAvx2()) tables.push_back(&motionsearch::KernelTableAvx2());
    return tables;
}

std::vector<std::pair<const char*, const SearchTable*>> SearchTables() {
    std::vector<std::pair<const char*, const SearchTable*>> tables{
        {"sse", &motionsearch::SearchTableSse()}, {"sse2", &motionsearch::SearchTableSse2()}};
    if (motionsearch::CpuHasAvx2()) tables.push_back({"avx2", &motionsearch::SearchTableAvx2()});
    return tables;
}

TEST(FrameSearchOrderTest, RingsInTheirOwnOrderCoverEveryOffsetOnce) {
    motionsearch::BuildFrameSearchOrder();
    const auto& expected = ref::SearchOrder();
    ASSERT_EQ(expected.size(), static_cast<size_t>(motionsearch::kSearchOrderSize));
    std::set<std::pair<int, int>> seen;
    for (int i = 0; i < motionsearch::kSearchOrderSize; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(FrameSearchOrder.entry[i].dx, expected[static_cast<size_t>(i)].dx);
        EXPECT_EQ(FrameSearchOrder.entry[i].dy, expected[static_cast<size_t>(i)].dy);
        EXPECT_LE(std::abs(FrameSearchOrder.entry[i].dx), 31);
        EXPECT_LE(std::abs(FrameSearchOrder.entry[i].dy), 31);
        EXPECT_TRUE(
            seen.insert({FrameSearchOrder.entry[i].dx, FrameSearchOrder.entry[i].dy}).second);
    }
    const std::pair<int, int> firstNine[] = {{0, 0}, {-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                             {1, 0}, {-1, 1},  {0, 1},  {1, 1}};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(std::make_pair(FrameSearchOrder.entry[i].dx, FrameSearchOrder.entry[i].dy),
                  firstNine[i]);
    }
    EXPECT_EQ(std::make_pair(FrameSearchOrder.entry[9].dx, FrameSearchOrder.entry[9].dy),
              std::make_pair(-2, -2));
    EXPECT_EQ(std::make_pair(FrameSearchOrder.entry[10].dx, FrameSearchOrder.entry[10].dy),
              std::make_pair(-1, -2));
    EXPECT_EQ(std::make_pair(FrameSearchOrder.entry[24].dx, FrameSearchOrder.entry[24].dy),
              std::make_pair(2, 2));
    EXPECT_EQ(std::make_pair(FrameSearchOrder.entry[3968].dx, FrameSearchOrder.entry[3968].dy),
              std::make_pair(31, 31));
    // The first (2r + 1)^2 entries are the square of radius r.
    for (int r = 1; r <= 31; ++r) {
        const int n = (2 * r + 1) * (2 * r + 1);
        for (int i = 0; i < n; ++i) {
            ASSERT_LE(std::max(std::abs(FrameSearchOrder.entry[i].dx),
                               std::abs(FrameSearchOrder.entry[i].dy)),
                      r);
        }
    }
    // 64 entries: radius 3, ring 4's top row, then its side pairs for dy = -3, -2, -1.
    for (int i = 49; i < 58; ++i) {
        EXPECT_EQ(FrameSearchOrder.entry[i].dy, -4);
        EXPECT_EQ(FrameSearchOrder.entry[i].dx, i - 53);
    }
    for (int i = 58; i < 64; ++i) {
        EXPECT_EQ(FrameSearchOrder.entry[i].dx, (i - 58) % 2 == 0 ? -4 : 4);
        EXPECT_EQ(FrameSearchOrder.entry[i].dy, -3 + (i - 58) / 2);
    }
    // 32 entries: radius 2, then ring 3's top row from dx = -3 to 3.
    for (int i = 25; i < 32; ++i) {
        EXPECT_EQ(FrameSearchOrder.entry[i].dy, -3);
        EXPECT_EQ(FrameSearchOrder.entry[i].dx, i - 28);
    }
    // Building again rewrites the same values.
    motionsearch::BuildFrameSearchOrder();
    EXPECT_EQ(FrameSearchOrder.entry[3968].dx, 31);
    EXPECT_EQ(FrameSearchOrder.entry[100].dx, expected[100].dx);
}

struct Blocks {
    // Luma blocks with room for the half-pel row and column and the field stride.
    static constexpr intptr_t kStride = 64;
    std::vector<uint8_t> cur = std::vector<uint8_t>(kStride * 33);
    std::vector<uint8_t> ref = std::vector<uint8_t>(kStride * 33);
    static constexpr intptr_t kQuarterPitch = 32;  // bytes
    std::vector<uint16_t> qCur = std::vector<uint16_t>(kQuarterPitch / 2 * 4);
    std::vector<uint16_t> qA = std::vector<uint16_t>(kQuarterPitch / 2 * 4);
    std::vector<uint16_t> qB = std::vector<uint16_t>(kQuarterPitch / 2 * 4);
};

constexpr uint32_t kExact = 0xFFFFFFFFu;

// A bounded sum is exact below the bound and otherwise between the bound and the exact sum.
void ExpectBounded(uint32_t got, uint32_t exact, uint32_t bound) {
    if (exact < bound) {
        EXPECT_EQ(got, exact) << "bound " << bound;
    } else {
        EXPECT_GE(got, bound);
        EXPECT_LE(got, exact);
    }
}

void CheckKernels(const KernelTable& k, const Blocks& b, uint32_t bound) {
    const intptr_t s = Blocks::kStride;
    const uint8_t* c = b.cur.data();
    const uint8_t* r = b.ref.data();
    EXPECT_EQ(k.sad16x16(c, r, s, kExact), ref::Sad(c, r, s, 16, 16));
    EXPECT_EQ(k.sad16x8(c, r, 2 * s, kExact), ref::Sad(c, r, 2 * s, 16, 8));
    EXPECT_EQ(k.sadRgb48x16(c, r, s, kExact), ref::Sad(c, r, s, 48, 16));
    ExpectBounded(k.sad16x16(c, r, s, bound), ref::Sad(c, r, s, 16, 16), bound);
    ExpectBounded(k.sad16x8(c, r, 2 * s, bound), ref::Sad(c, r, 2 * s, 16, 8), bound);
    ExpectBounded(k.sadRgb48x16(c, r, s, bound), ref::Sad(c, r, s, 48, 16), bound);
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(k.sadHalf16x16(c, r, s, mode, kExact), ref::SadHalf(c, r, s, 16, mode));
        EXPECT_EQ(k.sadHalf16x8(c, r, 2 * s, mode, kExact), ref::SadHalf(c, r, 2 * s, 8, mode));
        ExpectBounded(k.sadHalf16x16(c, r, s, mode, bound), ref::SadHalf(c, r, s, 16, mode), bound);
        ExpectBounded(k.sadHalf16x8(c, r, 2 * s, mode, bound), ref::SadHalf(c, r, 2 * s, 8, mode),
                      bound);
    }
    const intptr_t qp = Blocks::kQuarterPitch;
    EXPECT_EQ(k.ssd4x4(b.qCur.data(), b.qA.data(), qp),
              ref::Ssd(b.qCur.data(), b.qA.data(), qp, 4, 4));
    uint32_t a = 0;
    uint32_t d = 0;
    k.ssd4x4Pair(b.qCur.data(), b.qA.data(), b.qB.data(), qp, &a, &d);
    EXPECT_EQ(a, ref::Ssd(b.qCur.data(), b.qA.data(), qp, 4, 4));
    EXPECT_EQ(d, ref::Ssd(b.qCur.data(), b.qB.data(), qp, 4, 4));
    const uint32_t rgbExact = ref::Ssd(b.qCur.data(), b.qA.data(), qp, 12, 4);
    EXPECT_EQ(k.ssdRgb12x4(b.qCur.data(), b.qA.data(), qp, kExact), rgbExact);
    // A bound halfway to the exact sum stops after the first two rows or returns it exactly.
    ExpectBounded(k.ssdRgb12x4(b.qCur.data(), b.qA.data(), qp, bound), rgbExact, bound);
    ExpectBounded(k.ssdRgb12x4(b.qCur.data(), b.qA.data(), qp, rgbExact / 2), rgbExact,
                  rgbExact / 2);
}

TEST(MotionSearchKernelsTest, MatchTheReferenceOnRandomAndExtremeBlocks) {
    std::mt19937 rng(11);
    for (const KernelTable* k : KernelTables()) {
        SCOPED_TRACE(k->name);
        for (int round = 0; round < 200; ++round) {
            SCOPED_TRACE(round);
            Blocks b;
            // Rounds cycle through random samples, all-maximal differences and near-equal blocks.
            const int kind = round % 4;
            for (size_t i = 0; i < b.cur.size(); ++i) {
                switch (kind) {
                    case 0:
                        b.cur[i] = static_cast<uint8_t>(rng());
                        b.ref[i] = static_cast<uint8_t>(rng());
                        break;
                    case 1:
                        b.cur[i] = 255;
                        b.ref[i] = 0;
                        break;
                    case 2:
                        b.cur[i] = (i & 1) ? 0 : 255;
                        b.ref[i] = (i & 1) ? 255 : 0;
                        break;
                    default:
                        b.cur[i] = static_cast<uint8_t>(rng() % 3 + 100);
                        b.ref[i] = static_cast<uint8_t>(rng() % 3 + 100);
                        break;
                }
            }
            // Quarter samples up to the frame scale of 4080 (the RGB quarter kernel reads 12 a
            // row).
            for (size_t i = 0; i < b.qCur.size(); ++i) {
                const bool extreme = kind == 1 || kind == 2;
                b.qCur[i] = extreme ? 4080 : static_cast<uint16_t>(rng() % 4081);
                b.qA[i] = extreme ? 0 : static_cast<uint16_t>(rng() % 4081);
                b.qB[i] = extreme ? (i % 2 ? 0 : 4080) : static_cast<uint16_t>(rng() % 4081);
            }
            // Bounds from 0 (every partial sum is at or above it) to beyond any sum.
            const uint32_t bounds[] = {0, 1, static_cast<uint32_t>(rng() % 4096),
                                       static_cast<uint32_t>(rng() % 200000), kExact};
            CheckKernels(*k, b, bounds[round % 5]);
        }
    }
}

// The run kernels of the grid stages: every candidate of a run equals the one-block sum, also
// for the largest differences (quarter samples 0 against 4080, pixels 0 against 255).
TEST(MotionSearchKernelsTest, RunKernelsMatchTheBlockSums) {
    std::mt19937 rng(5);
    for (const KernelTable* k : KernelTables()) {
        SCOPED_TRACE(k->name);
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE(round);
            const bool extreme = round % 4 == 1;
            if (k->ssd4x4Run != nullptr) {
                constexpr intptr_t kPitch = 96;  // bytes: 48 samples a row
                std::vector<uint16_t> cur(48 * 4), ref(48 * 4);
                for (size_t i = 0; i < cur.size(); ++i) {
                    cur[i] = extreme ? 4080 : static_cast<uint16_t>(rng() % 4081);
                    ref[i] = extreme ? 0 : static_cast<uint16_t>(rng() % 4081);
                }
                int32_t out[32];
                const int start = static_cast<int>(rng() % 8);
                k->ssd4x4Run(cur.data(), ref.data() + start, kPitch, out);
                for (int c = 0; c < k->ssdRunWidth; ++c) {
                    EXPECT_EQ(static_cast<uint32_t>(out[c]),
                              ref::Ssd(cur.data(), ref.data() + start + c, kPitch, 4, 4))
                        << c;
                }
            }
            if (k->sad16x16Grid != nullptr) {
                constexpr intptr_t kStride = 48;
                std::vector<uint8_t> cur(kStride * 16), ref(kStride * 18);
                for (uint8_t& v : cur) v = extreme ? 255 : static_cast<uint8_t>(rng());
                for (uint8_t& v : ref) v = extreme ? 0 : static_cast<uint8_t>(rng());
                for (const bool two : {false, true}) {
                    int32_t out0[16], out1[16];
                    k->sad16x16Grid(cur.data(), ref.data() + 3, kStride, two, out0, out1);
                    for (int c = 0; c < k->sadGridWidth; ++c) {
                        const uint8_t* at = ref.data() + 3 + c;
                        EXPECT_EQ(static_cast<uint32_t>(out0[c]),
                                  ref::Sad(cur.data(), at, kStride, 16, 16));
                        EXPECT_EQ(static_cast<uint32_t>(out1[c]),
                                  ref::Sad(cur.data(), two ? at + kStride : at, kStride, 16, 16));
                    }
                }
            }
        }
    }
}

TEST(MotionSearchKernelsTest, HalfPelAveragesRoundUpPairwise) {
    const intptr_t s = Blocks::kStride;
    for (const KernelTable* k : KernelTables()) {
        SCOPED_TRACE(k->name);
        // Diagonal: samples 0, 1 over 0, 0 interpolate to avg(avg(0, 1), avg(0, 0)) = 1, where
        // the four-sample average would give 0. Columns 0 and 1 of row 0 both see such a square.
        Blocks d;
        d.ref[1] = 1;
        d.cur[0] = 1;
        d.cur[1] = 1;
        EXPECT_EQ(k->sadHalf16x16(d.cur.data(), d.ref.data(), s, 3, kExact), 0u);
        d.cur[0] = 0;
        EXPECT_EQ(k->sadHalf16x16(d.cur.data(), d.ref.data(), s, 3, kExact), 1u);
        // Horizontal: between 10 and 13 lies 12.
        Blocks h;
        for (int j = 0; j < 17; ++j) {
            for (int i = 0; i < 17; ++i) h.ref[j * s + i] = (i % 2 == 0) ? 10 : 13;
            for (int i = 0; i < 16; ++i) h.cur[j * s + i] = 12;
        }
        EXPECT_EQ(k->sadHalf16x16(h.cur.data(), h.ref.data(), s, 1, kExact), 0u);
        EXPECT_EQ(k->sadHalf16x8(h.cur.data(), h.ref.data(), 2 * s, 1, kExact), 0u);
        // Vertically the same pair of rows: 10 over 13 gives 12 too.
        for (int j = 0; j < 17; ++j) {
            for (int i = 0; i < 17; ++i) h.ref[j * s + i] = (j % 2 == 0) ? 10 : 13;
        }
        EXPECT_EQ(k->sadHalf16x16(h.cur.data(), h.ref.data(), s, 2, kExact), 0u);
        // At full pel every sample is 2 or 1 away.
        EXPECT_EQ(k->sadHalf16x16(h.cur.data(), h.ref.data(), s, 0, kExact),
                  8u * 16u * 2u + 8u * 16u * 1u);
    }
}

// Every instruction set's searches on the search matrix (the shared libraries each run only the
// widest set the machine offers for their build).
TEST(MotionSearchTablesTest, EveryInstructionSetMatchesTheReference) {
    motionsearch::BuildFrameSearchOrder();
    for (const mstest::SearchCase& c : mstest::MakeSearchCases(false)) {
        SCOPED_TRACE(c.name);
        std::vector<TMotionSearchResult> expected;
        c.run(mstest::RefSearchTable(), expected);
        for (const auto& [name, table] : SearchTables()) {
            SCOPED_TRACE(name);
            std::vector<TMotionSearchResult> got;
            c.run(*table, got);
            EXPECT_EQ(got, expected);
        }
    }
}

}  // namespace

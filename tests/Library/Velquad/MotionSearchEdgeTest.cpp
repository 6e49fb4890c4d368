// Edge cases of the searches on hand-built pictures whose costs are known, run through both
// library builds and the scalar reference alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "LoadedLibrary.h"
#include "MotionSearchRef.h"
#include "SearchCases.h"
#include "SyntheticScene.h"

using motionsearch::SearchTable;
using mstest::HalfPelFlags;
using mstest::Picture;

namespace {

constexpr HalfPelFlags kNoHalfPel{0, 0};
constexpr HalfPelFlags kHalfPel{0, -1};
constexpr HalfPelFlags kAlwaysHalfPel{-1, -1};

class MotionSearchEdgeTest : public mstest::LibraryTest {
  protected:
    // The two builds and the reference, each checked alike.
    std::vector<std::pair<std::string, const SearchTable*>> Implementations() const {
        return {{"velquad", &velquad_.table},
                {"veltrio", &veltrio_.table},
                {"reference", &mstest::RefSearchTable()}};
    }
};

Picture Flat(int width, int height, uint8_t value) {
    mstest::Motion flat;
    flat.flat = true;
    Picture p = mstest::MakePicture(width, height, flat);
    std::fill(p.luma.begin(), p.luma.end(), value);
    mstest::DeriveQuarters(p);
    return p;
}

void Set(Picture& p, int x, int y, uint8_t value) {
    p.luma[static_cast<size_t>(y) * p.width + x] = value;
}

int32_t FrameCost(const Picture& cur, const Picture& ref, int x, int y, int cx, int cy) {
    return static_cast<int32_t>(ref::Sad(&cur.luma[static_cast<size_t>(y) * cur.width + x],
                                         &ref.luma[static_cast<size_t>(cy) * ref.width + cx],
                                         cur.width, 16, 16));
}

TMotionSearchResult Fresh() { return {mstest::kUntouched, 0, 0, 0, 0, -1}; }

TEST_F(MotionSearchEdgeTest, ASingleMacroblockPictureKeepsTheZeroVector) {
    const Picture cur = mstest::MakePicture(16, 16, mstest::Motion{1.5, -1});
    const Picture ref = mstest::MakePicture(16, 16, {});
    const int32_t cost0 = FrameCost(cur, ref, 0, 0, 0, 0);
    ASSERT_GT(cost0, 256);
    mstest::PictureChain chain;
    mstest::BuildChain(chain, {cur, ref});
    for (const auto& [name, t] : Implementations()) {
        SCOPED_TRACE(name);
        const auto fast = mstest::FastParams(cur, ref, 4, 4, kAlwaysHalfPel);
        const auto fastZoom = mstest::FastZoomParams(cur, ref, 4, kAlwaysHalfPel);
        const auto zoom =
            mstest::ZoomParams(cur, ref, {3969, 3969, 3969, 3969, 3969, 3969}, kAlwaysHalfPel);
        const auto rgb = mstest::RgbZoomParams(cur, ref, 3969, 3969, kAlwaysHalfPel);
        const auto me = mstest::MotionEstimateParams(chain, 0, 1, 28, kAlwaysHalfPel);
        std::vector<TMotionSearchResult> results(9, Fresh());
        t->fastSearchFrame(&fast, 0, 0, &results[0]);
        t->fastSearchFieldFrame(&fast, 0, 0, &results[1]);
        t->fastZoomSearchFrame(&fastZoom, 0, 0, &results[2]);
        t->fastZoomSearchFieldFrame(&fastZoom, 0, 0, &results[3]);
        t->zoomSearchFrame(&zoom, 0, 0, &results[4]);
        t->zoomSearchFieldFrame(&zoom, 0, 0, &results[5]);
        t->rgbZoomSearchFrame(&rgb, 0, 0, &results[6]);
        t->motionEstimateFrame(&me, 0, 0, &results[7]);
        t->motionEstimateFieldFrame(&me, 0, 0, &results[8]);
        for (size_t i = 0; i < results.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(results[i], (TMotionSearchResult{mstest::kUntouched, 0, 0, 0, 0, cost0}));
        }
    }
}

TEST_F(MotionSearchEdgeTest, StillPicturesMatchAtTheZeroVectorOfTheSameField) {
    const Picture p = mstest::MakePicture(64, 48, {});
    mstest::PictureChain chain;
    mstest::BuildChain(chain, {p, p});
    const auto fast = mstest::FastParams(p, p, 2, 2, kAlwaysHalfPel);
    const auto fastZoom = mstest::FastZoomParams(p, p, 4, kAlwaysHalfPel);
    const auto zoom = mstest::ZoomParams(p, p, {256, 287, 256, 256, 144, 144}, kAlwaysHalfPel);
    const auto me = mstest::MotionEstimateParams(chain, 0, 1, 28, kAlwaysHalfPel);
    for (const auto& [name, t] : Implementations()) {
        SCOPED_TRACE(name);
        for (int y = 0; y <= 32; y += 16) {
            for (int x = 0; x <= 48; x += 16) {
                SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
                const TMotionSearchResult frame{mstest::kUntouched, 0, 0, x, y, 0};
                TMotionSearchResult r = Fresh();
                t->fastSearchFrame(&fast, x, y, &r);
                EXPECT_EQ(r, frame);
                r = Fresh();
                t->zoomSearchFrame(&zoom, x, y, &r);
                EXPECT_EQ(r, frame);
                r = Fresh();
                t->fastZoomSearchFrame(&fastZoom, x, y, &r);
                EXPECT_EQ(r, frame);
                r = Fresh();
                t->motionEstimateFrame(&me, x, y, &r);
                EXPECT_EQ(r, frame);

                // The top field matches the reference top field at once.
                const TMotionSearchResult top{0, 0, 0, x, y, 0};
                r = Fresh();
                t->fastSearchFieldField(&fast, x, y, 0, &r);
                EXPECT_EQ(r, top);
                r = Fresh();
                t->zoomSearchFieldField(&zoom, p.quarterTop.data(), x, y, 0, &r);
                EXPECT_EQ(r, top);
                // The bottom field matches the same lines of the reference bottom field, one frame
                // line down: FieldSelect 1 and no vertical motion within the field.
                const TMotionSearchResult bottom{1, 0, 0, x, y + 1, 0};
                r = Fresh();
                t->fastZoomSearchFieldField(&fastZoom, p.quarterBottom.data(), x, y, 1, &r);
                EXPECT_EQ(r, bottom);
                r = Fresh();
                t->motionEstimateFieldField(&me, p.quarterBottom.data(), x, y, 1, &r);
                EXPECT_EQ(r, bottom);
                if (y < 32) {  // the searches never probe a row beyond maxY
                    r = Fresh();
                    t->fastSearchFieldField(&fast, x, y, 1, &r);
                    EXPECT_EQ(r, bottom);
                    r = Fresh();
                    t->zoomSearchFieldField(&zoom, p.quarterBottom.data(), x, y, 1, &r);
                    EXPECT_EQ(r, bottom);
                }
            }
        }
    }
}

TEST_F(MotionSearchEdgeTest, EqualStartCostsOfBothFieldsChooseTheBottomField) {
    const Picture flat = Flat(48, 48, 90);
    Picture cur = flat;
    Set(cur, 20, 17, 99);  // the same cost against both reference fields at the zero vector
    mstest::DeriveQuarters(cur);
    mstest::PictureChain chain;
    mstest::BuildChain(chain, {cur, flat});
    const auto fastZoom = mstest::FastZoomParams(cur, flat, 4, kHalfPel);
    const auto me = mstest::MotionEstimateParams(chain, 0, 1, 28, kHalfPel);
    for (const auto& [name, t] : Implementations()) {
        SCOPED_TRACE(name);
        TMotionSearchResult r = Fresh();
        t->fastZoomSearchFieldField(&fastZoom, cur.quarterBottom.data(), 16, 16, 1, &r);
        EXPECT_EQ(r, (TMotionSearchResult{1, 0, 0, 16, 17, 9}));
        r = Fresh();
        t->motionEstimateFieldField(&me, cur.quarterBottom.data(), 16, 16, 1, &r);
        EXPECT_EQ(r, (TMotionSearchResult{1, 0, 0, 16, 17, 9}));
    }
}

// Reference rows 16 ... 23 are stripes of 100 and 100 + 2 * contrast; the current block has the
// stripes' mean there, so every full-pel position costs 8 x 16 x contrast and the horizontal
// half-pel position costs nothing on those rows.
struct StripedPair {
    Picture cur;
    Picture ref;
};

StripedPair Striped(int contrast) {
    StripedPair s{Flat(64, 64, 100), Flat(64, 64, 100)};
    for (int y = 16; y < 24; ++y) {
        for (int x = 0; x < 64; ++x) {
            Set(s.ref, x, y, static_cast<uint8_t>(100 + 2 * contrast * (x & 1)));
            Set(s.cur, x, y, static_cast<uint8_t>(100 + contrast));
        }
    }
    return s;
}

TEST_F(MotionSearchEdgeTest, FieldModeFrameSearchRefinesOnlyAbove128) {
    for (const bool extraPixel : {false, true}) {
        SCOPED_TRACE(extraPixel ? "cost 129" : "cost 128");
        StripedPair s = Striped(1);
        if (extraPixel) Set(s.cur, 20, 26, 101);
        const int32_t cost0 = FrameCost(s.cur, s.ref, 16, 16, 16, 16);
        ASSERT_EQ(cost0, extraPixel ? 129 : 128);
        for (const auto& [name, t] : Implementations()) {
            SCOPED_TRACE(name);
            // Range 0 searches nothing: the full-pel best is the zero vector.
            const auto always = mstest::FastParams(s.cur, s.ref, 0, 0, kAlwaysHalfPel);
            TMotionSearchResult r = Fresh();
            t->fastSearchFieldFrame(&always, 16, 16, &r);
            const int32_t refined = extraPixel ? 1 : 0;
            if (extraPixel) {
                EXPECT_EQ(r, (TMotionSearchResult{mstest::kUntouched, 1, 0, 16, 16, refined}));
            } else {
                EXPECT_EQ(r, (TMotionSearchResult{mstest::kUntouched, 0, 0, 16, 16, 128}));
            }
            // The frame-mode search refines any cost above 0.
            r = Fresh();
            t->fastSearchFrame(&always, 16, 16, &r);
            EXPECT_EQ(r, (TMotionSearchResult{mstest::kUntouched, 1, 0, 16, 16, refined}));
            // Without alwaysHalfPel, or with half-pel off, nothing is refined.
            for (const HalfPelFlags flags : {kHalfPel, kNoHalfPel, HalfPelFlags{-1, 0}}) {
                const auto p = mstest::FastParams(s.cur, s.ref, 0, 0, flags);
                r = Fresh();
                t->fastSearchFieldFrame(&p, 16, 16, &r);
                EXPECT_EQ(r, (TMotionSearchResult{mstest::kUntouched, 0, 0, 16, 16, cost0}));
            }
        }
    }
}

// Striped rows with contrast 2 plus eight feature pixels of 100 + v, at columns 17, 21, 25, 29 of
// rows 26 and 28 in the current picture and two columns further right in the reference: the
// full-pel best (18, 16) costs 256 and the zero vector 256 + 16 v.
TEST_F(MotionSearchEdgeTest, HalfPelNeedsAnImprovementAboveTheMargin) {
    for (const int v : {16, 17}) {
        SCOPED_TRACE(v);
        StripedPair s = Striped(2);
        for (int y : {26, 28}) {
            for (int x : {17, 21, 25, 29}) {
                Set(s.cur, x, y, static_cast<uint8_t>(100 + v));
                Set(s.ref, x + 2, y, static_cast<uint8_t>(100 + v));
            }
        }
        const int32_t cost0 = FrameCost(s.cur, s.ref, 16, 16, 16, 16);
        ASSERT_EQ(cost0, 256 + 16 * v);
        ASSERT_EQ(FrameCost(s.cur, s.ref, 16, 16, 18, 16), 256);
        for (const auto& [name, t] : Implementations()) {
            SCOPED_TRACE(name);
            const auto off = mstest::FastParams(s.cur, s.ref, 4, 4, kNoHalfPel);
            TMotionSearchResult fullPel = Fresh();
            t->fastSearchFrame(&off, 16, 16, &fullPel);
            ASSERT_EQ(fullPel, (TMotionSearchResult{mstest::kUntouched, 4, 0, 18, 16, 256}));

            // (1, 0) and (-1, 0) cost the same (each feature pixel spreads over two columns);
            // the first in the neighbour order wins.
            const int32_t halfCost = static_cast<int32_t>(
                ref::SadHalf(&s.cur.luma[16 * 64 + 16], &s.ref.luma[16 * 64 + 18], 64, 16, 1));
            ASSERT_EQ(halfCost,
                      static_cast<int32_t>(ref::SadHalf(&s.cur.luma[16 * 64 + 16],
                                                        &s.ref.luma[16 * 64 + 17], 64, 16, 1)));
            ASSERT_LT(halfCost, 256);
            const TMotionSearchResult refined{mstest::kUntouched, 5, 0, 18, 16, halfCost};

            const auto normal = mstest::FastParams(s.cur, s.ref, 4, 4, kHalfPel);
            TMotionSearchResult r = Fresh();
            t->fastSearchFrame(&normal, 16, 16, &r);
            EXPECT_EQ(r, v == 16 ? fullPel : refined);

            const auto always = mstest::FastParams(s.cur, s.ref, 4, 4, kAlwaysHalfPel);
            r = Fresh();
            t->fastSearchFrame(&always, 16, 16, &r);
            EXPECT_EQ(r, refined);
        }
    }
}

// A flat current block with 32 pixels of 101 (columns 0, 4, 8, 12 of rows 0 ... 7), the
// reference with them two columns further right: the zero vector costs 64; one more pixel of 101
// that costs 1 at every position makes it 65.
TEST_F(MotionSearchEdgeTest, FastZoomSearchLeavesBlocksOfCost64Alone) {
    for (const bool extraPixel : {false, true}) {
        SCOPED_TRACE(extraPixel ? "cost 65" : "cost 64");
        Picture cur = Flat(64, 64, 100);
        Picture ref = Flat(64, 64, 100);
        for (int y = 16; y < 24; ++y) {
            for (int x = 16; x < 32; x += 4) {
                Set(cur, x, y, 101);
                Set(ref, x + 2, y, 101);
            }
        }
        if (extraPixel) Set(cur, 17, 25, 101);
        mstest::DeriveQuarters(cur);
        mstest::DeriveQuarters(ref);
        ASSERT_EQ(FrameCost(cur, ref, 16, 16, 16, 16), extraPixel ? 65 : 64);
        const auto p = mstest::FastZoomParams(cur, ref, 4, kHalfPel);
        for (const auto& [name, t] : Implementations()) {
            SCOPED_TRACE(name);
            TMotionSearchResult r = Fresh();
            t->fastZoomSearchFrame(&p, 16, 16, &r);
            if (extraPixel) {
                EXPECT_EQ(r, (TMotionSearchResult{mstest::kUntouched, 4, 0, 18, 16, 1}));
            } else {
                EXPECT_EQ(r, (TMotionSearchResult{mstest::kUntouched, 0, 0, 16, 16, 64}));
            }
        }
    }
}

// Quarter images built by hand around the block at (16, 16), quarter (4, 4), of a 64x64
// picture: table entry 0 costs far more than 8192, entry 1 (quarter (3, 3)) costs `entry1`, and
// entry 2 (quarter (4, 3)) costs 0. The reference luma has a bright 16x16 square on the block, so
// full-pel positions cost 100 per sample outside the overlap with it.
struct CoarsePair {
    Picture cur;
    Picture ref;
};

CoarsePair Coarse(bool entry1Is8192) {
    CoarsePair c{Flat(64, 64, 100), Flat(64, 64, 100)};
    for (int y = 16; y < 32; ++y) {
        for (int x = 16; x < 32; ++x) Set(c.ref, x, y, 200);
    }
    std::fill(c.cur.quarter.begin(), c.cur.quarter.end(), 0);
    std::fill(c.ref.quarter.begin(), c.ref.quarter.end(), 4080);
    const int qp = c.ref.quarterPitch / 2;
    for (int qy = 3; qy <= 6; ++qy) {
        for (int qx = 4; qx <= 7; ++qx) c.ref.quarter[static_cast<size_t>(qy * qp + qx)] = 0;
    }
    // Column 3 of entry 1's block: 64, 64, 0, 0 sum to 8192 squared; 64, 64, 1, 0 to 8193.
    const uint16_t column[4] = {64, 64, static_cast<uint16_t>(entry1Is8192 ? 0 : 1), 0};
    for (int k = 0; k < 4; ++k) c.ref.quarter[static_cast<size_t>((3 + k) * qp + 3)] = column[k];
    return c;
}

TEST_F(MotionSearchEdgeTest, CoarseStagesStopAtCost8192) {
    for (const bool at8192 : {true, false}) {
        SCOPED_TRACE(at8192 ? "8192" : "8193");
        CoarsePair c = Coarse(at8192);
        // Entry 1 leads to the full-pel candidate (12, 12), entry 2 to (16, 12).
        const int32_t cost12x12 = FrameCost(c.cur, c.ref, 16, 16, 12, 12);
        const int32_t cost16x12 = FrameCost(c.cur, c.ref, 16, 16, 16, 12);
        ASSERT_EQ(cost12x12, 144 * 100);
        ASSERT_EQ(cost16x12, 192 * 100);
        mstest::PictureChain chain;
        mstest::BuildChain(chain, {c.cur, c.ref});
        for (const auto& [name, t] : Implementations()) {
            SCOPED_TRACE(name);
            // Zoom: only the coarse result itself at full resolution, no refine stage.
            const auto zoom = mstest::ZoomParams(c.cur, c.ref, {256, 0, 1, 0, 0, 0}, kNoHalfPel);
            TMotionSearchResult r = Fresh();
            t->zoomSearchFrame(&zoom, 16, 16, &r);
            if (at8192) {
                EXPECT_EQ(r, (TMotionSearchResult{mstest::kUntouched, -8, -8, 12, 12, cost12x12}));
            } else {
                EXPECT_EQ(r, (TMotionSearchResult{mstest::kUntouched, 0, -8, 16, 12, cost16x12}));
            }
            // Motion estimate, reference next to the current picture: a single 64-candidate walk
            // step, then 64 full-pel entries around the walk's result; the cheapest of those is
            // the one that overlaps the bright square least.
            const auto me = mstest::MotionEstimateParams(chain, 0, 1, 28, kNoHalfPel);
            r = Fresh();
            t->motionEstimateFrame(&me, 16, 16, &r);
            if (at8192) {
                EXPECT_EQ(r, (TMotionSearchResult{mstest::kUntouched, -16, -16, 8, 8, 64 * 100}));
            } else {
                EXPECT_EQ(r, (TMotionSearchResult{mstest::kUntouched, -8, -16, 12, 8, 96 * 100}));
            }
        }
    }
}

TEST_F(MotionSearchEdgeTest, MotionEstimateWalksOnePictureAtATimeTowardsTheReference) {
    std::vector<Picture> pictures;
    for (int k = 0; k < 4; ++k)
        pictures.push_back(mstest::MakePicture(64, 48, mstest::Motion{2.0 * k, -1.0 * k}));
    mstest::PictureChain chain;
    mstest::BuildChain(chain, pictures, -1);  // display numbers -1 ... 2: a signed compare
    struct Walk {
        int cur, ref, next, prev;
    };
    for (const Walk w : {Walk{0, 2, 2, 0}, Walk{3, 0, 0, 3}, Walk{1, 2, 1, 0}}) {
        SCOPED_TRACE(std::to_string(w.cur) + "->" + std::to_string(w.ref));
        const auto p = mstest::MotionEstimateParams(chain, w.cur, w.ref, 28, kHalfPel);
        std::vector<TMotionSearchResult> expected;
        for (const auto& [name, t] : Implementations()) {
            SCOPED_TRACE(name);
            chain.nextCalls = chain.prevCalls = 0;
            TMotionSearchResult r = Fresh();
            t->motionEstimateFrame(&p, 16, 16, &r);
            ASSERT_GT(FrameCost(chain.pictures[static_cast<size_t>(w.cur)],
                                chain.pictures[static_cast<size_t>(w.ref)], 16, 16, 16, 16),
                      0);
            EXPECT_EQ(chain.nextCalls, w.next);
            EXPECT_EQ(chain.prevCalls, w.prev);
            expected.push_back(r);
        }
        EXPECT_EQ(expected[0], expected[2]);
        EXPECT_EQ(expected[1], expected[2]);
    }
    // The reference is the current picture: no neighbour is asked for, the final stage searches
    // around the block's own position.
    auto p = mstest::MotionEstimateParams(chain, 1, 1, 28, kHalfPel);
    p.refLuma = chain.pictures[0].luma.data();
    for (const auto& [name, t] : Implementations()) {
        SCOPED_TRACE(name);
        chain.nextCalls = chain.prevCalls = 0;
        TMotionSearchResult r = Fresh();
        t->motionEstimateFieldField(&p, chain.pictures[1].quarterTop.data(), 16, 16, 0, &r);
        EXPECT_EQ(chain.nextCalls + chain.prevCalls, 0);
        EXPECT_LE(std::abs(r.PosX - 16), 4);
        EXPECT_LE(std::abs(r.PosY - 16), 4);
    }
}

}  // namespace

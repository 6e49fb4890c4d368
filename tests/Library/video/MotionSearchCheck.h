// Running a search class over every macroblock of a picture pair and checking the results: the
// invariants every result must meet, and the comparison with the cost of the known motion.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Library/video/MotionSearch.h"
#include "Library/video/MotionSearchBuffers.h"
#include "MotionSearchTestUtil.h"

namespace motion_check {

// Cost written into results before a search, to see what it wrote.
constexpr int32_t kUntouched = 0x5A5A5A5A;

struct TSearchRun {
    std::vector<TMotionSearchResult> frame, top, bottom;
};

inline TMotionSearchResult UntouchedResult() {
    return {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched};
}

// Frames 0..3; frame k shows the texture moved by k x (StepHX, StepHY) half pels. Noise of the
// given amplitude is added to frames 1..3.
inline void BuildMovingSet(motion_test::TPictureSet& set, const motion_test::TTexture& tex,
                           int32_t stepHX, int32_t stepHY, int noise) {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> dist(-noise, noise);
    for (int32_t k = 0; k < 4; ++k) {
        TMPEGVideoFrameInfo& f = set.AddShifted(tex, k * stepHX, k * stepHY);
        if (noise == 0 || k == 0) continue;
        for (int32_t y = 0; y < set.Height(); ++y) {
            uint8_t* row = f.Image().YLine(y);
            for (int32_t x = 0; x < set.Width(); ++x) {
                const int v = row[x] + dist(rng);
                row[x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
}

// Frames 0..3 of interlaced pictures: in frame k the lines of the top field show the texture
// moved by k x TopDX pixels, those of the bottom field by k x BottomDX, both by k x DY lines.
inline void BuildFieldMovingSet(motion_test::TPictureSet& set, const motion_test::TTexture& tex,
                                int32_t topDX, int32_t bottomDX, int32_t dy, int noise) {
    std::mt19937 rng(54321);
    std::uniform_int_distribution<int> dist(-noise, noise);
    for (int32_t k = 0; k < 4; ++k) {
        set.AddPicture([&](int32_t x, int32_t y) {
            const int32_t dx = (y & 1) ? k * bottomDX : k * topDX;
            int v = tex.At(x + dx + 32, y + k * dy + 32);
            if (noise > 0 && k > 0) v += dist(rng);
            return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        });
    }
}

// A search object of the class for Speed over two pictures of Set, with Table.
inline std::unique_ptr<TMotionSearch> MakeSearch(motion_test::TPictureSet& set,
                                                 const TPixelPrimitives& table, uint8_t speed,
                                                 bool field, size_t current, size_t reference,
                                                 const TMotionSearchConfig& config) {
    const TMotionSearchClass& searchClass = GetMotionSearchClass(speed, field);
    TMotionSearchBuffer& cur =
        set.Frame(current).GetSearchBuffer(searchClass.GetBufferClass(), table);
    TMotionSearchBuffer& ref =
        set.Frame(reference).GetSearchBuffer(searchClass.GetBufferClass(), table);
    return searchClass.Create(table, config, cur, ref);
}

inline TSearchRun RunSearches(motion_test::TPictureSet& set, const TPixelPrimitives& table,
                              uint8_t speed, bool field, size_t current, size_t reference,
                              uint8_t mode, const TMotionSearchConfig& config) {
    const TMotionSearchClass& searchClass = GetMotionSearchClass(speed, field);
    TMotionSearchBuffer& cur = set.Frame(current).GetSearchBuffer(searchClass.GetBufferClass(), table);
    TMotionSearchBuffer& ref =
        set.Frame(reference).GetSearchBuffer(searchClass.GetBufferClass(), table);
    auto search = searchClass.Create(table, config, cur, ref);
    TSearchRun run;
    const size_t count = static_cast<size_t>(search->MBColumns() * search->MBRows());
    run.frame.assign(count, UntouchedResult());
    run.top.assign(count, UntouchedResult());
    run.bottom.assign(count, UntouchedResult());
    for (int32_t row = 0; row < search->MBRows(); ++row) {
        for (int32_t col = 0; col < search->MBColumns(); ++col) {
            const size_t i = static_cast<size_t>(row * search->MBColumns() + col);
            if (field) {
                search->FieldSearch(col * 16, row * 16, run.frame[i], run.top[i], run.bottom[i],
                                    mode);
            } else {
                search->FrameSearch(col * 16, row * 16, run.frame[i]);
            }
        }
    }
    return run;
}

// The cost of a half-pel frame vector, measured afresh.
inline int32_t FrameVectorCost(motion_test::TPictureSet& set, size_t current, size_t reference,
                               int32_t x, int32_t y, int32_t hx, int32_t hy) {
    const TPixelPrimitives& t = set.Table();
    const int32_t w = set.Width();
    const uint8_t* cur = set.Frame(current).Image().Y() + y * w + x;
    const uint8_t* ref = set.Frame(reference).Image().Y() + (hy >> 1) * w + (hx >> 1);
    const dsp::TBlockMatchFunc sad[4] = {t.SAD16x16, t.SAD16x16_HalfV, t.SAD16x16_HalfH,
                                         t.SAD16x16_HalfHV};
    return static_cast<int32_t>(sad[((hx & 1) << 1) | (hy & 1)](cur, ref, w));
}

// The cost of a field vector: current field Parity against reference field FieldSelect, HY in
// half field lines.
inline int32_t FieldVectorCost(motion_test::TPictureSet& set, size_t current, size_t reference,
                               int32_t x, int32_t y, int32_t parity, int32_t fieldSelect,
                               int32_t hx, int32_t hy) {
    const TPixelPrimitives& t = set.Table();
    const int32_t w = set.Width();
    const uint8_t* cur = set.Frame(current).Image().Y() + (y + parity) * w + x;
    const uint8_t* ref =
        set.Frame(reference).Image().Y() + (2 * (hy >> 1) + fieldSelect) * w + (hx >> 1);
    const dsp::TBlockMatchFunc sad[4] = {t.SAD16x8, t.SAD16x8_HalfV, t.SAD16x8_HalfH,
                                         t.SAD16x8_HalfHV};
    return static_cast<int32_t>(sad[((hx & 1) << 1) | (hy & 1)](cur, ref, 2 * w));
}

// What every result must satisfy: inside the picture, the half-pel vector next to the full-pel
// position, Cost the cost of the vector, and never worse than the zero vector (except the RGB
// strategy, which chooses by colour).
inline void CheckResultsConsistent(motion_test::TPictureSet& set, size_t current,
                                   size_t reference, const TSearchRun& run, bool fields,
                                   bool chosenByColour) {
    const int32_t columns = set.Width() / 16;
    const int32_t maxX = set.Width() - 16;
    const int32_t maxY = set.Height() - 16;
    for (size_t i = 0; i < run.frame.size(); ++i) {
        const int32_t x = static_cast<int32_t>(i % columns) * 16;
        const int32_t y = static_cast<int32_t>(i / columns) * 16;
        SCOPED_TRACE(testing::Message() << "macroblock " << x << "," << y);
        if (!fields) {
            const TMotionSearchResult& r = run.frame[i];
            if (r.Cost == -1) continue;
            ASSERT_NE(r.Cost, kUntouched);
            ASSERT_GE(r.PosX, 0);
            ASSERT_LE(r.PosX, maxX);
            ASSERT_GE(r.PosY, 0);
            ASSERT_LE(r.PosY, maxY);
            const int32_t hx = 2 * x + r.VectorX;
            const int32_t hy = 2 * y + r.VectorY;
            ASSERT_LE(std::abs(hx - 2 * r.PosX), 1);
            ASSERT_LE(std::abs(hy - 2 * r.PosY), 1);
            ASSERT_GE(hx, 0);
            ASSERT_LE(hx, 2 * maxX);
            ASSERT_GE(hy, 0);
            ASSERT_LE(hy, 2 * maxY);
            ASSERT_EQ(r.Cost, FrameVectorCost(set, current, reference, x, y, hx, hy));
            if (!chosenByColour) {
                ASSERT_LE(r.Cost, FrameVectorCost(set, current, reference, x, y, 2 * x, 2 * y));
            }
            continue;
        }
        for (int32_t parity = 0; parity < 2; ++parity) {
            const TMotionSearchResult& r = parity == 0 ? run.top[i] : run.bottom[i];
            if (r.Cost == -1) continue;
            SCOPED_TRACE(parity == 0 ? "top" : "bottom");
            ASSERT_NE(r.Cost, kUntouched);
            ASSERT_EQ(r.FieldSelect, r.PosY & 1);
            ASSERT_GE(r.PosX, 0);
            ASSERT_LE(r.PosX, maxX);
            ASSERT_GE(r.PosY, 0);
            ASSERT_LE(r.PosY, maxY + 1);  // the bottom-field zero candidate of the last row
            const int32_t hx = 2 * x + r.VectorX;
            const int32_t hy = y + r.VectorY;
            ASSERT_LE(std::abs(hx - 2 * r.PosX), 1);
            ASSERT_LE(std::abs(hy - (r.PosY & ~1)), 1);
            ASSERT_GE(hy, 0);
            ASSERT_EQ(r.Cost,
                      FieldVectorCost(set, current, reference, x, y, parity, r.FieldSelect, hx, hy));
            ASSERT_LE(r.Cost, FieldVectorCost(set, current, reference, x, y, parity, 0, 2 * x, y));
        }
    }
}

// Of the macroblocks whose known motion lies inside the picture, how many were checked and how
// many got a result costing more than the known motion; the first such is described.
struct TTrueMotionScore {
    int checked = 0;
    int worse = 0;
    std::string firstWorse;
};

inline TTrueMotionScore ScoreAgainstTrueFrameMotion(motion_test::TPictureSet& set, size_t current,
                                         size_t reference, const TSearchRun& run, int32_t trueHX,
                                         int32_t trueHY) {
    const int32_t columns = set.Width() / 16;
    TTrueMotionScore score;
    for (size_t i = 0; i < run.frame.size(); ++i) {
        const int32_t x = static_cast<int32_t>(i % columns) * 16;
        const int32_t y = static_cast<int32_t>(i / columns) * 16;
        const int32_t hx = 2 * x + trueHX;
        const int32_t hy = 2 * y + trueHY;
        if (hx < 0 || hy < 0 || hx > 2 * (set.Width() - 16) || hy > 2 * (set.Height() - 16)) {
            continue;
        }
        const int32_t trueCost = FrameVectorCost(set, current, reference, x, y, hx, hy);
        ++score.checked;
        if (run.frame[i].Cost > trueCost) {
            if (score.worse++ == 0) {
                score.firstWorse = testing::PrintToString(x) + "," + testing::PrintToString(y) +
                                   ": cost " + testing::PrintToString(run.frame[i].Cost) +
                                   ", known motion " + testing::PrintToString(trueCost);
            }
        }
    }
    return score;
}

// The same for field motion: each field moves DX pixels (by parity) and DY frame lines.
inline TTrueMotionScore ScoreAgainstTrueFieldMotion(motion_test::TPictureSet& set, size_t current,
                                         size_t reference, const TSearchRun& run, int32_t topDX,
                                         int32_t bottomDX, int32_t dy) {
    const int32_t columns = set.Width() / 16;
    TTrueMotionScore score;
    for (size_t i = 0; i < run.frame.size(); ++i) {
        const int32_t x = static_cast<int32_t>(i % columns) * 16;
        const int32_t y = static_cast<int32_t>(i / columns) * 16;
        for (int32_t parity = 0; parity < 2; ++parity) {
            const int32_t px = x + (parity == 0 ? topDX : bottomDX);
            const int32_t row = y + parity + dy;  // its parity picks the reference field
            if (px < 0 || px > set.Width() - 16 || row < 0 || row > set.Height() - 16) continue;
            const int32_t trueCost = FieldVectorCost(set, current, reference, x, y, parity,
                                                     row & 1, 2 * px, row & ~1);
            const TMotionSearchResult& r = parity == 0 ? run.top[i] : run.bottom[i];
            ++score.checked;
            if (r.Cost > trueCost) {
                if (score.worse++ == 0) {
                    score.firstWorse = testing::PrintToString(x) + "," + testing::PrintToString(y) +
                                       " parity " + testing::PrintToString(parity) + ": cost " +
                                       testing::PrintToString(r.Cost) + ", known motion " +
                                       testing::PrintToString(trueCost);
                }
            }
        }
    }
    return score;
}

}  // namespace motion_check

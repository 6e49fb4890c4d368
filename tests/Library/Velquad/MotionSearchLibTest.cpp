// Loads libVelquad.so and libVeltrio.so as the encoder does, by path, and checks every export:
// both builds agree with each other and with the scalar reference on the whole search matrix,
// and the edge cases of the searches hold on hand-built pictures.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>

#include "LoadedLibrary.h"
#include "SearchCases.h"
#include "SyntheticScene.h"

using motionsearch::SearchTable;
using mstest::Form;
using mstest::LoadedLibrary;
using mstest::Picture;

namespace {

using MotionSearchLibTest = mstest::LibraryTest;

// Both libraries go through the same lookups, and the checks are EXPECT rather than ASSERT, so one
// run lists each name that is missing or wrongly visible.
TEST_F(MotionSearchLibTest, ExportsTheFifteenRoutinesUnderPlainNamesOnly) {
    for (const LoadedLibrary* lib : {&velquad_, &veltrio_}) {
        for (const char* name : motionsearch::kExportNames) {
            EXPECT_NE(lib->Symbol(name), nullptr) << lib->prefix << name;
        }
        // Internals stay hidden, and neither build carries the other's names.
        EXPECT_EQ(dlsym(lib->handle, "_ZN12motionsearch21BuildFrameSearchOrderEv"), nullptr);
        // dlsym wants the mangled name, in which each part follows its length: 12 for
        // motionsearch, 16 for FrameSearchOrder. After a rename this string must follow, since
        // looking up a stale name gives null too and the check would still pass.
        EXPECT_EQ(dlsym(lib->handle, "_ZN12motionsearch16FrameSearchOrderE"), nullptr);
        const std::string other = lib->prefix == "P4_" ? "P3_Initialize" : "P4_Initialize";
        EXPECT_EQ(dlsym(lib->handle, other.c_str()), nullptr);
        // This is the 32-bit Windows stdcall spelling, with a leading underscore and the argument
        // bytes after the @: four 4-byte arguments give 16.
        EXPECT_EQ(dlsym(lib->handle, "_P4_FastSearch_FrameSearch@16"), nullptr);
    }
}

// Both builds, and the reference, on every case of the search matrix.
TEST_F(MotionSearchLibTest, BuildsAgreeWithEachOtherAndTheReference) {
    for (const mstest::SearchCase& c : mstest::MakeSearchCases(true)) {
        SCOPED_TRACE(c.name);
        std::vector<TMotionSearchResult> quad, trio, expected;
        c.run(velquad_.table, quad);
        c.run(veltrio_.table, trio);
        c.run(mstest::RefSearchTable(), expected);
        // The loop below indexes all three vectors by expected.size(), so a length mismatch has to
        // end the test here instead of reading past the end.
        ASSERT_EQ(quad.size(), expected.size());
        ASSERT_EQ(trio.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE("block " + std::to_string(i));
            EXPECT_EQ(quad[i], expected[i]);
            EXPECT_EQ(trio[i], expected[i]);
            // Every search runs to its end and writes a real cost; frame forms keep FieldSelect.
            EXPECT_GE(quad[i].Cost, 0);
            if (c.form == Form::kFrame) {
                EXPECT_EQ(quad[i].FieldSelect, mstest::kUntouched);
            } else {
                EXPECT_TRUE(quad[i].FieldSelect == 0 || quad[i].FieldSelect == 1);
                EXPECT_EQ(quad[i].FieldSelect, quad[i].PosY & 1);
            }
        }
    }
}

// Pure noise, extreme pictures (every sample 0 against 255: the largest sums every cost can
// reach) and textures under random motion, with random sizes, ranges, counts and flags.
Picture RandomPicture(std::mt19937& rng, int kind, int width, int height, bool current) {
    // Case 1 returns early because it edits the samples after MakePicture, while the other kinds
    // only fill in the motion and share the call at the end. The draws come from the caller's
    // generator, so adding or removing one changes the later pictures and settings of the run.
    mstest::Motion m;
    switch (kind) {
        case 0:
            m.flat = true;
            m.noise = 127;
            m.noiseSeed = static_cast<uint32_t>(rng());
            break;
        case 1: {
            m.flat = true;
            Picture p = mstest::MakePicture(width, height, m);
            // With 255 in the current picture and 0 in the references, an RGB block of 48 bytes by
            // 16 rows differs by 48 * 16 * 255 = 195840, apart from the few bytes overwritten
            // next. DeriveFromRgb has to come after those writes to see them.
            std::fill(p.rgb.begin(), p.rgb.end(), current ? 255 : 0);
            for (int k = 0; k < 8; ++k) p.rgb[rng() % p.rgb.size()] = static_cast<uint8_t>(rng());
            mstest::DeriveFromRgb(p);
            return p;
        }
        default:
            // The draw is 0 to 40, which gives -10 to 10 in half steps: 25 becomes 2.5.
            m.dx = static_cast<int>(rng() % 41) / 2.0 - 10;
            m.dy = static_cast<int>(rng() % 41) / 2.0 - 10;
            m.interlaced = rng() % 2 == 0;
            m.dxBottom = m.dx + static_cast<int>(rng() % 5) - 2;
            m.dyBottom = m.dy - 1;
            m.noise = static_cast<int>(rng() % 8);
            m.noiseSeed = static_cast<uint32_t>(rng());
            // A reference picture goes back to the default motion only after the draws above, so
            // both roles consume the same amount of the random sequence.
            if (!current) m = mstest::Motion{};
            break;
    }
    return mstest::MakePicture(width, height, m);
}

TEST_F(MotionSearchLibTest, RandomPicturesAndSettingsAgreeWithTheReference) {
    // The fixed seed makes a failing round repeatable. The kind follows from the round number, so
    // each of the three kinds gets 20 of the 60 rounds.
    std::mt19937 rng(20261217);
    for (int round = 0; round < 60; ++round) {
        const int kind = round % 3;
        // Sizes are whole 16-pixel blocks, 16 to 96 wide and 16 to 80 high. A picture can be as
        // small as one block, where nearly every candidate falls outside.
        const int width = 16 * static_cast<int>(1 + rng() % 6);
        const int height = 16 * static_cast<int>(1 + rng() % 5);
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(width) + "x" +
                     std::to_string(height));
        mstest::PictureChain chain;
        // Elements of a braced list are evaluated left to right, so the three pictures draw from
        // rng in a fixed order.
        mstest::BuildChain(chain, {RandomPicture(rng, kind, width, height, false),
                                   RandomPicture(rng, kind, width, height, false),
                                   RandomPicture(rng, kind, width, height, true)});
        const Picture& cur = chain.pictures[2];
        const Picture& ref = chain.pictures[0];
        const auto count = [&] {
            // One count in eight may go as far as 3969, the full length of the search order (63 by
            // 63 offsets); the others stay below 300. Zero is possible and means that a stage
            // tries nothing.
            return static_cast<int32_t>(rng() % 8 == 0 ? rng() % 3970 : rng() % 300);
        };
        const mstest::HalfPelFlags flags{rng() % 2 == 0 ? 0 : -1, rng() % 4 == 0 ? 0 : -1};
        const auto fast = mstest::FastParams(cur, ref, static_cast<int32_t>(rng() % 9),
                                             static_cast<int32_t>(rng() % 9), flags);
        auto fastZoom = mstest::FastZoomParams(cur, ref, static_cast<int32_t>(rng() % 9), flags);
        // Ranges run from 0 to 8. Range 0 gives a grid search without a single step, and 8 gives
        // the steps 4, 2 and 1.
        fastZoom.fineRange = static_cast<int32_t>(rng() % 9);
        fastZoom.fieldFineRange = static_cast<int32_t>(rng() % 9);
        const auto zoom = mstest::ZoomParams(
            cur, ref, {count(), count(), count(), count(), count(), count()}, flags);
        const auto rgb = mstest::RgbZoomParams(cur, ref, count(), count(), flags);
        const bool backward = rng() % 2 == 0;
        // The block comes from the last or the first picture of the chain, so the walk to the
        // reference is tried in both directions, with one picture in between.
        const auto me = mstest::MotionEstimateParams(chain, backward ? 2 : 0, backward ? 0 : 2,
                                                     static_cast<int32_t>(rng() % 30), flags);
        const Picture& meCur = chain.pictures[backward ? 2 : 0];

        const auto runAll = [&](const SearchTable& t) {
            std::vector<TMotionSearchResult> out;
            for (int y = 0; y + 16 <= height; y += 16) {
                for (int x = 0; x + 16 <= width; x += 16) {
                    for (int d = 0; d < 2; ++d) {
                        const uint16_t* fq =
                            d == 0 ? cur.quarterTop.data() : cur.quarterBottom.data();
                        const uint16_t* meFq =
                            d == 0 ? meCur.quarterTop.data() : meCur.quarterBottom.data();
                        // Zeroed so that members a routine leaves unwritten, such as FieldSelect
                        // in the frame forms, compare equal between the tables.
                        TMotionSearchResult r[13] = {};
                        // Frame forms take no d and so run twice per block with the same input.
                        // That keeps 13 results for each pass and lets the index modulo 13 name
                        // the routine in the trace below.
                        t.fastSearchFrame(&fast, x, y, &r[0]);
                        t.fastSearchFieldFrame(&fast, x, y, &r[1]);
                        t.fastSearchFieldField(&fast, x, y, d, &r[2]);
                        t.fastZoomSearchFrame(&fastZoom, x, y, &r[3]);
                        t.fastZoomSearchFieldFrame(&fastZoom, x, y, &r[4]);
                        t.fastZoomSearchFieldField(&fastZoom, fq, x, y, d, &r[5]);
                        t.zoomSearchFrame(&zoom, x, y, &r[6]);
                        t.zoomSearchFieldFrame(&zoom, x, y, &r[7]);
                        t.zoomSearchFieldField(&zoom, fq, x, y, d, &r[8]);
                        t.rgbZoomSearchFrame(&rgb, x, y, &r[9]);
                        t.motionEstimateFrame(&me, x, y, &r[10]);
                        t.motionEstimateFieldFrame(&me, x, y, &r[11]);
                        t.motionEstimateFieldField(&me, meFq, x, y, d, &r[12]);
                        out.insert(out.end(), r, r + 13);
                    }
                }
            }
            return out;
        };
        const auto expected = runAll(mstest::RefSearchTable());
        const auto quad = runAll(velquad_.table);
        const auto trio = runAll(veltrio_.table);
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE("routine " + std::to_string(i % 13) + ", call " + std::to_string(i));
            EXPECT_EQ(quad[i], expected[i]);
            EXPECT_EQ(trio[i], expected[i]);
            EXPECT_GE(quad[i].Cost, 0);
        }
    }
}

TEST_F(MotionSearchLibTest, ResultsDoNotDependOnTheThreadOrFinalize) {
    std::vector<mstest::SearchCase> cases;
    for (mstest::SearchCase& c : mstest::MakeSearchCases(false)) {
        // The motion-estimate cases count neighbour calls in their chains; leave them out here.
        if (c.name.rfind("MotionEstimate", 0) != 0 &&
            c.name.find("/translated/") != std::string::npos) {
            cases.push_back(std::move(c));
        }
    }
    // If the name filter matched nothing, the loops below would be empty and the test would pass
    // without checking a single search.
    ASSERT_FALSE(cases.empty());
    std::vector<std::vector<TMotionSearchResult>> expected(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) cases[i].run(velquad_.table, expected[i]);

    // The slots are allocated before the first thread starts and thread t writes only got[t], so
    // the workers share no result vector and need no lock.
    std::vector<std::vector<std::vector<TMotionSearchResult>>> got(
        4, std::vector<std::vector<TMotionSearchResult>>(cases.size()));
    std::vector<std::thread> threads;
    for (size_t t = 0; t < got.size(); ++t) {
        // t is captured by value because the loop variable moves on while the thread runs. Even
        // threads use one build and odd threads the other, at the same time.
        threads.emplace_back([&, t] {
            const SearchTable& table = t % 2 == 0 ? velquad_.table : veltrio_.table;
            for (size_t i = 0; i < cases.size(); ++i) cases[i].run(table, got[t][i]);
        });
    }
    for (std::thread& th : threads) th.join();
    for (size_t t = 0; t < got.size(); ++t) {
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].name);
            EXPECT_EQ(got[t][i], expected[i]);
        }
    }

    // Finalize releases nothing the searches need; Initialize again rewrites the same table.
    velquad_.finalize();
    veltrio_.finalize();
    // Both libraries are finalized at this point, so a match shows that the table and the data
    // behind it can still be used.
    for (size_t i = 0; i < cases.size(); ++i) {
        std::vector<TMotionSearchResult> after;
        cases[i].run(velquad_.table, after);
        EXPECT_EQ(after, expected[i]) << cases[i].name;
    }
    velquad_.initialize();
    veltrio_.initialize();
    // The pass after finalize used one build and this one uses the other, both against the
    // single-threaded results from the start of the test.
    for (size_t i = 0; i < cases.size(); ++i) {
        std::vector<TMotionSearchResult> after;
        cases[i].run(veltrio_.table, after);
        EXPECT_EQ(after, expected[i]) << cases[i].name;
    }
}

}  // namespace

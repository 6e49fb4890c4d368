// The motion-search libraries must give, for every macroblock, exactly the result of the built-in
// strategy: the encoder's output may not depend on whether they are installed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Library/dsp/MotionSearchLibrary.h"
#include "Library/video/MotionSearch.h"
#include "MotionSearchCheck.h"
#include "MotionSearchTestUtil.h"

using motion_test::TPictureSet;
using motion_test::TTexture;
using namespace motion_check;

namespace {

enum class TLibraryKind { kVelquad, kVeltrio };

// Each test of this fixture runs once per library kind: BindOrSkip prepares a table for that
// library, and the test searches the same pictures through it and through the built-in table.
class MotionSearchLibraryTest : public testing::TestWithParam<TLibraryKind> {
  protected:
    // The built-in table with the library's searches bound into a copy; skips when the library
    // is not built.
    void BindOrSkip(const TPixelPrimitives& builtIn, TPixelPrimitives& bound) {
        // Binding goes into a copy, so the table owned by the picture set stays the built-in one
        // and can serve as the other side of the comparison.
        bound = builtIn;
        dsp::TMotionSearchLibrary& library = GetParam() == TLibraryKind::kVelquad
                                                 ? dsp::VelquadLibrary()
                                                 : dsp::VeltrioLibrary();
        try {
            library.BindInto(bound);
        } catch (const std::exception& e) {
            // GTEST_SKIP returns from this helper alone, not from the test that called it, so the
            // caller must ask IsSkipped() before it searches through bound.
            GTEST_SKIP() << "motion-search library not available (" << e.what() << ")";
        }
        // The SSE2 build exports every search; the searches the encoder calls must be bound.
        if (GetParam() == TLibraryKind::kVelquad) {
            // Entries are walked by number over a half-open range. Only Velquad is held to this,
            // so an unbound search does not fail the Veltrio run here.
            for (int entry = dsp::kFirstLibrarySearchEntry;
                 entry < dsp::kFirstLibrarySearchEntry + dsp::kLibrarySearchCount; ++entry) {
                ASSERT_NE(dsp::EntryCell(bound, entry), nullptr) << dsp::EntryName(entry);
            }
        }
    }
};

std::string Describe(const TMotionSearchResult& r) {
    return "{sel " + std::to_string(r.FieldSelect) + ", v " + std::to_string(r.VectorX) + "," +
           std::to_string(r.VectorY) + ", pos " + std::to_string(r.PosX) + "," +
           std::to_string(r.PosY) + ", cost " + std::to_string(r.Cost) + "}";
}

// Compares frame, top and bottom results byte for byte, counting every difference but describing
// just the first to keep the output short. Both runs must cover the same macroblocks in the same
// raster order, as one index serves all six vectors.
void ExpectSameResults(const TSearchRun& builtIn, const TSearchRun& library, int32_t columns) {
    int mismatches = 0;
    std::string first;
    for (size_t i = 0; i < builtIn.frame.size(); ++i) {
        const TMotionSearchResult* a[3] = {&builtIn.frame[i], &builtIn.top[i], &builtIn.bottom[i]};
        const TMotionSearchResult* b[3] = {&library.frame[i], &library.top[i], &library.bottom[i]};
        for (int k = 0; k < 3; ++k) {
            if (std::memcmp(a[k], b[k], sizeof(TMotionSearchResult)) == 0) continue;
            if (mismatches++ == 0) {
                // The index becomes a pixel position: with 11 columns, i = 13 gives 32,16. The
                // result number is 0 for frame, 1 for top and 2 for bottom.
                first = "macroblock " + std::to_string((i % columns) * 16) + "," +
                        std::to_string((i / columns) * 16) + " result " + std::to_string(k) +
                        ": built-in " + Describe(*a[k]) + ", library " + Describe(*b[k]);
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << first;
}

struct TScene {
    const char* name;
    bool interlaced;
    int32_t stepHX, stepHY;  // frame motion, half pels per picture
    int32_t topDX, bottomDX, dy;  // field motion, pixels per picture (used when FieldMotion)
    bool fieldMotion;
    int noise;
};

// Odd half-pel steps such as 5,-3 need interpolated positions. In the last scene a dy of 3 adds up
// to 9 lines over three pictures, which is odd, so fields match the opposite field, while backward
// over two pictures it is 6 and they match their own.
const TScene kScenes[] = {
    {"still", false, 0, 0, 0, 0, 0, false, 0},
    {"small motion", false, 5, -3, 0, 0, 0, false, 0},
    {"large motion with noise", false, 26, 18, 0, 0, 0, false, 4},
    {"fields apart", true, 0, 0, 6, -3, 2, true, 0},
    {"fields crossing with noise", true, 0, 0, -5, -5, 3, true, 3},
};

struct TSettings {
    const char* name;
    uint8_t isMPEG2;
    uint8_t enableHalfPel;
    uint8_t alwaysHalfPel;
};

// The last row sets AlwaysHalfPel while EnableHalfPel is off, so both sides must also agree on
// which of the two switches wins.
const TSettings kSettings[] = {
    {"MPEG-2", 1, 1, 0},
    {"MPEG-1 always half-pel", 0, 1, 1},
    {"full-pel only", 1, 0, 1},
};

// Covers 5 scenes, 3 settings, 8 speeds, 2 picture pairs and 3 class and mode combinations, 720
// comparisons per library, each on a picture of 11 x 9 macroblocks. The nested traces name the
// failing combination.
TEST_P(MotionSearchLibraryTest, EveryMacroblockMatchesTheBuiltInSearch) {
    TTexture tex(320, 320, 21, 3);
    for (const TScene& scene : kScenes) {
        SCOPED_TRACE(scene.name);
        // 176 pixels make 44 zoom samples a row: the zoom pitch is padded (88 -> 96 bytes).
        TPictureSet set(176, 144, scene.interlaced);
        if (scene.fieldMotion) {
            BuildFieldMovingSet(set, tex, scene.topDX, scene.bottomDX, scene.dy, scene.noise);
        } else {
            BuildMovingSet(set, tex, scene.stepHX, scene.stepHY, scene.noise);
        }
        TPixelPrimitives bound;
        BindOrSkip(set.Table(), bound);
        // Without this return the loops would go on with a table the library was never bound into.
        if (IsSkipped()) return;
        for (const TSettings& settings : kSettings) {
            SCOPED_TRACE(settings.name);
            TMotionSearchConfig config;
            config.IsMPEG2 = settings.isMPEG2;
            config.EnableHalfPel = settings.enableHalfPel;
            config.AlwaysHalfPel = settings.alwaysHalfPel;
            config.FrameRate = 29.97;
            for (uint8_t speed = 0; speed < 8; ++speed) {
                // Forward over three pictures (P), backward over two (B).
                const std::pair<size_t, size_t> pairs[2] = {{3, 0}, {1, 3}};
                for (auto [current, reference] : pairs) {
                    // The type has to follow the direction before either search runs: 3->0 is set
                    // to 1 and 1->3 to 2.
                    set.Frame(current).PictType = current < reference ? 2 : 1;
                    for (bool field : {false, true}) {
                        for (uint8_t mode : {field_search_mode::kAuto, field_search_mode::kFieldsOnly}) {
                            // Frame classes are run in kAuto alone; kFieldsOnly is tried just with
                            // the field classes.
                            if (!field && mode != field_search_mode::kAuto) continue;
                            SCOPED_TRACE(testing::Message()
                                         << "speed " << int(speed) << (field ? " field" : " frame")
                                         << " mode " << int(mode) << " " << current << "->"
                                         << reference);
                            // Both runs get the same pictures, settings and mode and differ in the
                            // table alone, so a mismatch points at a bound search.
                            const TSearchRun builtIn = RunSearches(set, set.Table(), speed, field,
                                                                   current, reference, mode, config);
                            const TSearchRun library =
                                RunSearches(set, bound, speed, field, current, reference, mode,
                                            config);
                            ExpectSameResults(builtIn, library, set.Width() / 16);
                        }
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Libraries, MotionSearchLibraryTest,
                         testing::Values(TLibraryKind::kVelquad, TLibraryKind::kVeltrio),
                         [](const testing::TestParamInfo<TLibraryKind>& param) {
                             return param.param == TLibraryKind::kVelquad ? "Velquad" : "Veltrio";
                         });

}  // namespace

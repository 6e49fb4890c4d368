/*
 * Checks how the field order of a video is found by comparing neighbouring fields, from the
 * difference of two pictures up to real clips. Synthetic sources hand DetectFieldOrder flat grey
 * fields and log each position read, so the sampling pattern, the decision, ties and early
 * stopping can be worked out by hand. Field positions count two per frame, the top field at the
 * even position. The last tests go through TVideoReader: one compares the verdict with ffmpeg's
 * idet filter, the other checks that the field source borrows the reader's TopFieldFirst flag and
 * gives it back.
 */
#include "encoder/wizard/FieldOrderCheck.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "Library/dsp/PixelDispatch.h"
#include "Library/source/DSReader.h"
#include "Library/source/MediaReaders.h"
#include "Library/source/SequenceFileReader.h"
#include "platform/dxpack/DIB.h"
#include "tests/platform/win32/TempFolder.h"
#include "tests/support/CommandOutput.h"
#include "tests/encoder/wizard/WizardTestUtil.h"

using wizard_test::Shell;

namespace {

// Writes width * 3 bytes in each row, the picture data of a 24-bit row, and leaves row padding
// alone.
void Fill(TDIB& dib, int width, int height, uint8_t value) {
    dib.SetSize(width, height, 24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x) dib.ScanLine(y)[x] = value;
}

// A source of synthetic fields that records which positions were read.
class FakeFields : public TFieldPictureSource {
  public:
    FakeFields(int64_t frames, std::function<uint8_t(int64_t)> value) : frames_(frames), value_(std::move(value)) {}
    int64_t FrameCount() const override { return frames_; }
    bool ReadField(int64_t fieldPos, TDIB& dest) override {
        // The position is logged before the picture is made, so reads holds the exact order of
        // requests, repeats included.
        reads.push_back(fieldPos);
        Fill(dest, 16, 8, value_(fieldPos));
        return true;
    }
    std::vector<int64_t> reads;

  private:
    int64_t frames_;
    std::function<uint8_t(int64_t)> value_;
};

}  // namespace

TEST(FieldDifference, SumsSquaredExcessOverSixteenPerByte) {
    TPixelPrimitives primitives;
    SelectPixelPrimitives(primitives);
    // Each byte adds the square of what its difference exceeds 16 by, and the sum is divided by
    // 128. For 100 against 120 the excess is 4, so 384 * 16 / 128 = 48; for 100 against 116 it is
    // 0. The swapped pairs show that the sign does not matter.
    struct Case {
        uint8_t a, b;
        int32_t expected;  // 16 x 8 pictures: 384 bytes
    } const cases[] = {
        {100, 100, 0}, {100, 116, 0}, {116, 100, 0}, {100, 120, 384 * 16 / 128},
        {120, 100, 384 * 16 / 128}, {0, 255, 384 * 239 * 239 / 128}, {10, 58, 384 * 32 * 32 / 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b));
        TDIB a, b;
        Fill(a, 16, 8, c.a);
        Fill(b, 16, 8, c.b);
        EXPECT_EQ(FieldDifference(a, b, primitives), c.expected);
    }
}

TEST(DetectFieldOrder, ReadsTenRunsSpreadOverTheSource) {
    // Five frames are fewer than the ten runs, so starts repeat and runs are cut short at the end.
    // Frame 4 is not read at all, as the runs that start there are empty.
    FakeFields source(5, [](int64_t) { return uint8_t{0}; });
    TFieldOrderResult result;
    ASSERT_TRUE(DetectFieldOrder(source, nullptr, result));
    // Runs start at 0,0,1,1,2,2,3,3,4,4 and hold 4,4,3,3,2,2,1,1,0,0 frames.
    const std::vector<int64_t> frames = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3, 2, 3, 3, 3};
    std::vector<int64_t> expected;
    for (int64_t f : frames) expected.insert(expected.end(), {2 * f, 2 * f + 1});
    EXPECT_EQ(source.reads, expected);
}

TEST(DetectFieldOrder, DecidesByTheMotionOfEachOrder) {
    // Field values along time for each order: a field's value encodes its moment, so only the
    // true order sees small steps between neighbouring fields.
    struct Case {
        const char* name;
        int64_t frames;
        // With f * 20 the fields in top-first order step by 20, while bottom first sees 20, 0, 60,
        // 40 with steps up to 60. The second case swaps the fields of each frame. With f * 5 the
        // largest step in either order is 15, under the threshold of 16, so both sums stay equal;
        // a tie reports bottom first.
        std::function<uint8_t(int64_t)> value;
        bool topFirst;
        bool sumsEqual;
    } const cases[] = {
        // Six frames keep every value below 256.
        {"top field earlier", 6, [](int64_t f) { return uint8_t((f / 2 * 2 + f % 2) * 20); }, true, false},
        {"bottom field earlier", 6, [](int64_t f) { return uint8_t((f / 2 * 2 + 1 - f % 2) * 20); }, false, false},
        {"identical fields", 6, [](int64_t f) { return uint8_t(f / 2 * 40); }, false, true},
        {"one frame", 1, [](int64_t f) { return uint8_t(f * 100); }, false, true},
        {"steps below the threshold", 6, [](int64_t f) { return uint8_t(f * 5); }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFields source(c.frames, c.value);
        TFieldOrderResult result;
        ASSERT_TRUE(DetectFieldOrder(source, nullptr, result));
        EXPECT_EQ(result.TopFieldFirst, c.topFirst);
        if (c.sumsEqual) EXPECT_EQ(result.SumTopFirst, result.SumBottomFirst);
        else EXPECT_NE(result.SumTopFirst, result.SumBottomFirst);
    }
}

TEST(DetectFieldOrder, StopsWhenProgressAsksTo) {
    FakeFields source(100, [](int64_t) { return uint8_t{0}; });
    TFieldOrderResult result;
    int calls = 0;
    std::vector<int> positions;
    EXPECT_FALSE(DetectFieldOrder(source, [&](int position) {
        // Negative positions may be passed too and are left out of the list, but they still count
        // as calls. The third call returns false, which ends the run after six fields, three
        // frames' worth.
        if (position >= 0) positions.push_back(position);
        return ++calls < 3;
    }, result));
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(source.reads.size(), 6u);
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.front(), 0);
}

TEST(DetectFieldOrder, AgreesWithFfmpegIdetOnWovenClips) {
    RegisterSourceReaders();
    RegisterDirectShowReaders();
    TempFolder dir;
    for (const char* scan : {"tff", "bff"}) {
        SCOPED_TRACE(scan);
        const std::string clip = dir.File(std::string(scan) + ".avi");
        ASSERT_EQ(Shell("ffmpeg -nostdin -v error -y -f lavfi -i 'testsrc2=s=720x480:r=60000/1001,"
                      "scroll=h=0.004,interlace=scan=" + std::string(scan) + "' -frames:v 60 -c:v ffv1 '" +
                      clip + "'"),
                  0);
        // ffmpeg writes the idet summary to stderr, hence the 2>&1 before grep. The multi-frame
        // counts are the independent verdict.
        const std::string idet = CommandOutput("ffmpeg -nostdin -i '" + clip + "' -vf idet -f null - 2>&1 | grep 'Multi frame'");
        int tff = -1, bff = -1;
        const size_t at = idet.find("TFF:");
        ASSERT_NE(at, std::string::npos) << idet;
        ASSERT_EQ(std::sscanf(idet.c_str() + at, "TFF: %d BFF: %d", &tff, &bff), 2) << idet;
        // Equal counts would mean that idet took no side, and the comparison below would prove
        // nothing.
        ASSERT_NE(tff, bff);

        TVideoReader reader(clip, 1);
        ASSERT_TRUE(reader.Format().CanRead);
        reader.TopFieldFirst = false;
        TReaderFieldSource fields(reader);
        TFieldOrderResult result;
        {
            ASSERT_TRUE(DetectFieldOrder(fields, nullptr, result));
        }
        EXPECT_EQ(result.TopFieldFirst, tff > bff);
    }
}

TEST(DetectFieldOrder, ReaderFlagIsOnDuringTheMeasurementAndRestoredAfter) {
    RegisterSourceReaders();
    TVideoReader reader(std::string(), 0);
    for (bool before : {false, true}) {
        reader.TopFieldFirst = before;
        {
            // The source sets the flag when it is built and restores it when destroyed, so the
            // inner scope decides when the second check may run. Both starting values are tried,
            // because restoring a fixed value would pass with one of them.
            TReaderFieldSource fields(reader);
            EXPECT_TRUE(reader.TopFieldFirst);
        }
        EXPECT_EQ(reader.TopFieldFirst, before);
    }
}

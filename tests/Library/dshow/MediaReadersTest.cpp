// The video and audio readers: range arithmetic, multiplex sources, silence around the sound,
// and field pictures, over files made by ffmpeg.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Library/source/DSReader.h"
#include "Library/source/MediaReaders.h"
#include "Library/source/SequenceFileReader.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

using TList = std::vector<TSourceRange>;

TEST(SourceRanges, PositionArithmetic) {
    // Both ends of a range are inclusive, so {0, 9} holds 10 frames and the two ranges together
    // 20. Positions count through the joined list: 0 to 9 are sources 0 to 9, and 10 to 19 are
    // sources 20 to 29.
    const TList two = {{0, 9}, {20, 29}};
    EXPECT_EQ(SourceRangeListLength(two), 20);
    EXPECT_EQ(SourceRangeListLength({}), 0);
    struct TMap {
        int64_t pos, source;
    };
    for (const TMap m : {TMap{0, 0}, TMap{9, 9}, TMap{10, 20}, TMap{19, 29}, TMap{20, -1},
                         TMap{-1, -1}}) {
        SCOPED_TRACE(m.pos);
        EXPECT_EQ(MapVideoSourcePosition(two, m.pos), m.source);
    }
    // An end that lies before its start is moved to the last index, here 99.
    EXPECT_EQ(ClampSourceRange(99, {40, 3}), (TSourceRange{40, 99}));
    EXPECT_EQ(ClampSourceRange(99, {4, 4}), (TSourceRange{4, 4}));
    EXPECT_EQ(DeleteVideoSourceRange({{0, 29}}, 5, 14), (TList{{0, 4}, {15, 29}}));
    // Positions 8 to 11 are sources 8, 9, 20 and 21, so one deletion trims the tail of the first
    // range and the head of the second.
    EXPECT_EQ(DeleteVideoSourceRange(two, 8, 11), (TList{{0, 7}, {22, 29}}));
    EXPECT_EQ(DeleteVideoSourceRange(two, 0, 9), (TList{{20, 29}}));
    EXPECT_EQ(ExtractVideoSourceRange(two, 5, 14), (TList{{5, 9}, {20, 24}}));
    EXPECT_EQ(ExtractVideoSourceRange(two, 12, 12), (TList{{22, 22}}));
}

TEST(TVideoReader, EmptyNameStaysUnopened) {
    TVideoReader video("   ", 0);
    EXPECT_FALSE(video.Format().Opened);
    EXPECT_EQ(video.TotalFrames(), 0);
    TDIB picture;
    EXPECT_FALSE(video.ReadFrame(picture, 0));
    TAudioReader audio("", 0);
    EXPECT_FALSE(audio.Format().Opened);
}

class MediaReaders : public testing::Test {
protected:
    void SetUp() override {
        // Skipping here also keeps the test body from running, so the tests need no ffmpeg check
        // of their own.
        if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
        RegisterSourceReaders();
        RegisterDirectShowReaders();
        EnableSequenceOpenMode = false;
        VideoAudioInputEnableMux = false;
    }
    void TearDown() override {
        // These are globals shared by the whole test program, so they are set back after each
        // test, also after one that a failed ASSERT left early.
        EnableSequenceOpenMode = true;
        VideoAudioInputEnableMux = false;
    }
    std::string Make(const std::string& name, const std::string& args) {
        const std::string path = dir_.File(name);
        const std::string command =
            "ffmpeg -nostdin -loglevel error -y " + args + " '" + path + "'";
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot
        // be used in a function that returns a string.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
    TempFolder dir_;
};

TEST_F(MediaReaders, MultiplexSourcesNeedThePrefixOrTheFlag) {
    const std::string mpeg = Make(
        "a.mpg", "-f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i sine -t 1 -c:v mpeg2video "
                 "-c:a mp2 -f vob");
    VideoAudioInputEnableMux = true;
    TVideoReader mux("mux://  " + mpeg, 0);
    EXPECT_EQ(mux.Format().Kind, 2);
    EXPECT_TRUE(mux.Format().IsMPEG2);
    EXPECT_TRUE(mux.Format().HasAudio);
    EXPECT_FALSE(mux.Format().CanRead);
    EXPECT_EQ(mux.TotalFrames(), 0);  // described only: no frame maps
    TDIB picture;
    EXPECT_FALSE(mux.ReadFrameDirect(picture, 0));
    // The global switch is still on here, so this shows that the reader flag stands in for the
    // prefix.
    TVideoReader flagged(mpeg, kReaderFlagNativeMPEG);
    EXPECT_EQ(flagged.Format().Kind, 2);
    // Caught by hand instead of with EXPECT_THROW, since the message text is checked too.
    // ADD_FAILURE runs only if the constructor returns.
    try {
        TVideoReader plain(mpeg, 0);
        ADD_FAILURE() << "a plain MPEG file opened";
    } catch (const EVideoError& e) {
        EXPECT_EQ(e.Message(), "File \"" + mpeg + "\" can not open, or unsupported.");
    }
    VideoAudioInputEnableMux = false;
    EXPECT_THROW(TVideoReader("mux://" + mpeg, 0), EVideoError);
}

TEST_F(MediaReaders, SoundAroundTheSourceIsSilence) {
    const std::string path =
        Make("tone.mkv", "-f lavfi -i sine=frequency=1000:sample_rate=8000 -t 1 -c:a pcm_s16le");
    TAudioReader audio(path, 0);
    ASSERT_TRUE(audio.Format().CanRead);
    // The byte counts below depend on 2 bytes per sample: 8000 samples need 16000 bytes and 400
    // need 800.
    ASSERT_EQ(audio.Format().BlockAlign, 2);
    std::vector<int16_t> whole(8000);
    ASSERT_EQ(audio.ReadSamples(0, whole.data(), 16000, 8000), 8000);
    // Filled with 7 so that the zeros checked below must have been written by the read.
    std::vector<int16_t> buffer(400, 7);
    // Samples -100 to -1 lie before the sound, so 100 zeros come first and then 300 real samples,
    // which are the 600 bytes compared.
    ASSERT_EQ(audio.ReadSamples(-100, buffer.data(), 800, 400), 400);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(buffer[size_t(i)], 0) << i;
    EXPECT_EQ(std::memcmp(buffer.data() + 100, whole.data(), 600), 0);
    // Past the end the count is cut instead of filled up with silence: 0 at 8000, and 10 of 400 at
    // 7990.
    EXPECT_EQ(audio.ReadSamples(8000, buffer.data(), 800, 10), 0);
    EXPECT_EQ(audio.ReadSamples(7990, buffer.data(), 800, 400), 10);
    // A count beyond the buffer is cut to it.
    EXPECT_EQ(audio.ReadSamples(0, buffer.data(), 100, 400), 50);
    // The order of the list is kept, so position 0 is source 4000 and position 100 is source 0.
    audio.SetSourceRangeList({{4000, 4099}, {0, 99}});
    EXPECT_EQ(audio.TotalSamples(), 200);
    ASSERT_EQ(audio.ReadSamples(0, buffer.data(), 800, 400), 200);
    EXPECT_EQ(std::memcmp(buffer.data(), whole.data() + 4000, 200), 0);
    EXPECT_EQ(std::memcmp(buffer.data() + 100, whole.data(), 200), 0);
}

TEST_F(MediaReaders, FieldPicturesInterleaveNeighbouringFrames) {
    const std::string path =
        Make("v.mkv", "-f lavfi -i testsrc2=size=64x48:rate=25 -t 1 -vf noise=alls=40:allf=t -c:v ffv1");
    TVideoReader video(path, 0);
    ASSERT_TRUE(video.Format().CanRead);
    TDIB f3, f4, field;
    ASSERT_TRUE(video.ReadFrame(f3, 3));
    ASSERT_TRUE(video.ReadFrame(f4, 4));
    // The rows can show which frame they came from only if the two frames differ; the temporal
    // noise sees to that.
    ASSERT_NE(std::memcmp(f3.PBits(), f4.PBits(), f3.Size()), 0);
    for (bool topFirst : {true, false}) {
        SCOPED_TRACE(topFirst);
        video.TopFieldFirst = topFirst;
        // Position 7 is the second field of frame 3 (7 = 2 * 3 + 1), so the picture joins that
        // field to the first field of frame 4. With the top field first, the odd rows come from f3
        // and the even rows from f4; otherwise it is the reverse.
        ASSERT_TRUE(video.ReadFieldFrame(VideoFilter_Deinterlace_None, field, true, 7));
        for (int32_t y = 0; y < 48; ++y) {
            const TDIB& from = (y % 2 == int(topFirst)) ? f3 : f4;
            ASSERT_EQ(std::memcmp(field.ScanLine(y), from.ScanLine(y), 64 * 3), 0) << y;
        }
        ASSERT_TRUE(video.ReadFieldFrame(VideoFilter_Deinterlace_None, field, true, 6));
        EXPECT_EQ(std::memcmp(field.ScanLine(0), f3.ScanLine(0), 64 * 3), 0);
    }
    // The field types read frame n at both positions, as the top and the bottom field.
    TDIB top, bottom;
    // TopFieldFirst is still false from the loop's last pass, yet position 6 must give the top
    // field and position 7 the bottom one.
    ASSERT_TRUE(video.ReadFieldFrame(VideoFilter_Deinterlace_Field_TopBottomField, field, false, 6));
    ASSERT_TRUE(video.ReadFieldFrame(VideoFilter_Deinterlace_TopField, top, false, 6));
    EXPECT_EQ(std::memcmp(field.PBits(), top.PBits(), field.Size()), 0);
    ASSERT_TRUE(video.ReadFieldFrame(VideoFilter_Deinterlace_Field_TopBottomField, field, false, 7));
    ASSERT_TRUE(video.ReadFieldFrame(VideoFilter_Deinterlace_BottomField, bottom, false, 6));
    EXPECT_EQ(std::memcmp(field.PBits(), bottom.PBits(), field.Size()), 0);
    // If the fields were equal, the two comparisons above would also pass with top and bottom
    // swapped.
    EXPECT_NE(std::memcmp(top.PBits(), bottom.PBits(), top.Size()), 0);
}

TEST_F(MediaReaders, CachingCanBeTurnedOff) {
    const std::string path =
        Make("v.mkv", "-f lavfi -i testsrc2=size=64x48:rate=25 -t 1 -vf noise=alls=40:allf=t -c:v ffv1");
    TVideoReader video(path, 0);
    TDIB a, b;
    video.SetCaching(true);
    ASSERT_TRUE(video.ReadFrame(a, 10));
    video.SetCaching(false);
    EXPECT_FALSE(video.Caching());
    ASSERT_TRUE(video.ReadFrame(b, 10));
    EXPECT_EQ(std::memcmp(a.PBits(), b.PBits(), a.Size()), 0);
    video.SetSourceRangeList({{20, 24}});
    EXPECT_EQ(video.TotalFrames(), 5);
    ASSERT_TRUE(video.ReadFrame(b, 0));
    ASSERT_TRUE(video.ReadFrame(a, 20 - 20));
    // Five frames give positions 0 to 4, so 5 is the first one that must fail.
    EXPECT_FALSE(video.ReadFrame(a, 5));
    int64_t source = 0;
    EXPECT_TRUE(video.GetSourceFieldIndex(3, source));
    EXPECT_EQ(source, 43);  // field 1 of output frame 1, source frame 21
}

}  // namespace

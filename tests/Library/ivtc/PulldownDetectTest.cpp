// Cadence detection: a telecined source comes back as one clean picture per film frame, and the
// decision rules on given measures (still scenes, the one-column cadence, the interlace
// threshold, repeats, entries outside the run).
#include <gtest/gtest.h>

#include "Library/ivtc/Process24fps.h"
#include "Library/ivtc/Process24fpsAnalyze.h"
#include "tests/Library/ivtc/TelecineFakeSource.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

std::vector<int> MarkedPositions(const TProcess24fpsData& data, int start, int count) {
    std::vector<int> marked;
    for (int p = start; p < start + count; ++p) {
        if (data.Entry(p).Marked) marked.push_back(p);
    }
    return marked;
}

TEST(PulldownDetect, TelecinedSourceGivesEachFilmFrameOnce) {
    TempFolder dir;
    WriteWholeFile(dir.File("film.avi"), "content");
    const int frames = 50;
    const auto fields = TelecineFakeSource::PullDown32(frames);
    for (const auto type : {MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_24fps_Interlace,
                            MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_24fps_Motion}) {
        SCOPED_TRACE(int(type));
        TelecineFakeSource source(dir.File("film.avi"), fields);
        TProcess24fpsAnalyzeData analysis(source, nullptr, dir.File("cache"));
        TProcess24fpsData data;
        TProcess24fpsSettings settings;
        settings.FieldCount = frames * 2 - 1;
        settings.TelecineType = type;
        int reports = 0;
        data.OnProgress = [&](void*, int32_t, int32_t, int32_t, int32_t total, bool) {
            ++reports;
            EXPECT_EQ(total, frames * 2 - 1);
        };
        data.Setup(settings, analysis);
        EXPECT_GT(reports, 0);
        EXPECT_EQ(data.FrameRate1, 4);
        EXPECT_EQ(data.FrameRate2, 5);

        // The film frame a position shows when both its fields come from one film frame.
        auto film = [&](int p) {
            const int n = p / 2;
            const int top = p % 2 ? fields[size_t(n + 1)].first : fields[size_t(n)].first;
            const int bottom = fields[size_t(n)].second;
            return top == bottom ? top : -1;
        };
        const std::vector<int> marked = MarkedPositions(data, 0, frames * 2 - 1);
        ASSERT_EQ(marked.size(), size_t(frames / 5 * 4));
        for (size_t k = 0; k < marked.size(); ++k) {
            EXPECT_EQ(film(marked[k]), int(k)) << "position " << marked[k];
            EXPECT_EQ(data.Entry(marked[k]).DeinterlaceType, VideoFilter_Deinterlace_None);
        }
    }
}

TEST(PulldownDetect, DecisionRulesOnGivenMeasures) {
    const int count = 40;
    const std::vector<int32_t> zeros(count, 0);

    // A still scene: every cadence scores alike and the first pattern at its first phase wins.
    TProcess24fpsData still;
    TProcess24fpsSettings s;
    s.FieldCount = count;
    still.Detect(s, zeros, zeros, 32, 16);
    std::vector<int> expected;
    for (int p = 0; p < count; ++p) {
        if (std::string("1010010100")[size_t(p % 10)] == '1') expected.push_back(p);
    }
    EXPECT_EQ(MarkedPositions(still, 0, count), expected);

    // The one-column cadence keeps every position.
    TProcess24fpsData simple;
    s.TelecineType = MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_60fps_Simple;
    simple.Detect(s, zeros, zeros, 32, 16);
    EXPECT_EQ(MarkedPositions(simple, 0, count).size(), size_t(count));
    EXPECT_EQ(simple.FrameRate1, 2);
    EXPECT_EQ(simple.FrameRate2, 1);

    // The threshold is a share of the frame area: just below it nothing is deinterlaced, at it
    // the field with less motion after it decides top or bottom.
    struct TThreshold {
        int32_t measure;
        std::vector<int32_t> motion;
        TVideoFilter_DeinterlaceType expected;
    };
    std::vector<int32_t> rising(count), falling(count);
    for (int p = 0; p < count; ++p) {
        rising[size_t(p)] = (p % 2) * 100;
        falling[size_t(p)] = (1 - p % 2) * 100;
    }
    for (const TThreshold& t :
         {TThreshold{32 * 16 - 1, rising, VideoFilter_Deinterlace_None},
          TThreshold{32 * 16, rising, VideoFilter_Deinterlace_TopFieldEx},
          TThreshold{32 * 16, falling, VideoFilter_Deinterlace_BottomFieldEx}}) {
        SCOPED_TRACE(t.measure);
        TProcess24fpsData data;
        TProcess24fpsSettings settings = s;
        settings.InterlaceThreshold = 100;
        settings.AutoDeinterlaceType = MPEGEncodeJob_Source_Video_DeinterlaceEx_Auto_Deinterlace_Auto_Ex;
        data.Detect(settings, std::vector<int32_t>(count, t.measure), t.motion, 32, 16);
        EXPECT_EQ(data.Entry(2).DeinterlaceType, t.expected);
    }
    TProcess24fpsData forced;
    TProcess24fpsSettings forceSettings = s;
    forceSettings.InterlaceThreshold = 0;
    forceSettings.ForceDeinterlaceType = VideoFilter_Deinterlace_DoubleEx;
    forced.Detect(forceSettings, zeros, zeros, 32, 16);
    EXPECT_EQ(forced.Entry(5).DeinterlaceType, VideoFilter_Deinterlace_DoubleEx);
}

TEST(PulldownDetect, RepeatsAndEntriesOutsideTheRun) {
    TProcess24fpsData data;
    data.SetCount(60);
    for (int p = 0; p < 60; ++p) data.Entry(p) = {1, 9, 1};
    TProcess24fpsSettings s;
    s.Start = 20;
    s.FieldCount = 20;
    s.TelecineType = MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_60fps_24_30fps;
    const std::vector<int32_t> zeros(20, 0);
    data.Detect(s, zeros, zeros, 32, 16);
    for (int p : {0, 19, 40, 59}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(data.Entry(p).Marked, 1);
        EXPECT_EQ(data.Entry(p).DeinterlaceType, 9);
        EXPECT_EQ(data.Entry(p).Repeat, 1);
    }
    // Inside the run every position is an output picture; the ones the cadence dropped repeat.
    int repeats = 0;
    for (int p = 20; p < 40; ++p) {
        EXPECT_EQ(data.Entry(p).Marked, 1);
        EXPECT_EQ(data.Entry(p).DeinterlaceType, 0);
        repeats += data.Entry(p).Repeat;
    }
    EXPECT_EQ(repeats, 10);  // the still scene takes "1010101010"
    EXPECT_EQ(data.Count(), 60);

    // A run past the entries grows them.
    TProcess24fpsData empty;
    s.Start = 0;
    s.FieldCount = 20;
    empty.Detect(s, zeros, zeros, 32, 16);
    EXPECT_EQ(empty.Count(), 20);
    data.SetLength(10);
    EXPECT_EQ(data.Length(), 10);
    EXPECT_EQ(data.Count(), 60);
    data.SetCount(5);
    EXPECT_EQ(data.Count(), 5);
    EXPECT_EQ(data.Length(), 10);
}

}  // namespace

/*
 * Runs the scene search on frames drawn in memory, so no video file or decoder is needed. Search
 * wires the three callbacks: ReadFrame counts the read and draws the frame, SceneStart collects
 * the reported starts, and Progress can ask for a stop. The tests then compare the SearchRun it
 * returns with the known position of the cut. They cover how often frames are read, an early stop,
 * a frame that cannot be read and an exception from a callback.
 */
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <vector>

#include "encoder/frames/SceneSearch.h"
#include "platform/dxpack/DIB.h"

namespace {

// Two scenes that each drift a little from frame to frame: a horizontal ramp before the cut, a
// darkening vertical ramp after it.
void DrawFrame(TDIB& picture, int64_t frame, int64_t cut) {
    // With the frame numbers used here no value wraps in a byte: the ramp peaks at (95 + 11) * 2 =
    // 212, and the darkening scene gets no lower than 255 - 63 * 3 - 19 = 47. A wrap would add a
    // hard edge inside a scene.
    constexpr int kW = 96, kH = 64;
    picture.SetSize(kW, kH, 24);
    for (int y = 0; y < kH; ++y) {
        uint8_t* row = picture.ScanLine(y);
        for (int x = 0; x < kW; ++x) {
            uint8_t v;
            if (frame < cut)
                v = static_cast<uint8_t>((x + frame) * 2);
            else
                v = static_cast<uint8_t>(255 - y * 3 - frame);
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
        }
    }
}

struct SearchRun {
    std::vector<int64_t> starts;
    std::map<int64_t, int> reads;
    bool completed = false;
};

// The default -1 for stopAfter and unreadable matches no frame, which switches that feature off.
SearchRun Search(int64_t count, int64_t cut, int64_t stopAfter = -1, int64_t unreadable = -1) {
    SearchRun run;
    TSceneSearchCallbacks callbacks;
    callbacks.ReadFrame = [&](int64_t frame, TDIB& picture) {
        // Counted before the read can fail, so a failed attempt shows up too.
        ++run.reads[frame];
        if (frame == unreadable) return false;
        DrawFrame(picture, frame, cut);
        return true;
    };
    callbacks.SceneStart = [&](int64_t frame) { run.starts.push_back(frame); };
    callbacks.Progress = [&](int64_t done, int64_t) { return done != stopAfter; };
    run.completed = RunSceneSearch(count, 100, callbacks);
    return run;
}

TEST(SceneSearch, FindsTheCutAndReadsEachFrameOnce) {
    struct Case {
        const char* name;
        int64_t count, cut;
        std::vector<int64_t> starts;
    };
    const Case cases[] = {
        {"cut in the middle", 20, 10, {0, 10}},
        {"one scene", 12, 100, {0}},
        {"one frame", 1, 100, {0}},
        // No later frame exists for the last one, so a cut there is never found.
        {"cut at the last frame", 8, 7, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SearchRun run = Search(c.count, c.cut);
        EXPECT_TRUE(run.completed);
        EXPECT_EQ(run.starts, c.starts);
        for (const auto& [frame, reads] : run.reads) EXPECT_EQ(reads, 1) << "frame " << frame;
        // A single frame has nothing to be compared with, so it is reported as a scene start
        // without being read.
        EXPECT_EQ(static_cast<int64_t>(run.reads.size()), c.count > 1 ? c.count : 0);
    }
}

TEST(SceneSearch, AbortKeepsWhatWasFound) {
    // Progress returns false at 14, after the cut at 10 has been confirmed but before frame 16 is
    // needed.
    const SearchRun run = Search(20, 10, 14);
    EXPECT_FALSE(run.completed);
    EXPECT_EQ(run.starts, (std::vector<int64_t>{0, 10}));
    EXPECT_EQ(run.reads.count(16), 0u);
}

TEST(SceneSearch, UnreadableFramesAreSkippedAndErrorsPassOut) {
    const SearchRun run = Search(20, 10, -1, 10);
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(run.reads.at(10), 1);
    // The unreadable frame is the cut itself, so only the first start is fixed here, not where the
    // second scene is reported.
    EXPECT_EQ(run.starts.front(), 0);

    TSceneSearchCallbacks failing;
    failing.ReadFrame = [](int64_t, TDIB&) -> bool { throw std::runtime_error("read failed"); };
    failing.SceneStart = [](int64_t) {};
    EXPECT_THROW(RunSceneSearch(5, 100, failing), std::runtime_error);
}

}  // namespace

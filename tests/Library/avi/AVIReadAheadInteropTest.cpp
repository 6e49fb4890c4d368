// Pictures read through the "AVI" plug-in with key frames decoded ahead on worker threads are the
// bytes the one-thread path reads, in forward walks, after jumps back and forth and with frames
// that are not key frames between them, on short clips made by ffmpeg.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Library/avi/AVIReaders.h"
#include "tests/Library/avi/AVITestUtil.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

struct TClip {
    const char* name;
    const char* args;  // ffmpeg input and video arguments
};

const TClip kClips[] = {
    {"MJPEG 720x480", "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -t 0.6 -c:v mjpeg -q:v 3"},
    {"FFV1 with key frames every 5",
     "-f lavfi -i testsrc2=size=352x240:rate=30000/1001 -t 0.6 -c:v ffv1 -g 5"},
    {"MJPEG with a dropped frame",
     "-f lavfi -i testsrc2=size=176x144:rate=25 -t 0.6 -vf \"select='not(eq(n\\,6))'\" "
     "-fps_mode passthrough -c:v mjpeg -q:v 4"},
};

// Orders of frame numbers, as a reader asks for them; frames past the clip are left out.
const std::vector<std::vector<int64_t>> kOrders = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
    {0, 1, 2, 3, 4, 5, 2, 3, 4, 5, 6, 7, 8, 12, 13, 14, 15, 3, 4},
    {0, 2, 4, 6, 8, 10, 12, 14, 16, 1, 3, 5, 7, 9},
    {17, 16, 15, 14, 13, 5, 6, 7, 7, 7, 8, 9},
};

std::vector<std::vector<uint8_t>> ReadAllAhead(const std::string& path, int workers,
                                               const std::vector<int64_t>& order) {
    SetAVIReadAheadWorkers(workers);
    TPluginFile file(AVIReaderClass(), path);
    std::vector<std::vector<uint8_t>> pictures;
    if (!file.Open()) return pictures;
    const TFsrv_VideoStreamInfo v = file.Video();
    for (int64_t f : order) {
        if (f >= v.FrameCount) continue;
        std::vector<uint8_t> picture;
        if (!file.Frame(f, picture, v.Width, v.Height)) picture.clear();
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

TEST(AVIReadAheadInterop, SameBytesAsOneThread) {
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    TempFolder dir;
    for (const TClip& clip : kClips) {
        SCOPED_TRACE(clip.name);
        const std::string path = dir.File(std::string(clip.name).substr(0, 4) + ".avi");
        ASSERT_TRUE(Ffmpeg(std::string(clip.args) + " '" + path + "'"));
        for (size_t o = 0; o < kOrders.size(); ++o) {
            SCOPED_TRACE("order " + std::to_string(o));
            const auto reference = ReadAllAhead(path, 0, kOrders[o]);
            ASSERT_FALSE(reference.empty());
            for (const auto& p : reference) ASSERT_FALSE(p.empty());
            for (int workers : {1, 3, -1}) {
                SCOPED_TRACE("workers " + std::to_string(workers));
                const auto ahead = ReadAllAhead(path, workers, kOrders[o]);
                ASSERT_EQ(ahead.size(), reference.size());
                for (size_t i = 0; i < ahead.size(); ++i)
                    EXPECT_TRUE(ahead[i] == reference[i]) << "picture " << i << " of the order";
            }
        }
    }
    SetAVIReadAheadWorkers(-1);
}

}  // namespace

// Inverse telecine on a clip that ffmpeg telecined from 23.976 to 29.97 frames a second: the
// cadence keeps four pictures per five frames, as many as ffmpeg's own field matching and
// decimation keep, and a second analysis of the same file decodes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Library/ivtc/Process24fps.h"
#include "Library/ivtc/Process24fpsAnalyze.h"
#include "Library/source/DSReader.h"
#include "Library/source/MediaReaders.h"
#include "Library/source/SequenceFileReader.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

// Counts the packets of a command that writes ffmpeg's framecrc text, where header lines start
// with '#' and each packet has one line. Returns -1 if the pipe cannot be opened or the command
// exits with an error, so partial output never passes as a count.
int CountOutputFrames(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    int frames = 0;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        if (line[0] != '#') ++frames;
    }
    return pclose(pipe) == 0 ? frames : -1;
}

TEST(TelecineInterop, KeepsWhatFieldMatchingKeeps) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    RegisterSourceReaders();
    RegisterDirectShowReaders();
    EnableSequenceOpenMode = false;
    TempFolder dir;
    const std::string clip = dir.File("telecined.mkv");
    // Six seconds at 30000/1001 come to about 180 video frames, made from about 144 film frames.
    // The lossless codec keeps the combing exactly as the telecine filter wove it.
    const std::string make = "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                             "testsrc2=size=320x240:rate=24000/1001 -t 6 "
                             "-vf telecine=first_field=top:pattern=23 -c:v ffv1 '" + clip + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const int decimated = CountOutputFrames("ffmpeg -nostdin -loglevel error -i '" + clip +
                                            "' -vf fieldmatch,decimate -f framecrc -");
    ASSERT_GT(decimated, 100);

    TVideoReader reader(clip, 0);
    // Must agree with first_field=top in the command above, as the field order decides which
    // fields are paired between frames.
    reader.TopFieldFirst = true;
    const int64_t frames = reader.TotalFrames();
    ASSERT_GT(frames, 170);
    TVideoReaderTelecineSource source(reader);
    TProcess24fpsSettings settings;
    // One position per frame plus one between each pair of neighbours: 180 frames give 359.
    settings.FieldCount = int32_t(frames * 2 - 1);
    settings.TelecineType = MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_24fps_Interlace;
    int kept = 0;
    {
        TProcess24fpsAnalyzeData analysis(source, nullptr, dir.File("cache"));
        TProcess24fpsData data;
        data.Setup(settings, analysis);
        // At least one read per frame shows that this pass started without cached measures, which
        // gives the zero reads below their meaning.
        EXPECT_GT(analysis.FramesRead(), frames - 1);
        for (int p = 0; p < settings.FieldCount; ++p) kept += data.Entry(p).Marked;
    }
    EXPECT_NEAR(kept, frames * 4 / 5, 2);
    // The tolerance is one percent but at least one picture: for 144 decimated frames, 144 / 100
    // is 1.
    EXPECT_LE(std::abs(kept - decimated), std::max(1, decimated / 100))
        << "kept " << kept << ", field matching kept " << decimated;

    // The first analysis went out of scope with the block above, so this one shares only the cache
    // folder with it.
    TProcess24fpsAnalyzeData again(source, nullptr, dir.File("cache"));
    TProcess24fpsData data;
    data.Setup(settings, again);
    EXPECT_EQ(again.FramesRead(), 0);
    int keptAgain = 0;
    for (int p = 0; p < settings.FieldCount; ++p) keptAgain += data.Entry(p).Marked;
    EXPECT_EQ(keptAgain, kept);
}

}  // namespace

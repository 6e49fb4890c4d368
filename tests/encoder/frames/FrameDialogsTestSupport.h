// Shared by the per-frame dialog tests: clips made by ffmpeg, shell helpers, and the settings
// dialog fixture with the per-frame dialogs connected.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "Library/codec/WaveReader.h"
#include "Library/source/DSReader.h"
#include "Library/source/SequenceFileReader.h"
#include "encoder/frames/FrameDialogs.h"
#include "tests/encoder/mpegsettings/MPEGSettingsTestSupport.h"

inline bool HaveTool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Quote(const std::string& text) { return "'" + text + "'"; }

class FrameDialogsTest : public MPEGSettingsTest {
  protected:
    void SetUp() override {
        MPEGSettingsTest::SetUp();
        if (!HaveTool("ffmpeg") || !HaveTool("ffprobe"))
            GTEST_SKIP() << "ffmpeg or ffprobe is missing";
        RegisterSourceReaders();
        RegisterDirectShowReaders();
        RegisterWaveReader();
        RegisterFrameDialogs();
    }
    // An ffmpeg-made clip: lavfi source description, output codec arguments.
    std::string MakeClip(const std::string& name, const std::string& source,
                         const std::string& codec) {
        const std::string clip = folder.File(name);
        EXPECT_EQ(Shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i " + Quote(source) + " " +
                        codec + " " + Quote(clip)),
                  0);
        return clip;
    }
    // Queues an answer that closes the next modal form with a result.
    static void AnswerWith(TModalResult result) {
        Application->AnswerNextModal([result](TForm& f) { f.SetModalResult(result); });
    }
};

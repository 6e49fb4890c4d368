// The text benchmark driver: every glyph of the demo corpus is placed as FreeType measures it,
// smoothed or not, and its shot is a picture of the screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string RunCommand(const std::string& command, int* status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    *status = pclose(p);
    return out;
}

// The two numbers of "glyphs=N metrics_match=M".
std::pair<int, int> Matches(const std::string& out) {
    int glyphs = -1, match = -2;
    const size_t at = out.find("glyphs=");
    if (at != std::string::npos)
        std::sscanf(out.c_str() + at, "glyphs=%d metrics_match=%d", &glyphs, &match);
    return {glyphs, match};
}

TEST(TextBenchTest, EveryCorpusGlyphMatchesFreeTypeAndTheShotIsTheScreen) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
    const std::string bench = std::string(VR_BIN_DIR) + "/text_bench";
    const std::string shot = "/tmp/text-bench-test-" + std::to_string(::getpid()) + ".png";
    for (const char* smooth : {"1", "0"}) {
        SCOPED_TRACE(smooth);
        int status = -1;
        const std::string out =
            RunCommand(bench + " --smooth " + smooth + " --peer freetype --shot " + shot, &status);
        ASSERT_EQ(status, 0) << out;
        const auto [glyphs, match] = Matches(out);
        EXPECT_GT(glyphs, 200) << out;
        EXPECT_EQ(match, glyphs) << out;
        EXPECT_NE(out.find("ms_cold="), std::string::npos) << out;
        EXPECT_EQ(RunCommand("identify -format '%w %h' " + shot, &status), "640 480");
        // Text on the dark background: light pixels are there.
        const std::string mean =
            RunCommand("convert " + shot + " -format '%[fx:maxima.r]' info:", &status);
        EXPECT_GT(std::atof(mean.c_str()), 0.9) << mean;
    }
    int status = -1;
    const std::string one = RunCommand(bench + " --text 'あいう\\{漢}(かん)'", &status);
    EXPECT_EQ(status, 0) << one;
    EXPECT_EQ(Matches(one), std::make_pair(6, 6)) << one;  // four base glyphs, two ruby glyphs
    RunCommand(bench + " --smooth 2>/dev/null", &status);
    EXPECT_NE(status, 0);  // a usage error
    std::remove(shot.c_str());
}

}  // namespace

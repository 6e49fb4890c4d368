// The benchmark driver draws what SDL2's renderer draws: both shots of a small scene agree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Runs a command; its standard output, and the exit status in status.
std::string RunCommand(const std::string& command, int* status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    *status = pclose(p);
    return out;
}

TEST(GManBenchTest, LibraryAndPeerShotsAgree) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
    const std::string bench = std::string(VR_BIN_DIR) + "/gman_bench";
    const std::string prefix = "/tmp/gman-bench-test-" + std::to_string(::getpid());
    int status = -1;
    const std::string ours = RunCommand(bench + " --sprites 25 --frames 3 --shot " + prefix + "-lib.png", &status);
    ASSERT_EQ(status, 0) << ours;
    EXPECT_NE(ours.find("frames=3 draws=26 ms_per_frame="), std::string::npos) << ours;
    const std::string peer =
        RunCommand(bench + " --sprites 25 --frames 3 --peer sdl --shot " + prefix + "-sdl.png", &status);
    ASSERT_EQ(status, 0) << peer;
    EXPECT_NE(peer.find("frames=3 draws=26"), std::string::npos) << peer;
    // Blending may round differently by one level; nothing else may differ.
    const std::string differing =
        RunCommand("compare -metric AE -fuzz 1% " + prefix + "-lib.png " + prefix + "-sdl.png null: 2>&1",
            &status);
    EXPECT_EQ(std::atof(differing.c_str()), 0.0) << differing;
    EXPECT_EQ(RunCommand(bench + " --frames 0", &status), "");
    EXPECT_NE(status, 0);
    std::remove((prefix + "-lib.png").c_str());
    std::remove((prefix + "-sdl.png").c_str());
}

}  // namespace

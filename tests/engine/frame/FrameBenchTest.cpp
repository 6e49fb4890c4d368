// frame_bench in a real window: its screenshot is a 24-bit BMP equal to the screen and to the
// background picture it drew, and its report lines are there.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Relative: this target is built beside the bench program, without the tree root on its path.
#include "../../support/Poll.h"

extern char** environ;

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

off_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

const std::string kBench = std::string(VR_BIN_DIR) + "/frame_bench";

TEST(FrameBenchTest, ScreenshotMatchesTheScreenAndThePicture) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
    const std::string prefix = "/tmp/frame-bench-test-" + std::to_string(::getpid());
    const std::string shot = prefix + ".bmp", screen = prefix + "-screen.png";
    // Runs until stopped, so that the screen still shows the scene when it is grabbed.
    std::vector<std::string> args = {kBench, "--fullscreen", "--mode", "640x480", "--passes",
                                     "100000000", "--open", "dat\\zudat001.pak+bg24.tbm",
                                     "--shot", shot};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, kBench.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    constexpr off_t kBmpBytes = 54 + 640 * 3 * 480;
    // A busy machine may take long to start the program: wait for the finished file or the
    // program's end, whichever comes first; the bound only ends a run that hangs.
    int exitStatus = 0;
    bool ended = false;
    PollUntilWhile([&] { return FileSize(shot) == kBmpBytes; },
                   [&] {
                       ended = ::waitpid(pid, &exitStatus, WNOHANG) == pid;
                       return !ended;
                   },
                   std::chrono::minutes(4), std::chrono::milliseconds(50));
    ASSERT_FALSE(ended) << "frame_bench ended before its screenshot, status " << exitStatus;
    int status = -1;
    RunCommand("import -window root -crop 640x480+0+0 +repage png24:" + screen, &status);
    ::kill(pid, SIGKILL);  // SDL takes SIGTERM for a quit event
    ::waitpid(pid, nullptr, 0);
    ASSERT_EQ(FileSize(shot), kBmpBytes);
    ASSERT_EQ(status, 0);

    EXPECT_EQ(RunCommand("identify -format '%m %w %h %z %[channels]' " + shot, &status),
              "BMP3 640 480 8 srgb");
    const std::string picture = std::string(VR_BIN_DIR) + "/../demo/pictures/bg24.png";
    for (const std::string& other : {screen, picture}) {
        SCOPED_TRACE(other);
        const std::string ae =
            RunCommand("compare -metric AE " + shot + " " + other + " null: 2>&1", &status);
        EXPECT_EQ(ae, "0");
    }
    std::remove(shot.c_str());
    std::remove(screen.c_str());
}

TEST(FrameBenchTest, ReportsPassesBesideItsPeer) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
    int status = -1;
    const std::string ours = RunCommand(kBench + " --passes 20", &status);
    ASSERT_EQ(status, 0) << ours;
    EXPECT_EQ(ours.rfind("passes=20 fps="), 0u) << ours;
    const std::string peer = RunCommand(kBench + " --peer gl --passes 20", &status);
    ASSERT_EQ(status, 0) << peer;
    EXPECT_EQ(peer.rfind("peer=gl passes=20 fps="), 0u) << peer;
    RunCommand(kBench + " --passes 0 2>/dev/null", &status);
    EXPECT_NE(status, 0);
    // The movie plays to its end in the frame's window; the worker's end message comes once.
    const std::string movie = RunCommand("SDL_AUDIODRIVER=dummy " + kBench +
                                             " --passes 5 --movie " + VR_BIN_DIR +
                                             "/dat/movie/op.pak 2>/dev/null",
                                         &status);
    ASSERT_EQ(status, 0) << movie;
    EXPECT_NE(movie.find("passes=5 fps="), std::string::npos) << movie;
    EXPECT_NE(movie.find("\nmovie_end_messages=1\n"), std::string::npos) << movie;
    // An object that is not there ends the program with a message, not a crash.
    const std::string missing =
        RunCommand(kBench + " --passes 2 --open no-such-file.tpc 2>&1", &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(missing.find("cannot open no-such-file.tpc"), std::string::npos) << missing;
}

}  // namespace

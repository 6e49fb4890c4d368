// The kivo program on the demo data set under Xvfb, driven by xdotool at the button centres of
// dat/demo-layout.txt: the logo movie (Escape skips it), the title, Quit and Yes end the game with
// status 0.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/game/core/KivoProgram.h"
#include "tests/game/core/XdotoolDriver.h"
#include "tests/support/Poll.h"

namespace kivo::game::testing {
namespace {

TEST(KivoEndToEndTest, LogoTitleQuitYesEndsWithStatusZero) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
    ASSERT_NE(Capture({"xdotool", "version"}), "") << "xdotool is needed";
    const auto layout = ReadLayout();
    const Centre quit = layout.count("title 5") ? layout.at("title 5") : Centre{};
    const Centre yes = layout.count("dialog 110") ? layout.at("dialog 110") : Centre{};
    ASSERT_GE(quit.x, 0);
    ASSERT_GE(yes.x, 0);

    // SDL's dummy audio stands in for a sound card the test machine may not have.
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    KivoFolder folder("end-to-end");
    folder.Write("Zu_config.ini", "[CONFIG]\nSOUND_RATE = 44100\n[SCREEN_ADV]\nREFRESH_RATE = 60\n");
    folder.LinkDemoData(false);
    const pid_t pid = folder.Spawn({"-w"});
    ASSERT_GT(pid, 0);

    // Each round looks at the screen first: while the quit dialog shows (its Yes button drawn),
    // Yes is clicked; otherwise Escape skips the logo if it still plays and Quit is clicked, and
    // the round waits for the dialog to come in. A press before its button set waits for input
    // does nothing, so rounds repeat until the game has ended; Escape is never sent to the
    // dialog, which it would close. The bound only keeps a broken build from hanging the suite; it
    // is generous, as a loaded machine can take over a minute to bring the title up.
    int status = -1;
    bool exited = false;
    const auto ended = [&] { return exited || (exited = waitpid(pid, &status, WNOHANG) == pid); };
    const auto running = [&] { return !ended(); };
    // Under the test's own time limit, so that a run that never ends reports the game's output.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(7);
    const auto findWindow = [] {
        std::istringstream ids(Capture({"xdotool", "search", "--class", "kivo"}));
        std::string window;
        ids >> window;
        return window;
    };
    while (!ended() && std::chrono::steady_clock::now() < bound) {
        std::string window;
        // A loaded machine can take over a minute to show the window.
        if (!PollUntilWhile([&] { return !(window = findWindow()).empty(); }, running,
                            std::chrono::minutes(2), std::chrono::milliseconds(100)))
            continue;
        const auto dialogShown = [&] { return BlueButton(Pixel(window, yes)); };
        if (dialogShown()) {
            Click(window, yes, folder.FrameCounter());
            PollUntil(ended, std::chrono::seconds(2), std::chrono::milliseconds(100));
        } else {
            Capture({"xdotool", "mousemove", "--window", window, "600", "40"});
            Capture({"xdotool", "key", "Escape"});
            Click(window, quit, folder.FrameCounter());
            // Long enough for a loaded machine to bring the dialog in: an Escape sent while it
            // still comes in would close it again.
            PollUntilWhile(dialogShown, running, std::chrono::seconds(10),
                           std::chrono::milliseconds(100));
        }
    }
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(exited) << folder.Read("stderr.txt");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << folder.Read("stderr.txt");
    // The start-up made the save folder for the system data file.
    EXPECT_TRUE(std::filesystem::is_directory(folder.Dir() / "save"));
    // The frames it drew are counted where KIVO_FRAME_COUNTER named (the window tests key their
    // clicks to that count): the logo, the title and the dialog took many.
    EXPECT_GT(FramesPresented(folder.FrameCounter()), 10u);
}

}  // namespace
}  // namespace kivo::game::testing

// The kivo program plays the demo's opening scene under Xvfb, driven by xdotool: New Game on the
// title (at its centre in dat/demo-layout.txt) until the scene has shown its first background,
// Escape to the menu and back, then Ctrl held through the story with 1 and Enter at the choice,
// until the scene has ended and the title is back. The system data file, read by the Python reader, then
// holds the messages' read marks, the first background's event flag and the answer; Quit and Yes
// end the game.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "tests/game/core/KivoProgram.h"
#include "tests/game/core/XdotoolDriver.h"
#include "tests/support/Poll.h"

namespace kivo::game::testing {
namespace {

// Keys go to the focused window (events sent to a window directly are ignored by the program).
void Key(const std::string& key) {
    Capture({"xdotool", "key", key});
    Pause(60);
}

// The game window, focused (there is no window manager to do it), or empty while there is none.
std::string GameWindow() {
    std::istringstream ids(Capture({"xdotool", "search", "--class", "kivo"}));
    std::string window;
    ids >> window;
    if (!window.empty()) Capture({"xdotool", "windowfocus", window});
    return window;
}

// The Python reader's listing of the system data file, empty while there is none.
std::string ReadSystemData(const std::filesystem::path& file) {
    if (!std::filesystem::exists(file)) return "";
    return Capture({"python3", std::string(VR_SOURCE_DIR) + "/tests/game/core/read_system_data.py",
                    file.string()});
}

// Whether every word of want is on the listing's line that starts with key.
bool Lists(const std::string& listing, const std::string& key, const std::vector<std::string>& want) {
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, key.size() + 1, key + " ") != 0) continue;
        std::istringstream words(line);
        std::vector<std::string> have{std::istream_iterator<std::string>(words), {}};
        for (const std::string& w : want)
            if (std::find(have.begin(), have.end(), w) == have.end()) return false;
        return true;
    }
    return false;
}

TEST(AdvEndToEndTest, NewGamePlaysTheOpeningSceneBackToTheTitle) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
    ASSERT_NE(Capture({"xdotool", "version"}), "") << "xdotool is needed";
    const auto layout = ReadLayout();
    for (const char* id : {"title 1", "title 5", "dialog 110", "menu 91", "menu 93", "menu 95"})
        ASSERT_TRUE(layout.count(id)) << id;

    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    KivoFolder folder("adv-end-to-end");
    folder.Write("Zu_config.ini", "[CONFIG]\nSOUND_RATE = 44100\n[SCREEN_ADV]\nREFRESH_RATE = 60\n");
    folder.LinkDemoData(false);
    const pid_t pid = folder.Spawn({"-w"});
    ASSERT_GT(pid, 0);
    const std::filesystem::path system = folder.Dir() / "save" / "system.dat";
    const std::vector<std::string> marks = {"00000001", "00000002", "00000003", "00000004",
                                            "00000005", "00000006", "80010001"};

    // The bounds below only keep a broken build from hanging the suite; each phase repeats its
    // keys until the program shows that it got there.
    bool running = true;
    auto alive = [&] { return running && waitpid(pid, nullptr, WNOHANG) == 0; };
    std::string window;
    // New Game: skip the logo and press New Game until the scene has shown its first background
    // (the system data is written when the chapter title starts over the scene).
    std::string listing;
    // A loaded machine can take minutes to play the logo and bring the title up.
    const auto newGameBound = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    while (std::chrono::steady_clock::now() < newGameBound && alive() &&
           !Lists(listing, "flags", {"80010001"})) {
        window = GameWindow();
        if (window.empty()) {
            Pause(100);
            continue;
        }
        Key("Escape");
        Click(window, layout.at("title 1"));
        Pause(300);
        listing = ReadSystemData(system);
    }
    ASSERT_TRUE(Lists(listing, "flags", {"80010001"})) << listing << folder.Read("stderr.txt");

    // Past the chapter title, Escape asks for the menu; its Back button returns to the scene. Each
    // press waits for the menu to show or go, since one taken early (during the chapter title's
    // animation) is dropped and a fixed wait is too short on a busy machine.
    const auto menuShown = [&] {
        return BlueButton(Pixel(window, layout.at("menu 91"))) &&
               BlueButton(Pixel(window, layout.at("menu 93")));
    };
    // Each wait asks for two grabs a round, which a loaded machine takes a few hundred ms for.
    const auto within = [&](const std::function<bool()>& pred) {
        return PollUntilWhile(pred, alive, std::chrono::seconds(10),
                              std::chrono::milliseconds(100));
    };
    Click(window, layout.at("title 1"));
    bool menu = false;
    for (int round = 0; round < 60 && alive() && !menu; ++round) {
        Key("Escape");
        menu = within(menuShown);
    }
    ASSERT_TRUE(menu) << "Escape never opened the menu" << folder.Read("stderr.txt");
    bool back = false;
    for (int round = 0; round < 30 && alive() && !back; ++round) {
        Click(window, layout.at("menu 95"));
        back = within([&] { return !menuShown(); });
    }
    ASSERT_TRUE(back) << "Back never closed the menu" << folder.Read("stderr.txt");

    // Ctrl held skips through the story; 1 and Enter take the first answer at the choice.
    Capture({"xdotool", "keydown", "ctrl"});
    for (int round = 0; round < 300 && alive(); ++round) {
        Key("1");
        Key("Return");
        Pause(100);
        listing = ReadSystemData(system);
        if (Lists(listing, "flags", marks) && Lists(listing, "variables", {"30000010=1"})) break;
    }
    Capture({"xdotool", "keyup", "ctrl"});
    EXPECT_TRUE(Lists(listing, "flags", marks)) << listing;
    EXPECT_TRUE(Lists(listing, "variables", {"30000010=1"})) << listing;

    // Back on the title: Quit and Yes end the game.
    int status = -1;
    bool exited = false;
    for (int round = 0; round < 60 && !exited; ++round) {
        Capture({"xdotool", "mousemove", "--window", window, "600", "40"});
        Click(window, layout.at("title 5"));
        Click(window, layout.at("dialog 110"));
        exited = waitpid(pid, &status, WNOHANG) == pid;
        running = !exited;
    }
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(exited) << folder.Read("stderr.txt");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << folder.Read("stderr.txt");
}

}  // namespace
}  // namespace kivo::game::testing

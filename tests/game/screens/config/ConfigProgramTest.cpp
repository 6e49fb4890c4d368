// The kivo program on the demo data under Xvfb, driven by xdotool at the button centres of
// dat/demo-layout.txt: Configuration on the title, music level 522 and OK return to the title, and
// after Quit the system data file (read by the Python reader) holds the new music level and the
// text speed of the page table's defaults. Every outside tool runs under `timeout` and every wait
// is a bounded poll of the window's pixels, so a stuck program or tool fails the test instead of
// hanging it.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "tests/game/core/KivoProgram.h"
#include "tests/support/Poll.h"

namespace kivo::game::testing {
namespace {

using namespace std::chrono_literals;

// Runs a fixed command line (no outside input) with a time limit; its standard output.
std::string RunLimited(const std::string& command) {
    std::string out;
    FILE* p = popen(("timeout -k 1 5 " + command + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    std::array<char, 256> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0) out.append(buffer.data(), n);
    pclose(p);
    return out;
}

struct Point {
    int x = -1, y = -1;
};

// Button centres by "SET ID". An ID that two sets of one screen share (505 is Cancel and a
// General row) keeps every centre in the file's order under "SET ID #n", the first also as
// "SET ID".
std::map<std::string, Point> ReadLayout() {
    std::map<std::string, Point> centres;
    std::map<std::string, int> seen;
    std::ifstream in(std::string(VR_BIN_DIR) + "/dat/demo-layout.txt");
    std::string set;
    int id, x, y;
    while (in >> set >> id >> x >> y) {
        const std::string key = set + " " + std::to_string(id);
        const int n = seen[key]++;
        if (n == 0) centres[key] = Point{x, y};
        centres[key + " #" + std::to_string(n)] = Point{x, y};
    }
    return centres;
}

// The demo buttons are blue (#3060c0), lit under the pointer (#4a80f0), locked ones orange
// (#c08020); the title's background and the configuration panel stay below 128 in every channel.
bool Bright(const std::array<int, 3>& c) { return c[0] > 150 || c[2] > 150; }
bool Locked(const std::array<int, 3>& c) { return c[0] > 150 && c[2] < 100; }
bool Lit(const std::array<int, 3>& c) {
    return c[2] > 220 && c[0] >= 50 && c[0] <= 110 && c[1] >= 100 && c[1] <= 160;
}

class Window {
  public:
    // Only this run's window: other tests may run the program on the same display.
    // The game's frame counter file (KivoFolder::FrameCounter).
    void CountFramesIn(const std::string& counter) { frameCounter_ = counter; }
    bool Find(pid_t pid) {
        std::istringstream ids(RunLimited("xdotool search --onlyvisible --pid " + std::to_string(pid)));
        ids >> id_;
        return !id_.empty();
    }
    // Presses and releases the left button over p, then takes the pointer off the button again (a
    // button under the pointer shows its focus picture, not its state). The press waits until the
    // game has drawn the button lit, so the game has taken the pointer's move; the pointer leaves
    // once the game has presented two more frames, so a game that reads the pointer once a frame
    // sees the release over the button however slowly it runs; the next action waits until it has
    // drawn the button unlit again, so the game has taken the move off. A button that never
    // lights (hidden, or its screen still opening) is pressed anyway once the bound has passed:
    // the callers' own bounded retries see whether it took.
    void Click(const Point& p) const {
        RunLimited("xdotool mousemove --window " + id_ + " " + std::to_string(p.x) + " " + std::to_string(p.y));
        PollUntil([&] { return LitAt(p); }, 5s, 20ms);
        RunLimited("xdotool click 1");
        if (!frameCounter_.empty()) WaitFrames(frameCounter_, 2);
        RunLimited("xdotool mousemove --window " + id_ + " 630 470");
        PollUntil([&] { return !LitAt(p); }, 5s, 20ms);
    }
    // Keeps the window's picture as PATH (PNG); whether it was written.
    bool Keep(const std::string& path) const {
        RunLimited("import -window " + id_ + " png:" + path);
        return std::filesystem::exists(path);
    }
    void Key(const char* name) const { RunLimited(std::string("xdotool key --window ") + id_ + " " + name); }
    // A key to the focused window: there is no window manager, so the window is focused first.
    void FocusedKey(const char* name) const {
        RunLimited("xdotool windowfocus " + id_);
        RunLimited(std::string("xdotool key ") + name);
    }
    // The window's pixel at p (client coordinates); {-1, -1, -1} when the grab failed.
    std::array<int, 3> Pixel(const Point& p) const {
        const std::string rgb = Row(p.x, p.y, 1);
        if (rgb.size() != 3) return {-1, -1, -1};
        return {uint8_t(rgb[0]), uint8_t(rgb[1]), uint8_t(rgb[2])};
    }

  private:
    // Whether a pixel of the line through p, 60 to either side, has the lit face: one grab for
    // the line, which crosses the button's face beside its label (the letters are white, yellow
    // when lit) on the narrowest and the widest buttons alike. Only the button under the pointer
    // is lit.
    bool LitAt(const Point& p) const {
        const std::string rgb = Row(std::max(p.x - 60, 0), p.y, 121);
        for (size_t i = 0; i + 2 < rgb.size(); i += 3)
            if (Lit({uint8_t(rgb[i]), uint8_t(rgb[i + 1]), uint8_t(rgb[i + 2])})) return true;
        return false;
    }

    // The RGB bytes of `width` pixels of the window from (x, y) rightwards; empty when the grab
    // failed.
    std::string Row(int x, int y, int width) const {
        return RunLimited("import -window " + id_ + " -crop " + std::to_string(width) + "x1+" +
                          std::to_string(x) + "+" + std::to_string(y) + " +repage -depth 8 rgb:-");
    }

    std::string id_;
    std::string frameCounter_;
};

// A failing step keeps what the window showed in the build's shots folder, named in the message.
std::string KeepPicture(const Window& window, const std::string& name) {
    const std::filesystem::path shots = std::filesystem::path(VR_BIN_DIR).parent_path() / "shots";
    std::error_code error;
    std::filesystem::create_directories(shots, error);
    const std::string path = (shots / (name + ".png")).string();
    return window.Keep(path) ? "the window showed " + path : "no picture of the window";
}

TEST(KivoConfigProgramTest, MusicLevelAndOkReachTheSystemData) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
    ASSERT_NE(RunLimited("xdotool version"), "") << "xdotool is needed";
    auto layout = ReadLayout();
    for (const char* key : {"title 3", "title 5", "dialog 110", "config 500", "config 504", "config 522"})
        ASSERT_EQ(layout.count(key), 1u) << key;
    const Point configButton = layout["title 3"], quit = layout["title 5"], yes = layout["dialog 110"],
                generalTab = layout["config 500"], ok = layout["config 504"], music = layout["config 522"];

    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    KivoFolder folder("config");
    folder.Write("Zu_config.ini", "[CONFIG]\nSOUND_RATE = 44100\n[SCREEN_ADV]\nREFRESH_RATE = 60\n");
    folder.LinkDemoData(false);
    const pid_t pid = folder.Spawn({"-w"});
    ASSERT_GT(pid, 0);
    int status = -1;
    bool exited = false;
    const auto ended = [&] { return exited || (exited = waitpid(pid, &status, WNOHANG) == pid); };

    Window window;
    window.CountFramesIn(folder.FrameCounter());
    // Beside the button's label, whose letters are white.
    const Point musicSide{music.x - 20, music.y};
    const auto configShown = [&] { return Bright(window.Pixel(generalTab)); };
    const auto titleShown = [&] { return Bright(window.Pixel(configButton)) && !configShown(); };
    // Rounds that grab pixels or press take a few hundred ms on a loaded machine: the bounds
    // allow for that.
    bool reached = PollUntil([&] { return ended() || window.Find(pid); }, 60s, 100ms) && !ended();
    // The logo movie gives way to Escape; the title waits for input once its button is drawn.
    const auto escapeUntilTitle = [&] {
        window.Key("Escape");
        return ended() || titleShown();
    };
    reached = reached && PollUntil(escapeUntilTitle, 4min, 100ms) && !ended();
    EXPECT_TRUE(reached) << "the title never showed";
    // Each press is followed by a bounded wait for its effect before it is tried again: a press
    // during an opening animation is not taken, and a second one could land on the next screen.
    const auto pressUntil = [&](int presses, std::chrono::milliseconds wait,
                                const std::function<bool()>& shown,
                                const std::function<void()>& press) {
        for (int i = 0; i < presses; ++i) {
            press();
            if (PollUntil([&] { return ended() || shown(); }, wait, 100ms)) return !ended();
        }
        return false;
    };
    if (reached) reached = pressUntil(10, 10s, configShown, [&] { window.Click(configButton); });
    EXPECT_TRUE(reached) << "the configuration screen never showed";
    // The chosen level is shown locked.
    if (reached)
        reached = pressUntil(
            20, 2s, [&] { return Locked(window.Pixel(musicSide)); }, [&] { window.Click(music); });
    EXPECT_TRUE(reached) << "music level 522 was never chosen";
    if (reached)
        reached = pressUntil(10, 15s, titleShown, [&] {
            if (configShown()) window.Click(ok);
        });
    EXPECT_TRUE(reached) << "OK did not return to the title";
    if (reached)
        PollUntil(
            [&] {
                window.Click(quit);
                window.Click(yes);
                return ended();
            },
            4min, 100ms);
    if (!ended()) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(reached) << folder.Read("stderr.txt");
    ASSERT_TRUE(exited) << "the game did not end after Quit and Yes";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << folder.Read("stderr.txt");

    const std::string out = RunLimited("python3 " + std::string(VR_SOURCE_DIR) +
                                "/tests/game/core/read_system_data.py " +
                                (folder.Dir() / "save" / "system.dat").string());
    EXPECT_NE(out.find("8ebd77f5=2651"), std::string::npos) << "BgmVolume\n" << out;
    EXPECT_NE(out.find("96301e68=1"), std::string::npos) << "TextSpeed from Def_General\n" << out;
}

// Opened from the system menu during play, the Video tab is locked under its cover; the cover
// only dims it, so the General tab and Cancel beneath it still take their clicks. Cancel and the
// General page's slowest text speed (setting 2) share button id 505: both take their clicks, before and after
// the General page has been hidden and shown again.
TEST(KivoConfigProgramTest, LockedVideoTabIsLeftWithAClick) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
    ASSERT_NE(RunLimited("xdotool version"), "") << "xdotool is needed";
    auto layout = ReadLayout();
    for (const char* key : {"title 1", "title 3", "menu 91", "menu 93", "menu 95", "config 500",
                            "config 501", "config 505 #0", "config 505 #1", "config 507",
                            "config 525"})
        ASSERT_EQ(layout.count(key), 1u) << key;
    const Point newGame = layout["title 1"], titleConfig = layout["title 3"], menuConfig = layout["menu 93"],
                generalTab = layout["config 500"], videoTab = layout["config 501"];
    // Cancel shares its id with a General row: the one on the bottom line.
    const bool cancelFirst = layout["config 505 #0"].y > layout["config 505 #1"].y;
    const Point cancel = layout[cancelFirst ? "config 505 #0" : "config 505 #1"],
                slowText = layout[cancelFirst ? "config 505 #1" : "config 505 #0"],
                fastText = layout["config 507"];
    // Beside a row button's label, whose letters are white.
    const auto side = [](const Point& p) { return Point{p.x - 20, p.y}; };
    // A General-only button, on a line where the Video page has nothing.
    const Point generalOnly = layout["config 525"];
    // Inside a menu button, left of its label: the button's own blue.
    const auto blue = [](const std::array<int, 3>& c) { return c[2] > 150 && c[0] < 100; };
    const Point menuTop{layout["menu 91"].x - 90, layout["menu 91"].y},
        menuBottom{layout["menu 95"].x - 90, layout["menu 95"].y};

    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    KivoFolder folder("config-locked");
    folder.Write("Zu_config.ini", "[CONFIG]\nSOUND_RATE = 44100\n[SCREEN_ADV]\nREFRESH_RATE = 60\n");
    folder.LinkDemoData(false);
    const pid_t pid = folder.Spawn({"-w"});
    ASSERT_GT(pid, 0);
    int status = -1;
    bool exited = false;
    const auto ended = [&] { return exited || (exited = waitpid(pid, &status, WNOHANG) == pid); };

    Window window;
    window.CountFramesIn(folder.FrameCounter());
    const auto titleShown = [&] { return Bright(window.Pixel(titleConfig)) && Bright(window.Pixel(newGame)); };
    const auto menuShown = [&] { return blue(window.Pixel(menuTop)) && blue(window.Pixel(menuBottom)); };
    const auto configShown = [&] { return Bright(window.Pixel(generalTab)) && Bright(window.Pixel(videoTab)); };
    const auto generalShown = [&] { return configShown() && Bright(window.Pixel(generalOnly)); };
    const auto videoShown = [&] { return configShown() && !Bright(window.Pixel(generalOnly)); };
    const auto step = [&](const std::function<void()>& act, const std::function<bool()>& done, int tries) {
        for (int i = 0; i < tries && !ended(); ++i) {
            act();
            if (PollUntil([&] { return ended() || done(); }, 3s, 100ms)) return !ended();
        }
        return false;
    };

    bool reached = PollUntil([&] { return ended() || window.Find(pid); }, 60s, 100ms) && !ended();
    reached = reached && step([&] { window.FocusedKey("Escape"); }, titleShown, 30);
    EXPECT_TRUE(reached) << "the title never showed";
    // New Game, then Escape in the scene until the system menu is up.
    reached = reached && step([&] { window.Click(newGame); }, [&] { return !titleShown(); }, 10);
    // The menu counts as up when it still shows after three more frames: the scene coming in
    // after the title can pass through the menu's blue at both places for a moment.
    const auto menuUp = [&] {
        if (!menuShown()) return false;
        WaitFrames(folder.FrameCounter(), 3);
        return menuShown();
    };
    reached = reached && step([&] { window.FocusedKey("Escape"); }, menuUp, 30);
    EXPECT_TRUE(reached) << "the system menu never showed during play";
    // Where the menu is not up (yet, or no longer), Escape brings it first.
    reached = reached && step([&] {
        if (menuUp())
            window.Click(menuConfig);
        else
            window.FocusedKey("Escape");
    }, generalShown, 10);
    EXPECT_TRUE(reached) << "the configuration screen never showed from the menu\n"
                         << KeepPicture(window, "config-locked-no-config");
    // The chosen text speed is shown locked; the slow one is 505, Cancel's id.
    const auto choose = [&](const Point& p) {
        return step([&] { window.Click(p); }, [&] { return Locked(window.Pixel(side(p))); }, 10);
    };
    reached = reached && choose(fastText) && choose(slowText);
    EXPECT_TRUE(reached) << "the slow text speed (505, as Cancel) did not take its click\n"
                         << folder.Read("stderr.txt");
    reached = reached && step([&] { window.Click(videoTab); }, videoShown, 10);
    EXPECT_TRUE(reached) << "the Video tab never showed";
    reached = reached && step([&] { window.Click(generalTab); }, generalShown, 10);
    EXPECT_TRUE(reached) << "the General tab did not take its click over the locked Video tab";
    reached = reached && step([&] { window.Click(videoTab); }, videoShown, 10);
    reached = reached && step([&] { window.Click(cancel); }, [&] { return !configShown(); }, 10);
    EXPECT_TRUE(reached) << "Cancel did not close the screen from the locked Video tab";
    if (!ended()) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_FALSE(exited && WIFEXITED(status)) << "the game ended on its own: " << folder.Read("stderr.txt");
}

}  // namespace
}  // namespace kivo::game::testing

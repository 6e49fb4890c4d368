// The kivo program plays the demo's opening scene under Xvfb, driven by xdotool: New Game on the
// title (at its centre in dat/demo-layout.txt) until the scene has shown its first background,
// Escape to the menu and back, then Ctrl held through the story with 1 and Enter at the choice,
// until the scene has ended on the ship's map. The system data file, read by the Python reader,
// then holds the messages' read marks, the first background's event flag and the answer; the
// map's menu leads to the title, and Quit and Yes end the game.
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

// Keys go to the focused window (events sent to a window directly are ignored by the program);
// there is no window manager to focus it, and a focus asked for before the window was mapped
// did not take, so each key focuses it first.
void Key(const std::string& window, const std::string& key) {
    Capture({"xdotool", "windowfocus", window});
    Capture({"xdotool", "key", key});
}

// The game window, or empty while there is none.
std::string GameWindow() {
    std::istringstream ids(Capture({"xdotool", "search", "--onlyvisible", "--class", "kivo"}));
    std::string window;
    ids >> window;
    return window;
}

// The Python reader's listing of the system data file, empty while there is none.
std::string ReadSystemData(const std::filesystem::path& file) {
    if (!std::filesystem::exists(file)) return "";
    return Capture({"python3", std::string(VR_SOURCE_DIR) + "/tests/game/core/read_system_data.py",
                    file.string()});
}

// The window's whole picture as RGB bytes; empty when the grab failed.
std::string Picture(const std::string& window) {
    return Capture({"import", "-window", window, "-depth", "8", "rgb:-"});
}
// Whether two pictures differ by more than a few pixels (a blinking marker or the like).
bool Differ(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return true;
    size_t pixels = 0;
    for (size_t i = 0; i + 2 < a.size(); i += 3)
        if (a.compare(i, 3, b, i, 3) != 0 && ++pixels > 200) return true;
    return false;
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
    // A check that fails part way leaves no game running behind it.
    struct Reaper {
        pid_t pid;
        bool* reaped;
        ~Reaper() {
            if (*reaped) return;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    };
    bool reaped = false;
    const Reaper reaper{pid, &reaped};
    const std::filesystem::path system = folder.Dir() / "save" / "system.dat";
    const std::vector<std::string> marks = {"00000001", "00000002", "00000003", "00000004",
                                            "00000005", "00000006", "80010003"};

    // The bounds below only keep a broken build from hanging the suite; each phase repeats its
    // keys until the program shows that it got there.
    bool running = true;
    auto alive = [&] { return running && waitpid(pid, nullptr, WNOHANG) == 0; };
    std::string window;
    ASSERT_TRUE(PollUntilWhile([&] { return !(window = GameWindow()).empty(); }, alive,
                               std::chrono::minutes(2), std::chrono::milliseconds(100)))
        << "no game window" << folder.Read("stderr.txt");
    // The logo movie gives way to Escape; the title waits for input once its button is drawn. A
    // loaded machine can take minutes to play the logo and bring the title up.
    const auto titleShown = [&] { return ButtonShown(window, layout.at("title 1")); };
    ASSERT_TRUE(PollUntilWhile(
        [&] {
            Key(window, "Escape");
            return titleShown();
        },
        alive, std::chrono::minutes(4), std::chrono::milliseconds(100)))
        << "the title never showed" << folder.Read("stderr.txt");
    // New Game until the scene has shown its first background, the harbour (background 3; the
    // system data is written when the chapter title starts over the scene). A click while the title still comes in is not
    // taken: it is given again while the title shows.
    std::string listing;
    const auto sceneStarted = [&] {
        listing = ReadSystemData(system);
        return Lists(listing, "flags", {"80010003"});
    };
    for (int round = 0; round < 20 && alive() && !sceneStarted(); ++round) {
        if (titleShown()) Click(window, layout.at("title 1"), folder.FrameCounter());
        PollUntilWhile(sceneStarted, alive, std::chrono::seconds(15),
                       std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(Lists(listing, "flags", {"80010003"}))
        << "New Game never started the scene\n" << listing << folder.Read("stderr.txt");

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
    Click(window, layout.at("title 1"), folder.FrameCounter());
    bool menu = false;
    for (int round = 0; round < 60 && alive() && !menu; ++round) {
        Key(window, "Escape");
        menu = within(menuShown);
    }
    ASSERT_TRUE(menu) << "Escape never opened the menu" << folder.Read("stderr.txt");
    bool back = false;
    for (int round = 0; round < 30 && alive() && !back; ++round) {
        Click(window, layout.at("menu 95"), folder.FrameCounter());
        back = within([&] { return !menuShown(); });
    }
    ASSERT_TRUE(back) << "Back never closed the menu" << folder.Read("stderr.txt");

    // Ctrl held skips through the story; 1 and Enter take the first answer at the choice. Keys
    // the choice is not ready for are dropped, so they are pressed again each time the game has
    // drawn something new, or after a bounded wait when it has not (the choice waits for them).
    const auto storyDone = [&] {
        listing = ReadSystemData(system);
        return Lists(listing, "flags", marks) && Lists(listing, "variables", {"30000010=1"});
    };
    Capture({"xdotool", "keydown", "ctrl"});
    for (int round = 0; round < 300 && alive() && !storyDone(); ++round) {
        const std::string before = Picture(window);
        Key(window, "1");
        Key(window, "Return");
        PollUntilWhile([&] { return Differ(before, Picture(window)); }, alive,
                       std::chrono::seconds(3), std::chrono::milliseconds(50));
    }
    Capture({"xdotool", "keyup", "ctrl"});
    EXPECT_TRUE(Lists(listing, "flags", marks)) << listing;
    EXPECT_TRUE(Lists(listing, "variables", {"30000010=1"})) << listing;

    // The scene ends on the ship's map (its captain's cabin lit, #c08020, left of the room's
    // label); Escape opens its menu, whose Title and Yes lead back to the title.
    ASSERT_TRUE(layout.count("map 10") && layout.count("menu 94"));
    const Centre cabin{layout.at("map 10").x - 60, layout.at("map 10").y};
    const auto mapShown = [&] {
        const auto c = Pixel(window, cabin);
        return c[0] > 160 && c[1] > 100 && c[1] < 160 && c[2] < 80;
    };
    EXPECT_TRUE(within([&] { return mapShown(); }) || within([&] { return mapShown(); }))
        << "the story did not reach the ship's map";
    // One step at a time: an Escape that reached the title would ask to quit the game.
    const Centre title{layout.at("menu 94").x - 90, layout.at("menu 94").y};
    const auto mapMenuShown = [&] { return BlueButton(Pixel(window, title)); };
    // Left of the yes button's label, where the title has none of its own buttons.
    const Centre askYes{layout.at("dialog 110").x - 40, layout.at("dialog 110").y};
    const auto askShown = [&] { return BlueButton(Pixel(window, askYes)); };
    const auto until = [&](const std::function<void()>& act, const std::function<bool()>& done) {
        for (int round = 0; round < 20 && alive(); ++round) {
            act();
            if (within(done)) return true;
        }
        return false;
    };
    ASSERT_TRUE(until([&] { Key(window, "Escape"); }, mapMenuShown)) << "no menu on the map";
    ASSERT_TRUE(until([&] { Click(window, layout.at("menu 94"), folder.FrameCounter()); }, askShown))
        << "the menu's Title asked nothing";
    ASSERT_TRUE(until([&] { Click(window, layout.at("dialog 110"), folder.FrameCounter()); },
                      [&] { return titleShown() && !askShown(); }))
        << "the map's menu did not lead back to the title" << folder.Read("stderr.txt");

    // Back on the title: Quit, then Yes once the dialog shows, end the game. Each press waits,
    // bounded, for its effect before it is given again.
    int status = -1;
    bool exited = false;
    const auto ended = [&] {
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
        running = !exited;
        return exited;
    };
    const auto going = [&] { return !ended(); };
    const Centre yes = layout.at("dialog 110");
    const auto dialogShown = [&] { return BlueButton(Pixel(window, yes)); };
    for (int round = 0; round < 60 && !ended(); ++round) {
        if (dialogShown()) {
            Click(window, yes, folder.FrameCounter());
            PollUntil(ended, std::chrono::seconds(10), std::chrono::milliseconds(100));
        } else {
            Click(window, layout.at("title 5"), folder.FrameCounter());
            PollUntilWhile(dialogShown, going, std::chrono::seconds(10),
                           std::chrono::milliseconds(100));
        }
    }
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    reaped = true;
    ASSERT_TRUE(exited) << folder.Read("stderr.txt");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << folder.Read("stderr.txt");
}

// The white of letters (each channel 200 or more) in a region of a window picture of the given
// width; the message window's frame and buttons are blue, the face beside the text skin-coloured.
size_t WhitePixels(const std::string& rgb, int width, int x0, int y0, int x1, int y1) {
    size_t n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
            if (i + 2 < rgb.size() && uint8_t(rgb[i]) >= 200 && uint8_t(rgb[i + 1]) >= 200 &&
                uint8_t(rgb[i + 2]) >= 200)
                ++n;
        }
    return n;
}

// The configuration screen resets the device when it opens, which the story's text objects live
// through: from the first message, Escape, 設定 (menu 93) and then OK, and again Cancel, bring
// the story back with its message and speaker's name drawn as before (letters' pixels in the
// message window) and nothing left at the top-left corner, where glyphs made again lost their
// places once.
TEST(AdvEndToEndTest, TheConfigurationScreenGivesTheStoryItsTextBack) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
    ASSERT_NE(Capture({"xdotool", "version"}), "") << "xdotool is needed";
    const auto layout = ReadLayout();
    for (const char* id : {"title 1", "menu 91", "menu 93", "config 504"})
        ASSERT_TRUE(layout.count(id)) << id;
    // Cancel is the configuration screen's 505 on OK's row (a page's own 505 sits elsewhere).
    const Centre ok = layout.at("config 504");
    Centre cancel;
    {
        std::ifstream in(std::string(VR_BIN_DIR) + "/dat/demo-layout.txt");
        std::string set;
        int id, x, y;
        while (in >> set >> id >> x >> y)
            if (set == "config" && id == 505 && y == ok.y) cancel = Centre{x, y};
    }
    ASSERT_GE(cancel.x, 0) << "no Cancel on OK's row";

    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    KivoFolder folder("adv-config-text");
    folder.Write("Zu_config.ini", "[CONFIG]\nSOUND_RATE = 44100\n[SCREEN_ADV]\nREFRESH_RATE = 60\n");
    folder.LinkDemoData(false);
    const pid_t pid = folder.Spawn({"-w"});
    ASSERT_GT(pid, 0);
    // A check that fails part way leaves no game running behind it.
    bool reaped = false;
    struct Reaper {
        pid_t pid;
        bool* reaped;
        ~Reaper() {
            if (*reaped) return;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reaper{pid, &reaped};
    int status = -1;
    const auto alive = [&] {
        if (!reaped && waitpid(pid, &status, WNOHANG) == pid) reaped = true;
        return !reaped;
    };
    const auto within = [&](const std::function<bool()>& pred, std::chrono::seconds bound) {
        return PollUntilWhile(pred, alive, bound, std::chrono::milliseconds(100));
    };
    std::string window;
    ASSERT_TRUE(within([&] { return !(window = GameWindow()).empty(); }, std::chrono::seconds(120)))
        << "no game window" << folder.Read("stderr.txt");
    const auto titleShown = [&] { return ButtonShown(window, layout.at("title 1")); };
    ASSERT_TRUE(within(
        [&] {
            Key(window, "Escape");
            return titleShown();
        },
        std::chrono::seconds(240)))
        << "the title never showed" << folder.Read("stderr.txt");

    // The message's letters and the speaker's name, and the corner above the place caption.
    constexpr int kWidth = 640;
    struct Counts {
        size_t text = 0, corner = 0;
    };
    const auto counts = [&] {
        const std::string rgb = Picture(window);
        return Counts{WhitePixels(rgb, kWidth, 30, 343, 540, 405), WhitePixels(rgb, kWidth, 0, 0, 10, 14)};
    };
    // New Game until the scene has started (the system data is written when the chapter title
    // starts over it), then a click past the chapter title, again only while no letter shows (a
    // click taken during the title's animation is dropped; one on the message would advance it),
    // until the first message is all there: its letters counted alike twice, the game having
    // drawn 30 frames between.
    const std::filesystem::path system = folder.Dir() / "save" / "system.dat";
    const auto sceneStarted = [&] { return Lists(ReadSystemData(system), "flags", {"80010003"}); };
    ASSERT_TRUE(within(
        [&] {
            if (titleShown()) Click(window, layout.at("title 1"), folder.FrameCounter());
            return within(sceneStarted, std::chrono::seconds(15));
        },
        std::chrono::seconds(240)))
        << "New Game never started the scene" << folder.Read("stderr.txt");
    Counts before;
    const auto messageAtRest = [&] {
        const Counts a = counts();
        if (a.text < 300) return false;
        WaitFrames(folder.FrameCounter(), 30);
        before = counts();
        return before.text == a.text;
    };
    ASSERT_TRUE(within(
        [&] {
            if (counts().text == 0) Click(window, layout.at("title 1"), folder.FrameCounter());
            return within(messageAtRest, std::chrono::seconds(15));
        },
        std::chrono::seconds(240)))
        << "the first message never showed" << folder.Read("stderr.txt");
    EXPECT_EQ(before.corner, 0u);

    const auto menuShown = [&] {
        return BlueButton(Pixel(window, layout.at("menu 91"))) &&
               BlueButton(Pixel(window, layout.at("menu 93")));
    };
    const auto configShown = [&] {
        return BlueButton(Pixel(window, ok)) && BlueButton(Pixel(window, cancel));
    };
    for (const auto& [name, button] : {std::pair{"OK", ok}, std::pair{"Cancel", cancel}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(within(
            [&] {
                Key(window, "Escape");
                return within(menuShown, std::chrono::seconds(10));
            },
            std::chrono::seconds(120)))
            << "Escape never opened the menu" << folder.Read("stderr.txt");
        ASSERT_TRUE(within(
            [&] {
                Click(window, layout.at("menu 93"), folder.FrameCounter());
                return within(configShown, std::chrono::seconds(10));
            },
            std::chrono::seconds(120)))
            << "設定 never opened the configuration screen" << folder.Read("stderr.txt");
        ASSERT_TRUE(within(
            [&] {
                Click(window, button, folder.FrameCounter());
                return within([&] { return !configShown() && !menuShown(); },
                              std::chrono::seconds(10));
            },
            std::chrono::seconds(120)))
            << name << " never closed the configuration screen" << folder.Read("stderr.txt");
        // The story is back once its letters are: all of them, bounded only against a hang.
        Counts after;
        within(
            [&] {
                after = counts();
                return after.text == before.text;
            },
            std::chrono::seconds(20));
        EXPECT_EQ(after.text, before.text);
        EXPECT_EQ(after.corner, 0u);
    }
    ASSERT_TRUE(alive()) << folder.Read("stderr.txt");
    kill(pid, SIGTERM);
    EXPECT_TRUE(PollUntil([&] { return !alive(); }, std::chrono::seconds(60),
                          std::chrono::milliseconds(100)));
    EXPECT_TRUE(reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0) << folder.Read("stderr.txt");
}

}  // namespace
}  // namespace kivo::game::testing

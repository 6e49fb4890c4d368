// The kivo program on the demo data under Xvfb: each text speed of the configuration screen,
// chosen from the title, paces the reveal of the opening scene's first message as its label says.
// A fresh game shows 普通 (the default, text speed 1) as the chosen one. The reveal is timed by
// the game's own clock (KIVO_FRAME_COUNTER), read around every grab of the message's lines, so a
// loaded machine that draws fewer frames measures the same time.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/game/core/KivoProgram.h"
#include "tests/game/core/XdotoolDriver.h"
#include "tests/support/Poll.h"

namespace kivo::game::testing {
// A named namespace: the unity batch shares file-local names with the other end-to-end test.
namespace text_speed {

using namespace std::chrono_literals;

std::string GameWindow() {
    std::istringstream ids(Capture({"xdotool", "search", "--onlyvisible", "--class", "kivo"}));
    std::string window;
    ids >> window;
    return window;
}
void Key(const std::string& window, const std::string& key) {
    Capture({"xdotool", "windowfocus", window});
    Capture({"xdotool", "key", key});
}

// The message's two lines in the prompt window (text from x 110, y 352, 28 apart), left of the
// mini face: the count of their white letter pixels.
int LetterPixels(const std::string& window) {
    const std::string rgb = Capture({"import", "-window", window, "-crop", "430x56+110+352", "+repage",
                                     "-depth", "8", "rgb:-"});
    int n = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        if (uint8_t(rgb[i]) > 200 && uint8_t(rgb[i + 1]) > 200 && uint8_t(rgb[i + 2]) > 200) ++n;
    return rgb.size() == 430u * 56u * 3u ? n : -1;
}

// Locked (chosen) buttons are orange (#c08020), beside their label.
bool Locked(const std::array<int, 3>& c) { return c[0] > 150 && c[2] < 100; }

// How long the message took to come in by the game's clock: the bounds of the time from its
// first letters to its last ones, from grabs each bracketed by two readings of the clock.
struct Reveal {
    double atLeast = -1, atMost = -1;  // ms
    int letters = 0;                    // of the whole message
    int firstLetters = 0;               // in the first grab that had any
    std::string failed;                 // where the play stopped, when it did
};

class Game {
  public:
    explicit Game(const std::string& tag) : folder_(tag) {
        ::setenv("SDL_AUDIODRIVER", "dummy", 0);
        folder_.Write("Zu_config.ini", "[CONFIG]\nSOUND_RATE = 44100\n[SCREEN_ADV]\nREFRESH_RATE = 60\n");
        folder_.LinkDemoData(false);
        pid_ = folder_.Spawn({"-w"});
    }
    ~Game() {
        if (pid_ > 0 && !Ended()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Ended() {
        if (!exited_ && pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
        return exited_ || pid_ <= 0;
    }
    bool Start() {
        if (!PollUntilWhile([&] { return !(window_ = GameWindow()).empty(); }, [&] { return !Ended(); },
                            2min, 100ms))
            return false;
        return Until([&] { Key(window_, "Escape"); }, [&] { return TitleShown(); }, 240, 1s);
    }
    // Acts, then waits (bounded) for done; again up to `tries` times.
    bool Until(const std::function<void()>& act, const std::function<bool()>& done, int tries,
               std::chrono::milliseconds wait = 10s) {
        for (int i = 0; i < tries && !Ended(); ++i) {
            act();
            if (PollUntilWhile(done, [&] { return !Ended(); }, wait, 100ms)) return true;
        }
        return false;
    }
    void Click(const std::string& id) { kivo::game::testing::Click(window_, layout_.at(id), folder_.FrameCounter()); }
    std::array<int, 3> Beside(const std::string& id) {
        const Centre c = layout_.at(id);
        return Pixel(window_, Centre{c.x - 20, c.y});
    }
    bool TitleShown() { return ButtonShown(window_, layout_.at("title 1")) && ButtonShown(window_, layout_.at("title 5")); }
    bool ConfigShown() { return ButtonShown(window_, layout_.at("config 500")) && ButtonShown(window_, layout_.at("config 504")); }
    // The scene's message window: its menu button, left of its label.
    bool WindowShown() { return BlueButton(Pixel(window_, Centre{114, 455})); }

    // From the title, New Game and the chapter title; the first message's reveal timed as it
    // comes in. The pointer rests aside: a button under it would change no letters, but keeps
    // the window's buttons unlit.
    Reveal TimeFirstMessage() {
        Reveal r;
        r.failed = "New Game did not leave the title";
        if (!Until([&] { Click("title 1"); }, [&] { return !TitleShown(); }, 10)) return r;
        // The chapter title (black, but for its name across the middle) covers the scene and
        // waits for a key; the message window comes in after it.
        const auto black = [](const std::array<int, 3>& c) { return c[0] < 10 && c[1] < 10 && c[2] < 10; };
        const auto chapterShown = [&] {
            if (!black(Pixel(window_, Centre{5, 5})) || !black(Pixel(window_, Centre{114, 455})))
                return false;
            const std::string name = Row(window_, 160, 240, 320);
            for (size_t i = 0; i + 2 < name.size(); i += 3)
                if (uint8_t(name[i]) > 200 && uint8_t(name[i + 1]) > 200 && uint8_t(name[i + 2]) > 200)
                    return true;
            return false;
        };
        r.failed = "no chapter title";
        if (!PollUntilWhile(chapterShown, [&] { return !Ended(); }, 60s, 50ms)) return r;
        r.failed = "no message window after the chapter title";
        if (!Until([&] { Key(window_, "Return"); }, [&] { return !chapterShown() && WindowShown(); }, 30,
                   3s))
            return r;
        r.failed = "the message's letters did not settle";
        struct Grab {
            double before, after;
            int letters;
        };
        std::vector<Grab> grabs;
        const std::string counter = folder_.FrameCounter();
        // Grabs until the letters have stayed the same for a second of the game's clock after
        // the first ones showed.
        const auto settled = [&] {
            const double before = GameClockMs(counter);
            const int n = LetterPixels(window_);
            grabs.push_back({before, GameClockMs(counter), n});
            size_t first = 0;
            while (first < grabs.size() && grabs[first].letters <= 0) ++first;
            if (first == grabs.size()) return false;
            const Grab& last = grabs.back();
            for (size_t i = grabs.size(); i-- > first;)
                if (grabs[i].letters != last.letters) return last.before - grabs[i].after > 1000.0;
            return false;
        };
        if (!PollUntilWhile(settled, [&] { return !Ended(); }, 60s, 20ms)) {
            Capture({"import", "-window", window_, "png:/tmp/text-speed-failed.png"});
            r.failed += " (" + std::to_string(grabs.size()) + " grabs, last " +
                        std::to_string(grabs.empty() ? -2 : grabs.back().letters) + " letter pixels)";
            return r;
        }
        r.failed.clear();
        size_t first = 0;
        while (grabs[first].letters <= 0) ++first;
        const int whole = grabs.back().letters;
        size_t full = first;
        while (grabs[full].letters != whole) ++full;
        r.letters = whole;
        r.firstLetters = grabs[first].letters;
        // The first letters came after the grab before them began and before their own grab ended;
        // the last ones likewise.
        // Letters in the very first grab give no start: the reveal's length is then unknown
        // above (the whole message may have come in at once, or over a long wait before it).
        const double firstFrom = first > 0 ? grabs[first - 1].before : -1e9;
        const double firstTo = grabs[first].after;
        const double fullFrom = grabs[full - (full > first ? 1 : 0)].before, fullTo = grabs[full].after;
        r.atLeast = full > first ? std::max(0.0, fullFrom - firstTo) : 0.0;
        r.atMost = fullTo - firstFrom;
        return r;
    }
    // Escape, the menu's Title and Yes: back on the title.
    bool BackToTitle() {
        return Until(
            [&] {
                if (ButtonShown(window_, layout_.at("dialog 110")))
                    Click("dialog 110");
                else if (BlueButton(Pixel(window_, Centre{layout_.at("menu 94").x - 90, layout_.at("menu 94").y})))
                    Click("menu 94");
                else
                    Key(window_, "Escape");
            },
            [&] { return TitleShown(); }, 30, 5s);
    }
    bool Quit() {
        Until(
            [&] {
                if (ButtonShown(window_, layout_.at("dialog 110")))
                    Click("dialog 110");
                else
                    Click("title 5");
            },
            [&] { return Ended(); }, 30, 5s);
        return exited_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
    }
    const std::string& Window() const { return window_; }
    std::string Err() const { return folder_.Read("stderr.txt"); }
    const std::map<std::string, Centre>& Layout() const { return layout_; }

  private:
    KivoFolder folder_;
    std::map<std::string, Centre> layout_ = ReadLayout();
    std::string window_;
    pid_t pid_ = 0;
    int status_ = -1;
    bool exited_ = false;
};

TEST(TextSpeedEndToEndTest, EachLabelledSpeedPacesTheRevealAsItSays) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
    ASSERT_NE(Capture({"xdotool", "version"}), "") << "xdotool is needed";
    Game game("text-speed");
    ASSERT_TRUE(game.Start()) << "the title never showed" << game.Err();

    // The speeds by their buttons, as labelled: 505 遅い, 506 普通, 507 速い. The first message has
    // 20 characters on two lines; the reveal gives each of them the pace of the setting the
    // button stands for (2: 100 ms, 1: 47 ms, 0: at once).
    const struct {
        const char* button;
        const char* label;
        double lowMs, highMs;
    } speeds[] = {{"config 506", "普通", 600, 1600}, {"config 505", "遅い", 1500, 3200},
                  {"config 507", "速い", 0, 200}};
    std::map<std::string, Reveal> reveals;
    bool first = true;
    for (const auto& speed : speeds) {
        SCOPED_TRACE(speed.label);
        ASSERT_TRUE(game.Until([&] { game.Click("title 3"); }, [&] { return game.ConfigShown(); }, 10))
            << "the configuration screen never showed";
        if (first) {
            // A fresh game: text speed 1, shown as 普通.
            EXPECT_TRUE(PollUntil([&] { return Locked(game.Beside("config 506")); }, 10s, 100ms))
                << "普通 is not shown chosen in a fresh game";
            const bool slowLocked = Locked(game.Beside("config 507"));
            EXPECT_FALSE(slowLocked) << "速い is shown chosen in a fresh game";
            first = false;
        }
        // 505 is also Cancel's number: the row's own button is the one on the speed line.
        ASSERT_TRUE(game.Until([&] { game.Click(speed.button); }, [&] { return Locked(game.Beside(speed.button)); }, 10))
            << "the speed button did not take its click";
        ASSERT_TRUE(game.Until([&] { game.Click("config 504"); }, [&] { return game.TitleShown(); }, 10))
            << "OK did not return to the title";
        const Reveal r = game.TimeFirstMessage();
        ASSERT_GT(r.letters, 0) << r.failed << "\n" << game.Err();
        reveals[speed.label] = r;
        EXPECT_LE(r.atLeast, speed.highMs) << "shortest reveal " << r.atLeast << " ms";
        EXPECT_GE(r.atMost, speed.lowMs) << "longest reveal " << r.atMost << " ms";
        ASSERT_TRUE(game.BackToTitle()) << "the scene's menu did not lead back to the title";
    }
    // At once: the first grab with letters has the whole message (the window's fade-in may
    // still add a few pixels of its own).
    EXPECT_GE(reveals["速い"].firstLetters, reveals["速い"].letters * 95 / 100);
    // The slower label takes longer: its shortest reveal beyond the other's longest.
    EXPECT_GT(reveals["遅い"].atLeast, reveals["普通"].atMost);
    for (const auto& [label, r] : reveals)
        std::printf("%s: revealed in %.0f to %.0f ms of the game's clock\n", label.c_str(), r.atLeast,
                    r.atMost);
    EXPECT_TRUE(game.Quit()) << game.Err();
}

}  // namespace text_speed
}  // namespace kivo::game::testing

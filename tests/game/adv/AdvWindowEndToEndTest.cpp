// The kivo program on the demo data under Xvfb, the opening scene's message window as a player
// meets it. Each text speed of the configuration screen, chosen from the title, paces the reveal
// of the first message as its label says, and a fresh game shows 普通 (the default, text speed 1)
// as the chosen one; the reveal is timed by the game's own clock (KIVO_FRAME_COUNTER), read around
// every grab of the message's lines, so a loaded machine measures the same time. The reveal
// shows at most two new characters per update, so a game starved to a few frames a second takes
// longer by its clock than its pace says: each update's time is counted towards the pace only up
// to two characters' worth (the updates are read from the same file as the game makes them).
// Each button of the message window does what its label says, and the window offers no button
// without an action.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/game/core/KivoProgram.h"
#include "tests/game/core/XdotoolDriver.h"
#include "tests/support/Poll.h"

namespace kivo::game::testing {
// A named namespace: the unity batch shares file-local names with the other end-to-end test.
namespace adv_window {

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
// A button's own face (#3060c0): neither the lit face, nor the blue of the window's border
// blended with its shade, nor a background as blue as a button's (the opening deck's sky reads
// (92, 139, 186) where the window's menu button is).
bool ButtonFace(const std::array<int, 3>& c) {
    return std::abs(c[0] - 0x30) < 16 && std::abs(c[1] - 0x60) < 16 && std::abs(c[2] - 0xc0) < 16;
}

// The game's update steps as it makes them: the clock in the frame counter's file (bytes 8 to 15,
// microseconds) read every millisecond from a thread of its own; each rise of the clock is one
// update's time, or those of the frames presented meanwhile when the reader was late.
class UpdateSteps {
  public:
    struct Step {
        uint64_t fromUs, toUs;
        uint64_t updates;  // at least one
    };
    explicit UpdateSteps(const std::string& counter)
        : fd_(::open(counter.c_str(), O_RDONLY | O_CLOEXEC)), reader_([this] { Read(); }) {}
    ~UpdateSteps() {
        stop_ = true;
        reader_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    // The game's time within (fromMs, toMs] of its clock, each update counted up to `capMs` (no
    // cap when it is 0), and the updates that fell there. With `butLast`, the last update there
    // is left out: the clock read before a grab may already hold an update whose picture the
    // grab does not show yet (the clock rises before the frame is drawn and presented).
    double CountedMs(double fromMs, double toMs, double capMs, bool butLast,
                     uint64_t* updates = nullptr) const {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::pair<double, uint64_t>> counted;  // per step: its time, its updates
        for (const Step& s : steps_) {
            const double in = std::min(s.toUs / 1000.0, toMs) - std::max(s.fromUs / 1000.0, fromMs);
            if (in <= 0) continue;
            counted.push_back({capMs > 0 ? std::min(in, capMs * double(s.updates)) : in, s.updates});
        }
        if (butLast && !counted.empty()) counted.pop_back();
        double ms = 0;
        uint64_t n = 0;
        for (const auto& [t, u] : counted) {
            ms += t;
            n += u;
        }
        if (updates) *updates = n;
        return ms;
    }

  private:
    void Read() {
        uint64_t lastFrames = 0, lastClock = 0;
        bool first = true;
        while (!stop_) {
            uint64_t words[2];
            if (fd_ >= 0 && ::pread(fd_, words, sizeof words, 0) == ssize_t(sizeof words)) {
                if (first) {
                    lastFrames = words[0];
                    lastClock = words[1];
                    first = false;
                } else if (words[1] != lastClock) {
                    // Read between an update and its present, the count is one short: one
                    // update at least.
                    const uint64_t presented = words[0] - lastFrames;
                    const std::lock_guard<std::mutex> lock(mutex_);
                    steps_.push_back({lastClock, words[1], std::max<uint64_t>(presented, 1)});
                    lastFrames = words[0];
                    lastClock = words[1];
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    int fd_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<Step> steps_;
    std::thread reader_;
};

// How long the message took to come in by the game's clock: the bounds of the time from its
// first letters to its last ones, from grabs each bracketed by two readings of the clock.
struct Reveal {
    double atLeast = -1, atMost = -1;  // ms
    // The same spans with each update counted up to two characters' time of the pace asked for
    // (all of it when the text comes at once), and the updates in the shorter span.
    double pacedAtLeast = -1, pacedAtMost = -1;
    uint64_t updates = 0;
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

    // From the title, New Game and the chapter title; the first message's reveal timed as it
    // comes in, at `msPerChar` (0: at once). The pointer rests aside: a button under it would
    // change no letters, but keeps the window's buttons unlit.
    Reveal TimeFirstMessage(double msPerChar = 0) {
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
        r.failed = "the message's letters did not settle";
        struct Grab {
            double before, after;
            int letters;
        };
        std::vector<Grab> grabs;
        const std::string counter = folder_.FrameCounter();
        const UpdateSteps steps(counter);
        // Grabs until the letters have stayed the same for a second of the game's clock after
        // the first ones showed.
        // While no letters have shown, the chapter title still waiting for its key gets Return
        // (a key it was not ready for is dropped), again only once two seconds of the game's
        // clock have passed and the game has presented ten frames since: its clock runs ahead of
        // the frames it shows, so on a loaded machine one long update can take it past two
        // seconds while the chapter title's last picture still shows, and a second Return would
        // reach the message and finish its reveal at once.
        double keyedAt = -1e9;
        uint64_t keyedFrame = 0;
        const auto settled = [&] {
            bool any = false;
            for (const Grab& g : grabs) any = any || g.letters > 0;
            if (!any && GameClockMs(counter) - keyedAt > 2000.0 &&
                FramesPresented(counter) >= keyedFrame + 10 && chapterShown()) {
                Key(window_, "Return");
                keyedAt = GameClockMs(counter);
                keyedFrame = FramesPresented(counter);
            }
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
        // At most two new characters per update: an update longer than two characters' time
        // adds no more than two. The shorter span leaves out its last update, which the grab
        // after it may not show yet (on a loaded machine one such update of 290 ms was the whole
        // span of a message shown at once).
        const double cap = 2 * msPerChar;
        r.pacedAtLeast =
            full > first ? steps.CountedMs(firstTo, fullFrom, cap, true, &r.updates) : 0.0;
        r.pacedAtMost = steps.CountedMs(std::max(firstFrom, 0.0), fullTo, cap, false);
        if (first == 0) r.pacedAtMost = r.atMost;  // no start: unknown above, as atMost
        return r;
    }
    // The question's panel is up once its yes button shows left of its label (where the title
    // has none of its own buttons).
    bool AskShown() {
        const Centre yes = layout_.at("dialog 110");
        return BlueButton(Pixel(window_, Centre{yes.x - 40, yes.y}));
    }
    bool MenuShown() {
        const Centre title = layout_.at("menu 94");
        return BlueButton(Pixel(window_, Centre{title.x - 90, title.y}));
    }
    // Escape (or the window's menu button, when given), the menu's Title and Yes: back on the
    // title. One step at a time: an Escape that reached the title would ask to quit the game.
    bool BackToTitle(const Centre* menuButton = nullptr) {
        if (!Until([&] { menuButton ? ClickAt(*menuButton) : Key(window_, "Escape"); },
                   [&] { return MenuShown(); }, 20))
            return false;
        if (!Until([&] { Click("menu 94"); }, [&] { return AskShown(); }, 10)) return false;
        return Until([&] { Click("dialog 110"); }, [&] { return TitleShown() && !AskShown(); }, 10);
    }
    bool Quit() {
        if (Until([&] { Click("title 5"); }, [&] { return AskShown(); }, 10))
            Until([&] { Click("dialog 110"); }, [&] { return Ended(); }, 10);
        return exited_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
    }
    const std::string& Window() const { return window_; }
    std::array<int, 3> At(const Centre& c) { return Pixel(window_, c); }
    void ClickAt(const Centre& c) { kivo::game::testing::Click(window_, c, folder_.FrameCounter()); }
    void Press(const std::string& key) { Key(window_, key); }
    void RightClick() {
        Capture({"xdotool", "mousemove", "--window", window_, "320", "200"});
        Capture({"xdotool", "click", "3"});
        WaitFrames(folder_.FrameCounter(), 2);
        Capture({"xdotool", "mousemove", "--window", window_, std::to_string(kAside.x),
                 std::to_string(kAside.y)});
    }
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

// The message window's buttons, "SET ID X Y" from dat/adv-layout.txt.
std::map<int, Centre> WindowButtons(const std::string& set) {
    std::map<int, Centre> buttons;
    std::ifstream in(std::string(VR_BIN_DIR) + "/dat/adv-layout.txt");
    std::string name;
    int id, x, y;
    while (in >> name >> id >> x >> y)
        if (name == set) buttons[id] = Centre{x, y};
    return buttons;
}

TEST(AdvWindowEndToEndTest, EachWindowButtonDoesWhatItsLabelSays) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
    ASSERT_NE(Capture({"xdotool", "version"}), "") << "xdotool is needed";
    // Menu, skip, auto, backlog and hide in both layouts: the scene acts on these numbers and on
    // no other (125 and 141 would do nothing).
    std::map<int, Centre> prompt = WindowButtons("adv_prompt");
    std::vector<int> ids;
    for (const auto& [id, c] : prompt) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<int>{140, 142, 143, 144, 145}));
    ids.clear();
    for (const auto& [id, c] : WindowButtons("adv_telop")) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<int>{124, 126, 127, 128, 129}));
    ASSERT_EQ(prompt.size(), 5u);

    Game game("adv-window");
    ASSERT_TRUE(game.Start()) << "the title never showed" << game.Err();
    const Reveal first = game.TimeFirstMessage();
    ASSERT_GT(first.letters, 0) << first.failed << "\n" << game.Err();
    const auto blue = [](const std::array<int, 3>& c) { return BlueButton(c); };
    // Left of a window button's label: its own face.
    const auto face = [&](int id) { return game.At(Centre{prompt[id].x - 30, prompt[id].y}); };
    // The window is up when its menu button shows its own face; it is gone when none of its
    // buttons does (skip, disabled on unread text, is grey either way). Any blue would not do:
    // the deck's sky behind the hidden window is as blue as a button there.
    const auto windowUp = [&] { return ButtonFace(face(140)); };
    const auto windowGone = [&] {
        for (int id : {140, 143, 144, 145})
            if (ButtonFace(face(id))) return false;
        return true;
    };

    // Skip: on text not read before it cannot latch, and the button shows it disabled.
    const auto disabled = [](const std::array<int, 3>& c) {
        return c[0] >= 50 && c[0] <= 80 && c[1] >= 50 && c[1] <= 80 && c[2] >= 50 && c[2] <= 80;
    };
    EXPECT_TRUE(disabled(face(142))) << "skip is offered on unread text";

    // Auto: the button shows locked and the AUTO badge (#ffe080, right of the buttons) comes
    // while it is on; both go with the second press. A toggle is tried again only after a long
    // wait, as for hiding below.
    const Centre badge{536, 446};
    const auto badgeShown = [&] {
        const auto c = game.At(badge);
        return c[0] > 220 && c[1] > 190 && c[2] < 170;
    };
    const auto autoOn = [&] { return Locked(face(143)) && badgeShown(); };
    const auto autoOff = [&] { return blue(face(143)) && !badgeShown(); };
    EXPECT_TRUE(game.Until([&] { game.ClickAt(prompt[143]); }, autoOn, 2, 45s)) << "オート did not switch auto on";
    EXPECT_TRUE(game.Until([&] { game.ClickAt(prompt[143]); }, autoOff, 2, 45s)) << "オート did not switch auto off";

    // Backlog: its window comes up with its close button; Escape takes it away.
    const Centre backlogClose{585, 455};  // left of its label
    EXPECT_TRUE(game.Until([&] { game.ClickAt(prompt[144]); }, [&] { return blue(game.At(backlogClose)); }, 5))
        << "履歴 did not open the backlog";
    EXPECT_TRUE(game.Until([&] { game.Press("Escape"); }, windowUp, 5)) << "the backlog did not close";

    // F10's notice ("Quick Save.", green, from (515, 460)) lies clear of the window's buttons,
    // which end left of it, and of the AUTO and WAIT markers above it (the grab keeps to the
    // window, whose foot is at y 470: the background below it may be as blue as a button).
    const auto noticeGreen = [](const std::array<int, 3>& c) { return c[1] > 150 && c[0] < 100 && c[2] < 120; };
    int green = 0, buttonBlue = 0;
    const auto noticeShown = [&] {
        const std::string rgb = Capture({"import", "-window", game.Window(), "-crop", "125x11+515+458",
                                         "+repage", "-depth", "8", "rgb:-"});
        green = buttonBlue = 0;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
            const std::array<int, 3> c{uint8_t(rgb[i]), uint8_t(rgb[i + 1]), uint8_t(rgb[i + 2])};
            green += noticeGreen(c);
            buttonBlue += ButtonFace(c);
        }
        return green > 20;
    };
    // Pressed again when a loaded machine let the notice come and go between two grabs, or the
    // scene took the key while the backlog was still leaving; a second quick save is harmless.
    EXPECT_TRUE(game.Until([&] { game.Press("F10"); }, noticeShown, 5, 5s)) << "no Quick Save. notice";
    EXPECT_EQ(buttonBlue, 0) << "a window button lies under the notice";

    // Hide: the window goes; a right click brings it back. Both toggle, so a second try comes
    // only after a long wait: on a loaded machine the first one may still be taking effect, and
    // an early retry would toggle it straight back.
    ASSERT_TRUE(windowUp()) << "the window is not up before 消す";
    EXPECT_TRUE(game.Until([&] { game.ClickAt(prompt[145]); }, windowGone, 2, 45s))
        << "消す did not hide the window";
    const std::array<int, 3> behind = face(140);
    std::printf("hidden: (%d, %d, %d) where the menu button's face was\n", behind[0], behind[1],
                behind[2]);
    EXPECT_TRUE(game.Until([&] { game.RightClick(); }, windowUp, 2, 45s)) << "a right click did not show it again";

    // Menu: the system menu; Title and Yes end the play.
    EXPECT_TRUE(game.BackToTitle(&prompt[140])) << "メニュー did not lead to the menu and the title";
    EXPECT_TRUE(game.Quit()) << game.Err();
}

TEST(AdvWindowEndToEndTest, EachLabelledSpeedPacesTheRevealAsItSays) {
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
        double msPerChar;
        double lowMs, highMs;
    } speeds[] = {{"config 506", "普通", 47, 600, 1600}, {"config 505", "遅い", 100, 1500, 3200},
                  {"config 507", "速い", 0, 0, 200}};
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
        const Reveal r = game.TimeFirstMessage(speed.msPerChar);
        ASSERT_GT(r.letters, 0) << r.failed << "\n" << game.Err();
        reveals[speed.label] = r;
        // Not slower than the pace: the shortest reveal, each update counted up to the two
        // characters it can add (on a machine that draws often enough, every update counts
        // whole). Not faster: the longest reveal by the clock itself, since fewer frames can
        // only slow a reveal down.
        EXPECT_LE(r.pacedAtLeast, speed.highMs)
            << "shortest reveal " << r.atLeast << " ms over " << r.updates << " updates, "
            << r.pacedAtLeast << " ms of them at the pace";
        EXPECT_GE(r.atMost, speed.lowMs) << "longest reveal " << r.atMost << " ms";
        ASSERT_TRUE(game.BackToTitle()) << "the scene's menu did not lead back to the title";
    }
    // At once: the first grab with letters has the whole message (the window's fade-in may
    // still add a few pixels of its own).
    EXPECT_GE(reveals["速い"].firstLetters, reveals["速い"].letters * 95 / 100);
    // The slower label takes longer: its shortest reveal beyond the other's longest at its pace.
    EXPECT_GT(reveals["遅い"].atLeast, reveals["普通"].pacedAtMost)
        << "普通 took up to " << reveals["普通"].atMost << " ms";
    for (const auto& [label, r] : reveals) {
        if (r.atMost > 1e8)
            std::printf("%s: whole in the first grab that had letters\n", label.c_str());
        else
            std::printf("%s: revealed in %.0f to %.0f ms of the game's clock (%.0f to %.0f ms at "
                        "its pace, over %llu updates)\n",
                        label.c_str(), r.atLeast, r.atMost, r.pacedAtLeast, r.pacedAtMost,
                        static_cast<unsigned long long>(r.updates));
    }
    EXPECT_TRUE(game.Quit()) << game.Err();
}

}  // namespace adv_window
}  // namespace kivo::game::testing

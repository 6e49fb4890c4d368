// The game on a real window under Xvfb: Print Screen through the window's key message writes a
// 24-bit BMP that ImageMagick reads, with the logo blended in; and a second kivo program on the
// same display ends at once.
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/game/core/GameFrameFixture.h"
#include "tests/game/core/KivoProgram.h"

namespace kivo::game::testing {
namespace {

std::string Capture(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0) out.append(buffer.data(), n);
    pclose(p);
    return out;
}

class GameWindowTest : public GameFrameTest {
  protected:
    void SetUp() override {
        GameFrameTest::SetUp();
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
        ASSERT_TRUE(kivo::SelectWindowBackend(kivo::WindowBackendKind::Sdl));
        kivo::d3d::UseOpenGLAdapter();
        WriteFile("config.ini", "[SCREEN_ADV]\nREFRESH_RATE = 60\n");
    }
};

TEST_F(GameWindowTest, PrintScreenWritesTheWindowWithTheLogo) {
    ASSERT_EQ(Start(), 0u);
    ASSERT_EQ(frame_->SetDeviceClearParam(D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0), 0);
    frame_->SetPrintScreenAllowed(1);
    int passes = 0;
    bool closing = false;
    const std::string file = (dir_ / "ScreenShot" / "Img_000.bmp").string();
    const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // The picture is written a few frames after the key, sooner or later by the machine's
    // speed: the run ends once it is there (the bound only ends a run where it never comes).
    Log().scripts[22].update = [&](TaskEntry&, float) {
        ++passes;
        if (passes == 5) frame_->PostMessageA(WM_KEYDOWN, VK_SNAPSHOT, 0);
        if (passes >= 40 && !closing &&
            ((std::filesystem::exists(file) && std::filesystem::file_size(file) == 54 + 640 * 480 * 3) ||
             std::chrono::steady_clock::now() > bound)) {
            closing = true;
            frame_->PostClose();
        }
        return 0u;
    };
    ASSERT_EQ(frame_->Run(), 0);

    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(Capture("identify -format '%m %w %h %z %[channels]' " + file), "BMP3 640 480 8 srgb");
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> header(54);
    in.read(reinterpret_cast<char*>(header.data()), 54);
    EXPECT_EQ(header[28], 24);  // bits per pixel
    // Away from the logo the picture is the cleared window; inside it the logo shows.
    const auto pixel = [&](int x, int y) {
        return Capture("convert " + file + " -format '%[pixel:p{" + std::to_string(x) + "," +
                       std::to_string(y) + "}]' info:");
    };
    EXPECT_EQ(pixel(10, 10), "srgb(32,64,96)");
    EXPECT_EQ(pixel(600, 400), "srgb(32,64,96)");
    EXPECT_NE(pixel(640 - 102 + 50, 2 + 8), "srgb(32,64,96)");
    EXPECT_NE(pixel(640 - 102 + 1, 2 + 1), pixel(640 - 102 + 50, 2 + 8));
}

// The demo's title button "はじめから" at (320, 220) is blue with white letters; the logo movie
// before it and the black screen are dark there.
// (x, y): where that point of the game's picture is in the window.
bool TitleShown(const std::string& window, int x, int y) {
    const std::string rgb = Capture("timeout -k 1 5 import -window " + window + " -crop 1x1+" +
                                    std::to_string(x) + "+" + std::to_string(y) +
                                    " +repage -depth 8 rgb:- 2>/dev/null");
    return rgb.size() == 3 && uint8_t(rgb[2]) > 150;
}

std::string WindowOf(pid_t pid) {
    std::istringstream ids(Capture("timeout -k 1 5 xdotool search --onlyvisible --pid " +
                                   std::to_string(pid) + " 2>/dev/null"));
    std::string id;
    ids >> id;
    return id;
}

// Starts the demo game and presses Escape (the logo movie gives way) until its title shows; the
// window's id, empty when it never got there within the generous bound.
std::string StartToTitle(const KivoFolder& folder, pid_t pid, int x = 230, int y = 220) {
    for (int i = 0; i < 1200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) != 0) return "";
        const std::string window = WindowOf(pid);
        if (!window.empty()) {
            if (TitleShown(window, x, y)) return window;
            Capture("timeout -k 1 5 xdotool key --window " + window + " Escape 2>/dev/null");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    (void)folder;
    return "";
}

// Waits for the program to end (bounded); its exit status, -1 when it had to be killed.
int Collect(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 1200; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

const char* kDemoConfig = "[CONFIG]\nSOUND_RATE = 44100\n[SCREEN_ADV]\nREFRESH_RATE = 60\n";

TEST(KivoProgramTest, SigtermAndSigintCloseTheGameAsItsCloseBox) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        KivoFolder folder("signal-" + std::to_string(signal));
        folder.Write("Zu_config.ini", kDemoConfig);
        folder.LinkDemoData(false);
        const pid_t pid = folder.Spawn({"-w"});
        ASSERT_GT(pid, 0);
        const bool title = !StartToTitle(folder, pid).empty();
        EXPECT_TRUE(title) << folder.Read("stderr.txt");
        kill(pid, signal);
        EXPECT_EQ(Collect(pid), 0) << folder.Read("stderr.txt");
        // The lock went with it: the folder can be played again at once.
        const int fd = ::open((folder.Dir() / "save").c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        ::close(fd);
    }
}

TEST(KivoProgramTest, WithoutASoundDeviceTheGameStartsSilent) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
    const char* kept = std::getenv("SDL_AUDIODRIVER");
    const std::string saved = kept ? kept : "";
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    KivoFolder folder("silent");
    folder.Write("Zu_config.ini", kDemoConfig);
    folder.LinkDemoData(false);
    const pid_t pid = folder.Spawn({"-w"});
    if (kept) ::setenv("SDL_AUDIODRIVER", saved.c_str(), 1); else ::unsetenv("SDL_AUDIODRIVER");
    ASSERT_GT(pid, 0);
    const bool title = !StartToTitle(folder, pid).empty();
    kill(pid, SIGTERM);
    EXPECT_EQ(Collect(pid), 0);
    EXPECT_TRUE(title) << folder.Read("stderr.txt");
    const std::string err = folder.Read("stderr.txt");
    const std::string line = "音を出さずに続けます";
    const size_t at = err.find(line);
    EXPECT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(line, at + 1), std::string::npos) << "said once\n" << err;
}

// Through the sound card library's driver, with no device to open (the library's configuration
// names a device that no machine has), the game goes to its title silently and says so once: the
// library's own report of every failed open (a line or more each, a hundred or more before the
// title, eight each on a machine without a card) stays off stderr.
TEST(KivoProgramTest, WithoutASoundCardTheCardLibraryPrintsNothing) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
    const char* kept = std::getenv("SDL_AUDIODRIVER");
    const std::string saved = kept ? kept : "";
    KivoFolder folder("no-card");
    folder.Write("Zu_config.ini", kDemoConfig);
    folder.Write("alsa.conf", "pcm.!default { type plug slave.pcm \"no_such_device\" }\n");
    folder.LinkDemoData(false);
    ::setenv("SDL_AUDIODRIVER", "alsa", 1);
    ::setenv("ALSA_CONFIG_PATH", (folder.Dir() / "alsa.conf").c_str(), 1);
    const pid_t pid = folder.Spawn({"-w"});
    ::unsetenv("ALSA_CONFIG_PATH");
    if (kept) ::setenv("SDL_AUDIODRIVER", saved.c_str(), 1); else ::unsetenv("SDL_AUDIODRIVER");
    ASSERT_GT(pid, 0);
    const bool title = !StartToTitle(folder, pid).empty();
    kill(pid, SIGTERM);
    EXPECT_EQ(Collect(pid), 0);
    EXPECT_TRUE(title) << folder.Read("stderr.txt");
    const std::string err = folder.Read("stderr.txt");
    EXPECT_LT(std::count(err.begin(), err.end(), '\n'), 40) << err;
    EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
    EXPECT_NE(err.find("音を出さずに続けます"), std::string::npos) << err;
}

TEST(KivoProgramTest, AMissingArchiveEndsTheGameNamingIt) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    KivoFolder folder("no-archive");
    folder.Write("Zu_config.ini", kDemoConfig);
    folder.LinkDemoData(false);
    for (const char* part : {"zudat004.pak", "zudat004.p00", "zudat004.pak.lst"})
        std::filesystem::remove(folder.Dir() / "dat" / part);
    const pid_t pid = folder.Spawn({"-w"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(Collect(pid), 255);
    const std::string err = folder.Read("stderr.txt");
    EXPECT_NE(err.find("Corvanel - 続行不能なエラー\n"), std::string::npos) << err;
    EXPECT_NE(err.find((folder.Dir() / "dat" / "zudat004.pak").string()), std::string::npos) << err;
}

// The root window's pixel at (x, y).
std::array<int, 3> RootPixel(int x, int y) {
    const std::string rgb = Capture("timeout -k 1 5 import -window root -crop 1x1+" + std::to_string(x) +
                                    "+" + std::to_string(y) + " +repage -depth 8 rgb:- 2>/dev/null");
    if (rgb.size() != 3) return {-1, -1, -1};
    return {uint8_t(rgb[0]), uint8_t(rgb[1]), uint8_t(rgb[2])};
}

// Started without -w on the 1280x1024 screen, the 640x480 game covers the monitor: scaled by 2
// with its aspect kept, black bars of 32 rows above and below.
TEST(KivoProgramTest, FullScreenCoversTheMonitorKeepingTheAspect) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
    int width = 0, height = 0;
    std::istringstream(Capture("xdpyinfo 2>/dev/null | awk '/dimensions:/ {print $2}' | tr x ' '")) >> width >> height;
    if (width != 1280 || height != 1024) GTEST_SKIP() << "needs a 1280x1024 screen, not " << width << "x" << height;
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    KivoFolder folder("full-screen");
    folder.Write("Zu_config.ini", kDemoConfig);
    folder.LinkDemoData(false);
    const pid_t pid = folder.Spawn({});
    ASSERT_GT(pid, 0);
    const std::string window = StartToTitle(folder, pid, 460, 472);
    EXPECT_FALSE(window.empty()) << folder.Read("stderr.txt");
    const std::string geometry = Capture("timeout -k 1 5 xdotool getwindowgeometry " + window + " 2>/dev/null");
    // The title's first button, its left part at game (230, 220): on the screen (460, 32 + 440).
    const auto button = RootPixel(460, 472);
    const auto top = RootPixel(640, 10), bottom = RootPixel(640, 1013);
    // The title's dark background just inside the picture's corner.
    const auto corner = RootPixel(4, 36);
    kill(pid, SIGTERM);
    EXPECT_EQ(Collect(pid), 0);
    EXPECT_NE(geometry.find("Position: 0,0"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Geometry: 1280x1024"), std::string::npos) << geometry;
    EXPECT_GT(button[2], 150) << "the button, scaled";
    EXPECT_EQ(top, (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(bottom, (std::array<int, 3>{0, 0, 0}));
    EXPECT_GT(corner[2], 20) << "the picture reaches the screen's side";
}

TEST(KivoProgramTest, SecondInstanceOnTheDisplayEndsAtOnce) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
    KivoFolder folder("second-x");
    folder.Write("Zu_config.ini", "[SCREEN_ADV]\nREFRESH_RATE = 60\n");
    folder.LinkDemoData(true);
    std::filesystem::create_directories(folder.Dir() / "save");
    const int fd = ::open((folder.Dir() / "save").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const ProgramResult r = folder.Run({"-w"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Corvanel - Solmarin -\nCorvanelは既に起動しています。\n");
    EXPECT_TRUE(std::filesystem::is_empty(folder.Dir() / "save"));  // it never got to its files
    ::close(fd);
}

}  // namespace
}  // namespace kivo::game::testing

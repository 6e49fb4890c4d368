// The game on a real window under Xvfb: Print Screen through the window's key message writes a
// 24-bit BMP that ImageMagick reads, with the logo blended in; and a second kivo program on the
// same display ends at once.
#include <sys/file.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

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

TEST(KivoProgramTest, SecondInstanceOnTheDisplayEndsAtOnce) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
    KivoFolder folder("second-x");
    folder.Write("Zu_config.ini", "[SCREEN_ADV]\nREFRESH_RATE = 60\n");
    folder.LinkDemoData(true);
    const std::string lock = folder.LockFolder() + "/LuskFrame - Corvanel Lm - 2004";
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const ProgramResult r = folder.Run({"-w"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(std::filesystem::exists(folder.Dir() / "save"));  // it never got to its files
    ::close(fd);
}

}  // namespace
}  // namespace kivo::game::testing

// battle_run on the demo stage: two runs on the recording device and one on the OpenGL device
// print the same line (drawing does not change the battle), and the OpenGL run keeps a picture
// of the stage that is not blank, with the field under the units. Keeps the frame as
// battle-demo-stage.png.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

// Far enough for the follow camera to settle behind the first fighter.
constexpr int kFrames = 45;

std::string RunBattle(const std::string& arguments, int* status) {
    const std::string command = std::string(VR_BATTLE_RUN) + " " + arguments + " 2>&1";
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    *status = ::pclose(pipe);
    return out;
}

// The picture's RGB pixels; empty when it does not read.
std::vector<png_byte> ReadPng(const std::string& path, png_uint_32* width, png_uint_32* height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<png_byte> pixels;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return pixels;
    image.format = PNG_FORMAT_RGB;
    pixels.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        pixels.clear();
        return pixels;
    }
    *width = image.width;
    *height = image.height;
    return pixels;
}

TEST(BattleRunRender, DemoStageHasOneHashOnBothDevicesAndAPicture) {
    const std::string program = VR_BATTLE_RUN;
    const std::string demoStage =
        program.substr(0, program.rfind('/') + 1) + "dat/slg/stage32/mp01_0_1.tbl";
    ASSERT_TRUE(std::filesystem::exists(demoStage)) << "the demo data set is built with battle_run";
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";

    const std::string frames = "--demo --frames " + std::to_string(kFrames);
    int status = -1;
    const std::string first = RunBattle(frames + " --device record", &status);
    ASSERT_EQ(status, 0) << first;
    const std::regex line(R"(frames=(\d+) result=-?\d+ hash=[0-9a-f]{16} objects=\d+\n)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(first, m, line)) << first;
    EXPECT_EQ(std::stoi(m[1]), kFrames);
    EXPECT_EQ(RunBattle(frames, &status), first);

    const std::filesystem::path shots = std::filesystem::path(VR_BUILD_DIR) / "shots";
    std::filesystem::create_directories(shots);
    const std::string picture = (shots / "battle-demo-stage.png").string();
    std::filesystem::remove(picture);
    const std::string shot = std::to_string(kFrames - 1) + ":" + picture;
    EXPECT_EQ(RunBattle(frames + " --device gl --screenshot " + shot, &status), first);
    EXPECT_EQ(status, 0);

    png_uint_32 width = 0, height = 0;
    const std::vector<png_byte> pixels = ReadPng(picture, &width, &height);
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 480u);
    // The models and markers light some pixels; the black of space the rest.
    double sum = 0.0, squares = 0.0;
    size_t lit = 0;
    for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
        const double luma = 0.299 * pixels[i] + 0.587 * pixels[i + 1] + 0.114 * pixels[i + 2];
        sum += luma;
        squares += luma * luma;
        if (luma > 16.0) ++lit;
    }
    const double n = double(pixels.size() / 3);
    const double variance = squares / n - (sum / n) * (sum / n);
    EXPECT_GT(variance, 1.0);
    EXPECT_GT(lit, size_t(200));

    // Below the horizon, left of the shortcut panel and clear of the units and rocks, only the
    // field draws: its blue-grey squares fill every pixel there (space would leave them black),
    // in two tones.
    std::vector<double> field;
    for (png_uint_32 y = 300; y < 400; ++y) {
        for (png_uint_32 x = 20; x < 420; ++x) {
            const png_byte* p = &pixels[(size_t(y) * width + x) * 3];
            if (p[2] < p[0]) continue;
            field.push_back(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
        }
    }
    ASSERT_EQ(field.size(), size_t(100 * 400));
    double mean = 0.0;
    for (double luma : field) mean += luma / double(field.size());
    size_t brighter = 0, darker = 0, black = 0;
    for (double luma : field) {
        brighter += luma > mean + 2.0 ? 1 : 0;
        darker += luma < mean - 2.0 ? 1 : 0;
        black += luma <= 16.0 ? 1 : 0;
    }
    EXPECT_EQ(black, 0u);
    EXPECT_GT(brighter, field.size() / 5);
    EXPECT_GT(darker, field.size() / 5);

    // A bad screenshot request is refused before anything runs.
    EXPECT_NE(RunBattle("--demo --screenshot nocolon.png", &status).find("usage"),
              std::string::npos);
    EXPECT_NE(status, 0);
}

}  // namespace

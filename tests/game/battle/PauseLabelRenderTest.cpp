// The PAUSE label of the demo battle, drawn by battle_run on the OpenGL device: P pauses the
// running battle and the label shows whole in the middle of the field, above the HUD's bars, at
// 640x480 and on a larger battle screen, where the 2D layout is stretched with the back buffer.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/game/battle/BattleRunSupport.h"

namespace kivo::game {
// A named namespace: the unity batch shares file-local names with the other render tests.
namespace pause_label {

std::vector<png_byte> ReadRgb(const std::string& path, png_uint_32* width, png_uint_32* height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<png_byte> pixels;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return pixels;
    image.format = PNG_FORMAT_RGB;
    pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) pixels.clear();
    *width = image.width;
    *height = image.height;
    return pixels;
}

// The label's letters are light yellow (#ffff80) on a dark plate.
bool LabelYellow(const png_byte* p) { return p[0] > 200 && p[1] > 200 && p[2] > 60 && p[2] < 180; }

TEST(PauseLabelRender, PausedBattleShowsItsLabelInTheMiddleAtEverySize) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
    const std::filesystem::path shots = std::filesystem::path(VR_BUILD_DIR) / "shots";
    std::filesystem::create_directories(shots);
    // Past the opening scene the battle runs; P pauses it.
    const std::string script = (shots / "pause.script").string();
    {
        std::ofstream out(script);
        out << "30 key ESCAPE\n200 key P\n";
    }
    constexpr int kFrame = 240;
    const struct {
        int width, height;
    } screens[] = {{640, 480}, {800, 600}};
    for (const auto& screen : screens) {
        const std::string size = std::to_string(screen.width) + "x" + std::to_string(screen.height);
        SCOPED_TRACE(size);
        const std::string picture = (shots / ("battle-pause-" + size + ".png")).string();
        std::filesystem::remove(picture);
        int status = -1;
        const std::string out = RunBattle("--demo --device gl --size " + size + " --frames " +
                                              std::to_string(kFrame + 1) + " --input '" + script +
                                              "' --screenshot " + std::to_string(kFrame) + ":" + picture,
                                          &status);
        ASSERT_EQ(status, 0) << out;
        png_uint_32 width = 0, height = 0;
        const std::vector<png_byte> rgb = ReadRgb(picture, &width, &height);
        ASSERT_EQ(int(width), screen.width);
        ASSERT_EQ(int(height), screen.height);
        // The label's letters in the middle of the screen (around where the layout puts them;
        // the HUD's own yellow marks lie at its edges).
        const double sx = screen.width / 640.0, sy = screen.height / 480.0;
        int count = 0, left = screen.width, right = -1, top = screen.height, bottom = -1;
        for (int y = int(140 * sy); y < int(280 * sy); ++y)
            for (int x = int(180 * sx); x < int(460 * sx); ++x)
                if (LabelYellow(&rgb[(size_t(y) * width + x) * 3])) {
                    ++count;
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        std::printf("%s: PAUSE letters %d pixels in x %d-%d, y %d-%d\n", size.c_str(), count, left,
                    right, top, bottom);
        // The layout's label is 160 x 40 at (240, 180) of the 640 x 480 layout, its letters in
        // the middle of it; the screen stretches it with the back buffer.
        EXPECT_GT(count, 150 * sx * sy) << "the PAUSE letters are not drawn";
        EXPECT_GE(left, 240 * sx);
        EXPECT_LE(right, 400 * sx);
        EXPECT_GE(top, 180 * sy);
        EXPECT_LE(bottom, 220 * sy);
        EXPECT_NEAR((left + right) / 2.0, 320 * sx, 8 * sx);
    }
}

}  // namespace pause_label
}  // namespace kivo::game

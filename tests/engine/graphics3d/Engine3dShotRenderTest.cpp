// The glare on Mesa under Xvfb: engine3d_shot draws a white square on black with the demo data,
// and the surroundings of the square show what each glare type adds. The pictures are kept as
// shots/glare-*.png in the build folder.
#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kWidth = 800, kHeight = 600;

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // Mean of the three channels at (x, y).
    float Luma(int x, int y) const {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return (p[0] + p[1] + p[2]) / 3.0f;
    }
};

bool ReadPng(const std::string& path, Picture* out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    out->width = static_cast<int>(image.width);
    out->height = static_cast<int>(image.height);
    out->rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr) != 0;
}

// Runs engine3d_shot with the white square and one glare type; its exit status.
int Shoot(const std::string& out, const std::string& glareType, bool reset) {
    std::vector<std::string> args = {VR_ENGINE3D_SHOT, "--out", out, "--frames", "3",
                                     "--model", std::string(VR_BIN_DIR) + "/dat/3d/white.scn",
                                     "--option", "Glare Type=" + glareType};
    if (reset) args.push_back("--reset-before-last");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class GlareRenderTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { std::filesystem::create_directories(Shots()); }
    static std::string Shots() { return std::string(VR_BUILD_DIR) + "/shots"; }
    Picture Shot(const std::string& file, const std::string& type, bool reset = false) {
        Picture p;
        const std::string path = Shots() + "/" + file;
        EXPECT_EQ(Shoot(path, type, reset), 0) << type;
        EXPECT_TRUE(ReadPng(path, &p)) << path;
        EXPECT_EQ(p.width, kWidth);
        EXPECT_EQ(p.height, kHeight);
        return p;
    }
    // Mean brightness along a direction from the picture's centre, over radii [r0, r1).
    static float Along(const Picture& p, float degrees, int r0, int r1) {
        const float a = degrees * 3.14159265f / 180.0f;
        float sum = 0;
        for (int r = r0; r < r1; ++r)
            sum += p.Luma(kWidth / 2 + static_cast<int>(std::lround(r * std::cos(a))),
                          kHeight / 2 - static_cast<int>(std::lround(r * std::sin(a))));
        return sum / static_cast<float>(r1 - r0);
    }
};

TEST_F(GlareRenderTest, GlareTypesAroundAWhiteSquare) {
    const Picture none = Shot("glare-disable.png", "Disable");
    const Picture bloom = Shot("glare-natural-bloom.png", "Natural Bloom");
    const Picture star = Shot("glare-spectral-sunny-cross.png", "Spectral Sunny Cross");
    if (HasFailure()) return;
    // The square fills about 145 pixels round the centre; its middle is white in every picture.
    for (const Picture* p : {&none, &bloom, &star}) EXPECT_GT(p->Luma(400, 300), 250);

    // Above the square's top edge (near y 227), going up.
    const int ys[] = {215, 200, 185};
    for (int y : ys) {
        SCOPED_TRACE(y);
        EXPECT_LT(none.Luma(400, y), 2) << "without glare the surroundings stay black";
        EXPECT_GT(bloom.Luma(400, y), 8) << "the bloom brightens them";
    }
    EXPECT_GT(bloom.Luma(400, 215), bloom.Luma(400, 200));
    EXPECT_GT(bloom.Luma(400, 200), bloom.Luma(400, 185));
    // The bloom has no rays: the diagonals far out stay as dark as the directions between.
    EXPECT_NEAR(Along(bloom, 45, 180, 280), Along(bloom, 22.5f, 180, 280), 2.0f);

    // Eight rays, 45 degrees apart, against the directions half-way between.
    float rays = 0, between = 0;
    for (int i = 0; i < 8; ++i) {
        rays += Along(star, 45.0f * i, 180, 280);
        between += Along(star, 45.0f * i + 22.5f, 180, 280);
    }
    EXPECT_GT(rays, between * 1.5f + 8);
    for (int i = 0; i < 8; i += 2) {
        SCOPED_TRACE(i);
        EXPECT_GT(Along(star, 45.0f * i + 45, 180, 280), Along(star, 45.0f * i + 22.5f, 180, 280));
    }
}

TEST_F(GlareRenderTest, ResetBetweenFramesKeepsThePicture) {
    const Picture plain = Shot("glare-before-reset.png", "Natural Bloom");
    const Picture reset = Shot("glare-after-reset.png", "Natural Bloom", true);
    if (HasFailure()) return;
    ASSERT_EQ(plain.rgb.size(), reset.rgb.size());
    int worst = 0;
    for (size_t i = 0; i < plain.rgb.size(); ++i)
        worst = std::max(worst, std::abs(int(plain.rgb[i]) - int(reset.rgb[i])));
    EXPECT_LE(worst, 1);
}

}  // namespace

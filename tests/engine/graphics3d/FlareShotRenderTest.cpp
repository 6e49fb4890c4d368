// The demo lens flare on Mesa under Xvfb through engine3d_shot: a source in view floods the frame
// with its shine and draws its flare; the demo ship, whose collision mesh covers the source,
// takes the shine away. The flare's frame is kept as shots/flare.png in the build folder.
#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Mean brightness (0 to 255) of a PNG; -1 when it does not read.
double MeanLuma(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return -1;
    image.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) || pixels.empty())
        return -1;
    double sum = 0;
    for (uint8_t p : pixels) sum += p;
    return sum / static_cast<double>(pixels.size());
}

std::string Demo(const std::string& name) { return std::string(VR_BIN_DIR) + "/dat/3d/" + name; }

// engine3d_shot with the camera at z -10 looking at the origin, the source far ahead; its exit
// status. Frame times are 16 (milliseconds, the unit the flare's rates are given in).
// With modelsFrom above 0, the ship joins the scene (and covers the source) only at that frame.
int Shoot(const std::string& out, bool flare, bool ship, int frames, int modelsFrom = 0,
          int dt = 16) {
    std::vector<std::string> args = {VR_ENGINE3D_SHOT, "--out", out, "--size", "320x240",
                                     "--frames", std::to_string(frames), "--dt", std::to_string(dt),
                                     "--camera", "0,0,-10:0,0,0"};
    if (flare) {
        // The '\' names the flare's folder, where its billboards are.
        args.insert(args.end(), {"--flare", Demo("flare\\sun.tbl"), "--flare-pos", "0,0,100"});
    }
    if (ship) args.insert(args.end(), {"--model", Demo("model/ship.scn")});
    if (modelsFrom > 0) args.insert(args.end(), {"--models-from", std::to_string(modelsFrom)});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FlareRenderTest, ShinesInViewAndNotWhenCovered) {
    const std::string shots = std::string(VR_BUILD_DIR) + "/shots";
    std::filesystem::create_directories(shots);
    struct Run {
        const char* file;
        bool flare, ship;
        int frames;
        double luma = 0;
    };
    Run runs[] = {{"flare.png", true, false, 3},
                  {"flare-none.png", false, false, 3},
                  {"flare-covered.png", true, true, 30},
                  {"flare-ship.png", false, true, 30}};
    for (Run& r : runs) {
        SCOPED_TRACE(r.file);
        const std::string path = shots + "/" + r.file;
        ASSERT_EQ(Shoot(path, r.flare, r.ship, r.frames), 0);
        r.luma = MeanLuma(path);
        ASSERT_GE(r.luma, 0);
    }
    // In view: the shine brightens the whole frame well beyond the empty one.
    EXPECT_GT(runs[0].luma, runs[1].luma + 40);
    // Covered by the ship: no shine, so the frame is as dark as the ship alone.
    EXPECT_NEAR(runs[2].luma, runs[3].luma, 3.0);
    EXPECT_LT(runs[2].luma, runs[0].luma - 40);
}

// A source in full shine that is then covered does not go dark at once: the shine fades over the
// following updates, frame by frame, down to the ship alone. Long frames (64 ms) keep the run
// short: the shine's rates are per millisecond.
TEST(FlareRenderTest, ShineFadesOverUpdatesOnceCovered) {
    const std::string shots = std::string(VR_BUILD_DIR) + "/shots";
    std::filesystem::create_directories(shots);
    const int coverAt = 5;
    std::vector<double> luma;
    for (const int after : {1, 5, 10, 30}) {
        SCOPED_TRACE(after);
        const std::string path = shots + "/flare-fade-" + std::to_string(after) + ".png";
        ASSERT_EQ(Shoot(path, true, true, coverAt + after, coverAt, 64), 0);
        luma.push_back(MeanLuma(path));
        ASSERT_GE(luma.back(), 0);
    }
    const std::string alone = shots + "/flare-fade-ship.png";
    ASSERT_EQ(Shoot(alone, false, true, coverAt + 1, 0, 64), 0);
    const double ship = MeanLuma(alone);
    EXPECT_GT(luma[0], ship + 20);     // just covered: still shining
    EXPECT_LT(luma[1], luma[0] - 2);   // fading ...
    EXPECT_LT(luma[2], luma[1] - 2);
    EXPECT_NEAR(luma[3], ship, 3.0);  // ... until gone
}

}  // namespace


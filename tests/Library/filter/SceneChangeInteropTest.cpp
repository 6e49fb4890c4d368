// Scene-change detection over pictures made by ffmpeg: ten frames of its testsrc2 pattern, then
// ten of its mandelbrot zoom, read as raw bgr24 and run through the filter chain with the
// difference measurement on. Only the first mandelbrot frame is a cut.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Library/filter/VideoFilter.h"

extern char** environ;

namespace {

constexpr int32_t kWidth = 160, kHeight = 120, kFramesEach = 10;

// The raw bgr24 output of ffmpeg for one lavfi source; empty when ffmpeg fails.
std::vector<uint8_t> Render(const std::string& source) {
    const std::string size = source + "=size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":rate=10";
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", size,
                                     "-frames:v", std::to_string(kFramesEach), "-f", "rawvideo",
                                     "-pix_fmt", "bgr24", "-"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::vector<uint8_t> out;
    if (rc == 0) {
        uint8_t buffer[65536];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.insert(out.end(), buffer, buffer + n);
    }
    close(fds[0]);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return out;
}

TEST(SceneChangeInterop, TestPatternThenMandelbrotCutsOnce) {
    std::vector<uint8_t> raw = Render("testsrc2");
    const std::vector<uint8_t> second = Render("mandelbrot");
    const size_t frameBytes = size_t(kWidth) * kHeight * 3;
    ASSERT_EQ(frameBytes * kFramesEach, raw.size()) << "ffmpeg testsrc2";
    ASSERT_EQ(frameBytes * kFramesEach, second.size()) << "ffmpeg mandelbrot";
    raw.insert(raw.end(), second.begin(), second.end());

    const int32_t count = 2 * kFramesEach;
    std::vector<TDIB> frames(static_cast<size_t>(count));
    for (int32_t f = 0; f < count; ++f) {
        frames[size_t(f)].SetSize(kWidth, kHeight, 24);  // bottom-up, as read from a BMP
        for (int32_t y = 0; y < kHeight; ++y)
            std::memcpy(frames[size_t(f)].ScanLine(y), &raw[frameBytes * size_t(f) + size_t(y) * kWidth * 3],
                        size_t(kWidth) * 3);
    }

    TVideoFilter filter;
    filter.MeasureDifferences = true;
    TVideoFilter_SceneChangeState state;
    std::vector<int32_t> cuts;
    for (int32_t f = 0; f < count; ++f) {
        TDIB picture;
        picture.Assign(frames[size_t(f)]);
        TVideoFilter_ProcessRequest request;
        request.Frame = f;
        request.Previous = f > 0 ? &frames[size_t(f - 1)] : nullptr;
        request.Next = f + 1 < count ? &frames[size_t(f + 1)] : nullptr;
        filter.Process(picture, request);
        if (DetectSceneChange(f, {request.DiffPrevious, request.DiffNext, request.CellArea}, 100, state))
            cuts.push_back(f);
    }
    EXPECT_EQ(std::vector<int32_t>{kFramesEach}, cuts);
}

}  // namespace

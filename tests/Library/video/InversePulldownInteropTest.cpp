// Inverse pull-down of a source telecined by ffmpeg's telecine filter, read back as raw 4:2:0.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "AnalysisTestUtil.h"
#include "Library/video/InversePulldown.h"

namespace {

constexpr int32_t kWidth = 96;
constexpr int32_t kHeight = 64;

class TTempDir {
  public:
    TTempDir() {
        char name[] = "/tmp/vr_pulldown_XXXXXX";
        if (::mkdtemp(name) != nullptr) path_ = name;
    }
    ~TTempDir() {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

// Raw 4:2:0 frames of testsrc at 23.976 frames/s through Filter; none when ffmpeg fails.
std::vector<std::unique_ptr<TMPEGVideo_YUVImage>> Render(const std::string& dir,
                                                         const std::string& filter) {
    const std::string out = dir + "/" + std::to_string(std::hash<std::string>()(filter)) + ".yuv";
    const std::string cmd =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=" + std::to_string(kWidth) + "x" +
        std::to_string(kHeight) + ":rate=24000/1001:duration=2 " + "-vf " + filter + " " +
        "-pix_fmt yuv420p -f rawvideo '" + out + "'";
    std::vector<std::unique_ptr<TMPEGVideo_YUVImage>> frames;
    if (std::system(cmd.c_str()) != 0) return frames;
    std::ifstream in(out, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    const size_t frameSize = kWidth * kHeight * 3 / 2;
    const auto format = analysis_test::Format(kWidth, kHeight);
    for (size_t at = 0; at + frameSize <= bytes.size(); at += frameSize) {
        auto image = std::make_unique<TMPEGVideo_YUVImage>(format);
        // Planes are tightly packed on both sides (pitch = width).
        std::memcpy(image->Y(), bytes.data() + at, frameSize);
        frames.push_back(std::move(image));
    }
    return frames;
}

bool SamePixels(const TMPEGVideo_YUVImage& a, const TMPEGVideo_YUVImage& b) {
    return std::memcmp(a.Memory(), b.Memory(), static_cast<size_t>(a.Size())) == 0;
}

TEST(InversePulldownInteropTest, RecoversFilmFromFfmpegTelecine) {
    TTempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    // The test pattern scrolls so that every film picture differs from the next.
    const auto film = Render(dir.Path(), "scroll=h=0.03");
    const auto video = Render(dir.Path(), "scroll=h=0.03,telecine");
    ASSERT_EQ(film.size(), 48u);
    ASSERT_EQ(video.size(), 60u);

    const auto format = analysis_test::Format(kWidth, kHeight);
    TMPEGVideoEncoder_InversePulldown_32Pulldown pulldown(
        [&] { return std::make_unique<TMPEGVideo_YUVImage>(format); }, 1);
    struct TOut {
        std::unique_ptr<TMPEGVideo_YUVImage> picture;
        TPictureFieldFlags flags;
        size_t call;
    };
    std::vector<TOut> outputs;
    size_t call = 0;
    auto process = [&](const TMPEGVideo_YUVImage* image) {
        TOut out;
        TMPEGVideoEncoder_Image record;
        out.picture = pulldown.Process({}, image, analysis_test::PlainTable(), out.flags, record);
        out.call = call++;
        const bool some = out.picture != nullptr;
        if (some) outputs.push_back(std::move(out));
        return some;
    };
    for (const auto& frame : video) process(frame.get());
    while (process(nullptr)) {
    }

    // Every film picture comes back whole and in order (the last one's held repeat follows).
    ASSERT_GE(outputs.size(), film.size());
    for (size_t k = 0; k < film.size(); ++k) {
        EXPECT_TRUE(SamePixels(*outputs[k].picture, *film[k])) << k;
    }
    // Four pictures from each five source pictures once the first two calls have filled it.
    for (size_t first = 2; first + 5 <= video.size(); first += 5) {
        int returned = 0;
        for (const TOut& out : outputs) returned += out.call >= first && out.call < first + 5;
        EXPECT_EQ(returned, 4) << first;
    }
    // Field flags: the order flips after each repeated field; a repeated field only ever on a
    // progressive frame (required in an interlaced sequence).
    uint8_t order = 1;
    int repeats = 0;
    for (size_t k = 0; k < outputs.size(); ++k) {
        const TPictureFieldFlags& f = outputs[k].flags;
        EXPECT_EQ(f.TopFieldFirst, order) << k;
        EXPECT_EQ(f.ProgressiveFrame, f.RepeatFirstField) << k;
        order ^= f.RepeatFirstField;
        repeats += f.RepeatFirstField;
    }
    EXPECT_GE(repeats, 23);  // one per two film pictures, but for the held end
}

}  // namespace

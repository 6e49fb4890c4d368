// Screenshots of the game frame: the save thumbnail, the logo blend, Print Screen's numbering and
// the cases that only refuse.
#include <cstring>
#include <filesystem>

#include "game/core/GameFrame.h"
#include "tests/game/core/GameFrameFixture.h"

namespace kivo::game::testing {
namespace {

// A 24-bit bottom-up BMP file image whose pixel (x, y from the top) is colour(x, y) (B, G, R).
template <typename Colour>
std::vector<uint8_t> Bmp(int width, int height, Colour colour) {
    // BMP rows are padded to a multiple of 4 bytes: a width of 201 needs 603 bytes and takes 604,
    // while 400 and 640 need no padding.
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    // 54 is the 14-byte file header plus the 40-byte info header. The vector starts zeroed, so
    // header fields not set below, such as the compression, stay 0.
    std::vector<uint8_t> b(54 + stride * height);
    b[0] = 'B';
    b[1] = 'M';
    // Copied bytewise because offsets such as 2 and 10 are not 4-aligned.
    const auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    put32(2, uint32_t(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    // A positive height marks the rows as stored bottom-up, which the flip in the pixel loop has
    // to match.
    put32(22, uint32_t(height));
    b[26] = 1;
    b[28] = 24;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::array<uint8_t, 3> c = colour(x, y);
            // With 300 rows, y = 0 lands in slot 299, so the picture's top row is the last one in
            // the buffer.
            std::memcpy(&b[54 + stride * (height - 1 - y) + size_t(x) * 3], c.data(), 3);
        }
    return b;
}

uint16_t ThumbPixel(const std::vector<uint8_t>& t, int x, int y) {
    // Pixels follow a 64-byte header, 200 to a row and 2 bytes each, low byte first. Here y = 0 is
    // the first stored row, unlike in the BMP.
    return uint16_t(t[64 + (size_t(y) * 200 + x) * 2] | t[64 + (size_t(y) * 200 + x) * 2 + 1] << 8);
}

TEST(ThumbnailTest, HeaderAndAveragedPixels) {
    // Red up to column 200, blue after it; the top row of the picture is white.
    const auto bmp = Bmp(400, 300, [](int x, int y) -> std::array<uint8_t, 3> {
        if (y == 0) return {255, 255, 255};
        // Column 200 is still red so that thumbnail column 100, made from source columns 200 and
        // 201, mixes both colours.
        return x <= 200 ? std::array<uint8_t, 3>{0, 0, 255} : std::array<uint8_t, 3>{255, 0, 0};
    });
    const std::vector<uint8_t> t = MakeThumbnail(bmp.data(), bmp.size());
    // 64 header bytes plus 200 * 150 pixels of 2 bytes.
    ASSERT_EQ(t.size(), 60064u);
    const uint32_t header[16] = {0x424D4254, 0, 0xFFFFFFFF, 0, 0, 200, 150, 1, 16, 0, 0, 48, 0, 0, 200, 150};
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        uint32_t w;
        std::memcpy(&w, &t[4 * i], 4);
        EXPECT_EQ(w, header[i]);
    }
    // Values are 5-6-5 bits of red, green and blue. At (100, 100) red and blue each average to 255
    // / 2 = 127, and 127 >> 3 = 15, giving 15 << 11 | 15 = 0x780F. At (0, 0) red stays 31, green
    // is 127 >> 2 = 31 and blue is 15: 0xFBEF.
    const struct {
        int x, y;
        uint16_t value;
    } cases[] = {
        {0, 149, 0xF800},   // red, from the source's bottom rows
        {199, 149, 0x001F}, // blue
        {100, 100, 0x780F},
        {0, 0, 0xFBEF},      // the top row: the picture's white top row averaged with red  // straddles the boundary: two red and two blue pixels averaged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x * 1000 + c.y);
        EXPECT_EQ(ThumbPixel(t, c.x, c.y), c.value);
    }
    // 100 bytes are far fewer than the 400 x 300 picture described in the header; the answer is an
    // empty vector.
    EXPECT_TRUE(MakeThumbnail(bmp.data(), 100).empty());
}

TEST(ThumbnailTest, NeighboursStayInsideTheSource) {
    // 201 x 151: the last column and row have no right or lower neighbour.
    const auto bmp = Bmp(201, 151, [](int, int) { return std::array<uint8_t, 3>{8, 8, 8}; });
    const std::vector<uint8_t> t = MakeThumbnail(bmp.data(), bmp.size());
    ASSERT_EQ(t.size(), 60064u);
    // The expected word is 0x0841. Any average taken inside the picture stays 8, but a zero
    // padding byte mixed in would pull a channel below 8 and its 5-bit value to 0. The top row is
    // stored last, so stepping right from its end would also leave the buffer.
    EXPECT_EQ(ThumbPixel(t, 199, 0), uint16_t((8 & 0xF8) << 8 | (8 & 0xFC) << 3 | 8 >> 3));
}

TEST(LogoTest, BlendFollowsTheOpacity) {
    auto bmp = Bmp(640, 480, [](int, int) { return std::array<uint8_t, 3>{100, 100, 100}; });
    // The logo is 99 x 17: three colour bytes and one opacity byte per pixel, both starting at its
    // top-left.
    std::vector<uint8_t> colours(99 * 17 * 3, 200), opacity(99 * 17, 0);
    opacity[0] = 255;             // top-left: the logo's colour
    opacity[1] = 128;             // mixed
    opacity[16 * 99 + 98] = 51;   // bottom-right
    StampLogo(bmp.data(), bmp.size(), colours.data(), opacity.data());
    // Reads only the blue byte, which is enough because picture and logo are both grey. 1920 is
    // 640 * 3, with no padding.
    const auto pixel = [&](int x, int y) { return bmp[54 + size_t(479 - y) * 1920 + size_t(x) * 3]; };
    // The logo covers x 538 to 636 and y 2 to 18. Opacity 128 gives 38300 / 255 = 150, opacity 51
    // gives 30600 / 255 = 120, and opacity 0 keeps 100. The last two points lie just outside the
    // top and left edges.
    const struct {
        int x, y;
        uint8_t value;
    } cases[] = {{538, 2, 200}, {539, 2, (127 * 100 + 128 * 200) / 255}, {540, 2, 100},
                 {636, 18, (204 * 100 + 51 * 200) / 255}, {538, 1, 100}, {537, 2, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x * 1000 + c.y);
        EXPECT_EQ(pixel(c.x, c.y), c.value);
    }
}

class PrintScreenTest : public GameFrameTest {
  protected:
    // Plays the renderer's part: the picture is delivered only if the key press left a print
    // pending, so a refused press writes nothing.
    void Shoot() {
        frame_->OnKeyDown(VK_SNAPSHOT, 0);
        CMem image;
        if (frame_->GetFlags() & frameflag::kPrintPending) {
            void* p = image.Alloc(unsigned(shot_.size()));
            std::memcpy(p, shot_.data(), shot_.size());
            frame_->OnScreenShot(image);
        }
    }
    std::vector<uint8_t> shot_ = Bmp(640, 480, [](int, int) { return std::array<uint8_t, 3>{1, 2, 3}; });
};

TEST_F(PrintScreenTest, NumbersResumeAfterTheLargestAndStopAt1000) {
    const struct {
        const char* name;
        std::vector<std::string> existing;
        std::vector<std::string> written;  // after two Print Screens
    } cases[] = {
        {"empty folder", {}, {"Img_000.bmp", "Img_001.bmp"}},
        {"gap is not reused", {"Img_000.bmp", "Img_005.bmp", "Img_abc.bmp", "img_007.BMP"},
         {"Img_008.bmp", "Img_009.bmp"}},
        {"last number", {"Img_998.bmp"}, {"Img_999.bmp"}},
        {"full", {"Img_999.bmp"}, {}},
    };
    ASSERT_EQ(Start(), 0u);
    frame_->SetPrintScreenAllowed(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = dir_ / "ScreenShot";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        for (const std::string& name : c.existing) std::ofstream(folder / name) << "x";
        // The number outlives a single shot, so without the reset a case would go on counting from
        // the previous one instead of scanning its own folder.
        GameFrame::ResetScreenShotNumbering();
        Shoot();
        Shoot();
        for (const std::string& name : c.written) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(std::filesystem::exists(folder / name));
            EXPECT_EQ(std::filesystem::file_size(folder / name), shot_.size());
        }
        size_t files = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++files;
        // The total catches files under unexpected names; in the "last number" case it shows that
        // the second press wrote nothing after 999.
        EXPECT_EQ(files, c.existing.size() + c.written.size());
    }
}

TEST_F(PrintScreenTest, ExistingFileIsNotOverwritten) {
    ASSERT_EQ(Start(), 0u);
    frame_->SetPrintScreenAllowed(1);
    const auto folder = dir_ / "ScreenShot";
    std::filesystem::create_directories(folder);
    Shoot();  // scans the empty folder: the next number is 1
    // Planted after the scan, so the frame's next number is already taken when it comes to write.
    std::ofstream(folder / "Img_001.bmp") << "keep";
    Shoot();
    // Still the 4 bytes of "keep", not a whole picture.
    EXPECT_EQ(std::filesystem::file_size(folder / "Img_001.bmp"), 4u);
    Shoot();
    EXPECT_TRUE(std::filesystem::exists(folder / "Img_002.bmp"));
}

TEST_F(PrintScreenTest, RefusedWhileNotAllowedOrUnderAMovie) {
    const struct {
        const char* name;
        uint32_t allowed;
        uint32_t bottomTask;
    } cases[] = {{"not allowed", 0, 22}, {"movie at the bottom", 1, 14}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Start(), 0u);
        frame_->SetPrintScreenAllowed(c.allowed);
        ASSERT_EQ(frame_->StartTask({c.bottomTask, kReplaceStack, kTaskInit, 0}), 0u);
        // Both cases have task 13 on top, so the second refusal comes from the task beneath it.
        ASSERT_EQ(frame_->StartTask({13, kPushTask, kTaskInit, 0}), 0u);
        // Drops what starting the tasks logged, leaving the key as the only event to compare.
        Log().events.clear();
        frame_->OnKeyDown(VK_SNAPSHOT, 0);
        EXPECT_FALSE(frame_->GetFlags() & frameflag::kPrintPending);
        EXPECT_EQ(Log().events, std::vector<std::string>{"key 44"});  // the key still reaches the task
        // Each round calls Start() again, so this instance is released and the pointer to it
        // dropped.
        GameFrame::ReleaseInstance();
        frame_ = nullptr;
    }
}

TEST_F(PrintScreenTest, CaptureFillsTheSaveThumbnail) {
    ASSERT_EQ(Start(), 0u);
    frame_->RequestCapture();
    EXPECT_TRUE(frame_->GetFlags() & frameflag::kCaptureRequested);
    CMem image;
    std::memcpy(image.Alloc(unsigned(shot_.size())), shot_.data(), shot_.size());
    frame_->OnScreenShot(image);
    EXPECT_FALSE(frame_->GetFlags() & (frameflag::kCaptureRequested | frameflag::kCapturing));
    const CMem& thumb = frame_->GetCore().play.data.thumbnail;
    ASSERT_EQ(thumb.GetSize(), 60064u);
    // The same bytes as the header word 0x424D4254, lowest byte first.
    EXPECT_EQ(std::memcmp(thumb.GetPtr(), "TBMB", 4), 0);
    // A capture goes to the play data only; no picture file is written.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "ScreenShot"));
}

}  // namespace
}  // namespace kivo::game::testing

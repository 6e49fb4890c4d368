// BMP files exchanged with outside programs: files ffmpeg writes in each of its BMP pixel kinds
// must load to the pixels ffmpeg itself decodes from them, and files TDIB writes must decode in
// ffmpeg and identify as what was written.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../win32/TempFolder.h"
#include "platform/dxpack/DIB.h"
#include "platform/win32/Process.h"

namespace {

bool RunTool(const std::string& program, const std::vector<std::string>& args) {
    return RunProgram(program, args) == 0;
}

// ffmpeg's decoding of a picture file as top-first rows of blue, green, red.
std::string DecodeWithFfmpeg(const std::string& file, const std::string& raw) {
    if (!RunTool("ffmpeg",
                 {"-v", "error", "-y", "-i", file, "-f", "rawvideo", "-pix_fmt", "bgr24", raw}))
        return {};
    return ReadWholeFile(raw);
}

// Largest difference of one component between the picture and top-first bgr24 bytes.
int MaxDifference(const TDIB& dib, const std::string& bgr) {
    int worst = 0;
    const int step = dib.BitCount() / 8;
    for (int y = 0; y < dib.Height(); ++y)
        for (int x = 0; x < dib.Width(); ++x)
            for (int c = 0; c < 3; ++c) {
                const int a = dib.ScanLine(y)[x * step + c];
                const int b =
                    static_cast<uint8_t>(bgr[(static_cast<size_t>(y) * dib.Width() + x) * 3 + c]);
                worst = std::max(worst, std::abs(a - b));
            }
    return worst;
}

TEST(TDIBInteropTest, LoadsWhatFfmpegWrites) {
    TempFolder folder;
    struct Case {
        const char* pixelFormat;
        int bits;  // of the loaded picture
        // ffmpeg widens 4-bit components by shifting (15 -> 240); TDIB repeats the bits
        // (15 -> 255), so white stays white.
        int tolerance;
    };
    for (const Case& c :
         {Case{"bgr24", 24, 0}, Case{"bgra", 32, 0}, Case{"pal8", 24, 0}, Case{"rgb8", 24, 0},
          Case{"rgb4_byte", 24, 0}, Case{"gray", 24, 0}, Case{"monob", 24, 0},
          Case{"rgb555le", 24, 0}, Case{"rgb565le", 24, 0}, Case{"rgb444le", 24, 15}}) {
        SCOPED_TRACE(c.pixelFormat);
        const std::string bmp = folder.File(std::string(c.pixelFormat) + ".bmp");
        ASSERT_TRUE(RunTool("ffmpeg",
                            {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=38x22:rate=1",
                             "-frames:v", "1", "-pix_fmt", c.pixelFormat, bmp}));
        const std::string expected = DecodeWithFfmpeg(bmp, folder.File("expected.raw"));
        ASSERT_EQ(38u * 22u * 3u, expected.size());
        TDIB dib;
        ASSERT_NO_THROW(dib.LoadFromFile(bmp));
        EXPECT_EQ(38, dib.Width());
        EXPECT_EQ(22, dib.Height());
        EXPECT_EQ(c.bits, dib.BitCount());
        EXPECT_LE(MaxDifference(dib, expected), c.tolerance);
    }
}

TEST(TDIBInteropTest, FfmpegAndIdentifyReadWhatTDIBWrites) {
    TempFolder folder;
    for (const int bits : {24, 32}) {
        for (const bool topDown : {false, true}) {
            SCOPED_TRACE(std::to_string(bits) + (topDown ? " top-down" : " bottom-up"));
            TDIB dib;
            dib.SetSize(13, 9, bits, topDown);  // odd width: padded rows
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 13; ++x) {
                    uint8_t* p = dib.ScanLine(y) + x * (bits / 8);
                    p[0] = static_cast<uint8_t>(x * 19);
                    p[1] = static_cast<uint8_t>(y * 28);
                    p[2] = static_cast<uint8_t>(200 - x * 3 - y * 5);
                    if (bits == 32) p[3] = 255;
                }
            const std::string bmp = folder.File("out.bmp");
            dib.SaveToFile(bmp);
            EXPECT_EQ(0, MaxDifference(dib, DecodeWithFfmpeg(bmp, folder.File("out.raw"))));
            const std::string report = folder.File("identify.txt");
            ASSERT_TRUE(RunTool(
                "sh", {"-c", "identify -format '%m %w %h' \"$1\" > \"$2\"", "sh", bmp, report}));
            // BMP3: the 40-byte info header.
            EXPECT_EQ("BMP3 13 9", ReadWholeFile(report));
        }
    }
}

}  // namespace

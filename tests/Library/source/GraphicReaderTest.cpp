/*
 * Tests a picture reader through its plugin function table, together with the functions that split
 * numbered file names and that probe and decode PPM and TGA data. The fixture fills the table
 * before a test body runs; the body writes pictures to a temporary folder, opens the first one for
 * a handle, reads frames by number and closes the handle. The decoding tests need no files: they
 * build bytes in memory, ProbeGraphic reports the size from the header, and DecodeGraphic writes
 * blue-first 24-bit pixels or throws EGraphicReaderError.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Library/source/GraphicDecode.h"
#include "Library/source/GraphicReader.h"
#include "Library/source/SequenceName.h"
#include "platform/dxpack/DIB.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

// The reader's entry points, as the list calls them.
class GraphicReaderTest : public ::testing::Test {
  protected:
    // Size is set before GetPluginFunc receives the table. A failed ASSERT here also keeps the
    // test body from calling through an empty table.
    void SetUp() override {
        funcs_.Size = sizeof funcs_;
        ASSERT_EQ(GraphicReaderClass().GetPluginFunc(&funcs_), FSRV_S_OK);
    }
    // Folds status and handle into one value: 0 stands for a failed open.
    uintptr_t Open(const std::string& name) {
        uintptr_t handle = 0;
        return funcs_.OpenFile(name.c_str(), &handle) == FSRV_S_OK ? handle : 0;
    }
    TFsrv_VideoStreamInfo Info(uintptr_t handle) {
        TFsrv_VideoStreamInfo info{};
        info.Size = sizeof info;
        EXPECT_EQ(funcs_.GetStreamInfo(handle, FSRV_STREAM_VIDEO, &info), FSRV_S_OK);
        return info;
    }
    // Gives the reader a zeroed buffer without row padding: 4 x 3 pixels make 36 bytes at a pitch
    // of 12. The status is returned unchecked, since some tests expect a refusal.
    int32_t Read(uintptr_t handle, int64_t frame, std::vector<uint8_t>& out, int32_t w, int32_t h) {
        out.assign(size_t(w) * h * 3, 0);
        TFsrv_VideoReadRequest request{sizeof request, frame, out.data(), w * 3};
        return funcs_.ReadData(handle, FSRV_STREAM_VIDEO, &request);
    }

    TFsrv_PluginFuncTable funcs_{};
    TempFolder folder_;
};

TEST(SequenceNameTest, SplitsNumberedNames) {
    struct Case {
        const char* path;
        const char* format;
        int32_t first;
        const char* next;
    };
    // The format text follows printf: clip0007 gives the precision 4 and the number 7, and a
    // percent sign in the name is doubled. At most the last eight digits form the number, so
    // img123456789 keeps its 1 as text. The precision is a minimum, so 99999999 grows to nine
    // digits. A name without a number gives -1, and NameOf(0) then returns the path unchanged.
    const Case cases[] = {
        {"/p/frame.bmp", "/p/frame.bmp", -1, "/p/frame.bmp"},
        {"/p/clip0007.bmp", "/p/clip%.4d.bmp", 7, "/p/clip0008.bmp"},
        {"/p/a%b01.ppm", "/p/a%%b%.2d.ppm", 1, "/p/a%b02.ppm"},
        {"/p/clip9.avi", "/p/clip%.1d.avi", 9, "/p/clip10.avi"},
        {"/p/img99999999.tga", "/p/img%.8d.tga", 99999999, "/p/img100000000.tga"},
        {"/p/img123456789.tga", "/p/img1%.8d.tga", 23456789, "/p/img123456790.tga"},
        {"/p/v1.2/take", "/p/v1.2/take", -1, "/p/v1.2/take"},
        {"/p/12", "/p/%.2d", 12, "/p/13"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const TSequenceName name = MakeSequenceName(c.path);
        EXPECT_EQ(name.FormatText(), c.format);
        EXPECT_EQ(name.firstNumber, c.first);
        EXPECT_EQ(name.NameOf(int64_t{name.firstNumber} + 1), c.next);
    }
}

// The length is probed in strides of 10,000 down to 1: pictures 1-250 take 100 + 100 + 4 x 10 +
// 5 + 4 x 1 steps; a missing picture that a stride jumps over (g4 under the stride of 10) stays
// in the sequence and fails to read, one that only the smallest stride meets (q4) ends it.
TEST_F(GraphicReaderTest, CountsPicturesByStridesOfTheirNumbers) {
    TDIB dib;
    dib.SetSize(4, 3, 24);
    for (int i = 1; i <= 250; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%04d.bmp", i);
        dib.SaveToFile(folder_.File(name));
    }
    // q4 is left out: from q1 the strides of 10 and 5 find nothing, and steps of 1 stop at q3,
    // which gives 3 frames. q5 has no successor and single has no number, so each gives 1.
    for (const char* name : {"q1.bmp", "q2.bmp", "q3.bmp", "q5.bmp", "single.bmp"})
        dib.SaveToFile(folder_.File(name));
    // From g1 the probe goes 1, 11, 16 and then by ones to 20. It does not touch number 4, so the
    // gap is counted and becomes frame 3, numbered from 0.
    for (int i = 1; i <= 20; ++i)
        if (i != 4) dib.SaveToFile(folder_.File("g" + std::to_string(i) + ".bmp"));
    struct Case {
        const char* first;
        int64_t frames;
        int64_t missing;  // a frame inside the sequence whose picture is not there, or -1
    };
    for (const Case& c :
         {Case{"p0001.bmp", 250, -1}, Case{"p0200.bmp", 51, -1}, Case{"q1.bmp", 3, -1},
          Case{"q5.bmp", 1, -1}, Case{"single.bmp", 1, -1}, Case{"g1.bmp", 20, 3}}) {
        SCOPED_TRACE(c.first);
        const uintptr_t handle = Open(folder_.File(c.first));
        ASSERT_NE(handle, 0u);
        const TFsrv_VideoStreamInfo info = Info(handle);
        EXPECT_EQ(int64_t{info.FrameCount}, c.frames);
        EXPECT_EQ(info.Width, 4);
        EXPECT_EQ(info.Height, 3);
        EXPECT_EQ(info.BitCount, 24);
        EXPECT_EQ(info.Rate, 0u);
        EXPECT_EQ(info.Scale, 0u);
        std::vector<uint8_t> out;
        EXPECT_EQ(Read(handle, c.frames - 1, out, 4, 3), FSRV_S_OK);
        EXPECT_EQ(Read(handle, c.frames, out, 4, 3), FSRV_E_FAIL);
        if (c.missing >= 0) {
            EXPECT_EQ(Read(handle, c.missing, out, 4, 3), FSRV_E_FAIL);
            // A missing picture fails its own frame; the handle stays usable for the next one.
            EXPECT_EQ(Read(handle, c.missing + 1, out, 4, 3), FSRV_S_OK);
        }
        funcs_.CloseFile(handle);
    }
    EXPECT_EQ(funcs_.CloseFile(0), FSRV_S_OK);
}

TEST_F(GraphicReaderTest, FailsFramesOfAnotherSizeOrKind) {
    TDIB dib;
    dib.SetSize(4, 3, 24);
    dib.SaveToFile(folder_.File("s1.bmp"));
    dib.SetSize(5, 3, 24);
    dib.SaveToFile(folder_.File("s2.bmp"));
    // The contents are a PPM picture of the same 4 x 3 size with its full 36 bytes of pixels, so
    // the frame fails for its kind and not for its size.
    WriteWholeFile(folder_.File("s3.bmp"), "P6\n4 3\n255\n" + std::string(36, 'x'));
    const uintptr_t handle = Open(folder_.File("s1.bmp"));
    // The count comes from the file names, so the two unsuitable pictures are included and fail
    // when they are read.
    ASSERT_EQ(int64_t{Info(handle).FrameCount}, 3);
    std::vector<uint8_t> out;
    EXPECT_EQ(Read(handle, 0, out, 4, 3), FSRV_S_OK);
    EXPECT_EQ(Read(handle, 1, out, 4, 3), FSRV_E_FAIL);
    EXPECT_EQ(Read(handle, 2, out, 4, 3), FSRV_E_FAIL);
    TFsrv_VideoReadRequest noBuffer{sizeof noBuffer, 0, nullptr, 12};
    EXPECT_EQ(funcs_.ReadData(handle, FSRV_STREAM_VIDEO, &noBuffer), FSRV_E_FAIL);
    TFsrv_VideoReadRequest noPitch{sizeof noPitch, 0, out.data(), 0};
    EXPECT_EQ(funcs_.ReadData(handle, FSRV_STREAM_VIDEO, &noPitch), FSRV_E_FAIL);
    TFsrv_VideoStreamInfo audio{};
    audio.Size = sizeof audio;
    EXPECT_EQ(funcs_.GetStreamInfo(handle, FSRV_STREAM_AUDIO, &audio), FSRV_E_FAIL);
    funcs_.CloseFile(handle);
    WriteWholeFile(folder_.File("text.bmp"), "neither of the four kinds");
    EXPECT_EQ(Open(folder_.File("text.bmp")), 0u);
    EXPECT_EQ(Open(folder_.File("missing.bmp")), 0u);
}

// Files beyond what the reader looks at first: pictures still open by their headers, and a large
// file of another kind is refused without being read whole.
TEST_F(GraphicReaderTest, LargeFilesOpenByTheirHeaders) {
    constexpr int32_t kWidth = 600, kHeight = 400;  // 720,000 bytes of pixels
    TDIB dib;
    dib.SetSize(kWidth, kHeight, 24);
    dib.SaveToFile(folder_.File("big.bmp"));
    WriteWholeFile(folder_.File("big.ppm"), "P6\n600 400\n255\n" +
                                                 std::string(size_t(kWidth) * kHeight * 3, 'x'));
    // Uncompressed true-colour TGA, top-left origin.
    std::string tga(18, '\0');
    tga[2] = 2;
    // Sizes are stored low byte first: 600 = 0x258 gives 0x58 and 0x02, 400 = 0x190 gives 0x90 and
    // 0x01.
    tga[12] = char(kWidth & 0xFF), tga[13] = char(kWidth >> 8);
    tga[14] = char(kHeight & 0xFF), tga[15] = char(kHeight >> 8);
    tga[16] = 24;
    tga[17] = 0x20;
    WriteWholeFile(folder_.File("big.tga"), tga + std::string(size_t(kWidth) * kHeight * 3, 'y'));
    for (const char* name : {"big.bmp", "big.ppm", "big.tga"}) {
        SCOPED_TRACE(name);
        const uintptr_t handle = Open(folder_.File(name));
        ASSERT_NE(handle, 0u);
        const TFsrv_VideoStreamInfo info = Info(handle);
        EXPECT_EQ(info.Width, kWidth);
        EXPECT_EQ(info.Height, kHeight);
        std::vector<uint8_t> out;
        EXPECT_EQ(Read(handle, 0, out, kWidth, kHeight), FSRV_S_OK);
        funcs_.CloseFile(handle);
    }
    // A gigabyte and a half of nothing (sparse): read whole it would raise the peak memory by
    // as much.
    const std::string video = folder_.File("movie.mp4");
    // The explicit length keeps the zero bytes that would otherwise end the text. The literal is
    // in two pieces because the f of ftyp would be taken as another digit of the hex escape.
    WriteWholeFile(video, std::string("\0\0\0\x20" "ftypisom", 12));
    ASSERT_EQ(truncate(video.c_str(), off_t{3} << 29), 0);
    rusage before{}, after{};
    // The peak does not fall again, so the difference shows just the growth beyond the earlier
    // peak. The limit of 256 MiB lies well below the 1.5 GiB of the file.
    getrusage(RUSAGE_SELF, &before);
    EXPECT_EQ(Open(video), 0u);
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024);  // kilobytes
}

TEST(GraphicDecodeTest, ScalesPPMSamplesToEightBits) {
    struct Case {
        const char* what;
        std::string file;
        uint8_t blue, green, red;
    };
    // A sample becomes value x 255 / maximum, rounded: 7 of 15 gives 119, 512 of 1023 gives 127.6
    // and so 128. One above the maximum counts as the maximum, so 31 of 15 gives 255. With a
    // maximum above 255 a sample takes two bytes, high byte first. The file stores red first,
    // while the expected values are listed blue first.
    const Case cases[] = {
        {"maximum 255", std::string("P6\n1 1\n255\n") + "\x10\x80\xF0", 0xF0, 0x80, 0x10},
        {"maximum 15", std::string("P6 1 1 15\n") + std::string("\x0F\x07\x00", 3), 0, 119, 255},
        {"above the maximum", std::string("P6\n1 1\n15\n") + std::string("\x1F\x00\x01", 3), 17, 0,
         255},
        {"two-byte 1023",
         std::string("P6\n1 1\n1023\n") + std::string("\x03\xFF\x02\x00\x00\x04", 6), 1, 128, 255},
        {"two-byte 65535",
         std::string("P6\n1 1\n65535\n") + std::string("\x80\x00\xFF\xFF\x00\x00", 6), 0, 255, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto* data = reinterpret_cast<const uint8_t*>(c.file.data());
        int32_t w = 0, h = 0;
        ProbeGraphic(TGraphicKind::kPPM, data, c.file.size(), w, h);
        EXPECT_EQ(w, 1);
        uint8_t pixel[3];
        DecodeGraphic(TGraphicKind::kPPM, data, c.file.size(), 1, 1, pixel, 3);
        EXPECT_EQ(pixel[0], c.blue);
        EXPECT_EQ(pixel[1], c.green);
        EXPECT_EQ(pixel[2], c.red);
    }
}

// The refusal may come from ProbeGraphic or from DecodeGraphic. A comment line is refused although
// PPM allows one; the file cut short has a valid header but 3 of its 12 pixel bytes.
TEST(GraphicDecodeTest, RefusesMalformedHeaders) {
    struct Case {
        TGraphicKind kind;
        const char* what;
        std::string file;
    };
    std::string tgaHuge(18, '\0');
    tgaHuge[2] = 2, tgaHuge[12] = tgaHuge[13] = tgaHuge[14] = tgaHuge[15] = '\xFF',
    tgaHuge[16] = 24;
    std::string tgaBadMap = tgaHuge;
    // The size goes back to 1 x 1, so the size bound no longer applies. Byte 1 announces a colour
    // map, byte 3 holds its first index, byte 5 its length and byte 7 the bits of an entry.
    tgaBadMap[12] = 1, tgaBadMap[13] = 0, tgaBadMap[14] = 1, tgaBadMap[15] = 0;
    tgaBadMap[1] = 1, tgaBadMap[3] = 200, tgaBadMap[5] = 100, tgaBadMap[7] = 24;  // 200 + 100 > 256
    const Case cases[] = {
        {TGraphicKind::kPPM, "comment line", "P6\n# made by hand\n1 1\n255\n\x01\x02\x03"},
        {TGraphicKind::kPPM, "text form", "P3\n1 1\n255\n1 2 3\n"},
        {TGraphicKind::kPPM, "zero width", "P6\n0 1\n255\n"},
        {TGraphicKind::kPPM, "zero maximum", "P6\n1 1\n0\n\x01\x02\x03"},
        {TGraphicKind::kPPM, "beyond the size bound", "P6\n40000 40000\n255\n"},
        {TGraphicKind::kPPM, "cut short", "P6\n2 2\n255\n\x01\x02\x03"},
        {TGraphicKind::kTGA, "beyond the size bound", tgaHuge},
        {TGraphicKind::kTGA, "colour map past 256", tgaBadMap},
        {TGraphicKind::kTGA, "too short", "\x00\x00\x02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto* data = reinterpret_cast<const uint8_t*>(c.file.data());
        int32_t w = 0, h = 0;
        bool refused = false;
        try {
            ProbeGraphic(c.kind, data, c.file.size(), w, h);
            std::vector<uint8_t> out(size_t(w) * h * 3);
            DecodeGraphic(c.kind, data, c.file.size(), w, h, out.data(), w * 3);
        } catch (const EGraphicReaderError&) {
            refused = true;
        }
        EXPECT_TRUE(refused);
    }
}

// A TGA file of 3 x 2 pixels holding rows (top first) of the given BGR pixels.
std::string MakeTGA(uint8_t type, uint8_t bits, uint8_t descriptor, const std::string& pixels,
                    const std::string& colourMap = {}, uint8_t mapBits = 0) {
    std::string h(18, '\0');
    h[0] = 2;  // an identification field to skip
    h[1] = colourMap.empty() ? 0 : 1;
    h[2] = static_cast<char>(type);
    // The map length counts entries, not bytes: 21 bytes at 24 bits give 21 / 3 = 7. Testing
    // mapBits first avoids a division by zero when there is no map.
    h[5] = static_cast<char>(mapBits ? colourMap.size() / (mapBits / 8) : 0);
    h[7] = static_cast<char>(mapBits);
    h[12] = 3, h[14] = 2;
    h[16] = static_cast<char>(bits);
    h[17] = static_cast<char>(descriptor);
    // The format fixes this order. The two characters match h[0], so without a map the pixels
    // start at byte 20.
    return h + "id" + colourMap + pixels;
}

TEST(GraphicDecodeTest, ReadsEveryTGAKindAndOrder) {
    // The picture: top row 1 2 3, bottom row 4 5 6, pixel n = (n, 10n, 20n) in BGR.
    const auto px = [](int n) { return std::string{char(n), char(10 * n), char(20 * n)}; };
    std::vector<uint8_t> expected;
    for (int n = 1; n <= 6; ++n) {
        const std::string p = px(n);
        expected.insert(expected.end(), p.begin(), p.end());
    }
    // The three strings hold one picture in different storage orders; the descriptor passed with
    // each (0x20, 0x00, 0x30) tells the decoder how to bring it back to top row first, left to
    // right.
    const std::string topDown = px(1) + px(2) + px(3) + px(4) + px(5) + px(6);
    const std::string bottomUp = px(4) + px(5) + px(6) + px(1) + px(2) + px(3);
    const std::string mirrored = px(3) + px(2) + px(1) + px(6) + px(5) + px(4);
    const auto with32 = [&](const std::string& rows) {
        std::string out;
        for (size_t i = 0; i < rows.size(); i += 3) out += rows.substr(i, 3) + "\x7F";
        return out;
    };
    // Entry 0 is a black that no pixel uses, so that index n means pixel n.
    std::string palette;
    for (int n = 0; n <= 6; ++n) palette += px(n);
    const std::string indexes = "\x01\x02\x03\x04\x05\x06";
    struct Case {
        const char* what;
        std::string file;
    };
    // The low bits of a packet's first byte hold its pixel count less one: 0x03 takes 4 raw pixels
    // (12 bytes), 0x01 the remaining 2, and 0x05 takes 6 indexes.
    const Case cases[] = {
        {"24-bit top-down", MakeTGA(2, 24, 0x20, topDown)},
        {"24-bit bottom-up", MakeTGA(2, 24, 0x00, bottomUp)},
        {"24-bit right-to-left", MakeTGA(2, 24, 0x30, mirrored)},
        {"32-bit alpha dropped", MakeTGA(2, 32, 0x28, with32(topDown))},
        {"colour-mapped", MakeTGA(1, 8, 0x20, indexes, palette, 24)},
        // Run-length: a raw packet of 4 pixels runs from the top row into the bottom one.
        {"run-length across rows",
         MakeTGA(10, 24, 0x20, "\x03" + topDown.substr(0, 12) + "\x01" + topDown.substr(12))},
        {"run-length colour-mapped",
         MakeTGA(9, 8, 0x20, std::string("\x05") + indexes, palette, 24)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto* data = reinterpret_cast<const uint8_t*>(c.file.data());
        int32_t w = 0, h = 0;
        ProbeGraphic(TGraphicKind::kTGA, data, c.file.size(), w, h);
        ASSERT_EQ(w, 3);
        ASSERT_EQ(h, 2);
        std::vector<uint8_t> out(18);
        DecodeGraphic(TGraphicKind::kTGA, data, c.file.size(), 3, 2, out.data(), 9);
        EXPECT_EQ(out, expected);
        // Cut anywhere in the pixels: a clean refusal.
        for (size_t cut = 20; cut < c.file.size(); cut += 5)
            EXPECT_THROW(DecodeGraphic(TGraphicKind::kTGA, data, cut, 3, 2, out.data(), 9),
                         EGraphicReaderError);
    }
    // A run packet repeats one value; 16-bit pixels widen 5 bits to 8.
    const std::string run = MakeTGA(10, 16, 0x20, std::string("\x85\x1F\x7C", 3));
    // The packet byte 0x85 is the run flag 0x80 plus 5, so 6 pixels. The bytes 0x1F 0x7C form
    // 0x7C1F: blue 31 in the low five bits, green 0, red 31 above them.
    std::vector<uint8_t> out(18);
    DecodeGraphic(TGraphicKind::kTGA, reinterpret_cast<const uint8_t*>(run.data()), run.size(), 3,
                  2, out.data(), 9);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i * 3 + 0], 255);  // blue 31
        EXPECT_EQ(out[i * 3 + 1], 0);
        EXPECT_EQ(out[i * 3 + 2], 255);  // red 31
    }
}

}  // namespace

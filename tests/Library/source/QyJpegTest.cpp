/*
 * Compresses small generated pictures into memory streams and decompresses them again, checking
 * row order, channel order and failures. The caller describes its pixels by a pointer to the top
 * picture row and a pitch, which is negative when the rows are stored bottom up. Since JPEG is
 * lossy, decoded pixels are compared with each other or by which channel dominates, not with the
 * source.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Library/source/QyJpeg.h"
#include "Library/stream/LargeMemoryStream.h"

namespace {

// The factor 4 keeps blue and green within a byte for sizes below 64; the sizes used here also
// keep red between 105 and 167.
std::vector<uint8_t> Gradient(int width, int height) {
    std::vector<uint8_t> pixels(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(size_t(y) * width + x) * 3];
            p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 4), p[2] = uint8_t(128 + x - y);
        }
    return pixels;
}

std::vector<uint8_t> Bytes(TLargeMemoryStream& stream) {
    std::vector<uint8_t> bytes(size_t(stream.GetSize()));
    stream.SetPosition(0);
    stream.ReadBuffer(bytes.data(), int32_t(bytes.size()));
    return bytes;
}

TEST(QyJpegTest, RowOrderDoesNotChangeBytesOrPixels) {
    const int w = 40, h = 24, pitch = w * 3;
    const std::vector<uint8_t> topDown = Gradient(w, h);
    std::vector<uint8_t> bottomUp(topDown.size());
    for (int y = 0; y < h; ++y)
        std::memcpy(&bottomUp[size_t(h - 1 - y) * pitch], &topDown[size_t(y) * pitch], pitch);
    TLargeMemoryStream a, b;
    JPEGCompressRGB(a, w, h, topDown.data(), pitch, 90);
    // The top picture row is the last one in this buffer, at byte 23 x 120 = 2760, and the pitch
    // of -120 walks back from there.
    JPEGCompressRGB(b, w, h, bottomUp.data() + size_t(h - 1) * pitch, -pitch, 90);
    EXPECT_EQ(Bytes(a), Bytes(b));

    a.SetPosition(17);  // the size is read from the start whatever the position
    int32_t width = 0, height = 0;
    JPEGGetImageSize(a, width, height);
    EXPECT_EQ(width, w);
    EXPECT_EQ(height, h);

    std::vector<uint8_t> down(topDown.size()), up(topDown.size());
    JPEGDecompressRGB(a, w, h, down.data(), pitch);
    JPEGDecompressRGB(a, w, h, up.data() + size_t(h - 1) * pitch, -pitch);
    // Row y of one buffer must equal row 23 - y of the other.
    for (int y = 0; y < h; ++y)
        EXPECT_EQ(std::memcmp(&down[size_t(y) * pitch], &up[size_t(h - 1 - y) * pitch], pitch), 0)
            << y;
}

TEST(QyJpegTest, KeepsBlueFirst) {
    const int w = 16, h = 16;
    std::vector<uint8_t> blue(size_t(w) * h * 3);
    for (size_t i = 0; i < blue.size(); i += 3) blue[i] = 255;
    TLargeMemoryStream stream;
    JPEGCompressRGB(stream, w, h, blue.data(), w * 3, 95);
    std::vector<uint8_t> decoded(blue.size());
    JPEGDecompressRGB(stream, w, h, decoded.data(), w * 3);
    for (size_t i = 0; i < decoded.size(); i += 3) {
        // ASSERT stops at the first wrong pixel, whose byte offset is printed.
        ASSERT_GT(decoded[i], decoded[i + 1]) << i;
        ASSERT_GT(decoded[i], decoded[i + 2]) << i;
    }
}

TEST(QyJpegTest, FailsCleanly) {
    TLargeMemoryStream empty;
    // Starting from 7 shows that the call itself sets both to 0 for an empty stream.
    int32_t width = 7, height = 7;
    JPEGGetImageSize(empty, width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);

    const int w = 32, h = 24;
    const std::vector<uint8_t> pixels = Gradient(w, h);
    TLargeMemoryStream stream;
    JPEGCompressRGB(stream, w, h, pixels.data(), w * 3, 80);
    // Another size: nothing is written.
    std::vector<uint8_t> target(size_t(w) * (h + 1) * 3, 0xAB);
    try {
        JPEGDecompressRGB(stream, w, h + 1, target.data(), w * 3);
        ADD_FAILURE() << "decoded";
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Cannot change the size of a JPEG image");
    }
    EXPECT_TRUE(std::all_of(target.begin(), target.end(), [](uint8_t v) { return v == 0xAB; }));

    // Not a JPEG stream at all.
    TLargeMemoryStream text;
    // 22 is the length of the text without its terminating zero.
    text.WriteBuffer("plain text, no picture", 22);
    try {
        JPEGGetImageSize(text, width, height);
        ADD_FAILURE() << "read";
    } catch (const EJPEG& e) {
        // Searching backwards from position 0 can match just at the start, so this tests the
        // prefix.
        EXPECT_EQ(std::string(e.what()).rfind("JPEG error #", 0), 0u) << e.what();
    }
    // A stream cut short completes quietly.
    const std::vector<uint8_t> whole = Bytes(stream);
    TLargeMemoryStream cut;
    cut.WriteBuffer(whole.data(), int32_t(whole.size() - 40));
    EXPECT_NO_THROW(JPEGDecompressRGB(cut, w, h, target.data(), w * 3));
}

}  // namespace

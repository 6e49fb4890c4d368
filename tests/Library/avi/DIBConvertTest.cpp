// Packed DIBs of each depth into 24-bit rows, top row first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Library/avi/AVIReaders.h"
#include "platform/vfw/Vfw.h"

namespace {

// A 2x2 DIB: header, then `extra` (palette or masks), then the rows as given.
std::vector<uint8_t> Dib(int bits, uint32_t compression, int height,
                         const std::vector<uint8_t>& extra, const std::vector<uint8_t>& rows) {
    // The zeroed header leaves the image size and the palette count at 0. The palette holds two
    // entries, which is enough because the pixels below use indexes 0 and 1.
    BITMAPINFOHEADER bi{};
    bi.biSize = sizeof bi;
    bi.biWidth = 2;
    // The sign carries the row order: 2 means the stored rows run bottom-up, -2 top-down.
    bi.biHeight = height;
    bi.biPlanes = 1;
    bi.biBitCount = uint16_t(bits);
    bi.biCompression = compression;
    std::vector<uint8_t> d(sizeof bi + extra.size() + rows.size());
    std::memcpy(d.data(), &bi, sizeof bi);
    std::copy(extra.begin(), extra.end(), d.begin() + ptrdiff_t(sizeof bi));
    std::copy(rows.begin(), rows.end(), d.begin() + ptrdiff_t(sizeof bi + extra.size()));
    return d;
}

TEST(ConvertDIBToRGB24, EveryDepth) {
    // Four bytes per entry with the fourth unused, so index 0 yields 10, 20, 30 and index 1 yields
    // 40, 50, 60 in the output, in stored order.
    const std::vector<uint8_t> palette = {10, 20, 30, 0, 40, 50, 60, 0};
    // Three little-endian masks, 0xF800, 0x07E0 and 0x001F, for red, green and blue.
    const std::vector<uint8_t> masks565 = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
    const struct {
        const char* name;
        std::vector<uint8_t> dib;
        std::vector<uint8_t> expected;  // top row, then bottom row
    } cases[] = {
        // Bottom-up: the stored first row is the picture's bottom.
        {"1 bit",
         Dib(1, BI_RGB, 2, palette, {0x40, 0, 0, 0, 0x80, 0, 0, 0}),
         {40, 50, 60, 10, 20, 30, 10, 20, 30, 40, 50, 60}},
        {"8 bit top-down",
         Dib(8, BI_RGB, -2, palette, {1, 0, 0, 0, 0, 1, 0, 0}),
         {40, 50, 60, 10, 20, 30, 10, 20, 30, 40, 50, 60}},
        {"16 bit 5-5-5 widened",
         Dib(16, BI_RGB, -2, {}, {0xFF, 0x7F, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x7C}),
         {255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 0, 255}},
        {"16 bit 5-6-5 masks",
         Dib(16, BI_BITFIELDS, -2, masks565, {0xE0, 0x07, 0, 0, 0, 0, 0x1F, 0}),
         {0, 255, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0}},
        {"32 bit",
         Dib(32, BI_RGB, -2, {}, {1, 2, 3, 9, 4, 5, 6, 9, 7, 8, 9, 9, 10, 11, 12, 9}),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* bi = reinterpret_cast<const BITMAPINFOHEADER*>(c.dib.data());
        // Whatever is neither header nor pixels is palette or masks. Rows are padded to four
        // bytes: at 16 bits (32 + 31) / 32 * 4 = 4 bytes a row, 8 for both, so the 5-6-5 case
        // leaves 12 for its masks.
        const size_t extra = c.dib.size() - sizeof(BITMAPINFOHEADER) -
                             size_t((2 * bi->biBitCount + 31) / 32 * 4 * 2);
        // The 0xEE filler is in no expected row, so a byte the converter skips shows up.
        std::vector<uint8_t> out(12, 0xEE);
        // The last argument is the output row size, two pixels of three bytes without padding.
        ConvertDIBToRGB24(bi, c.dib.data() + sizeof(BITMAPINFOHEADER) + extra, out.data(), 6);
        EXPECT_EQ(out, c.expected);
    }
}

}  // namespace

/*
 * Checks TDIB, an in-memory picture with padded rows, by building BMP files byte by byte and
 * comparing what the class makes of them. MakeBmp lays out a file, LoadFromMemory turns it into a
 * picture, and Pixel reads single colours back as text. FillPattern gives the save, copy and disk
 * tests content in which shifted or swapped bytes show up. The failure tests first put a known
 * picture into the object, then check that a refused size or file raises EInvalidGraphic and
 * leaves that picture as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "../win32/TempFolder.h"
#include "platform/dxpack/DIB.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Stores the low 16 bits of v, low byte first, as BMP headers need on any host. The buffer is not
// grown, so at + 1 must already lie inside it.
void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Same byte order for 32 bits. A negative width or height cast to uint32_t keeps its two's
// complement bits, so -2 is stored as FE FF FF FF.
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A BMP with the 40-byte info header, the palette and pixel bytes given; rows as stored.
Bytes MakeBmp(int32_t width, int32_t height, uint16_t bitCount, uint32_t compression,
              const Bytes& palette, const Bytes& pixels, const Bytes& masks = {}) {
    // Pixels start after the 14-byte file header, the 40-byte info header, the masks and the
    // palette. Two palette colours and no masks give 14 + 40 + 0 + 8 = 62.
    const size_t offBits = 14 + 40 + masks.size() + palette.size();
    // The vector starts zeroed, so header fields that are not set below are stored as 0.
    Bytes b(offBits + pixels.size());
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 14, 40);
    Put32(b, 18, static_cast<uint32_t>(width));
    // A negative height marks rows stored from the top down; a positive one means the bottom row
    // comes first.
    Put32(b, 22, static_cast<uint32_t>(height));
    Put16(b, 26, 1);
    Put16(b, 28, bitCount);
    Put32(b, 30, compression);
    // Number of palette colours, at four bytes each.
    Put32(b, 46, static_cast<uint32_t>(palette.size() / 4));
    // Field masks come straight after the info header, at 14 + 40 = 54, and push the palette back
    // by their own length.
    std::copy(masks.begin(), masks.end(), b.begin() + 54);
    std::copy(palette.begin(), palette.end(),
              b.begin() + 54 + static_cast<ptrdiff_t>(masks.size()));
    std::copy(pixels.begin(), pixels.end(), b.begin() + static_cast<ptrdiff_t>(offBits));
    // The reader finds the pixels through this offset, which a malformed case later overwrites.
    Put32(b, 10, static_cast<uint32_t>(offBits));
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    return b;
}

// Pixels of a loaded picture, row by row from the top, as blue, green, red.
std::string Pixel(const TDIB& dib, int x, int y) {
    // ScanLine counts rows from the top in either row order, so callers give picture coordinates
    // and need not know how the rows lie in memory.
    const uint8_t* p = dib.ScanLine(y) + x * (dib.BitCount() / 8);
    char text[16];
    std::snprintf(text, sizeof text, "%02x%02x%02x", p[2], p[1], p[0]);
    return text;  // as rrggbb
}

// Here x counts bytes, not pixels, so the fourth byte of 32-bit pixels is filled too, while row
// padding stays as it was. Values wrap at 256. Neighbouring bytes differ by 7 and neighbouring
// rows by 13, so a swap of components or rows changes the result.
void FillPattern(TDIB& dib) {
    for (int y = 0; y < dib.Height(); ++y)
        for (int x = 0; x < dib.Width() * dib.BitCount() / 8; ++x)
            dib.ScanLine(y)[x] = static_cast<uint8_t>(x * 7 + y * 13 + 1);
}

// Rows are padded to a multiple of four bytes: 5 pixels of 24 bits take 15 bytes and occupy 16, 1
// pixel takes 3 and occupies 4, and 4 pixels take exactly 12 with no padding.
TEST(TDIBTest, GeometryOfBothRowOrders) {
    struct Case {
        int32_t width, height, bits;
        bool topDown;
        int32_t widthBytes;
    };
    for (const Case& c :
         {Case{1, 1, 24, false, 4}, Case{5, 3, 24, false, 16}, Case{5, 3, 24, true, 16},
          Case{4, 2, 24, false, 12}, Case{3, 7, 32, true, 12}, Case{3, 7, 32, false, 12}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" +
                     std::to_string(c.bits) + (c.topDown ? " top-down" : " bottom-up"));
        TDIB dib;
        dib.SetSize(c.width, c.height, c.bits, c.topDown);
        EXPECT_EQ(c.widthBytes, dib.WidthBytes());
        EXPECT_EQ(static_cast<size_t>(c.widthBytes) * c.height, dib.Size());
        // NextLine is the signed step in memory to the row below in the picture, hence negative
        // when the bottom row has the lowest address.
        EXPECT_EQ(c.topDown ? c.widthBytes : -c.widthBytes, dib.NextLine());
        EXPECT_EQ(dib.TopPBits(), dib.ScanLine(0));
        for (int y = 1; y < c.height; ++y)
            EXPECT_EQ(dib.ScanLine(y - 1) + dib.NextLine(), dib.ScanLine(y));
        // The lowest address is the top row of a top-down picture, the bottom row otherwise.
        EXPECT_EQ(dib.PBits(), c.topDown ? dib.ScanLine(0) : dib.ScanLine(c.height - 1));
        for (size_t i = 0; i < dib.Size(); ++i) ASSERT_EQ(0, dib.PBits()[i]);
    }
}

TEST(TDIBTest, ResizingAPaintedPictureClearsEveryByte) {
    // A picture taken again for the next frame keeps its block: nothing painted before may show.
    struct Case {
        int32_t width, height, bits;
        bool topDown;
    };
    TDIB dib;
    // The repeated 6x4 case asks for an unchanged size, where a shortcut that skips the clearing
    // would show. The others shrink, grow, and change depth and row order.
    for (const Case& c : {Case{6, 4, 24, false}, Case{6, 4, 24, false}, Case{3, 2, 32, true},
                          Case{9, 7, 24, true}, Case{1, 1, 24, false}, Case{9, 7, 8, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" +
                     std::to_string(c.bits));
        dib.SetSize(c.width, c.height, c.bits, c.topDown);
        ASSERT_EQ(static_cast<size_t>(dib.WidthBytes()) * c.height, dib.Size());
        EXPECT_EQ(c.topDown, dib.TopDown());
        for (size_t i = 0; i < dib.Size(); ++i) ASSERT_EQ(0, dib.PBits()[i]) << "byte " << i;
        // Dirties the whole block, padding included, so the next SetSize has something to clear.
        std::memset(dib.PBits(), 0xA5, dib.Size());
    }
}

// The old picture must survive a refused SetSize, so the arguments have to be checked before
// anything is changed.
TEST(TDIBTest, InvalidSizesRaiseAndKeepThePicture) {
    TDIB dib;
    dib.SetSize(2, 2, 24);
    dib.ScanLine(0)[0] = 9;
    // One zero side is an error, whereas 0 by 0 below is the valid empty picture. A negative
    // height is refused too: row order is given by the separate argument, not by the sign.
    for (const auto& [w, h, bits] :
         {std::tuple{0, 2, 24}, std::tuple{2, -1, 24}, std::tuple{2, 2, 16}, std::tuple{2, 2, 4},
          std::tuple{TDIB::kMaxDimension + 1, 1, 24}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(bits));
        EXPECT_THROW(dib.SetSize(w, h, bits), EInvalidGraphic);
        EXPECT_EQ(2, dib.Width());
        EXPECT_EQ(9, dib.ScanLine(0)[0]);
    }
    dib.SetSize(0, 0, 24);
    EXPECT_TRUE(dib.Empty());
    EXPECT_EQ(0u, dib.Size());
}

TEST(TDIBTest, AssignAndDepthConversionKeepPixels) {
    TDIB a;
    a.SetSize(5, 3, 24, true);
    FillPattern(a);
    TDIB b;
    b.Assign(a);
    EXPECT_EQ(5, b.Width());
    EXPECT_TRUE(b.TopDown());
    EXPECT_EQ(0, std::memcmp(a.PBits(), b.PBits(), a.Size()));
    // Flipping all bits changes the byte whatever its value, so equal bytes afterwards would mean
    // that the two pictures share memory.
    b.ScanLine(0)[0] ^= 0xFF;
    EXPECT_NE(a.ScanLine(0)[0], b.ScanLine(0)[0]);  // an independent copy

    // Assigns again to undo the flipped byte before the depth conversions are compared with a.
    b.Assign(a);
    b.SetBitCount(32);
    EXPECT_EQ(32, b.BitCount());
    // 5 pixels of 4 bytes need no padding, against 16 bytes per row at 24 bits.
    EXPECT_EQ(20, b.WidthBytes());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(Pixel(a, x, y), Pixel(b, x, y));
            // Widening sets the added fourth byte to 0, not to 255.
            EXPECT_EQ(0, b.ScanLine(y)[4 * x + 3]);
        }
    b.SetBitCount(24);
    // Compares 5 * 3 = 15 bytes and leaves out the sixteenth, which is padding.
    for (int y = 0; y < 3; ++y) EXPECT_EQ(0, std::memcmp(a.ScanLine(y), b.ScanLine(y), 15));
    // SetBitCount refuses 8 bits although SetSize accepts that depth.
    EXPECT_THROW(b.SetBitCount(8), EInvalidGraphic);

    // Swap exchanges the whole pictures: size, depth, row order, pixels and colour table.
    TDIB c;
    c.SetSize(2, 7, 32, false);
    c.ScanLine(6)[0] = 77;
    c.SetColorTable(3, 0x123456);
    // Address of the pixels before the swap, to be found again in c afterwards.
    const uint8_t* aBits = a.PBits();
    a.Swap(c);
    EXPECT_EQ(2, a.Width());
    EXPECT_EQ(7, a.Height());
    EXPECT_EQ(32, a.BitCount());
    EXPECT_FALSE(a.TopDown());
    EXPECT_EQ(8, a.WidthBytes());
    EXPECT_EQ(77, a.ScanLine(6)[0]);
    EXPECT_EQ(0x123456u, a.ColorTable(3));
    EXPECT_EQ(5, c.Width());
    EXPECT_TRUE(c.TopDown());
    EXPECT_EQ(aBits, c.PBits());  // the pixels moved, not copied
    // b still holds the 24-bit copy of what a was before the swap, so it serves as the reference
    // for c.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(Pixel(b, x, y), Pixel(c, x, y));
}

TEST(TDIBTest, SaveAndLoadRoundTrip) {
    for (const int bits : {24, 32}) {
        for (const bool topDown : {false, true}) {
            SCOPED_TRACE(std::to_string(bits) + (topDown ? " top-down" : " bottom-up"));
            TDIB source;
            source.SetSize(7, 5, bits, topDown);
            FillPattern(source);
            TMemoryStream stream;
            source.SaveToStream(stream);
            const auto* bytes = static_cast<const uint8_t*>(stream.Memory());
            // Bottom-up, uncompressed, 40-byte header, pixels right after it.
            EXPECT_EQ(0, std::memcmp(bytes, "BM", 2));
            // With 7 pixels a row takes 21 bytes padded to 24, or 28 at 32 bits, so the files are
            // 54 + 120 = 174 and 54 + 140 = 194 bytes long.
            EXPECT_EQ(54u + source.Size(), static_cast<size_t>(stream.Size()));
            // The height at offset 22 is positive even for a top-down source: saving turns the
            // rows round, and the loaded picture is therefore bottom-up.
            EXPECT_EQ(5, static_cast<int32_t>(bytes[22] | bytes[23] << 8 | bytes[24] << 16 |
                                              bytes[25] << 24));
            // Back to the first byte written, since loading reads from the current position.
            stream.SetPosition(0);
            TDIB loaded;
            loaded.LoadFromStream(stream);
            EXPECT_EQ(7, loaded.Width());
            EXPECT_EQ(5, loaded.Height());
            EXPECT_EQ(bits, loaded.BitCount());
            EXPECT_FALSE(loaded.TopDown());
            // Goes row by row through ScanLine because source and loaded picture may differ in row
            // order. Padding is left out.
            for (int y = 0; y < 5; ++y)
                EXPECT_EQ(0, std::memcmp(source.ScanLine(y), loaded.ScanLine(y), 7 * bits / 8));
        }
    }
}

// Palette entries are stored as blue, green, red and a spare byte, so 0, 0, 255, 0 is red. Kinds
// with a palette and 16-bit files load as 24-bit pictures.
TEST(TDIBTest, ReadsEveryStoredKind) {
    // Two rows of 3 pixels; palette colours 0 = 000000, 1 = ff0000 (red), 2 = 00ff00, 3 = 0000ff.
    const Bytes palette = {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
    struct Case {
        const char* name;
        Bytes file;
        int32_t bits;
        bool topDown;
        std::vector<const char*> top, bottom;  // rrggbb per pixel
    };
    // In bottom-up files the first stored row is the bottom one: 0b10100000 gives colours 1, 0, 1
    // there. In the RLE8 case 2, 1 is a run of two pixels of colour 1, 0, 0 ends the row, 0, 3
    // starts three literal pixels padded to an even length, and 0, 1 ends the picture. The RLE4
    // run 3, 0x12 alternates colours 1, 2, 1. The move 0, 2, 0, 1 goes up one row from x = 1, and
    // skipped pixels keep colour 0. In 5-6-5, 0x8410 has fields 16, 32, 16, which widen by bit
    // repetition to 84, 82, 84.
    const std::vector<Case> cases = {
        {"1-bit",
         MakeBmp(3, 2, 1, 0, Bytes(palette.begin(), palette.begin() + 8),
                 {0b10100000, 0, 0, 0, 0b01000000, 0, 0, 0}),
         24,
         false,
         {"000000", "ff0000", "000000"},
         {"ff0000", "000000", "ff0000"}},
        {"4-bit",
         MakeBmp(3, 2, 4, 0, palette, {0x12, 0x30, 0, 0, 0x32, 0x10, 0, 0}),
         24,
         false,
         {"0000ff", "00ff00", "ff0000"},
         {"ff0000", "00ff00", "0000ff"}},
        {"8-bit top-down",
         MakeBmp(3, -2, 8, 0, palette, {1, 2, 3, 0, 3, 3, 0, 0}),
         24,
         true,
         {"ff0000", "00ff00", "0000ff"},
         {"0000ff", "0000ff", "000000"}},
        {"RLE8",
         MakeBmp(3, 2, 8, 1, palette, {2, 1, 1, 3, 0, 0, 0, 3, 2, 2, 1, 0, 0, 1}),
         24,
         false,
         {"00ff00", "00ff00", "ff0000"},
         {"ff0000", "ff0000", "0000ff"}},
        {"RLE4",
         MakeBmp(3, 2, 4, 2, palette, {3, 0x12, 0, 0, 0, 3, 0x32, 0x10, 0, 1}),
         24,
         false,
         {"0000ff", "00ff00", "ff0000"},
         {"ff0000", "00ff00", "ff0000"}},
        {"RLE4 with a move",
         MakeBmp(3, 2, 4, 2, palette, {1, 0x10, 0, 2, 0, 1, 1, 0x30, 0, 1}),
         24,
         false,
         {"000000", "0000ff", "000000"},
         {"ff0000", "000000", "000000"}},
        {"16-bit 5-5-5",
         MakeBmp(2, 1, 16, 0, {}, {0x00, 0x7C, 0x1F, 0x00}),
         24,
         false,
         {"ff0000", "0000ff"},
         {"ff0000", "0000ff"}},
        {"16-bit 5-6-5 fields",
         MakeBmp(2, 1, 16, 3, {}, {0xE0, 0x07, 0x10, 0x84},
                 {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0}),
         24,
         false,
         {"00ff00", "848284"},
         {"00ff00", "848284"}},
        {"24-bit",
         MakeBmp(1, 2, 24, 0, {}, {1, 2, 3, 0, 4, 5, 6, 0}),
         24,
         false,
         {"060504"},
         {"030201"}},
        {"32-bit fields",
         MakeBmp(1, 1, 32, 3, {}, {0x11, 0x22, 0x33, 0x44},
                 {0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0}),
         32,
         false,
         {"443322"},
         {"443322"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDIB dib;
        ASSERT_NO_THROW(dib.LoadFromMemory(c.file.data(), c.file.size()));
        EXPECT_EQ(c.bits, dib.BitCount());
        EXPECT_EQ(c.topDown, dib.TopDown());
        ASSERT_EQ(static_cast<int>(c.top.size()), dib.Width());
        for (int x = 0; x < dib.Width(); ++x) {
            EXPECT_EQ(c.top[x], Pixel(dib, x, 0)) << "top x=" << x;
            // In pictures of one row this is row 0 again, which is why those cases list the same
            // colours twice.
            EXPECT_EQ(c.bottom[x], Pixel(dib, x, dib.Height() - 1)) << "bottom x=" << x;
        }
    }
}

TEST(TDIBTest, MalformedFilesRaiseAndKeepThePicture) {
    // Each row is 6 bytes padded to 8, so the file is 54 + 16 = 70 bytes.
    const Bytes good = MakeBmp(2, 2, 24, 0, {}, Bytes(16, 0x55));
    // Each patched case changes one field of a copy of the good file, so that field alone must
    // cause the refusal.
    auto patched = [&](size_t at, uint32_t value, int width) {
        Bytes b = good;
        if (width == 2)
            Put16(b, at, value);
        else
            Put32(b, at, value);
        return b;
    };
    struct Case {
        const char* name;
        Bytes file;
    };
    // The magic value 0x4142 is stored low byte first as "BA", so only the second letter is wrong.
    // The RLE cases hand-build their data: a run with no end mark after it, a literal that
    // promises 200 pixels but carries one byte, and 900 million pixels declared with just an end
    // mark behind them.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"magic", patched(0, 0x4142, 2)},
        {"header size", patched(14, 20, 4)},
        {"huge header", patched(14, 4000, 4)},
        {"planes", patched(26, 2, 2)},
        {"bit count", patched(28, 7, 2)},
        {"compression", patched(30, 4, 4)},
        {"24-bit fields", patched(30, 3, 4)},
        {"zero width", patched(18, 0, 4)},
        {"negative width", patched(18, 0xFFFFFFFF, 4)},
        {"zero height", patched(22, 0, 4)},
        {"huge", patched(18, 40000, 4)},
        {"pixels past the end", patched(10, 1000, 4)},
        {"RLE top-down", MakeBmp(2, -2, 8, 1, {}, {0, 1})},
        {"fields without masks", MakeBmp(1, 1, 32, 3, {}, Bytes(4), Bytes(12, 0))},
        {"RLE without its end", MakeBmp(2, 2, 8, 1, {}, {2, 0})},
        {"RLE literal past the end", MakeBmp(2, 2, 8, 1, {}, {0, 200, 1})},
        {"RLE larger than the file can fill", MakeBmp(30000, 30000, 8, 1, {}, {0, 1})},
    };
    TDIB dib;
    // Size and depth differ from the good file, so a load that changed the picture before failing
    // would be noticed.
    dib.SetSize(1, 1, 32);
    dib.PBits()[0] = 77;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(dib.LoadFromMemory(c.file.data(), c.file.size()), EInvalidGraphic);
        EXPECT_EQ(1, dib.Width());
        EXPECT_EQ(77, dib.PBits()[0]);
    }
    // Cuts the good file at lengths 0 to 69. The last two bytes are row padding, and a file
    // without them is refused as well.
    for (size_t length = 0; length < good.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_THROW(dib.LoadFromMemory(good.data(), length), EInvalidGraphic);
    }
    EXPECT_NO_THROW(dib.LoadFromMemory(good.data(), good.size()));
    EXPECT_EQ("555555", Pixel(dib, 1, 1));
}

TEST(TDIBTest, FilesOnDisk) {
    TempFolder folder;
    TDIB dib;
    dib.SetSize(3, 2, 24);
    FillPattern(dib);
    dib.SaveToFile(folder.File("a.bmp"));
    TDIB loaded;
    loaded.LoadFromFile(folder.File("a.bmp"));
    // Both pictures are bottom-up, so the blocks can be compared whole, including the 3 padding
    // bytes after the 9 pixel bytes of a row.
    EXPECT_EQ(0, std::memcmp(dib.PBits(), loaded.PBits(), dib.Size()));
    EXPECT_THROW(loaded.LoadFromFile(folder.File("missing.bmp")), EFOpenError);
    // Saving does not create missing folders.
    EXPECT_THROW(dib.SaveToFile(folder.File("no/such/folder.bmp")), EFCreateError);
}

}  // namespace

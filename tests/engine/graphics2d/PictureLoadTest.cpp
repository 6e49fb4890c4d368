// Texture pictures and images: the demo data, both header forms, pixel conversions on each page
// format, malformed files, and the piece and whole-image modes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "GManFixture.h"
#include "engine/base/archive/FileAccess.h"
#include "engine/graphics2d/image/CGTbmImage.h"
#include "engine/graphics2d/picture/CGTexPicture.h"

using gman_test::Bytes;
using gman_test::GManFixture;
using gman_test::MakeImage;
using gman_test::MakePicture;
using gman_test::PieceRect;
using gman_test::ToCMem;

namespace {

// Loads pictures and images, from the demo archive or from bytes built in memory, and compares the
// pixels that reach the texture pages with those of the source. Start sets up a device from an
// adapter configuration; SmallPages makes objects keep their pieces, while the default
// configuration merges them into one. PageRow locks a piece's cell and reads pixels back, margin
// included. Tests that try several configurations take the device down by hand at the end of each
// round, because Start builds a new one.
class PictureLoadTest : public GManFixture {
  protected:
    // The first pixels of piece i's block in its page, as 32-bit or 16-bit words.
    std::vector<uint32_t> PageRow(void* h, int piece, int row, int count) {
        const TexPieceSlot* s = Obj(h)->Piece(piece);
        const UINT bpp = BytesPerPixel(Obj(h)->GetTextureFormat());
        const RECT r{s->cellRect[0], s->cellRect[1], s->cellRect[2], s->cellRect[3]};
        D3DLOCKED_RECT locked{};
        std::vector<uint32_t> out;
        // A failed lock returns an empty row, which no expected row equals, so the calling check
        // fails.
        if (FAILED(s->page->texture->LockRect(0, &locked, &r, 0))) return out;
        // Locking with a rectangle puts pBits at the cell's top left corner, so row 0 is the
        // piece's first row; Pitch still spans the whole texture's row.
        const auto* at = static_cast<const uint8_t*>(locked.pBits) + row * locked.Pitch;
        for (int i = 0; i < count; ++i) {
            // Starts at zero because a 16-bit or 24-bit pixel fills only the low bytes of the
            // word.
            uint32_t v = 0;
            std::memcpy(&v, at + i * bpp, bpp);
            out.push_back(v);
        }
        s->page->texture->UnlockRect(0);
        return out;
    }
    // An adapter whose pages are 256 x 256 (piece mode).
    static kivo::d3d::VirtualAdapterConfig SmallPages() {
        auto config = Config();
        // Only the size limit differs from Config(), so a difference between the two modes comes
        // from the page size alone.
        config.adapters[0].maxTextureWidth = config.adapters[0].maxTextureHeight = 512;
        return config;
    }
};

TEST_F(PictureLoadTest, DemoPicturesAndImagesLoadInBothModes) {
    // The names below are relative, so the working directory must be the one that holds dat.
    ASSERT_EQ(::chdir(VR_BIN_DIR), 0);
    // Installed before the first archive name is opened and removed after the last round, so it
    // spans both devices.
    InstallIPFProc();
    struct Case {
        const char* name;
        uint32_t type;
        uint32_t width, height;
        int pieces256;  // pieces with 256 x 256 pages
        uint32_t flags, priority, placement;
    };
    // The piece count does not follow from the size: pic_t32 and pic_4444 are both 96 x 96, yet
    // have 1 and 16 pieces.
    const Case cases[] = {
        {"dat\\zudat001.pak+bg24.tbm", 0x400, 640, 480, 6, 0, 0, 0},
        {"dat\\zudat001.pak+img16.tbm", 0x400, 200, 150, 20, 0, 0, 0},
        {"dat\\zudat001.pak+img24s.tbm", 0x400, 200, 150, 12, 0, 0, 0},
        {"dat\\zudat001.pak+pic_t32.tpc", 0x200, 96, 96, 1, 0, 0, 0},
        {"dat\\zudat001.pak+pic_4444.tpc", 0x200, 96, 96, 16, 0, 0, 0},
        {"dat\\zudat001.pak+pic_1555.tpc", 0x200, 96, 96, 9, 0, 0, 0},
        {"dat\\zudat001.pak+pic_t8ab.tpc", 0x200, 96, 96, 9, 0, 0, 0x11},
        {"dat\\zudat001.pak+pic_t4ab.tpc", 0x200, 96, 96, 1, 0x400, 0, 0},
        {"dat\\zudat001.pak+pic_t1ab.tpc", 0x200, 96, 96, 1, 0, 5, 0},
    };
    for (bool large : {true, false}) {
        Start(large ? Config() : SmallPages());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (large ? " large pages" : " small pages"));
            void* h = man_->OpenGObj(c.name, 1);
            ASSERT_NE(h, nullptr) << std::hex << man_->GetLastError();
            EXPECT_EQ(man_->GetType(h), c.type);
            RECT r{};
            man_->GetRect(h, &r, 0);
            EXPECT_EQ(static_cast<uint32_t>(r.right - r.left), c.width);
            EXPECT_EQ(static_cast<uint32_t>(r.bottom - r.top), c.height);
            EXPECT_EQ(Obj(h)->PieceCount(), large ? 1 : c.pieces256);
            // Bit 0x100000 tells the modes apart: set when the whole image is one block, clear
            // when pieces are kept.
            EXPECT_EQ(man_->GetState(h, 0x100000), large ? 0x100000u : 0u);
            EXPECT_EQ(man_->GetState(h, 0xD02), c.flags);
            EXPECT_EQ(man_->GetState(h, 0x5000), 0x5000u);
            EXPECT_EQ(man_->GetPriority(h), c.priority);
            EXPECT_EQ(man_->GetPlacement(h), c.placement);
            man_->CloseGObj(h);
        }
        // Takes this round's device down and clears the members so that the next Start begins from
        // nothing. The test framework calls TearDown again after the body, when these pointers are
        // already null.
        TearDown();
        man_.reset();
        device_ = nullptr;
        d3d_ = nullptr;
        window_ = nullptr;
    }
    UnInstallIPFProc();
}

TEST_F(PictureLoadTest, ShortAndLongFormsGiveTheSameObject) {
    Start();
    // Alpha is full, x sits in bits 4 to 7 and y in bits 0 to 3, so pixel (2, 1) is 0xF021. Each
    // pixel differs from the others, and a shifted or swapped one shows.
    auto pixel = [](uint32_t x, uint32_t y) { return 0xF000u | (x << 4) | y; };
    const std::vector<PieceRect> pieces = {{0, 0, 3, 2}, {3, 0, 2, 2}};
    void* shortForm = Open(MakePicture("4444", 5, 2, pieces, pixel, 0x102, 3, 7, 9));
    // The same arguments as the short form plus a placement word of 0, which only the long form
    // carries.
    void* longForm = Open(MakePicture("T4aB", 5, 2, pieces, pixel, 0x102, 3, 7, 9, 0));
    for (void* h : {shortForm, longForm}) {
        RECT r{};
        man_->GetRect(h, &r, 0);
        EXPECT_EQ(r.left, 7);
        EXPECT_EQ(r.top, 9);
        // The left edge 7 plus the width 5.
        EXPECT_EQ(r.right, 12);
        // The first round compares the short form with itself; the second is the comparison
        // between the forms.
        EXPECT_EQ(man_->GetState(h, 0xFFFFFFFF), man_->GetState(shortForm, 0xFFFFFFFF));
        EXPECT_EQ(man_->GetPriority(h), 3u);
        // Five pixels of row 1 cross the seam at x = 3, so the merged block must hold both pieces
        // side by side.
        EXPECT_EQ(PageRow(h, 0, 1, 5), PageRow(shortForm, 0, 1, 5));
    }
    // A placement word with a bit outside 0x77 is taken as 0.
    void* odd = Open(MakePicture("T4aB", 5, 2, pieces, pixel, 0, 0, 0, 0, 0x80));
    EXPECT_EQ(man_->GetPlacement(odd), 0u);
}

TEST_F(PictureLoadTest, PixelsReachThePageInItsFormat) {
    struct Case {
        const char* name;
        const char* tag;
        // Maps a requested format to the one the adapter grants instead; formats not listed are
        // granted as they are.
        std::map<D3DFORMAT, D3DFORMAT> granted;
        D3DFORMAT format;
        uint32_t source;          // one pixel in the file's layout
        uint32_t page, margin;    // as stored in the page, and the margin pixel after it
    };
    // Widening moves each 4-bit channel to the high half of its byte: 0xFF1F has the digits F, F,
    // 1, F and becomes 0xF0F010F0. From 1555, 0xFC1F has alpha 1, red 31, green 0 and blue 31;
    // five bits shifted up by three give 0xF8, and the alpha bit becomes 0xFF, hence 0xFFF800F8.
    // Margin pixels keep the colour and lose the alpha, as 0xF9A5 becomes 0x09A5.
    const Case cases[] = {
        {"T32 as is", "T32 ", {}, D3DFMT_A8R8G8B8, 0x80123456u, 0x80123456u, 0x00123456u},
        {"4444 on X4R4G4B4 unconverted", "4444", {{D3DFMT_A4R4G4B4, D3DFMT_X4R4G4B4}},
         D3DFMT_X4R4G4B4, 0xF9A5u, 0xF9A5u, 0x09A5u},
        {"4444 widened", "T4aB", {{D3DFMT_A4R4G4B4, D3DFMT_R5G6B5}}, D3DFMT_A8R8G8B8, 0xFF1Fu,
         0xF0F010F0u, 0x00F010F0u},
        {"1555 widened opaque", "1555", {{D3DFMT_A1R5G5B5, D3DFMT_R5G6B5}}, D3DFMT_A8R8G8B8,
         0xFC1Fu, 0xFFF800F8u, 0x00F800F8u},
        {"1555 as is", "T1aB", {}, D3DFMT_A1R5G5B5, 0x83E0u, 0x83E0u, 0x03E0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = SmallPages();
        config.adapters[0].textureFormatGranted = c.granted;
        // The second case is granted this format, so the adapter must list it too.
        config.adapters[0].formatsByUsage[0].push_back(D3DFMT_X4R4G4B4);
        Start(config);
        const uint32_t source = c.source;
        void* h = Open(MakePicture(c.tag, 3, 2, {{0, 0, 3, 2}},
                                   [source](uint32_t, uint32_t) { return source; }));
        EXPECT_EQ(Obj(h)->GetTextureFormat(), c.format);
        // The piece is three pixels wide, so the fourth pixel read is the margin to its right.
        EXPECT_EQ(PageRow(h, 0, 0, 4), (std::vector<uint32_t>{c.page, c.page, c.page, c.margin}));
        // The row after the last repeats it without alpha.
        EXPECT_EQ(PageRow(h, 0, 2, 4), (std::vector<uint32_t>{c.margin, c.margin, c.margin, c.margin}));
        TearDown();
        man_.reset();
        device_ = nullptr;
        d3d_ = nullptr;
        window_ = nullptr;
    }
}

TEST_F(PictureLoadTest, ImagesConvertToTheirPageFormat) {
    struct Case {
        const char* name;
        uint32_t bits;
        // The granted format is not simply taken: in the fourth case R8G8B8 is answered with
        // A1R5G5B5, yet the page ends up as R5G6B5.
        std::map<D3DFORMAT, D3DFORMAT> granted;
        D3DFORMAT format;
        uint32_t source, page;
        uint32_t result;  // load result (0 or the manager's last error)
    };
    // In the R5G6B5 case 0xFF8040 splits into red 0xFF >> 3 = 31, green 0x80 >> 2 = 32 and blue
    // 0x40 >> 3 = 8, packed as 0xF800 | 0x0400 | 0x0008 = 0xFC08. On the 32-bit formats the
    // missing alpha is filled with 0xFF. The last two cases expect no object, so their format and
    // pixels are not looked at.
    const Case cases[] = {
        {"24 bits on R8G8B8", 24, {}, D3DFMT_R8G8B8, 0x123456, 0x123456, 0},
        {"24 bits on X8R8G8B8 opaque", 24,
         {{D3DFMT_R8G8B8, D3DFMT_X8R8G8B8}, {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}}, D3DFMT_X8R8G8B8,
         0x123456, 0xFF123456, 0},
        {"24 bits on A8R8G8B8", 24, {{D3DFMT_R8G8B8, D3DFMT_X8R8G8B8}}, D3DFMT_A8R8G8B8, 0x123456,
         0xFF123456, 0},
        {"24 bits on R5G6B5", 24, {{D3DFMT_R8G8B8, D3DFMT_A1R5G5B5}}, D3DFMT_R5G6B5, 0xFF8040,
         0xFC08, 0},
        {"16 bits copied", 16, {}, D3DFMT_R5G6B5, 0xF81F, 0xF81F, 0},
        {"16 bits without R5G6B5", 16, {{D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}}, D3DFMT_UNKNOWN, 0, 0,
         0x51017102 | 0x010D0304},
        {"other depths fail in the upload", 32, {}, D3DFMT_UNKNOWN, 0, 0, 0x51017103 | 0x010D0304},
    };
    for (bool large : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (large ? " large pages" : ""));
            auto config = large ? Config() : SmallPages();
            config.adapters[0].textureFormatGranted = c.granted;
            // Lets the first case keep 24-bit pages; the others steer away from them through the
            // granted map.
            config.adapters[0].formatsByUsage[0].push_back(D3DFMT_R8G8B8);
            Start(config);
            const uint32_t source = c.source;
            // A 24-bit row of width 5 takes 16 bytes (15 rounded up).
            const Bytes bytes = MakeImage(true, c.bits, 5, 3, {{0, 0, 5, 3}},
                                          [source](uint32_t, uint32_t) { return source; });
            void* h = man_->OpenGObjFromCMem(nullptr, ToCMem(bytes), 1);
            if (c.result != 0) {
                EXPECT_EQ(h, nullptr);
                // The reported code is the image's own with the manager's bits added by OR:
                // 0x51017102 | 0x010D0304 is 0x510D7306.
                EXPECT_EQ(man_->GetLastError(), c.result);
            } else {
                ASSERT_NE(h, nullptr) << std::hex << man_->GetLastError();
                EXPECT_EQ(Obj(h)->GetTextureFormat(), c.format);
                // Row 2 is the last of the image and its sixth pixel is the margin. Unlike a
                // picture's margin, an image's keeps the pixel value whole.
                EXPECT_EQ(PageRow(h, 0, 2, 6), std::vector<uint32_t>(6, c.page));  // with margin
                EXPECT_EQ(PageRow(h, 0, 3, 6), std::vector<uint32_t>(6, c.page));
            }
            TearDown();
            man_.reset();
            device_ = nullptr;
            d3d_ = nullptr;
            window_ = nullptr;
        }
    }
}

TEST_F(PictureLoadTest, ImageClickModeHasNoAlphaMask) {
    Start();
    // Every pixel is 0, so a hit at (1, 1) cannot depend on what the pixel holds.
    void* h = Open(MakeImage(false, 16, 4, 4, {{0, 0, 4, 4}}, [](uint32_t, uint32_t) { return 0u; }));
    Obj(h)->SetClickMode(1, 1);
    // Both arguments were 1, but of the bits 0x100 and 0x400 only the first is set: the image
    // refuses the mask.
    EXPECT_EQ(man_->GetState(h, 0x500), 0x100u);
    const POINT p{1, 1};
    EXPECT_EQ(man_->PtCanClick(p), h);
    Obj(h)->SetClickMode(0, 1);
    EXPECT_EQ(man_->PtCanClick(p), nullptr);
}

TEST_F(PictureLoadTest, MalformedFilesFailWithoutTouchingMemoryOutsideThem) {
    const Bytes good = MakePicture("T32 ", 8, 8, {{0, 0, 8, 8}}, [](uint32_t, uint32_t) { return ~0u; });
    // Returns a copy of the good picture with one little-endian word replaced, so each case breaks
    // a single field and the rest stays valid.
    auto withWord = [&](size_t offset, uint32_t value) {
        Bytes b = good;
        for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<uint8_t>(value >> (8 * i));
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t error;
    };
    Bytes truncatedRows = good;
    // One byte short is enough: the last row must be complete.
    truncatedRows.resize(good.size() - 1);
    const Bytes image = MakeImage(true, 24, 8, 8, {{0, 0, 8, 8}}, [](uint32_t, uint32_t) { return 0u; });
    Bytes imageShort = image;
    imageShort.resize(image.size() - 4);
    Bytes imagePieceOutside = image;
    imagePieceOutside[48 + 4] = 1;  // piece y = 1: reaches row 9 of 8
    // The word at 36 moves the 8 pixel piece to 1, so it ends at 9 in a picture of 8; the word at
    // 44 makes it 9 wide. The offset 0x7FFFFFF0 and the size 0x40000000 are large enough that sums
    // or products in 32 bits could wrap past a bounds check.
    const Case cases[] = {
        {"header cut short", Bytes(good.begin(), good.begin() + 20), 0xFFFFFFFF},
        {"piece table past the end", withWord(28, 1000), 0xFFFFFFFF},
        {"piece record past the end", withWord(32, 0x7FFFFFF0), 0xFFFFFFFF},
        {"rows cut short", truncatedRows, 0xFFFFFFFF},
        {"piece outside the picture", withWord(36, 1), 0xFFFFFFFF},
        {"piece wider than the picture", withWord(44, 9), 0xFFFFFFFF},
        {"picture too large", withWord(20, 0x40000000), 0xFFFFFFFF},
        {"image cut short", imageShort, 0xF1017101},
        {"image piece outside", imagePieceOutside, 0xF1017101},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(man_->OpenGObjFromCMem(nullptr, ToCMem(c.bytes), 1), nullptr);
        // Adding the manager's bits leaves 0xFFFFFFFF as it is, while 0xF1017101 becomes
        // 0xF10D7305.
        EXPECT_EQ(man_->GetLastError(), c.error | 0x010D0304);
    }
    // No refused file leaves an object behind in the manager's list.
    EXPECT_EQ(man_->EnumGObj(0), nullptr);
    // The page pool has not started, so the files were refused before a texture page was needed.
    EXPECT_FALSE(GetTexturePagePoolInfo().started);
}

TEST_F(PictureLoadTest, EmptyPicturesHaveARectangleAndDrawNothing) {
    Start(SmallPages());
    // With an empty piece list the size can only come from the header.
    void* h = Open(MakePicture("T8aB", 30, 20, {}, [](uint32_t, uint32_t) { return 0u; }));
    RECT r{};
    man_->GetRect(h, &r, 0);
    EXPECT_EQ(r.right, 30);
    EXPECT_EQ(r.bottom, 20);
    EXPECT_TRUE(Draws(RenderLog()).empty());
}

TEST_F(PictureLoadTest, PiecesShareOneAllocationOnlyWithLargePages) {
    const Bytes bytes = MakePicture("T32 ", 40, 20, {{0, 0, 20, 20}, {20, 0, 20, 20}},
                                    [](uint32_t x, uint32_t) { return 0xFF000000u | x; });
    for (bool large : {true, false}) {
        SCOPED_TRACE(large);
        Start(large ? Config() : SmallPages());
        void* h = Open(bytes);
        EXPECT_EQ(Obj(h)->PieceCount(), large ? 1 : 2);
        // Both pieces' pixels are in place either way.
        const auto row = large ? PageRow(h, 0, 5, 40) : PageRow(h, 1, 5, 20);
        EXPECT_EQ(row.back(), 0xFF000027u);
        // Each piece is a quad of two triangles in a triangle list (type 4); the two kept pieces
        // still go out in one call of four.
        EXPECT_EQ(Draws(RenderLog()), (std::vector<std::string>{large ? "DrawPrimitive(4, 0, 2)"
                                                                      : "DrawPrimitive(4, 0, 4)"}));
        TearDown();
        man_.reset();
        device_ = nullptr;
        d3d_ = nullptr;
        window_ = nullptr;
    }
}

}  // namespace

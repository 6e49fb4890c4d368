// The GDI stand-in's fonts: LOGFONT to face, GDI's height rule, glyph rows in both formats,
// CP932 characters and the world transform.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi/WinGdi.h"

namespace {

// Exercises font objects, text metrics and glyph bitmaps on a memory device context. Each test
// gets a fresh context in advanced graphics mode, selects a font into it and asks for metrics or
// glyphs there. A glyph call without a buffer returns the size needed and fills the metrics, so
// buffers are sized from a first call. The matrix here leaves glyphs unscaled; its entries are
// written fraction first, so {0, 1} is 1.0.
constexpr MAT2 kIdentity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};

LOGFONTA DefaultFont(LONG height) {
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWeight = 400;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = OUT_TT_PRECIS;
    lf.lfQuality = PROOF_QUALITY;
    lf.lfPitchAndFamily = FIXED_PITCH;
    return lf;
}

class GdiFontsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dc_ = CreateCompatibleDC(nullptr);
        ASSERT_NE(dc_, nullptr);
        // World transforms are accepted only in advanced mode. The call returns the former mode,
        // and a new context starts in compatible mode.
        ASSERT_EQ(SetGraphicsMode(dc_, GM_ADVANCED), GM_COMPATIBLE);
    }
    void TearDown() override {
        for (HFONT f : fonts_) DeleteObject(f);
        DeleteDC(dc_);
    }
    // Creates the font, records it for TearDown to delete and makes it the context's current font.
    HFONT Select(const LOGFONTA& lf) {
        HFONT f = CreateFontIndirectA(&lf);
        EXPECT_NE(f, nullptr);
        fonts_.push_back(f);
        SelectObject(dc_, f);
        return f;
    }
    HDC dc_ = nullptr;
    std::vector<HFONT> fonts_;
};

TEST_F(GdiFontsTest, ObjectsAnswerTheirTypeAndLogFontAndDieOnce) {
    const LOGFONTA lf = DefaultFont(22);
    HFONT f = CreateFontIndirectA(&lf);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(GetObjectType(f), OBJ_FONT);
    EXPECT_EQ(GetObjectType(dc_), OBJ_MEMDC);
    LOGFONTA back{};
    // LOGFONTA takes 60 bytes: five 4-byte numbers, eight single-byte fields and a 32-byte face
    // name.
    EXPECT_EQ(GetObjectA(f, sizeof back, &back), 60);
    EXPECT_EQ(std::memcmp(&back, &lf, sizeof lf), 0);
    EXPECT_EQ(GetObjectA(f, 0, nullptr), 60);
    // A new context has no font yet, so the first selection returns null and the second returns
    // the font itself.
    EXPECT_EQ(SelectObject(dc_, f), nullptr);
    EXPECT_EQ(SelectObject(dc_, f), f);
    // Deletion succeeds although the font is still selected. From then on the handle has no type
    // or size, and a glyph call on the context fails.
    EXPECT_TRUE(DeleteObject(f));
    EXPECT_FALSE(DeleteObject(f));
    EXPECT_EQ(GetObjectType(f), 0u);
    EXPECT_EQ(GetObjectA(f, sizeof back, &back), 0);
    GLYPHMETRICS gm{};
    EXPECT_EQ(GetGlyphOutlineA(dc_, 'A', GGO_BITMAP, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
}

TEST_F(GdiFontsTest, HeightSignRuleGivesCellOrCharacterHeight) {
    TEXTMETRICA cell{}, character{};
    Select(DefaultFont(22));
    ASSERT_TRUE(GetTextMetricsA(dc_, &cell));
    EXPECT_NEAR(cell.tmHeight, 22, 1);
    // A negative height asks for the character height, which is the cell less its internal
    // leading, so -22 gives a taller cell than 22.
    Select(DefaultFont(-22));
    ASSERT_TRUE(GetTextMetricsA(dc_, &character));
    EXPECT_NEAR(character.tmHeight - character.tmInternalLeading, 22, 1);
    EXPECT_GT(character.tmHeight, cell.tmHeight);
}

TEST_F(GdiFontsTest, GlyphRowsArePaddedAndGrayLevelsEndAt64) {
    Select(DefaultFont(-32));
    const UINT square = 0x81A1;  // a filled square in CP932
    GLYPHMETRICS gm{};
    const DWORD grayBytes =
        GetGlyphOutlineA(dc_, square, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &kIdentity);
    ASSERT_NE(grayBytes, GDI_ERROR);
    ASSERT_GT(gm.gmBlackBoxX, 8u);
    // Rows are padded to four bytes: a box 30 pixels wide takes (30 + 3) & ~3 = 32.
    const UINT grayPitch = (gm.gmBlackBoxX + 3) & ~3u;
    EXPECT_EQ(grayBytes, grayPitch * gm.gmBlackBoxY);
    std::vector<uint8_t> gray(grayBytes);
    ASSERT_EQ(
        GetGlyphOutlineA(dc_, square, GGO_GRAY8_BITMAP, &gm, grayBytes, gray.data(), &kIdentity),
        grayBytes);
    uint8_t top = 0;
    for (uint8_t v : gray) top = std::max(top, v);
    EXPECT_EQ(top, 64);
    // The middle of a filled square is fully covered, so it has the top level.
    EXPECT_EQ(gray[(gm.gmBlackBoxY / 2) * grayPitch + gm.gmBlackBoxX / 2], 64);
    EXPECT_GT(gm.gmptGlyphOrigin.y, 0);  // y upwards: the box's top above the baseline
    EXPECT_GT(gm.gmCellIncX, 0);

    const DWORD monoBytes = GetGlyphOutlineA(dc_, square, GGO_BITMAP, &gm, 0, nullptr, &kIdentity);
    // One bit for each pixel, rounded up to whole 32-bit words: 30 pixels take 4 bytes and 33 take
    // 8.
    const UINT monoPitch = (gm.gmBlackBoxX + 31) / 32 * 4;
    EXPECT_EQ(monoBytes, monoPitch * gm.gmBlackBoxY);
    std::vector<uint8_t> mono(monoBytes);
    ASSERT_EQ(GetGlyphOutlineA(dc_, square, GGO_BITMAP, &gm, monoBytes, mono.data(), &kIdentity),
              monoBytes);
    const uint8_t* middle = &mono[(gm.gmBlackBoxY / 2) * monoPitch];
    EXPECT_EQ(middle[0] & 0x80, 0x80);  // most significant bit first
    // A buffer one byte too small makes the call fail.
    EXPECT_EQ(
        GetGlyphOutlineA(dc_, square, GGO_BITMAP, &gm, monoBytes - 1, mono.data(), &kIdentity),
        GDI_ERROR);
}

TEST_F(GdiFontsTest, CharactersConvertFromCp932) {
    Select(DefaultFont(-24));
    GLYPHMETRICS gm{};
    // 0x82A0 and 0x8ABF are two-byte characters with the lead byte on top. 0xFF can't be a trail
    // byte, so 0x81FF is refused.
    const struct {
        UINT code;
        bool ok;
    } cases[] = {{'A', true}, {0x82A0, true}, {0x8ABF, true}, {0x20, true}, {0x81FF, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const DWORD r =
            GetGlyphOutlineA(dc_, c.code, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &kIdentity);
        EXPECT_EQ(r != GDI_ERROR, c.ok);
    }
    // A space has no box and still advances.
    EXPECT_EQ(GetGlyphOutlineA(dc_, ' ', GGO_GRAY8_BITMAP, &gm, 0, nullptr, &kIdentity), 0u);
    EXPECT_EQ(gm.gmBlackBoxX, 0u);
    EXPECT_GT(gm.gmCellIncX, 0);
}

TEST_F(GdiFontsTest, WorldTransformScalesGlyphs) {
    Select(DefaultFont(-20));
    GLYPHMETRICS one{}, two{};
    GetGlyphOutlineA(dc_, 0x82A0, GGO_GRAY8_BITMAP, &one, 0, nullptr, &kIdentity);
    const XFORM doubled{2, 0, 0, 2, 0, 0};
    ASSERT_TRUE(SetWorldTransform(dc_, &doubled));
    GetGlyphOutlineA(dc_, 0x82A0, GGO_GRAY8_BITMAP, &two, 0, nullptr, &kIdentity);
    // The tolerances allow for rounding to whole pixels at either size.
    EXPECT_NEAR(two.gmCellIncX, 2 * one.gmCellIncX, 1);
    EXPECT_NEAR(static_cast<int>(two.gmBlackBoxY), 2 * static_cast<int>(one.gmBlackBoxY), 2);
    SetGraphicsMode(dc_, GM_COMPATIBLE);
    EXPECT_FALSE(SetWorldTransform(dc_, &doubled));
}

}  // namespace

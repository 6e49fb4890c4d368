// Text objects and glyphs on a recording device with the demo font table: markup, colour and
// ruby, the reveal timing, line spreading, glyph coverage and formats, extended glyphs, the
// glyph cache and font ownership.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "engine/base/archive/FileAccess.h"
#include "engine/graphics2d/text/CGTextObj.h"
#include "tests/engine/graphics2d/GManFixture.h"

namespace {

// Checks text from its markup to the pixels of its glyphs. The first two tests call the parser and
// the coverage reduction directly, and the fixture's tests create text objects through a manager
// on a recording device. There a string becomes one glyph per character code, plus a separate
// small text object for each ruby. The font table has to be set before the text that depends on it
// is created, and the manager takes its default text colour from the table when it is made. Glyphs
// live in a cache shared through CGFontMan, so what an earlier text loaded can affect a later one.
TEST(TextMarkupTest, ParsesEscapesRubyAndCommands) {
    // Expected counts are of character codes, not bytes: 0x83 0x5C is the single code 0x835C. An
    // unknown escape vanishes with its letter, as does a lone backslash at the end. An unclosed
    // brace still yields its characters, and an unclosed ruby still counts as one.
    const struct {
        const char* text;
        std::vector<uint16_t> codes;
        size_t ruby, commands;
    } cases[] = {
        {"a\\\\b", {'a', 0x5C, 'b'}, 0, 0},
        {"a\\xb", {'a', 'b'}, 0, 0},
        {"\\{AB}(xyz)C", {'A', 'B', 'C'}, 1, 0},
        {"\\{AB}C", {'A', 'B', 'C'}, 0, 0},
        {"\\{AB", {'A', 'B'}, 0, 0},
        {"\\{AB}(xy", {'A', 'B'}, 1, 0},
        {"\\c(FFFF0000)AB\\c(FF00FF00)C", {'A', 'B', 'C'}, 0, 2},
        {"\x83\x5C\\\\", {0x835C, 0x5C}, 0, 0},  // a trail byte that looks like a backslash
        {"ab\\", {'a', 'b'}, 0, 0},
        {"", {}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ParsedText p = ParseTextMarkup(c.text);
        EXPECT_EQ(p.codes, c.codes);
        EXPECT_EQ(p.ruby.size(), c.ruby);
        EXPECT_EQ(p.commands.size(), c.commands);
    }
    // The codes are x, A, B, C at 0 to 3. The ruby covers the half-open range 1 to 3, that is A
    // and B, and the command's index 3 names the character it comes before, C.
    const ParsedText p = ParseTextMarkup("x\\{AB}(xyz)\\c(FF00FF00)C");
    ASSERT_EQ(p.ruby.size(), 1u);
    EXPECT_EQ(p.ruby[0].first, 1u);
    EXPECT_EQ(p.ruby[0].end, 3u);
    EXPECT_EQ(p.ruby[0].ruby, "xyz");
    ASSERT_EQ(p.commands.size(), 1u);
    EXPECT_EQ(p.commands[0].index, 3u);
    uint32_t colour = 0;
    EXPECT_TRUE(ColourCommand(p.commands[0].text, &colour));
    EXPECT_EQ(colour, 0xFF00FF00u);
    // Nine hex digits do not fit 32 bits, so the value saturates instead of wrapping. Empty
    // brackets read as 0 and still count as a colour command, while another command letter returns
    // false.
    EXPECT_TRUE(ColourCommand("\\c(123456789)", &colour));
    EXPECT_EQ(colour, 0xFFFFFFFFu);
    EXPECT_TRUE(ColourCommand("\\c()", &colour));
    EXPECT_EQ(colour, 0u);
    EXPECT_FALSE(ColourCommand("\\w(10)", &colour));
}

TEST(ReduceCoverageTest, SevenByNineBecomesFourByFiveAndSaturates) {
    // A 7 x 9 box fully covered (level 64), rows padded to 8 bytes.
    std::vector<uint8_t> source(8 * 9, 0);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 7; ++x) source[y * 8 + x] = 64;
    // Odd sizes round up: (7 + 1) / 2 = 4 and (9 + 1) / 2 = 5. An output byte is the sum of a 2 x
    // 2 block, so four full samples give 256, held at 255, two give 128 and one gives 64.
    std::vector<uint8_t> out(4 * 5, 0);
    ReduceCoverage(source.data(), 7, 9, 8, out.data());
    const std::vector<uint8_t> expected = {
        255, 255, 255, 128,  //
        255, 255, 255, 128,  //
        255, 255, 255, 128,  //
        255, 255, 255, 128,  //
        128, 128, 128, 64,   // the odd last row and column hold half and a quarter
    };
    EXPECT_EQ(out, expected);
}

class CGTextObjTest : public gman_test::GManFixture {
  protected:
    // No device is made here, so that a test can choose its own configuration through Begin, or
    // build the device itself as the 16-bit test does.
    void SetUp() override {
        ASSERT_EQ(::chdir(VR_BIN_DIR), 0);
        InstallIPFProc();
    }
    // The table is set through the manager, which exists only after Start.
    void Begin(const kivo::d3d::VirtualAdapterConfig& config = Config()) {
        Start(config);
        ASSERT_EQ(man_->SetFontTable("dat\\zudat000.pak+font.tbl"), 1);
    }
    // The reveal time comes before the position here, while CreateTextObj takes it last. Mixing up
    // the two orders compiles without complaint, since all of them are numbers.
    CGTextObj* Text(const char* text, unsigned long ms = 0, int x = 10, int y = 10) {
        return static_cast<CGTextObj*>(man_->CreateTextObj(text, x, y, ms));
    }
    static float Left(CGTexObj* o) {
        float r[4];
        o->GetRect(r, 1);
        return r[0];
    }
};

TEST_F(CGTextObjTest, ColourCommandsColourTheFollowingCharactersAndStay) {
    Begin();
    CGTextObj* t = Text("\\c(FFFF0000)AB\\c(FF00FF00)C");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->GlyphCount(), 3u);
    EXPECT_EQ(t->Glyph(0)->GetDiffuseColor(), 0xFFFF0000u);
    EXPECT_EQ(t->Glyph(1)->GetDiffuseColor(), 0xFFFF0000u);
    EXPECT_EQ(t->Glyph(2)->GetDiffuseColor(), 0xFF00FF00u);
    EXPECT_EQ(t->GetDiffuseColor(), 0xFF00FF00u);
    // The new text holds no command, so D takes the colour left by the last command of the old
    // text, green, and not the table's default.
    EXPECT_EQ(man_->ResetText(t, "D", 0), 1);
    EXPECT_EQ(t->Glyph(0)->GetDiffuseColor(), 0xFF00FF00u);
    // The font table's default colour (0xFFFFFF, alpha forced) starts new text.
    CGTextObj* plain = Text("E");
    EXPECT_EQ(plain->GetDiffuseColor(), 0xFFFFFFFFu);
}

// A text scales and turns as one line about one centre, chosen from its rectangle by the anchor
// flags; flags without an anchor keep the centre the text had, for the text and every glyph.
TEST_F(CGTextObjTest, ScaleAndRotateWithoutAnchorsKeepTheLinesCentre) {
    Begin();
    CGTextObj* t = Text("AB");
    ASSERT_NE(t, nullptr);
    float r[4];
    t->GetRect(r, 1);
    // The middle is taken before any scaling, because the rectangle changes with it. The
    // quaternion holds the sine and cosine of 22.5 degrees, which is a turn of 45 degrees about z.
    const D3DXVECTOR3 middle((r[0] + r[2]) / 2.0f, (r[1] + r[3]) / 2.0f, 0.0f);
    const D3DXQUATERNION turn(0.0f, 0.0f, 0.38268343f, 0.92387953f);
    man_->SetScale(t, 2.0f, 2.0f, 0x22, nullptr, nullptr);
    man_->SetRotate(t, &turn, 0x22, nullptr);
    const struct {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        {"scale, no anchor", [&] { man_->SetScale(t, 3.0f, 3.0f, 0, nullptr, nullptr); }},
        {"scale, given centre missing", [&] { man_->SetScale(t, 1.5f, 1.5f, 0x100, nullptr, nullptr); }},
        {"rotate, no anchor", [&] { man_->SetRotate(t, &turn, 0, nullptr); }},
    };
    // The cases run on one text in turn, each starting from the state the previous one left. The
    // comparisons are exact because the centre must be kept, not worked out again from the scaled
    // or turned rectangle.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.call();
        for (CGTexObj* o : {static_cast<CGTexObj*>(t), static_cast<CGTexObj*>(t->Glyph(0)),
                            static_cast<CGTexObj*>(t->Glyph(1))}) {
            const GObjTransform& block = o->RenderParams().transform;
            EXPECT_EQ(block.scalingCentre.x, middle.x);
            EXPECT_EQ(block.scalingCentre.y, middle.y);
            EXPECT_EQ(block.rotationCentre.x, middle.x);
            EXPECT_EQ(block.rotationCentre.y, middle.y);
        }
    }
}

// A font table's ARGB default colour keeps its 32-bit pattern through the table reader; a
// reading that saturated at 0x7FFFFFFF would turn every colour with the top bit set white.
TEST_F(CGTextObjTest, FontTableColourKeepsItsPattern) {
    Begin();
    const struct {
        const char* value;
        uint32_t colour;
    } cases[] = {
        {"0xFF808080", 0xFF808080u},
        {"0x80402010", 0xFF402010u},  // the alpha is forced opaque
        {"0x00123456", 0xFF123456u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Written to the working folder that SetUp chose, where SetFontTable finds it by its bare
        // name.
        std::FILE* f = std::fopen("font_colour.tbl", "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "[FONT_COLOR]\n#0 = %s\n", c.value);
        std::fclose(f);
        ASSERT_EQ(man_->SetFontTable("font_colour.tbl"), 1);
        // A manager's text state takes the table's colour when it is made.
        CGMan fresh;
        ASSERT_EQ(fresh.Init(window_, device_, 0, nullptr, false), 0);
        void* t = fresh.CreateTextObj("A", 10, 10, 0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(static_cast<CGTexObj*>(t)->GetDiffuseColor(), c.colour);
        fresh.CloseGObj(t);
    }
    std::remove("font_colour.tbl");
}

TEST_F(CGTextObjTest, RubySpreadsOverItsBaseAboveTheLine) {
    Begin();
    CGTextObj* t = Text("\\{AB}(xyz)C");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->GlyphCount(), 3u);
    ASSERT_EQ(t->RubyCount(), 1u);
    CGTextObj* ruby = t->Ruby(0);
    ASSERT_EQ(ruby->GlyphCount(), 3u);
    float base[4], a[4], b[4], top[4];
    t->GetRect(base, 1);
    t->Glyph(0)->GetRect(a, 1);
    t->Glyph(1)->GetRect(b, 1);
    ruby->GetRect(top, 1);
    // Y grows downwards, so the ruby's bottom edge must not lie below the line's top edge. The
    // checks that follow keep its three characters between the left edge of A and the right edge
    // of B, with two pixels to spare.
    EXPECT_LE(top[3], base[1] + 1);  // above the line
    EXPECT_GE(Left(ruby->Glyph(0)), a[0] - 2);
    float z[4];
    ruby->Glyph(2)->GetRect(z, 1);
    EXPECT_LE(z[2], b[2] + 2);
    // The ruby font is the half font: smaller glyphs than the base.
    EXPECT_LT(z[3] - z[1], b[3] - b[1]);

    CGTextObj* none = Text("\\{AB}C");
    EXPECT_EQ(none->GlyphCount(), 3u);
    EXPECT_EQ(none->RubyCount(), 0u);
}

TEST_F(CGTextObjTest, RevealShowsOneCharacterPerStepAndPostsWhenTheLastFadeEnds) {
    Begin();
    CGTextObj* t = Text("ABC", 100);
    ASSERT_NE(t, nullptr);
    TakeMessages();
    std::vector<int> shownAt(3, -1);
    int postedAt = -1;
    for (int ms = 50; ms <= 1000; ms += 50) {
        man_->UpdateObjects(50);
        for (size_t i = 0; i < 3; ++i)
            if (shownAt[i] < 0 && !t->Glyph(i)->GetState(gobj::kHidden)) shownAt[i] = ms;
        // A second message would overwrite postedAt with a later time, so the check below also
        // catches a repeated post.
        for (const MSG& m : TakeMessages())
            if (m.message == 0x4848 && m.wParam == reinterpret_cast<WPARAM>(t)) postedAt = ms;
    }
    EXPECT_EQ(shownAt, (std::vector<int>{100, 200, 300}));
    // C fades in over 400 ms; the step that reveals it already counts its 50 ms.
    EXPECT_EQ(postedAt, 650);
}

TEST_F(CGTextObjTest, OneLongFrameRevealsAtMostTwoMoreCharacters) {
    Begin();
    CGTextObj* t = Text("ABCDEFGHIJ", 10);
    // At 10 ms a character, 1000 ms would be enough for all ten, but one update reveals no more
    // than two. The value 0xFFFFFFFF is the exception that completes the text at once.
    man_->UpdateObjects(1000);
    EXPECT_EQ(t->VisibleCount(), 2u);
    man_->UpdateObjects(0xFFFFFFFF);
    EXPECT_EQ(t->VisibleCount(), 10u);
    EXPECT_EQ(t->RevealState(), 2);
}

TEST_F(CGTextObjTest, LineWidthSpreadsTheCharactersEvenly) {
    Begin();
    CGTextObj* natural = Text("ABCD", 0, 0, 10);
    float n[4];
    natural->GetRect(n, 1);
    const float width = n[2] - n[0];
    // The extra 40 pixels are shared among four characters, 10 each, half of it before the
    // character. Steps thus grow by 10 and the first glyph moves by 5. The temporary array lives
    // until the call returns.
    natural->Layout(std::array<float, 2>{0, 10}.data(), width + 40);
    float step[3];
    for (int i = 0; i < 3; ++i) step[i] = Left(natural->Glyph(i + 1)) - Left(natural->Glyph(i));
    CGTextObj* plain = Text("ABCD", 0, 0, 10);
    for (int i = 0; i < 3; ++i) {
        const float plainStep = Left(plain->Glyph(i + 1)) - Left(plain->Glyph(i));
        EXPECT_NEAR(step[i], plainStep + 10.0f, 1.0f);
    }
    EXPECT_NEAR(Left(natural->Glyph(0)), Left(plain->Glyph(0)) + 5.0f, 1.0f);
    // A width below the natural one neither squeezes the text nor keeps the earlier spread: the
    // last glyph is back where the plain text has it.
    natural->Layout(std::array<float, 2>{0, 10}.data(), width - 20);
    EXPECT_FLOAT_EQ(Left(natural->Glyph(3)), Left(plain->Glyph(3)));
}

TEST_F(CGTextObjTest, EmptyTextShowsOneSpaceThatAdvancesWithoutTexture) {
    Begin();
    CGTextObj* t = Text("");
    ASSERT_EQ(t->GlyphCount(), 1u);
    CGGlyph* space = t->Glyph(0);
    // The space has no texture piece, yet it must count as loaded and have an advance.
    EXPECT_EQ(space->Data().code, 0x20);
    EXPECT_EQ(space->PieceCount(), 0);
    EXPECT_GT(space->Data().cellIncX, 0);
    EXPECT_TRUE(space->GetState(gobj::kLoaded));
}

TEST_F(CGTextObjTest, SmoothGlyphsAreReducedFromDoubleSizeAndSaturate) {
    Begin();
    CGTextObj* t = Text("\x81\xA1");  // a filled square
    ASSERT_EQ(t->GlyphCount(), 1u);
    const GlyphData& d = t->Glyph(0)->Data();
    // The double-size box of the default font, straight from GDI.
    LOGFONTA lf{};
    lf.lfHeight = 44;
    lf.lfWeight = 400;
    lf.lfPitchAndFamily = FIXED_PITCH;
    HFONT big = CreateFontIndirectA(&lf);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, big);
    GLYPHMETRICS gm{};
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    // Without a buffer the call returns the size needed but still fills in the metrics, which are
    // all this test uses. The matrix is required, and {0, 1} is the fixed-point value 1.0.
    ASSERT_NE(GetGlyphOutlineA(dc, 0x81A1, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity),
              GDI_ERROR);
    // The device context goes first, because a font cannot be deleted while it is selected into
    // one.
    DeleteDC(dc);
    DeleteObject(big);
    EXPECT_EQ(d.width, static_cast<int32_t>((gm.gmBlackBoxX + 1) / 2));
    EXPECT_EQ(d.height, static_cast<int32_t>((gm.gmBlackBoxY + 1) / 2));
    const auto* cov = static_cast<const uint8_t*>(d.coverage.GetPtr());
    // Coverage rows are padded to a multiple of four bytes, so a width of 21 would give a pitch of
    // 24.
    const size_t pitch = (static_cast<size_t>(d.width) + 3) & ~size_t{3};
    EXPECT_EQ(cov[(d.height / 2) * pitch + d.width / 2], 255);
    EXPECT_EQ(t->GetTextureFormat(), D3DFMT_A8R8G8B8);
    TexPieceLock lock{};
    ASSERT_EQ(t->Glyph(0)->LockPiece(0, &lock), 0u);
    uint32_t texel;
    // A texel has four bytes in this format, and rows are lock.pitch bytes apart, which may be
    // more than the width needs. The copy avoids reading a 32-bit value through a byte pointer.
    std::memcpy(&texel, lock.bits + (d.height / 2) * lock.pitch + 4 * (d.width / 2), 4);
    t->Glyph(0)->UnlockPiece(0);
    EXPECT_EQ(texel, 0xFFFFFFFFu);
}

TEST_F(CGTextObjTest, SixteenBitModesGiveA4R4G4B4Glyphs) {
    // A full-screen 16-bit mode.
    const auto config = Config();
    // Repeats by hand what Begin does, since the device needs its own present parameters. The
    // recording adapter has to be in place before Direct3DCreate9 is called.
    window_ = MakeWindow();
    kivo::d3d::UseRecordingAdapter(config);
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 640;
    pp.BackBufferHeight = 480;
    pp.BackBufferFormat = D3DFMT_R5G6B5;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = FALSE;
    pp.FullScreen_RefreshRateInHz = 60;
    ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, 0, &pp, &device_), D3D_OK);
    man_ = std::make_unique<CGMan>();
    ASSERT_EQ(man_->Init(window_, device_, 0, nullptr, false), 0);
    ASSERT_EQ(man_->SetFontTable("dat\\zudat000.pak+font.tbl"), 1);
    CGTextObj* t = Text("A");
    ASSERT_EQ(t->GlyphCount(), 1u);
    EXPECT_EQ(t->GetTextureFormat(), D3DFMT_A4R4G4B4);
}

TEST_F(CGTextObjTest, ExtendedGlyphsStandOnTheirOriginLine) {
    Begin();
    CGTextObj* t = Text(std::string("A\x01").c_str(), 0, 0, 0);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->GlyphCount(), 2u);
    CGGlyph* star = t->Glyph(1);
    ASSERT_NE(star->Picture(), nullptr);
    const GlyphData& d = star->Data();
    EXPECT_EQ(d.width, 24);
    // The origin is 3 pixels above the picture's bottom in this count, so the top edge checked
    // below lies at the font's ascent minus 3.
    EXPECT_EQ(d.originY, 24 - 21);  // OrgY counts from the bottom edge
    float r[4];
    star->GetRect(r, 1);
    const LONG ascent = star->Entry()->key.font->ascent;
    EXPECT_FLOAT_EQ(r[1], static_cast<float>(ascent - d.originY));
    // A control code without a table entry cannot be made.
    EXPECT_EQ(man_->ResetText(t, "\x05", 0), 0);
    EXPECT_EQ(t->GlyphCount(), 2u);
}

TEST_F(CGTextObjTest, FontTableNamesLeavingTheDataSetAreRefused) {
    Start();
    const struct {
        const char* folder;
        const char* file;
        bool ok;
    } cases[] = {
        // The safe one last: a glyph once made stays in the cache whatever the table says later.
        {"dat\\..\\dat\\zudat000.pak+", "ex_heart.tpc", false},
        {"\\dat\\zudat000.pak+", "ex_heart.tpc", false},
        {"dat\\zudat000.pak+", "..\\ex_heart.tpc", false},
        {"dat\\zudat000.pak+", "ex_heart.tpc", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + c.file);
        std::FILE* f = std::fopen("font_test.tbl", "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f,
                     "[FONT_EX]\nFolder = \"%s\"\n#1 = HEART\n[HEART]\nFile = \"%s\"\n"
                     "OrgX = 0\nOrgY = 20\n",
                     c.folder, c.file);
        std::fclose(f);
        // The table loads even with a refused name. The name matters only when the glyph is made,
        // so the refusal shows in ResetText, after a plain A has been created without it.
        ASSERT_EQ(man_->SetFontTable("font_test.tbl"), 1);
        void* t = man_->CreateTextObj("A", 0, 0, 0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(man_->ResetText(t, "\x01", 0), c.ok ? 1 : 0);
        man_->CloseGObj(t);
    }
    std::remove("font_test.tbl");
}

TEST_F(CGTextObjTest, HeldGlyphsAreNeverTrimmed) {
    Begin();
    // 1100 distinct kanji (CP932 lead bytes 0x88.., trail 0x9F..0xFC), all held.
    std::string text;
    int count = 0;
    // A lead byte gives 188 codes, trails 0x40 to 0xFC without 0x7F, which is no valid trail byte.
    // 1100 codes therefore reach into the sixth lead byte.
    for (int lead = 0x89; lead <= 0x97 && count < 1100; ++lead)
        for (int trail = 0x40; trail <= 0xFC && count < 1100; ++trail) {
            if (trail == 0x7F) continue;
            text += static_cast<char>(lead);
            text += static_cast<char>(trail);
            ++count;
        }
    CGTextObj* many = Text(text.c_str());
    ASSERT_EQ(many->GlyphCount(), 1100u);
    CGFontMan* fonts = CGFontMan::Get();
    // The cache is shared and may hold glyphs from elsewhere, hence at least and not exactly.
    // Going over the trim limit must not drop a glyph that a text still uses.
    EXPECT_GE(fonts->CacheSize(), 1100u);
    CGTextObj* more = Text("XYZ");
    EXPECT_EQ(more->GlyphCount(), 3u);
    EXPECT_GE(fonts->CacheSize(), 1103u);
    // Released, they are trimmed below 922 at the next new glyph.
    man_->CloseGObj(many);
    // Closing the text only releases its glyphs. Trimming runs when a new glyph is added, so this
    // letter must be one the test has not used before.
    Text("Q");
    EXPECT_LT(fonts->CacheSize(), CGFontMan::kTrimFloor);
}

TEST_F(CGTextObjTest, FontsOfEqualLogFontsAreOneRecordAndTheGamesHandleDiesOnce) {
    Begin();
    LOGFONTA lf{};
    // A negative height asks for the character height without internal leading, which is why the
    // metrics below subtract it to get 30.
    lf.lfHeight = -30;
    lf.lfPitchAndFamily = FIXED_PITCH;
    HFONT first = CreateFontIndirectA(&lf);
    HFONT second = CreateFontIndirectA(&lf);
    EXPECT_EQ(man_->SetFont(first), nullptr);
    EXPECT_EQ(man_->SetFont(second), nullptr);  // same font: nothing changes
    // A value that is no font handle must leave the current font in place, as the metrics below
    // confirm.
    EXPECT_EQ(man_->SetFont(reinterpret_cast<HFONT>(0x1234)), nullptr);
    CGTextObj* t = Text("\\{AB}(ab)");
    EXPECT_EQ(t->GlyphCount(), 2u);
    TEXTMETRICA tm{};
    EXPECT_EQ(man_->GetTextMetricsA(&tm), 1);
    EXPECT_NEAR(tm.tmHeight - tm.tmInternalLeading, 30, 1);
    // Destroying the manager deletes the first handle, which it took over. The second was never
    // adopted, so it is still valid and the test deletes it itself.
    man_.reset();
    EXPECT_EQ(GetObjectType(first), 0u);  // deleted with the text state
    EXPECT_EQ(GetObjectType(second), OBJ_FONT);
    DeleteObject(second);
}

}  // namespace

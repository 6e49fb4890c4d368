/*
 * Checks what LoadScreenResources builds from the layout rows and the device's capabilities: the
 * strip texture arrays with the choice between one- and two-texture mode, the clock's digit
 * sprites and the result banner. A test starts a world through StartWith, fills layout rows with
 * small pictures written to disk, sets the world's switches, calls the loader once and reads the
 * world's fields. The switches live in the world, so they can be set only after StartWith and must
 * be set before the load. The table tests call TearDown after each case to get a new world, and
 * the framework calls it again after the test body.
 */
#include <gtest/gtest.h>

#include "engine/graphics2d/manager/CGMan.h"
#include "engine/graphics2d/pages/TexturePages.h"
#include "game/screens/SlgScreenScale.h"
#include "tests/game/battle/hud/HudPieceFixture.h"

namespace kivo::game::test {
namespace {

// The defaults satisfy the two-texture conditions, so a table row needs to lower just the value it
// is about.
struct Caps {
    DWORD width = 2048, height = 2048, repeat = 8192, stages = 8, simultaneous = 8;
};

class ScreenResourcesTest : public HudTest {
  protected:
    void StartWith(const Caps& c) {
        auto config = Config();
        // A reference into config, so the writes below reach the copy that StartWorld receives.
        D3DCAPS9& caps = config.adapters[0].caps;
        caps.MaxTextureWidth = c.width;
        caps.MaxTextureHeight = c.height;
        caps.MaxTextureRepeat = c.repeat;
        caps.MaxTextureBlendStages = c.stages;
        caps.MaxSimultaneousTextures = c.simultaneous;
        StartWorld(config);
    }
    // N pairs of strip textures (PNG for B, TGA for A) and the single-mode pair in rows 4, 5.
    void WriteTextures(int n, int32_t sizeLimit = 256) {
        // Row 10 is the size limit and row 12 the number of pairs. B paths start at row 20 and A
        // paths at row 30, so n may be at most 10: an eleventh B path (20 + 10) would overwrite
        // the first A path.
        layout_.integers[{"SLGTexture", 10}] = sizeLimit;
        layout_.integers[{"SLGTexture", 12}] = n;
        for (int i = 0; i < n; ++i) {
            layout_.paths[{"SLGTexture", 20 + i}] = WritePng("tex/b" + std::to_string(i) + ".png", 8, 8);
            layout_.paths[{"SLGTexture", 30 + i}] = WriteTga("tex/a" + std::to_string(i) + ".tga", 8, 4);
        }
        layout_.paths[{"SLGTexture", 4}] = WritePng("tex/single_b.png", 4, 4);
        layout_.paths[{"SLGTexture", 5}] = WriteTga("tex/single_a.tga", 4, 4);
    }
    // Looks no further than stripTextureCount entries and gives 0 for an array that was not
    // allocated.
    [[nodiscard]] int Loaded(IDirect3DBaseTexture9** array) const {
        int n = 0;
        for (uint32_t i = 0; array != nullptr && i < world_->stripTextureCount; ++i)
            n += array[i] != nullptr ? 1 : 0;
        return n;
    }
    void TearDown() override {
        // The release is a method of the world, so it has to come before StopWorld.
        if (world_) world_->ReleaseScreenResources();
        StopWorld();
    }
};

TEST_F(ScreenResourcesTest, DualTextureDecisionTable) {
    struct Case {
        const char* name;
        Caps caps;
        int32_t sizeLimit;
        uint32_t detail, enable;
        uint32_t dual;
    };
    // Every row after the first departs from it in one value. Two limits are pinned from both
    // sides: a texture repeat of 126 fails and 127 passes, a layout limit of 255 fails and 256
    // passes. Width is only shown to fail at 255 and pass at 2048.
    const Case cases[] = {
        {"every condition holds", {}, 256, 0, 1, 1},
        {"largest width 255", {255, 2048, 8192, 8, 8}, 256, 0, 1, 0},
        {"largest height 128", {2048, 128, 8192, 8, 8}, 256, 0, 1, 0},
        {"texture repeat 126", {2048, 2048, 126, 8, 8}, 256, 0, 1, 0},
        {"texture repeat 127", {2048, 2048, 127, 8, 8}, 256, 0, 1, 1},
        {"one blend stage", {2048, 2048, 8192, 1, 8}, 256, 0, 1, 0},
        {"one texture at a time", {2048, 2048, 8192, 8, 1}, 256, 0, 1, 0},
        {"layout limit 128", {}, 128, 0, 1, 0},
        {"layout limit 255", {}, 255, 0, 1, 0},
        {"detail value 1", {}, 256, 1, 1, 0},
        {"ENBLTHTX 0", {}, 256, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartWith(c.caps);
        ASSERT_FALSE(HasFatalFailure());
        WriteTextures(3, c.sizeLimit);
        world_->requestValues[9] = c.detail;
        world_->fileNames.twoTextureStrips = c.enable;
        world_->LoadScreenResources();
        EXPECT_EQ(world_->dualTexture, c.dual);
        // The count stays 3 in either mode; only the number of filled entries differs.
        EXPECT_EQ(world_->stripTextureCount, 3u);
        EXPECT_EQ(world_->maxTextureRepeat, c.caps.repeat);
        // The two-texture mode loads every numbered pair; the other only the pair of rows 4, 5.
        EXPECT_EQ(Loaded(world_->stripTexturesB), c.dual ? 3 : 1);
        EXPECT_EQ(Loaded(world_->stripTexturesA), c.dual ? 3 : 1);
        // The single pair goes into entry 0 and the rest stay null although the count is 3, so
        // code that walks these arrays has to expect null entries.
        if (c.dual == 0) {
            EXPECT_NE(world_->stripTexturesB[0], nullptr);
            EXPECT_EQ(world_->stripTexturesB[1], nullptr);
            EXPECT_EQ(world_->stripTexturesA[2], nullptr);
        }
        TearDown();
    }
}

TEST_F(ScreenResourcesTest, StripCountIsKeptWithinTheTextureRows) {
    const struct {
        const char* name;
        int32_t count;
        uint32_t kept;
    } cases[] = {
        {"zero", 0, 0},
        {"negative", -5, 0},
        {"nine pairs", 9, 9},
        {"ten pairs", 10, 9},
        {"largest count", 0x7FFFFFFF, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartWith({});
        ASSERT_FALSE(HasFatalFailure());
        WriteTextures(9);
        // Must follow WriteTextures, which has just set row 12 to 9.
        layout_.integers[{"SLGTexture", 12}] = c.count;
        world_->fileNames.twoTextureStrips = 1;
        world_->LoadScreenResources();
        EXPECT_EQ(world_->dualTexture, 1u);
        EXPECT_EQ(world_->stripTextureCount, c.kept);
        // With no pairs in two-texture mode the arrays themselves are null, unlike one-texture
        // mode, where they exist even when row 12 is 0.
        if (c.kept == 0) {
            EXPECT_EQ(world_->stripTexturesA, nullptr);
            EXPECT_EQ(world_->stripTexturesB, nullptr);
        } else {
            EXPECT_EQ(Loaded(world_->stripTexturesB), static_cast<int>(c.kept));
            EXPECT_EQ(Loaded(world_->stripTexturesA), static_cast<int>(c.kept));
        }
        TearDown();
    }
}

// A layout without numbered pairs (row 12 = 0) still names the one-texture pair in rows 4 and
// 5: the one-texture mode loads it, so its trails and beams are textured.
TEST_F(ScreenResourcesTest, OneTextureModeLoadsItsPairWithoutNumberedPairs) {
    StartWith({});
    ASSERT_FALSE(HasFatalFailure());
    WriteTextures(0);
    world_->fileNames.twoTextureStrips = 0;
    world_->LoadScreenResources();
    ASSERT_EQ(world_->dualTexture, 0u);
    ASSERT_NE(world_->stripTexturesB, nullptr);
    ASSERT_NE(world_->stripTexturesA, nullptr);
    EXPECT_NE(world_->stripTexturesB[0], nullptr);
    EXPECT_NE(world_->stripTexturesA[0], nullptr);
    // Loaded stops at stripTextureCount, so finding one texture also shows that the count is at
    // least 1 although row 12 is 0.
    EXPECT_EQ(Loaded(world_->stripTexturesB), 1);
}

TEST_F(ScreenResourcesTest, UnreadableOrCorruptTexturesLeaveNullEntries) {
    StartWith({});
    WriteTextures(2);
    // Row 21 is the B half of pair 1 and row 30 the A half of pair 0. Each pair loses one half and
    // keeps the other, which shows that a failed load affects its own entry only.
    layout_.paths[{"SLGTexture", 21}] = (dir_ / "missing.png").string();
    // The length is given because the data begins with zero bytes; without it the string would end
    // at the first one and the file would be empty.
    layout_.paths[{"SLGTexture", 30}] = WriteFile("tex/bad.tga", std::string("\0\0\2garbage", 10));
    world_->fileNames.twoTextureStrips = 1;
    world_->LoadScreenResources();
    // Failed loads do not switch the mode back.
    ASSERT_EQ(world_->dualTexture, 1u);
    EXPECT_NE(world_->stripTexturesB[0], nullptr);
    EXPECT_EQ(world_->stripTexturesB[1], nullptr);
    EXPECT_EQ(world_->stripTexturesA[0], nullptr);
    EXPECT_NE(world_->stripTexturesA[1], nullptr);
}

TEST_F(ScreenResourcesTest, ClockGlyphsAndBanner) {
    StartWith({});
    layout_.paths[{"TimeFont", 5}] = WritePicture("font/colon.tpc", 6, 12);
    layout_.paths[{"TimeFont", 6}] = WritePicture("font/pause.tpc", 64, 16);
    for (int j = 0; j < 10; ++j)
        layout_.paths[{"TimeFont", 10 + j}] = WritePicture("font/d" + std::to_string(j) + ".tpc", 12, 12);
    layout_.paths[{"TimeFont", 13}] = "";  // a missing glyph stays absent in every position
    // Non-zero values, so that the check below can tell that loading resets them.
    world_->timerDigits = {1, 2, 3, 4, 5, 6, 7};
    world_->LoadScreenResources();
    EXPECT_NE(world_->timerColonSprite, nullptr);
    EXPECT_NE(world_->pauseSprite, nullptr);
    EXPECT_NE(world_->blankText, nullptr);
    EXPECT_EQ(world_->timerDigits, (std::array<uint32_t, 7>{}));
    // Left edges of the seven positions, in groups of three, two and two: 13 pixels apart within a
    // group and 25 or 26 between groups.
    const long xs[7] = {515, 528, 541, 566, 579, 605, 618};
    for (int p = 0; p < 7; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(world_->timerDigitSprites[p][3], nullptr);
        void* glyph = world_->timerDigitSprites[p][7];
        ASSERT_NE(glyph, nullptr);
        // Each position needs its own sprite of the same digit, because a sprite is at one place
        // at a time.
        if (p > 0) {
            EXPECT_NE(glyph, world_->timerDigitSprites[0][7]);
        }
        RECT r{};
        ASSERT_NE(man_->GetRect(glyph, &r, 0), 0);
        EXPECT_EQ(r.left, xs[p]);
        EXPECT_EQ(r.top, 12);
    }
    // The banner covers the client area and waits invisible for the end sequence.
    ASSERT_NE(world_->resultBanner, nullptr);
    tagVSprite* v = man_->LockPrimeVertex(world_->resultBanner, 1, 0);
    ASSERT_NE(v, nullptr);
    // Vertex 3 is the corner at the far right and bottom, vertex 1 lies on the top edge. The
    // vertices are read only between the two LockPrimeVertex calls.
    EXPECT_FLOAT_EQ(v[3].x, scaleX * 640.0f);
    EXPECT_FLOAT_EQ(v[3].y, scaleY * 480.0f);
    EXPECT_FLOAT_EQ(v[1].y, 0.0f);
    EXPECT_EQ(v[2].diffuse, 0xFFFFFF00u);
    man_->LockPrimeVertex(world_->resultBanner, 0, 0);
    unsigned count = 0;
    D3DPRIMITIVETYPE type{};
    ASSERT_EQ(man_->GetPrimeInfo(world_->resultBanner, &count, &type), 0u);
    EXPECT_EQ(type, D3DPT_TRIANGLESTRIP);
}

}  // namespace
}  // namespace kivo::game::test

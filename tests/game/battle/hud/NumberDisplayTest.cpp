// Number displays, the sprite cache and the lock brackets on a 2D manager over a recording device.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HudFixture.h"
#include "game/battle/hud/SpriteGroup.h"

namespace kivo::game {
namespace {

namespace fs = std::filesystem;

// Deleting a group also closes its digit sprites and gives up its use of the shared glyphs, so the
// moment a GroupPtr is reset matters to the tests that count objects.
struct GroupDeleter {
    void operator()(SpriteGroup* g) const { delete g; }
};
using GroupPtr = std::unique_ptr<SpriteGroup, GroupDeleter>;

class NumberDisplayTest : public test::HudFixture {
  protected:
    void SetUp() override {
        HudFixture::SetUp();
        // The use count is static and outlives a single test, so each test starts it afresh.
        SpriteGroup::ResetGlyphUseCount();
        // The process id in the name keeps test processes that run at the same time out of each
        // other's files.
        dir_ = fs::temp_directory_path() / ("battle-hud-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        for (uint32_t k = 0; k < 10; ++k) {
            world_->glyphPaths[k] = WriteFile("glyph" + std::to_string(k) + ".t32",
                                              gman_test::SolidPicture(4, 4, 0xFF000000u | k));
        }
    }
    void TearDown() override {
        fs::remove_all(dir_);
        HudFixture::TearDown();
    }
    std::string WriteFile(const std::string& name, const gman_test::Bytes& bytes) {
        const fs::path path = dir_ / name;
        std::ofstream out(path, std::ios::binary);
        // The stream is closed when the function returns, so the caller gets the path of a
        // complete file.
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    // Every 2D object the manager holds.
    size_t LiveObjects() const {
        // Counts up to the first index that has no object. Glyphs and cached sprites are included,
        // so the expected totals have to allow for them.
        size_t n = 0;
        while (man_->EnumGObj(static_cast<unsigned>(n)) != nullptr) ++n;
        return n;
    }
    GroupPtr Group(uint32_t value, uint32_t digits, uint32_t zeros) {
        return GroupPtr(new SpriteGroup(world_.get(), value, digits, zeros, 0));
    }

    fs::path dir_;
};

TEST_F(NumberDisplayTest, DigitsOfTheValue) {
    struct Case {
        uint32_t value;
        uint32_t digits;
        uint32_t zeros;
        std::vector<uint32_t> shown;    // digitValues
        std::vector<bool> withObject;   // positions that got a sprite
        std::vector<bool> visible;      // after Show(1)
    };
    // A value too large for its places caps the first one: 1234 in three places has 12 hundreds
    // and shows 9, 3, 4. Leading zeros get a sprite only when zeros is 1, but zeros inside a
    // number, as in 1005, and the last place of a plain 0 have one in either case.
    const Case cases[] = {
        {1234, 3, 0, {9, 3, 4}, {true, true, true}, {true, true, true}},
        {42, 4, 0, {0, 0, 4, 2}, {false, false, true, true}, {false, false, true, true}},
        {42, 4, 1, {0, 0, 4, 2}, {true, true, true, true}, {true, true, true, true}},
        {7, 1, 0, {7}, {true}, {true}},
        {0, 3, 0, {0, 0, 0}, {false, false, true}, {false, false, true}},
        {1005, 4, 0, {1, 0, 0, 5}, {true, true, true, true}, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " in " << c.digits);
        GroupPtr group = Group(0, c.digits, c.zeros);
        // The group is built with 0 and changed afterwards, so it is Rebuild, and not only the
        // constructor, that has to get the digits right.
        group->value = c.value;
        group->Move(100.0f, 50.0f);
        group->Rebuild();
        group->Show(1);
        for (uint32_t i = 0; i < c.digits; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(group->digitValues[i], c.shown[i]);
            void* object = group->digitObjects[i];
            EXPECT_EQ(object != nullptr, c.withObject[i]);
            if (object == nullptr) continue;
            EXPECT_EQ(man_->IsShow(object) != 0, c.visible[i]);
            RECT r{};
            ASSERT_EQ(man_->GetRect(object, &r, 0), 1);
            // Each place is 6 pixels wide, and places without a sprite keep their room: 42 in four
            // places draws its digits at x = 112 and 118.
            EXPECT_EQ(r.left, 100 + 6 * static_cast<LONG>(i));
            EXPECT_EQ(r.top, 50);
        }
    }
}

TEST_F(NumberDisplayTest, AnUnchangedNonzeroDigitKeepsItsSprite) {
    GroupPtr group = Group(0, 3, 0);
    group->value = 123;
    group->Rebuild();
    void* hundreds = group->digitObjects[0];
    group->value = 128;
    group->Rebuild();
    // From 123 to 128 only the last digit changes, so the hundreds must keep the same object and
    // not an equal new one.
    EXPECT_EQ(group->digitObjects[0], hundreds);
    EXPECT_NE(group->digitObjects[2], nullptr);
    EXPECT_EQ(group->digitValues[2], 8u);
    group->SetColor(0xFF20FF80u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(man_->GetDiffuseColor(group->digitObjects[i]), 0xFF20FF80u);
    }
}

TEST_F(NumberDisplayTest, GlyphsLiveFromTheFirstGroupToTheLast) {
    EXPECT_EQ(LiveObjects(), 0u);
    GroupPtr a = Group(5, 2, 0);
    EXPECT_EQ(SpriteGroup::GlyphUseCount(), 1u);
    const size_t withOne = LiveObjects();
    EXPECT_EQ(withOne, 10u + 1u) << "ten glyphs and the single digit 5";
    GroupPtr b = Group(77, 2, 0);
    EXPECT_EQ(LiveObjects(), withOne + 2) << "the glyphs are not opened again";
    a.reset();
    EXPECT_EQ(SpriteGroup::GlyphUseCount(), 1u);
    // Group a takes only its own digit with it. The ten glyphs stay because b still uses them,
    // along with the two digits of 77.
    EXPECT_EQ(LiveObjects(), 10u + 2u);
    b.reset();
    EXPECT_EQ(SpriteGroup::GlyphUseCount(), 0u);
    EXPECT_EQ(LiveObjects(), 0u);
}

TEST_F(NumberDisplayTest, EveryCallerOfLoadSpriteSetGetsItsOwnCopy) {
    const std::string path = WriteFile("marker.t32", gman_test::SolidPicture(8, 8));
    EXPECT_EQ(world_->LoadSpriteSet(""), nullptr);
    EXPECT_EQ(world_->LoadSpriteSet((dir_ / "missing.t32").string().c_str()), nullptr);

    void* first = world_->LoadSpriteSet(path.c_str());
    ASSERT_NE(first, nullptr);
    void* second = world_->LoadSpriteSet(path.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // The first load makes two objects, the one the cache keeps and the caller's copy; the second
    // load adds only a copy.
    EXPECT_EQ(LiveObjects(), 3u) << "the cached object and two copies";
    // Closing the callers' objects leaves the cache's own.
    man_->CloseGObj(first);
    man_->CloseGObj(second);
    EXPECT_EQ(LiveObjects(), 1u);
    void* third = world_->LoadSpriteSet(path.c_str());
    ASSERT_NE(third, nullptr);
    man_->CloseGObj(third);
    world_->CloseCachedSprites();
    EXPECT_EQ(LiveObjects(), 0u);
    // Sprites and file contents are cached separately, so closing the sprites does not empty the
    // file cache.
    world_->CloseCachedFiles();
    EXPECT_EQ(world_->fileCache.used, 0u);
}

TEST_F(NumberDisplayTest, APreloadedFileOpensAfterItIsGone) {
    const std::string path = WriteFile("preloaded.t32", gman_test::SolidPicture(8, 8));
    world_->PreloadFile(path.c_str());
    world_->PreloadFile("");
    EXPECT_EQ(world_->fileCache.used, 1u);
    // With the file gone from the disk, the load can succeed only from the bytes that PreloadFile
    // kept.
    fs::remove(path);
    void* object = world_->LoadSpriteSet(path.c_str());
    ASSERT_NE(object, nullptr);
    man_->CloseGObj(object);
    world_->CloseCachedSprites();
    world_->CloseCachedFiles();
}

TEST_F(NumberDisplayTest, AnUncachedSpriteIsTheCallersOwn) {
    const std::string path = WriteFile("uncached.t32", gman_test::SolidPicture(8, 8));
    // With no room in either cache the loaded object itself is handed out, so there is one object
    // instead of two, and closing it leaves none.
    world_->spriteCache.capacity = 0;
    world_->fileCache.capacity = 0;
    void* object = world_->LoadSpriteSet(path.c_str());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(LiveObjects(), 1u);
    man_->CloseGObj(object);
    EXPECT_EQ(LiveObjects(), 0u);
}

TEST_F(NumberDisplayTest, BracketsFrameThePointAndFadeWhenNotHeld) {
    // The loop variable is a reference to the pointer, so the new sprites are stored in the
    // world's own array.
    for (void*& bracket : world_->lockBrackets) {
        bracket = Sprite();
        man_->Show(bracket, 1);
    }
    struct Case {
        float radius;
        LONG expected[4][2];
    };
    // d = radius x 0.7072136, truncated toward zero after the offsets.
    const Case cases[] = {
        {0.0f, {{92, 42}, {101, 42}, {92, 51}, {101, 51}}},
        {100.0f, {{21, -28}, {171, -28}, {21, 121}, {171, 121}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        const float point[2] = {100.0f, 50.0f};
        // Cleared before each move, so the 1 read afterwards must come from MoveLockBrackets
        // itself.
        world_->lockBracketsHeld = 0;
        world_->MoveLockBrackets(point, c.radius, 0);
        EXPECT_EQ(world_->lockBracketsHeld, 1u);
        for (int i = 0; i < 4; ++i) {
            RECT r{};
            ASSERT_EQ(man_->GetRect(world_->lockBrackets[i], &r, 0), 1);
            EXPECT_EQ(r.left, c.expected[i][0]) << i;
            EXPECT_EQ(r.top, c.expected[i][1]) << i;
        }
    }
    // Held this frame: no fade; not held: every bracket starts its fade out.
    world_->FadeUnheldLockBrackets();
    EXPECT_EQ(man_->GetState(world_->lockBrackets[0], 0x10), 0u);
    // Stands in for a frame in which nothing has moved the brackets, since the last move left the
    // flag at 1.
    world_->lockBracketsHeld = 0;
    world_->FadeUnheldLockBrackets();
    for (void* bracket : world_->lockBrackets) EXPECT_NE(man_->GetState(bracket, 0x10), 0u);
}

}  // namespace
}  // namespace kivo::game

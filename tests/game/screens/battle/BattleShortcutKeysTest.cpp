/*
 * Round-trips 32 shortcut codes through Set and Get, then through Save and Load by way of an
 * IdMap. Get's result is checked along with the codes: 1 for a table that was set or loaded
 * intact, 0 for an empty one or one whose stored flag or checksum does not match.
 */
#include "game/screens/BattleShortcutKeys.h"

#include <gtest/gtest.h>

namespace kivo::game {
namespace {

// A missing id yields a number no test expects, so the comparison fails instead of dereferencing
// null.
uint32_t Value(const IdMap& map, uint32_t id) {
    const IdEntry* e = map.Find(id);
    return e ? e->value : 0xDEADBEEF;
}

TEST(BattleShortcutKeysTest, EmptyTableGivesTheWorldItsDefaults) {
    BattleShortcutKeys keys;
    uint32_t out[32] = {};
    EXPECT_EQ(keys.Get(out), 0u);
}

TEST(BattleShortcutKeysTest, StoredCodesComeBackWithUnusableOnesAsNone) {
    uint32_t in[32] = {};
    for (int i = 0; i < 32; ++i) in[i] = 'A' + i;
    in[0] = 1005;
    in[1] = 300;
    in[2] = 255;
    in[3] = 999;
    in[4] = 1000;
    in[5] = 1010;
    in[6] = 1011;
    in[7] = 254;
    in[8] = 0x10041;  // only the low 16 bits are kept
    BattleShortcutKeys keys;
    keys.Set(in);
    uint32_t out[32] = {};
    ASSERT_EQ(keys.Get(out), 1u);
    // Codes 254 and 1000, 1005 and 1010 survive, while 255, 300, 999 and 1011 read back as 0,
    // which pins both edges of each gap.
    const uint32_t expected[9] = {1005, 0, 0, 0, 1000, 1010, 0, 254, 0x41};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], expected[i]) << i;
    for (int i = 9; i < 32; ++i) EXPECT_EQ(out[i], uint32_t('A' + i)) << i;
}

TEST(BattleShortcutKeysTest, ChecksumWrapsAndGuardsTheTable) {
    uint32_t in[32];
    for (uint32_t& k : in) k = 0xFFFF;  // sum 32 x 65535 wraps to 65504
    BattleShortcutKeys keys;
    keys.Set(in);
    EXPECT_EQ(keys.Checksum(), 65504);

    IdMap settings;
    keys.Save(settings);
    const struct {
        const char* name;
        uint32_t valid, checksumDelta;
        uint32_t result;
    } cases[] = {{"as saved", 1, 0, 1}, {"checksum off by one", 1, 1, 0}, {"valid 2", 2, 0, 0},
                 {"valid 0", 0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case alters its own copy, so one case's damage can't reach the next.
        IdMap stored = settings;
        stored.Find(BattleShortcutKeys::kValidSetting)->value = c.valid;
        stored.Find(BattleShortcutKeys::kChecksumSetting)->value += c.checksumDelta;
        BattleShortcutKeys loaded;
        loaded.Load(stored);
        uint32_t out[32] = {};
        EXPECT_EQ(loaded.Get(out), c.result);
    }
}

TEST(BattleShortcutKeysTest, SettingsHoldTwoCodesEach) {
    uint32_t in[32];
    for (int i = 0; i < 32; ++i) in[i] = uint32_t(i + 1);
    BattleShortcutKeys keys;
    keys.Set(in);
    IdMap settings;
    keys.Save(settings);
    EXPECT_EQ(Value(settings, 0x742A058A), 1u);
    EXPECT_EQ(Value(settings, 0x62F983FE), 528u);  // 1 + 2 + ... + 32
    // The even key takes the high half: codes 1 and 2 pack as 0x00010002.
    EXPECT_EQ(Value(settings, 0x8D29D542), 0x00010002u);
    EXPECT_EQ(Value(settings, 0x9629D54B), 0x00130014u);  // pair 9: keys 18 and 19
    // Ids don't run on from pair 9: that one is pair 0's plus 9 x 0x01000001, but pair 10 starts a
    // new run.
    EXPECT_EQ(Value(settings, 0x8E29D642), 0x00150016u);  // pair 10
    EXPECT_EQ(Value(settings, 0x9329D647), 0x001F0020u);
    EXPECT_EQ(settings.Find(0x9429D648), nullptr);  // the seventeenth id is not the table's

    BattleShortcutKeys loaded;
    loaded.Load(settings);
    EXPECT_EQ(loaded.Keys(), keys.Keys());
    EXPECT_EQ(loaded.Checksum(), keys.Checksum());
    EXPECT_EQ(loaded.Valid(), 1);
}

}  // namespace
}  // namespace kivo::game

/*
 * Feeds hand-built unit and pilot records to a stage world's SpawnUnit and checks what comes out:
 * the class of the new unit, the tallies it raises, the handle slots it takes and the data it
 * keeps. The type code decides most of this, and some codes are only counted and build no unit.
 * The records' arrays pass out of the entry during the call, so tests read them afterwards through
 * the unit. Two tests cover the text parsers alone and need no world, while another reaches the
 * same spawning through the loader's service table.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "UnitFixtures.h"
#include "game/battle/units/PlainUnits.h"
#include "game/battle/units/SlgFighter.h"
#include "game/battle/stage/StageServices.h"
#include "game/battle/stage/StageText.h"
#include "game/battle/units/SpawnUnit.h"

namespace kivo::game {

using test::UnitEntry;

namespace {

// Gives each test a fresh world, so ids and tallies start over. The assertion in SetUp is fatal
// and keeps the body from running, which is why the tests use world_ without checking it.
class SpawnUnitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world_ = test::MakeStageWorld();
        ASSERT_NE(world_, nullptr);
    }
    SlgUnit* FindById(uint16_t id) const { return world_->FindUnitById(id, true); }
    // The chain's head and tail are end markers, so the walk starts after one and stops before the
    // other. Objects that are not units are passed over.
    int UnitCount() const {
        int n = 0;
        for (SlgObject* o = world_->chainHead->next; o != world_->chainTail; o = o->next) {
            if (IsUnitKind(o->kind)) ++n;
        }
        return n;
    }
    std::unique_ptr<SlgWorld> world_;
};

// The prefix and at least one character after it are required, otherwise the result is 0xFFFF.
// Reading stops at the first character that is not a hex digit, so "0x1g" gives 1 and "0xzz" gives
// 0, and it keeps at most four digits, so "0x12345" gives 0x1234. A minus wraps in 16 bits: "0x-1"
// is 0xFFFF, the same value as a failed parse.
TEST(SpawnParsers, HexCodesReadFourDigitsAfterThePrefix) {
    struct Case {
        const char* text;
        uint16_t code;
    } const cases[] = {
        {"0x1001", 0x1001}, {"0x3500", 0x3500}, {"0x", 0xFFFF}, {"1", 0xFFFF}, {"", 0xFFFF},
        {"0x12345", 0x1234}, {"0xzz", 0}, {"0x1g", 1}, {"0XaBc", 0xABC},
        // What a hand-edited table may hold: blanks, a sign or a doubled prefix.
        {"0x 1F", 0x1F}, {"0x+12", 0x12}, {"0x-1", 0xFFFF}, {"0x0x1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(stagetext::ParseHexCode(c.text), c.code);
    }
}

// "YESS" is in the table to rule out a match on the first letters only.
TEST(SpawnParsers, YesFlagsAreExactAndCaseSensitive) {
    struct Case {
        const char* text;
        uint32_t yes;
    } const cases[] = {{"YES", 1}, {"ON", 1}, {"AND", 1}, {"yes", 0}, {"Yes", 0},
                       {"OFF", 0}, {"NO", 0},  {"", 0},    {"YESS", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(stagetext::ParseYesFlag(c.text), c.yes);
    }
}

// Codes 0x1000 to 0x1020 raise the tally at code minus 0x1000, but in the cases here only those up
// to 0x1009 build a unit: 0x100A returns 1, raises entry 10 and leaves nothing to find. 0x1021
// goes to otherKindCount and still counts as a fighter. 0x34FF and 0x3500 sit on either side of a
// class boundary. A return of 0 means an unknown code, with no tally touched.
TEST_F(SpawnUnitTest, TypeCodesChooseTheClassAndTheTallies) {
    struct Case {
        uint16_t type;
        uint32_t returned;
        int kind;  // -1: no unit
        int kindIndex;  // kindCounts entry raised; -1 none, 33 otherKindCount
        int32_t fighters;
    } const cases[] = {
        {0x1000, 1, 64, 0, 1},    {0x1003, 1, 64, 3, 1},    {0x1009, 1, 64, 9, 1},
        {0x100A, 1, -1, 10, 1},   {0x1020, 1, -1, 32, 1},   {0x1021, 1, 72, 33, 1},
        {0x2000, 1, 80, -1, 0},   {0x34FF, 1, 96, -1, 0},   {0x3500, 1, 112, -1, 0},
        {0x8000, 1, 128, -1, 0}, {0x4000, 0, -1, -1, 0},   {0x8001, 0, -1, -1, 0},
    };
    // A new id for each case, so a lookup cannot find a unit left by an earlier one.
    uint16_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.type);
        // The cases share one world and its tallies add up, so each case compares against values
        // taken just before its spawn.
        const auto kindsBefore = world_->kindCounts;
        const uint32_t otherBefore = world_->otherKindCount;
        const int32_t fightersBefore = world_->result.fighterCount;
        UnitEntry e(id, c.type, 100, 0x10, Vec3(0, 0, 0));
        EXPECT_EQ(world_->SpawnUnit(&e.unit, &e.pilot), c.returned);
        SlgUnit* u = FindById(id);
        if (c.kind == -1) {
            EXPECT_EQ(u, nullptr);
        } else {
            ASSERT_NE(u, nullptr);
            EXPECT_EQ(u->kind, static_cast<uint8_t>(c.kind));
            EXPECT_EQ(u->typeCode, c.type);
            EXPECT_EQ(u->hitPoints, 100u);
            EXPECT_EQ(u->maxHitPoints, 100u);
            EXPECT_EQ(u->energy, 500u);
        }
        // The markers -1 and 33 lie outside this range, so for those cases every entry must stay
        // unchanged.
        for (int k = 0; k <= 32; ++k) {
            EXPECT_EQ(world_->kindCounts[k] - kindsBefore[k], k == c.kindIndex ? 1u : 0u) << k;
        }
        EXPECT_EQ(world_->otherKindCount - otherBefore, c.kindIndex == 33 ? 1u : 0u);
        EXPECT_EQ(world_->result.fighterCount - fightersBefore, c.fighters);
        ++id;
    }
}

// The entry carries the player's own id, 7. When its code is unknown the id is reset to -1 rather
// than left naming a unit that was never built.
TEST_F(SpawnUnitTest, UnknownCodeClearsThePlayerUnit) {
    world_->playerUnitId = 7;
    UnitEntry e(7, 0x4000, 100, 0x10, Vec3(0, 0, 0));
    EXPECT_EQ(world_->SpawnUnit(&e.unit, &e.pilot), 0u);
    EXPECT_EQ(world_->playerUnitId, -1);
    EXPECT_EQ(UnitCount(), 0);
}

// The scale applies to the value but not to the fixed thousand: 500 * 0.5 + 1000 = 1250. At scale
// 1 the bonus simply adds on: 500 + 20 + 1000 = 1520.
TEST_F(SpawnUnitTest, ScoreOfTheSecondClassAddsItsValueBonusAndAThousand) {
    struct Case {
        uint32_t value, bonus;
        float scale;
        uint32_t added;
    } const cases[] = {{0, 0, 1.0f, 1000}, {500, 20, 1.0f, 1520}, {500, 0, 0.5f, 1250}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.added);
        world_->scoreScale = c.scale;
        const uint32_t before = world_->result.scoreSum;
        UnitEntry e(1, 0x2000, c.value, 0x10, Vec3(0, 0, 0));
        e.unit.scoreBonus = c.bonus;
        ASSERT_EQ(world_->SpawnUnit(&e.unit, &e.pilot), 1u);
        EXPECT_EQ(world_->result.scoreSum - before, c.added);
    }
}

// 0x45 lands in slot 5, what remains after taking off 0x40, while 0x21 is slot 33. 0x22 and 0x3F
// give no slot, yet the fighter is still built. Its fighter handle depends on the type code
// instead, here 2 from 0x1002.
TEST_F(SpawnUnitTest, FightersTakeTheirMemberSlotAndFighterHandle) {
    struct Case {
        uint16_t pilotCode;
        int slot;  // -1: no member slot
    } const cases[] = {{0x00, 0}, {0x45, 5}, {0x21, 33}, {0x22, -1}, {0x3F, -1}};
    uint16_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pilotCode);
        // Emptied for each case, or a handle from the previous fighter could hide a wrong slot.
        world_->memberHandles = {};
        UnitEntry e(id, 0x1002, 100, 0x0, Vec3(0, 0, 0), 0);
        e.pilot.pilotCode = c.pilotCode;
        ASSERT_EQ(world_->SpawnUnit(&e.unit, &e.pilot), 1u);
        SlgUnit* u = FindById(id);
        ASSERT_NE(u, nullptr);
        for (int i = 0; i < kMemberSlots; ++i) {
            EXPECT_EQ(SameObject(world_->memberHandles[i], u->handle), i == c.slot) << i;
        }
        // Every case uses the same type code, so the newest fighter replaces the handle of the one
        // before.
        EXPECT_TRUE(SameObject(world_->fighterHandles[2], u->handle));
        ++id;
    }
    // Other classes never take a member slot.
    world_->memberHandles = {};
    UnitEntry ship(50, 0x2000, 100, 0x10, Vec3(0, 0, 0), 3);
    ASSERT_EQ(world_->SpawnUnit(&ship.unit, &ship.pilot), 1u);
    EXPECT_TRUE(world_->memberHandles[3].IsEmpty());
}

TEST_F(SpawnUnitTest, PlayerFlagFollowsThePlayerIdExceptForTheLastClass) {
    world_->playerUnitId = 9;
    UnitEntry fighter(9, 0x1001, 100, 0, Vec3(0, 0, 0));
    UnitEntry other(10, 0x1001, 100, 0, Vec3(0, 0, 0));
    UnitEntry last(9, 0x8000, 100, 0x10, Vec3(0, 0, 0));
    ASSERT_EQ(world_->SpawnUnit(&fighter.unit, &fighter.pilot), 1u);
    ASSERT_EQ(world_->SpawnUnit(&other.unit, &other.pilot), 1u);
    ASSERT_EQ(world_->SpawnUnit(&last.unit, &last.pilot), 1u);
    EXPECT_EQ(FindById(9)->isPlayerUnit, 1u);
    EXPECT_EQ(FindById(10)->isPlayerUnit, 0u);
    // This unit shares id 9 with the fighter, so a lookup by id would not tell them apart; it is
    // found by kind instead.
    SlgUnit* lastUnit = nullptr;
    for (SlgObject* o = world_->chainHead->next; o != world_->chainTail; o = o->next) {
        if (o->kind == kUnit8000Kind) lastUnit = static_cast<SlgUnit*>(o);
    }
    ASSERT_NE(lastUnit, nullptr);
    EXPECT_EQ(lastUnit->isPlayerUnit, 0u);
}

// Ownership moves with the spawn: the record's pointers are null afterwards, so freeing the record
// later cannot free the arrays a second time. This holds for a code that is only counted too.
TEST_F(SpawnUnitTest, TheUnitTakesTheRecordArraysAndCountedCodesFreeThem) {
    UnitEntry kept(1, 0x2000, 100, 0x10, Vec3(5, 0, 7));
    kept.WithArrays();
    ASSERT_EQ(world_->SpawnUnit(&kept.unit, &kept.pilot), 1u);
    EXPECT_EQ(kept.unit.parts, nullptr);
    EXPECT_EQ(kept.unit.messages[14].variants, nullptr);
    EXPECT_EQ(kept.pilot.namedValues, nullptr);
    SlgUnit* u = FindById(1);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->partCount, 2u);
    EXPECT_EQ(u->messages[14].variantCount, 1u);
    EXPECT_EQ(u->namedValueCount, 1u);
    EXPECT_EQ(u->position.x, 5.0f);
    EXPECT_EQ(u->position.z, 7.0f);

    // No unit for the code: the factory frees the arrays (the sanitizer run checks the leak).
    UnitEntry counted(2, 0x1010, 100, 0, Vec3(0, 0, 0));
    counted.WithArrays();
    ASSERT_EQ(world_->SpawnUnit(&counted.unit, &counted.pilot), 1u);
    EXPECT_EQ(counted.unit.parts, nullptr);
    EXPECT_EQ(counted.pilot.namedValues, nullptr);
}

TEST_F(SpawnUnitTest, TheLoadersFactoryServiceSpawnsAndEmptiesTheRecords) {
    // The service table outlives this test, so the old entry is put back at the end. The checks in
    // between are EXPECTs, which let the test run on to that point after a failure.
    const auto saved = GetStageServices().spawnUnit;
    InstallUnitFactory();
    UnitEntry e(3, 0x3000, 100, 0x10, Vec3(0, 0, 0));
    e.WithArrays();
    EXPECT_EQ(GetStageServices().spawnUnit(*world_, e.unit, e.pilot), 1u);
    EXPECT_NE(FindById(3), nullptr);
    EXPECT_EQ(e.unit.parts, nullptr);  // the loader's own free finds nothing left
    EXPECT_EQ(e.pilot.namedValues, nullptr);
    UnitEntry unknown(4, 0x4000, 100, 0x10, Vec3(0, 0, 0));
    EXPECT_EQ(GetStageServices().spawnUnit(*world_, unknown.unit, unknown.pilot), 0u);
    GetStageServices().spawnUnit = saved;
}

// What the machine info window reads of a unit comes from its definition and pilot records.
TEST_F(SpawnUnitTest, TheUnitKeepsItsDataSheetFromTheRecords) {
    // The class word is the type code's high byte: 0x3500 gives 0x35. Row 188 of the definition
    // sets the undisclosed flag, and a picture named "NULL" is kept as plain text.
    const struct {
        uint16_t type;
        float undisclosedRow;
        uint16_t classWord;
        uint32_t undisclosed;
    } cases[] = {{0x1001, 0.0f, 0x10, 0}, {0x2000, 1.0f, 0x20, 1}, {0x3500, 0.0f, 0x35, 0}};
    uint16_t id = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        UnitEntry e(++id, c.type, 100, 0x10, Vec3(0, 0, 0));
        std::snprintf(e.unit.text[172].s, sizeof e.unit.text[172].s, "front.tga");
        std::snprintf(e.unit.text[174].s, sizeof e.unit.text[174].s, "side.tga");
        std::snprintf(e.pilot.portraitB.s, sizeof e.pilot.portraitB.s, "pilot.tga");
        std::snprintf(e.pilot.portraitC.s, sizeof e.pilot.portraitC.s, "NULL");
        e.unit.grades = {0x10001, 0x20002, 0x30000, 0x40000, 0x50000, 0x30000, 0x30000, 0x10000};
        e.unit.value[188] = c.undisclosedRow;
        ASSERT_EQ(world_->SpawnUnit(&e.unit, &e.pilot), 1u);
        SlgUnit* u = FindById(id);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->classWord, c.classWord);
        EXPECT_EQ(u->undisclosed, c.undisclosed);
        EXPECT_STREQ(u->sheetPictures[0].s, "front.tga");
        EXPECT_STREQ(u->sheetPictures[1].s, "side.tga");
        EXPECT_STREQ(u->sheetPictures[2].s, "pilot.tga");
        EXPECT_STREQ(u->sheetPictures[3].s, "NULL");
        EXPECT_EQ(u->weaponSlots, e.unit.grades);
    }
}

TEST_F(SpawnUnitTest, DelayedEntryStartsWithANegativeClock) {
    UnitEntry e(1, 0x2000, 100, 0x10, Vec3(0, 0, 0));
    e.unit.placementValues[0] = 3.0f;
    ASSERT_EQ(world_->SpawnUnit(&e.unit, &e.pilot), 1u);
    SlgUnit* u = FindById(1);
    ASSERT_NE(u, nullptr);
    EXPECT_FALSE(u->IsInBattle());
    // The clock starts at -3, and 29 steps of 0.1 bring it to about -0.1, still outside. The last
    // step is 0.11 rather than 0.1 so that float rounding cannot leave it just short of zero.
    for (int i = 0; i < 29; ++i) u->Update(0.1f);
    EXPECT_FALSE(u->IsInBattle());
    u->Update(0.11f);
    EXPECT_TRUE(u->IsInBattle());
}

}  // namespace
}  // namespace kivo::game

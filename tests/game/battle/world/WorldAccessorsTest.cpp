/*
 * Exercises small pieces of state kept by the battle world and the side and type rules of its
 * units. The world tests write through one accessor and read back through another or through a
 * public field, so what they check is mostly what survives a call: a point after it is taken, a
 * slot after it expires, a candidate after a rival offer. The unit test rewrites one unit's type
 * and side codes in place, so its later checks depend on the values set just before them.
 */
#include <gtest/gtest.h>

#include "support/BattleTestSupport.h"

namespace kivo::game {

using test::MakeStageWorld;

namespace {

TEST(WorldAccessors, PendingPointIsTakenOnce) {
    auto world = MakeStageWorld();
    ASSERT_NE(world, nullptr);
    world->SetPendingPoint(Vec3(1, 2, 3));
    Vec3 out;
    EXPECT_EQ(world->TakePendingPoint(&out), 1u);
    EXPECT_EQ(out.y, 2.0f);
    // Zeroed so that the 3 read below can only come from the second call, which reports 0 but
    // still writes the point.
    out = Vec3(0, 0, 0);
    EXPECT_EQ(world->TakePendingPoint(&out), 0u);
    EXPECT_EQ(out.z, 3.0f);  // still copied
}

TEST(WorldAccessors, BlastZonesAgeAndFillSixteenSlots) {
    auto world = MakeStageWorld();
    ASSERT_NE(world, nullptr);
    const D3DXMATRIX identity = IdentityMatrix();
    world->AddBlastZone(Vec3(1, 1, 1), Vec3(-1, -1, -1), identity, 30.0f);
    for (int i = 0; i < 4; ++i) world->AgeBlastZones(0.1f);
    Vec3 maxCorner, minCorner;
    D3DXMATRIX frame;
    float life = 0;
    world->GetBlastZone(0, &maxCorner, &minCorner, &frame, &life);
    EXPECT_GT(life, 0.0f);  // live after 0.4 s
    for (int i = 0; i < 2; ++i) world->AgeBlastZones(0.1f);
    world->GetBlastZone(0, &maxCorner, &minCorner, &frame, &life);
    EXPECT_EQ(life, 0.0f);  // free after 0.6 s, never negative

    // Slot 0 has expired by now, so the array is empty and the zones land in slots 0 upwards; x =
    // i shows which zone each slot holds.
    for (int i = 0; i < kBlastZones; ++i) {
        world->AddBlastZone(Vec3(float(i), 0, 0), Vec3(0, 0, 0), identity, 100.0f);
    }
    world->AddBlastZone(Vec3(99, 0, 0), Vec3(0, 0, 0), identity, 100.0f);  // dropped
    for (int i = 0; i < kBlastZones; ++i) {
        world->GetBlastZone(i, &maxCorner, &minCorner, &frame, &life);
        EXPECT_EQ(maxCorner.x, float(i));
    }
    world->ClearBlastZones();
    // Slot 5 held x = 5, so reading 0 shows that the corners are wiped along with the life; slot 0
    // would have read 0 anyway.
    world->GetBlastZone(5, &maxCorner, &minCorner, &frame, &life);
    EXPECT_EQ(life, 0.0f);
    EXPECT_EQ(maxCorner.x, 0.0f);
}

TEST(WorldAccessors, NearestCandidateKeepsTheEarlierOnATie) {
    auto world = MakeStageWorld();
    ASSERT_NE(world, nullptr);
    // A start value farther than any offer lets the first one in. After that only a strictly
    // smaller distance replaces the holder: the second 50 is refused, 49 is accepted.
    world->hoverCandidateDistance = 999999.0f;
    world->OfferNearestTarget(SlgHandle{1, 1}, 50.0f);
    world->OfferNearestTarget(SlgHandle{2, 1}, 50.0f);
    EXPECT_EQ(world->hoverCandidate.index, 1u);
    world->OfferNearestTarget(SlgHandle{3, 1}, 49.0f);
    EXPECT_EQ(world->hoverCandidate.index, 3u);
    EXPECT_EQ(world->hoverCandidateDistance, 49.0f);
}

TEST(WorldAccessors, SoundSlotsAreHandedOutInOrderUntilTheManagerIsFull) {
    auto world = MakeStageWorld();
    ASSERT_NE(world, nullptr);
    // The limit is exclusive: slots 25 and 26 are given out, and 27 is refused on repeated calls
    // too.
    world->nextSoundSlot = 25;
    world->soundSlots = 27;
    EXPECT_EQ(world->NextSoundSlot(), 25);
    EXPECT_EQ(world->NextSoundSlot(), 26);
    EXPECT_EQ(world->NextSoundSlot(), -1);
    EXPECT_EQ(world->NextSoundSlot(), -1);
}

TEST(UnitRelations, FighterTypesAndSides) {
    auto world = MakeStageWorld();
    ASSERT_NE(world, nullptr);
    SlgUnit* unit = test::MakeUnit(world.get(), 0x40, 1);
    ASSERT_NE(unit, nullptr);
    struct Type {
        uint16_t code;
        uint32_t fighter;
    };
    // 0x1001 and 0x1020 are accepted while their outer neighbours 0x1000 and 0x1021 are not.
    // 0x1041 shows that the accepted codes are not one unbroken run, and 0x2001 that the low
    // digits alone do not decide.
    for (const Type& t : {Type{0x1001, 1}, Type{0x1020, 1}, Type{0x1000, 0}, Type{0x1021, 0},
                          Type{0x1041, 1}, Type{0x2001, 0}}) {
        SCOPED_TRACE(t.code);
        unit->typeCode = t.code;
        EXPECT_EQ(unit->IsFighterType(), t.fighter);
    }
    struct Sides {
        uint16_t own, other;
        uint32_t hostile, friendly;
    };
    // The loop above ends on 0x2001, which is no fighter type, and the wingmate checks further
    // down depend on the type code.
    unit->typeCode = 0x1005;
    // In these pairs, equal 0x10 bits make friends (0x10 and 0x30) and different ones make enemies
    // (0x10 and 0x20). A code with bit 0x80 on either side is neither, so not hostile does not
    // mean friendly.
    for (const Sides& s : {Sides{0x10, 0x20, 1, 0}, Sides{0x10, 0x30, 0, 1}, Sides{0x10, 0x10, 0, 1},
                           Sides{0x10, 0x81, 0, 0}, Sides{0x90, 0x20, 0, 0}}) {
        SCOPED_TRACE(std::to_string(s.own) + " vs " + std::to_string(s.other));
        unit->sideCode = s.own;
        EXPECT_EQ(unit->IsHostileTo(s.other), s.hostile);
        EXPECT_EQ(unit->IsFriendlyTo(s.other), s.friendly);
    }
    unit->sideCode = 0x12;
    EXPECT_EQ(unit->IsWingmateOf(0x15), 1u);  // same high nibble
    // 0x32 shares bit 0x10 with 0x12, but its high nibble is 3 rather than 1, so wingmates are a
    // narrower group than friends.
    EXPECT_EQ(unit->IsWingmateOf(0x32), 0u);
    unit->typeCode = 0x1021;  // nobody's wingmate, whatever the sides
    EXPECT_EQ(unit->IsWingmateOf(0x15), 0u);
}

}  // namespace
}  // namespace kivo::game

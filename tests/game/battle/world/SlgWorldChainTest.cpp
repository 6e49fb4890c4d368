/*
 * Checks how a battle world keeps its objects: a slot table reached through handles, a chain
 * sorted by kind between two sentinels, and a table holding the first object of each group, where
 * the group is the kind's high four bits. ProbeActor::Create feeds all three, and the tests then
 * delete, finish or update actors to see how lookups and group entries follow. Others cover the
 * random byte table filled when a stage is made, and the release that takes everything down. Each
 * test builds its own world, since the checks depend on exact slots and chain neighbours.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/BattleTestSupport.h"
#include "game/adv/AdvCommandMath.h"
#include "game/battle/world/BattleHeap.h"
#include "game/core/StaticMalloc.h"

namespace kivo::game {

using test::MakeStageWorld;
using test::ProbeActor;

namespace {

// The walk starts behind the head and stops at the tail, so a chain with nothing between them
// gives an empty list. The cast holds only while every object between the two sentinels is an
// SlgActor.
std::vector<uint8_t> ChainKinds(const SlgWorld& world) {
    std::vector<uint8_t> kinds;
    for (SlgObject* o = world.chainHead->next; o != world.chainTail; o = o->next) {
        kinds.push_back(static_cast<SlgActor*>(o)->kind);
    }
    return kinds;
}

TEST(SlgWorldChain, HandleTurnsStaleWhenItsSlotIsReused) {
    auto world = MakeStageWorld();
    ASSERT_NE(world, nullptr);
    ProbeActor* first = ProbeActor::Create(world.get(), 0x20);
    ASSERT_NE(first, nullptr);
    // Copied by value, because the actor that carries the handle is deleted before the old handle
    // is looked up again.
    const SlgHandle old = first->handle;
    EXPECT_EQ(world->GetObject(old), first);
    delete first;
    EXPECT_EQ(world->GetObject(old), nullptr);
    ProbeActor* second = ProbeActor::Create(world.get(), 0x20);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->handle.Slot(), old.Slot());  // the slot came back
    EXPECT_EQ(world->GetObject(old), nullptr);     // but the old handle stays stale
    EXPECT_EQ(world->GetObject(second->handle), second);
    EXPECT_EQ(world->GetObject(SlgHandle{}), nullptr);  // the empty handle never resolves
}

TEST(SlgWorldChain, FullTableGivesTheCreatorNull) {
    auto world = MakeStageWorld();
    ASSERT_NE(world, nullptr);
    // All kObjectSlots creations must succeed, so neither the chain's sentinels nor the stage
    // set-up may occupy a slot.
    for (uint32_t i = 0; i < kObjectSlots; ++i) {
        ASSERT_NE(ProbeActor::Create(world.get(), 0x30), nullptr) << i;
    }
    EXPECT_EQ(ProbeActor::Create(world.get(), 0x30), nullptr);
    EXPECT_EQ(ChainKinds(*world).size(), kObjectSlots);  // nothing half-built was linked

    // The trail creation records handed over are freed even when the actor is refused.
    const auto blocksInUse = [] {
        uint64_t n = 0;
        for (const auto& c : GetStaticMallocUsage().classes) n += c.inUse;
        return n;
    };
    // Taken before the record is filled, so the pointer array and the two attachments allocated
    // below must all be given back for the totals to match.
    const uint64_t before = blocksInUse();
    ActorSpawnRecord record;
    const Vec3 origin(0, 0, 0);
    record.position = &origin;
    record.attachmentCount = 2;
    record.attachments = static_cast<AttachmentRecord**>(BattleAlloc(2 * sizeof(void*)));
    ASSERT_NE(record.attachments, nullptr);
    record.attachments[0] = static_cast<AttachmentRecord*>(BattleAlloc(64));
    record.attachments[1] = static_cast<AttachmentRecord*>(BattleAlloc(64));
    EXPECT_EQ(SlgActor::Create(world.get(), 0x30, &record, 1), nullptr);
    // Create also clears the caller's pointer, which tells the creator that the blocks are no
    // longer its own to free.
    EXPECT_EQ(record.attachments, nullptr);
    EXPECT_EQ(blocksInUse(), before);
}

TEST(SlgWorldChain, KeepsKindOrderAndRegistrationOrderWithinAKind) {
    auto world = MakeStageWorld();
    ASSERT_NE(world, nullptr);
    ProbeActor* a = ProbeActor::Create(world.get(), 0x42);
    ProbeActor* b = ProbeActor::Create(world.get(), 0x42);
    ProbeActor* c = ProbeActor::Create(world.get(), 0x41);
    ProbeActor* d = ProbeActor::Create(world.get(), 0x90);
    ASSERT_TRUE(a && b && c && d);
    EXPECT_EQ(ChainKinds(*world), (std::vector<uint8_t>{0x41, 0x42, 0x42, 0x90}));
    EXPECT_EQ(c->next, a);
    EXPECT_EQ(a->next, b);
    // The first of group 4 is the smaller kind registered later; group 9 has its own entry.
    EXPECT_TRUE(SameObject(world->firstObjectTable[4], c->handle));
    EXPECT_TRUE(SameObject(world->firstObjectTable[9], d->handle));
    // Groups 5 to 8 have no entry, so the search that starts at 5 moves up until it meets group 9.
    EXPECT_TRUE(SameObject(world->FindFirstObject(5), d->handle));
}

TEST(SlgWorldChain, AdvanceGroupFirstPassesTheEntryToTheNextUnfinished) {
    auto world = MakeStageWorld();
    ASSERT_NE(world, nullptr);
    ProbeActor* a = ProbeActor::Create(world.get(), 0x50);
    ProbeActor* b = ProbeActor::Create(world.get(), 0x51);
    ProbeActor* c = ProbeActor::Create(world.get(), 0x52);
    ASSERT_TRUE(a && b && c);
    // b is finished before the entry moves, so a's direct successor has to be passed over and the
    // entry goes from a to c.
    b->finished = 1;
    a->finished = 1;
    // FreeHandle alone does not repair the table; AdvanceGroupFirst skips finished objects.
    world->AdvanceGroupFirst(a->handle.index, a->handle.serial);
    EXPECT_TRUE(SameObject(world->firstObjectTable[5], c->handle));
    // Not the entry's object: nothing happens.
    world->AdvanceGroupFirst(b->handle.index, b->handle.serial);
    EXPECT_TRUE(SameObject(world->firstObjectTable[5], c->handle));
    // The last unfinished one finishing leaves the entry empty.
    c->finished = 1;
    world->AdvanceGroupFirst(c->handle.index, c->handle.serial);
    EXPECT_TRUE(world->firstObjectTable[5].IsEmpty());
    EXPECT_TRUE(world->FindFirstObject(5).IsEmpty());
}

TEST(SlgWorldChain, FindFirstObjectSkipsStaleGroupsAndNeverGroup15) {
    auto world = MakeStageWorld();
    ASSERT_NE(world, nullptr);
    ProbeActor* four = ProbeActor::Create(world.get(), 0x40);
    ProbeActor* six = ProbeActor::Create(world.get(), 0x60);
    ProbeActor* fifteen = ProbeActor::Create(world.get(), 0xF0);
    ASSERT_TRUE(four && six && fifteen);
    delete four;  // group 4's entry turns stale
    EXPECT_TRUE(SameObject(world->FindFirstObject(4), six->handle));
    delete six;
    // The group 15 actor is still alive here, yet the search from 4 ends without it.
    EXPECT_TRUE(world->FindFirstObject(4).IsEmpty());
    EXPECT_TRUE(world->FindFirstObject(15).IsEmpty());
}

TEST(SlgWorldChain, ObjectUpdateClaimsAndHandsOnItsGroupEntry) {
    auto world = MakeStageWorld();
    ASSERT_NE(world, nullptr);
    ProbeActor* a = ProbeActor::Create(world.get(), 0x30);
    ProbeActor* b = ProbeActor::Create(world.get(), 0x30);
    ASSERT_TRUE(a && b);
    // Creating the two actors had already filled this entry. It is emptied by hand so that a claim
    // made by Update becomes visible.
    world->firstObjectTable[3] = SlgHandle{};
    // The qualified call runs the base class's Update directly and bypasses any override in
    // ProbeActor.
    b->SlgObject::Update(0.5f);  // behind its own group: does not touch the table
    EXPECT_TRUE(world->firstObjectTable[3].IsEmpty());
    a->SlgObject::Update(0.5f);  // right behind the head (group 0): claims group 3
    EXPECT_TRUE(SameObject(world->firstObjectTable[3], a->handle));
    a->finished = 1;
    a->SlgObject::Update(0.25f);
    EXPECT_FLOAT_EQ(a->age, 0.75f);  // the last update still ages
    EXPECT_TRUE(SameObject(world->firstObjectTable[3], b->handle));

    const float headAge = world->chainHead->age;
    world->chainHead->Update(1.0f);
    // The head is a sentinel, so a full second passed to its Update must leave its age as it was.
    EXPECT_EQ(world->chainHead->age, headAge);
}

TEST(SlgWorldRandom, FirstByteIsEntryOneAndTheTableRepeatsEveryStage) {
    SeedGameRand(777);  // whatever the adventure left behind
    (void)GameRand();
    // The stage is made while the generator is in an unrelated state. The match with the seed 1
    // sequence below therefore shows that the table does not depend on what was drawn before.
    auto world = MakeStageWorld();
    ASSERT_NE(world, nullptr);
    std::vector<uint8_t> expected(kObjectSlots);
    SeedGameRand(1);
    for (uint8_t& e : expected) e = static_cast<uint8_t>(GameRand() & 0xFF);
    // The position moves on before the read, so entry 0 is the last of a round to come out, not
    // the first.
    EXPECT_EQ(world->NextRandomByte(), expected[1]);
    for (uint32_t i = 2; i < kObjectSlots; ++i) ASSERT_EQ(world->NextRandomByte(), expected[i]);
    EXPECT_EQ(world->NextRandomByte(), expected[0]);  // wraps after 4095
    EXPECT_EQ(world->NextRandomByte(), expected[1]);

    auto again = MakeStageWorld();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(again->randomTable, again->randomTable + kObjectSlots),
              expected);
}

TEST(SlgWorldRandom, NextRandomIsNeverZeroAndOneForByte255) {
    auto world = MakeStageWorld();
    ASSERT_NE(world, nullptr);
    world->randomTable[1] = 255;
    world->randomTable[2] = 0;
    // Both ends fit (byte + 1) / 256: 255 gives 256/256 = 1 and 0 gives 1/256. Both values are
    // exact in a float, so plain equality works.
    EXPECT_EQ(world->NextRandom(), 1.0f);
    EXPECT_EQ(world->NextRandom(), 1.0f / 256.0f);
}

TEST(SlgWorldChain, ReleaseDeletesEveryObjectAndTheTables) {
    auto world = MakeStageWorld();
    ASSERT_NE(world, nullptr);
    for (int i = 0; i < 10; ++i) ASSERT_NE(ProbeActor::Create(world.get(), 0x40 + i), nullptr);
    world->ReleaseStage(0);
    EXPECT_EQ(world->stageActive, 0u);
    EXPECT_EQ(world->released, 1u);
    // After the release there is no chain left to walk, so ChainKinds must not be called on this
    // world any more.
    EXPECT_EQ(world->chainHead, nullptr);
    EXPECT_EQ(world->objectTable, nullptr);
    world->ReleaseStage(0);  // a second release does nothing
    EXPECT_EQ(world->released, 1u);
}

}  // namespace
}  // namespace kivo::game

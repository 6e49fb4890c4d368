// Handles: issue order, check numbers, reuse, stale and out-of-range handles, the slot limit.
#include <gtest/gtest.h>

#include <type_traits>

#include "engine/graphics3d/models/Handle.h"

namespace {

using namespace Farhollow;

struct Object {
    int id;
};

// Advances the counter of a tag until the next handle it issues carries `check`.
template <class Tag>
void AdvanceCounterTo(HandleTable<Tag, Object*>& table, uint32_t check) {
    Handle<Tag> h;
    for (;;) {
        table.Acquire(h);
        table.Free(h);
        if (h.Check() == (check == 1 ? 0xFFFFu : check - 1)) return;
    }
}

// The only test that issues handles of tagModelTexture: the first one of a process.
TEST(HandleTableTest, FirstHandleOfATagIsSlotZeroUnderCheckOne) {
    HandleTable<tagModelTexture, Object*> table;
    Handle<tagModelTexture> h;
    Object** slot = table.Acquire(h);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(h.Value(), 0x00010000u);
    EXPECT_EQ(*slot, nullptr);
}

TEST(HandleTableTest, FreedHandlesGoStaleAndSlotsAreReusedLastInFirstOut) {
    HandleTable<tagModel, Object*> table;
    Object a{1}, b{2}, c{3};
    Handle<tagModel> ha, hb, hc;
    *table.Acquire(ha) = &a;
    *table.Acquire(hb) = &b;
    *table.Acquire(hc) = &c;
    EXPECT_EQ(ha.Index(), 0u);
    EXPECT_EQ(hb.Index(), 1u);
    EXPECT_EQ(hc.Index(), 2u);
    EXPECT_EQ(hb.Check(), ha.Check() + 1);
    EXPECT_EQ(*table.Resolve(hb), &b);

    table.Free(ha);
    table.Free(hc);
    EXPECT_EQ(table.Resolve(ha), nullptr);
    EXPECT_EQ(table.Resolve(hc), nullptr);
    EXPECT_EQ(*table.Resolve(hb), &b);

    // Last freed, first reused, each under a new check number; the old handles stay stale.
    Handle<tagModel> h1, h2;
    Object** s1 = table.Acquire(h1);
    EXPECT_EQ(h1.Index(), hc.Index());
    EXPECT_NE(h1.Check(), hc.Check());
    EXPECT_EQ(*s1, &c);  // the owner clears or overwrites a reused slot
    table.Acquire(h2);
    EXPECT_EQ(h2.Index(), ha.Index());
    EXPECT_EQ(table.Resolve(hc), nullptr);
    EXPECT_EQ(table.Resolve(ha), nullptr);
    EXPECT_NE(table.Resolve(h1), nullptr);
    EXPECT_EQ(table.SlotCount(), 3u);
}

TEST(HandleTableTest, NullOutOfRangeAndForeignHandlesResolveToNothing) {
    HandleTable<tagDrawContainer, Object*> table;
    Handle<tagDrawContainer> h;
    table.Acquire(h);
    EXPECT_EQ(table.Resolve(Handle<tagDrawContainer>()), nullptr);
    // A valid check number with an index beyond the slots.
    EXPECT_EQ(table.Resolve(Handle<tagDrawContainer>(h.Value() + 5)), nullptr);
    // The right index under another check number.
    EXPECT_EQ(table.Resolve(Handle<tagDrawContainer>(h.Value() ^ 0x00100000u)), nullptr);
    HandleTable<tagDrawContainer, Object*> empty;
    EXPECT_EQ(empty.Resolve(h), nullptr);
    static_assert(!std::is_same_v<Handle<tagModel>, Handle<tagEffect>>);
}

TEST(HandleTableTest, CheckCounterWrapsFrom65535ToOne) {
    HandleTable<tagEffect, Object*> table;
    AdvanceCounterTo(table, 0xFFFFu);
    Handle<tagEffect> last, wrapped;
    table.Acquire(last);
    EXPECT_EQ(last.Check(), 0xFFFFu);
    table.Free(last);
    table.Acquire(wrapped);
    EXPECT_EQ(wrapped.Check(), 1u);
    EXPECT_EQ(table.Resolve(last), nullptr);

    // A handle kept across a whole cycle whose slot was reused under the same check number
    // resolves again.
    Object o{4};
    *table.Resolve(wrapped) = &o;
    const Handle<tagEffect> kept = wrapped;
    table.Free(wrapped);
    AdvanceCounterTo(table, kept.Check());
    Handle<tagEffect> again;
    table.Acquire(again);
    EXPECT_EQ(again, kept);
    EXPECT_NE(table.Resolve(kept), nullptr);
}

TEST(HandleTableTest, TableRefusesToGrowBeyondSixteenBitIndices) {
    HandleTable<tagModel, Object*> table;
    Handle<tagModel> h;
    for (std::size_t i = 0; i < HandleTable<tagModel, Object*>::kMaxSlots; ++i)
        ASSERT_NE(table.Acquire(h), nullptr);
    EXPECT_EQ(h.Index(), 0xFFFFu);
    const Handle<tagModel> lastIssued = h;
    Handle<tagModel> refused(123);
    EXPECT_EQ(table.Acquire(refused), nullptr);
    EXPECT_TRUE(refused.IsNull());
    EXPECT_EQ(table.SlotCount(), 65536u);
    // A freed slot can be issued again.
    table.Free(lastIssued);
    EXPECT_NE(table.Acquire(h), nullptr);
    EXPECT_EQ(h.Index(), 0xFFFFu);
}

struct EffectRecord {
    int parameter = 0;
    float weight = 0;
};

TEST(HandleTableTest, SlotsMayHoldRecords) {
    HandleTable<tagEffect, EffectRecord> table;
    Handle<tagEffect> h;
    EffectRecord* record = table.Acquire(h);
    record->parameter = 9;
    EXPECT_EQ(table.Resolve(h)->parameter, 9);
    table.Clear();
    EXPECT_EQ(table.Resolve(h), nullptr);
    EXPECT_EQ(table.SlotCount(), 0u);
}

}  // namespace

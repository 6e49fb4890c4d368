/*
 * Checks the handle table and the pitch calculation of the battle sounds. A handle carries its
 * slot in the low 16 bits and a serial in the high 16, so a handle kept after its release no
 * longer matches once the slot is reused. The serial counter is shared by all tables, so each
 * handle test resets it before allocating.
 */
#include <gtest/gtest.h>

#include "game/battle/sound/SoundHandles.h"

namespace kivo::game {
namespace {

// Distinct non-null pointers, multiples of 8, that are only compared and never dereferenced.
SoundRequest* Fake(uintptr_t n) { return reinterpret_cast<SoundRequest*>(n * 8); }

TEST(SoundHandleTable, HandlesResolveUntilReleasedAndSlotsComeBackWithNewSerials) {
    SoundHandleTable::ResetSerialCounter();
    SoundHandleTable table;
    const uint32_t a = table.Allocate(Fake(1));
    const uint32_t b = table.Allocate(Fake(2));
    EXPECT_EQ(a, 0x00010000u);  // slot 0, serial 1
    EXPECT_EQ(b, 0x00020001u);  // slot 1, serial 2
    EXPECT_EQ(table.Resolve(b), Fake(2));
    EXPECT_FALSE(table.IsValid(0));

    table.Release(a);
    EXPECT_EQ(table.Resolve(a), nullptr);
    table.Release(a);  // a second release of a stale handle changes nothing
    const uint32_t c = table.Allocate(Fake(3));
    EXPECT_EQ(c & 0xFFFF, 0u);  // the freed slot is reused ...
    EXPECT_NE(c, a);            // ... under a new serial
    EXPECT_FALSE(table.IsValid(a));
    EXPECT_EQ(table.Resolve(c), Fake(3));
    EXPECT_EQ(table.SlotCount(), 2u);
    EXPECT_FALSE(table.IsValid(0x00050007u));  // slot beyond the table

    table.Clear();
    EXPECT_FALSE(table.IsValid(b));
}

TEST(SoundHandleTable, SerialWrapsFrom65535ToOneAcrossTables) {
    // The argument is the last serial used: the next allocation gets 65535.
    SoundHandleTable::ResetSerialCounter(65534);
    SoundHandleTable first, second;
    EXPECT_EQ(first.Allocate(Fake(1)) >> 16, 65535u);
    const uint32_t wrapped = second.Allocate(Fake(2));  // the counter is shared
    // Serial 0 is skipped, since with slot 0 it would form handle 0, which is never valid.
    EXPECT_EQ(wrapped >> 16, 1u);
    EXPECT_NE(wrapped, 0u);
    EXPECT_TRUE(second.IsValid(wrapped));
}

TEST(PitchedFrequency, ClampsAt100And200000Hz) {
    struct Case {
        const char* name;
        uint32_t base;
        int32_t pitch;
        uint32_t expected;
    };
    // The expected values follow base + base * pitch / 44100 before clamping: 44100 with pitch
    // -4410 loses a tenth and gives 39690.
    const Case cases[] = {
        {"no pitch", 22050, 0, 22050},
        {"an octave up", 22050, 44100, 44100},
        {"a lowered pitch", 44100, -4410, 39690},
        {"lower clamp", 22050, -44100, 100},
        {"upper clamp", 44100, 441000, 200000},
        {"just inside the upper limit", 100000, 44100, 200000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PitchedFrequency(c.base, c.pitch), c.expected);
    }
}

}  // namespace
}  // namespace kivo::game

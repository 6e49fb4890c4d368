// The play-state holder as the script machine's provider: system variables, their setters,
// per-play flags and variables, words it does not serve, and the copy's table adjustment.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "game/adv/PlayStateHolder.h"

namespace kivo::game {
namespace {

// Drives the holder as scripts do, by asking for a variable by its word and then reading or
// writing through it, and compares the results with the copy inside the holder. The sample state
// gives each number a recognisable origin: parameters count from 100, heroine words are 1000 *
// heroine + word, and table words count from 50. Holders here have no frame, so only words served
// from the copy can be found.
PlayState Sample() {
    PlayState s;
    for (uint32_t i = 0; i < kStateParamWords; ++i) s.data.stateParams[i] = 100 + i;
    s.data.heroines.resize(6);
    for (uint32_t h = 0; h < 6; ++h)
        for (uint32_t w = 0; w < 12; ++w) s.data.heroines[h].words[w] = 1000 * h + w;
    for (uint32_t i = 0; i < kStateTableWords; ++i) s.table[i] = 50 + i;
    return s;
}

// The caller owns the variable that GetVariable returns. A word without one gives a marker value,
// so a comparison fails instead of reading through null.
uint32_t Get(PlayStateHolder& holder, uint32_t word) {
    std::unique_ptr<ScriptVariable> v(holder.GetVariable(word));
    return v ? v->Get() : 0xDEADDEAD;
}

// A failed ASSERT leaves only this helper; it keeps the null from being written through, and the
// calling test goes on.
void Set(PlayStateHolder& holder, uint32_t word, uint32_t value) {
    std::unique_ptr<ScriptVariable> v(holder.GetVariable(word));
    ASSERT_NE(v, nullptr);
    v->Set(value);
}

TEST(PlayStateHolderTest, SystemVariablesAreBoundToTheCopy) {
    PlayStateHolder holder(nullptr, Sample());
    PlayData& d = holder.GetPlayData();
    // Written after construction, so the cases reading 4, 2 and 9 show that variables look into
    // the live copy.
    d.header[0] = 4;
    d.header[1] = 2;
    d.stateWords[0] = 9;
    // Heroine words start at 0x20FFFF02 with 11 fields each: 0x20FFFF43 is offset 65 = 5 * 11 +
    // 10, so heroine 5, field 10. Fields do not follow the record's word order. Table differences
    // are below zero and wrap as unsigned.
    const struct {
        uint32_t word;
        uint32_t value;
    } cases[] = {
        {0x20FFFF00, 101},       {0x20FFFF01, 102}, {0x20FFFF02, 0},  // heroine 0, field 0 = word 0
        {0x20FFFF03, 2},                                              // field 1 = word 2
        {0x20FFFF04, 1},                                              // field 2 = word 1
        {0x20FFFF0C, 11},                                             // field 10 = word 11
        {0x20FFFF0D, 1000},                                           // heroine 1, field 0
        {0x20FFFF43, 5011},                                           // heroine 5, field 10
        {0x20FFFF45, 9},         {0x20FFFF46, 4},   {0x20FFFF49, 2},   {0x20FFFF4A, 52u - 60u},
        {0x20FFFF4F, 57u - 65u},  // table words 2 and 7 after the adjustment
        {0x20FFFF50, 103},       {0x20FFFF53, 111}, {0x20FFFF59, 118},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        EXPECT_EQ(Get(holder, c.word), c.value);
    }
    // Any other word of the kind is a per-play variable, inserted with 0.
    EXPECT_EQ(Get(holder, 0x20D5AA43), 0u);
    // Reading alone was enough to add the entry to the record's pairs.
    EXPECT_EQ(holder.GetStateRecord().pairs.count(0x20D5AA43), 1u);
    Set(holder, 0x20001234, 17);
    EXPECT_EQ(holder.GetStateRecord().pairs.at(0x20001234), 17u);
}

TEST(PlayStateHolderTest, SettersRunOnlyForNewValues) {
    PlayStateHolder holder(nullptr, Sample());
    // The reference points into the holder's vector and holds only while that is not resized.
    HeroineParam& h2 = holder.GetHeroineParams()[2];
    // Field 2 (word 1) keeps its running total in word 3; field 5 (word 4) in word 6.
    Set(holder, 0x20FFFF02 + 22 + 2, 2001);  // the same value: no change of the total
    EXPECT_EQ(h2.words[3], 2003u);
    // The total moves by the difference: 2001 to 2011 adds 10, so 2003 becomes 2013.
    Set(holder, 0x20FFFF02 + 22 + 2, 2011);
    EXPECT_EQ(h2.words[1], 2011u);
    EXPECT_EQ(h2.words[3], 2013u);
    // A decrease counts too: word 4 goes from 2004 to 2000, and word 6 from 2006 to 2002.
    Set(holder, 0x20FFFF02 + 22 + 5, 2000);
    EXPECT_EQ(h2.words[4], 2000u);
    EXPECT_EQ(h2.words[6], 2002u);

    // Writing this word moves the value it replaces into header[5], so two different writes are
    // needed to see 3 there.
    Set(holder, 0x20FFFF48, 3);
    Set(holder, 0x20FFFF48, 7);
    EXPECT_EQ(holder.GetPlayData().header[4], 7u);
    EXPECT_EQ(holder.GetPlayData().header[5], 3u);
}

// A day has 1440 minutes. Writing 1500 on day 2 gives day 3, minute 60, and 2880 gives day 4,
// minute 0. A value under 1440 leaves the day alone, even when it is lower than the minute before.
TEST(PlayStateHolderTest, TheMinuteOfDayCarriesIntoDays) {
    const struct {
        uint32_t day, minute;
        int32_t written;
        uint32_t dayAfter, minuteAfter;
    } cases[] = {
        {2, 0, 1500, 3, 60},
        {2, 100, 100, 2, 100},
        {2, 0, 2880, 4, 0},
        {5, 0, 30, 5, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        PlayStateHolder holder(nullptr, Sample());
        holder.GetStateWords()[0] = c.day;
        holder.GetStateWords()[1] = c.minute;
        Set(holder, 0x20FFFF44, static_cast<uint32_t>(c.written));
        EXPECT_EQ(holder.GetStateWords()[0], c.dayAfter);
        EXPECT_EQ(holder.GetStateWords()[1], c.minuteAfter);
    }
}

// A flag is set by having its word in the record's list and cleared by taking it out. The list
// stays in ascending order without duplicates: 9 goes in before 2, yet 2 comes first.
TEST(PlayStateHolderTest, PerPlayFlags) {
    PlayStateHolder holder(nullptr, Sample());
    std::vector<uint32_t>& flags = holder.GetStateRecord().words;
    Set(holder, 0x21000009, 0);  // not set: nothing changes
    EXPECT_TRUE(flags.empty());
    Set(holder, 0x21000009, 5);
    Set(holder, 0x21000002, 1);
    Set(holder, 0x21000009, 1);  // once only
    EXPECT_EQ(flags, (std::vector<uint32_t>{0x21000002, 0x21000009}));
    EXPECT_EQ(Get(holder, 0x21000009), 1u);
    Set(holder, 0x21000002, 0);
    EXPECT_EQ(flags, (std::vector<uint32_t>{0x21000009}));
    std::unique_ptr<ScriptVariable> v(holder.GetVariable(0x21000009));
    // A clone refers to the same flag in the holder, not to a snapshot, so clearing it through the
    // clone shows in the original.
    std::unique_ptr<ScriptVariable> copy(v->Clone());
    copy->Set(0);
    EXPECT_EQ(v->Get(), 0u);
}

TEST(PlayStateHolderTest, WordsWithoutAVariable) {
    PlayState fewer = Sample();
    // With two records the heroine index must be 0 or 1, so the first word of heroine 2 gives null
    // although its number lies in the heroine range.
    fewer.data.heroines.resize(2);
    PlayStateHolder holder(nullptr, fewer);
    for (uint32_t word : {0x22000000u, 0x10000001u, 0x32000000u,
                          0x20FFFF02u + 22,             // heroine 2 of 2 records
                          0x30000001u, 0x31000001u}) {  // persistent words without a frame
        SCOPED_TRACE(testing::Message() << std::hex << word);
        EXPECT_EQ(holder.GetVariable(word), nullptr);
    }
}

// Words 1 to 8 each lose the word eight places on: word 1 becomes 51 - 59, which wraps as
// unsigned. Word 0 and the words taken off stay as they were.
TEST(PlayStateHolderTest, TheCopysTableIsReducedOnEveryConstruction) {
    PlayState s = Sample();
    PlayStateHolder first(nullptr, s);
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(first.GetTable()[i], uint32_t(50 + i - (58 + i)));
    EXPECT_EQ(first.GetTable()[0], 50u);
    EXPECT_EQ(first.GetTable()[9], 59u);
    // Feeds the reduced table back in as a source state. Words 9 to 16 are still there, so the
    // second holder takes them off again: 51 - 59 - 59.
    std::memcpy(s.table, first.GetTable(), sizeof s.table);
    PlayStateHolder second(nullptr, s);
    EXPECT_EQ(second.GetTable()[1], uint32_t(51 - 2 * 59));
    PlayState zero = Sample();
    // With nothing to take off, the table comes through byte for byte.
    for (int i = 9; i <= 16; ++i) zero.table[i] = 0;
    PlayStateHolder third(nullptr, zero);
    EXPECT_EQ(std::memcmp(third.GetTable(), zero.table, sizeof zero.table), 0);
}

}  // namespace
}  // namespace kivo::game

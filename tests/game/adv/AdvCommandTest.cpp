// The command ids and the commands' arithmetic: the id table, time texts, the game-wide random
// generator, getrand's range and the ending flags.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "game/adv/AdvCommandIds.h"
#include "game/adv/AdvCommandMath.h"
#include "game/adv/AdvSceneFlags.h"
#include <cmath>

namespace kivo::game {
namespace {

// Pins the command id table and the arithmetic behind the commands to known values. The tests
// mostly walk a table of cases under SCOPED_TRACE, so a failure names the case it came from. The
// random generator has one state for the whole game, so the tests that draw from it call
// SeedGameRand first, and again wherever two draws must match. The other functions are checked
// through their return values alone.
TEST(AdvCommandIds, TableIsSortedUniqueAndFound) {
    ASSERT_EQ(advcmd::kCommandCount, 47u);
    std::set<std::string> names;
    size_t unnamed = 0;
    for (size_t i = 0; i < advcmd::kCommandCount; ++i) {
        SCOPED_TRACE(i);
        if (i > 0) {
            // Strictly less, so one comparison checks both the order and that no id appears twice.
            EXPECT_LT(advcmd::kCommands[i - 1].id, advcmd::kCommands[i].id);
        }
        EXPECT_EQ(advcmd::FindCommand(advcmd::kCommands[i].id), static_cast<int>(i));
        // Some entries have a null name, and building a std::string from null is undefined, so
        // they are counted instead.
        if (advcmd::kCommands[i].name) {
            EXPECT_TRUE(names.insert(advcmd::kCommands[i].name).second);
        } else {
            ++unnamed;
        }
    }
    // With 47 entries this leaves 40 distinct names; adding a command changes the total and one of
    // these two counts.
    EXPECT_EQ(unnamed, 7u);
}

TEST(AdvCommandIds, KnownIdsAndNonIds) {
    struct Case {
        uint32_t id;
        const char* name;  // null: the id is not a command
    };
    // The non-ids include both ends of the 32-bit range and a direct neighbour of a real id, where
    // a search that stops at the nearest entry would show.
    const Case cases[] = {
        {advcmd::kText, "text"},        {advcmd::kSelect, "select"},
        {advcmd::kBgMs, "bg_ms"},       {advcmd::kRatwait, "ratwait"},
        {advcmd::kRatshow, "ratshow"},  {advcmd::kGetrand, "getrand"},
        {0x00000000, nullptr},          {0xFFFFFFFF, nullptr},
        {advcmd::kText + 1, nullptr},   {0x08B3A544, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const int at = advcmd::FindCommand(c.id);
        if (!c.name) {
            EXPECT_EQ(at, -1);
            continue;
        }
        // ASSERT rather than EXPECT, because a -1 would index the table on the next line.
        ASSERT_GE(at, 0);
        EXPECT_STREQ(advcmd::kCommands[at].name, c.name);
    }
    // These commands are in the table but have no name; they are seven, the number of unnamed
    // entries counted above.
    for (uint32_t id : {advcmd::kSceneSetup, advcmd::kDigitStyle, advcmd::kFlash, advcmd::kShake,
                        advcmd::kShakeStop, advcmd::kDisplayMode, advcmd::kSeFlag}) {
        SCOPED_TRACE(id);
        const int at = advcmd::FindCommand(id);
        ASSERT_GE(at, 0);
        EXPECT_EQ(advcmd::kCommands[at].name, nullptr);
    }
}

TEST(AdvCommandMath, TimeTexts) {
    struct Case {
        const char* text;
        int32_t minutes;
    };
    // Hours are not wrapped at a day (30:15 is 30 * 60 + 15 = 1815) and missing parts count as 0.
    // The minutes are read as a number, so "07:3" is 3 minutes past. A minus sign covers the hours
    // alone: -1 * 60 + 30 = -30.
    const Case cases[] = {
        {"00:00", 0},  {"07:30", 450}, {"23:59", 1439}, {"24:00", 1440},
        {"30:15", 1815}, {"7", 420},   {"07:", 420},    {"", 0},
        {"07:3", 423}, {"ab:cd", 0},  {" 7:05", 425}, {"-1:30", -30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TimeTextMinutes(c.text), c.minutes);
    }
}

TEST(AdvCommandMath, GameRandFollowsTheLcgFromSeedOne) {
    SeedGameRand(1);
    uint32_t state = 1;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // Unsigned arithmetic wraps at 32 bits, as the generator needs. From state 1 the first
        // step gives 2745024, whose bits 16 to 30 are 41.
        state = state * 214013u + 2531011u;
        EXPECT_EQ(GameRand(), static_cast<int32_t>((state >> 16) & 0x7FFF));
    }
    // The literal values check the sequence independently of the formula repeated above.
    SeedGameRand(1);
    EXPECT_EQ(GameRand(), 41);
    EXPECT_EQ(GameRand(), 18467);
    EXPECT_EQ(GameRand(), 6334);
}

TEST(AdvCommandMath, RandomInRange) {
    struct Case {
        int32_t a;
        int32_t b;
    };
    // The last two ranges touch the int32_t limits, where a width or an upper bound computed in
    // signed arithmetic could overflow.
    const Case cases[] = {{0, 9}, {9, 0}, {-5, 5}, {5, -5}, {4, 4}, {-1, -1},
                          {INT32_MIN, INT32_MIN + 3}, {INT32_MAX - 2, INT32_MAX}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + ".." + std::to_string(c.b));
        const int32_t lo = std::min(c.a, c.b);
        const int32_t hi = std::max(c.a, c.b);
        for (uint32_t seed = 1; seed < 40; ++seed) {
            SeedGameRand(seed);
            const int32_t v = RandomInRange(c.a, c.b);
            EXPECT_GE(v, lo);
            EXPECT_LE(v, hi);
            // The same seed again, so both calls use the same draws and differ just in the order
            // of the bounds.
            SeedGameRand(seed);
            EXPECT_EQ(RandomInRange(c.b, c.a), v) << "swapped bounds draw the same";
        }
    }
}

TEST(AdvCommandMath, RandomInRangeComposesThreeDraws) {
    SeedGameRand(1);
    const uint32_t x = 41, y = 18467, z = 6334;
    // Twelve bits of x land in bits 8 to 19, y starts at bit 20 and loses its top three bits, and
    // z fills the low byte. Here r is 2184194494, so the range 0 to 999 gives 494.
    const uint32_t r = (((x & 0xFFF) | (y * 4096u)) * 256u) | (z & 0xFF);
    SeedGameRand(1);
    EXPECT_EQ(RandomInRange(0, 999), static_cast<int32_t>(r % 1000));
    SeedGameRand(1);
    // The whole 32-bit range: the modulus would be 0, so the draw itself comes back.
    EXPECT_EQ(RandomInRange(INT32_MIN, INT32_MAX), static_cast<int32_t>(r));
    SeedGameRand(1);
    EXPECT_EQ(RandomInRange(INT32_MAX, INT32_MIN), static_cast<int32_t>(r));
}

TEST(AdvCommandMath, EndingFlagsByRoute) {
    struct Case {
        uint32_t route;
        std::vector<uint32_t> flags;
    };
    // Routes 1 and 6 give the common flag followed by their own; 0 and 7, just outside them, give
    // none. The order matters, since vectors compare element by element.
    const Case cases[] = {
        {0, {}},
        {1, {kEndingSeenFlag, kEndingSeenFlag + 1}},
        {6, {kEndingSeenFlag, kEndingSeenFlag + 6}},
        {7, {}},
        {0xFFFFFFFF, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        EXPECT_EQ(EndingFlags(c.route), c.flags);
    }
}

TEST(AdvCommandMath, SecondsAndShakeTimes) {
    // The minimum of 50 ms applies after rounding and conversion to unsigned: 12.5 ms is raised to
    // 50, while -100 ms has become 4294967196 and passes as it is.
    const struct {
        float period, decay, turn;
        ShakeTimes times;
    } cases[] = {
        {0.5f, 0.0f, 0.0f, {500, 0, 0}},
        {0.0f, 0.0f, 0.0f, {50, 0, 0}},        // period raised, zero decay and turn kept off
        {0.01f, 0.001f, 0.0004f, {50, 50, 50}},
        {0.0125f, 2.0f, 0.3333f, {50, 2000, 333}},
        {0.0506f, 1.9996f, 0.0f, {51, 2000, 0}},  // rounded to the nearest ms
        {-0.1f, 0.0f, 0.0f, {0xFFFFFF9C, 0, 0}},  // unsigned: a negative time wraps
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.period) + " " + std::to_string(c.decay) + " " +
                     std::to_string(c.turn));
        const ShakeTimes t = MakeShakeTimes(c.period, c.decay, c.turn);
        EXPECT_EQ(t.periodMs, c.times.periodMs);
        EXPECT_EQ(t.decayMs, c.times.decayMs);
        EXPECT_EQ(t.turnMs, c.times.turnMs);
    }
    // Converting NaN to an integer is undefined in C++, so the result has to be settled before the
    // cast.
    EXPECT_EQ(SecondsToMs(std::nanf("")), 0u);
}

TEST(AdvCommandMath, TimeCheck) {
    // The result is the sign of the text's time minus now: 07:29 is 449, before 450, so -1.
    const struct {
        const char* text;
        int32_t now;
        int32_t result;
    } cases[] = {
        {"07:30", 450, 0}, {"07:29", 450, -1}, {"07:31", 450, 1}, {"00:00", 0, 0},
        {"24:00", 1439, 1}, {"07", 420, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CompareTimeText(c.text, c.now), c.result);
    }
}

TEST(AdvCommandMath, DisplayModeFlags) {
    using namespace advflag;
    // Modes 0 and 2 hide the place, and only mode 0 also hides the window; 1, 3 and -1 clear both
    // flags. Bits outside these two, such as kAuto and kHidden, must survive.
    const struct {
        uint32_t before;
        int32_t mode;
        uint32_t after;
    } cases[] = {
        {kAuto, 0, kAuto | kWindowOff | kPlaceOff},
        {kWindowOff | kPlaceOff, 1, 0},
        {kWindowOff, 2, kPlaceOff},
        {kHidden | kPlaceOff, 3, kHidden},
        {kWindowOff | kPlaceOff, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(ApplyDisplayMode(c.before, c.mode), c.after);
    }
}

TEST(AdvCommandMath, ChapterTitleKeys) {
    // The chapter goes in the high half and the route in the low half; the general key has 0 for
    // the route, so for route 0 both keys are equal.
    const struct {
        uint32_t chapter, route, routeKey, generalKey;
    } cases[] = {
        {1, 0, 0x00010000, 0x00010000},
        {3, 2, 0x00030002, 0x00030000},
        {0x12345, 0x10007, 0x23450007, 0x23450000},  // each half kept to 16 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chapter);
        const ChapterTitleKeys k = ChapterTitleKeysFor(c.chapter, c.route);
        EXPECT_EQ(k.routeKey, c.routeKey);
        EXPECT_EQ(k.generalKey, c.generalKey);
    }
}

}  // namespace
}  // namespace kivo::game

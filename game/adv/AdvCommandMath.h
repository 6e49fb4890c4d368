// The arithmetic of the scene commands that work on numbers alone: time texts, the game-wide
// random numbers, and the ending flags of a route. Kept apart from the scene so that each rule is
// checked on its own.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kivo::game {

// A time text "hh:mm" as minutes: the decimal number at the start is the hours, the decimal
// number from the fourth character on the minutes (each read as atoi reads). A text too short to
// hold minutes reads them as 0.
int32_t TimeTextMinutes(std::string_view text);

// The game-wide 15-bit random generator: the 214013/2531011 linear congruence, bits 16-30 of the
// state. It starts from seed 1; tests may reseed it.
void SeedGameRand(uint32_t seed);
int32_t GameRand();

// getrand: a number in [min(a, b), max(a, b)] (signed) from three draws of GameRand. When the
// range spans all 32 bits the modulus would be 0, and the raw 32-bit draw itself is the answer.
int32_t RandomInRange(int32_t a, int32_t b);

// The game flags an ending sets for a route (header word 1 of the play data): routes 1 to 6 set
// the general ending flag and the route's own; route 0 and routes above 6 set none.
constexpr uint32_t kEndingSeenFlag = 0x31FFFF01;
std::vector<uint32_t> EndingFlags(uint32_t route);

// A script's seconds as milliseconds, rounded to the nearest; as the commands take them unsigned
// (a negative time wraps). Not a number gives 0.
uint32_t SecondsToMs(float seconds);

// The times of the shake command: the period at least 50 ms; decay and turn 0 when given as 0.0
// seconds (no decay, no turning), else at least 50 ms.
struct ShakeTimes {
    uint32_t periodMs;
    uint32_t decayMs;
    uint32_t turnMs;
};
ShakeTimes MakeShakeTimes(float periodSeconds, float decaySeconds, float turnSeconds);

// timecheck: -1 when the time text is earlier than minuteOfDay, 0 when equal, 1 when later.
int32_t CompareTimeText(std::string_view text, int32_t minuteOfDay);

// The display-mode command on the scene flags: clears the window-off and place-off bits, then
// mode 0 sets both and mode 2 the place-off bit only.
uint32_t ApplyDisplayMode(uint32_t flags, int32_t mode);

// The keys of a chapter's title in the string table: first the route's own title, then the
// chapter's general one.
struct ChapterTitleKeys {
    uint32_t routeKey;
    uint32_t generalKey;
};
ChapterTitleKeys ChapterTitleKeysFor(uint32_t chapter, uint32_t route);

}  // namespace kivo::game

/*
 * Turns the numbers and time texts of scripts into the values the command handlers use, with
 * unsigned arithmetic where a result may wrap. The functions keep no state apart from the random
 * generator, whose single state word moves on with each draw, so the number of draws made earlier
 * decides what later ones give.
 */
#include "game/adv/AdvCommandMath.h"

#include <algorithm>
#include <cmath>

#include "game/adv/AdvSceneFlags.h"
#include "game/adv/ShakeMotion.h"


namespace kivo::game {
namespace {

uint32_t gRandState = 1;

// As atoi reads: leading white space, an optional sign, then decimal digits up to the first other
// character; wraps instead of overflowing.
int32_t AtoiOf(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    // Negating as unsigned keeps the wrap defined even for 2147483648, which has no positive
    // int32_t form.
    return static_cast<int32_t>(negative ? 0u - value : value);
}

}  // namespace

int32_t TimeTextMinutes(std::string_view text) {
    const int32_t hours = AtoiOf(text);
    // The offset is fixed, so hours need two digits: "08:30" gives 8 * 60 + 30 = 510, while "8:30"
    // takes its minutes from the last "0" and gives 480.
    const int32_t minutes = text.size() > 3 ? AtoiOf(text.substr(3)) : 0;
    return hours * 60 + minutes;
}

void SeedGameRand(uint32_t seed) { gRandState = seed; }

int32_t GameRand() {
    gRandState = gRandState * 214013u + 2531011u;
    // The low bits of such a generator repeat after short periods, so higher ones are used. From
    // seed 1 the state becomes 2745024 and the first draw is 41.
    return static_cast<int32_t>((gRandState >> 16) & 0x7FFF);
}

int32_t RandomInRange(int32_t a, int32_t b) {
    const int32_t lo = a < b ? a : b;
    const int32_t hi = a < b ? b : a;
    // Three separate statements fix the order of the draws; inside one expression the compiler
    // could choose it.
    const uint32_t x = static_cast<uint32_t>(GameRand());
    const uint32_t y = static_cast<uint32_t>(GameRand());
    const uint32_t z = static_cast<uint32_t>(GameRand());
    // z fills bits 0-7, x bits 8-19 and y bits 20-31; the top three bits of y fall off in the
    // multiplication.
    const uint32_t r = (((x & 0xFFF) | (y * 4096u)) * 256u) | (z & 0xFF);
    // Unsigned subtraction cannot overflow for bounds far apart. For -2 and 3 the span is 6, so r
    // = 10 leaves 4 and the answer is 2.
    const uint32_t span = static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo) + 1u;
    if (span == 0) return static_cast<int32_t>(r);
    return static_cast<int32_t>(static_cast<uint32_t>(lo) + r % span);
}

std::vector<uint32_t> EndingFlags(uint32_t route) {
    if (route < 1 || route > 6) return {};
    // Route 2 gives 0x31FFFF01 and 0x31FFFF03.
    return {kEndingSeenFlag, kEndingSeenFlag + route};
}

uint32_t SecondsToMs(float seconds) {
    if (!std::isfinite(seconds)) return 0;
    return static_cast<uint32_t>(std::llround(static_cast<double>(seconds) * 1000.0));
}

ShakeTimes MakeShakeTimes(float periodSeconds, float decaySeconds, float turnSeconds) {
    const auto atLeast = [](float s) {
        return std::max<uint32_t>(SecondsToMs(s), ShakeMotion::kMinPeriodMs);
    };
    // The test for 0 looks at the seconds, not the rounded result: 0.0001 s rounds to 0 ms but
    // still becomes the minimum period, not "off".
    return {atLeast(periodSeconds), decaySeconds == 0.0f ? 0u : atLeast(decaySeconds),
            turnSeconds == 0.0f ? 0u : atLeast(turnSeconds)};
}

int32_t CompareTimeText(std::string_view text, int32_t minuteOfDay) {
    const int32_t m = TimeTextMinutes(text);
    return m < minuteOfDay ? -1 : (m == minuteOfDay ? 0 : 1);
}

uint32_t ApplyDisplayMode(uint32_t flags, int32_t mode) {
    // Clearing both bits first makes mode 1, and any mode other than 0 and 2, show the window and
    // the place.
    flags &= ~(advflag::kWindowOff | advflag::kPlaceOff);
    if (mode == 0) flags |= advflag::kWindowOff | advflag::kPlaceOff;
    if (mode == 2) flags |= advflag::kPlaceOff;
    return flags;
}

ChapterTitleKeys ChapterTitleKeysFor(uint32_t chapter, uint32_t route) {
    // The chapter takes the high 16 bits and the route the low ones: chapter 3, route 2 gives
    // 0x00030002 and 0x00030000. For route 0 both keys are the same.
    const uint32_t general = (chapter & 0xFFFF) << 16;
    return {general | (route & 0xFFFF), general};
}

}  // namespace kivo::game

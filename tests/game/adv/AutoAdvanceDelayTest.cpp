// The auto-mode delay by speed setting: after a voice, after revealed text, and after text shown
// at once with its per-character time (a full-width character counts two bytes).
#include <gtest/gtest.h>

#include "game/adv/AutoAdvanceDelay.h"

namespace kivo::game {
namespace {

TEST(AutoAdvanceDelayTest, DelayByCase) {
    const struct {
        const char* name;
        AutoDelayInput in;
        uint32_t ms;
    } cases[] = {
        {"voice, speed 0", {0, false, true, 1, 40}, 100},
        {"voice, speed 2", {2, false, true, 0, 40}, 300},
        {"muted voice falls back to the reveal delay", {1, true, true, 1, 40}, 600},
        {"voice not started", {1, false, false, 3, 40}, 600},
        {"revealed, speed 2", {2, false, false, 1, 0}, 800},
        {"at once, 20 full-width characters, speed 1", {1, false, false, 0, 40}, 2900},
        {"at once, odd byte count rounds down", {0, false, false, 0, 41}, 800 + 20 * 16},
        {"at once, empty, speed 2", {2, true, false, 0, 0}, 1800},
        {"speed above 2 reads as 2", {9, false, false, 0, 10}, 1800 + 5 * 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AutoAdvanceDelayMs(c.in), c.ms);
    }
}

}  // namespace
}  // namespace kivo::game

// Read marks on the scene flags: read and unread messages, entering scripts (keep), carrying a
// latched skip into a script entered from read text, and unread text ending a latched skip unless
// Ctrl holds the skip.
#include <gtest/gtest.h>

#include "game/adv/AdvReadMarks.h"
#include "game/adv/AdvSceneFlags.h"

namespace kivo::game {
namespace {

// Runs MarkReadFlags over a table in which each row gives the flags before the call and its four
// switches, then the flags and outcome expected afterwards. The call changes the flags in place
// and also returns an outcome. In these rows the outcome's read equals the kCurrentRead bit left
// in the flags, and setMark is true exactly when alreadyRead is false, whatever keep and carry
// say.
TEST(AdvReadMarksTest, FlagsAndOutcomeByCase) {
    using namespace advflag;
    const struct {
        const char* name;
        uint32_t before;
        bool alreadyRead, keep, carry, ctrl;
        uint32_t after;
        // unlatch and stop differ once Ctrl is held: without it kSkipLatched and kSkipping both
        // go, with it the latch still goes but kSkipping stays.
        bool read, setMark, unlatch, stop;
    } cases[] = {
        {"read message", 0, true, false, false, false, kCurrentRead, true, false, false, false},
        {"read script entered keeps state (unread)", 0, true, true, false, false, 0, false, false,
         false, false},
        {"read script entered keeps state (read)", kCurrentRead, true, true, false, false,
         kCurrentRead, true, false, false, false},
        {"unread message after read one", kCurrentRead, false, false, false, false, 0, false, true,
         false, false},
        {"unread script from read text carries", kCurrentRead | kSkipLatched, false, false, true,
         false, kCurrentRead | kReadCarry | kSkipLatched, true, true, false, false},
        {"unread message ends a latched skip", kSkipLatched | kSkipping, false, false, false, false,
         0, false, true, true, true},
        {"Ctrl keeps the frame skipping", kSkipLatched | kSkipping, false, false, false, true,
         kSkipping, false, true, true, false},
        {"carry kept alive by an earlier carry", kReadCarry | kSkipLatched, false, false, false,
         false, kReadCarry | kSkipLatched, false, true, false, false},
        {"unread with keep only marks", kSkipLatched, false, true, false, false, kSkipLatched,
         false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // kAuto is added to each row on both sides, so a call that rebuilt the flags and lost an
        // unrelated bit would fail.
        uint32_t flags = c.before | kAuto;
        const ReadMarkOutcome out = MarkReadFlags(flags, c.alreadyRead, c.keep, c.carry, c.ctrl);
        EXPECT_EQ(flags, c.after | kAuto);
        EXPECT_EQ(out.read, c.read);
        EXPECT_EQ(out.setMark, c.setMark);
        EXPECT_EQ(out.unlatchSkip, c.unlatch);
        EXPECT_EQ(out.stopSkipping, c.stop);
    }
}

}  // namespace
}  // namespace kivo::game

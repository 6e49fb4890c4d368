/*
 * Decides in one call how a text key changes the current-read, carry and skip bits in the caller's
 * flags, and returns the follow-up work the caller has to do.
 */
#include "game/adv/AdvReadMarks.h"

#include "game/adv/AdvSceneFlags.h"

namespace kivo::game {

ReadMarkOutcome MarkReadFlags(uint32_t& flags, bool alreadyRead, bool keep, bool carry,
                              bool ctrlHeld) {
    using namespace advflag;
    ReadMarkOutcome out;
    if (alreadyRead) {
        if (keep) {
            out.read = (flags & kCurrentRead) != 0;
        } else {
            flags |= kCurrentRead;
            out.read = true;
        }
        return out;
    }
    out.setMark = true;
    if (keep) {
        out.read = (flags & kCurrentRead) != 0;
        return out;
    }
    // With carry, unread text reached from read text still counts as read; the next unread key
    // without keep or carry clears both bits.
    if (flags & kCurrentRead) {
        if (carry) {
            flags |= kReadCarry;
            out.read = true;
        } else {
            flags &= ~(kCurrentRead | kReadCarry);
        }
    }
    if ((flags & kSkipLatched) && !(flags & (kCurrentRead | kReadCarry))) {
        flags &= ~kSkipLatched;
        out.unlatchSkip = true;
        if ((flags & kSkipping) && !ctrlHeld) {
            flags &= ~kSkipping;
            out.stopSkipping = true;
        }
    }
    return out;
}

}  // namespace kivo::game

/*
 * Picks the auto-mode delay from tables indexed by speed, testing for an audible voice first, then
 * for gradual text.
 */
#include "game/adv/AutoAdvanceDelay.h"

#include <algorithm>

namespace kivo::game {

uint32_t AutoAdvanceDelayMs(const AutoDelayInput& in) {
    static constexpr uint32_t kAfterVoice[3] = {100, 200, 300};
    static constexpr uint32_t kAfterReveal[3] = {300, 600, 800};
    static constexpr uint32_t kAtOnceBase[3] = {800, 1300, 1800};
    static constexpr uint32_t kPerCharacter[3] = {16, 80, 128};
    const uint32_t speed = std::min<uint32_t>(in.autoSpeed, 2);
    if (!in.voiceMuted && in.voiceStarted) return kAfterVoice[speed];
    if (in.textSpeed != 0) return kAfterReveal[speed];
    // The division comes first and drops an odd byte: 41 bytes at speed 1 give 1300 + 20 * 80 =
    // 2900 ms.
    return kAtOnceBase[speed] + in.messageBytes / 2 * kPerCharacter[speed];
}

}  // namespace kivo::game

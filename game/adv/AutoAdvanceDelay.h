// How long auto mode waits after a message before it advances: short after a voice (the timer
// only counts once the voice has ended), longer after gradually revealed text, and after text
// shown at once a base delay plus time to read each character.
#pragma once

#include <cstdint>

namespace kivo::game {

struct AutoDelayInput {
    uint32_t autoSpeed = 0;      // the auto-mode speed setting, 0 to 2 (larger values read as 2)
    bool voiceMuted = false;     // the voice-mute setting is on
    bool voiceStarted = false;   // the message's voice was started
    uint32_t textSpeed = 0;      // the text-speed setting; 0 shows the text at once
    uint32_t messageBytes = 0;   // bytes of the message's lines; a full-width character counts 2
};

uint32_t AutoAdvanceDelayMs(const AutoDelayInput& in);

}  // namespace kivo::game

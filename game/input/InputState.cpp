/*
 * Holds the event table that device polls fill through the code map and that PollMouseAxes
 * consumes. Init comes first, since an empty table drops every value. Each frame then stores its
 * values and runs the step, which adds fresh presses to pressed_ without emptying it, so consumers
 * must take them out.
 */
#include "game/input/InputState.h"

#include <algorithm>

namespace kivo::game {

void InputState::InitBuffers() {
    events_.clear();
    pressed_.clear();
}

int InputState::Init(uint32_t count) {
    count = std::min(count, kMaxCodes);
    for (uint32_t i = 0; i < kMaxCodes; ++i)
        codeMap_[i] = i < count ? static_cast<uint8_t>(i) : kNoEvent;
    // With 256 events, code 255 maps to event 255, which the map cannot tell from "none": the
    // event exists but no code reaches it.
    events_.clear();
    events_.reserve(count);
    events_.resize(count);
    std::vector<uint32_t>().swap(pressed_);
    pressed_.reserve(128);
    return 1;
}

void InputState::SetValue(uint32_t code, int32_t value) {
    if (code >= kMaxCodes) return;
    const uint8_t event = codeMap_[code];
    if (event == kNoEvent || event >= events_.size()) return;
    events_[event].value = value;
}

void InputState::ClearEvents() {
    for (InputEvent& e : events_) e = InputEvent{};
}

void InputState::PollMouseAxes() {
    for (size_t i = 0; i < events_.size(); ++i) {
        InputEvent& e = events_[i];
        if (e.value >= 1) {
            // The first test stops the increment at 2, so held runs 0, 1, 2, 2 and a key kept down
            // is listed once.
            if (e.held < 2 && ++e.held == 1) pressed_.push_back(static_cast<uint32_t>(i));
        } else {
            e.held = 0;
        }
        e.previous = e.value;
        e.value = 0;
    }
}

void InputState::ReleaseBuffers() {
    std::vector<uint32_t>().swap(pressed_);
    std::vector<InputEvent>().swap(events_);
}

void InputState::FreeBuffers() {
    std::vector<InputEvent>().swap(events_);
    std::vector<uint32_t>().swap(pressed_);
}

}  // namespace kivo::game

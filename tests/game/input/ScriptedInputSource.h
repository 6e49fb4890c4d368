// An input source that a test scripts in place of SDL: the keyboard focus, the key table (by SDL
// scancode), the motion and wheel of the next read and the held buttons. The script is shared
// with the test, which changes it between reads.
#pragma once

#include <SDL2/SDL_scancode.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "game/input/InputSource.h"

namespace kivo::input {

struct Script {
    bool focus = true;
    std::vector<uint8_t> keys = std::vector<uint8_t>(SDL_NUM_SCANCODES, 0);
    int dx = 0, dy = 0, wheel = 0;
    uint32_t buttons = 0;  // SDL's mask: bit 0 left, 1 middle, 2 right, 3 and 4 the side buttons
    int keyReads = 0, mouseReads = 0;
};

class ScriptedSource final : public InputSource {
  public:
    explicit ScriptedSource(std::shared_ptr<Script> s) : s_(std::move(s)) {}
    bool HasFocus(HWND) const override { return s_->focus; }
    const uint8_t* KeyState(int* count) override {
        ++s_->keyReads;
        *count = static_cast<int>(s_->keys.size());
        return s_->keys.data();
    }
    void ReadMouse(int* dx, int* dy, int* wheel, uint32_t* buttons) override {
        ++s_->mouseReads;
        *dx = std::exchange(s_->dx, 0);
        *dy = std::exchange(s_->dy, 0);
        *wheel = std::exchange(s_->wheel, 0);
        *buttons = s_->buttons;
    }

  private:
    std::shared_ptr<Script> s_;
};

}  // namespace kivo::input

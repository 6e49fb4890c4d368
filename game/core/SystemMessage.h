// The one-line system notice ("Quick Save.", "No Data."): fades in over 200 ms, stays 1600 ms,
// fades out over 400 ms and closes itself; drawn with font 0 over a dark shadow. A new notice
// replaces the current one at once.
#pragma once

#include <cstdint>

#include "engine/graphics2d/manager/CGMan.h"
#include "game/core/FontTable.h"

namespace kivo::game {

class SystemMessage {
  public:
    enum State : uint32_t { kIdle = 1, kFadingIn = 2, kShown = 4, kFadingOut = 8 };

    SystemMessage(CGMan* gman, FontHandle* fonts) : gman_(gman), fonts_(fonts) {}
    ~SystemMessage();
    SystemMessage(const SystemMessage&) = delete;
    SystemMessage& operator=(const SystemMessage&) = delete;

    // Result of selecting the previously selected font again.
    uint32_t Show(const char* text, int x, int y);
    uint32_t Update(uint32_t ms);
    // Forgets the objects without closing them (the manager has released them).
    void Drop() { text_ = shadow_ = nullptr; state_ = kIdle; elapsed_ = 0; }

    State GetState() const { return state_; }
    void* Text() const { return text_; }
    void* Shadow() const { return shadow_; }

  private:
    void CloseObjects();

    CGMan* gman_;
    FontHandle* fonts_;
    void* text_ = nullptr;
    void* shadow_ = nullptr;
    uint32_t elapsed_ = 0;
    State state_ = kIdle;
};

}  // namespace kivo::game

// The SDL source on SDL's dummy video driver: the wheel notches its event watch counts (SDL keeps
// no wheel state), the key table it hands out and the focus of a window SDL does not know.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "game/input/InputSource.h"
#include "platform/win32/WindowBackend.h"

namespace kivo::input {
namespace {

void PushWheel(int y, bool flipped) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

TEST(SdlInputSourceTest, WheelNotchesAreCountedUntilRead) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(kivo::SelectWindowBackend(kivo::WindowBackendKind::Sdl));
    std::unique_ptr<InputSource> source = MakeSdlInputSource();
    ASSERT_NE(source, nullptr);
    int dx = 0, dy = 0, wheel = 0;
    uint32_t buttons = 0;
    source->ReadMouse(&dx, &dy, &wheel, &buttons);
    EXPECT_EQ(wheel, 0);
    PushWheel(2, false);
    PushWheel(-1, false);
    PushWheel(3, true);  // a flipped wheel's notches count the other way
    source->ReadMouse(&dx, &dy, &wheel, &buttons);
    EXPECT_EQ(wheel, 2 - 1 - 3);
    source->ReadMouse(&dx, &dy, &wheel, &buttons);
    EXPECT_EQ(wheel, 0);
    // A second source counts for itself; a gone one counts no more.
    std::unique_ptr<InputSource> other = MakeSdlInputSource();
    source.reset();
    PushWheel(1, false);
    other->ReadMouse(&dx, &dy, &wheel, &buttons);
    EXPECT_EQ(wheel, 1);

    int count = 0;
    const uint8_t* keys = other->KeyState(&count);
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(count, SDL_NUM_SCANCODES);
    EXPECT_FALSE(other->HasFocus(nullptr));
    EXPECT_FALSE(other->HasFocus(reinterpret_cast<HWND>(0x1234)));
}

}  // namespace
}  // namespace kivo::input

// The native side of the game's windows, chosen once per process before the first window.
//
// Sdl: real windows through SDL2 (needs a display); input becomes WM_ messages posted to the
// window's thread when that thread reads its queue. Headless: windows exist only as records,
// nothing arrives unless posted; what unit tests use. The default is Sdl when DISPLAY or
// WAYLAND_DISPLAY is set and SDL's video starts, else Headless.
#pragma once

#include "platform/win32/WinUser.h"

struct SDL_Window;

namespace kivo {

enum class WindowBackendKind { Headless, Sdl };

// False (and nothing changes) when a window exists already or SDL's video cannot start.
bool SelectWindowBackend(WindowBackendKind kind);
WindowBackendKind CurrentWindowBackend();
// The SDL window behind a window of the Sdl backend, else null. Created with OpenGL support.
SDL_Window* GetSdlWindow(HWND window);
// The desktop's size in pixels (the headless desktop is 1280 x 1024).
void GetDesktopSize(int* width, int* height);

// Where a picture of width x height is shown in an area of areaWidth x areaHeight: scaled to
// fit with its aspect kept, centred (the rest is black). The full-screen window and a window
// made larger than its client size show the back buffer so; the pointer is mapped back by it.
struct ShownRect {
    int x = 0, y = 0, width = 0, height = 0;
};
inline ShownRect FitKeepingAspect(int areaWidth, int areaHeight, int width, int height) {
    if (width <= 0 || height <= 0 || areaWidth <= 0 || areaHeight <= 0) return {0, 0, areaWidth, areaHeight};
    ShownRect r;
    // Compared in integers: width * areaHeight against height * areaWidth.
    if (static_cast<long long>(areaWidth) * height <= static_cast<long long>(areaHeight) * width) {
        r.width = areaWidth;
        r.height = static_cast<int>(static_cast<long long>(height) * areaWidth / width);
    } else {
        r.height = areaHeight;
        r.width = static_cast<int>(static_cast<long long>(width) * areaHeight / height);
    }
    r.x = (areaWidth - r.width) / 2;
    r.y = (areaHeight - r.height) / 2;
    return r;
}

}  // namespace kivo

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

}  // namespace kivo

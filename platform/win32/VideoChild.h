// Video child windows: a rectangle of a parent window's client area that shows video frames.
//
// Frames are handed over from any thread; the newest one is kept and a draw request is posted
// to the parent's thread, where the default window procedure draws it (VideoChildMessage). With
// the SDL backend the child is a borderless native window kept above the parent's client area,
// so the parent's own presentation never covers it and it shows while the parent draws nothing
// (a game pauses its frame during a movie). With the headless backend frames are only kept.
#pragma once

#include <cstdint>

#include "platform/win32/WinUser.h"

namespace kivo {

struct VideoChild;

// A hidden child over rect (client coordinates of parent); null when parent is not a window.
// Created, shown and destroyed on the parent's thread.
VideoChild* CreateVideoChild(HWND parent, const RECT& rect);
void DestroyVideoChild(VideoChild* child);
void ShowVideoChild(VideoChild* child, bool show);
// Any thread: keeps a copy of a 32-bit frame (bytes B, G, R, X; rows top first) and asks the
// parent's thread to draw it.
void PostVideoFrame(VideoChild* child, const uint8_t* bgrx, int width, int height, int pitch);
// The message the draw requests travel as (a registered message number).
UINT VideoChildMessage();
// Parent's thread: draws the newest frame of every child of window (DefWindowProcA does this).
void DrawVideoChildren(HWND window);
// For tests: frames drawn so far, and the size of the newest frame.
uint64_t VideoChildFramesDrawn(const VideoChild* child);

}  // namespace kivo

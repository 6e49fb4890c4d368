// What every screen task does alike: its own 2D manager on the game's window and device, the
// colour-depth section of the tables, paths beside the program, the frame time in whole
// milliseconds and the "fast" test (game window active, Ctrl held).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/base/table/IdxRead.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "game/core/GameFrame.h"

namespace kivo::game {

// Window messages the screens take.
constexpr UINT kButtonPressed = 0x48AB;   // wParam button id, lParam the button set
constexpr UINT kAnimationEnded = 0x4845;  // wParam the object
constexpr UINT kAttractTimer = 0x5849;
constexpr UINT kMovieEvent = 0x4846;

// Codes of the screens' Init.
constexpr uint32_t kMissingEntry = 0xF1FF0000;
constexpr uint32_t kNoInterface = 0x41FFFFFD;

// "TEX32" when the ColorDepth setting is 32, else "TEX16".
const char* DepthSection(GameFrame& frame);
// A fresh manager bound to the frame's window and device (nullptr when binding fails).
std::unique_ptr<CGMan> MakeManager(GameFrame& frame);
// The program folder + a name from a table.
std::string DataPath(GameFrame& frame, const char* name);
// Seconds to whole milliseconds, rounded.
unsigned long FrameMs(float seconds);
// The game window is the active window and Ctrl is down.
bool CtrlHeld(GameFrame& frame);
// Shows or hides the drawn cursor when the frame has one.
void ShowCursor(GameFrame& frame, bool show);
// Fades a picture out (effect 2, its default duration). A button set plays on from its wait
// position to its end instead, which is what the fade effect means for one.
void FadeOutPicture(CGMan& manager, void* picture);
// The text of key in section of the base table, or null.
const char* BaseEntry(GameFrame& frame, const char* section, const char* key);
// The text of key in section of a table, empty when either is missing.
std::string TableEntry(const CIdxRead& table, const char* section, const char* key);

// Releases an IRat facade when the holder goes.
struct RatRelease {
    void operator()(IRat* rat) const;
};
using RatPtr = std::unique_ptr<IRat, RatRelease>;

}  // namespace kivo::game

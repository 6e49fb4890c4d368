// What every screen task does alike: its own 2D manager on the game's window and device, the
// colour-depth section of the tables, paths beside the program, the frame time in whole
// milliseconds and the "fast" test (game window active, Ctrl held).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/base/MMTimer.h"
#include "engine/base/table/IdxRead.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "game/core/GameFrame.h"

namespace kivo::game {

// Window messages the screens take.
constexpr UINT kButtonPressed = 0x48AB;   // wParam button id, lParam the button set
constexpr UINT kAnimationEnded = 0x4845;  // wParam the object
constexpr UINT kAttractTimer = 0x5849;
constexpr UINT kMovieEvent = 0x4846;

// Key codes of quick load and quick save.
constexpr int kF9 = 120, kF10 = 121;

// Codes of the screens' Init.
constexpr uint32_t kMissingEntry = 0xF1FF0000;
constexpr uint32_t kNoInterface = 0x41FFFFFD;

// "TEX32" when the ColorDepth setting is 32, else "TEX16".
const char* DepthSection(GameFrame& frame);
// A fresh manager bound to the frame's window and device (nullptr when binding fails).
std::unique_ptr<CGMan> MakeManager(GameFrame& frame);
// The program folder + a name from a table.
std::string DataPath(GameFrame& frame, const char* name);
// Ends the game for a data file that a screen cannot start without: throws std::runtime_error
// whose text (the game's final message) names the file looked for: the archive when it is the
// archive that is missing, else the member and its archive.
[[noreturn]] void MissingDataFile(const std::string& path);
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
// The picture entry of the play state's route and scene (state header words 0 and 1) in the
// table that the base table names under key: the name format (the table section key's entry)
// and the number the route's section holds for the scene. 0, else kNoInterface when the table
// does not open or kMissingEntry when an entry is missing.
uint32_t ReadRouteEntry(GameFrame& frame, const char* key, std::string& format, int& number);

// A one-shot wait on the timer service that an update polls. The service closes a one-shot event's
// own event object as the event fires, so a poll would never see that object signalled: the wait
// arms a repeating event instead and deletes it the first time a poll sees it signalled.
class OneShotWait {
  public:
    OneShotWait() = default;
    OneShotWait(const OneShotWait&) = delete;
    OneShotWait& operator=(const OneShotWait&) = delete;
    ~OneShotWait() { Cancel(); }

    // Arms a wait of ms on timer, replacing a pending one; timer must outlive the wait or its
    // Cancel. False when the timer refused (its last error says why).
    bool Arm(CMMTimer& timer, uint32_t ms);
    // True at the first poll once the time has passed; the wait is then over.
    bool Elapsed();
    void Cancel();
    bool Pending() const { return event_ != nullptr; }

  private:
    CMMTimer* timer_ = nullptr;
    void* event_ = nullptr;
};

// Releases an IRat facade when the holder goes.
struct RatRelease {
    void operator()(IRat* rat) const;
};
using RatPtr = std::unique_ptr<IRat, RatRelease>;

}  // namespace kivo::game

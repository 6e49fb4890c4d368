// The game program's start-up and shutdown: one instance, the process prepared, the
// configuration file and base table opened, the frame created, initialised and run, and its final
// code turned into one fixed message. Returns 0 after a normal end or when another instance runs,
// -1 after every failure that showed a message.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/table/IdxRead.h"
#include "engine/frame/D3DFrame.h"

namespace kivo::game {

// commandLine: the program's arguments joined by blanks; "-w" or "/w" anywhere starts windowed.
int KivoMain(const std::string& commandLine);

// The create-state fields the game sets.
void FillCreateState(const std::string& commandLine, tagD3DAppCreateState* state);

// The fixed message for a final code, empty for 0. exceptionText is shown for 0xF11FFFFA.
std::string FinalMessage(uint32_t code, const std::string& exceptionText);

// The single-instance marker: an exclusive flock on folder + "save" (made when missing; the
// game folder itself when the save folder cannot be opened). Returns the descriptor to close at
// the end, kAlreadyRunning when another copy holds it, kNoInstanceLock when nothing could be
// locked (the game then runs without the marker).
int AcquireSingleInstance(const std::string& folder);
constexpr int kAlreadyRunning = -1;
constexpr int kNoInstanceLock = -2;
constexpr const char* kAlreadyRunningText = "Corvanelは既に起動しています。";

// Writes "USE_MULTIMEDIA_TIMER" = "yes" into folder + "Zu_config.ini" when "Environment.txt" in
// the current directory holds "WARNING(".
void CheckEnvironmentReport(const std::string& folder);

// At exit: writes the battle screen's size into file ("SCREEN_SLG" "CX"/"CY") where it differs
// from what config held at start.
void WriteBackBattleSize(const CIdxRead& config, const D3DDISPLAYMODE& battle, const std::string& file);

constexpr const char* kFrameClassName = "LuskFrame - Corvanel Lm - 2004";
constexpr const char* kWindowTitle = "Corvanel - Solmarin -";
constexpr const char* kFatalCaption = "Corvanel - 続行不能なエラー";

}  // namespace kivo::game

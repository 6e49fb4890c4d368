// The adventure scene's flags (bits of AdvScene::flags), shared by the scene, its commands and its
// elements. Bits 0-7 describe only the last command: the scene clears them before every script
// step.
#pragma once

#include <cstdint>

namespace kivo::game::advflag {

constexpr uint32_t kYield = 0x00000001;       // stop stepping the script for this frame
constexpr uint32_t kTransition = 0x00000002;  // a transition runs; blocks hide, backlog and menu
constexpr uint32_t kLeaving = 0x00000004;     // a task change is queued; blocks input and saving
constexpr uint32_t kCommandBits = 0x000000FF;
constexpr uint32_t kMenuOpen = 0x00000010;
constexpr uint32_t kBacklogOpen = 0x00000020;
constexpr uint32_t kHeroineSelectOpen = 0x00000040;
constexpr uint32_t kPushedTasks = 0x00000070;
constexpr uint32_t kMenuRequested = 0x00000400;
constexpr uint32_t kBacklogRequested = 0x00000800;
constexpr uint32_t kWindowOff = 0x00001000;
constexpr uint32_t kPlaceOff = 0x00002000;
constexpr uint32_t kCurrentRead = 0x00004000;
constexpr uint32_t kReadCarry = 0x00008000;
constexpr uint32_t kSkipLatched = 0x00010000;
constexpr uint32_t kSkipping = 0x00020000;
constexpr uint32_t kAdvanced = 0x00100000;
constexpr uint32_t kMenuBgmMute = 0x00200000;
constexpr uint32_t kMenuSeMute = 0x00400000;
constexpr uint32_t kHidden = 0x01000000;
constexpr uint32_t kAuto = 0x02000000;
constexpr uint32_t kSaveDisabled = 0x04000000;
constexpr uint32_t kTaskChangePending = 0x08000000;

// At most this many extra script steps run in one frame while instant mode swallows the yields.
constexpr uint32_t kMaxInstantSteps = 16;

}  // namespace kivo::game::advflag

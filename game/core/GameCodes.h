// The result codes of the application core. Each non-zero code that ends the run picks one fixed
// message of the start-up (FinalMessage).
#pragma once

#include <cstdint>

namespace kivo::game::code {

constexpr uint32_t kNoMemory = 0x31FFFFFE;        // allocation failure; also: factory made no task
constexpr uint32_t kBaseTable = 0x411FFFFC;       // base table without "BASE" or a required key
constexpr uint32_t kSoundInit = 0x511FFFFB;       // the sound library failed to initialise
constexpr uint32_t kUnexpected = 0x51FF0000;      // a task set the fatal state; odd device answer
constexpr uint32_t kTaskNotBuilt = 0xF11F0001;    // a task id of the table whose task is missing
constexpr uint32_t kUndefinedTask = 0xF11F0002;
constexpr uint32_t kException = 0xF11FFFFA;       // a standard exception ended the run
constexpr uint32_t kBadState = 0xF1FFFFFF;        // bad argument, inconsistent game state
constexpr uint32_t kOutOfRange = 0xF11FFFFF;      // flag index or heroine out of range
constexpr uint32_t kEmptySlot = 0xF1FFFFFC;       // font slot or font section empty
constexpr uint32_t kFontCreate = 0x61FFFFFA;
constexpr uint32_t kNoEngineCore = 0xF11F0003;    // the 3D engine core cannot be made yet

}  // namespace kivo::game::code

// GameCore: everything the game remembers and shares. The persistent state (kept in the system
// data file), the current play, the task stack and the shared engine objects. GameFrame owns the
// one GameCore; tasks reach it through the frame's accessors. Window thread only.
#pragma once

#include <cstdint>
#include <deque>

#include "engine/base/table/IdxRead.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "engine/sound/CDS.h"
#include "game/core/FontTable.h"
#include "game/core/GameState.h"
#include "game/core/SoundChannel.h"
#include "game/core/SystemMessage.h"
#include "game/core/TaskBase.h"
#include "game/input/DirectInput.h"
#include "platform/d3d9/d3d9.h"

namespace kivo::game {

class GameCore {
  public:
    GameCore();
    // Ends the tasks first (they may still hold 2D objects and input devices), then the 3D core,
    // the input object, the fonts, the tables, the sounds and the 2D manager.
    ~GameCore();
    GameCore(const GameCore&) = delete;
    GameCore& operator=(const GameCore&) = delete;

    // The value of a setting; an unknown id is inserted with 0.
    uint32_t& GetSetting(uint32_t id);

    PersistentState persistent;
    PlayState play;
    std::deque<TaskEntry> tasks;  // bottom first
    TaskRequest request;          // taskId 0: none pending
    CGMan gman;
    CDS sound;
    SoundChannel bgm;
    SystemSoundTable systemSounds;
    CIdxRead baseTbl;
    CIdxRead config;
    FontHandle fonts;
    SystemMessage systemMessage;
    D3DDISPLAYMODE screenModes[2];  // [0] adventure, [1] battle
    uint32_t currentScreenMode = 0;
    void* core3d = nullptr;  // made on demand by GameFrame::EnsureCore
    // The battle's device object, made by GameFrame::OnInitApp; one reference, released last
    // (the devices of a battle task keep their own reference).
    input::IDirectInput8* directInput = nullptr;
};

}  // namespace kivo::game

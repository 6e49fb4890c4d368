// A battle world for the host's tests: every operation the host calls is written to a log as
// "Name(args)", and every accessor answers from its own field of Answers, set by the test. The
// world of the program is not linked into these tests; this file defines SlgWorld's operations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/battle/sound/BattleSoundManager.h"
#include "game/battle/world/SlgWorld.h"
#include "tests/game/battle/sound/RecordingSoundOutput.h"

namespace kivo::game::testing {

struct WorldAnswers {
    // LoadStageStep: each call takes the next code (the last repeats) and the phase beside it.
    std::vector<uint32_t> loadCodes{0};
    std::vector<uint32_t> loadPhases{1};
    uint32_t progressStep = 0, progressTotal = 0;

    uint32_t stageActive = 1, ended = 0, won = 0, showResult = 0;
    uint32_t inputLocked = 0, menuRequested = 0, keyLocked = 0;
    uint32_t paused = 0, pauseAllowed = 1, pauseBlocked = 0;
    uint32_t navigationBlocked = 0, cameraStepBlocked = 0, cameraLimitBlocked = 0;
    uint32_t soundOff = 0, tuningEnabled = 0;
    int32_t playerUnit = -1;
    uint32_t autopilotMask = 0;  // mirrored into the world's member
    uint32_t overlay = 0, display = 0;
    int32_t keyInputAllowed = 1;
    uint32_t escapeTaken = 0;          // OnEscape's answer
    uint32_t stepFov = 0;              // TryStepFov's answer
    uint32_t toggleAnswer = 1;         // ToggleAutoCamera, ToggleCameraLimit, ToggleRadar, ...
    int32_t radarRange = 0;            // CycleRadarRange
    int32_t selectedMode = 0;          // GetSelectedUnitMode
    bool soundManager = false;         // SoundManager() is the recording's sound manager
    uint32_t playerPoints = 0;
    uint32_t counters[23] = {};
    uint32_t heroinePoints[8] = {}, heroineScore[8] = {};
};

// A real battle sound manager (without 3D) over an output that journals what it is asked.
struct WorldSound {
    test::RecordingSoundOutput output;
    BattleSoundManager manager{&output, 1};
};

struct WorldRecording {
    WorldAnswers answers;
    std::vector<std::string> calls;
    size_t loadCalls = 0;
    void Reset() { *this = WorldRecording(); }
    // The calls since the last Take, then forgets them.
    std::vector<std::string> Take();
    // The world's sound manager, made on first use and dropped by Reset.
    WorldSound& Sound();

  private:
    std::shared_ptr<WorldSound> sound_;
};

WorldRecording& Recording();

}  // namespace kivo::game::testing

// BattleDemo: the talk scenes of a battle stage: one when the stage begins (event 0) and one for
// each way the battle can end (events 1 .. 7). Begin holds the battle (units suspended, clock
// stopped, bands closing) and starts the event's scene 2.5 s later; the scene shows its records
// one after the other (face, four lines, voice, a camera cut to the speaker), each for its hold
// time or while its voice plays plus 0.5 s, then waits for the event time. The end of the opening
// scene gives the battle to the player; an end scene leaves it held. Escape cuts a scene short.
//
// A demo whose tables cannot be read logs the missing file and releases the battle at once, as
// the end of the opening scene would; every later call then does nothing.
#pragma once

#include <array>
#include <cstdint>

#include "game/battle/actors/SlgActor.h"
#include "game/battle/hud/DemoTables.h"

namespace kivo::game {

class SlgUnit;

class BattleDemo : public SlgActor {
  public:
    static constexpr uint8_t kKind = 232;
    static constexpr float kStartDelay = 2.5f;

    static BattleDemo* Create(SlgWorld* world);
    ~BattleDemo() override;

    // 1 when both tables were read and the screen objects made; 0 otherwise (see above).
    uint32_t LoadTables(const char* faceSetPath, const char* demoTablePath);
    uint32_t Begin(int32_t event);
    uint32_t Play(int32_t event);
    void RequestSkip();
    void Update(float dt) override;
    void Render() override {}
    void OnCancel() override { RequestSkip(); }
    void StepBands();
    void Release();

    DemoTables tables;
    int32_t currentEvent = -1;
    uint32_t loaded = 0;
    float timer = 0.0f;
    uint32_t recordIndex = 0;
    uint32_t fadeOutPending = 0;
    uint32_t pending = 0;
    int32_t pendingEvent = -1;
    void* windowA = nullptr;
    void* windowB = nullptr;
    void* face = nullptr;
    float windowAY = 0, windowBY = 0, faceY = 0;
    float windowAX = 0, windowBX = 0, faceX = 0;
    std::array<void*, 4> lineTexts{};
    void* bands = nullptr;
    float bandTop = 0.0f, bandBottom = 0.0f;
    float bandLevel = 0.0f, bandSpeed = 0.0f;
    uint32_t eventSound = 0;
    uint32_t skipRequested = 0;
    uint32_t panelHidden = 0;  // 1 while this demo keeps the camera panel folded
    uint32_t voice = 0;

  protected:
    BattleDemo(SlgWorld* owner, ActorSpawnRecord* record);
    friend class SlgActor;

  private:
    [[nodiscard]] const DemoRecord* Record(uint32_t index) const;
    [[nodiscard]] SlgUnit* Speaker(const DemoRecord& r) const;
    void SearchRecord();
    void ShowRecord(bool fromUpdate);
    void PlayVoice();
    void PlaceObjects();
    void EndScene();
    void ReleaseBattle();
    void HoldWorld();
};

}  // namespace kivo::game

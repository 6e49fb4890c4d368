// Test support for the battle: a world with a running stage (tables, chain sentinels, seeded
// draw lists), a probe actor that records what the world asks of it, and BattleStateHash, the
// 64-bit digest of the chain, the unit fields and the result block that determinism tests
// compare.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "game/battle/actors/SlgActor.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game::test {

inline constexpr float kPi = std::numbers::pi_v<float>;

// A world whose stage runs: CreateWorldTables, CreateChainSentinels and StartStage succeeded.
std::unique_ptr<SlgWorld> MakeStageWorld();

// An actor that counts its calls and can run a hook in its Update.
class ProbeActor : public SlgActor {
  public:
    static ProbeActor* Create(SlgWorld* world, uint8_t kind, float startTime = 0.0f,
                              float lifetime = -1.0f, float speed = 0.0f,
                              float acceleration = 0.0f);
    void Update(float dt) override;
    void Render() override;
    void UpdateModel(float dt) override;

    int updates = 0;
    int renders = 0;
    int modelUpdates = 0;
    std::function<void(ProbeActor&)> onUpdate;
    std::vector<std::string>* journal = nullptr;  // "U<tag>" and "R<tag>" entries
    friend class SlgActor;

  protected:
    ProbeActor(SlgWorld* owner, uint8_t kindCode, ActorSpawnRecord* record)
        : SlgActor(owner, kindCode, record, 1, 1) {}
};

// A unit with the given id, type and side codes.
SlgUnit* MakeUnit(SlgWorld* world, uint8_t kind, uint16_t id, uint16_t type = 0x2000,
                  uint16_t side = 0x10);

uint64_t BattleStateHash(const SlgWorld& world);

}  // namespace kivo::game::test

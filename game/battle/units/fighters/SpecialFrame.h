// The frame that every fighter with a special attack of its own shares: the per-frame driver
// (state function, then the start when the special is requested, then the plain fighter's frame),
// the busy report that compares the state with the idle state, and the tests and payments that
// the starts have in common.
//
// A variant derives from SpecialFighter<Variant>, sets `state` and `idleState` in its
// constructor and supplies StartSpecialAuto and StartSpecialManual (non-virtual; found through
// the derived type). The world's attack parameter block may be absent (tools and tests without a
// stage); then no special ever starts and a request is dropped at the next frame.
#pragma once

#include <array>
#include <cstdint>

#include "game/battle/units/SlgFighter.h"
#include "game/battle/world/Vec3.h"

namespace kivo::game {

class SpecialParams;
class WeaponMount;

namespace fighters {

constexpr uint32_t kSpecialCost = 10000;  // one full gauge
constexpr uint32_t kSpecialSpeakEvent = 20;

// The target the unit's order names, or null when it is gone or not a unit.
[[nodiscard]] SlgUnit* ResolveTarget(const SlgUnit& unit);
// Strictly inside (minRange, maxRange), measured between the two positions.
[[nodiscard]] bool InSpecialBand(const SlgUnit& unit, const SlgUnit& target, float minRange,
                                 float maxRange);
// The angle between `axis` and the direction toward `aim` seen from `from` is at most `cone`
// (radians); the cosine is clamped to [-1, 1] before its arc cosine is taken.
[[nodiscard]] bool InCone(const Vec3& axis, const Vec3& from, const Vec3& aim, float cone);
// Both flags cleared and the weapons given their fire intervals back; the paid gauge stays paid.
void CallOffSpecial(SlgUnit& unit);
// A full gauge off `specialGauge`, or down to 0.
void PaySpecialGauge(SlgUnit& unit);
// The mount at `index`, or null when the unit has no such mount.
[[nodiscard]] WeaponMount* MountAt(const SlgUnit& unit, int32_t index);
// The world matrix of a mount's frame; false without a model to read it from.
bool MountFrameMatrix(const SlgUnit& unit, const WeaponMount& mount, D3DXMATRIX* out);
// Effects through the world's effect manager; a null handle when the world has none or the id
// is not defined. Following and stopping a null or ended handle changes nothing.
Farhollow::Handle<Farhollow::tagEffect> StartEffect(const SlgObject& owner, int32_t effectId,
                                                    const D3DXMATRIX& at);
void FollowEffect(const SlgObject& owner, Farhollow::Handle<Farhollow::tagEffect> effect,
                  const D3DXMATRIX& at);
void StopEffect(const SlgObject& owner, Farhollow::Handle<Farhollow::tagEffect>* effect);
// A positional battle sound, unless the world's sound effects are off or the id is -1.
void PlaySoundAt(SlgWorld* world, int32_t soundId, const Vec3& at, const Vec3& forward);
// The same at the unit, along its forward axis.
void PlayUnitSound(const SlgUnit& unit, int32_t soundId);
// The world's attack parameter block, or null.
[[nodiscard]] const SpecialParams* ParamsOf(const SlgUnit& unit);
// One of a variant's settings in the world's attack parameter block (a range, say), or 0 without them.
[[nodiscard]] float SpecialSetting(const SlgUnit& unit, float SpecialParams::*setting);
// The start checks of an automatic special aimed from one weapon's mount, in order: nothing
// while an order is being given; without a target, the weapon or the energy it costs the special
// is called off; then every weapon is disabled and the target must lie inside
// (minRange, maxRange), read from the world's attack parameter block once a target is there, and
// within the weapon's fire cone seen from its mount frame. The target when every check passes,
// else null.
[[nodiscard]] SlgUnit* AimedSpecialTarget(SlgUnit& unit, WeaponMount* weapon,
                                          float SpecialParams::*minRange,
                                          float SpecialParams::*maxRange);

// The objects that fly apart from a fighter: handles, the fighter's command to each, each
// one's status, and the model frame each belongs to.
struct AttachedObjects {
    std::array<SlgHandle, 8> attachHandles{};
    std::array<uint32_t, 8> attachCommand{};
    std::array<uint32_t, 8> attachStatus{};
    std::array<uint32_t, 8> attachFrame{};
};

// Turns fog on or off for the open models of the objects, when `on` differs from the unit's fog
// state and the world has a main scene. The unit's own state is left to its caller.
void SetAttachedFog(const SlgUnit& unit, const AttachedObjects& objects, uint32_t on);

template <class Variant>
class SpecialFighter : public SlgFighter {
  public:
    using State = void (Variant::*)(float);

    void Update(float dt) override {
        Variant& self = static_cast<Variant&>(*this);
        (self.*state)(dt);
        if (specialRequested != 0) {
            if (ParamsOf(*this) == nullptr) specialRequested = 0;
            else if (isPlayerUnit != 0) self.StartSpecialManual();
            else self.StartSpecialAuto();
        }
        SlgFighter::Update(dt);
    }
    uint32_t IsSpecialBusy() override { return state != idleState ? 1 : 0; }

    State state = nullptr;
    State idleState = nullptr;

  protected:
    SpecialFighter(SlgWorld* owner, ActorSpawnRecord* record, const UnitSpawnArgs& args)
        : SlgFighter(owner, record, args) {}
    // A state change restarts the state's clock.
    void Enter(State nextState) {
        state = nextState;
        specialTimer = 0.0f;
    }
};

}  // namespace fighters
}  // namespace kivo::game

// WreckPiece: a model piece of a destroyed unit. It tumbles away along its flight direction with
// a drift that dies away over its life and the world's sink; either it fades its model out over
// its last `fadeTime` seconds, or it trails an effect and bursts when it is deleted, throwing
// streaks and sparks and, with rumble on, a shock wave.
#pragma once

#include <cstdint>

#include "engine/graphics3d/models/Handle.h"
#include "game/battle/actors/SlgActor.h"

namespace kivo::game {

constexpr uint8_t kWreckPieceKind = 56;

constexpr uint32_t kNoPieceSound = 0xFFFFFFFFu;  // a piece sound id that plays nothing

// The piece's own settings besides its spawn record.
struct WreckPieceParams {
    Vec3 flightDirection{0, 0, 1};
    Vec3 spinAxis{0, 1, 0};
    float spinRate = 0.0f;
    Vec3 driftDirection{0, 1, 0};
    float driftSpeed = 0.0f;
    float fadeTime = 0.0f;  // above 0: fade out, no trail, no burst
    uint32_t trailEffectId = 0;
    uint32_t burstEffectId = 0;
    uint32_t startSoundId = 0xFFFFFFFFu;
    uint32_t burstSoundId = 0xFFFFFFFFu;
    uint32_t sparkCount = 0;
    float sparkSpeed = 0.0f;
    uint32_t sparkValue = 0;
    float sparkLife = 0.0f;
    uint32_t fighterPiece = 0;
};

class WreckPiece : public SlgActor {
  public:
    // A registered piece, or null when the heap or the object table is full.
    static WreckPiece* Create(SlgWorld* world, ActorSpawnRecord* record,
                              const WreckPieceParams& params);
    ~WreckPiece() override;

    void Update(float dt) override;
    void Render() override;
    void UpdateModel(float dt) override;

    Vec3 spinAxis{0, 1, 0};
    float spinRate = 0.0f;
    Vec3 flightDirection{0, 0, 1};
    Vec3 driftDirection{0, 1, 0};
    float driftSpeed = 0.0f;
    float fadeTime = 0.0f;
    uint32_t trailEffectId = 0, burstEffectId = 0, startSoundId = 0, burstSoundId = 0;
    uint32_t sparkCount = 0;
    float sparkSpeed = 0.0f;
    uint32_t sparkValue = 0;
    float sparkLife = 0.0f;
    Farhollow::Handle<Farhollow::tagEffect> trailEffect;
    uint32_t trailStopped = 0;
    uint32_t fighterPiece = 0;

    friend class SlgActor;

  protected:
    WreckPiece(SlgWorld* world, ActorSpawnRecord* record, const WreckPieceParams& params);

  private:
    void Burst();
    // A start or burst sound at the piece, facing its way; none for kNoPieceSound.
    void PlayPieceSound(uint32_t soundId);
};

}  // namespace kivo::game

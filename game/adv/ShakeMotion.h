// The motion of a screen shake: an amplitude vector that oscillates as a sine, optionally dies
// down (decay) and turns to a new random direction now and then (turn). The shake element moves
// the background and the faces by the offsets this gives; keeping the arithmetic here lets it be
// checked without pictures.
//
// Random directions come from the game-wide generator (GameRand), as the other script randomness.
#pragma once

#include <cstdint>

#include "game/core/Stream.h"

namespace kivo::game {

struct ShakeOffset {
    int32_t dx = 0;
    int32_t dy = 0;
    bool operator==(const ShakeOffset&) const = default;
};

class ShakeMotion {
  public:
    // Shortest period and decay a shake runs with: the commands raise smaller times to this, and
    // a restored record is held to it too, so no step divides by a zero period.
    static constexpr uint32_t kMinPeriodMs = 50;

    // Starts shaking with amplitude (ampX, ampY) pixels around the background position (baseX,
    // baseY). decayMs 0 keeps the amplitude, turnMs 0 keeps the direction.
    void Start(float ampX, float ampY, uint32_t periodMs, uint32_t decayMs, uint32_t turnMs,
               int32_t baseX, int32_t baseY);
    void Stop() { periodMs_ = 0; }
    bool IsRunning() const { return periodMs_ != 0; }

    // Advances by ms and gives the offset from the base position. A frame longer than the period
    // moves a quarter period only. While skipping the full amplitude is held (no sine).
    ShakeOffset Step(uint32_t ms, bool skipping);

    // The record after the element's type id: ampX, ampY (f32), period, decay, turn (u32), baseX,
    // baseY (i32). Load restarts with the saved amplitude; a damaged record is made safe (periods
    // of at least kMinPeriodMs, amplitudes finite and at most kMaxAmplitude pixels, base
    // coordinates within kMaxBase).
    void Save(StreamWriter& w) const;
    void Load(StreamReader& r);

    int32_t BaseX() const { return baseX_; }
    int32_t BaseY() const { return baseY_; }
    float CurrentX() const { return curX_; }
    float CurrentY() const { return curY_; }
    uint32_t PeriodMs() const { return periodMs_; }
    uint32_t DecayMs() const { return decayMs_; }
    uint32_t TurnMs() const { return turnMs_; }
    float AmpX() const { return ampX_; }
    float AmpY() const { return ampY_; }

    static constexpr float kMaxAmplitude = 4096.0f;
    // The largest base coordinate a restored record keeps.
    static constexpr int32_t kMaxBase = 1 << 24;

  private:
    // keep: go on with the given amplitude; otherwise draw a new random scale and direction.
    void Reset(bool keep);

    float ampX_ = 0, ampY_ = 0;
    uint32_t periodMs_ = 0, decayMs_ = 0, turnMs_ = 0;
    float curX_ = 0, curY_ = 0;
    uint32_t curPeriodMs_ = 0, curDecayMs_ = 0;
    int32_t turnCountdownMs_ = 0;
    int32_t baseX_ = 0, baseY_ = 0;
    uint32_t phaseMs_ = 0;
    float decayFactor_ = 1.0f;
};

}  // namespace kivo::game

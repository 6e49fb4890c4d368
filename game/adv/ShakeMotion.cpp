#include "game/adv/ShakeMotion.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "game/adv/AdvCommandMath.h"

namespace kivo::game {
namespace {

constexpr float kTwoPi = 6.2831855f;

int32_t RoundToInt(float v) { return static_cast<int32_t>(std::lround(v)); }

uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

float BitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

float SafeAmplitude(float a) {
    if (!std::isfinite(a)) return 0.0f;
    return std::clamp(a, -ShakeMotion::kMaxAmplitude, ShakeMotion::kMaxAmplitude);
}

}  // namespace

void ShakeMotion::Start(float ampX, float ampY, uint32_t periodMs, uint32_t decayMs,
                        uint32_t turnMs, int32_t baseX, int32_t baseY) {
    ampX_ = ampX;
    ampY_ = ampY;
    periodMs_ = std::max(periodMs, kMinPeriodMs);
    decayMs_ = decayMs;
    turnMs_ = turnMs;
    // A damaged base is held far outside any screen but where the offsets still add to it.
    baseX_ = std::clamp(baseX, -kMaxBase, kMaxBase);
    baseY_ = std::clamp(baseY, -kMaxBase, kMaxBase);
    Reset(true);
}

void ShakeMotion::Reset(bool keep) {
    if (keep) {
        curX_ = ampX_;
        curY_ = ampY_;
        curPeriodMs_ = periodMs_;
        curDecayMs_ = decayMs_;
        turnCountdownMs_ = static_cast<int32_t>(std::min<uint32_t>(turnMs_, INT32_MAX));
    } else {
        // Two draws added: a scale of 0..2, centred on 1.
        const float s = static_cast<float>(GameRand() + GameRand()) * 3.0518509e-05f;
        const float a = std::fmod(static_cast<float>(GameRand()), kTwoPi);
        const float x = ampX_ * s, y = ampY_ * s;
        curX_ = x * std::cos(a) - y * std::sin(a);
        curY_ = x * std::sin(a) + y * std::cos(a);
        curDecayMs_ = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(decayMs_ * s)));
        // A restored turn time may be any 32-bit value: the countdown holds at most INT32_MAX.
        turnCountdownMs_ = static_cast<int32_t>(std::clamp<long>(std::lround(turnMs_ * s), 1, INT32_MAX));
        curPeriodMs_ = periodMs_;
    }
    // The factor that brings the amplitude to about one pixel after curDecay ms, applied once per
    // oscillation. A zero amplitude has nothing to decay.
    const float length = std::sqrt(curX_ * curX_ + curY_ * curY_);
    decayFactor_ = length > 0.0f ? 1.0f / length : 1.0f;
    for (uint32_t u = curDecayMs_ / curPeriodMs_; u > 1; u /= 2) decayFactor_ = std::sqrt(decayFactor_);
    phaseMs_ = 0;
}

ShakeOffset ShakeMotion::Step(uint32_t ms, bool skipping) {
    if (periodMs_ == 0) return {};
    uint32_t step = ms;
    if (curPeriodMs_ <= ms) step = std::max<uint32_t>(1, curPeriodMs_ / 4);
    if (turnMs_ != 0) {
        turnCountdownMs_ -= static_cast<int32_t>(step);
        if (turnCountdownMs_ < 0) Reset(false);
    }
    phaseMs_ += step;
    if (phaseMs_ >= curPeriodMs_) {
        phaseMs_ = 0;
        if (decayMs_ != 0) {
            const float x = curX_ * decayFactor_, y = curY_ * decayFactor_;
            if (std::sqrt(x * x + y * y) < 1.0f) {
                decayFactor_ = 1.0f;  // below a pixel: the amplitude no longer changes
            } else {
                curX_ = x;
                curY_ = y;
            }
        }
    }
    const float f = skipping ? 1.0f
                             : std::sin(static_cast<float>(phaseMs_) * kTwoPi /
                                        static_cast<float>(curPeriodMs_));
    return {RoundToInt(f * curX_), RoundToInt(f * curY_)};
}

void ShakeMotion::Save(StreamWriter& w) const {
    w.PutU32(FloatBits(ampX_)).PutU32(FloatBits(ampY_));
    w.PutU32(periodMs_).PutU32(decayMs_).PutU32(turnMs_);
    w.PutU32(static_cast<uint32_t>(baseX_)).PutU32(static_cast<uint32_t>(baseY_));
}

void ShakeMotion::Load(StreamReader& r) {
    const float ampX = BitsFloat(r.GetU32());
    const float ampY = BitsFloat(r.GetU32());
    const uint32_t period = r.GetU32();
    const uint32_t decay = r.GetU32();
    const uint32_t turn = r.GetU32();
    const int32_t baseX = static_cast<int32_t>(r.GetU32());
    const int32_t baseY = static_cast<int32_t>(r.GetU32());
    ampX_ = SafeAmplitude(ampX);
    ampY_ = SafeAmplitude(ampY);
    periodMs_ = std::max(period, kMinPeriodMs);
    decayMs_ = decay == 0 ? 0 : std::max(decay, kMinPeriodMs);
    turnMs_ = turn;
    // A damaged base is held far outside any screen but where the offsets still add to it.
    baseX_ = std::clamp(baseX, -kMaxBase, kMaxBase);
    baseY_ = std::clamp(baseY, -kMaxBase, kMaxBase);
    Reset(true);
}

}  // namespace kivo::game

/*
 * Shows a small green lamp whose opacity comes from a fade clock. SlgWorld::ToggleAutoPilot finds
 * the lamp through the world's handle and calls Switch, which restarts the clock; Update advances
 * it, and Render turns Level into the alpha of two screen triangles. Nothing is queued once the
 * level reaches zero.
 */
#include "game/battle/units/AutopilotIndicator.h"

#include <cmath>

#include "game/battle/world/BattleVertices.h"
#include "game/battle/world/SlgWorld.h"
#include "game/screens/SlgScreenScale.h"

namespace kivo::game {
namespace {

// The lamp: a 12 x 12 square at (16, 16) of the 640 x 480 base screen, green.
constexpr float kLampX = 16.0f, kLampY = 16.0f, kLampSize = 12.0f;
constexpr uint32_t kLampColour = 0x0000FF40u;

}  // namespace

AutopilotIndicator* AutopilotIndicator::Create(SlgWorld* world, const SlgHandle& owner) {
    const Vec3 origin(0, 0, 0);
    ActorSpawnRecord record;
    record.owner = owner;
    record.position = &origin;
    return CreateRegistered<AutopilotIndicator>(world, &record);
}

void AutopilotIndicator::Switch(uint32_t onFlag, float duration) {
    // Both sides are reduced to a truth value, so repeating the current state, even with a
    // different nonzero flag, leaves a running fade alone.
    if ((on != 0) == (onFlag != 0)) return;
    changed = 1;
    fadeTarget = 1.0f;
    fadeClock = 0.0f;
    fadeDuration = duration;
    on = onFlag != 0 ? 1 : 0;
}

// With a duration of 0.5 and a clock at 0.125, t is 0.25, giving 0.25 when on and 0.75 when off. A
// zero duration counts as a finished fade and avoids the division.
float AutopilotIndicator::Level() const {
    const float t = fadeDuration > 0.0f ? std::fmin(1.0f, fadeClock / fadeDuration) : 1.0f;
    return on != 0 ? t * fadeTarget : (1.0f - t) * fadeTarget;
}

void AutopilotIndicator::Update(float dt) {
    fadeClock += world->smoothedFrameTime > 0.0f ? world->smoothedFrameTime : dt;
    SlgActor::Update(dt);
}

void AutopilotIndicator::Render() {
    const float level = Level();
    if (level <= 0.0f) return;
    const uint32_t alpha = static_cast<uint32_t>(level * 255.0f) & 0xFFu;
    // The lamp colour has an empty top byte, so the alpha can simply be OR-ed in.
    const uint32_t lampColour = alpha << 24 | kLampColour;
    auto vertex = [lampColour](float x, float y) {
        ScreenVertex v{};
        v.x = x * scaleX;  // base coordinates to client pixels
        v.y = y * scaleY;
        v.z = 0.0f;
        v.rhw = 1.0f;
        v.colour = lampColour;
        return v;
    };
    world->QueueScreenTriangle(vertex(kLampX, kLampY), vertex(kLampX + kLampSize, kLampY),
                               vertex(kLampX, kLampY + kLampSize));
    world->QueueScreenTriangle(vertex(kLampX + kLampSize, kLampY),
                               vertex(kLampX + kLampSize, kLampY + kLampSize),
                               vertex(kLampX, kLampY + kLampSize));
}

}  // namespace kivo::game

namespace kivo::game {

void SlgWorld::ToggleAutoPilot(uint32_t on) {
    // A held battle blocks only switching on; the overview blocks both directions.
    if ((battleHeld != 0 && on != 0) || overviewActive != 0) return;
    SlgObject* object = GetObject(autopilotIndicator);
    // The kind check is what makes the static_cast below valid.
    if (object == nullptr || object->kind != kAutopilotIndicatorKind) return;
    static_cast<AutopilotIndicator*>(object)->Switch(on, 0.5f);
}

}  // namespace kivo::game

// The world's pool of named point lights and its timed lights (see LightPool.h).
#include "game/battle/world/LightPool.h"

#include "engine/graphics3d/core/Core.h"
#include "game/battle/world/Geometry.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

// Each light sits in one of two maps under its key. Creation takes an entry from freeLights, or
// makes a new engine light when that map is empty, and files it in activeLights; destruction
// switches the light off and moves it back. A timed light is an ordinary light plus a TimedLight
// record under the same key, spawned from a parsed template and rescaled by the update until it
// ends. After ReleaseLights, InitLightPool has to run again before a light can be created.
Farhollow::Light* MakeEngineLight(uint32_t number) {
    Farhollow::Core* core = Farhollow::Core::getSingletonPtr();
    if (core == nullptr) return nullptr;
    return core->CreateLight(LightName(number), Farhollow::LightType_Point);
}

XMath::Vector3 AsEngineVector(const Vec3& v) { return {v.x, v.y, v.z}; }

void SetColour(Farhollow::Light* light, uint32_t argb, bool specular) {
    XMath::Color c;
    ColorToFloat4(c, argb);
    if (specular) {
        light->SetSpecularColor(c);
    } else {
        light->SetDiffuseColor(c);
    }
}

}  // namespace

void SlgWorld::InitLightPool() {
    // A counter of 0 stays 0, so this call cannot enable lights that are disabled.
    if (lightCounter == 0) return;
    // The loop increments before use, so the pooled lights are numbers 2 to 257, named "p2" to
    // "p101".
    lightCounter = 1;
    lightsReleased = 0;
    freeLights.clear();
    activeLights.clear();
    const XMath::Vector3 origin{0.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < kPooledLights; ++i) {
        lightCounter += 1;
        Farhollow::Light* light = MakeEngineLight(lightCounter);
        // A light the engine does not create still uses up its number; the pool is then smaller,
        // and CreateLight makes new lights once it runs empty.
        if (light == nullptr) continue;
        light->Activate(false);
        SetColour(light, 0, false);
        SetColour(light, 0, true);
        light->SetAttenuation(1.0f);
        light->SetRange(0.0f);
        light->SetPosition(origin);
        freeLights[(lightCounter & 0xFFFF) | kLightGeneration] = light;
    }
    lightTemplates.clear();
    timedLights.clear();
}

uint32_t SlgWorld::CreateLight(const Vec3* position, float range, float /*unused*/,
                               uint32_t diffuse, uint32_t specular) {
    if (lightCounter == 0 || lightsReleased != 0) return 0;
    Farhollow::Light* light;
    uint32_t key;
    if (freeLights.empty()) {
        lightCounter += 1;
        light = MakeEngineLight(lightCounter);
        if (light == nullptr) return 0;
        key = (lightCounter & 0xFFFF) | kLightGeneration;
    } else {
        // The smallest key goes out again under the next generation.
        const auto first = freeLights.begin();
        light = first->second;
        // Key 0x10002 goes out as 0x20002, still light "p2", and the old key no longer matches.
        // Once returned, 0x20002 sorts after an unused 0x10003, so lights of the lowest generation
        // go out first.
        key = first->first + kLightGeneration;
        freeLights.erase(first);
    }
    light->Activate(true);
    SetColour(light, diffuse, false);
    SetColour(light, specular, true);
    light->SetAttenuation(4.0f / (range * range));
    light->SetRange(range);
    light->SetPosition(AsEngineVector(*position));
    activeLights[key] = light;
    return key;
}

// A key that is not active, such as 0 or one already destroyed, is ignored. The light returns
// under its unchanged key; the generation only steps when CreateLight hands it out again.
void SlgWorld::DestroyLight(uint32_t key) {
    const auto it = activeLights.find(key);
    if (it == activeLights.end()) return;
    it->second->Activate(false);
    freeLights[key] = it->second;
    activeLights.erase(it);
}

// The result 0 tells UpdateTimedLights that the light is gone and its record can go too.
// Attenuation stays as CreateLight computed it from the first range.
uint32_t SlgWorld::SetLightRange(uint32_t key, const Vec3* position, float range) {
    if (lightCounter == 0) return 0;
    const auto it = activeLights.find(key);
    if (it == activeLights.end() || it->second == nullptr) return 0;
    it->second->SetRange(range);
    it->second->SetPosition(AsEngineVector(*position));
    return 1;
}

uint32_t SlgWorld::UpdateLight(uint32_t key, const Vec3* position, float range,
                               uint32_t diffuse) {
    if (lightCounter == 0) return 0;
    const auto it = activeLights.find(key);
    if (it == activeLights.end() || it->second == nullptr) return 0;
    it->second->SetRange(range);
    it->second->SetPosition(AsEngineVector(*position));
    SetColour(it->second, diffuse, false);
    return 1;
}

uint32_t SlgWorld::AddLightTemplate(const char* text) {
    if (lightCounter == 0 || text == nullptr) return 0;
    LightTemplate shape;
    const uint32_t key = ParseLightTemplate(text, &shape);
    // emplace keeps the template already stored under a key, so a duplicate changes nothing and
    // still returns 1.
    lightTemplates.emplace(key, shape);
    return 1;
}

uint32_t SlgWorld::SpawnTimedLight(uint32_t templateKey, const Vec3* position) {
    if (lightCounter == 0) return 0;
    const auto it = lightTemplates.find(templateKey);
    if (it == lightTemplates.end()) return 0;
    const LightTemplate& shape = it->second;
    const uint32_t key = CreateLight(position, shape.range, 1.0f, shape.colour, 0xFFFFFFFFu);
    if (key == 0) return 0;
    TimedLight& timed = timedLights[key];
    // The record holds its own copy of the template, so it does not depend on the entry in
    // lightTemplates.
    timed.shape = shape;
    timed.lightKey = key;
    timed.elapsed = 0.0f;
    timed.position = *position;
    return key;
}

// Only the record changes here; the engine light follows at the next UpdateTimedLights.
void SlgWorld::MoveTimedLight(uint32_t key, const Vec3* position) {
    if (lightCounter == 0) return;
    const auto it = timedLights.find(key);
    if (it != timedLights.end()) it->second.position = *position;
}

void SlgWorld::UpdateTimedLights(float step) {
    if (lightCounter == 0) return;
    for (auto it = timedLights.begin(); it != timedLights.end();) {
        TimedLight& t = it->second;
        t.elapsed += step;
        const float k = TimedLightLevel(t.shape, t.elapsed);
        // With range 200, rise time 0.5 and 0.25 seconds elapsed, the level is 0.5 and the range
        // becomes 100. The record is dropped at its end time, or earlier if its light was
        // destroyed elsewhere, in which case the DestroyLight below does nothing.
        if (SetLightRange(t.lightKey, &t.position, k * t.shape.range) != 0 &&
            t.elapsed < t.shape.endTime) {
            ++it;
            continue;
        }
        DestroyLight(t.lightKey);
        it = timedLights.erase(it);
    }
}

void SlgWorld::ReleaseLights() {
    // Objects deleted later in a stage release may still ask for lights: none is handed out.
    lightsReleased = 1;
    if (lightCounter == 0) return;
    timedLights.clear();
    lightTemplates.clear();
    if (Farhollow::Core* core = Farhollow::Core::getSingletonPtr(); core != nullptr) {
        for (const LightMap* map : {&activeLights, &freeLights}) {
            // Masking off the generation gives back the number in the engine name: 0x30002
            // destroys "p2".
            for (const auto& [key, light] : *map) core->DestroyLight(LightName(key & 0xFFFF));
        }
    }
    activeLights.clear();
    freeLights.clear();
}

}  // namespace kivo::game

/*
 * Answers the HUD's requests for layout rows and sounds out of the world's members. The layout
 * lookups forward to the world's table and put an empty string or 0 in its place when it is null.
 * Sound requests go through HudSoundOf, which prefers the world's own HudSound and otherwise wraps
 * the battle sound manager in one shared adapter. Each fallback call points that adapter at the
 * asking world again, so fetch it anew for each use.
 */
#include "game/battle/hud/HudPorts.h"

#include "engine/graphics2d/manager/CGMan.h"
#include "game/battle/sound/BattleSoundManager.h"
#include "game/battle/world/SlgCamera.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

// The world's battle sound manager as the HUD asks for it: plain sounds and voices at the
// origin facing (0, 0, 1).
class ManagerSound final : public HudSound {
  public:
    // The handle is dropped, so a caller cannot stop or query an effect started here.
    void PlayEffect(uint32_t element) override {
        uint32_t handle = 0;
        manager->BattleSoundPlay(&handle, element, 8, 0, kOrigin, kOrigin, kFront);
    }
    uint32_t PlayVoice(const char* file, uint32_t channel) override {
        // Starting from 0 means the caller gets the "names nothing" handle if the manager writes
        // none.
        uint32_t handle = 0;
        manager->BattleSoundPlayVoice(&handle, file, channel, 8, kOrigin, kOrigin, kFront, 0, 0);
        return handle;
    }
    // The active camera places the voice of the unit it rides with; without a camera the voice
    // plays plain.
    uint32_t PlayUnitVoice(const char* file, uint32_t speaker, const SlgHandle& unit) override {
        // In the fallback the speaker number serves as the voice channel.
        if (world == nullptr || world->activeCamera == nullptr) return PlayVoice(file, speaker);
        uint32_t handle = 0;
        world->activeCamera->PlayVoice(&handle, file, speaker, unit);
        return handle;
    }
    int32_t IsPlaying(uint32_t handle) override { return manager->BattleSoundIsPlaying(handle); }
    void Stop(uint32_t handle, uint32_t fade, uint32_t timeMs) override {
        (void)manager->BattleSoundStop(handle, fade, timeMs);
    }
    uint32_t OpenStream(const char* file) override {
        uint32_t handle = 0;
        manager->BattleSoundOpenStream(&handle, file);
        return handle;
    }
    void PlayStream(uint32_t handle, uint32_t loop, uint32_t mode, uint32_t timeMs) override {
        (void)manager->BattleSoundPlayStream(handle, loop, mode, timeMs);
    }
    void FadeAll(uint32_t on, uint32_t timeMs) override {
        manager->BattleSoundPauseLoops(on, timeMs);
    }

    // HudSoundOf sets both before handing the adapter out; the methods use the manager without a
    // null check.
    BattleSoundManager* manager = nullptr;
    const SlgWorld* world = nullptr;

  private:
    static inline const D3DXVECTOR3 kOrigin{0.0f, 0.0f, 0.0f};
    static inline const D3DXVECTOR3 kFront{0.0f, 0.0f, 1.0f};
};

}  // namespace

const char* HudPath(const SlgWorld& world, const char* section, int32_t row) {
    return world.hudPaths != nullptr ? world.hudPaths->Path(section, row) : "";
}

const char* HudText(const SlgWorld& world, const char* section, int32_t row) {
    return world.hudPaths != nullptr ? world.hudPaths->Text(section, row) : "";
}

int32_t HudInteger(const SlgWorld& world, const char* section, int32_t row) {
    return world.hudPaths != nullptr ? world.hudPaths->Integer(section, row) : 0;
}

// The suppress word is tested only here; a voice requested straight from HudSoundOf does not pass
// this test.
void HudPlayEffect(const SlgWorld& world, uint32_t element) {
    if (world.soundSuppress != 0) return;
    if (HudSound* sound = HudSoundOf(world); sound != nullptr) sound->PlayEffect(element);
}

void* HudObjectUnderPointer(const SlgWorld& world) {
    return world.cgman != nullptr ? world.cgman->PtCanClick(world.mousePos) : nullptr;
}

HudSound* HudSoundOf(const SlgWorld& world) {
    if (world.hudSound != nullptr) return world.hudSound;
    if (world.soundManager == nullptr) return nullptr;
    // Everything runs on the window thread; the adapter holds nothing but the manager.
    static ManagerSound adapter;
    adapter.manager = world.soundManager;
    adapter.world = &world;
    return &adapter;
}

void HudFadeLoopsForWindows(const SlgWorld& world) {
    constexpr uint32_t kLoopFadeMs = 1500;
    // Both flags are read together: closing the map while the machine info is still open gives 1
    // again, so the loops stay faded.
    const uint32_t anyOpen = world.mapWindowOpen != 0 || world.machineInfoOpen != 0 ? 1 : 0;
    if (HudSound* sound = HudSoundOf(world); sound != nullptr) sound->FadeAll(anyOpen, kLoopFadeMs);
}

}  // namespace kivo::game

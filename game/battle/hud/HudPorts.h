// What the HUD pieces, the battle demo and the screen resources ask of two services that other
// parts of the battle own: the HUD layout table (the stage loader builds it) and the battle
// sound manager. The pieces reach both through the world's `hudPaths` and `hudSound` members,
// so that each can be tested on its own; a null `hudPaths` reads as an empty table, and a null
// `hudSound` falls back to the world's battle sound manager.
#pragma once

#include <cstdint>

#include "game/battle/world/SlgHandle.h"

namespace kivo::game {

class SlgWorld;

// Read-only view of the HUD layout table: ready paths by section name and row.
class HudLayoutView {
  public:
    virtual ~HudLayoutView() = default;
    // The path slot of the row; "" when the row or the section is missing, never null.
    [[nodiscard]] virtual const char* Path(const char* section, int32_t row) const = 0;
    // An integer row ("SLGTexture" 10, 11, 12, 100 ..); 0 when missing.
    [[nodiscard]] virtual int32_t Integer(const char* section, int32_t row) const = 0;
    // A row stored as read (the "Paths" subdirectories, "RMenu" row 2, section subdirectories).
    [[nodiscard]] virtual const char* Text(const char* section, int32_t row) const = 0;
    // Entry `index` of the stage parameters' console message list; null when it is missing.
    [[nodiscard]] virtual const char* ConsoleText(uint32_t index) const = 0;
};

// The battle sound manager's operations that the HUD uses. Handles are the manager's words;
// 0 names nothing.
class HudSound {
  public:
    virtual ~HudSound() = default;
    // A plain (non-positional) effect of the stage's sound element table.
    virtual void PlayEffect(uint32_t element) = 0;
    // A voice file on a voice channel, plain, at the origin; 0 when it cannot play.
    [[nodiscard]] virtual uint32_t PlayVoice(const char* file, uint32_t channel) = 0;
    // The voice of a unit as the active camera plays it (positioned when the camera follows
    // the speaker); 0 when it cannot play.
    [[nodiscard]] virtual uint32_t PlayUnitVoice(const char* file, uint32_t speaker,
                                                 const SlgHandle& unit) = 0;
    // 0 while the sound plays; negative when it does not (0x80070006 for a handle that names
    // nothing, 0x80004005 for one that stopped).
    [[nodiscard]] virtual int32_t IsPlaying(uint32_t handle) = 0;
    // fade 0 stops at once; fade 1 fades out over timeMs and lets the sound end by itself.
    virtual void Stop(uint32_t handle, uint32_t fade, uint32_t timeMs) = 0;
    [[nodiscard]] virtual uint32_t OpenStream(const char* file) = 0;
    // mode 1 drops the music channel's current stream and fades this one in.
    virtual void PlayStream(uint32_t handle, uint32_t loop, uint32_t mode, uint32_t timeMs) = 0;
    // on 1 fades every looping effect out over timeMs and keeps loops from starting; on 0 lets
    // them play again. One-shots, voices and music are not touched.
    virtual void FadeAll(uint32_t on, uint32_t timeMs) = 0;
};

constexpr int32_t kHudSoundBadHandle = static_cast<int32_t>(0x80070006u);
constexpr int32_t kHudSoundNotPlaying = static_cast<int32_t>(0x80004005u);

// The world's layout view; "" for every row while the world has none.
[[nodiscard]] const char* HudPath(const SlgWorld& world, const char* section, int32_t row);
[[nodiscard]] const char* HudText(const SlgWorld& world, const char* section, int32_t row);
[[nodiscard]] int32_t HudInteger(const SlgWorld& world, const char* section, int32_t row);
// Plays a plain battle effect unless the world's sound-suppress word is set.
void HudPlayEffect(const SlgWorld& world, uint32_t element);
// The 2D object under the world's mouse pointer, or null.
[[nodiscard]] void* HudObjectUnderPointer(const SlgWorld& world);
// The world's `hudSound`, else its battle sound manager, else null.
[[nodiscard]] HudSound* HudSoundOf(const SlgWorld& world);
// The map and machine info windows share the looping effects' fade: the loops fade out over
// 1.5 s while either window is open and come back only once neither is. Each window calls this
// after its open flag in the world changed.
void HudFadeLoopsForWindows(const SlgWorld& world);

}  // namespace kivo::game

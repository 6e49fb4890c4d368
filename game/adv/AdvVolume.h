// The volume the sound elements play at: the element's level (0-5) offset against the player's
// volume setting, in the sound channel's attenuation units (10001 = silent).
#pragma once

#include <algorithm>
#include <cstdint>

namespace kivo::game {

// Level offsets of the six volume levels; level 0 is always silent.
constexpr int32_t kAdvLevelOffset[6] = {10001, 1880, 940, 0, -940, -1880};
constexpr int32_t kAdvSilent = 10001;

[[nodiscard]] inline int32_t AdvLevelVolume(uint32_t level, uint32_t setting) {
    const int64_t v = int64_t{kAdvLevelOffset[std::min<uint32_t>(level, 5)]} + int64_t{setting};
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, kAdvSilent));
}

}  // namespace kivo::game

#include "game/battle/world/LightTemplate.h"

#include <cstdio>

namespace kivo::game {
namespace {

// A channel of 0..1000 as a byte: the factor is the single-precision 0.255, and the product is
// taken in double, so 1000 gives 254 and 500 gives 127.
uint32_t LightChannel(int32_t value) {
    const double scaled = static_cast<double>(value) * static_cast<double>(0.255f);
    if (!(scaled > 0.0)) return 0;
    return scaled >= 255.0 ? 255u : static_cast<uint32_t>(scaled);
}

}  // namespace

uint32_t ParseLightTemplate(const char* text, LightTemplate* out) {
    int32_t v[8] = {};
    // Fields after a missing one stay 0; sscanf stops at the first that does not read.
    std::sscanf(text, "%d,%d,%d,%d,%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                &v[7]);
    out->range = static_cast<float>(static_cast<uint32_t>(v[1]));
    out->colour =
        0xFF000000u | LightChannel(v[2]) << 16 | LightChannel(v[3]) << 8 | LightChannel(v[4]);
    out->riseTime = static_cast<float>(v[5]) * 0.001f;
    out->holdTime = static_cast<float>(v[6]) * 0.001f;
    out->endTime = static_cast<float>(v[7]) * 0.001f;
    return static_cast<uint32_t>(v[0]);
}

float TimedLightLevel(const LightTemplate& t, float elapsed) {
    float k;
    if (elapsed < t.riseTime) {
        k = elapsed / t.riseTime;
    } else if (elapsed <= t.holdTime) {
        return 1.0f;
    } else {
        k = 1.0f - (elapsed - t.holdTime) / (t.endTime - t.holdTime);
    }
    return k < 0.0f ? 0.0f : k > 1.0f ? 1.0f : k;
}

std::string LightName(uint32_t n) {
    char name[16];
    std::snprintf(name, sizeof name, "p%x", n);
    return name;
}

}  // namespace kivo::game

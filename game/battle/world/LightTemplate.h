// Timed battle lights: the template a stage's effect light parameters describe (a colour, a range
// and a rise, hold and fall in time), the brightness factor of a timed light at a moment, and the
// engine name of pooled light number n. The world's light pool uses these; they touch no engine.
#pragma once

#include <cstdint>
#include <string>

namespace kivo::game {

struct LightTemplate {
    uint32_t colour = 0xFF000000;  // ARGB, alpha 0xFF
    float range = 0.0f;
    float riseTime = 0.0f;  // seconds
    float holdTime = 0.0f;  // seconds: the moment the full phase ends
    float endTime = 0.0f;   // seconds
};

// Reads "key,range,red,green,blue,rise,hold,end" (decimal integers; red, green and blue 0..1000,
// times in milliseconds). Missing numbers count as 0. Returns the template key.
uint32_t ParseLightTemplate(const char* text, LightTemplate* out);

// The share of the range a timed light shows `elapsed` seconds after it started: rising
// linearly, full until holdTime, then falling to 0 at endTime; kept within [0, 1].
[[nodiscard]] float TimedLightLevel(const LightTemplate& t, float elapsed);

// The engine name of light number n: "p" and n in lower-case hexadecimal ("p2", "pff", "p100").
[[nodiscard]] std::string LightName(uint32_t n);

}  // namespace kivo::game

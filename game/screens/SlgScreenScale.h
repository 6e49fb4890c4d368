// The battle screen's scale: the battle lays its HUD out on a 640 x 480 virtual screen and
// multiplies by these factors to reach client pixels. Process-wide, shared by the battle task
// and the battle world; written only on the window thread.
#pragma once

#include <cstdint>

namespace kivo::game {

extern float screenBaseWidth;   // 640.0
extern float screenBaseHeight;  // 480.0
extern float scaleX;            // back-buffer width / 640
extern float scaleY;            // back-buffer height / 480

// Sets the four globals for a back buffer of width x height pixels. The factors are the
// multiplications by 1/640 and 1/480 as single-precision constants, not divisions.
void SetScreenScale(uint32_t width, uint32_t height);

}  // namespace kivo::game

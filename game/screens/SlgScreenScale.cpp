/*
 * Keeps the process-wide factors from the 640 x 480 layout to the back buffer: 1280 x 960 gives 2
 * and 2.
 */
#include "game/screens/SlgScreenScale.h"

namespace kivo::game {

float screenBaseWidth = 640.0f;
float screenBaseHeight = 480.0f;
float scaleX = 1.0f;
float scaleY = 1.0f;

void SetScreenScale(uint32_t width, uint32_t height) {
    screenBaseWidth = 640.0f;
    screenBaseHeight = 480.0f;
    scaleX = float(width) * 0.0015625f;
    scaleY = float(height) * 0.0020833334f;
}

}  // namespace kivo::game

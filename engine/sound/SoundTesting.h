// Driving the streaming thread by hand, for tests and benchmarks: in step mode (chosen before the
// engine is made) the thread runs a service cycle only when asked, instead of every 8 ms.
#pragma once

#include "engine/sound/SonavelApi.h"

extern "C" {
SONAVEL_API void SonavelSetStepMode(int on);
// Runs one cycle on the streaming thread and returns when it is done; 0 when no thread runs.
SONAVEL_API int SonavelRunCycle();
}

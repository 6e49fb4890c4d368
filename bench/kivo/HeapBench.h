// kivo_bench heap: a battle-like allocation mix timed through the battle heap, the game's pool
// and the C heap, in one run.
#pragma once

int RunHeapBench();

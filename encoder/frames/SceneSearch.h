// The scene-change search behind the forced-picture dialog's automatic setting: every frame of a
// video is measured against its neighbours by a filter of its own that does nothing but measure,
// and the scene-change test decides which frames start a scene. Frame 0 always counts as one.
//
// Each frame is read once: a three-picture cache keeps the earlier, current and later frames, and
// the filter reuses the previous frame's difference to its later frame. A frame that cannot be
// read stays marked empty and is not tested.
#pragma once

#include <cstdint>
#include <functional>

#include "Library/filter/VideoFilter.h"

class TDIB;

struct TSceneSearchCallbacks {
    // Reads a frame into a 24-bit picture; false when it cannot be read.
    std::function<bool(int64_t frame, TDIB& picture)> ReadFrame;
    // Frame found to start a scene (0 first).
    std::function<void(int64_t frame)> SceneStart;
    // Called once per frame after its test with the frames done; false ends the search at once.
    std::function<bool(int64_t done, int64_t count)> Progress;
};

// Searches frames 0 .. count-1 with sensitivity 1 .. 150 (higher finds more cuts). Returns false
// when Progress asked to stop. Exceptions of ReadFrame pass out after the clean-up.
bool RunSceneSearch(int64_t count, int32_t sensitivity, const TSceneSearchCallbacks& callbacks);

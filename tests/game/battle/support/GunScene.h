// The gun model shared by the weapon tests and the battle benchmark: a box of half size 5 about
// the root; "mount" 2 up, "barrel0" and "barrel1" one unit to either side of it, every frame
// facing +z. Returns the bytes of a version-1 scene file.
#pragma once

#include <cfloat>
#include <cstdint>
#include <vector>

#include "tests/engine/graphics3d/support/SceneFileWriter.h"

namespace kivo::game::test {

inline std::vector<uint8_t> GunScene() {
    meshwriter::Mesh m;
    m.name = "hull";
    m.id = 0x48554C4C;
    m.vertices = {-5, -5, -5, 5, -5, -5, -5, 5, 5, 5, 5, 5};
    m.indices = {0, 1, 2, 2, 1, 3};
    m.ranges = {{0, 0, 2, 0, 4}};
    m.materials.resize(1);
    scenewriter::Frame barrel0{"barrel0", scenewriter::Translation(1, 0, 0), {}};
    scenewriter::Frame barrel1{"barrel1", scenewriter::Translation(-1, 0, 0), {}};
    scenewriter::Frame mount{"mount", scenewriter::Translation(0, 2, 0), {barrel0, barrel1}};
    scenewriter::SceneV1 s;
    s.root = {"root", scenewriter::Identity(), {mount}};
    s.levels = {{FLT_MAX, 0}};
    s.fog = {0, FLT_MAX, FLT_MAX};
    s.pool = {meshwriter::WriteFormat1(m)};
    s.placements = {{0, 0, "root"}};
    return scenewriter::WriteV1(s);
}

}  // namespace kivo::game::test

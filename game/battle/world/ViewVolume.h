// The camera's view volumes in view space (x right, y up, z forward), between the near and far
// clip distances: the full volume of the field of view and a narrow one of half its angles. The
// world's view tests read them; the camera rebuilds them whenever its field of view changes.
#pragma once

#include <array>

#include "game/battle/world/Vec3.h"

namespace kivo::game {

struct ViewVolume {
    enum Face { kNear = 0, kFar, kLeft, kRight, kTop, kBottom };
    std::array<Vec3, 8> corners{};                // near four, then far four
    std::array<std::array<Vec3, 4>, 6> faces{};   // near, far, left, right, top, bottom
    std::array<Vec3, 6> normals{};                // unit, pointing out of the volume
    float nearZ = 0.0f;
    float farZ = 0.0f;

    // How far p lies inside the face's plane (negative outside).
    [[nodiscard]] float Inside(int face, const Vec3& p) const {
        return Dot(faces[face][0] - p, normals[face]);
    }
};

// Half-widths at depth d: d tan(aspect fov / divisor) across and d tan(fov / divisor) up; the
// full volume uses divisor 2, the narrow one 4. Each face's normal is the normalised cross
// product of its first two normalised edges.
ViewVolume BuildViewVolume(float fov, float aspect, float nearZ, float farZ, float divisor);

}  // namespace kivo::game

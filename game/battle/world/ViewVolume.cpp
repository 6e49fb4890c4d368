/*
 * Builds a view volume in dependent steps: tangents give the half sizes at both clip depths, these
 * give the corners, and the corner order of each face gives its normal.
 */
#include "game/battle/world/ViewVolume.h"

#include <cmath>

namespace kivo::game {

ViewVolume BuildViewVolume(float fov, float aspect, float nearZ, float farZ, float divisor) {
    ViewVolume v;
    v.nearZ = nearZ;
    v.farZ = farZ;
    // The aspect scales the angle, not the tangent. With fov pi/2, aspect 1 and divisor 2 both
    // tangents are 1, so the half width equals the depth.
    const float tx = std::tan(aspect * fov / divisor);
    const float ty = std::tan(fov / divisor);
    const float xn = nearZ * tx, yn = nearZ * ty, xf = farZ * tx, yf = farZ * ty;
    v.corners = {Vec3(-xn, -yn, nearZ), Vec3(-xn, yn, nearZ), Vec3(xn, yn, nearZ),
                 Vec3(xn, -yn, nearZ), Vec3(-xf, -yf, farZ), Vec3(-xf, yf, farZ),
                 Vec3(xf, yf, farZ),   Vec3(xf, -yf, farZ)};
    const auto& c = v.corners;
    // Corner orders chosen so that every normal points out of the volume.
    v.faces = {{{c[0], c[1], c[2], c[3]},
                {c[4], c[7], c[6], c[5]},
                {c[0], c[4], c[5], c[1]},
                {c[3], c[2], c[6], c[7]},
                {c[1], c[5], c[6], c[2]},
                {c[0], c[3], c[7], c[4]}}};
    for (int f = 0; f < 6; ++f) {
        const auto& q = v.faces[f];
        v.normals[f] = Normalize(Cross(Normalize(q[1] - q[0]), Normalize(q[2] - q[1])));
    }
    return v;
}

}  // namespace kivo::game

// The exact triangle-triangle overlap test shared by the tree collider and the brute-force
// reference: the plane-distance rejection, then the overlap of the two intervals each triangle
// cuts from the line where the planes meet; coplanar triangles are compared in the plane.
//
// No tolerance is added: touching counts (a shared vertex, an edge on a face), and a result is a
// pure function of the six corners, so both colliders agree on every pair.
#pragma once

#include "platform/opcode/MeshInterface.h"

namespace Opcode {

bool TrianglesOverlap(const Point a[3], const Point b[3]);

}  // namespace Opcode

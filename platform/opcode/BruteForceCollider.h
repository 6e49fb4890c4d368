// The reference collider: every triangle of A against every triangle of B with the same exact
// test and the same world transform as the tree collider. It defines the contact set the tree
// must reproduce; tests and benchmarks compare against it.
#pragma once

#include <vector>

#include "platform/opcode/AABBTreeCollider.h"

namespace Opcode {

// The meshes must be valid (MeshInterface::IsValid). Appends to `pairs` (cleared first) the touching pairs in (A outer, B inner) order; with
// `firstContact` it stops after the first. Null matrices are the identity. True on contact.
bool BruteForceCollide(const MeshInterface& a, const Matrix4x4* worldA, const MeshInterface& b,
                       const Matrix4x4* worldB, bool firstContact, std::vector<Pair>& pairs);

}  // namespace Opcode

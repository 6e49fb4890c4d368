// Exact triangle collision between two scene models: every collision part (a collision-only mesh
// riding on a frame) of the first model is tested against every part of the second, with the
// frames' current world matrices, and the touching triangle pairs can then be read back.
//
// Made and destroyed by the engine core (Core::CreateCollider, Core::DestroyCollider); the game
// only queries. In first-contact mode a query stops at the first touching part pair and each
// pair remembers its last contact between queries. A query whose model has been closed answers
// no contact and touches none of its meshes. Single-threaded.
#pragma once

#include "engine/graphics3d/TessarineApi.h"
#include "engine/graphics3d/core/Geometry.h"
#include "engine/graphics3d/models/Handle.h"

namespace Farhollow {

class Core;
struct CoreRecord;
struct ModelColliderRecord;

class TESSARINE_API ModelCollider {
  public:
    // True when some part pair touches. Refreshes the count and the contact list.
    bool Query();
    // Touching triangle pairs found by the last Query.
    unsigned long GetCount() const;
    // The triangles of contact `index` (A's into `a`, B's into `b`) in the parts' own mesh
    // coordinates; contacts run through the part pairs in order. Nothing written for an index at
    // or past GetCount.
    void GetContactFace(unsigned long index, XMath::Triangle& a, XMath::Triangle& b) const;

  protected:
    friend class Core;
    friend struct CoreRecord;
    ModelCollider();
    ~ModelCollider();
    ModelCollider(const ModelCollider&) = delete;
    ModelCollider& operator=(const ModelCollider&) = delete;

    // Pairs A's parts (outer) with B's (inner). False, storing nothing, when either handle is not
    // a scene model with at least one collision part. Placements whose container has no
    // collision mesh are left out.
    bool Build(Handle<tagModel> a, Handle<tagModel> b, bool allContacts);

  private:
    ModelColliderRecord* record_;
};

}  // namespace Farhollow

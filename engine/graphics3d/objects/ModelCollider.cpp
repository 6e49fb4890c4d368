// Each part pair owns its tree collider and its cache (the cache remembers the pair's last
// contact for the coherent first-contact mode). The collision meshes are reached only after both
// model handles resolve: a closed model may have given its containers back.
#include "engine/graphics3d/objects/ModelCollider.h"

#include <cstring>
#include <memory>
#include <vector>

#include "engine/graphics3d/core/Core.h"
#include "engine/graphics3d/models/CollisionMesh.h"
#include "engine/graphics3d/models/DrawContainer.h"
#include "engine/graphics3d/models/MeshContainer.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "engine/graphics3d/objects/SceneModel.h"
#include "platform/opcode/AABBTreeCollider.h"

namespace Farhollow {

// Finds touching triangles between two scene models by running Opcode tree colliders over their
// parts. Build turns both handles into part lists and stores one pair for each combination, so it
// must have succeeded before Query can find a contact. Query reads the frames' world matrices
// afresh, collides the pairs in stored order and notes how many triangle pairs each one reported.
// GetCount and GetContactFace then answer from those counts and from the pair lists kept in the
// colliders, so their answers describe the last Query.
struct PartPair {
    const CollisionMesh* meshA;
    uint32_t frameA;
    const CollisionMesh* meshB;
    uint32_t frameB;
    Opcode::AABBTreeCollider collider;
    Opcode::BVTCache cache;
    uint32_t found = 0;  // pairs this part pair reported in the last query
};

struct ModelColliderRecord {
    Handle<tagModel> modelA;
    Handle<tagModel> modelB;
    // Held by pointer, so a pair's collider and cache keep their address while the vector grows.
    std::vector<std::unique_ptr<PartPair>> pairs;
    uint32_t contactCount = 0;
    bool allContacts = false;
};

namespace {

struct Part {
    uint32_t frame;
    const CollisionMesh* mesh;
};

// Copies the elements bytewise, so both matrix types must agree in size and element order.
Opcode::Matrix4x4 ToKit(const XMath::Matrix& m) {
    Opcode::Matrix4x4 out;
    std::memcpy(out.m, m.m, sizeof out.m);
    return out;
}

}  // namespace

ModelCollider::ModelCollider() : record_(new ModelColliderRecord) {}

ModelCollider::~ModelCollider() { delete record_; }

bool ModelCollider::Build(Handle<tagModel> a, Handle<tagModel> b, bool allContacts) {
    Core* core = Core::getSingletonPtr();
    if (!core) return false;
    CMObjMgr& objects = core->GetObjectManager();
    CDCMgr& containers = core->GetDrawContainerManager();
    const auto partsOf = [&](Handle<tagModel> h) {
        std::vector<Part> parts;
        CMObj* model = nullptr;
        // The kind check has to come before the cast to CSceneModel below. A handle that fails
        // here gives an empty list, which makes Build return false.
        if (objects.GetMObjPtr(h, &model) != 0 || !model || model->kind != ModelKind_Scene)
            return parts;
        for (const MeshPlacement& p : static_cast<CSceneModel*>(model)->detailMeshes) {
            CDrawContainer* c = containers.GetContainer(p.mesh);
            if (!c || c->kind != CDrawContainer::Kind_Mesh) continue;
            const CollisionMesh* mesh = static_cast<CMeshContainer*>(c)->collisionMesh;
            // The tree model goes into the pair's cache later, so a mesh without one is dropped
            // here.
            if (mesh && mesh->GetModel()) parts.push_back({p.frameIndex, mesh});
        }
        return parts;
    };
    const std::vector<Part> partsA = partsOf(a), partsB = partsOf(b);
    // Tested before the record is touched: a failed Build leaves the earlier pairs and handles as
    // they were.
    if (partsA.empty() || partsB.empty()) return false;

    ModelColliderRecord& r = *record_;
    r.allContacts = allContacts;
    r.modelA = a;
    r.modelB = b;
    r.pairs.clear();
    r.contactCount = 0;
    // Two parts in A and three in B give six pairs, in the order A0B0, A0B1, A0B2, A1B0 and so on.
    // Contact indices follow this order.
    for (const Part& pa : partsA)
        for (const Part& pb : partsB) {
            auto pair = std::make_unique<PartPair>();
            pair->meshA = pa.mesh;
            pair->frameA = pa.frame;
            pair->meshB = pb.mesh;
            pair->frameB = pb.frame;
            // Temporal coherence retries the last touching pair first, which only suits a search
            // that stops at one contact. With allContacts both settings are off, so the collider
            // lists every touching pair.
            pair->collider.SetFirstContact(!allContacts);
            pair->collider.SetTemporalCoherence(!allContacts);
            // The lighter box tests skip some separating axes and let more boxes through; the
            // triangle tests still decide what counts as a contact.
            pair->collider.SetFullBoxBoxTest(false);
            pair->collider.SetFullPrimBoxTest(false);
            // Model0 is A's and Model1 is B's. The matrix order in Query and id0 and id1 in
            // GetContactFace depend on this.
            pair->cache.Model0 = pa.mesh->GetModel();
            pair->cache.Model1 = pb.mesh->GetModel();
            r.pairs.push_back(std::move(pair));
        }
    return true;
}

bool ModelCollider::Query() {
    ModelColliderRecord& r = *record_;
    // Cleared before the early returns, so a query that cannot run reports no contacts. The
    // per-pair counts need it too, since first-contact mode may leave later pairs untested.
    r.contactCount = 0;
    for (auto& pair : r.pairs) pair->found = 0;
    Core* core = Core::getSingletonPtr();
    if (!core || r.pairs.empty()) return false;
    CMObjMgr& objects = core->GetObjectManager();
    CMObj* modelA = nullptr;
    CMObj* modelB = nullptr;
    if (objects.GetMObjPtr(r.modelA, &modelA) != 0 || objects.GetMObjPtr(r.modelB, &modelB) != 0)
        return false;
    bool hit = false;
    for (auto& pair : r.pairs) {
        XMath::Matrix ma, mb;
        objects.GetFrameWorldMatrix(r.modelA, pair->frameA, ma);
        objects.GetFrameWorldMatrix(r.modelB, pair->frameB, mb);
        const Opcode::Matrix4x4 ka = ToKit(ma), kb = ToKit(mb);
        // Collide tells whether the test could run, GetContactStatus whether it found a contact;
        // both must hold.
        if (pair->collider.Collide(pair->cache, &ka, &kb) && pair->collider.GetContactStatus()) {
            pair->found = pair->collider.GetNbPairs();
            r.contactCount += pair->found;
            hit = true;
            if (!r.allContacts) return true;
        }
    }
    return hit;
}

unsigned long ModelCollider::GetCount() const { return record_->contactCount; }

void ModelCollider::GetContactFace(unsigned long index, XMath::Triangle& a,
                                   XMath::Triangle& b) const {
    const ModelColliderRecord& r = *record_;
    if (index >= r.contactCount) return;
    for (const auto& pair : r.pairs) {
        const unsigned long n = pair->found;
        // With counts 2, 0 and 3, index 3 becomes 1 after the first pair, stays 1 after the
        // second, and picks the second entry of the third.
        if (index >= n) {
            index -= n;
            continue;
        }
        const Opcode::Pair& p = pair->collider.GetPairs()[index];
        pair->meshA->GetTriangle(p.id0, a);
        pair->meshB->GetTriangle(p.id1, b);
        return;
    }
}

}  // namespace Farhollow

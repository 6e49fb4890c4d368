// The model object manager: the kind probe, model lifetimes in a handle table, and forwarding.
#include "engine/graphics3d/objects/ObjectManager.h"

#include <algorithm>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "engine/base/table/IdxRead.h"
#include "engine/graphics3d/objects/Billboard.h"
#include "engine/graphics3d/objects/ParticleModel.h"
#include "engine/graphics3d/objects/SceneModel.h"

namespace Farhollow {

// Decides what kind of model a file describes, then keeps each model in two places that must
// agree: the handle table, which callers reach it through, and the creation-order list, which
// drives the final clean-up. Opening, creating and copying add to both places; closing removes
// from both. Forwarded operations first turn the handle into a pointer and answer a fixed value
// when that fails, so a bad handle never reaches a model. Many forwarders drop the model's own
// result, so their 0 means only that the handle was good.
struct ObjectManagerRecord {
    explicit ObjectManagerRecord(CDCMgr& containers) : drawContainers(containers) {}
    CDCMgr& drawContainers;
    std::vector<CMObj*> models;  // creation order; destroyed by Release
    HandleTable<tagModel, CMObj*> table;
};

namespace {

// Compares at most count characters, reading past the end of a as a terminator. Reaching the
// terminator of b while still equal ends the match, so a count that includes the terminator
// demands equal length and a smaller count only tests a prefix. The case folding covers A to Z
// alone, independent of locale.
bool EqualNoCase(const std::string& a, const char* b, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const char ca = i < a.size() ? a[i] : '\0';
        const char cb = b[i];
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(ca) != lower(cb)) return false;
        if (cb == '\0') return true;
    }
    return true;
}

// Kinds 4 and 5 from ProbeModelKind fall to the default, so an unsuitable file and a failed
// allocation both come back as null, and callers need a single test.
CMObj* MakeModel(int kind, CDCMgr& containers) {
    switch (kind) {
        case ModelKind_Scene: return new (std::nothrow) CSceneModel(containers);
        case ModelKind_Billboard: return new (std::nothrow) CMBillboard(containers);
        case ModelKind_Particle: return new (std::nothrow) CParticleModel(containers);
        default: return nullptr;
    }
}

}  // namespace

int ProbeModelKind(const char* path) {
    const std::string p = path ? path : "";
    const auto dot = p.rfind('.');
    // Without a dot the whole path counts as the extension, so a file named just "scn" is still
    // taken for a scene file.
    const std::string extension = dot == std::string::npos ? p : p.substr(dot + 1);
    // "x" with its terminator: exactly "x", any case.
    if (EqualNoCase(extension, "x", 2)) return 4;
    // Only the first three characters are compared: "level.SCN" and "level.scn2" both give 0, and
    // neither file is opened here.
    if (extension.size() >= 3 && EqualNoCase(extension, "scn", 3)) return 0;
    try {
        CIdxRead table;
        table.Open(p.c_str());
        const char* const sections[] = {"MeshModel", "Billboard", "Particle"};
        // The section order is a priority: a description holding both MeshModel and Particle gives
        // 0, because the first section found wins. The loop index is the kind returned, so the
        // names must stay in ModelKind order.
        for (int kind = 0; kind < 3; ++kind)
            if (table.OpenSection(sections[kind]) != 0) return kind;  // nonzero: selected
    } catch (const std::exception&) {
        // The parser, old binary forms and memory: a file that cannot be read is no model.
    }
    return 5;
}

CMObjMgr::CMObjMgr(CDCMgr& drawContainers) : record_(new ObjectManagerRecord(drawContainers)) {}

CMObjMgr::~CMObjMgr() {
    // The models must go first, since Release reaches them through the record deleted next.
    Release();
    delete record_;
}

CMObj* CMObjMgr::Resolve(Handle<tagModel> h) {
    CMObj** slot = record_->table.Resolve(h);
    return slot ? *slot : nullptr;
}

int CMObjMgr::GetMObjPtr(Handle<tagModel> h, CMObj** out) {
    *out = Resolve(h);
    return *out ? 0 : -1;
}

// Takes ownership of model in every case: when the table has no slot the model is deleted here, so
// a caller must not touch it after a null handle.
Handle<tagModel> CMObjMgr::Adopt(CMObj* model) {
    Handle<tagModel> h;
    CMObj** slot = record_->table.Acquire(h);
    if (!slot) {
        delete model;
        return Handle<tagModel>();
    }
    *slot = model;
    record_->models.push_back(model);
    return h;
}

Handle<tagModel> CMObjMgr::OpenMObj(const char* path) {
    const int kind = ProbeModelKind(path);
    CMObj* model = MakeModel(kind, record_->drawContainers);
    if (!model) return Handle<tagModel>();
    model->kind = kind;
    model->owner = this;
    Handle<tagModel> h;
    // The slot is taken before Load, so a table that cannot give one refuses the model before its
    // file is read.
    CMObj** slot = record_->table.Acquire(h);
    if (!slot) {
        delete model;
        return Handle<tagModel>();
    }
    *slot = model;
    // A failed Load undoes only the table entry, because the model joins the list after Load
    // succeeds. The slot is emptied before it is freed, so no pointer to the deleted model stays
    // behind.
    if (model->Load(path) < 0) {
        delete model;
        *slot = nullptr;
        record_->table.Free(h);
        return Handle<tagModel>();
    }
    record_->models.push_back(model);
    return h;
}

Handle<tagModel> CMObjMgr::CreateMObj() {
    CMObj* model = MakeModel(ModelKind_Scene, record_->drawContainers);
    if (!model) return Handle<tagModel>();
    model->kind = ModelKind_Scene;
    model->owner = this;
    return Adopt(model);
}

// Builds an object of the source's own class and lets that class copy itself. The casts rely on
// kind matching the concrete class, which holds because MakeModel picks the class from the same
// number. A new kind needs its own branch here, or it would be cast to a particle model.
Handle<tagModel> CMObjMgr::CopyMObj(Handle<tagModel> h) {
    CMObj* source = Resolve(h);
    if (!source) return Handle<tagModel>();
    CDCMgr& containers = record_->drawContainers;
    CMObj* copy = nullptr;
    long result = 0;
    if (source->kind == ModelKind_Scene) {
        auto* m = new CSceneModel(containers);
        result = m->Copy(*static_cast<CSceneModel*>(source));
        copy = m;
    } else if (source->kind == ModelKind_Billboard) {
        auto* m = new CMBillboard(containers);
        result = m->Copy(*static_cast<CMBillboard*>(source));
        copy = m;
    } else {
        auto* m = new CParticleModel(containers);
        result = m->Copy(*static_cast<CParticleModel*>(source));
        copy = m;
    }
    if (result < 0) {
        delete copy;
        return Handle<tagModel>();
    }
    // The copy belongs to this manager and must know it before Adopt hands out a handle.
    copy->owner = this;
    return Adopt(copy);
}

int CMObjMgr::CloseMObj(Handle<tagModel> h) {
    CMObj* model = Resolve(h);
    if (!model) return -1;
    model->Release();
    // From here on model serves only as a value to search for in the list; it must not be
    // dereferenced.
    delete model;
    *record_->table.Resolve(h) = nullptr;
    record_->table.Free(h);
    auto& models = record_->models;
    // The search must succeed, as erasing the end iterator is undefined. It does because each
    // handle is issued together with a list entry. Erasing keeps the others in creation order, at
    // a cost linear in the number of models.
    models.erase(std::find(models.begin(), models.end(), model));
    return 0;
}

// Works from the list rather than the table, then clears both so that no slot keeps a deleted
// pointer. A second call finds an empty list and does nothing, which lets the destructor call it
// again after an explicit Release.
int CMObjMgr::Release() {
    for (CMObj* model : record_->models) {
        model->Release();
        delete model;
    }
    record_->models.clear();
    record_->table.Clear();
    return 0;
}

// Expects a parameter named h and leaves the live model in m. It expands to two statements and
// declares a variable, so it must stand alone at the start of a body, never under an unbraced if.
// An empty argument gives the plain return a void function needs.
#define VR_MODEL_OR(bad)              \
    CMObj* m = Resolve(h);            \
    if (!m) return bad

int CMObjMgr::Render(Handle<tagModel> h, int level, const Camera& camera, RenderPriority priority,
                     RenderOperationFlag flag) {
    VR_MODEL_OR(-1);
    m->Render(level, camera, priority, flag);
    return 0;
}
// Reads the hidden flag alone; the colour's alpha counts only once UpdateVisibility has turned it
// into that flag.
bool CMObjMgr::IsShow(Handle<tagModel> h) {
    VR_MODEL_OR(false);
    return !m->IsHidden();
}
// Hands out the stored box without recomputing it, so it is as current as the last ComputeBoundary
// or load. On a bad handle out is left untouched.
int CMObjMgr::GetBoundaryBox(Handle<tagModel> h, XMath::Box& out) {
    VR_MODEL_OR(-1);
    out = m->boundingBox;
    return 0;
}
int CMObjMgr::GetBoundarySphere(Handle<tagModel> h, XMath::Sphere& out) {
    VR_MODEL_OR(-1);
    out = m->boundingSphere;
    return 0;
}
int CMObjMgr::ComputeBoundary(Handle<tagModel> h) {
    VR_MODEL_OR(-1);
    m->ComputeBoundary();
    return 0;
}
int CMObjMgr::SetWorldMatrix(Handle<tagModel> h, const XMath::Matrix& matrix) {
    VR_MODEL_OR(-1);
    m->SetWorldMatrix(matrix);
    return 0;
}
int CMObjMgr::SetWorldTransform(Handle<tagModel> h, const XMath::Vector3& position,
                                const XMath::Vector3& rotation, const XMath::Vector3& scale) {
    VR_MODEL_OR(-1);
    m->SetWorldTransform(position, rotation, scale);
    return 0;
}
int CMObjMgr::GetWorldMatrix(Handle<tagModel> h, XMath::Matrix& out) {
    VR_MODEL_OR(-1);
    out = m->worldMatrix;
    return 0;
}
// The model's own answer passes through, so kNoIndex can mean a bad handle or a kind that has no
// frames.
unsigned long CMObjMgr::GetFrameIndex(Handle<tagModel> h, const char* name) {
    VR_MODEL_OR(kNoIndex);
    return m->GetFrameIndex(name);
}
unsigned long CMObjMgr::GetParentFrameIndex(Handle<tagModel> h, unsigned long frame) {
    VR_MODEL_OR(kNoIndex);
    return m->GetParentFrameIndex(frame);
}
unsigned long CMObjMgr::GetFrameWorldMatrix(Handle<tagModel> h, unsigned long frame,
                                            XMath::Matrix& out) {
    VR_MODEL_OR(kNoIndex);
    return m->GetFrameWorldMatrix(frame, out);
}
unsigned long CMObjMgr::GetFrameLocalMatrix(Handle<tagModel> h, unsigned long frame,
                                            XMath::Matrix& out) {
    VR_MODEL_OR(kNoIndex);
    return m->GetFrameLocalMatrix(frame, out);
}
unsigned long CMObjMgr::SetFrameLocalMatrix(Handle<tagModel> h, unsigned long frame,
                                            const XMath::Matrix& matrix) {
    VR_MODEL_OR(kNoIndex);
    return m->SetFrameLocalMatrix(frame, matrix);
}
void CMObjMgr::ResetFrameLocalMatrix(Handle<tagModel> h) {
    VR_MODEL_OR();
    m->ResetFrameLocalMatrix();
}
int CMObjMgr::SetEffect(Handle<tagModel> h, ModelEffectType type, float duration) {
    VR_MODEL_OR(-1);
    m->SetEffect(type, duration);
    return 0;
}
int CMObjMgr::SetColor(Handle<tagModel> h, XMath::Color& color) {
    VR_MODEL_OR(-1);
    m->SetColor(color);
    return 0;
}
int CMObjMgr::GetColor(Handle<tagModel> h, XMath::Color& color) {
    VR_MODEL_OR(-1);
    m->GetColor(color);
    return 0;
}
int CMObjMgr::SetTimeScale(Handle<tagModel> h, unsigned long animation, float scale) {
    VR_MODEL_OR(-1);
    m->SetTimeScale(animation, scale);
    return 0;
}
int CMObjMgr::SetAnimation(Handle<tagModel> h, unsigned long animation, ModelAnimation mode,
                           float value) {
    VR_MODEL_OR(-1);
    m->SetAnimation(animation, mode, value);
    return 0;
}
unsigned long CMObjMgr::GetAnimationIndex(Handle<tagModel> h, const char* name) {
    VR_MODEL_OR(kNoIndex);
    return m->GetAnimationIndex(name);
}
// Here -1 has two meanings, a bad handle or a model with no level to draw; either way there is
// nothing to render.
int CMObjMgr::CheckLevel(Handle<tagModel> h, float lodMetric, float distance, int level) {
    VR_MODEL_OR(-1);
    return m->CheckLevel(lodMetric, distance, level);
}
int CMObjMgr::GetMaxLevel(Handle<tagModel> h) {
    VR_MODEL_OR(-1);
    return m->GetMaxLevel();
}
int CMObjMgr::UpdateMotion(Handle<tagModel> h, float elapsed) {
    VR_MODEL_OR(-1);
    m->UpdateMotion(elapsed);
    return 0;
}
int CMObjMgr::UpdateEffect(Handle<tagModel> h, float elapsed) {
    VR_MODEL_OR(-1);
    m->UpdateEffect(elapsed);
    return 0;
}
int CMObjMgr::Update(Handle<tagModel> h) {
    VR_MODEL_OR(-1);
    m->Update();
    return 0;
}
bool CMObjMgr::IntersectBox(Handle<tagModel> h, const XMath::Line& line) {
    VR_MODEL_OR(false);
    return m->IntersectBox(line);
}
bool CMObjMgr::IntersectSphere(Handle<tagModel> h, const XMath::Line& line) {
    VR_MODEL_OR(false);
    return m->IntersectSphere(line);
}
bool CMObjMgr::IntersectDetail(Handle<tagModel> h, int level, const XMath::Line& line,
                               unsigned long* face, float* u, float* v, float* t) {
    VR_MODEL_OR(false);
    return m->IntersectDetail(level, line, face, u, v, t);
}
bool CMObjMgr::IntersectCollision(Handle<tagModel> h, const XMath::Line& line, float* t) {
    VR_MODEL_OR(false);
    return m->IntersectCollision(line, t);
}
// The model's result is passed on, unlike in most setters, so a negative code such as
// kModelNotImplemented reaches the caller.
int CMObjMgr::PlaneDistance(Handle<tagModel> h, const XMath::PlaneNormal& plane, float* distance) {
    VR_MODEL_OR(-1);
    return static_cast<int>(m->PlaneDistance(plane, distance));
}
int CMObjMgr::GetFogParam(Handle<tagModel> h, FogParam& out) {
    VR_MODEL_OR(-1);
    out = m->fog;
    return 0;
}
// Replaces all four fog values at once; to change one, read them with GetFogParam first.
int CMObjMgr::SetFogParam(Handle<tagModel> h, const FogParam& fog) {
    VR_MODEL_OR(-1);
    m->fog = fog;
    return 0;
}

#undef VR_MODEL_OR

}  // namespace Farhollow

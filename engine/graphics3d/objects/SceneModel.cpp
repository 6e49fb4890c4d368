// The scene model: frames, animation sets, detail levels, hit tests and fades.
#include "engine/graphics3d/objects/SceneModel.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/graphics3d/core/GeometryLocal.h"
#include "engine/graphics3d/models/Animation.h"
#include "engine/graphics3d/models/Frame.h"
#include "engine/graphics3d/objects/SceneFile.h"

namespace Farhollow {
namespace {

// Keeps a loaded scene alive: it poses frames, picks and draws a level, answers hit and distance
// queries and shares its meshes with copies. Changes to local matrices and to worldMatrix reach
// the frames' world matrices only in Update, so motion comes first, then Update, then Render or
// other calls that read world matrices. Placements name their frame by index into `frames`, so
// entries of that list are set to null rather than removed. Each placement with a handle accounts
// for one container reference, which GiveBackContainers returns for both Release and the
// destructor.
XMath::Vector3 TransformCoord(const XMath::Vector3& p, const XMath::Matrix& m) {
    const D3DXVECTOR3 in(p.x, p.y, p.z);
    const D3DXMATRIX dm = XMath::ToD3DX(m);
    D3DXVECTOR3 out;
    // The point is taken with w = 1, so the translation row applies, and the result is divided by
    // its w.
    D3DXVec3TransformCoord(&out, &in, &dm);
    return {out.x, out.y, out.z};
}

}  // namespace

CSceneModel::CSceneModel(CDCMgr& drawContainers) : CMObj(drawContainers) {
    kind = ModelKind_Scene;
}

// Also correct after Release, which leaves empty lists and a lone root, so nothing is freed twice.
CSceneModel::~CSceneModel() {
    GiveBackContainers();
    for (AnimationSet* set : animationSets) {
        set->Clear();
        delete set;
    }
    delete root;
}

void CSceneModel::GiveBackContainers() {
    for (auto& level : levels) {
        for (const MeshPlacement& p : level)
            if (!p.mesh.IsNull()) DrawContainers().DeleteContainer(p.mesh);
        // Emptying the list keeps a second call from returning the same references again. The
        // number of levels stays, so GetMaxLevel does not change.
        level.clear();
    }
    for (const MeshPlacement& p : detailMeshes)
        if (!p.mesh.IsNull()) DrawContainers().DeleteContainer(p.mesh);
    detailMeshes.clear();
}

long CSceneModel::Release() {
    if (root) {
        // The root stays; what hangs below and beside it goes.
        delete root->child;
        delete root->sibling;
        // Both links must be cleared, or the root would keep pointers to freed frames.
        root->child = nullptr;
        root->sibling = nullptr;
    }
    // Only the root is left alive; frames must not point at freed ones.
    for (Frame*& f : frames)
        if (f != root) f = nullptr;
    GiveBackContainers();
    worldMatrix = XMath::IdentityMatrix();
    for (AnimationSet* set : animationSets) {
        set->Clear();
        delete set;
    }
    animationSets.clear();
    return 0;
}

long CSceneModel::Load(const char* path) {
    if (!path) return kModelFail;
    const char* last = nullptr;
    // Restarts one character after each match to find the last one. ".scn" alone is refused,
    // "a.scn" passes, and a path without the extension leaves `last` null and goes on to the
    // loader.
    for (const char* p = std::strstr(path, ".scn"); p; p = std::strstr(p + 1, ".scn")) last = p;
    if (last == path) return kModelFail;
    return LoadSceneFile(*this, path);
}

long CSceneModel::Render(int level, const Camera& camera, RenderPriority priority,
                         RenderOperationFlag flag) {
    if (IsHidden()) return 0;
    if (level < 0 || static_cast<std::size_t>(level) >= levels.size()) return kModelFail;
    for (const MeshPlacement& p : levels[static_cast<std::size_t>(level)]) {
        XMath::Matrix world;
        // The result can be ignored: an invalid index still fills `world`, with the model's own
        // matrix.
        GetFrameWorldMatrix(p.frameIndex, world);
        DrawContainers().Render(*this, p.mesh, camera, world, priority, flag);
    }
    return 0;
}

long CSceneModel::CheckDetailParts(int) {
    // Hidden is tested first, so a failure means a visible model without detail meshes.
    if (IsHidden()) return 0;
    return detailMeshes.empty() ? kModelFail : 0;
}

// Null both for an index past the end, such as 0xFFFFFFFF, and for a frame freed by Release.
Frame* CSceneModel::ValidFrame(unsigned long frame) const {
    return frame < frames.size() ? frames[frame] : nullptr;
}

AnimationSet* CSceneModel::ValidSet(unsigned long animation) const {
    return animation < animationSets.size() ? animationSets[animation] : nullptr;
}

// The comparison is case-sensitive, and among frames of the same name the first in the list is
// found.
unsigned long CSceneModel::GetFrameIndex(const char* name) {
    if (!name) return kNoIndex;
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i] && std::strcmp(frames[i]->name, name) == 0) return i;
    return kNoIndex;
}

unsigned long CSceneModel::GetParentFrameIndex(unsigned long frame) {
    const Frame* f = ValidFrame(frame);
    if (!f || !f->parent) return kNoIndex;
    // The parent is looked up by name, so the rule for equal names in GetFrameIndex applies here
    // too.
    return GetFrameIndex(f->parent->name);
}

unsigned long CSceneModel::GetFrameWorldMatrix(unsigned long frame, XMath::Matrix& out) {
    if (const Frame* f = ValidFrame(frame)) {
        out = f->world;
        return frame;
    }
    out = worldMatrix;
    return kNoIndex;
}

unsigned long CSceneModel::GetFrameLocalMatrix(unsigned long frame, XMath::Matrix& out) {
    if (const Frame* f = ValidFrame(frame)) {
        out = f->local;
        return frame;
    }
    out = XMath::IdentityMatrix();
    return kNoIndex;
}

unsigned long CSceneModel::SetFrameLocalMatrix(unsigned long frame, const XMath::Matrix& matrix) {
    Frame* f = ValidFrame(frame);
    if (!f) return kNoIndex;
    // Only the local matrix changes; the world matrices of this frame and those below it follow in
    // the next Update.
    f->local = matrix;
    return frame;
}

void CSceneModel::ResetFrameLocalMatrix() {
    if (root) root->ResetLocal();
}

long CSceneModel::SetEffect(ModelEffectType type, float duration) {
    return ApplyEffect(type, duration, true);
}

long CSceneModel::UpdateEffect(float elapsed) { return AdvanceEffect(elapsed, true); }

long CSceneModel::SetAnimationTime(unsigned long animation, float time) {
    AnimationSet* set = ValidSet(animation);
    if (!set) return kModelFail;
    // The time is stored as well, so later updates continue from here. The tracks are evaluated
    // directly, whatever the state and the time scale.
    set->time = time;
    for (AnimationTrack* track : set->tracks) track->Evaluate(time);
    return 0;
}

long CSceneModel::UpdateAnimation(unsigned long animation, float elapsed) {
    AnimationSet* set = ValidSet(animation);
    if (!set) return kModelFail;
    set->Update(elapsed);
    return 0;
}

long CSceneModel::SetTimeScale(unsigned long animation, float scale) {
    AnimationSet* set = ValidSet(animation);
    if (!set) return kModelFail;
    set->timeScale = scale;
    return 0;
}

// The last parameter is unused.
long CSceneModel::SetAnimation(unsigned long animation, ModelAnimation mode, float) {
    AnimationSet* set = ValidSet(animation);
    if (!set) return kModelFail;
    if (mode == Animation_Play)
        set->state = AnimationSet::kPlaying;
    else if (mode == Animation_Pause)
        set->state = AnimationSet::kPaused;
    else
        set->time = 0;
    return 0;
}

unsigned long CSceneModel::GetAnimationIndex(const char* name) {
    if (!name) return kNoIndex;
    for (std::size_t i = 0; i < animationSets.size(); ++i)
        if (std::strcmp(animationSets[i]->name, name) == 0) return i;
    return kNoIndex;
}

void CSceneModel::UpdateMotion(float elapsed) {
    for (AnimationSet* set : animationSets) set->Update(elapsed);
}

void CSceneModel::Update() {
    // The model's matrix acts as the parent of the root, so moving the model moves every frame of
    // the tree.
    if (root) root->UpdateWorld(worldMatrix);
}

int CSceneModel::CheckLevel(float lodMetric, float distance, int level) {
    if (distance > fog.farEnd) return -1;
    if (levels.empty() || lodMetric < 0.0f) return 0;
    const std::size_t n = levelRanges.size();
    // A negative level means no current one and is treated as level 0.
    const std::size_t current = level < 0 ? 0 : static_cast<std::size_t>(level);
    if (current >= n) return -1;
    const auto holds = [lodMetric](const LevelRange& r) {
        return r.lower <= lodMetric && lodMetric <= r.upper;
    };
    // The current level is tried first, so it is kept where ranges overlap. With level 0 from 10
    // up and level 1 from 5 to 12, a metric of 11 keeps either one, while 8 moves level 0 to level
    // 1.
    if (holds(levelRanges[current])) return static_cast<int>(current);
    for (std::size_t i = 0; i < n; ++i)
        if (holds(levelRanges[i])) return static_cast<int>(i);
    // Reached when the metric falls into a gap between ranges. There is at least one range here,
    // since an empty list has already answered -1.
    return static_cast<int>(n) - 1;
}

int CSceneModel::GetMaxLevel() { return static_cast<int>(levels.size()) - 1; }

bool CSceneModel::HasDetailParts() { return !detailMeshes.empty(); }

bool CSceneModel::IntersectDetail(int level, const XMath::Line& line, unsigned long* face,
                                  float* u, float* v, float* t) {
    // The cast turns a negative level into a huge number, so one comparison refuses both ends.
    if (static_cast<unsigned>(level) >= levels.size()) return false;
    // `hit` and the caller's outputs are passed on from mesh to mesh and not reset in between.
    bool hit = false;
    for (const MeshPlacement& p : levels[static_cast<unsigned>(level)])
        DrawContainers().Intersect(p.mesh, line.origin, line.direction, &hit, face, u, v, t);
    return hit;
}

bool CSceneModel::IntersectCollision(const XMath::Line& line, float* t) {
    bool hit = false;
    unsigned long face = 0;
    float u = 0, v = 0, distance = 0;
    for (const MeshPlacement& p : detailMeshes)
        DrawContainers().Intersect(p.mesh, line.origin, line.direction, &hit, &face, &u, &v,
                                   &distance);
    // `t` is left untouched on a miss; face, u and v are dropped.
    if (hit && t) *t = distance;
    return hit;
}

long CSceneModel::PlaneDistance(const XMath::PlaneNormal& plane, float* distance) {
    // Stays at FLT_MAX when there are no detail meshes, and the call still answers 0.
    float best = FLT_MAX;
    for (const MeshPlacement& p : detailMeshes)
        best = std::fmin(best, DrawContainers().PlaneDistance(p.mesh, plane));
    if (distance) *distance = best;
    return 0;
}

long CSceneModel::PlaneDistance2(const XMath::PlaneNormal& plane, float limit,
                                 const XMath::Matrix& view, const XMath::Matrix& projection,
                                 float* distance) {
    float best = FLT_MAX;
    for (const MeshPlacement& p : detailMeshes) {
        XMath::Matrix world;
        GetFrameWorldMatrix(p.frameIndex, world);
        // Vectors are rows, so the factors apply from left to right: frame to world, then view,
        // then projection.
        const XMath::Matrix m = XMath::Multiply(XMath::Multiply(world, view), projection);
        const float d = DrawContainers().PlaneDistance2(p.mesh, plane, limit, m);
        if (d < best) best = d;
        // A distance of exactly 0 ends the search, and the remaining meshes are not asked.
        if (d == 0.0f) break;
    }
    if (distance) *distance = best;
    return 0;
}

void CSceneModel::ComputeBoundary() {
    const std::vector<MeshPlacement>* source = nullptr;
    if (!detailMeshes.empty())
        source = &detailMeshes;
    else if (!levels.empty() && !levels[0].empty())
        source = &levels[0];
    // Without meshes the old box and sphere stay, and Update is not run.
    if (!source) return;
    const XMath::Matrix saved = worldMatrix;
    // Clearing the translation row leaves rotation and scale. Update must follow, because the
    // boxes are placed with the frames' world matrices, not with worldMatrix itself.
    worldMatrix.m[3][0] = worldMatrix.m[3][1] = worldMatrix.m[3][2] = 0.0f;
    Update();
    XMath::Vector3 lo{FLT_MAX, FLT_MAX, FLT_MAX},
        hi{XMath::kMaxStart, XMath::kMaxStart, XMath::kMaxStart};
    for (const MeshPlacement& p : *source) {
        XMath::Vector3 bmin, bmax;
        if (DrawContainers().GetBoundaryBox(p.mesh, bmin, bmax) != 0) continue;
        XMath::Matrix world;
        GetFrameWorldMatrix(p.frameIndex, world);
        // Each bit of `corner` picks the maximum on one axis: 5 is binary 101, so max x, min y,
        // max z. All eight corners are needed because a rotation can make any of them the
        // outermost.
        for (int corner = 0; corner < 8; ++corner) {
            const XMath::Vector3 c{(corner & 1) ? bmax.x : bmin.x, (corner & 2) ? bmax.y : bmin.y,
                                   (corner & 4) ? bmax.z : bmin.z};
            const XMath::Vector3 q = TransformCoord(c, world);
            lo = {std::fmin(lo.x, q.x), std::fmin(lo.y, q.y), std::fmin(lo.z, q.z)};
            hi = {std::fmax(hi.x, q.x), std::fmax(hi.y, q.y), std::fmax(hi.z, q.z)};
        }
    }
    boundingBox.min = lo;
    boundingBox.max = hi;
    const XMath::Vector3 centre = (lo + hi) * 0.5f;
    boundingSphere.center = centre;
    // Half the diagonal of the box, so the sphere encloses it. A box from (-1, -2, -2) to (1, 2,
    // 2) has its centre at the origin and radius 3.
    boundingSphere.radius = std::sqrt(XMath::LengthSquared(hi - centre));
    worldMatrix = saved;
    // Puts the frames back in step with the restored matrix; without it they would stay at the
    // untranslated pose.
    Update();
}

long CSceneModel::GetFinalColor(XMath::Color& out) {
    out = FinalColorRule();
    return 0;
}

bool CSceneModel::IsVisible() { return !IsHidden(); }

// Expects a new model: the root is overwritten, frames and sets are appended, and levels are
// replaced without giving references back.
long CSceneModel::Copy(const CSceneModel& source) {
    CopyBase(source);
    if (source.root) {
        root = new Frame("SCENE_ROOT");
        source.root->CopyTo(*root);
        frames.reserve(source.frames.size());
        // Null entries are copied as null, so the frame indices in the shared placements still
        // fit.
        for (const Frame* f : source.frames) frames.push_back(f ? root->Find(f->name) : nullptr);
        for (const AnimationSet* s : source.animationSets) {
            auto* set = new AnimationSet();
            animationSets.push_back(set);
            set->Copy(*s);
            (void)set->Bind(*root);
        }
    }
    levelRanges = source.levelRanges;
    // Takes one reference per placement before the list is duplicated, so either model can be
    // released first. This model's manager is used, so the source's handles must be valid there.
    const auto share = [this](const std::vector<MeshPlacement>& list) {
        for (const MeshPlacement& p : list)
            if (!p.mesh.IsNull()) DrawContainers().AddRef(p.mesh);
        return list;
    };
    levels.clear();
    for (const auto& level : source.levels) levels.push_back(share(level));
    detailMeshes = share(source.detailMeshes);
    ComputeBoundary();
    return 0;
}

}  // namespace Farhollow

// A scene's model set, level sets, fog and the per-camera render pass.
#include "engine/graphics3d/objects/Scene.h"

#include <cfloat>
#include <cmath>
#include <map>
#include <set>

#include "engine/graphics3d/core/Camera.h"
#include "engine/graphics3d/core/Core.h"
#include "engine/graphics3d/core/GeometryLocal.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "engine/graphics3d/render/RenderDevice.h"
#include "engine/graphics3d/render/RenderDeviceLocal.h"
#include "engine/graphics3d/render/RenderTarget.h"

namespace Farhollow {

// Keeps a scene's models by handle and draws them for a camera. Handles are ordered by value,
// which also fixes the order in which models are visited. Rendering resolves each handle through
// the object manager, culls the model, asks it for a level, works out a distance alpha and then
// calls its Render. Levels are remembered under the camera's name, so each camera name has its own
// previous level to hand to CheckLevel. Fog distances live in the model itself, so scenes that
// hold the same model share them.
struct HandleOrder {
    bool operator()(Handle<tagModel> a, Handle<tagModel> b) const { return a.Value() < b.Value(); }
};

struct SceneRecord {
    std::map<std::string, std::map<Handle<tagModel>, int, HandleOrder>> levels;
    std::set<Handle<tagModel>, HandleOrder> objects;
    bool fogEnabled = false;
    bool collisionRender = false;
    bool backdrop = false;
    std::string name;
};

namespace {

using XMath::Matrix;
using XMath::TransformPoint;
using XMath::Vector3;

// With row vectors, the product applies a first and then b.
Matrix Product(const Matrix& a, const Matrix& b) {
    Matrix out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a.m[r][k] * b.m[k][c];
            out.m[r][c] = s;
        }
    return out;
}

CMObjMgr* ObjectManager() {
    Core* core = Core::getSingletonPtr();
    return core ? &core->GetObjectManager() : nullptr;
}

// The model of a handle, through the object manager's table.
CMObj* Resolve(Handle<tagModel> h) {
    // A class derived from CMObjMgr may name its protected members. The member pointer taken
    // through Access belongs to the base, so it can be called on a manager that is not an Access.
    struct Access : CMObjMgr {
        static CMObj* Get(CMObjMgr& manager, Handle<tagModel> handle) {
            CMObj* model = nullptr;
            (manager.*(&Access::GetMObjPtr))(handle, &model);
            return model;
        }
    };
    CMObjMgr* manager = ObjectManager();
    return manager ? Access::Get(*manager, h) : nullptr;
}

}  // namespace

CMScene::CMScene(const std::string& name) : record_(new SceneRecord) { record_->name = name; }
CMScene::~CMScene() { delete record_; }

int CMScene::AddObj(Handle<tagModel> model, bool fog) {
    if (model.IsNull()) return -1;
    record_->objects.insert(model);
    // Adding a handle again leaves the set as it is but still rewrites the fog switch.
    if (CMObj* m = Resolve(model)) m->fog.enable = fog;
    return 0;
}

int CMScene::RemoveObj(Handle<tagModel> model) {
    // As the levels stay, a model added again starts from its former level as the previous one.
    record_->objects.erase(model);
    return 0;
}

int CMScene::FogEnable(bool enable) {
    record_->fogEnabled = enable;
    return 0;
}

int CMScene::SetFogParam(Handle<tagModel> model, bool enable, const float* near,
                         const float* farBegin, const float* farEnd) {
    if (!record_->objects.count(model)) return -1;
    CMObj* m = Resolve(model);
    if (!m) return -1;
    m->fog.enable = enable;
    if (near) m->fog.near = *near;
    if (farBegin) m->fog.farBegin = *farBegin;
    if (farEnd) m->fog.farEnd = *farEnd;
    return 0;
}

void CMScene::EnableCollisionRender(bool enable) { record_->collisionRender = enable; }
void CMScene::EntitiesLog() {}
void CMScene::SetAsBackdrop(bool backdrop) { record_->backdrop = backdrop; }
bool CMScene::IsBackdrop() const { return record_->backdrop; }
const std::string& CMScene::GetName() const { return record_->name; }

int CMScene::GetLevel(Handle<tagModel> model, const std::string& levelSet) const {
    const auto& levels = record_->levels;
    if (levelSet.empty()) {
        for (const auto& [name, set] : levels) {
            auto found = set.find(model);
            // The first set that has the model decides, even when the level stored there is -1.
            if (found != set.end()) return found->second;
        }
        return -1;
    }
    auto set = levels.find(levelSet);
    if (set == levels.end()) return -1;
    auto found = set->second.find(model);
    return found == set->second.end() ? -1 : found->second;
}

void CMScene::SetLevel(Handle<tagModel> model, int level, const std::string& levelSet) {
    // Creates the level set and the entry when they do not exist yet; GetLevel uses find and adds
    // nothing.
    record_->levels[levelSet][model] = level;
}

int CMScene::Render(Camera& camera) {
    const unsigned long start = MillisecondClock();
    SceneRecord& r = *record_;
    RenderTarget* target = camera.GetRenderTarget();
    const bool cube = target && target->GetType() == RenderTargetType_TextureCube;
    Matrix view = camera.GetView();
    // Clearing the translation before the inverse is taken puts the camera at the origin in both
    // matrices, so camera movement does not shift a backdrop.
    if (r.backdrop) view.m[3][0] = view.m[3][1] = view.m[3][2] = 0;
    const Matrix world = XMath::MatrixInverse(view);
    const Matrix& projection = camera.GetProjection();
    const std::string& name = camera.GetName();
    const float nearClip = camera.GetNearClip();

    // An orthogonal camera draws no models, but the time and object count below are still
    // reported.
    if (!camera.IsOrthogonal()) {
        for (Handle<tagModel> h : r.objects) {
            CMObj* m = Resolve(h);
            if (!m) continue;
            const int previous = GetLevel(h, name);
            const Vector3 center = TransformPoint(m->boundingSphere.center, m->worldMatrix);
            const float radius = m->boundingSphere.radius;
            Vector3 v{0, 0, 0};
            // A cube target looks in all directions, so the frustum of a single view must not cull
            // for it.
            if (!cube && !camera.GetFrustum().TestSphere(view, center, radius, v)) {
                // Writing only on a change avoids entries for models this camera has not yet seen.
                if (previous != -1) SetLevel(h, -1, name);
                continue;
            }
            v = TransformPoint(center, view);
            // The first argument shrinks with depth: a projection scale of 2 gives 0.2 at depth 10
            // and 0.05 at depth 40.
            const int level = m->CheckLevel(projection.m[1][1] / v.z, v.z, previous);
            if (level != previous) SetLevel(h, level, name);
            if (level == -1) continue;

            float alpha = 1.0f;
            const FogParam& fog = m->fog;
            if (r.fogEnabled && fog.enable) {
                if (v.z > fog.farBegin) {
                    // With farBegin 80 and farEnd 100, depth 95 gives 5 / 20 = 0.25.
                    alpha = (fog.farEnd - v.z) / (fog.farEnd - fog.farBegin);
                    // Written as a negated test so that NaN also becomes 0. Equal far distances
                    // divide a negative number by zero and end up here as well.
                    if (!(alpha > 0)) alpha = 0;
                    if (alpha > 1) alpha = 1;
                } else if (fog.near > 0 && v.z - radius < fog.near + nearClip) {
                    float d;
                    if (m->HasDetailParts()) {
                        // Places the camera in the model's space: row 2 is its z axis and row 3
                        // its position. The axis is normalized below because the model's scale can
                        // change its length.
                        const Matrix local = Product(world, XMath::MatrixInverse(m->worldMatrix));
                        Vector3 forward{-local.m[2][0], -local.m[2][1], -local.m[2][2]};
                        const float length = std::sqrt(forward.x * forward.x + forward.y * forward.y +
                                                       forward.z * forward.z);
                        if (length > 0) forward = {forward.x / length, forward.y / length, forward.z / length};
                        const XMath::PlaneNormal plane(forward, {local.m[3][0], local.m[3][1], local.m[3][2]});
                        // If the call leaves this value untouched, d is cut to fog.near below and
                        // the model stays opaque.
                        float out = FLT_MAX;
                        m->PlaneDistance2(plane, fog.near + nearClip, view, projection, &out);
                        d = out - nearClip;
                    } else {
                        // Distance from the near clip plane to the closest point of the sphere.
                        // Depth 6, radius 3 and near clip 1 give 2; with fog.near 4 alpha is 0.5,
                        // halved to 0.25 for a scene model.
                        d = v.z - radius - nearClip;
                    }
                    if (fog.near < d) d = fog.near;
                    alpha = d / fog.near;
                    if (!(alpha > 0)) alpha = 0;
                    // Scene models fade in twice as late as billboards and particles.
                    if (alpha != 1.0f && m->kind == ModelKind_Scene) alpha *= 0.5f;
                }
            }
            // IsVisible must be asked after the new alpha is set and the visibility updated, or it
            // would answer for the previous state.
            m->SetDistanceAlpha(alpha);
            m->UpdateVisibility();
            if (m->IsVisible()) {
                if (r.backdrop)
                    m->Render(level, camera, Priority_0, RenderOperationFlag_IgnoreTranslation);
                else
                    m->Render(level, camera, Priority_1, RenderOperationFlag_None);
            }
        }
    }
    if (Core* core = Core::getSingletonPtr()) {
        RenderDevice& device = core->GetRenderDevice();
        device.AddSceneRenderTime(MillisecondClock() - start);
        // Counts the handles in the set, including culled models and handles that no longer
        // resolve.
        device.AddSceneObjNum(static_cast<unsigned long>(r.objects.size()));
    }
    return 0;
}

}  // namespace Farhollow

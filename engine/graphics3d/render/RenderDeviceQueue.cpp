// Camera registration, queuing operations, merging dynamic geometry and the device's effects.
#include <cstring>
#include <vector>

#include "engine/graphics3d/core/Camera.h"
#include "engine/graphics3d/effect/CompiledEffect.h"
#include "engine/graphics3d/effect/Shader.h"
#include "engine/graphics3d/material/Material.h"
#include "engine/graphics3d/render/GpuBuffers.h"
#include "engine/graphics3d/render/RenderDeviceLocal.h"
#include "platform/win32/GameTime.h"

namespace Farhollow {

// Keeps one set of twelve queues per registered camera name, fills them with draw operations and
// folds neighbouring dynamic draws together before they are issued. Registration touches two
// containers that must stay in step: the map that owns the queue sets and the multimap that gives
// the drawing order. Queue finds its set by camera name, so a camera has to be registered before
// its operations are accepted. OptimizeQueue later walks one such queue in drawing order, and the
// setup calls at the end load the three effects into shaders held by the record.
unsigned long MillisecondClock() { return timeGetTime(); }

CameraQueueSet::CameraQueueSet() {
    for (RenderQueue*& queue : queues) queue = nullptr;
    for (RenderQueue*& queue : queues) queue = new RenderQueue();
}

// The set owns its queues; copying is deleted in the class, so each queue is freed once.
CameraQueueSet::~CameraQueueSet() {
    for (RenderQueue* queue : queues) delete queue;
}

// The name is the key, not the object's address: a second camera of the same name keeps the first
// one's queues and priority.
void RenderDevice::AddCamera(const Camera& camera, unsigned long priority) {
    RenderDeviceRecord& r = *record_;
    const std::string& name = camera.GetName();
    if (r.cameraQueues.count(name)) return;
    r.cameraQueues[name] = new CameraQueueSet();
    // A multimap inserts after the entries of equal key: registration order among equals.
    r.cameraPriorities.emplace(priority, name);
}

void RenderDevice::DeleteCamera(const Camera& camera) {
    RenderDeviceRecord& r = *record_;
    const std::string& name = camera.GetName();
    auto found = r.cameraQueues.find(name);
    if (found == r.cameraQueues.end()) return;
    // The map holds plain pointers, so erasing the entry would not free the queue set.
    delete found->second;
    r.cameraQueues.erase(found);
    for (auto it = r.cameraPriorities.begin(); it != r.cameraPriorities.end(); ++it) {
        if (it->second == name) {
            // AddCamera stores one priority entry per name, so the first match is the whole job;
            // the erased iterator may not be advanced, hence the break.
            r.cameraPriorities.erase(it);
            break;
        }
    }
}

// Matrix, colour and light pointers are copied into the operation, while camera and material are
// kept as pointers and must still exist when the queue is drawn. To tie several draws to one
// occlusion result, pass the first call's return value on: the first call with null returns A, the
// later ones with A store it and return A again.
RenderOperation* RenderDevice::Queue(RenderPhase phase, unsigned int phasePass,
                                     RenderPriority priority, const Camera* camera,
                                     const XMath::Matrix* world, const SubMesh* subMesh,
                                     const Material* material, int technique, unsigned int pass,
                                     Light* const* lights, unsigned int lightCount,
                                     const XMath::Color& color, unsigned long flags,
                                     RenderOperation* reference) {
    RenderDeviceRecord& r = *record_;
    if (!camera || !world || !subMesh) return reference;
    auto found = r.cameraQueues.find(camera->GetName());
    if (found == r.cameraQueues.end()) return reference;
    // Priority 1 in phase 2 lands in queue 1 + 3 x 2 = 7 of 0 to 11.
    RenderQueue* queue = found->second->queues[priority + kRenderPriorityCount * phase];

    // The sort key takes the texture handle without its low 16 bits, so 0x00050003 sorts as 5.
    // Without a material a default handle stands in. The depth key next to it uses the camera's
    // view as it is now; moving the camera afterwards does not re-sort the operation.
    const Handle<tagModelTexture> colorMap =
        material ? material->GetColorTexture() : Handle<tagModelTexture>();
    RenderOperation& op =
        queue->Append(TechniqueSortKey(technique, pass), colorMap.Value() >> 16,
                      DepthSortKey(subMesh->center, camera->GetView(), static_cast<uint32_t>(flags)));
    op.primitiveType = D3DPT_TRIANGLELIST;
    op.flags = static_cast<uint32_t>(flags);
    op.camera = camera;
    op.world = *world;
    op.vertexBuffer = subMesh->vertexBuffer;
    op.baseVertexIndex = subMesh->baseVertexIndex;
    op.minVertexIndex = subMesh->minVertexIndex;
    op.vertexCount = subMesh->vertexCount;
    op.indexBuffer = subMesh->indexBuffer;
    op.startIndex = subMesh->startIndex;
    op.primitiveCount = subMesh->primitiveCount;
    op.material = material;
    op.phasePass = phasePass;
    op.technique = technique;
    op.pass = pass;
    op.lightCount = 0;
    if (lights) {
        // Light slots past the count are not written here, so readers must stop at lightCount.
        op.lightCount = lightCount > 4 ? 4 : lightCount;
        for (uint32_t i = 0; i < op.lightCount; ++i) op.lights[i] = lights[i];
    }
    op.color = color;
    op.occlusionReference = reference;
    op.occlusionTested = false;
    op.visiblePixels = 0;
    return reference ? reference : &op;
}

namespace {

// Indexed draws are left out because indices appended behind other vertices would have to be
// rebased.
bool Mergeable(const RenderOperation& op) {
    return op.vertexBuffer && op.vertexBuffer->IsDynamic() == 1 && !op.indexBuffer;
}

// The matrices are compared bit by bit: 0.0 against -0.0 counts as different, which costs a merge
// but not a wrong picture. Materials are compared by content, so two equal objects can share a
// draw; an operation without a material does not merge.
bool SameDraw(const RenderOperation& head, const RenderOperation& op) {
    return op.primitiveType == head.primitiveType && op.flags == head.flags &&
           op.camera == head.camera &&
           std::memcmp(&op.world, &head.world, sizeof op.world) == 0 &&
           head.material && op.material && head.material->Equals(*op.material) &&
           op.phasePass == head.phasePass && op.technique == head.technique &&
           op.pass == head.pass && op.color.r == head.color.r && op.color.g == head.color.g &&
           op.color.b == head.color.b && op.color.a == head.color.a;
}

}  // namespace

// Walks the operations in drawing order and lets a head absorb the matching ones after it. A null
// order means queue order; with reverse and three operations the slots are 2, 1, 0. A head of 6
// vertices and 2 triangles that takes one of 3 and 1 ends with 9 and 3.
void RenderDevice::OptimizeQueue(RenderQueue* queue, const uint32_t* order, bool reverse) {
    const RenderDeviceRecord& r = *record_;
    const int32_t count = queue->GetCount();
    RenderOperation* head = nullptr;
    std::vector<uint8_t> copy;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t slot = order ? static_cast<int32_t>(order[reverse ? count - 1 - k : k])
                                   : (reverse ? count - 1 - k : k);
        RenderOperation& op = queue->At(slot);
        // Zero marks an operation already absorbed by a head; Direct3D's own primitive types start
        // at 1.
        if (op.primitiveType == 0) continue;
        const bool mergeable = Mergeable(op);
        // The sums are made in 64 bits so that large counts cannot wrap past the limits. With a
        // vertex limit of 65535, 65000 + 535 still merges and 65000 + 536 does not.
        if (head && mergeable && SameDraw(*head, op) &&
            uint64_t{head->vertexCount} + op.vertexCount <= r.maxVertexIndex &&
            uint64_t{head->primitiveCount} + op.primitiveCount <= r.maxPrimitiveCount) {
            VertexBuffer* source = op.vertexBuffer;
            const uint32_t vertices = source->GetVertexCount();
            const auto* bytes = static_cast<const uint8_t*>(source->GetSystemCopy());
            if (source == head->vertexBuffer && bytes) {
                // Appending a buffer to itself: its copy may move while it grows.
                copy.assign(bytes, bytes + size_t{vertices} * source->GetStride());
                bytes = copy.data();
            }
            if (bytes && vertices) head->vertexBuffer->Append(bytes, vertices);
            head->vertexCount += op.vertexCount;
            head->primitiveCount += op.primitiveCount;
            op.primitiveType = 0;
            continue;
        }
        // Anything that can never merge leaves the head in place.
        if (mergeable && op.primitiveType == D3DPT_TRIANGLELIST) head = &op;
    }
}

namespace {

// The shader is passed by reference so that a new one lands in the record's field. It is made
// before loading and stays there after a failed load, so a later call reuses it.
long LoadInto(RenderDevice* device, Shader*& shader, const std::string& file, bool reportFailure) {
    if (!shader) shader = new Shader(device);
    if (LoadCompiledEffect(shader, file, true) != 0) return reportFailure ? E_FAIL : 0;
    ReadEffectAnnotations(shader);
    return 0;
}

}  // namespace

long RenderDevice::SetupGlobalEffect(const std::string& file) {
    return LoadInto(this, record_->globalEffect, file, false);
}
long RenderDevice::SetupPhaseEffect(const std::string& file) {
    return LoadInto(this, record_->phaseEffect, file, false);
}
long RenderDevice::SetupEffect(const std::string& file) {
    return LoadInto(this, record_->modelEffect, file, true);
}

}  // namespace Farhollow

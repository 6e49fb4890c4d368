// The engine core's side of the render device, for tests: camera registration, the effects, the
// option flags that the render options will set, and the private steps of drawing.
#pragma once

#include "engine/graphics3d/render/RenderDevice.h"
#include "engine/graphics3d/render/RenderDeviceLocal.h"

namespace Farhollow {

// Static forwarders that add no checks of their own. The members that use the record dereference
// record_ directly, so it must exist when they are called.
struct RenderDeviceTestAccess {
    // Gives the live record, not a copy: a change made through it changes the device.
    static RenderDeviceRecord& Record(RenderDevice& d) { return *d.record_; }
    static void AddCamera(RenderDevice& d, const Camera& c, unsigned long priority) {
        d.AddCamera(c, priority);
    }
    static void DeleteCamera(RenderDevice& d, const Camera& c) { d.DeleteCamera(c); }
    static long SetupGlobalEffect(RenderDevice& d, const std::string& f) {
        return d.SetupGlobalEffect(f);
    }
    static long SetupPhaseEffect(RenderDevice& d, const std::string& f) {
        return d.SetupPhaseEffect(f);
    }
    static long SetupEffect(RenderDevice& d, const std::string& f) { return d.SetupEffect(f); }
    static void OptimizeQueue(RenderDevice& d, RenderQueue* q, const uint32_t* order, bool reverse) {
        d.OptimizeQueue(q, order, reverse);
    }
    static bool BindParameters(RenderDevice& d, const RenderOperation* op) {
        return d.BindParameters(op);
    }
    static void ClearShaderState(RenderDevice& d) { d.ClearShaderState(); }
    static bool SetVertexShaderConstant(RenderDevice& d, uint32_t first, const float* data,
                                        uint32_t count) {
        return d.SetVertexShaderConstant(first, data, count);
    }
    static bool SetStageTexture(RenderDevice& d, uint32_t stage, IDirect3DBaseTexture9* t) {
        return d.SetStageTexture(stage, t);
    }
    // The queue of a registered camera.
    static RenderQueue* GetQueue(RenderDevice& d, const std::string& camera, RenderPhase phase,
                                 RenderPriority priority) {
        // Looks up with find, not the index operator, so that asking for an unknown camera gives
        // null and does not add an entry for it.
        auto& queues = d.record_->cameraQueues;
        auto found = queues.find(camera);
        // The queues lie in one flat array, grouped by phase. If there were 4 priorities, phase 2
        // with priority 1 would be at 1 + 4 * 2 = 9.
        return found == queues.end()
                   ? nullptr
                   : found->second->queues[priority + kRenderPriorityCount * phase];
    }
    // What the render options will do: the flags, the shared dynamic buffer and the query.
    static void EnableOcclusionQuery(RenderDevice& d) {
        RenderDeviceRecord& r = *d.record_;
        // The query is created once and reused by later calls. The flag follows the pointer, so
        // occlusion queries stay off when no query could be made.
        if (!r.occlusionQuery) r.device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &r.occlusionQuery);
        r.occlusionQueryEnabled = r.occlusionQuery != nullptr;
    }
    static void MakeDynamicVertexBuffer(RenderDevice& d, uint32_t bytes) {
        RenderDeviceRecord& r = *d.record_;
        // An existing buffer is kept even if a different size is asked for, and the recorded size
        // changes only when a creation succeeds, so it keeps matching the buffer.
        if (!r.dynamicVertexBuffer &&
            r.device->CreateVertexBuffer(bytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0,
                                         D3DPOOL_DEFAULT, &r.dynamicVertexBuffer, nullptr) == D3D_OK)
            r.dynamicVertexBufferSize = bytes;
        // Runs on every call, so repeating the call rewinds an existing buffer to its start.
        r.dynamicVertexBufferOffset = 0;
    }
};

}  // namespace Farhollow

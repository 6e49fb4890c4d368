// Drawing a frame: the cameras in priority order, each target bound and cleared, each queue
// sorted, merged and drawn through the phase and model effects, with occlusion queries and the
// shared dynamic vertex buffer; then every queue is cleared.
#include <cstring>

#include "engine/graphics3d/core/Camera.h"
#include "engine/graphics3d/core/EngineServices.h"
#include "engine/graphics3d/effect/Shader.h"
#include "engine/graphics3d/material/Material.h"
#include "engine/graphics3d/render/GpuBuffers.h"
#include "engine/graphics3d/render/RenderDeviceLocal.h"
#include "engine/graphics3d/render/RenderTarget.h"
#include "platform/d3d9/d3dx9.h"

namespace Farhollow {
namespace {

// Turns the queued operations into device calls and keeps the frame's statistics. Execute
// publishes the counters, lets the glare state capture, runs RenderScene and then the glare chain.
// RenderScene nests its state: the global effect around the frame, a phase effect for each queue,
// then a technique group and pass of the model effect, each changed only when the next operation
// differs from what is current. Statistics, effects, queues and the shared vertex buffer all live
// in the device record. The queues must be filled before Execute, because RenderScene leaves them
// empty.
const char* const kPhaseNames[kRenderPhaseCount] = {
    "Phase_Opacity", "Phase_Transparency", "Phase_AdditiveTransparency", "Phase_Overwrite"};

// Stands for no pass selected yet; pass numbers are compared with it, so the first operation
// selects its pass.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Gives null for a missing shader or one without entries, so callers need only test the effect.
ID3DXEffect* FirstEffect(Shader* shader) {
    return shader && shader->GetEffectCount() > 0 ? shader->GetEffectEntry(0).effect : nullptr;
}

// A colour component as a byte: clamped, then rounded to nearest.
uint32_t ColorByte(float c) {
    if (c >= 1.0f) return 255;
    if (c <= 0.0f) return 0;
    // Adding one half before truncation rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128.
    return static_cast<uint32_t>(c * 255.0f + 0.5f);
}

// Builds a left-handed view from the origin along one axis, so it holds rotation only. The face
// must be 0 to 5, since it indexes both tables unchecked.
XMath::Matrix CubeFaceView(unsigned face) {
    static const D3DXVECTOR3 kLook[6] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                         {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
    // The two Y faces look along the usual up axis, and an up vector parallel to the view
    // direction gives no usable matrix, so they take -Z and +Z instead.
    static const D3DXVECTOR3 kUp[6] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1},
                                       {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
    const D3DXVECTOR3 eye(0, 0, 0);
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &kLook[face], &kUp[face]);
    XMath::Matrix out;
    std::memcpy(out.m, view.m, sizeof out.m);
    return out;
}

}  // namespace

// Packs the bytes as Direct3D's A8R8G8B8 colour. Clamping keeps a component out of its neighbour's
// bits: a = 1, r = 0.5, g = 0, b = 1 gives 0xFF8000FF.
uint32_t ClearColorArgb(const XMath::Color& c) {
    return ColorByte(c.a) << 24 | ColorByte(c.r) << 16 | ColorByte(c.g) << 8 | ColorByte(c.b);
}

void RenderDevice::Execute() {
    RenderDeviceRecord& r = *record_;
    const unsigned long start = MillisecondClock();
    r.bindParameterTime = r.bindTransformTime = r.bindMaterialTime = r.bindLightTime =
        r.bindSamplerTime = 0;
    r.drawPrimitiveCallCount = r.drawTriangleCount = r.techniqueChangeCount = 0;
    r.queuedOperations = r.executedOperations = r.queryGetDataTime = 0;
    // The accumulators gather between two calls of Execute. Their totals are published here and
    // restarted at zero, so the published values stay steady until the next frame.
    r.queueTime = r.queueTimeAccumulator;
    r.queueTimeAccumulator = 0;
    r.sceneRenderTime = r.sceneRenderTimeAccumulator;
    r.sceneRenderTimeAccumulator = 0;
    r.sceneObjNum = r.sceneObjNumAccumulator;
    r.sceneObjNumAccumulator = 0;
    ++r.executeCallCount;
    // Capture runs only when glare is enabled, and has to come before the scene is drawn. If it
    // fails, the frame is drawn without the glare chain.
    const bool glare = r.glare.glareEnabled && r.glare.Capture();
    ClearShaderState();
    RenderScene();
    if (glare) {
        // A failing step leaves its target as it was; the chain carries on.
        GlareState& g = r.glare;
        // The order matters, as later steps work on the results of earlier ones.
        g.ScaleDownScene();
        g.ExtractBrightPass();
        g.BlurStarSource();
        g.ScaleDownBloomSource();
        g.BlurBloom();
        g.BuildGlarePasses();
        if (FAILED(g.ComposeFinalScene(r.finalOutScene))) return;
    }
    // The effects' End has returned the device to its fixed stages: no shader stays set.
    r.executeTime = MillisecondClock() - start;
}

// Steps through the eight outputs and wraps from 7 to 0.
void RenderDevice::ChangeFinalOutScene() { record_->finalOutScene = (record_->finalOutScene + 1) % 8; }

const std::string& RenderDevice::GetFinalOutScene() const {
    // Indexed by the same number that is handed to ComposeFinalScene, so the order of the names
    // must follow the meaning of that number.
    static const std::string kNames[8] = {"Complete Scene", "Glare Off", "Scene Scaled",
                                          "Bright Pass",    "Star Source", "Bloom Source",
                                          "Star",           "Bloom"};
    return kNames[record_->finalOutScene & 7];
}

// Draws every queue of the known cameras, then clears the queues. Most failures cost a single
// operation or queue; without a device or a working global effect the drawing is skipped
// altogether, but the clearing at the end still happens.
void RenderDevice::RenderScene() {
    RenderDeviceRecord& r = *record_;
    IDirect3DDevice9* device = r.device;
    ID3DXEffect* global = FirstEffect(r.globalEffect);
    ID3DXEffect* phaseFx = FirstEffect(r.phaseEffect);
    Shader* model = r.modelEffect;
    SceneLookup* scene = GetEngineServices().scene;
    UINT passes = 0;
    bool globalBegun = false;
    bool ready = device && global && SUCCEEDED(global->SetTechnique("Global_NoEffect"));
    if (ready) {
        // Remembered apart from ready: if Begin succeeds and Pass fails, nothing is drawn, yet End
        // is still owed.
        globalBegun = SUCCEEDED(global->Begin(&passes, 3));
        ready = globalBegun && SUCCEEDED(global->Pass(0));
    }

    if (ready) {
        IDirect3DSurface9* keptTarget = nullptr;
        IDirect3DSurface9* keptDepth = nullptr;
        // Both getters add a reference, which is released after the last camera. The depth getter
        // also fails when no depth surface is bound, and null then records that.
        if (FAILED(device->GetRenderTarget(0, &keptTarget))) keptTarget = nullptr;
        if (FAILED(device->GetDepthStencilSurface(&keptDepth))) keptDepth = nullptr;
        const auto bindKept = [&] {
            // Target 0 may not be set to null in Direct3D 9, so without a kept target the binding
            // is left alone. A null depth surface is allowed.
            if (!keptTarget) return;
            device->SetRenderTarget(0, keptTarget);
            device->SetDepthStencilSurface(keptDepth);
        };

        // Remembers the last cull mode across all cameras. This starting value is taken as the
        // device's current one, so no state is set until an operation differs from it.
        DWORD cullMode = 3;
        RenderTarget* previousTarget = nullptr;
        // Null is a valid target, the one bound when the frame began, so a separate flag is needed
        // to tell the first camera from one that follows a null target.
        bool anyPrevious = false;
        int currentGroup = -1;
        bool modelBegun = false;
        uint32_t currentModelPass = kNone;
        bool phaseBegun = false;
        // Ends the model technique at most once for each begin. currentGroup is left to the
        // caller, which sets it to -1 when the next operation must begin its group again.
        const auto endModel = [&] {
            if (model && modelBegun) model->EndTechnique();
            modelBegun = false;
        };

        for (const auto& [priority, name] : r.cameraPriorities) {
            auto found = r.cameraQueues.find(name);
            Camera* camera = scene ? scene->FindCamera(name) : nullptr;
            // A name the core does not know draws nothing; its queues are cleared below.
            if (found == r.cameraQueues.end() || !camera) continue;
            CameraQueueSet& set = *found->second;
            int32_t total = 0;
            // Sums all twelve queues. A camera with nothing queued still has its target bound and
            // cleared below, but skips sorting and drawing.
            for (RenderQueue* q : set.queues) total += q->GetCount();
            RenderTarget* target = camera->GetRenderTarget();
            unsigned faces = 1;
            unsigned long clearFlags = 0;
            XMath::Color clearColor{0, 0, 0, 0};
            float clearZ = 1.0f;
            unsigned long clearStencil = 0;
            const bool cube = target && target->GetType() == RenderTargetType_TextureCube;
            // A camera that shares the previous camera's target skips this block; its clear flags
            // stay 0, so it draws over the earlier picture instead of erasing it.
            if (!anyPrevious || target != previousTarget) {
                D3DVIEWPORT9 viewport{};
                if (!target) {
                    bindKept();
                } else if (target->GetType() == 0 || target->GetType() == 1) {
                    if (target->Apply(0, 0, 0) != 0) bindKept();
                    // Setting colour target 0 resets the device's viewport to the whole surface,
                    // so the target's own viewport must follow Apply.
                    if (target->GetViewport(viewport) == 0) device->SetViewport(&viewport);
                } else if (cube) {
                    r.renderingCubeFace = true;
                    faces = 6;
                    if (target->GetViewport(viewport) == 0) device->SetViewport(&viewport);
                }
                if (target) target->GetClearParam(clearFlags, clearColor, clearZ, clearStencil);
                previousTarget = target;
                anyPrevious = true;
            }

            for (unsigned face = 0; face < faces; ++face) {
                // faces is 6 only when the cube has just become the target. Each face gets its
                // view and binding before the clear and the draws that depend on them.
                if (cube && faces == 6) {
                    r.cubeFaceView = CubeFaceView(face);
                    target->Apply(0, face, 0);
                }
                if (clearFlags)
                    device->Clear(0, nullptr, clearFlags, ClearColorArgb(clearColor), clearZ,
                                  clearStencil);
                if (total == 0) continue;
                for (int p = 0; p < kRenderPriorityCount; ++p) {
                    for (int phase = 0; phase < kRenderPhaseCount; ++phase) {
                        if (phaseBegun) {
                            phaseFx->End();
                            phaseBegun = false;
                        }
                        // Priority is the outer loop, so all phases of priority 0 are drawn before
                        // any of priority 1. The queues are stored by phase first: priority 1 in
                        // phase 2 is index 1 + 3 * 2 = 7.
                        RenderQueue* queue = set.queues[p + kRenderPriorityCount * phase];
                        const int32_t count = queue->GetCount();
                        // Counted before merging and occlusion, and once for each cube face, so
                        // this can exceed the number of operations appended.
                        r.queuedOperations += static_cast<unsigned long>(count);
                        if (count == 0) continue;
                        const auto renderPhase = static_cast<RenderPhase>(phase);
                        const uint32_t* ranks = queue->SortForPhase(renderPhase);
                        const bool reverse = RenderQueue::DrawnInReverse(renderPhase);
                        // Only the two blended phases are merged. It happens after sorting because
                        // it works on the drawing order, given by the ranks and the direction.
                        if (renderPhase == Phase_Transparency ||
                            renderPhase == Phase_AdditiveTransparency)
                            OptimizeQueue(queue, ranks, reverse);
                        // If the phase technique cannot begin, this queue is passed over and the
                        // next phase is tried.
                        if (!phaseFx || FAILED(phaseFx->SetTechnique(kPhaseNames[phase])) ||
                            FAILED(phaseFx->Begin(&passes, 3)))
                            continue;
                        phaseBegun = true;
                        // Starting without a pass makes the first operation select one, which also
                        // ends a model technique left open by the phase before.
                        uint32_t currentPhasePass = kNone;
                        bool issueQueries = false;

                        for (int32_t k = 0; k < count; ++k) {
                            // Reversal walks the ranks from the back: with 5 operations, k = 0
                            // reads rank 4 and k = 4 reads rank 0. Without ranks the position
                            // itself is the slot.
                            const int32_t at = reverse ? count - 1 - k : k;
                            RenderOperation& op =
                                queue->At(ranks ? static_cast<int32_t>(ranks[at]) : at);
                            if (op.primitiveType == 0) continue;
                            const RenderOperation* ref = op.occlusionReference;
                            // Skips only on proof: the referred operation must have been tested
                            // and have shown no pixel. An untested one leaves this operation
                            // drawn, and visiblePixels, which Clear does not reset, is read only
                            // behind that flag.
                            if (ref && ref->occlusionTested && ref->visiblePixels == 0) continue;
                            ++r.executedOperations;
                            if (op.phasePass != currentPhasePass) {
                                // The model technique is ended before the phase pass changes, so
                                // that it is begun again on top of the new phase state.
                                if (currentGroup != -1) {
                                    endModel();
                                    currentGroup = -1;
                                }
                                // On failure currentPhasePass keeps its old value, so the next
                                // operation tries the pass again.
                                if (FAILED(phaseFx->Pass(op.phasePass))) continue;
                                currentPhasePass = op.phasePass;
                                // Queries are issued only for opaque queues, from the moment one
                                // enters phase pass 0 or 2 until that queue is finished.
                                if (r.occlusionQueryEnabled && renderPhase == Phase_Opacity &&
                                    (op.phasePass == 0 || op.phasePass == 2))
                                    issueQueries = true;
                            }
                            if (op.technique == -1 || !model) continue;
                            if (op.technique != currentGroup) {
                                if (currentGroup != -1) endModel();
                                // Cleared before the attempt, so a group that fails to begin is
                                // not taken for the current one and the next operation tries
                                // again.
                                currentGroup = -1;
                                if (FAILED(model->SelectTechniqueGroup(op.technique)) ||
                                    FAILED(model->BeginTechnique()))
                                    continue;
                                ++r.techniqueChangeCount;
                                currentGroup = op.technique;
                                modelBegun = true;
                                // Pass numbers belong to their group: pass 0 of the new group must
                                // be selected even if pass 0 of the old one was current.
                                currentModelPass = kNone;
                                ClearShaderState();
                            }
                            if (op.pass != currentModelPass) {
                                const TechniqueGroup& group = model->GetTechniqueGroup(
                                    static_cast<uint32_t>(model->GetCurrentGroup()));
                                // A model shader can hold several effects; the group says which of
                                // them contains its technique.
                                ID3DXEffect* effect =
                                    model->GetEffectEntry(static_cast<uint32_t>(group.effectIndex)).effect;
                                // A technique that was already ended, or a pass that fails, costs
                                // this operation, and the reset group makes the next one begin its
                                // technique again.
                                if (!modelBegun || FAILED(effect->Pass(op.pass))) {
                                    endModel();
                                    currentGroup = -1;
                                    continue;
                                }
                                currentModelPass = op.pass;
                            }
                            const unsigned long bindStart = MillisecondClock();
                            BindParameters(&op);
                            r.bindParameterTime += MillisecondClock() - bindStart;
                            // An operation without a material is culled counter-clockwise.
                            const auto cull = static_cast<DWORD>(
                                op.material ? op.material->GetCullMode() : Cull_CounterClockwise);
                            if (cull != cullMode) {
                                device->SetRenderState(D3DRS_CULLMODE, cull);
                                cullMode = cull;
                            }
                            VertexBuffer* vb = op.vertexBuffer;
                            if (!vb || FAILED(device->SetVertexDeclaration(vb->GetDeclarationObject()))) {
                                endModel();
                                continue;
                            }
                            const uint32_t stride = vb->GetStride();
                            if (vb->IsDynamic() != 1) {
                                if (FAILED(device->SetStreamSource(0, vb->GetBuffer(), 0, stride))) {
                                    endModel();
                                    continue;
                                }
                            } else if (r.dynamicVertexBufferSize != 0) {
                                const uint32_t bytes = vb->GetVertexCount() * stride;
                                uint32_t offset;
                                DWORD lockFlags;
                                // Dynamic vertices are appended to one shared buffer while they
                                // fit and the device can use stream offsets. With size 65536 and
                                // offset 60000, 4000 bytes go at 60000; the next 4000 find only
                                // 1536 left and start again at 0.
                                if (r.streamOffsetEnabled &&
                                    r.dynamicVertexBufferSize - r.dynamicVertexBufferOffset >= bytes) {
                                    offset = r.dynamicVertexBufferOffset;
                                    // Promises Direct3D that vertices of earlier draws are left
                                    // alone, so the lock need not wait for them. This holds
                                    // because the offset lies past everything written since the
                                    // last discard.
                                    lockFlags = D3DLOCK_NOOVERWRITE;
                                } else if (r.dynamicVertexBufferSize >= bytes) {
                                    offset = 0;
                                    // Discarding gives fresh storage while pending draws keep the
                                    // old contents, so writing from 0 cannot disturb them.
                                    lockFlags = D3DLOCK_DISCARD;
                                } else {
                                    endModel();  // larger than the shared buffer: not drawn
                                    continue;
                                }
                                void* locked = nullptr;
                                if (FAILED(r.dynamicVertexBuffer->Lock(offset, bytes, &locked, lockFlags))) {
                                    endModel();
                                    continue;
                                }
                                if (bytes) std::memcpy(locked, vb->GetSystemCopy(), bytes);
                                if (FAILED(r.dynamicVertexBuffer->Unlock()) ||
                                    FAILED(device->SetStreamSource(0, r.dynamicVertexBuffer, offset, stride))) {
                                    endModel();
                                    continue;
                                }
                                // Moved on only after the copy and binding succeeded. Both
                                // branches above ensure offset + bytes is at most the buffer size,
                                // so the unsigned subtraction in the fit test cannot wrap.
                                r.dynamicVertexBufferOffset = offset + bytes;
                            }
                            IDirect3DQuery9* query = issueQueries ? r.occlusionQuery : nullptr;
                            bool queryBegun = false;
                            HRESULT drawn;
                            if (op.indexBuffer) {
                                // Bound before the query is issued, so a failure here leaves no
                                // query open.
                                if (FAILED(device->SetIndices(op.indexBuffer->GetBuffer()))) {
                                    endModel();
                                    continue;
                                }
                                queryBegun = query && SUCCEEDED(query->Issue(D3DISSUE_BEGIN));
                                drawn = device->DrawIndexedPrimitive(
                                    static_cast<D3DPRIMITIVETYPE>(op.primitiveType),
                                    op.baseVertexIndex, op.minVertexIndex, op.vertexCount,
                                    op.startIndex, op.primitiveCount);
                            } else {
                                queryBegun = query && SUCCEEDED(query->Issue(D3DISSUE_BEGIN));
                                // Without indices the draw starts at vertex 0, and the base and
                                // minimum vertex indices are not used.
                                drawn = device->DrawPrimitive(
                                    static_cast<D3DPRIMITIVETYPE>(op.primitiveType), 0,
                                    op.primitiveCount);
                            }
                            // Issued even when the draw failed, because a begun query must be
                            // ended before its result can be read.
                            if (queryBegun) query->Issue(D3DISSUE_END);
                            ++r.drawPrimitiveCallCount;
                            r.drawTriangleCount += op.primitiveCount;
                            if (FAILED(drawn)) endModel();
                            // The same query object serves every tested draw, so its result has to
                            // be read before the next one begins. The result is also needed at
                            // once by later operations that refer to this one.
                            if (queryBegun) {
                                const unsigned long waitStart = MillisecondClock();
                                DWORD pixels = 0;
                                HRESULT got;
                                // S_FALSE means the result is still pending. The flush flag sends
                                // the queued commands to the GPU, without which the loop could
                                // wait forever; a lost device returns an error and ends it.
                                while ((got = query->GetData(&pixels, sizeof pixels,
                                                             D3DGETDATA_FLUSH)) == S_FALSE) {
                                }
                                // An error is no evidence of invisibility: draw what refers to it.
                                op.visiblePixels = SUCCEEDED(got) ? pixels : 1;
                                op.occlusionTested = true;
                                r.queryGetDataTime += MillisecondClock() - waitStart;
                            }
                        }
                    }
                    // Both effects are closed after the last phase of each priority, so the next
                    // priority starts with nothing begun.
                    if (currentGroup != -1) {
                        endModel();
                        currentGroup = -1;
                    }
                    if (phaseBegun) {
                        phaseFx->End();
                        phaseBegun = false;
                    }
                }
            }
            // Waits until all six faces are drawn, because the sub-levels are made from level 0.
            // With nothing queued they are not refilled.
            if (cube && faces == 6 && total != 0) target->UpdateMipMap();
            r.renderingCubeFace = false;
        }
        // The kept depth surface goes back with the kept target even when it is none: a
        // camera's target must not leave its own depth surface bound behind the frame.
        if (keptTarget) {
            device->SetRenderTarget(0, keptTarget);
            device->SetDepthStencilSurface(keptDepth);
            // Balances the reference taken by GetRenderTarget; one left over would make a later
            // device reset fail.
            keptTarget->Release();
        }
        // Released outside the test above, since a depth surface may have been obtained even when
        // the target was not.
        if (keptDepth) keptDepth->Release();
    }
    if (globalBegun) global->End();

    // Operations point into models that may close before the next frame: the queues are
    // emptied whether or not the frame could be drawn.
    for (const auto& [priority, name] : r.cameraPriorities) {
        // Looks only for the queues and not for the camera, so operations queued under a name the
        // scene does not know are dropped as well.
        auto found = r.cameraQueues.find(name);
        if (found == r.cameraQueues.end()) continue;
        for (RenderQueue* q : found->second->queues) q->Clear();
    }
}

}  // namespace Farhollow

// Turning a draw container's sub-meshes into render operations: the phase from the material and
// the object's alpha, the technique group from the material's technique name, and per pass a
// Z-fill operation, an unlit or hemisphere-lit one, and operations lit by the nearest point
// lights.
#include <cstdlib>
#include <new>

#include "engine/graphics3d/core/Camera.h"
#include "engine/graphics3d/core/EngineServices.h"
#include "engine/graphics3d/effect/Shader.h"
#include "engine/graphics3d/material/Material.h"
#include "engine/graphics3d/models/DrawContainer.h"
#include "engine/graphics3d/render/RenderDeviceLocal.h"
#include "engine/graphics3d/render/RenderTarget.h"

namespace Farhollow {
namespace {

// The phase pass by phase and column: Z-fill, after a Z-fill with Z-fill on, the same with it
// off, any other pass.
constexpr uint32_t kPhasePass[kRenderPhaseCount][4] = {
    {0, 1, 2, 3}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}};
// Indexed by phase: the flag a pass must carry to be drawn in it. The 0 would match no pass, which
// is why the test in RenderMesh leaves out Phase_Overwrite.
constexpr int kPhaseUseFlag[kRenderPhaseCount] = {PassFlag_Opacity, PassFlag_Transparency,
                                                  PassFlag_AdditiveTransparency, 0};
// An operation carries at most four lights.
constexpr int kMaxOperationLights = 4;

}  // namespace

// Walks the container's attribute ranges, and for each one fills a SubMesh, picks a phase,
// resolves the material's technique group and passes its operations to Queue. A range that fails a
// step is skipped and the others go on, so the result is 0 even when nothing was queued. Without a
// container or a model effect there are no ranges, and only the elapsed time is added. Without a
// scene no lit operation is queued.
long RenderDevice::RenderMesh(const RenderObject& object, const CDrawContainer* container,
                              const Camera& camera, const XMath::Matrix& world,
                              RenderPriority priority, RenderOperationFlag flags) {
    RenderDeviceRecord& r = *record_;
    const unsigned long start = MillisecondClock();
    const RenderTarget* target = camera.GetRenderTarget();
    const bool cube = target && target->GetType() == RenderTargetType_TextureCube;
    Shader* shader = r.modelEffect;
    SceneLookup* scene = GetEngineServices().scene;
    const uint32_t ranges = container && shader ? container->GetNumAttributeRanges() : 0;
    const AttributeRange* table = ranges ? container->GetAttributeRanges() : nullptr;
    Material* materials = ranges ? container->GetMaterials() : nullptr;
    const uint32_t materialCount = ranges ? container->GetNumMaterials() : 0;
    const float radius = object.GetBoundingRadius();
    int previousPhase = -1;

    for (uint32_t i = 0; i < ranges; ++i) {
        const AttributeRange& range = table[i];
        // The attribute id indexes the material array, so a range naming a material that does not
        // exist is left out.
        if (range.AttribId >= materialCount) continue;
        SubMesh sub;
        sub.vertexBuffer = container->GetVertexBuffer();
        sub.baseVertexIndex = 0;
        sub.minVertexIndex = range.VertexStart;
        sub.vertexCount = range.VertexCount;
        sub.indexBuffer = container->GetIndexBuffer();
        // Faces are triangles of three indices: a range starting at face 100 starts at index 300.
        sub.startIndex = range.FaceStart * 3;
        sub.primitiveCount = range.FaceCount;
        sub.center = *container->GetCenter();
        const XMath::Color color = object.GetFinalColor();
        Material& material = materials[range.AttribId];

        int phase;
        // This priority overrides both the material's blend mode and the object's alpha.
        if (priority == Priority_2) {
            phase = Phase_Overwrite;
        } else {
            switch (material.GetBlendMode()) {
                case Blend_Opacity:
                    // An opaque material on a partly faded object, say with alpha 0.5, has to be
                    // blended and so moves to the transparent phase.
                    phase = color.a < 1.0f ? Phase_Transparency : Phase_Opacity;
                    break;
                case Blend_Transparency: phase = Phase_Transparency; break;
                case Blend_AdditiveTransparency: phase = Phase_AdditiveTransparency; break;
                // An unknown mode follows the previous sub-mesh; without one it queues nothing.
                default: phase = previousPhase; break;
            }
        }
        if (phase < 0) continue;
        previousPhase = phase;
        const auto renderPhase = static_cast<RenderPhase>(phase);

        // The flag is cleared after the rebuild, so later sub-meshes and draws sharing this
        // material reuse the name until it is marked dirty again.
        if (material.IsAutoTechniqueName() && material.IsTechniqueDirty()) {
            material.BuildAutoTechniqueName();
            material.ClearTechniqueDirty();
        }
        std::string name = material.GetTechniqueName();
        // The suffix goes on a local copy, so the material keeps its plain name for targets that
        // are not cube maps.
        if (cube) name += "_RGBE";
        // Two steps: the name gives a group, then that group is resolved for the device's pixel
        // shader level. A negative result from either skips the sub-mesh.
        const int found = shader->FindTechniqueGroup(name.c_str());
        const int technique =
            found < 0 ? -1
                      : shader->ResolveTechniqueGroup(found, static_cast<unsigned>(r.pixelShaderLevel));
        if (technique < 0) continue;
        const TechniqueGroup& group = shader->GetTechniqueGroup(static_cast<uint32_t>(technique));

        // Binds the arguments that stay the same for the whole sub-mesh, leaving the phase pass,
        // the effect pass, the lights and the reference to vary.
        const auto queue = [&](uint32_t phasePass, const PassInfo& pass, Light* const* lights,
                               uint32_t lightCount, RenderOperation* reference) {
            return Queue(renderPhase, phasePass, priority, &camera, &world, &sub, &material,
                         technique, static_cast<uint32_t>(pass.index), lights, lightCount, color,
                         flags, reference);
        };

        // Holds the Z-fill operation or, without one, the first unlit or hemisphere operation of
        // this sub-mesh. Later operations are given it, so the order of the passes in the group
        // matters.
        RenderOperation* reference = nullptr;
        for (const PassInfo& pass : group.passes) {
            if (pass.flags & PassFlag_ZFill) {
                if (r.zFillPassEnabled && renderPhase == Phase_Opacity)
                    reference = Queue(Phase_Opacity, kPhasePass[Phase_Opacity][0], priority,
                                      &camera, &world, &sub, &material, technique,
                                      static_cast<uint32_t>(pass.index), nullptr, 0, color,
                                      flags, nullptr);
                // A Z-fill pass never goes on to the lighting code, even when Z-fill is off or the
                // phase is not the opaque one.
                continue;
            }
            if (renderPhase != Phase_Overwrite && !(pass.flags & kPhaseUseFlag[renderPhase]))
                continue;
            // For the opaque phase, a pass marked as following the Z-fill goes to phase pass 1
            // with Z-fill on and 2 with it off, and an unmarked one to 3. In the two transparent
            // phases the marked passes get 0 and the others 1.
            const int column =
                (pass.flags & PassFlag_AfterZFill) ? (r.zFillPassEnabled ? 1 : 2) : 3;
            const uint32_t phasePass = kPhasePass[renderPhase][column];

            // A material that excludes hemisphere light draws the passes flagged for that case,
            // without lights. For other materials those passes are skipped entirely, point lights
            // included.
            if (material.IsExcludeLight(LightType_Hemisphere)) {
                if (pass.flags & PassFlag_NoHemisphereLight) {
                    RenderOperation* op = queue(phasePass, pass, nullptr, 0, reference);
                    if (!reference) reference = op;
                }
            } else if (pass.flags & PassFlag_NoHemisphereLight) {
                continue;
            } else if (pass.hemisphereLights != 0 && scene &&
                       scene->GetLightCount(LightType_Hemisphere) > 0) {
                Light* first = scene->GetLight(LightType_Hemisphere, 0);
                // Only the scene's first hemisphere light is used. If it is inactive the operation
                // is still queued, with a null entry in a list of one.
                Light* lights[1] = {first->IsActive() ? first : nullptr};
                RenderOperation* op = queue(phasePass, pass, lights, 1, reference);
                if (!reference) reference = op;
            }

            const uint32_t pointCount = scene ? scene->GetLightCount(LightType_Point) : 0;
            if (material.IsExcludeLight(LightType_Point) || pass.pointLights <= 0 ||
                pointCount == 0)
                continue;
            // The key array belongs to the device record and is reused between calls, growing only
            // when the scene has more point lights than before. The result of realloc is checked
            // before it replaces the pointer, as a failure leaves the old block valid.
            if (r.sortKeyCapacity < pointCount) {
                float* grown = static_cast<float*>(std::realloc(r.sortKeys, sizeof(float) * pointCount));
                if (!grown) throw std::bad_alloc();
                r.sortKeys = grown;
                r.sortKeyCapacity = pointCount;
            }
            // Up to 256 lights fit on the stack. More need a heap array, which is deleted at the
            // end of the pass.
            Light* kept[256];
            Light** keptLights = pointCount <= 256 ? kept : new Light*[pointCount];
            uint32_t keptCount = 0;
            for (uint32_t l = 0; l < pointCount; ++l) {
                Light* light = scene->GetLight(LightType_Point, l);
                if (!light->IsActive()) continue;
                XMath::Vector3 position;
                float lightRange = 0;
                if (light->GetPosition(position) != 0 || light->GetRange(lightRange) != 0)
                    continue;
                // Row 3 of the world matrix is its translation, so distances are measured from the
                // object's origin.
                const float dx = position.x - world.m[3][0], dy = position.y - world.m[3][1],
                            dz = position.z - world.m[3][2];
                const float d2 = dx * dx + dy * dy + dz * dz;
                // Works on squares and so needs no root. With a light range of 3 and a bounding
                // radius of 4, the light is kept while its distance is below 5, as 9 + 16 = 25.
                if (d2 - lightRange * lightRange - radius * radius < 0) {
                    // Key and light are stored at the same index, so the ranks from the sorter can
                    // be used directly on keptLights.
                    r.sortKeys[keptCount] = d2;
                    keptLights[keptCount++] = light;
                }
            }
            if (keptCount > 0) {
                const uint32_t* order = r.lightSorter.Sort(r.sortKeys, keptCount).GetRanks();
                const uint32_t perOperation =
                    pass.pointLights > kMaxOperationLights ? kMaxOperationLights
                                                           : static_cast<uint32_t>(pass.pointLights);
                // With 10 lights kept and 4 per operation, a splitting pass queues operations of
                // 4, 4 and 2 lights, while any other pass queues one with the first 4 in sorted
                // order. The step is at least 1, because passes with no point lights were skipped
                // above.
                const uint32_t total = (pass.flags & PassFlag_SplitPointLights)
                                           ? keptCount
                                           : (keptCount < perOperation ? keptCount : perOperation);
                for (uint32_t g = 0; g < total; g += perOperation) {
                    Light* lights[kMaxOperationLights];
                    const uint32_t n = total - g < perOperation ? total - g : perOperation;
                    for (uint32_t k = 0; k < n; ++k) lights[k] = keptLights[order[g + k]];
                    // The returned operation is dropped, so a point-lit operation never becomes
                    // the reference.
                    queue(phasePass, pass, lights, n, reference);
                }
            }
            if (keptLights != kept) delete[] keptLights;
        }
    }
    r.queueTimeAccumulator += MillisecondClock() - start;
    return 0;
}

}  // namespace Farhollow

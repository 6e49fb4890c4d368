// The render queue: every draw of a frame is recorded as a RenderOperation in the queue of its
// camera, phase and priority, then sorted by the phase's rules, merged, drawn and cleared.
//
// A queue keeps its operations in pages of 128 that are never moved or freed before the queue is
// destroyed, so a pointer to an operation stays valid for the whole frame (operations refer to
// each other for occlusion). Three flat key arrays (technique, material, depth) run beside the
// slots; the radix sorter turns them into a drawing order. Pages come from the engine's pool,
// the page table and the key arrays from the C heap; exhaustion throws std::bad_alloc.
#pragma once

#include <cstdint>

#include "engine/graphics3d/TessarineApi.h"
#include "engine/graphics3d/core/Geometry.h"
#include "platform/opcode/RadixSort.h"

class Camera;

namespace Farhollow {

class Material;
class Light;
class VertexBuffer;
class IndexBuffer;

enum RenderPhase : int32_t {
    Phase_Opacity = 0,
    Phase_Transparency = 1,
    Phase_AdditiveTransparency = 2,
    Phase_Overwrite = 3,
};
constexpr int kRenderPhaseCount = 4;

enum RenderPriority : int32_t { Priority_0 = 0, Priority_1 = 1, Priority_2 = 2 };
constexpr int kRenderPriorityCount = 3;

// Bit 0: the camera's translation is ignored (backdrops at infinite distance). Every bit takes
// part in the merge comparison.
enum RenderOperationFlag : uint32_t {
    RenderOperationFlag_None = 0,
    RenderOperationFlag_IgnoreTranslation = 1,
};

// One sub-mesh as queued, copied by value; the centre serves only the depth key.
struct SubMesh {
    VertexBuffer* vertexBuffer = nullptr;
    int32_t baseVertexIndex = 0;
    uint32_t minVertexIndex = 0;
    uint32_t vertexCount = 0;
    IndexBuffer* indexBuffer = nullptr;  // null: a non-indexed draw
    uint32_t startIndex = 0;
    uint32_t primitiveCount = 0;
    XMath::Vector3 center{0, 0, 0};
};

struct RenderOperation {
    // Direct3D primitive type: 4 (triangle list) when queued; 0 marks an empty or merged slot.
    uint32_t primitiveType;
    uint32_t flags;  // RenderOperationFlag bits
    const Camera* camera;
    XMath::Matrix world;
    VertexBuffer* vertexBuffer;
    int32_t baseVertexIndex;
    uint32_t minVertexIndex;
    uint32_t vertexCount;
    IndexBuffer* indexBuffer;
    uint32_t startIndex;
    uint32_t primitiveCount;
    const Material* material;
    uint32_t phasePass;
    int32_t technique;  // technique group of the model effect; -1: not drawn
    uint32_t pass;
    Light* lights[4];
    uint32_t lightCount;
    XMath::Color color;  // bound as BLENDFACTOR
    RenderOperation* occlusionReference;  // null: always drawn
    bool occlusionTested;
    uint32_t visiblePixels;
};

class TESSARINE_API RenderQueue {
  public:
    static constexpr int32_t kPageSize = 128;
    static constexpr int32_t kInitialPages = 32;
    static constexpr int32_t kInitialPageTable = 128;

    RenderQueue();
    ~RenderQueue();
    RenderQueue(const RenderQueue&) = delete;
    RenderQueue& operator=(const RenderQueue&) = delete;

    // The next slot (grown when full), counted; the caller fills it and writes its keys.
    RenderOperation& Append(uint32_t techniqueKey, uint32_t materialKey, float depthKey);
    // Ends a frame: every used slot back to its cleared state, count 0.
    void Clear();

    int32_t GetCount() const { return count_; }
    int32_t GetCapacity() const { return capacity_; }
    int32_t GetPageCount() const { return pageCount_; }
    int32_t GetPageTableCapacity() const { return pageTableCapacity_; }
    RenderOperation& At(int32_t index) { return pages_[index / kPageSize][index % kPageSize]; }
    uint32_t GetTechniqueKey(int32_t index) const { return techniqueKeys_[index]; }
    uint32_t GetMaterialKey(int32_t index) const { return materialKeys_[index]; }
    float GetDepthKey(int32_t index) const { return depthKeys_[index]; }

    // Sorts by the phase's rules and returns the ranks in sorted order (null for
    // Phase_Overwrite, drawn in queue order). Transparency is drawn from the last rank.
    const uint32_t* SortForPhase(RenderPhase phase);
    static bool DrawnInReverse(RenderPhase phase) { return phase == Phase_Transparency; }
    IceCore::RadixSort& GetSorter() { return sorter_; }

  private:
    void Grow();

    RenderOperation** pages_ = nullptr;
    uint32_t* techniqueKeys_ = nullptr;
    uint32_t* materialKeys_ = nullptr;
    float* depthKeys_ = nullptr;
    int32_t pageTableCapacity_ = 0;
    int32_t pageCount_ = 0;
    int32_t count_ = 0;
    int32_t previousCount_ = 0;
    int32_t capacity_ = 0;
    IceCore::RadixSort sorter_;
};

// The sort keys of an operation.
TESSARINE_API uint32_t TechniqueSortKey(int32_t technique, uint32_t pass);
// The view-space depth of a point; with the translation ignored, V43 is left out.
TESSARINE_API float DepthSortKey(const XMath::Vector3& center, const XMath::Matrix& view,
                                 uint32_t flags);

}  // namespace Farhollow

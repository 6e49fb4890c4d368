// Draw containers: pieces of drawable geometry with their materials (meshes of scene files,
// sprites), owned and shared by reference count through the manager CDCMgr, found again by a
// 32-bit id and reached by handles.
//
// The manager owns every registered container and destroys it; a container is registered
// exactly when the id map holds its id with a handle that resolves to it. Operations on a bad
// (null, stale, out-of-range) handle answer the results their comments give; nothing is logged.
// Single-threaded.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/graphics3d/TessarineApi.h"
#include "engine/graphics3d/core/Geometry.h"
#include "engine/graphics3d/models/Handle.h"
#include "engine/graphics3d/render/RenderQueue.h"

class Camera;

namespace Farhollow {

class Material;
class VertexBuffer;
class IndexBuffer;

// What drawing needs of the model object that shows a container: its final colour (alpha
// already multiplied by its effect and distance alphas) and the radius of its bounding sphere.
class TESSARINE_API RenderObject {
  public:
    virtual XMath::Color GetFinalColor() const = 0;
    virtual float GetBoundingRadius() const = 0;

  protected:
    ~RenderObject() = default;
};

// One draw range of a container (the layout of D3DXATTRIBUTERANGE).
struct AttributeRange {
    uint32_t AttribId;  // index into the container's materials
    uint32_t FaceStart;
    uint32_t FaceCount;
    uint32_t VertexStart;
    uint32_t VertexCount;
};

constexpr long kContainerNotImplemented = static_cast<long>(static_cast<int32_t>(0x80004001u));
constexpr long kContainerFail = static_cast<long>(static_cast<int32_t>(0x80004005u));

class TESSARINE_API CDrawContainer {
  public:
    enum Kind : int32_t { Kind_Mesh = 0, Kind_Sprite = 1 };

    virtual ~CDrawContainer();
    // The remaining reference count; a kind frees its data at 0.
    virtual uint32_t Release();
    // Reads the container's data. Base: E_NOTIMPL.
    virtual long Load(unsigned long format, const void* data, const char* basePath,
                      unsigned long* consumed, bool collisionOnly);
    virtual long Reserved();
    virtual unsigned long GetNumVertices() const;
    virtual unsigned long GetNumFaces() const;
    virtual VertexBuffer* GetVertexBuffer() const = 0;
    virtual IndexBuffer* GetIndexBuffer() const = 0;
    virtual uint32_t GetNumAttributeRanges() const = 0;
    virtual const AttributeRange* GetAttributeRanges() const = 0;
    virtual uint32_t GetNumMaterials() const = 0;
    virtual Material* GetMaterials() const = 0;
    virtual void GetBoundaryBox(XMath::Vector3& min, XMath::Vector3& max) const;
    // Base: false.
    virtual bool Intersect(const XMath::Vector3& origin, const XMath::Vector3& direction,
                           bool* hit, unsigned long* face, float* u, float* v, float* t) const;
    // Base: the largest float.
    virtual float PlaneDistance(const XMath::PlaneNormal& plane) const;
    virtual float PlaneDistance2(const XMath::PlaneNormal& plane, float limit,
                                 const XMath::Matrix& m) const;
    virtual void ComputeBoundingBox() = 0;
    virtual const XMath::Vector3* GetCenter() const;
    // Base: E_NOTIMPL for both.
    virtual long Render(const RenderObject& object, const Camera& camera,
                        const XMath::Matrix& world, const void* instances,
                        RenderPriority priority, RenderOperationFlag flags);
    virtual long Render(const RenderObject& object, const Camera& camera,
                        const XMath::Matrix& world, RenderPriority priority,
                        RenderOperationFlag flags);
    // Base: nothing.
    virtual void SetMaterial(const Material& source);

    int32_t kind;
    uint32_t id = 0xFFFFFFFFu;  // all bits set until registered
    XMath::Vector3 boundingBox[2] = {{0, 0, 0}, {0, 0, 0}};  // model-space min, max
    XMath::Vector3 center = {0, 0, 0};  // world-space depth-sort point, set when rendered
    std::string name;
    uint32_t refCount = 0;

  protected:
    explicit CDrawContainer(Kind containerKind) : kind(containerKind) {}
    CDrawContainer(const CDrawContainer&) = delete;
    CDrawContainer& operator=(const CDrawContainer&) = delete;
};

// The id of a container name: a running hash of its unsigned bytes with their sum in the top 8.
TESSARINE_API uint32_t MakeContainerID(const char* name);

struct DrawContainerManagerRecord;

class TESSARINE_API CDCMgr {
  public:
    CDCMgr();
    // Release, then frees the record.
    ~CDCMgr();
    CDCMgr(const CDCMgr&) = delete;
    CDCMgr& operator=(const CDCMgr&) = delete;

    long Init();
    // Destroys every registered container whatever its count; the manager stays usable. 0.
    long Release();

    // Registers the container under the id of its name. When that id is taken, the registered
    // container gains the reference and `container` stays the caller's. A name longer than 259
    // characters is refused (null handle; the container stays the caller's).
    Handle<tagDrawContainer> AddContainer(CDrawContainer* container);
    // A mesh record: u32 total size (stored in *size), u32 id, the name (format 0: a 32-byte
    // field; format 1: zero-terminated, at most 259 characters), the mesh body. `data` holds at
    // least the total size its first word gives, and at least 8 bytes. A known id gains a
    // reference without reading. Null handle when the record does not read.
    Handle<tagDrawContainer> LoadMesh(unsigned long format, const void* data,
                                      const char* basePath, unsigned long* size,
                                      bool collisionOnly);
    // A new sprite container named `texture` + "_" + a process-wide counter in lower-case hex,
    // holding `count` quads of six floats (u0, v0, u1, v1, width, height). Null handle when the
    // texture cannot be made.
    Handle<tagDrawContainer> LoadSprite(const char* texture, const float* quads,
                                        unsigned long count);
    // Sprites clone into a new container with its own material and quads. Meshes cannot be
    // cloned (null handle); nor can a name already registered.
    Handle<tagDrawContainer> Clone(Handle<tagDrawContainer> handle);
    // Drops one reference; the container goes at 0. 0, or E_FAIL for a bad handle.
    long DeleteContainer(Handle<tagDrawContainer> handle);
    // E_FAIL for a bad handle; else the container's result.
    long Render(const RenderObject& object, Handle<tagDrawContainer> handle, const Camera& camera,
                const XMath::Matrix& world, RenderPriority priority, RenderOperationFlag flags);
    long Render(const RenderObject& object, Handle<tagDrawContainer> handle, const Camera& camera,
                const XMath::Matrix& world, const void* instances, RenderPriority priority,
                RenderOperationFlag flags);
    // Copies the name and its terminator; 260 bytes always suffice. E_FAIL for a bad handle.
    long GetName(Handle<tagDrawContainer> handle, char* out);
    unsigned long GetNumVertices(Handle<tagDrawContainer> handle);
    unsigned long GetNumFaces(Handle<tagDrawContainer> handle);
    long GetBoundaryBox(Handle<tagDrawContainer> handle, XMath::Vector3& min, XMath::Vector3& max);
    // 0 for a bad handle, else the new count.
    unsigned long AddRef(Handle<tagDrawContainer> handle);
    bool Intersect(Handle<tagDrawContainer> handle, const XMath::Vector3& origin,
                   const XMath::Vector3& direction, bool* hit, unsigned long* face, float* u,
                   float* v, float* t);
    float PlaneDistance(Handle<tagDrawContainer> handle, const XMath::PlaneNormal& plane);
    float PlaneDistance2(Handle<tagDrawContainer> handle, const XMath::PlaneNormal& plane,
                         float limit, const XMath::Matrix& m);
    void SetMaterial(Handle<tagDrawContainer> handle, const Material& material);
    // For the model collider; null for a bad handle.
    CDrawContainer* GetContainer(Handle<tagDrawContainer> handle);

  private:
    // The shared registration; `load` is the kind's loading step (may be null).
    template <class LoadStep>
    Handle<tagDrawContainer> Register(uint32_t key, CDrawContainer* container, LoadStep load);
    CDrawContainer* Resolve(Handle<tagDrawContainer> handle);

    DrawContainerManagerRecord* record_;
};

}  // namespace Farhollow

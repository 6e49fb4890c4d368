// The draw container base and the manager: registration by id, reference counts, forwarding.
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/graphics3d/core/MemoryPool.h"
#include "engine/graphics3d/models/DrawContainer.h"
#include "engine/graphics3d/models/MeshContainer.h"
#include "engine/graphics3d/models/SpriteContainer.h"

namespace Farhollow {

// Keeps draw containers alive by reference count and forwards calls to them through handles. The
// handle table maps a handle to a container pointer and the id map maps an id to a handle;
// Register and DeleteContainer change the two together. Adding, loading and cloning lead to
// Register, which stores the container, runs its loading step, computes its bounding box and
// counts the first reference. The forwarding methods resolve the handle first and answer a fixed
// result when that fails. The base container's methods supply defaults for kinds that do not
// override them.
CDrawContainer::~CDrawContainer() = default;
// Leaves refCount alone. DeleteContainer takes the 0 as no references left, so a kind that counts
// references must override this.
uint32_t CDrawContainer::Release() { return 0; }
// The result is negative, so Register treats a kind without its own Load as a failed load and
// destroys it.
long CDrawContainer::Load(unsigned long, const void*, const char*, unsigned long*, bool) {
    return kContainerNotImplemented;
}
long CDrawContainer::Reserved() { return kContainerNotImplemented; }
unsigned long CDrawContainer::GetNumVertices() const { return 0; }
unsigned long CDrawContainer::GetNumFaces() const { return 0; }
void CDrawContainer::GetBoundaryBox(XMath::Vector3& min, XMath::Vector3& max) const {
    min = boundingBox[0];
    max = boundingBox[1];
}
// The output arguments are left unwritten.
bool CDrawContainer::Intersect(const XMath::Vector3&, const XMath::Vector3&, bool*,
                               unsigned long*, float*, float*, float*) const {
    return false;
}
// The largest float reads as farther than any real distance; the manager gives the same answer for
// a bad handle.
float CDrawContainer::PlaneDistance(const XMath::PlaneNormal&) const { return FLT_MAX; }
float CDrawContainer::PlaneDistance2(const XMath::PlaneNormal&, float,
                                     const XMath::Matrix&) const {
    return FLT_MAX;
}
// Points at the member itself, so it follows later changes and lasts only as long as the
// container.
const XMath::Vector3* CDrawContainer::GetCenter() const { return &center; }
long CDrawContainer::Render(const RenderObject&, const Camera&, const XMath::Matrix&,
                            const void*, RenderPriority, RenderOperationFlag) {
    return kContainerNotImplemented;
}
long CDrawContainer::Render(const RenderObject&, const Camera&, const XMath::Matrix&,
                            RenderPriority, RenderOperationFlag) {
    return kContainerNotImplemented;
}
void CDrawContainer::SetMaterial(const Material&) {}

// For "ab" the hash goes 0x61, then 0x6162, and the sum is 0xC3, giving 0xC3006162. Bytes are read
// unsigned so that characters above 127 do not subtract.
uint32_t MakeContainerID(const char* name) {
    uint32_t h = 0, s = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        h = (h << 8) + *p;
        s += *p;
        // Keeps h within 24 bits: it is either below 0x800000 or reduced below 0xFFF9D7. The next
        // shift by 8 therefore loses nothing, and the top byte stays free for the sum.
        if (h & 0xFF800000u) h %= 0xFFF9D7u;
    }
    // Only the low 8 bits of the sum survive the shift.
    return h | (s << 24);
}

// The table holds plain pointers, so dropping an entry does not destroy its container; the
// manager's methods delete it themselves.
struct DrawContainerManagerRecord {
    HandleTable<tagDrawContainer, CDrawContainer*> table;
    std::map<uint32_t, Handle<tagDrawContainer>> byId;
};

namespace {
// Process-wide, as the names they make must never repeat.
uint32_t g_cloneCounter = 0;
uint32_t g_spriteCounter = 0;
constexpr std::size_t kMaxContainerNameLength = 259;
}  // namespace

CDCMgr::CDCMgr() {
    // The record is built by placement new in a block from EngineAllocate, so the destructor has
    // to run its destructor by hand and return the block with EngineRelease; a plain delete would
    // not match.
    void* block = EngineAllocate(sizeof(DrawContainerManagerRecord));
    record_ = new (block) DrawContainerManagerRecord();
}

CDCMgr::~CDCMgr() {
    // Must come before the record is destroyed, as the containers are found through its map and
    // table.
    Release();
    record_->~DrawContainerManagerRecord();
    EngineRelease(record_);
}

long CDCMgr::Init() { return 0; }

// Deletes the containers directly, without asking their own Release, so outstanding references do
// not keep them. The map is walked before it is cleared because it supplies the handles; a second
// call finds nothing to do.
long CDCMgr::Release() {
    for (auto& [id, handle] : record_->byId) {
        if (CDrawContainer** slot = record_->table.Resolve(handle)) {
            delete *slot;
            *slot = nullptr;
        }
    }
    record_->byId.clear();
    record_->table.Clear();
    return 0;
}

// Null covers both a handle the table rejects and a slot whose pointer has been cleared.
CDrawContainer* CDCMgr::Resolve(Handle<tagDrawContainer> handle) {
    CDrawContainer** slot = record_->table.Resolve(handle);
    return slot ? *slot : nullptr;
}

// Takes ownership of a container under a new key: if no slot is free or `load` returns a negative
// result, the map entry is removed, the container is deleted and a null handle comes back. `load`
// runs after the id and slot are set but before the first reference is counted.
template <class LoadStep>
Handle<tagDrawContainer> CDCMgr::Register(uint32_t key, CDrawContainer* container,
                                          LoadStep load) {
    auto [entry, inserted] = record_->byId.emplace(key, Handle<tagDrawContainer>());
    if (inserted) {
        Handle<tagDrawContainer> handle;
        CDrawContainer** slot = record_->table.Acquire(handle);
        if (!slot) {
            record_->byId.erase(entry);
            delete container;
            return {};
        }
        *slot = container;
        entry->second = handle;
        container->id = key;
        if (load(container) < 0) {
            *slot = nullptr;
            record_->table.Free(handle);
            record_->byId.erase(entry);
            delete container;
            return {};
        }
        // Comes after loading, since the box is computed from the loaded data.
        container->ComputeBoundingBox();
    }
    CDrawContainer* registered = Resolve(entry->second);
    // A new container goes from 0 to 1 here, which balances the caller's first DeleteContainer.
    if (registered) ++registered->refCount;
    return entry->second;
}

// Containers are matched by id alone; their names are not compared.
Handle<tagDrawContainer> CDCMgr::AddContainer(CDrawContainer* container) {
    // Every registered name fits GetName's 260-byte buffer.
    if (!container || container->name.size() > kMaxContainerNameLength) return {};
    const uint32_t key = MakeContainerID(container->name.c_str());
    if (record_->byId.count(key)) {
        const Handle<tagDrawContainer> handle = record_->byId[key];
        if (CDrawContainer* registered = Resolve(handle)) ++registered->refCount;
        return handle;
    }
    // The container already has its data, so the loading step just reports success; Register still
    // computes its bounding box.
    return Register(key, container, [](CDrawContainer*) { return 0L; });
}

Handle<tagDrawContainer> CDCMgr::LoadMesh(unsigned long format, const void* data,
                                          const char* basePath, unsigned long* size,
                                          bool collisionOnly) {
    if (!data) return {};
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t total, key;
    std::memcpy(&total, bytes, 4);
    std::memcpy(&key, bytes + 4, 4);
    // Written before the checks below, so the caller receives the record's size even when the
    // record is refused.
    if (size) *size = total;
    // The header is 8 bytes; a smaller total would make the unsigned subtractions below wrap
    // round.
    if (total < 8) return {};
    std::size_t nameEnd;
    std::string name;
    if (format == 0) {
        if (total < 8 + 32) return {};
        const char* field = reinterpret_cast<const char*>(bytes + 8);
        // A name may fill all 32 bytes without a terminator, so the length is bounded by the
        // field.
        name.assign(field, strnlen(field, 32));
        nameEnd = 8 + 32;
    } else if (format == 1) {
        const char* text = reinterpret_cast<const char*>(bytes + 8);
        // The search stops at the record's end. With total 100 and the name "box", length is 3,
        // nameEnd is 12 and 88 bytes remain for the body.
        const std::size_t length = strnlen(text, total - 8);
        // A name must end inside the record and fit a 260-byte buffer with its terminator.
        if (length == total - 8 || length > kMaxContainerNameLength) return {};
        name.assign(text, length);
        nameEnd = 8 + length + 1;
    } else {
        // Other formats carry no name here, and the body begins right after the id.
        nameEnd = 8;
    }
    // The id comes from the record as it stands, not from MakeContainerID. A hit returns before
    // the body is read.
    auto found = record_->byId.find(key);
    if (found != record_->byId.end()) {
        if (CDrawContainer* registered = Resolve(found->second)) {
            ++registered->refCount;
            return found->second;
        }
    }
    auto* mesh = new CMeshContainer();
    mesh->name = name;
    const uint8_t* body = bytes + nameEnd;
    const unsigned long bodyBytes = total - static_cast<unsigned long>(nameEnd);
    return Register(key, mesh, [&](CDrawContainer* c) {
        // Starts as the size of the body, and what Load leaves in it is dropped; *size keeps the
        // size of the whole record.
        unsigned long scratch = bodyBytes;
        return c->Load(format, body, basePath, &scratch, collisionOnly);
    });
}

Handle<tagDrawContainer> CDCMgr::Clone(Handle<tagDrawContainer> handle) {
    CDrawContainer* source = Resolve(handle);
    if (!source) return {};
    char suffix[16];
    // With the counter at 26, "hero" becomes "hero_1a". The counter advances even when the clone
    // is refused below. An underscore, 8 hex digits and the terminator need 10 of the 16 bytes.
    std::snprintf(suffix, sizeof suffix, "_%x", g_cloneCounter++);
    const std::string name = source->name + suffix;
    const uint32_t key = MakeContainerID(name.c_str());
    if (record_->byId.count(key)) return {};
    // Meshes are shared, never copied.
    if (source->kind != CDrawContainer::Kind_Sprite || name.size() > kMaxContainerNameLength)
        return {};
    auto* sprite = new CSpriteContainer();
    sprite->name = name;
    const auto& original = static_cast<const CSpriteContainer&>(*source);
    return Register(key, sprite, [&](CDrawContainer* c) {
        return static_cast<CSpriteContainer*>(c)->Copy(original);
    });
}

Handle<tagDrawContainer> CDCMgr::LoadSprite(const char* texture, const float* quads,
                                            unsigned long count) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%x", g_spriteCounter++);
    // The counter in the name gives repeated loads of one texture separate containers, such as
    // "fire_a" and then "fire_b". A null texture leaves just the suffix as the name.
    const std::string name = std::string(texture ? texture : "") + suffix;
    if (name.size() > kMaxContainerNameLength) return {};
    auto* sprite = new CSpriteContainer();
    sprite->name = name;
    return Register(MakeContainerID(name.c_str()), sprite, [&](CDrawContainer* c) {
        return static_cast<CSpriteContainer*>(c)->Load(texture, quads, count);
    });
}

// The container's own Release does the counting. The result is 0 whether references remain or the
// container was destroyed, so it does not tell the caller which.
long CDCMgr::DeleteContainer(Handle<tagDrawContainer> handle) {
    CDrawContainer** slot = record_->table.Resolve(handle);
    if (!slot || !*slot) return kContainerFail;
    CDrawContainer* container = *slot;
    if (container->Release() != 0) return 0;
    record_->table.Free(handle);
    // The id is read from the container, so this must precede the delete.
    record_->byId.erase(container->id);
    delete container;
    *slot = nullptr;
    return 0;
}

long CDCMgr::Render(const RenderObject& object, Handle<tagDrawContainer> handle,
                    const Camera& camera, const XMath::Matrix& world, RenderPriority priority,
                    RenderOperationFlag flags) {
    CDrawContainer* c = Resolve(handle);
    return c ? c->Render(object, camera, world, priority, flags) : kContainerFail;
}

long CDCMgr::Render(const RenderObject& object, Handle<tagDrawContainer> handle,
                    const Camera& camera, const XMath::Matrix& world, const void* instances,
                    RenderPriority priority, RenderOperationFlag flags) {
    CDrawContainer* c = Resolve(handle);
    return c ? c->Render(object, camera, world, instances, priority, flags) : kContainerFail;
}

long CDCMgr::GetName(Handle<tagDrawContainer> handle, char* out) {
    CDrawContainer* c = Resolve(handle);
    if (!c) return kContainerFail;
    // The extra byte is the terminator. The caller's buffer must have room for it; a bad handle
    // leaves the buffer unwritten.
    std::memcpy(out, c->name.c_str(), c->name.size() + 1);
    return 0;
}

unsigned long CDCMgr::GetNumVertices(Handle<tagDrawContainer> handle) {
    CDrawContainer* c = Resolve(handle);
    // 0 can also be the answer of a valid container that has no vertices.
    return c ? c->GetNumVertices() : 0;
}

unsigned long CDCMgr::GetNumFaces(Handle<tagDrawContainer> handle) {
    CDrawContainer* c = Resolve(handle);
    return c ? c->GetNumFaces() : 0;
}

long CDCMgr::GetBoundaryBox(Handle<tagDrawContainer> handle, XMath::Vector3& min,
                            XMath::Vector3& max) {
    CDrawContainer* c = Resolve(handle);
    if (!c) return kContainerFail;
    c->GetBoundaryBox(min, max);
    return 0;
}

unsigned long CDCMgr::AddRef(Handle<tagDrawContainer> handle) {
    CDrawContainer* c = Resolve(handle);
    // A valid handle answers with the count after the increment.
    return c ? ++c->refCount : 0;
}

bool CDCMgr::Intersect(Handle<tagDrawContainer> handle, const XMath::Vector3& origin,
                       const XMath::Vector3& direction, bool* hit, unsigned long* face, float* u,
                       float* v, float* t) {
    CDrawContainer* c = Resolve(handle);
    return c ? c->Intersect(origin, direction, hit, face, u, v, t) : false;
}

float CDCMgr::PlaneDistance(Handle<tagDrawContainer> handle, const XMath::PlaneNormal& plane) {
    CDrawContainer* c = Resolve(handle);
    return c ? c->PlaneDistance(plane) : FLT_MAX;
}

float CDCMgr::PlaneDistance2(Handle<tagDrawContainer> handle, const XMath::PlaneNormal& plane,
                             float limit, const XMath::Matrix& m) {
    CDrawContainer* c = Resolve(handle);
    return c ? c->PlaneDistance2(plane, limit, m) : FLT_MAX;
}

void CDCMgr::SetMaterial(Handle<tagDrawContainer> handle, const Material& material) {
    if (CDrawContainer* c = Resolve(handle)) c->SetMaterial(material);
}

// Lends the pointer without adding a reference; it is valid until the container's last
// DeleteContainer or the manager's Release.
CDrawContainer* CDCMgr::GetContainer(Handle<tagDrawContainer> handle) { return Resolve(handle); }

}  // namespace Farhollow

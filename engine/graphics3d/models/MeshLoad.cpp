// Reading mesh records (format 0 of SCN0 files, format 1 of SCN1 files). Every count and length
// is checked against the bytes the record holds before anything is read or allocated from it.
#include <cstring>
#include <memory>
#include <string>

#include "engine/graphics3d/core/EngineServices.h"
#include "engine/graphics3d/models/CollisionMesh.h"
#include "engine/graphics3d/material/MaterialLocal.h"
#include "engine/graphics3d/models/MeshContainer.h"
#include "engine/graphics3d/render/GpuBuffers.h"
#include "engine/graphics3d/render/RenderDevice.h"
#include "platform/d3d9/d3dx9.h"

namespace Farhollow {
namespace {

// A little-endian reader over the record's bytes that refuses to step past them.
class RecordReader {
  public:
    RecordReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool U32(uint32_t& out) {
        // at_ never passes size_, so this subtraction cannot wrap, whereas at_ + 4 could in
        // principle.
        if (size_ - at_ < 4) return false;
        out = uint32_t(data_[at_]) | uint32_t(data_[at_ + 1]) << 8 |
              uint32_t(data_[at_ + 2]) << 16 | uint32_t(data_[at_ + 3]) << 24;
        at_ += 4;
        return true;
    }
    bool F32(float& out) {
        uint32_t bits;
        if (!U32(bits)) return false;
        // The bits are put together as an integer first, so the float comes out right whatever the
        // byte order of the host.
        std::memcpy(&out, &bits, 4);
        return true;
    }
    // count items of itemSize bytes, the product checked for overflow.
    bool Bytes(uint64_t count, uint64_t itemSize, const uint8_t*& out) {
        // Dividing the bytes left avoids a product that could overflow: with 40 bytes left and
        // items of 104, 40 / 104 is 0 and even one item is refused. A zero itemSize skips the
        // division. `out` points into the record and is valid only as long as the record is.
        if (itemSize && count > (size_ - at_) / itemSize) return false;
        out = data_ + at_;
        at_ += static_cast<std::size_t>(count * itemSize);
        return true;
    }
    bool String(std::string& out) {
        // The terminator must lie inside the record, otherwise the read fails and the position
        // stays put. The reader then steps over it: "abc" moves the position by 4.
        const void* end = std::memchr(data_ + at_, 0, size_ - at_);
        if (!end) return false;
        const std::size_t length = static_cast<const uint8_t*>(end) - (data_ + at_);
        out.assign(reinterpret_cast<const char*>(data_ + at_), length);
        at_ += length + 1;
        return true;
    }
    std::size_t Position() const { return at_; }

  private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Reads 20 bytes as five little-endian values in the field order of AttributeRange. The caller has
// already checked that they are there.
AttributeRange ReadRange(const uint8_t* p) {
    uint32_t v[5];
    for (int i = 0; i < 5; ++i)
        v[i] = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
               uint32_t(p[4 * i + 3]) << 24;
    return {v[0], v[1], v[2], v[3], v[4]};
}

// A range must name a material and stay inside the buffers it draws from.
bool RangeFits(const AttributeRange& r, uint32_t materials, uint32_t vertices, uint32_t faces) {
    // Each start is compared first so that the subtraction after it cannot wrap. With 10 faces,
    // start 8 and count 3 fail because 3 > 2. Adding start and count instead could overflow and
    // let a huge value through.
    return r.AttribId < materials && r.FaceStart <= faces && r.FaceCount <= faces - r.FaceStart &&
           r.VertexStart <= vertices && r.VertexCount <= vertices - r.VertexStart;
}

// Every index names a vertex (the queries and the draws read positions through them).
bool IndicesFit(const uint8_t* indices, uint64_t count, bool wide, uint32_t vertices) {
    // Values are copied out with memcpy because the indices may lie at any address in the record.
    // An empty list passes.
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t v;
        if (wide) {
            std::memcpy(&v, indices + 4 * i, 4);
        } else {
            uint16_t s;
            std::memcpy(&s, indices + 2 * i, 2);
            v = s;
        }
        if (v >= vertices) return false;
    }
    return true;
}

// The two parts are joined with no separator, so basePath must bring its own. A null basePath
// leaves the file name alone.
std::string Prefixed(const char* basePath, const std::string& file) {
    return (basePath ? std::string(basePath) : std::string()) + file;
}

void RemoveFirst(std::string& text, const char* piece) {
    const std::size_t at = text.find(piece);
    if (at != std::string::npos) text.erase(at, std::strlen(piece));
}

// A format 1 material and its maps; false when it does not fit the record.
bool ReadMaterial(RecordReader& in, Material& m, const char* basePath) {
    // The fixed fields are all read before the material is touched, but a bad map entry further
    // down returns false with it partly set. The caller then discards the whole array.
    uint32_t blend, cull, hemisphere, point, vertexColor, maps;
    float c[4], lum, lumScale, brightScale, specular, power, gloss, reflection, transparency,
        height;
    if (!in.U32(blend) || !in.U32(cull)) return false;
    for (float& f : c)
        if (!in.F32(f)) return false;
    if (!in.F32(lum) || !in.F32(lumScale) || !in.F32(brightScale) || !in.F32(specular) ||
        !in.F32(power) || !in.F32(gloss) || !in.F32(reflection) || !in.F32(transparency) ||
        !in.F32(height) || !in.U32(hemisphere) || !in.U32(point) || !in.U32(vertexColor))
        return false;
    std::string technique;
    if (!in.String(technique) || !in.U32(maps)) return false;
    m.SetBlendMode(static_cast<BlendMode>(blend));
    m.SetCullMode(static_cast<CullMode>(cull));
    m.SetSurfaceColor({c[0], c[1], c[2], c[3]});
    m.SetLuminosity(lum);
    m.SetLuminanceScale(lumScale);
    m.SetLuminanceBrightnessScale(brightScale);
    m.SetSpecularIntensity(specular);
    m.SetSpecularPower(power);
    m.SetGlossiness(gloss);
    m.SetReflectionLevel(reflection);
    m.SetTransparency(transparency);
    m.SetHeightAmplitude(height);
    // For these three flags only the value 1 means on; any other number counts as off.
    m.ExcludeLight(LightType_Hemisphere, hemisphere == 1);
    m.ExcludeLight(LightType_Point, point == 1);
    m.VertexColorEnable(vertexColor == 1);

    if (technique == "auto") {
        m.SetTechniqueName("auto");
    } else {
        if (!OptionIsOn("Environment Map")) {
            const std::size_t reflectionAt = technique.find("_Reflection");
            // "_Reflection" also matches the start of "_ReflectionMap", so a specular material
            // gets its "_Specularity" in either case. "_ReflectionMap" with specular 0.5 becomes
            // "_Specularity_ReflectionMap" and then "_Specularity".
            if (specular > 0 && reflectionAt != std::string::npos)
                technique.insert(reflectionAt, "_Specularity");
            // The longer piece must go first: removing "_Reflection" from "_ReflectionMap" would
            // leave a stray "Map" in the name.
            RemoveFirst(technique, "_ReflectionMap");
            RemoveFirst(technique, "_Reflection");
        }
        if (!OptionIsOn("Normal Map")) RemoveFirst(technique, "_BumpMap");
        m.SetTechniqueName(technique);
    }
    m.MarkTechniqueDirty();

    using Setter = void (Material::*)(const std::string&, TextureAddress, TextureAddress);
    // Pairs each map kind in the record with the Material setter that takes its file and address
    // modes, called below through the member pointer.
    static const struct {
        const char* kind;
        Setter set;
    } kMaps[] = {{"ColorMap", &Material::SetColorTexture},
                 {"LuminosityMap", &Material::SetLuminosityTexture},
                 {"SpecularMap", &Material::SetSpecularTexture},
                 {"ReflectionMap", &Material::SetReflectionTexture},
                 {"TransparencyMap", &Material::SetTransparencyTexture},
                 {"NormalMap", &Material::SetNormalMap}};
    // The count needs no check of its own, since the first read past the record ends the loop. An
    // entry of unknown kind is still read in full and then ignored, which keeps the reader in step
    // with the next one.
    for (uint32_t i = 0; i < maps; ++i) {
        std::string kind, file;
        uint32_t u, v;
        if (!in.String(kind) || !in.String(file) || !in.U32(u) || !in.U32(v)) return false;
        for (const auto& known : kMaps)
            if (kind == known.kind)
                (m.*known.set)(Prefixed(basePath, file), static_cast<TextureAddress>(u),
                               static_cast<TextureAddress>(v));
    }
    return true;
}

}  // namespace

long CMeshContainer::Load(unsigned long format, const void* body, const char* basePath,
                          unsigned long* consumed, bool collisionOnly) {
    // A container that already has a vertex buffer is refused here, before the cleanup below, so
    // its loaded data survives the call.
    if (!body || !consumed || vertexBuffer) return kContainerFail;
    const auto* bytes = static_cast<const uint8_t*>(body);
    long result = kContainerFail;
    // The size is passed by value, so LoadFormat1 may later overwrite *consumed without disturbing
    // its own bounds. A format other than 0 or 1 leaves the failure result.
    if (format == 0) result = LoadFormat0(bytes, *consumed, basePath, collisionOnly);
    if (format == 1) result = LoadFormat1(bytes, *consumed, basePath, consumed, collisionOnly);
    // The tree is built from this container, so it has to wait until the loader has created both
    // buffers.
    if (result == 0 && collisionOnly) {
        // A mesh whose geometry makes no tree (no triangles) stays loaded without collision.
        collisionMesh = new CollisionMesh;
        if (!collisionMesh->Build(*this)) {
            delete collisionMesh;
            collisionMesh = nullptr;
        }
    }
    // The one cleanup for both loaders: they may return at any point with a buffer already
    // created, and it is released here.
    if (result != 0) FreeData();
    return result;
}

long CMeshContainer::LoadFormat0(const uint8_t* body, std::size_t size, const char* basePath,
                                 bool collisionOnly) {
    RecordReader in(body, size);
    uint32_t fvf, vertexCount, unused, indexBytes, n;
    const uint8_t *vertices, *indices, *entries;
    if (!in.U32(fvf) || !in.U32(vertexCount)) return kContainerFail;
    const UINT vertexSize = D3DXGetFVFVertexSize(fvf);
    // A vertex must hold at least three floats, because the queries read a position from its
    // start. The test also stops a size of 0 from reaching Bytes, which would accept any count for
    // it.
    if (vertexSize < 12 || !in.Bytes(vertexCount, vertexSize, vertices)) return kContainerFail;
    // These conditions also read the record, so their order is its layout. Three 16-bit indices
    // take 6 bytes, hence the test on indexBytes. Each 104-byte entry has its range at offset 68
    // and its texture name in the 16 bytes from 88.
    if (!in.U32(unused) || !in.U32(indexBytes) || indexBytes % 6 != 0 ||
        !in.Bytes(indexBytes, 1, indices) || !in.U32(n) || !in.Bytes(n, 104, entries))
        return kContainerFail;
    if (!IndicesFit(indices, indexBytes / 2, false, vertexCount)) return kContainerFail;
    const uint32_t faces = indexBytes / 6;
    // Every entry is checked before any buffer is created. Entries double as materials, so
    // AttribId must be below n. A collision-only load keeps no ranges and skips the checks.
    for (uint32_t i = 0; i < n && !collisionOnly; ++i) {
        const uint8_t* entry = entries + size_t{i} * 104;
        if (!RangeFits(ReadRange(entry + 68), n, vertexCount, faces)) return kContainerFail;
        // The name must end inside its 16 bytes.
        if (!std::memchr(entry + 88, 0, 16)) return kContainerFail;
    }

    RenderDevice* device = GetEngineServices().renderDevice;
    vertexBuffer = new VertexBuffer(device, 0);
    vertexBuffer->SetResourceName("VB_" + name);
    if (vertexBuffer->CreateFromFVF(vertices, vertexCount, fvf) != 0) return kContainerFail;
    indexBuffer = new IndexBuffer(device);
    indexBuffer->SetResourceName("IB_" + name);
    if (indexBuffer->Create(indices, indexBytes, 0) != 0) return kContainerFail;
    if (collisionOnly || n == 0) return 0;

    // Each entry yields one range and one material slot, so both arrays have n elements and the
    // counts agree.
    numMaterials = numAttributeRanges = n;
    materials = new Material[n];
    attributeRanges = new AttributeRange[n];
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* entry = entries + size_t{i} * 104;
        attributeRanges[i] = ReadRange(entry + 68);
        const char* texture = reinterpret_cast<const char*>(entry + 88);
        if (!*texture) continue;
        // The texture goes to the material the range names, not to material i; RangeFits has shown
        // that the index is below n. If two entries name the same material, the later texture
        // replaces the earlier one.
        Material& m = materials[attributeRanges[i].AttribId];
        m.SetColorTexture(Prefixed(basePath, texture), TextureAddress_Wrap, TextureAddress_Wrap);
        m.SetSpecularIntensity(1.0f);
        m.SetSpecularPower(1.0f);
        m.MarkTechniqueDirty();
        m.CreateTexture();
    }
    return 0;
}

long CMeshContainer::LoadFormat1(const uint8_t* body, std::size_t size, const char* basePath,
                                 unsigned long* consumed, bool collisionOnly) {
    RecordReader in(body, size);
    uint32_t m = 0, s = 0;
    std::unique_ptr<Material[]> readMaterials;
    const uint8_t* ranges = nullptr;
    // A collision-only record is read as starting at the vertex declaration. m and s then stay 0,
    // which also turns the range check below into an empty loop.
    if (!collisionOnly) {
        if (!in.U32(m)) return kContainerFail;
        // Each material takes at least 77 bytes: a count beyond the record is refused unread.
        const uint8_t* probe;
        // The probe runs on a copy of the reader, so `in` stays at the first material. The 77
        // bytes are 18 fixed fields of 4 bytes (72), an empty technique name (1) and the map count
        // (4). Without the probe a false count could ask for a huge allocation.
        RecordReader check = in;
        if (!check.Bytes(m, 77, probe)) return kContainerFail;
        if (m) readMaterials.reset(new Material[m]);
        for (uint32_t i = 0; i < m; ++i)
            if (!ReadMaterial(in, readMaterials[i], basePath)) return kContainerFail;
        if (!in.U32(s) || !in.Bytes(s, 20, ranges)) return kContainerFail;
    }
    const uint8_t* declBytes;
    // The declaration always takes 65 elements of 8 bytes, 520 in all, however early its end
    // marker comes.
    if (!in.Bytes(65, 8, declBytes)) return kContainerFail;
    D3DVERTEXELEMENT9 declaration[65];
    bool ended = false;
    for (int i = 0; i < 65 && !ended; ++i) {
        const uint8_t* e = declBytes + 8 * i;
        declaration[i] = {static_cast<WORD>(e[0] | e[1] << 8), static_cast<WORD>(e[2] | e[3] << 8),
                          e[4], e[5], e[6], e[7]};
        // Copying stops at the end marker, and the elements after it stay unset. A declaration
        // without one is refused, since D3DXGetDeclVertexSize relies on the marker to know where
        // to stop.
        ended = declaration[i].Stream == 0xFF;
    }
    if (!ended) return kContainerFail;
    uint32_t vertexCount, indexFormat, indexCount;
    const uint8_t *vertices, *indices;
    const UINT vertexSize = D3DXGetDeclVertexSize(declaration, 0);
    // The size test comes first so that Bytes never sees a vertex size of 0. Index format 0 means
    // 2 bytes per index and 1 means 4; whole triangles are required.
    if (vertexSize < 12 || !in.U32(vertexCount) || !in.Bytes(vertexCount, vertexSize, vertices) ||
        !in.U32(indexFormat) || indexFormat > 1 || !in.U32(indexCount) || indexCount % 3 != 0 ||
        !in.Bytes(indexCount, indexFormat ? 4 : 2, indices))
        return kContainerFail;
    if (!IndicesFit(indices, indexCount, indexFormat == 1, vertexCount)) return kContainerFail;
    // The ranges were read earlier but can be checked only now, as the vertex and index counts
    // follow them in the record.
    for (uint32_t i = 0; i < s; ++i)
        if (!RangeFits(ReadRange(ranges + 20 * i), m, vertexCount, indexCount / 3))
            return kContainerFail;

    RenderDevice* device = GetEngineServices().renderDevice;
    vertexBuffer = new VertexBuffer(device, 0);
    vertexBuffer->SetResourceName("VB_" + name);
    if (vertexBuffer->CreateFromDeclaration(declaration, vertices, vertexCount) != 0)
        return kContainerFail;
    indexBuffer = new IndexBuffer(device);
    indexBuffer->SetResourceName("IB_" + name);
    // The buffer takes its size in bytes: 6 indices are 12 bytes in format 0 and 24 in format 1.
    if (indexBuffer->Create(indices, indexCount * (indexFormat ? 4u : 2u),
                            static_cast<int>(indexFormat)) != 0)
        return kContainerFail;
    *consumed = static_cast<unsigned long>(in.Position());
    // *consumed is already set, so a collision-only load reports its length too. It leaves with
    // both buffers and no materials or ranges.
    if (collisionOnly) return 0;

    // Textures load once the record is known to be whole.
    for (uint32_t i = 0; i < m; ++i) readMaterials[i].CreateTexture();
    numMaterials = m;
    // Ownership passes to the container here, and FreeData deletes the array from now on. Until
    // this point the unique_ptr frees the materials on every failed return.
    materials = readMaterials.release();
    numAttributeRanges = s;
    if (s) {
        attributeRanges = new AttributeRange[s];
        // `ranges` still points into the caller's record, so the record must stay alive until this
        // loop is done.
        for (uint32_t i = 0; i < s; ++i) attributeRanges[i] = ReadRange(ranges + 20 * i);
    }
    return 0;
}

}  // namespace Farhollow

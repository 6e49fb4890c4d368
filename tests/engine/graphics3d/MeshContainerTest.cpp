// Mesh records read into mesh containers through the draw container manager: both formats,
// sharing by id, collision-only meshes, technique names, ray and plane queries, and records
// that are cut or corrupt.
#include "engine/graphics3d/models/MeshContainer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

#include "engine/graphics3d/material/Material.h"
#include "engine/graphics3d/render/GpuBuffers.h"
#include "tests/engine/graphics3d/EngineFixture.h"
#include "tests/engine/graphics3d/support/MeshRecordWriter.h"

using namespace Farhollow;

namespace {

// A unit quad in z = 0 (faces 0 and 1) and a triangle at z = -5 (face 2).
meshwriter::Mesh QuadMesh() {
    meshwriter::Mesh m;
    m.name = "quad";
    m.id = 0x1234;
    // Seven vertices as x, y, z triples, 21 floats in all; the byte offsets worked out in
    // CutAndCorruptRecordsFail depend on this count and on the nine indices below, so a change
    // here must be carried over there.
    m.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, -5, 1, 0, -5, 0, 1, -5};
    m.indices = {0, 1, 2, 2, 1, 3, 4, 5, 6};
    // Each range reads attribute id, first face, face count, first vertex, vertex count. The
    // second is material 1 with one face from face 2, using three vertices from vertex 4.
    m.ranges = {{0, 0, 2, 0, 4}, {1, 2, 1, 4, 3}};
    m.materials.resize(2);
    return m;
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own manager_
// and a mesh id used in one test does not meet the same id in another.
class MeshContainerTest : public EngineFixture {
  protected:
    // Loads a record and also checks that the size reported back equals the whole record. The
    // check does not stop the test and runs for refused records too, so callers still have to test
    // the handle for null.
    Handle<tagDrawContainer> Load(const std::vector<uint8_t>& record, int format,
                                  bool collisionOnly = false, const char* base = "") {
        unsigned long size = 0;
        const Handle<tagDrawContainer> h =
            manager_.LoadMesh(format, record.data(), base, &size, collisionOnly);
        EXPECT_EQ(size, record.size());
        return h;
    }
    // The cast is unchecked, so pass only handles that came from Load. A stale handle gives a null
    // pointer, which callers dereference without looking.
    CMeshContainer* Mesh(Handle<tagDrawContainer> h) {
        return static_cast<CMeshContainer*>(manager_.GetContainer(h));
    }
    CDCMgr manager_;
};

TEST_F(MeshContainerTest, ContainerIds) {
    EXPECT_EQ(MakeContainerID(""), 0u);
    EXPECT_EQ(MakeContainerID("A"), 0x41000041u);
    // Bytes above 0x7F count as unsigned values.
    EXPECT_EQ(MakeContainerID("\x81"), 0x81000081u);
    // Four bytes overflow the top nine bits and are reduced.
    EXPECT_EQ(MakeContainerID("ABCD"), ((0x414243u * 256 + 0x44) % 0xFFF9D7u) | (0x10Au << 24));
}

TEST_F(MeshContainerTest, BothFormatsLoadTheSameGeometry) {
    const meshwriter::Mesh quad = QuadMesh();
    for (int format : {0, 1}) {
        SCOPED_TRACE(format);
        const Handle<tagDrawContainer> h =
            Load(format == 0 ? meshwriter::WriteFormat0(quad) : meshwriter::WriteFormat1(quad),
                 format);
        ASSERT_FALSE(h.IsNull());
        EXPECT_EQ(manager_.GetNumVertices(h), 7u);
        EXPECT_EQ(manager_.GetNumFaces(h), 3u);
        XMath::Vector3 min, max;
        ASSERT_EQ(manager_.GetBoundaryBox(h, min, max), 0);
        // The lowest z comes from the separate triangle, so the box has to cover the vertices of
        // both ranges.
        EXPECT_EQ(min.z, -5.0f);
        EXPECT_EQ(max.x, 1.0f);
        char name[260];
        ASSERT_EQ(manager_.GetName(h, name), 0);
        EXPECT_STREQ(name, "quad");
        CMeshContainer* mesh = Mesh(h);
        EXPECT_EQ(mesh->id, 0x1234u);
        EXPECT_EQ(mesh->GetNumAttributeRanges(), 2u);
        EXPECT_EQ(mesh->GetAttributeRanges()[1].FaceStart, 2u);
        EXPECT_EQ(mesh->GetNumMaterials(), 2u);
        EXPECT_EQ(mesh->GetVertexBuffer()->GetResourceName(), "VB_quad");
        EXPECT_EQ(mesh->GetIndexBuffer()->GetResourceName(), "IB_quad");
        // Both records carry id 0x1234. Without this delete the second pass would be handed the
        // container of the first, and format 1 would not be tested.
        EXPECT_EQ(manager_.DeleteContainer(h), 0);
        EXPECT_EQ(manager_.GetContainer(h), nullptr);
    }
}

TEST_F(MeshContainerTest, SameIdIsSharedByReference) {
    const auto record = meshwriter::WriteFormat1(QuadMesh());
    // Taken before the first load, so that the comparison after the last delete shows that the
    // vertex and index buffers went with the container.
    const uint32_t resources = render_.GetResourceCount();
    const Handle<tagDrawContainer> a = Load(record, 1);
    const Handle<tagDrawContainer> b = Load(record, 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(Mesh(a)->refCount, 2u);
    EXPECT_EQ(manager_.AddRef(a), 3u);
    EXPECT_EQ(manager_.AddRef(Handle<tagDrawContainer>()), 0u);
    // Two loads and one AddRef make three references, so it takes three deletes to remove the
    // container; the fourth, below, meets a stale handle.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(manager_.DeleteContainer(a), 0);
    EXPECT_EQ(manager_.GetContainer(a), nullptr);
    // The error code 0x80004005 as a negative number: 2147500037 - 4294967296 = -2147467259. The
    // subtraction gives the same value whether long has 32 or 64 bits.
    EXPECT_EQ(manager_.DeleteContainer(a), static_cast<long>(0x80004005u - 0x100000000));
    EXPECT_EQ(render_.GetResourceCount(), resources);
    // Meshes are never cloned.
    const Handle<tagDrawContainer> c = Load(record, 1);
    EXPECT_TRUE(manager_.Clone(c).IsNull());
    EXPECT_TRUE(manager_.Clone(Handle<tagDrawContainer>()).IsNull());
    // Release destroys what still has references; the handles go stale.
    manager_.Release();
    EXPECT_EQ(manager_.GetContainer(c), nullptr);
    EXPECT_EQ(manager_.GetNumFaces(c), 0u);
    // A stale handle answers with the largest distance rather than 0, which would read as a mesh
    // touching the plane.
    EXPECT_EQ(manager_.PlaneDistance(c, XMath::PlaneNormal({0, 0, 1}, {0, 0, 0})), FLT_MAX);
}

TEST_F(MeshContainerTest, Format0MaterialsFromTextureNames) {
    meshwriter::Mesh quad = QuadMesh();
    // One name for each material, in order. The empty one must stay empty and not turn into the
    // bare prefix "base/".
    quad.textureNames = {"", "wall.bmp"};
    const Handle<tagDrawContainer> h = Load(meshwriter::WriteFormat0(quad), 0, false, "base/");
    ASSERT_FALSE(h.IsNull());
    const Material* materials = Mesh(h)->GetMaterials();
    EXPECT_TRUE(materials[0].GetColorMapName().empty());
    EXPECT_EQ(materials[0].GetTechniqueName(), "SurfaceColor");
    EXPECT_EQ(materials[1].GetColorMapName(), "base/wall.bmp");
    EXPECT_EQ(materials[1].GetSpecularIntensity(), 1.0f);
    EXPECT_EQ(materials[1].GetSpecularPower(), 1.0f);
    TextureAddress u, v;
    ASSERT_TRUE(materials[1].GetAddressUV("ColorMap", u, v));
    EXPECT_EQ(u, TextureAddress_Wrap);
    EXPECT_EQ(materials[1].GetTechniqueName(), "ColorMap_Specularity");
}

TEST_F(MeshContainerTest, Format1MaterialsAndTechniqueRewrite) {
    struct Case {
        const char* technique;
        float specular;
        const char* expected;
        bool automatic;
    };
    // Reflection and bump parts are taken out of a given name. With specular intensity above zero
    // the reflection part gives way to Specularity; at zero it just goes, so
    // "ColorMap_ReflectionMap" becomes "ColorMap". Other parts, such as VertexColor, are kept.
    const Case cases[] = {
        {"auto", 0.5f, "SurfaceColor_Specularity", true},
        {"ColorMap_ReflectionMap", 0.5f, "ColorMap_Specularity", false},
        {"ColorMap_ReflectionMap", 0.0f, "ColorMap", false},
        {"ColorMap_Reflection_BumpMap_VertexColor", 0.0f, "ColorMap_VertexColor", false},
        {"SurfaceColor_Specularity", 1.0f, "SurfaceColor_Specularity", false},
    };
    uint32_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.technique);
        meshwriter::Mesh quad = QuadMesh();
        // Containers are not deleted between the cases, so each needs a new id; a repeated one
        // would return the first case's materials.
        quad.id = ++id;
        quad.materials[0].technique = c.technique;
        quad.materials[0].specularIntensity = c.specular;
        quad.materials[0].blendMode = 2;
        quad.materials[0].excludePoint = 1;
        // Each map holds its semantic, its file and the address modes for u and v. ColorMap's 3
        // and 2 are read back below as Clamp and Mirror, two different values so that a swap of u
        // and v would show.
        quad.materials[0].maps = {{"ColorMap", "c.bmp", 3, 2}, {"DiffuseMap", "d.bmp", 1, 1},
                                  {"NormalMap", "n.bmp", 2, 3}};
        // The prefix "p+" has no path separator, which shows that the base is put in front of the
        // file name as it stands, with nothing inserted.
        const Handle<tagDrawContainer> h = Load(meshwriter::WriteFormat1(quad), 1, false, "p+");
        ASSERT_FALSE(h.IsNull());
        const Material& m = Mesh(h)->GetMaterials()[0];
        EXPECT_EQ(m.IsAutoTechniqueName(), c.automatic);
        // An automatic name follows what the material holds: here a colour map and a specular
        // intensity of 0.5, hence ColorMap_Specularity.
        EXPECT_EQ(m.GetTechniqueName(), c.automatic ? "ColorMap_Specularity" : c.expected);
        EXPECT_EQ(m.GetBlendMode(), Blend_AdditiveTransparency);
        EXPECT_TRUE(m.IsExcludeLight(LightType_Point));
        EXPECT_EQ(m.GetColorMapName(), "p+c.bmp");
        EXPECT_EQ(m.GetNormalMapName(), "p+n.bmp");
        TextureAddress u, v;
        ASSERT_TRUE(m.GetAddressUV("ColorMap", u, v));
        EXPECT_EQ(u, TextureAddress_Clamp);
        EXPECT_EQ(v, TextureAddress_Mirror);
    }
}

TEST_F(MeshContainerTest, CollisionOnlyKeepsGeometry) {
    for (int format : {0, 1}) {
        SCOPED_TRACE(format);
        meshwriter::Mesh quad = QuadMesh();
        const auto record =
            format == 0 ? meshwriter::WriteFormat0(quad) : meshwriter::WriteFormat1(quad, true);
        // The base may be null here, since a collision-only load builds no materials and has no
        // texture names to prefix.
        const Handle<tagDrawContainer> h = Load(record, format, true, nullptr);
        ASSERT_FALSE(h.IsNull());
        CMeshContainer* mesh = Mesh(h);
        EXPECT_EQ(mesh->GetNumAttributeRanges(), 0u);
        EXPECT_EQ(mesh->GetNumMaterials(), 0u);
        EXPECT_EQ(manager_.GetNumVertices(h), 7u);
        EXPECT_EQ(manager_.GetNumFaces(h), 3u);
        bool hit = false;
        // A start value that is no face of the mesh, so that the 0 expected below proves that the
        // query wrote its result.
        unsigned long face = 99;
        float u, v, t;
        // The ray meets face 0 at t = 1 and the triangle at z = -5 only at t = 6, so the nearer
        // face 0 is expected.
        EXPECT_TRUE(manager_.Intersect(h, {0.25f, 0.25f, 1}, {0, 0, -1}, &hit, &face, &u, &v, &t));
        EXPECT_EQ(face, 0u);
        manager_.DeleteContainer(h);
    }
}

TEST_F(MeshContainerTest, RayQueries) {
    meshwriter::Mesh quad = QuadMesh();
    // The other tests use the writer's default index width; here the queries have to read their
    // faces through wide indices.
    quad.wideIndices = true;
    const Handle<tagDrawContainer> h = Load(meshwriter::WriteFormat1(quad), 1);
    ASSERT_FALSE(h.IsNull());
    struct Case {
        const char* name;
        XMath::Vector3 origin, direction;
        bool presetHit;
        float presetT;
        bool result;
        bool hit;
        unsigned long face;
        float u, v, t;
    };
    // u and v are the weights of a face's second and third vertex, and t counts in lengths of the
    // direction, which need not be a unit vector. Face 1 runs (0,1), (1,0), (1,1): u = 0.25 and v
    // = 0.5 give (0.75, 0.75), and from z = -2 with direction 4 the plane z = 0 is reached at t =
    // 0.5.
    const Case cases[] = {
        {"front of face 0", {0.25f, 0.25f, 10}, {0, 0, -1}, false, 0, true, true, 0, 0.25f, 0.25f, 10},
        {"face 1 from behind, long direction", {0.75f, 0.75f, -2}, {0, 0, 4}, false, 0, true, true, 1,
         0.25f, 0.5f, 0.5f},
        // The triangle at z = -5 lies behind the origin: it must not win.
        {"behind the origin", {0.25f, 0.25f, -1}, {0, 0, 1}, false, 0, true, true, 0, 0.25f, 0.25f, 1},
        {"only behind", {0.1f, 0.1f, -6}, {0, 0, -1}, false, 0, false, false, 77, 0, 0, 0},
        {"nearest of two", {0.1f, 0.1f, 5}, {0, 0, -1}, false, 0, true, true, 0, 0.1f, 0.1f, 5},
        {"miss", {5, 5, 10}, {0, 0, -1}, false, 0, false, false, 77, 0, 0, 0},
        {"parallel", {0.2f, 0.2f, 0}, {1, 0, 0}, false, 0, false, false, 77, 0, 0, 0},
        {"preset bound keeps a nearer earlier hit", {0.1f, 0.1f, 5}, {0, 0, -1}, true, 2, true, true,
         77, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // hit and t go in as well as out: with hit already true, t is an upper bound. In the last
        // case the mesh is met at t = 5, beyond the bound of 2, so all outputs keep their values
        // and the call still returns true. Face 77 marks an output left unwritten.
        bool hit = c.presetHit;
        unsigned long face = 77;
        float u = 0, v = 0, t = c.presetT;
        EXPECT_EQ(manager_.Intersect(h, c.origin, c.direction, &hit, &face, &u, &v, &t), c.result);
        EXPECT_EQ(hit, c.hit);
        EXPECT_EQ(face, c.face);
        EXPECT_FLOAT_EQ(u, c.u);
        EXPECT_FLOAT_EQ(v, c.v);
        EXPECT_FLOAT_EQ(t, c.t);
    }
}

TEST_F(MeshContainerTest, PlaneQueries) {
    const Handle<tagDrawContainer> h = Load(meshwriter::WriteFormat1(QuadMesh()), 1);
    ASSERT_FALSE(h.IsNull());
    struct Case {
        const char* name;
        XMath::PlaneNormal plane;
        float distance;
    };
    // A plane is a normal and a point on it. The result is the smallest absolute distance of the
    // vertices, or 0 when they lie on both sides. For the plane at z = 2 the signed distances are
    // -2 and -7, giving 2; for z = -1 they are 1 and -4, giving 0.
    const Case cases[] = {
        {"all in front", {{0, 0, 1}, {0, 0, 2}}, 2.0f},
        {"straddling", {{0, 0, 1}, {0, 0, -1}}, 0.0f},
        {"touching", {{0, 0, -1}, {0, 0, -5}}, 0.0f},
        {"sideways", {{1, 0, 0}, {3, 0, 0}}, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manager_.PlaneDistance(h, c.plane), c.distance);
    }
    // Near-plane distance of the vertices that land on the screen (identity: |x|, |y| <= 1).
    XMath::Matrix identity{};
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1;
    struct Case2 {
        const char* name;
        XMath::PlaneNormal plane;
        float limit;
        XMath::Matrix m;
        float distance;
    };
    XMath::Matrix shifted = identity;
    shifted.m[3][0] = 0.5f;  // x in [0.5, 1.5]: only x = 0 vertices stay on the screen
    // Distance is counted against the normal, and vertices on the normal's side are skipped. With
    // the plane at z = -4 the quad is skipped and the triangle at z = -5 gives 1. The limit is
    // exclusive: a distance of 1 under a limit of 1 finds nothing and gives FLT_MAX.
    const Case2 cases2[] = {
        {"nearest on screen", {{0, 0, 1}, {0, 0, 1}}, 100, identity, 1.0f},
        {"limit excludes all", {{0, 0, 1}, {0, 0, 1}}, 1.0f, identity, FLT_MAX},
        {"vertices behind skipped", {{0, 0, 1}, {0, 0, -4}}, 100, identity, 1.0f},
        {"off screen dropped", {{0, 0, 1}, {0, 0, 1}}, 100, shifted, 1.0f},
    };
    for (const Case2& c : cases2) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manager_.PlaneDistance2(h, c.plane, c.limit, c.m), c.distance);
    }
}

TEST_F(MeshContainerTest, SetMaterialBuildsTechniquesFromTheSource) {
    meshwriter::Mesh quad = QuadMesh();
    quad.materials[1].maps = {{"ColorMap", "c.bmp", 1, 1}};
    const Handle<tagDrawContainer> h = Load(meshwriter::WriteFormat1(quad), 1);
    Material source;
    source.SetBlendMode(Blend_Transparency);
    source.SetCullMode(Cull_None);
    source.ExcludeLight(LightType_Hemisphere, true);
    // Only the ending of a name, with its leading underscore. Each material of the mesh puts its
    // own beginning before it, ColorMap if it has a colour map and SurfaceColor if not, so one
    // source gives two names.
    source.SetTechniqueName("_Glow");
    manager_.SetMaterial(h, source);
    const Material* own = Mesh(h)->GetMaterials();
    EXPECT_EQ(own[0].GetTechniqueName(), "SurfaceColor_Glow");
    EXPECT_EQ(own[0].GetSurfaceColor().r, 1.0f);
    EXPECT_EQ(own[1].GetTechniqueName(), "ColorMap_Glow");
    EXPECT_FALSE(own[1].IsAutoTechniqueName());
    EXPECT_EQ(own[1].GetBlendMode(), Blend_Transparency);
    EXPECT_EQ(own[1].GetCullMode(), Cull_None);
    EXPECT_TRUE(own[1].IsExcludeLight(LightType_Hemisphere));
}

TEST_F(MeshContainerTest, LongestNameFitsTheNameBuffer) {
    meshwriter::Mesh quad = QuadMesh();
    quad.name = std::string(259, 'n');
    Handle<tagDrawContainer> h = Load(meshwriter::WriteFormat1(quad), 1);
    ASSERT_FALSE(h.IsNull());
    char name[261];
    // Two marks around the limit: 259 characters and the terminator fill exactly 260 bytes, so the
    // 'x' must be overwritten and the 'y' behind it must survive.
    name[259] = 'x';
    name[260] = 'y';
    ASSERT_EQ(manager_.GetName(h, name), 0);
    EXPECT_EQ(name[259], '\0');
    EXPECT_EQ(name[260], 'y');
    quad.name += "n";
    // The first mesh is still loaded, so a new id is needed for the 260-character name to be
    // judged and not answered by sharing.
    quad.id = 7;
    EXPECT_TRUE(Load(meshwriter::WriteFormat1(quad), 1).IsNull());
}

// Records that do not read give the null handle and leave no container or resource behind.
TEST_F(MeshContainerTest, CutAndCorruptRecordsFail) {
    const uint32_t resources = render_.GetResourceCount();
    // Calls LoadMesh directly instead of Load, whose size check is not wanted for these records.
    // The resource count catches a buffer made before the failure was noticed.
    const auto expectFails = [&](std::vector<uint8_t> record, int format, bool collisionOnly) {
        unsigned long size = 0;
        const Handle<tagDrawContainer> h =
            manager_.LoadMesh(format, record.data(), "", &size, collisionOnly);
        EXPECT_TRUE(h.IsNull());
        EXPECT_EQ(render_.GetResourceCount(), resources);
    };
    for (int format : {0, 1}) {
        for (bool collisionOnly : {false, true}) {
            SCOPED_TRACE(format * 2 + collisionOnly);
            const auto whole = format == 0 ? meshwriter::WriteFormat0(QuadMesh())
                                           : meshwriter::WriteFormat1(QuadMesh(), collisionOnly);
            // Tries every shorter length from 8 bytes up, so that the end falls inside each field
            // in turn.
            for (std::size_t cut = 8; cut < whole.size(); ++cut) {
                std::vector<uint8_t> record(whole.begin(), whole.begin() + cut);
                const auto total = static_cast<uint32_t>(cut);
                // The size word at the start is set to the cut length. The record then agrees with
                // itself about its size, and the failure has to come from the bounds checks on its
                // contents.
                std::memcpy(record.data(), &total, 4);
                expectFails(record, format, collisionOnly);
            }
        }
    }
    struct Case {
        const char* name;
        int format;
        std::function<void(meshwriter::Mesh&)> change;
    };
    // Most values sit just past or beyond what QuadMesh holds: vertices 0 to 6, materials 0 and 1,
    // three faces. Dropping one index leaves eight, two triangles and two indices over.
    const Case cases[] = {
        {"index beyond the vertices", 1, [](meshwriter::Mesh& m) { m.indices[4] = 7; }},
        {"format 0 index beyond", 0, [](meshwriter::Mesh& m) { m.indices[0] = 70; }},
        {"material id beyond", 1, [](meshwriter::Mesh& m) { m.ranges[1].attribId = 2; }},
        {"format 0 material id beyond", 0, [](meshwriter::Mesh& m) { m.ranges[0].attribId = 5; }},
        {"range beyond the faces", 1, [](meshwriter::Mesh& m) { m.ranges[0].faceCount = 9; }},
        {"range beyond the vertices", 0, [](meshwriter::Mesh& m) { m.ranges[0].vertexCount = 9; }},
        {"texture name without end", 0,
         [](meshwriter::Mesh& m) { m.textureNames = {"0123456789abcdefXYZ"}; }},
        {"part of a triangle", 1, [](meshwriter::Mesh& m) { m.indices.pop_back(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh mesh for each case, so that only one fault is present at a time.
        meshwriter::Mesh mesh = QuadMesh();
        c.change(mesh);
        expectFails(c.format == 0 ? meshwriter::WriteFormat0(mesh) : meshwriter::WriteFormat1(mesh),
                    c.format, false);
    }
    // Counts far beyond the record, an unknown index format, an unknown record format.
    auto huge = meshwriter::WriteFormat1(QuadMesh(), true);
    // Counted back from the end, where a collision-only record closes with its geometry: 18 bytes
    // of indices, two 4-byte words, 84 bytes of vertices and the count itself, 114 bytes in all.
    const std::size_t vertexCountAt = huge.size() - 4 * 21 - 4 - 4 - 2 * 9 - 4;
    // At 12 bytes a vertex this count needs 0x300000000 bytes, whose low 32 bits are zero, so a
    // size worked out in 32 bits would seem to fit.
    const uint32_t many = 0x40000000u;
    std::memcpy(huge.data() + vertexCountAt, &many, 4);
    expectFails(huge, 1, true);
    auto badIndex = meshwriter::WriteFormat1(QuadMesh(), true);
    const uint32_t two = 2;
    // The index format is the first of the two words before the indices, 18 + 8 = 26 bytes from
    // the end.
    std::memcpy(badIndex.data() + badIndex.size() - 2 * 9 - 8, &two, 4);
    expectFails(badIndex, 1, true);
    expectFails(meshwriter::WriteFormat1(QuadMesh()), 2, false);
}

}  // namespace

namespace {

// A container without buffers, ranges or materials, so that the manager's handling of names, ids
// and references can be tested without a mesh record.
class NamedContainer : public Farhollow::CDrawContainer {
  public:
    explicit NamedContainer(const std::string& containerName) : CDrawContainer(Kind_Sprite) {
        name = containerName;
    }
    Farhollow::VertexBuffer* GetVertexBuffer() const override { return nullptr; }
    Farhollow::IndexBuffer* GetIndexBuffer() const override { return nullptr; }
    uint32_t GetNumAttributeRanges() const override { return 0; }
    const Farhollow::AttributeRange* GetAttributeRanges() const override { return nullptr; }
    uint32_t GetNumMaterials() const override { return 0; }
    Farhollow::Material* GetMaterials() const override { return nullptr; }
    // Sets only the upper corner. The test does not call this itself, so reading max.z = 3 shows
    // that the manager had the box computed.
    void ComputeBoundingBox() override { boundingBox[1] = {1, 2, 3}; }
    // Stays at zero instead of wrapping round, and does not delete the object.
    uint32_t Release() override { return refCount ? --refCount : 0; }
};

TEST_F(MeshContainerTest, AddedContainersShareTheirNameId) {
    // Made with new and not deleted by the test: once added, it belongs to the manager. The two
    // refused containers below are locals, so the manager must keep no pointer to them.
    auto* first = new NamedContainer("sprite");
    const Handle<tagDrawContainer> h = manager_.AddContainer(first);
    ASSERT_FALSE(h.IsNull());
    EXPECT_EQ(first->id, MakeContainerID("sprite"));
    EXPECT_EQ(first->refCount, 1u);
    XMath::Vector3 min, max;
    ASSERT_EQ(manager_.GetBoundaryBox(h, min, max), 0);
    EXPECT_EQ(max.z, 3.0f);
    // The same name: the registered container gains the reference, the new one stays ours.
    NamedContainer second("sprite");
    EXPECT_EQ(manager_.AddContainer(&second), h);
    EXPECT_EQ(first->refCount, 2u);
    NamedContainer tooLong(std::string(260, 's'));
    EXPECT_TRUE(manager_.AddContainer(&tooLong).IsNull());
    // Two references, two deletes: the first leaves the container registered, and the second makes
    // the handle stale.
    EXPECT_EQ(manager_.DeleteContainer(h), 0);
    EXPECT_EQ(manager_.DeleteContainer(h), 0);
    EXPECT_EQ(manager_.GetContainer(h), nullptr);
}

}  // namespace

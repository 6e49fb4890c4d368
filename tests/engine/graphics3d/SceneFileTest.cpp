// Scene files of both versions read into scene models: the frame tree, animation sets, levels,
// placements and their container references, base paths, and files that are cut or corrupt.
#include <gtest/gtest.h>

#include <cfloat>
#include <fstream>
#include <memory>

#include "engine/graphics3d/material/Material.h"
#include "engine/graphics3d/models/Animation.h"
#include "engine/graphics3d/models/Frame.h"
#include "engine/graphics3d/models/MeshContainer.h"
#include "engine/graphics3d/objects/ModelDescription.h"
#include "engine/graphics3d/objects/SceneFile.h"
#include "engine/graphics3d/objects/SceneModel.h"
#include "tests/engine/graphics3d/EngineFixture.h"
#include "tests/engine/graphics3d/Results.h"
#include "tests/engine/graphics3d/support/SceneFileWriter.h"

using namespace Farhollow;
using enginetest::kFail;

namespace {

// A unit square in z = 0 offset by (dx, 0, 0), with a colour map when `texture` is given.
meshwriter::Mesh Square(const std::string& name, uint32_t id, float dx = 0,
                        const std::string& texture = "") {
    meshwriter::Mesh m;
    m.name = name;
    m.id = id;
    // Four corners as x, y, z triples; `dx` goes into x alone, so dx 2 gives a square from x 2 to
    // 3.
    m.vertices = {dx, 0, 0, dx + 1, 0, 0, dx, 1, 0, dx + 1, 1, 0};
    // Two triangles sharing the edge between corners 1 and 2. The 2 and the 4 in the range below
    // match these six indices and the four corners, so change them together.
    m.indices = {0, 1, 2, 2, 1, 3};
    m.ranges = {{0, 0, 2, 0, 4}};
    meshwriter::Material material;
    if (!texture.empty()) material.maps = {{"ColorMap", texture, 1, 1}};
    m.materials = {material};
    // The name list keeps its one entry, possibly empty, so it stays as long as the list of
    // materials.
    m.textureNames = {texture};
    return m;
}

// root { body { gun }, wing }: pre-order root, body, gun, wing.
scenewriter::Frame Tree() {
    // Frames hold their children by value, so the tree is built from the leaves up: a change to
    // `gun` after `body` has copied it would be lost. The z of 2 is what the tests look for in row
    // 3 of the loaded matrix.
    scenewriter::Frame gun{"gun", scenewriter::Translation(0, 0, 2), {}};
    scenewriter::Frame body{"body", scenewriter::Translation(1, 0, 0), {gun}};
    scenewriter::Frame wing{"wing", scenewriter::Translation(0, 3, 0), {}};
    return {"root", scenewriter::Identity(), {body, wing}};
}

// One set with two tracks: the first moves a frame of Tree(), the second names a frame that does
// not exist, so a single load covers both the bound and the unbound case.
std::vector<scenewriter::Set> Sets() {
    scenewriter::Track track;
    track.target = "gun";
    track.loop = 1;
    // Each key is a time followed by x, y, z: at time 1 the translation's z is 4. The key at time
    // 0 has z 0, unlike the frame's own 2, so a set applied during loading would show in the
    // frame's matrix.
    track.position = {{0, 0, 0, 0}, {1, 0, 0, 4}};
    scenewriter::Track lost;
    lost.target = "nothing";
    lost.rotation = {{0, 0, 0, 0, 1}};
    return {{"spin", {track, lost}}};
}

// The version 0 layout keeps mesh records inside each level, next to the frame name they hang on.
// It must describe the same model as ShipV1, because one test holds both to the same expectations.
scenewriter::SceneV0 ShipV0() {
    scenewriter::SceneV0 s;
    s.root = Tree();
    s.sets = Sets();
    // A record gives the next level's upper bound, then this level's lower one: 50 and 40 make
    // level 0 run from FLT_MAX to 40 and level 1 from 50 to 0. One record therefore needs two
    // entries in `levelMeshes`.
    s.levelRecords = {{50, 40}};
    s.fog = {1, 100, 200};
    s.levelMeshes = {{{"body", meshwriter::WriteFormat0(Square("hull", 0x100))}},
                     {{"wing", meshwriter::WriteFormat0(Square("hull_low", 0x101))}}};
    s.details = {{"body", meshwriter::WriteFormat0(Square("hit", 0x102))}};
    return s;
}

// The version 1 layout writes both bounds of each level and keeps the meshes in a pool that
// placements refer to by index.
scenewriter::SceneV1 ShipV1() {
    scenewriter::SceneV1 s;
    s.root = Tree();
    s.sets = Sets();
    s.levels = {{FLT_MAX, 40}, {50, 0}};
    s.fog = {1, 100, 200};
    s.pool = {meshwriter::WriteFormat1(Square("hull", 0x200)),
              meshwriter::WriteFormat1(Square("hull_low", 0x201))};
    // Level, pool index, frame name: pool mesh 1 goes into level 1 on "wing". Both indices count
    // from 0 and have to stay below the sizes of `levels` and `pool`.
    s.placements = {{0, 0, "body"}, {1, 1, "wing"}};
    s.details = {{"body", meshwriter::WriteFormat1(Square("hit", 0x202), true)}};
    return s;
}

// The models of a test share one manager, which outlives them as a member of the fixture. That
// lets a test count container references after a model is gone.
class SceneFileTest : public EngineFixture {
  protected:
    std::unique_ptr<CSceneModel> NewModel() { return std::make_unique<CSceneModel>(manager_); }
    int Load(CSceneModel& model, const std::vector<uint8_t>& bytes, const char* base = "") {
        return LoadSceneData(model, bytes.data(), bytes.size(), base);
    }
    // The references a container holds, seen by loading its record once more (a container
    // that was freed comes back new, with 1).
    uint32_t ReferencesAfterReload(const std::vector<uint8_t>& record, int format) {
        unsigned long size = 0;
        // This load takes a reference of its own, so a container still held by two placements
        // would read 3, and a result of 1 means nobody else held it. `format` has to match the
        // writer that made the record.
        const auto h = manager_.LoadMesh(format, record.data(), "", &size, false);
        CDrawContainer* c = manager_.GetContainer(h);
        // The count is copied before DeleteContainer gives this load's reference back, since the
        // container may be freed by that call. A load that yields no container reads as 0.
        const uint32_t count = c ? c->refCount : 0;
        manager_.DeleteContainer(h);
        return count;
    }
    CDCMgr manager_;
};

TEST_F(SceneFileTest, BothVersionsBuildTheSameModel) {
    for (int version : {0, 1}) {
        SCOPED_TRACE(version);
        auto model = NewModel();
        ASSERT_EQ(Load(*model, version == 0 ? scenewriter::WriteV0(ShipV0())
                                            : scenewriter::WriteV1(ShipV1())),
                  0);
        ASSERT_EQ(model->frames.size(), 4u);
        const char* names[] = {"root", "body", "gun", "wing"};
        for (int i = 0; i < 4; ++i) EXPECT_STREQ(model->frames[i]->name, names[i]);
        EXPECT_EQ(model->root, model->frames[0]);
        // Indices follow the pre-order of Tree(): gun is 2 under body 1, wing is 3 under root 0.
        // The root has no parent, which is reported as 0xFFFFFFFF.
        EXPECT_EQ(model->GetParentFrameIndex(2), 1u);
        EXPECT_EQ(model->GetParentFrameIndex(3), 0u);
        EXPECT_EQ(model->GetParentFrameIndex(0), 0xFFFFFFFFu);
        EXPECT_EQ(model->frames[2]->initialLocal.m[3][2], 2.0f);
        // The current matrix still equals the initial one: the set starts paused, so its first
        // key, with z 0, has not replaced the 2.
        EXPECT_EQ(model->frames[2]->local.m[3][2], 2.0f);

        ASSERT_EQ(model->animationSets.size(), 1u);
        const AnimationSet& set = *model->animationSets[0];
        EXPECT_STREQ(set.name, "spin");
        EXPECT_EQ(set.state, AnimationSet::kPaused);
        ASSERT_EQ(set.tracks.size(), 2u);
        EXPECT_EQ(set.tracks[0]->target, model->frames[2]);
        EXPECT_TRUE(set.tracks[0]->loop);
        ASSERT_EQ(set.tracks[0]->positionCount, 2u);
        EXPECT_EQ(set.tracks[0]->positionKeys[1].translation.z, 4.0f);
        EXPECT_EQ(set.tracks[0]->rotationCount, 0u);
        // A track whose frame is missing is kept with a null target and its keys intact, so code
        // that walks the tracks has to expect null.
        EXPECT_EQ(set.tracks[1]->target, nullptr);
        EXPECT_EQ(set.tracks[1]->rotationCount, 1u);

        // Version 0 derives these bounds from its single record while version 1 stores them, and
        // the result must agree. The two ranges overlap between 40 and 50.
        ASSERT_EQ(model->levelRanges.size(), 2u);
        EXPECT_EQ(model->levelRanges[0].upper, FLT_MAX);
        EXPECT_EQ(model->levelRanges[0].lower, 40.0f);
        EXPECT_EQ(model->levelRanges[1].upper, 50.0f);
        EXPECT_EQ(model->levelRanges[1].lower, 0.0f);
        ASSERT_EQ(model->levels.size(), 2u);
        ASSERT_EQ(model->levels[0].size(), 1u);
        EXPECT_EQ(model->levels[0][0].frameIndex, 1u);
        EXPECT_NE(manager_.GetContainer(model->levels[0][0].mesh), nullptr);
        EXPECT_EQ(model->levels[1][0].frameIndex, 3u);
        ASSERT_EQ(model->detailMeshes.size(), 1u);
        EXPECT_TRUE(model->HasDetailParts());
        EXPECT_EQ(model->fog.near, 1.0f);
        EXPECT_EQ(model->fog.farBegin, 100.0f);
        EXPECT_EQ(model->fog.farEnd, 200.0f);
        // Bounds from the detail mesh on "body", moved by (1, 0, 0).
        EXPECT_EQ(model->boundingBox.min.x, 1.0f);
        // The "hit" square spans x 0 to 1, so the shift by 1 gives 1 to 2. The level meshes play
        // no part: "hull_low" on "wing" would have pulled the minimum down to 0.
        EXPECT_EQ(model->boundingBox.max.x, 2.0f);
    }
}

// Each flag adds its own suffix to the technique name, and with both set the luminosity part comes
// first.
TEST_F(SceneFileTest, MaterialBlockNamesTheLevelMeshesTechnique) {
    const struct {
        uint32_t luminosity, specularity;
        const char* technique;
    } cases[] = {{0, 0, "SurfaceColor"},
                 {1, 0, "SurfaceColor_LuminosityMap"},
                 {0, 1, "SurfaceColor_Specularity"},
                 {1, 1, "SurfaceColor_LuminosityMap_Specularity"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.technique);
        scenewriter::SceneV0 s = ShipV0();
        // The order here differs from the case table: specularity is the third value and
        // luminosity the last. Swapping them would still compile and would only show in the two
        // cases where the flags differ.
        s.material = {Blend_AdditiveTransparency, 0, c.specularity, 0, Cull_None, 0, c.luminosity};
        auto model = NewModel();
        ASSERT_EQ(Load(*model, scenewriter::WriteV0(s)), 0);
        // The file has a single material block, yet the meshes of both levels must carry it.
        for (const auto& level : model->levels) {
            const auto* mesh = static_cast<CMeshContainer*>(manager_.GetContainer(level[0].mesh));
            ASSERT_NE(mesh, nullptr);
            EXPECT_EQ(mesh->GetMaterials()[0].GetTechniqueName(), c.technique);
            EXPECT_EQ(mesh->GetMaterials()[0].GetBlendMode(), Blend_AdditiveTransparency);
            EXPECT_EQ(mesh->GetMaterials()[0].GetCullMode(), Cull_None);
            EXPECT_TRUE(mesh->GetMaterials()[0].IsExcludeLight(LightType_Hemisphere));
            EXPECT_TRUE(mesh->GetMaterials()[0].IsExcludeLight(LightType_Point));
        }
        // Detail meshes are collision-only and get no material.
        const auto* detail = manager_.GetContainer(model->detailMeshes[0].mesh);
        ASSERT_NE(detail, nullptr);
        // Square() writes one material into the "hit" record as well, so a count of 0 shows that
        // it was dropped on loading.
        EXPECT_EQ(detail->GetNumMaterials(), 0u);
    }
}

TEST_F(SceneFileTest, LevelTablesOfVersion0) {
    // No level records: one level reaching from the largest float down to 0.
    scenewriter::SceneV0 none = ShipV0();
    none.levelRecords.clear();
    // Without records there is still one level, so the mesh lists are cut to one to keep them at
    // the number of records plus one.
    none.levelMeshes.resize(1);
    auto model = NewModel();
    ASSERT_EQ(Load(*model, scenewriter::WriteV0(none)), 0);
    ASSERT_EQ(model->levelRanges.size(), 1u);
    EXPECT_EQ(model->levelRanges[0].upper, FLT_MAX);
    EXPECT_EQ(model->levelRanges[0].lower, 0.0f);
    EXPECT_EQ(model->detailMeshes.size(), 1u);

    // One level without meshes: the file ends with one u32 0, both mesh and detail count.
    scenewriter::SceneV0 empty = ShipV0();
    empty.levelRecords.clear();
    empty.levelMeshes = {{}};
    empty.details.clear();
    const std::vector<uint8_t> bytes = scenewriter::WriteV0(empty);
    auto shared = NewModel();
    ASSERT_EQ(Load(*shared, bytes), 0);
    EXPECT_EQ(shared->levels.size(), 1u);
    EXPECT_TRUE(shared->levels[0].empty());
    EXPECT_TRUE(shared->detailMeshes.empty());
    // Without that last u32 the file is cut.
    auto cut = NewModel();
    // Four bytes less removes exactly that count. A missing count is an error and is not taken as
    // zero.
    EXPECT_EQ(LoadSceneData(*cut, bytes.data(), bytes.size() - 4, ""), kFail);

    // Three records make four levels chained by upperOfNext.
    scenewriter::SceneV0 three = ShipV0();
    three.levelRecords = {{90, 80}, {60, 50}, {30, 20}};
    // Three records need four mesh lists; the two added ones are empty.
    three.levelMeshes.resize(4);
    auto chained = NewModel();
    ASSERT_EQ(Load(*chained, scenewriter::WriteV0(three)), 0);
    // Level 1 takes its upper bound 90 from record 0 and its lower bound 50 from record 1. The
    // outer ends, FLT_MAX and 0, come from no record.
    const float expected[4][2] = {{FLT_MAX, 80}, {90, 50}, {60, 20}, {30, 0}};
    ASSERT_EQ(chained->levelRanges.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(chained->levelRanges[k].upper, expected[k][0]);
        EXPECT_EQ(chained->levelRanges[k].lower, expected[k][1]);
    }
}

TEST_F(SceneFileTest, FrameTreeEdgeCases) {
    // hasChild 2 means no child: the next record is the sibling.
    scenewriter::SceneV1 s = ShipV1();
    s.root.children[0].children.clear();
    // The value 2 is written where body's child flag stands. A reader that took every nonzero
    // value for a child would hang wing under body instead of root.
    s.root.children[0].noChildValue = 2;
    auto model = NewModel();
    ASSERT_EQ(Load(*model, scenewriter::WriteV1(s)), 0);
    ASSERT_EQ(model->frames.size(), 3u);
    EXPECT_EQ(model->frames[1]->child, nullptr);
    EXPECT_STREQ(model->frames[2]->name, "wing");
    EXPECT_EQ(model->frames[2]->parent, model->frames[0]);

    // A second load hangs its tree under the existing root and appends its frames.
    auto twice = NewModel();
    ASSERT_EQ(Load(*twice, scenewriter::WriteV1(ShipV1())), 0);
    Frame* firstRoot = twice->root;
    ASSERT_EQ(Load(*twice, scenewriter::WriteV1(ShipV1())), 0);
    EXPECT_EQ(twice->root, firstRoot);
    // Four frames from each load. The second file's root lands at index 4 as an ordinary child, so
    // its "gun" is at 6 and the lookup below still answers 2.
    ASSERT_EQ(twice->frames.size(), 8u);
    EXPECT_EQ(twice->frames[4]->parent, firstRoot);
    EXPECT_STREQ(twice->frames[4]->name, "root");
    // Lookups find the first frame of a name.
    EXPECT_EQ(twice->GetFrameIndex("gun"), 2u);
}

TEST_F(SceneFileTest, PoolMeshesAreHeldOncePerPlacement) {
    scenewriter::SceneV1 s = ShipV1();
    s.pool.push_back(meshwriter::WriteFormat1(Square("unused", 0x203)));
    // Mesh 0 is placed in both levels, mesh 1 once on a frame that does not exist, and mesh 2
    // nowhere, which gives the expected counts of 2, 1 and none.
    s.placements = {{0, 0, "body"}, {1, 0, "wing"}, {1, 1, "nowhere"}};
    auto model = NewModel();
    ASSERT_EQ(Load(*model, scenewriter::WriteV1(s)), 0);
    ASSERT_EQ(model->levels[1].size(), 2u);
    EXPECT_EQ(model->levels[0][0].mesh, model->levels[1][0].mesh);
    // Exactly 2 for two placements: the reference the pool held while loading must be gone by now.
    EXPECT_EQ(manager_.GetContainer(model->levels[0][0].mesh)->refCount, 2u);
    EXPECT_EQ(manager_.GetContainer(model->levels[1][1].mesh)->refCount, 1u);
    // An unknown frame name does not fail the load. The placement stays, with 0xFFFFFFFF as its
    // frame, and still holds its mesh.
    EXPECT_EQ(model->levels[1][1].frameIndex, 0xFFFFFFFFu);
    // The pool mesh that no placement uses was freed: it comes back new.
    EXPECT_EQ(ReferencesAfterReload(s.pool[2], 1), 1u);
    // Closing the model gives every reference back.
    model->Release();
    model.reset();
    // This mesh had two references, so reading 1 here means both placements gave theirs back.
    EXPECT_EQ(ReferencesAfterReload(s.pool[0], 1), 1u);
    EXPECT_EQ(ReferencesAfterReload(s.pool[1], 1), 1u);
}

TEST_F(SceneFileTest, RefusedHeadersAndPlacements) {
    scenewriter::SceneV1 badVersion = ShipV1();
    // The stored number 1 is refused, although these tests call the two layouts versions 0 and 1.
    badVersion.version = 1;
    std::vector<uint8_t> badMagic = scenewriter::WriteV1(ShipV1());
    badMagic[3] = '2';
    for (const auto& bytes : {scenewriter::WriteV1(badVersion), badMagic}) {
        auto model = NewModel();
        EXPECT_EQ(Load(*model, bytes), kFail);
        // A refused header leaves the model untouched, unlike a failure further on in the file.
        EXPECT_EQ(model->root, nullptr);
        EXPECT_TRUE(model->frames.empty());
    }

    // ShipV1 has two levels and two pool meshes, so 2 is the first index out of range for either.
    // 0xFFFFFFFF would be -1 if the check were made on signed numbers.
    const struct {
        uint32_t level, meshIndex;
    } bad[] = {{0xFFFFFFFFu, 0}, {2, 0}, {0, 2}, {0, 0xFFFFFFFFu}};
    for (const auto& b : bad) {
        SCOPED_TRACE(testing::Message() << b.level << " " << b.meshIndex);
        scenewriter::SceneV1 s = ShipV1();
        // The good placement comes first, so the load fails when one reference has already been
        // handed to the model.
        s.placements = {{0, 0, "body"}, {b.level, b.meshIndex, "wing"}};
        auto model = NewModel();
        EXPECT_EQ(Load(*model, scenewriter::WriteV1(s)), kFail);
        // What was read before the bad placement stays.
        EXPECT_EQ(model->frames.size(), 4u);
        EXPECT_EQ(model->animationSets.size(), 1u);
        ASSERT_EQ(model->levels[0].size(), 1u);
        // The failed load has let go of the pool's reference, and the one left belongs to the good
        // placement.
        EXPECT_EQ(manager_.GetContainer(model->levels[0][0].mesh)->refCount, 1u);
        // No Release() here: the destructor alone has to give back what a half-loaded model holds.
        model.reset();
        // Nothing is left behind: neither the placement's nor the pool's references.
        EXPECT_EQ(ReferencesAfterReload(s.pool[0], 1), 1u);
        EXPECT_EQ(ReferencesAfterReload(s.pool[1], 1), 1u);
    }
}

TEST_F(SceneFileTest, CutAndCorruptFilesFail) {
    const std::vector<std::vector<uint8_t>> files = {scenewriter::WriteV0(ShipV0()),
                                                     scenewriter::WriteV1(ShipV1())};
    for (const auto& file : files) {
        // Each length from 0 to one byte short must fail, so both layouts end with data the reader
        // needs.
        for (std::size_t size = 0; size < file.size(); ++size) {
            SCOPED_TRACE(size);
            auto model = NewModel();
            ASSERT_EQ(LoadSceneData(*model, file.data(), size, ""), kFail);
        }
        // A count claiming more than the file holds, at each 4-byte position.
        for (std::size_t at = 4; at + 4 <= file.size(); at += 4) {
            std::vector<uint8_t> corrupt = file;
            // Four 0xFF bytes read as 4294967295 in an unsigned count and as NaN in a float. Not
            // every position holds a count, so the load may still succeed, and its result is
            // ignored; what counts is that it returns and, as checked after the loops, holds
            // nothing.
            for (int i = 0; i < 4; ++i) corrupt[at + i] = 0xFF;
            auto model = NewModel();
            (void)Load(*model, corrupt);
        }
    }
    // Nothing is held after the models are gone.
    EXPECT_EQ(ReferencesAfterReload(ShipV1().pool[0], 1), 1u);
    // A name longer than 31 characters is refused.
    scenewriter::SceneV1 longName = ShipV1();
    // One character over the limit, the shortest name that must fail.
    longName.root.name = std::string(32, 'n');
    auto model = NewModel();
    EXPECT_EQ(Load(*model, scenewriter::WriteV1(longName)), kFail);
}

TEST_F(SceneFileTest, BasePaths) {
    // The prefix runs up to and including the last backslash or plus sign, so it can be put
    // straight in front of a file name. A path whose only separator is its first character has no
    // prefix.
    const struct {
        const char* path;
        const char* prefix;
    } cases[] = {{"ship.scn", ""},
                 {"model\\ship.scn", "model\\"},
                 {"data\\model\\ship.scn", "data\\model\\"},
                 {"data.ipf+ship.scn", "data.ipf+"},
                 {"data.ipf+model\\ship.scn", "data.ipf+model\\"},
                 {"\\ship.scn", ""},
                 {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(std::string(c.path, PathPrefixLength(c.path, true, false)), c.prefix);
    }

    // A file in a folder: its textures are looked up beside it.
    scenewriter::SceneV1 s = ShipV1();
    s.pool = {meshwriter::WriteFormat1(Square("painted", 0x210, 0, "paint.bmp"))};
    s.placements = {{0, 0, "body"}};
    const std::string folder = ProcessTempFile("scenes");
    std::filesystem::create_directories(folder);
    const std::vector<uint8_t> bytes = scenewriter::WriteV1(s);
    // The stream is a temporary, destroyed at the end of this statement; that closes the file, so
    // its bytes are written out before the load opens it.
    std::ofstream(folder + "/ship.scn", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The file was created with a slash but is opened with a backslash, the separator the cases
    // above split at. The texture name expected below keeps it.
    const std::string path = folder + "\\ship.scn";
    auto model = NewModel();
    ASSERT_EQ(LoadSceneFile(*model, path.c_str()), 0);
    const auto* mesh = static_cast<CMeshContainer*>(manager_.GetContainer(model->levels[0][0].mesh));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetMaterials()[0].GetColorMapName(), folder + "\\paint.bmp");

    // The model's Load: ".scn" alone is refused, capitals load, missing files fail.
    auto byLoad = NewModel();
    EXPECT_EQ(byLoad->Load(".scn"), kFail);
    EXPECT_EQ(byLoad->Load((folder + "\\missing.scn").c_str()), kFail);
    const std::string capitals = folder + "/SHIP.SCN";
    // Overwriting lets the copy succeed when an earlier run left the file behind.
    std::filesystem::copy_file(folder + "/ship.scn", capitals,
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(byLoad->Load(capitals.c_str()), 0);
    // Four frames and no more: the two failed loads on this same model added none.
    EXPECT_EQ(byLoad->frames.size(), 4u);
    // A path longer than 259 characters is refused.
    EXPECT_EQ(LoadSceneFile(*byLoad, (std::string(250, 'a') + "\\ship.scn").c_str()), kFail);
}

}  // namespace

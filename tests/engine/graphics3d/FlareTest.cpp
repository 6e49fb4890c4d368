// The lens flare inside an engine core on the recording device: intensity rates and their step
// limit, the source behind the camera, occluders (hidden, doubled, removed), the viewport's edge
// and the shine quad.
#include "engine/graphics3d/objects/Flare.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <fstream>
#include <string>
#include <vector>

#include "engine/graphics3d/core/Camera.h"
#include "engine/graphics3d/core/Core.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "platform/d3d9/D3DRecording.h"
#include "tests/engine/graphics3d/CoreFixture.h"
#include "tests/engine/graphics3d/support/SceneFileWriter.h"

using namespace Farhollow;

namespace {

// The path comes from ProcessTempFile, as it does for the reader in Occluder, so both sides agree
// on where the slab lies. The temporary stream closes at the end of the statement, which puts the
// bytes on disk before a model is opened from them.
void WriteBinaryFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(ProcessTempFile(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A 20 x 20 slab round the origin facing z, drawn and with the same quad as collision mesh.
void WriteSlab(const std::string& file, uint32_t id) {
    meshwriter::Mesh slab;
    slab.name = file + "_draw";
    slab.id = id;
    // Two separate quads, at z = -1 and z = 1, with no side walls: vertices 0 to 3 form the first
    // and 4 to 7 the second, which makes the four triangles and eight vertices named in the range
    // below.
    slab.vertices = {-10, -10, -1, 10, -10, -1, -10, 10, -1, 10, 10, -1,
                     -10, -10, 1,  10, -10, 1,  -10, 10, 1,  10, 10, 1};
    slab.indices = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
    slab.ranges = {{0, 0, 4, 0, 8}};
    slab.materials.resize(1);
    meshwriter::Mesh hit;
    // The collision quad is a single layer at z = 0, halfway between the drawn faces. It takes the
    // next id, so callers must leave id + 1 free.
    hit.name = file + "_hit";
    hit.id = id + 1;
    hit.vertices = {-10, -10, 0, 10, -10, 0, -10, 10, 0, 10, 10, 0};
    hit.indices = {0, 1, 2, 2, 1, 3};
    scenewriter::SceneV1 s;
    s.root = {"root", scenewriter::Identity(), {}};
    s.levels = {{FLT_MAX, 0}};
    s.fog = {0, FLT_MAX, FLT_MAX};
    s.pool = {meshwriter::WriteFormat1(slab)};
    s.placements = {{0, 0, "root"}};
    s.details = {{"root", meshwriter::WriteFormat1(hit, true)}};
    WriteBinaryFile(file, scenewriter::WriteV1(s));
}

std::string FlareFile(const std::string& name, const std::string& samples,
                      const std::string& extra = "") {
    // The table is a single [Flare] section, so extra and samples must be whole key lines, each
    // ending in a newline. At a step of 1 the two rates read as follows in the tests: a fall takes
    // 0.01 off the intensity, and a rise closes half of the gap to 1.
    return WriteBackslashTable(name, "[Flare]\nModel=\"flare_slab.scn\"\nFlareInc=0.5\nFlareDec=0.01\n" +
                                extra + samples);
}

// With a single sample at offset zero the source is either wholly seen or wholly covered, so each
// update either rises or falls and the expected values stay simple.
const char kOneSample[] = "Num=1\n#0=\"0,0,0\"\n#1=1\n";

class FlareTest : public CoreFixture {
  protected:
    // The slab is written here because the tables made by FlareFile name it as their model. The
    // camera sits at the origin looking along +z, so a source at z = 100 is ahead and one at z =
    // -100 is behind. The aspect ratio matches the 320 x 240 target.
    void SetUp() override {
        Start({}, "");
        WriteSlab("flare_slab.scn", 0x51A80);
        camera_ = core_->CreateCamera("main", 0);
        camera_->SetProjection(0.8f, 320.0f / 240.0f, 1.0f, 1000.0f);
        camera_->SetView({0, 0, 0}, {0, 0, 10}, {0, 1, 0});
    }
    CMObjMgr& Objects() { return core_->GetObjectManager(); }
    // Places a slab across the line of sight. The last matrix row holds the translation: with z =
    // 50 the collision quad spans -10 to 10 in x and y at depth 50, between the camera and a
    // source at (0, 0, 100). Update follows SetWorldMatrix here and wherever a test moves a slab.
    Handle<tagModel> Occluder(float z) {
        const Handle<tagModel> h = Objects().OpenMObj(ProcessTempFile("flare_slab.scn").c_str());
        const XMath::Matrix at{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, z, 1}}};
        Objects().SetWorldMatrix(h, at);
        Objects().Update(h);
        return h;
    }
    Camera* camera_ = nullptr;
};

TEST_F(FlareTest, MissingMainModelFailsAndMakesNoCamera) {
    CFlare flare;
    // The code goes through int32_t first because long may have 64 bits: the value must be the
    // negative -2147467259, not 2147500037.
    EXPECT_EQ(flare.Initialize(WriteBackslashTable("no_model.tbl", "[Flare]\nModel=\"absent.scn\"\n").c_str()),
              static_cast<long>(static_cast<int32_t>(0x80004005u)));
    EXPECT_EQ(core_->GetCamera("FlareCamera"), nullptr);
    // The same object is initialized again, so a failed attempt must not spoil a later one.
    EXPECT_EQ(flare.Initialize(WriteBackslashTable("ok.tbl", "[Flare]\nModel=\"flare_slab.scn\"\n").c_str()), 0);
    EXPECT_NE(core_->GetCamera("FlareCamera"), nullptr);
}

TEST_F(FlareTest, NoSamplesKeepFullIntensity) {
    CFlare flare;
    ASSERT_EQ(flare.Initialize(FlareFile("none.tbl", "").c_str()), 0);
    flare.SetPos({0, 0, -100});  // behind: nothing would count
    // Five steps of 10 at a rate of 0.01 would take off 0.5 if the missing samples counted as
    // covered.
    for (int i = 0; i < 5; ++i) flare.Update(*camera_, 10);
    EXPECT_EQ(flare.GetIntensity(), 1.0f);
}

// Behind the camera no sample counts: the intensity falls by FlareDec x min(dt, 48).
TEST_F(FlareTest, SourceBehindFadesWithTheStepLimited) {
    struct Case {
        float dt;
        float expected;
    };
    // The last two cases must agree: 1 - 0.01 x 48 = 0.52, whereas a step of 100 without the limit
    // would take the intensity down to 0.
    const Case cases[] = {{1, 0.99f}, {10, 0.9f}, {48, 0.52f}, {100, 0.52f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        // A new flare for each case, because the intensity carries over from one update to the
        // next and every case counts down from 1.
        CFlare flare;
        ASSERT_EQ(flare.Initialize(FlareFile("behind.tbl", kOneSample).c_str()), 0);
        flare.SetPos({0, 0, -100});
        flare.Update(*camera_, c.dt);
        EXPECT_FLOAT_EQ(flare.GetIntensity(), c.expected);
    }
}

TEST_F(FlareTest, LowIntensitySnapsToZeroAndTheNextSightShinesAtOnce) {
    CFlare flare;
    ASSERT_EQ(flare.Initialize(FlareFile("snap.tbl", kOneSample, "ShinyLv=0.75\nShinyDec=0.01\nShinyRadius=10\n").c_str()), 0);
    flare.SetPos({0, 0, -100});
    // Each step takes off up to 0.48, so the intensity goes 1, 0.52, 0.04 and then has nothing
    // left to lose. The cap of 100 keeps the loop finite if it never arrives, and the exact
    // comparison below also rules out a negative end value.
    for (int i = 0; i < 100 && flare.GetIntensity() > 0; ++i) flare.Update(*camera_, 48);
    EXPECT_EQ(flare.GetIntensity(), 0.0f);
    flare.SetPos({0, 0, 100});
    flare.Update(*camera_, 1);
    // The shine jumps to ShinyLv in one update, while the intensity closes only half of its gap: 0
    // + (1 - 0) x 0.5 = 0.5.
    EXPECT_FLOAT_EQ(flare.GetShine(), 0.75f);
    EXPECT_FLOAT_EQ(flare.GetIntensity(), 0.5f);
    // The far corner is (320 - 0.5, 240 - 0.5), the half-pixel shift that lines up texels and
    // pixels in Direct3D 9.
    EXPECT_EQ(flare.GetToneMapQuad()[3].x, 319.5f);
    EXPECT_EQ(flare.GetToneMapQuad()[3].y, 239.5f);
    // 0.75 x 255 = 191.25, cut to 191.
    EXPECT_EQ(flare.GetToneMapQuad()[0].color >> 24, 191u);  // the shine as alpha
}

TEST_F(FlareTest, OccludersHiddenDoubledAndRemoved) {
    CFlare flare;
    ASSERT_EQ(flare.Initialize(FlareFile("occluded.tbl", kOneSample).c_str()), 0);
    flare.SetPos({0, 0, 100});
    const Handle<tagModel> wall = Occluder(50);
    flare.AddCheckObj(wall);
    // Added twice on purpose: the single removal further down has to clear both entries.
    flare.AddCheckObj(wall);
    flare.Update(*camera_, 1);
    EXPECT_FLOAT_EQ(flare.GetIntensity(), 0.99f);  // covered: falls
    Objects().SetEffect(wall, Effect_Hide, 0);
    Objects().UpdateEffect(wall, 1);
    flare.Update(*camera_, 1);
    // 0.99 + (1 - 0.99) x 0.5 = 0.995.
    EXPECT_FLOAT_EQ(flare.GetIntensity(), 0.995f);  // hidden: never occludes, rises halfway
    // The wall is made visible again before its removal. Otherwise an entry left behind would go
    // unnoticed; now it would pull the intensity down to 0.985.
    Objects().SetEffect(wall, Effect_Show, 0);
    Objects().UpdateEffect(wall, 1);
    flare.RemoveCheckObj(wall);
    flare.Update(*camera_, 1);
    EXPECT_FLOAT_EQ(flare.GetIntensity(), 0.9975f);  // both entries gone
    // An occluder beside the line of sight does not cover it.
    const Handle<tagModel> aside = Occluder(50);
    // Moved by 30 in x, the slab covers x from 20 to 40, while the line of sight stays at x = 0.
    const XMath::Matrix moved{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {30, 0, 50, 1}}};
    Objects().SetWorldMatrix(aside, moved);
    Objects().Update(aside);
    flare.AddCheckObj(aside);
    flare.Update(*camera_, 1);
    EXPECT_FLOAT_EQ(flare.GetIntensity(), 0.99875f);
}

// A sample whose pixel column is Width - 1 is inside; column Width is outside. Seen through the
// shine, which any visible sample lights at once.
TEST_F(FlareTest, ViewportRightEdge) {
    const float xScale = camera_->GetProjection().m[0][0];
    struct Case {
        float px;
        bool inside;
    };
    // The fraction is dropped to get the column: 319.5 is column 319, 320.5 is column 320 and 0.5
    // is column 0.
    const Case cases[] = {{319.5f, true}, {320.5f, false}, {0.5f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.px);
        CFlare flare;
        ASSERT_EQ(flare.Initialize(FlareFile("edge.tbl", kOneSample, "ShinyLv=1\nShinyDec=1\nShinyRadius=1000\n").c_str()), 0);
        const float z = 100;
        // Runs the projection backwards. Column px is (x * xScale / z + 1) * 160, so 319.5 needs x
        // * xScale / z = 0.996875 and 320.5 needs 1.003125, just past the edge. This holds only
        // because the camera looks straight along z from the origin.
        flare.SetPos({(c.px / 160.0f - 1) * z / xScale, 0, z});
        flare.Update(*camera_, 1);
        EXPECT_EQ(flare.GetShine() > 0, c.inside);
    }
}

TEST_F(FlareTest, ToneMapDrawsOnlyWithShine) {
    kivo::d3d::RecordingControl* recorder = kivo::d3d::GetRecordingControl(device_);
    ASSERT_NE(recorder, nullptr);
    struct Case {
        const char* what;
        const char* extra;
        int draws;
    };
    // The source is in plain view in both cases, so only the shine settings decide whether the
    // quad is drawn.
    const Case cases[] = {{"no shine level", "", 0}, {"shine", "ShinyLv=0.5\nShinyRadius=100\n", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFlare flare;
        ASSERT_EQ(flare.Initialize(FlareFile("tone.tbl", kOneSample, c.extra).c_str()), 0);
        flare.SetPos({0, 0, 100});
        flare.Update(*camera_, 1);
        // Cleared after Update, so that the log holds only what RenderFakeToneMap sends.
        recorder->ClearCallLog();
        EXPECT_EQ(flare.RenderFakeToneMap(), 0);
        int draws = 0;
        // Primitive type 5 is a triangle strip; two triangles make the four corners of the quad,
        // at 20 bytes per vertex.
        for (const std::string& call : recorder->CallLog())
            if (call.rfind("DrawPrimitiveUP(5, 2, 20)", 0) == 0) ++draws;
        EXPECT_EQ(draws, c.draws);
        EXPECT_FALSE(recorder->CallLog().empty());  // the states are set either way
    }
}

}  // namespace

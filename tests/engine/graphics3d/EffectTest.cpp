// The effect manager inside an engine core on the recording device: resumable list loading,
// part timelines and fades, instance lifetimes and handles, and names too long for the paths.
#include "engine/graphics3d/objects/Effect.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/graphics3d/core/Core.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "engine/graphics3d/objects/Scene.h"
#include "tests/engine/graphics3d/CoreFixture.h"
#include "tests/engine/graphics3d/support/SceneFileWriter.h"
#include "tools/demo3d/DemoEffects.h"
#include "tools/demo3d/DemoModels.h"

using namespace Farhollow;

namespace {

// Writes small list and definition tables, lets an effect manager load them into a scene of a
// running core, then steps time and reads the outcome back from the scene and the object manager.
// Init takes a list, repeated InitPump calls load its definitions until one answers true, Create
// starts an instance by id, and Update moves the instances on. Times passed to Update are in the
// same unit as the timings in the tables. An instance's handle turns bad once its parts have run
// out, or after Stop or Release.
std::string WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = ProcessTempFile(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Written beside the other files and named by a '\\' path, so that its folder is the base path
// of the names inside it.
std::string WriteFixtureFile(const std::string& name, const std::string& text) {
    const std::string path = WriteBytes(name, std::vector<uint8_t>(text.begin(), text.end()));
    const std::size_t slash = path.rfind('/');
    // Only the last separator changes: a file written as /tmp/a/def0.tbl is answered as
    // /tmp/a\def0.tbl.
    return path.substr(0, slash) + "\\" + path.substr(slash + 1);
}

// Answers the bare name, because definitions written to the same folder refer to the model
// relative to themselves.
std::string BoxModel() {
    WriteBytes("effect_box.scn", scenewriter::BoxScene("effect_box", 0x45464658));
    return "effect_box.scn";
}

// One part per timing {start, fade-in, hold, fade-out}, all showing the box model. Answers the
// name relative to the list's folder.
std::string Definition(const std::string& name, const std::string& model,
                       const std::vector<std::vector<float>>& timings) {
    // For timings {{0, 10, 20, 10}} the text has Num=1 and one section [Effect0], where #0 is the
    // model and #1 to #4 are 0.000000, 10.000000, 20.000000 and 10.000000. Num comes from the
    // vector's size, so it always agrees with the sections written.
    std::string text = "[Description]\nNum=" + std::to_string(timings.size()) + "\n";
    for (std::size_t i = 0; i < timings.size(); ++i) {
        text += "[Effect";
        text += std::to_string(i);
        text += "]\n#0=\"" + model + "\"\n";
        // Each timing must hold four values; the index is not checked.
        for (int k = 0; k < 4; ++k) {
            text += '#';
            text += std::to_string(k + 1);
            text += '=';
            text += std::to_string(timings[i][k]);
            text += '\n';
        }
        text += "#5=-1\n";
    }
    WriteFixtureFile(name, text);
    return name;
}

// Makes these members public so that tests can add a definition under a chosen id, read the
// loading count and reach the model behind a part.
class TestEffect : public CEffect {
  public:
    using CEffect::AddSfx;
    using CEffect::CEffect;
    using CEffect::GetNextID;
    using CEffect::GetPartModel;
};

class EffectTest : public CoreFixture {
  protected:
    void SetUp() override {
        Start({}, "");
        scene_ = core_->CreateScene("battle");
        box_ = BoxModel();
    }
    CMObjMgr& Objects() { return core_->GetObjectManager(); }
    // SetFogParam serves as the membership query: an answer of -1 is taken to mean that the scene
    // does not hold the model.
    bool InScene(Handle<tagModel> model) {
        return scene_->SetFogParam(model, true, nullptr, nullptr, nullptr) != -1;
    }
    float Alpha(Handle<tagModel> model) {
        // Starts from -1 so that a colour GetColor did not fill in cannot pass for any alpha the
        // tests expect.
        XMath::Color c{-1, -1, -1, -1};
        Objects().GetColor(model, c);
        return c.a;
    }
    // Loads definition 0 of a one-entry list.
    void LoadSingle(TestEffect& effects, const std::vector<std::vector<float>>& timings) {
        // The same two file names are used on every call; opening them for writing empties them
        // first, so a test may call this in a loop.
        const std::string def = Definition("single_def.tbl", box_, timings);
        effects.Init(
            WriteFixtureFile("single_list.tbl", "[Effects]\nNum=1\n#0=\"" + def + "\"\n").c_str());
        // One pump must finish a list of one entry. A failing ASSERT leaves only this helper, and
        // the calling test goes on.
        ASSERT_TRUE(effects.InitPump());
        ASSERT_EQ(effects.GetNextID(), 1u);
    }
    // Comes from the core in SetUp; the fixture keeps just the pointer and never deletes it.
    CMScene* scene_ = nullptr;
    std::string box_;
};

TEST_F(EffectTest, MissingListEntryIsSkippedWithinAPump) {
    const std::string def0 = Definition("def0.tbl", box_, {{0, 0, 1, 0}});
    const std::string def2 = Definition("def2.tbl", box_, {{0, 0, 1, 0}});
    TestEffect effects(*scene_);
    ASSERT_EQ(effects.Init(WriteFixtureFile("list3.tbl", "[Effects]\nNum=3\n#0=\"" + def0 +
                                                             "\"\n#2=\"" + def2 + "\"\n")
                               .c_str()),
              0);
    // The first pump loads id 0 and reports more to do. The second passes over the absent #1,
    // loads #2 and finishes, so the gap costs no extra call.
    EXPECT_FALSE(effects.InitPump());
    EXPECT_EQ(effects.GetNextID(), 1u);
    EXPECT_TRUE(effects.InitPump());
    // The value is 2 although id 2 is in use: it counts loaded definitions and is not the highest
    // id plus one. Ids keep their place in the list, which is why Create(1) fails and Create(2)
    // works below.
    EXPECT_EQ(effects.GetNextID(), 2u);
    EXPECT_TRUE(effects.Create(1).IsNull());
    EXPECT_FALSE(effects.Create(0).IsNull());
    EXPECT_FALSE(effects.Create(2).IsNull());
}

TEST_F(EffectTest, UnreadableListAndOverlongNamesLoadNothing) {
    struct Case {
        const char* what;
        std::string list;
    };
    const Case cases[] = {
        {"missing list", ProcessTempFile("no_such_list.tbl")},
        {"name past 259 characters",
         WriteFixtureFile("long_list.tbl", "[Effects]\nNum=1\n#0=" + std::string(300, 'x') + "\n")},
        {"unreadable definition",
         WriteFixtureFile("bad_list.tbl", "[Effects]\nNum=1\n#0=nope.tbl\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestEffect effects(*scene_);
        effects.Init(c.list.c_str());
        // Loading reports completion even when nothing could be read, so a caller that pumps until
        // true does not loop for ever.
        EXPECT_TRUE(effects.InitPump());
        EXPECT_EQ(effects.GetNextID(), 0u);
    }
}

// Start 0, fade-in 10, hold 20, fade-out 10, updated in steps of 5, with the instance alpha 1
// and 2 (which passes unclamped until the fade-out clamps it).
TEST_F(EffectTest, PartTimelineFadesInHoldsAndFadesOut) {
    for (const float instanceAlpha : {1.0f, 2.0f}) {
        SCOPED_TRACE(instanceAlpha);
        TestEffect effects(*scene_);
        LoadSingle(effects, {{0, 10, 20, 10}});
        const Handle<tagEffect> h = effects.Create(0);
        ASSERT_FALSE(h.IsNull());
        ASSERT_EQ(effects.SetAlpha(h, instanceAlpha), 0);
        const Handle<tagModel> model = effects.GetPartModel(h, 0);
        // Even a part with start 0 is outside the scene after Create; the first Update brings it
        // in.
        EXPECT_FALSE(InScene(model));
        struct Step {
            float t;
            float alpha;  // for instance alpha A = instanceAlpha
        };
        const float A = instanceAlpha;
        // With A = 2, t = 5 is half-way through the fade-in and gives 0.5 * 2 = 1, and the hold
        // shows the full 2. The fade-out begins at 0 + 10 + 20 = 30, where 2 is cut to 1; at 35
        // the half-faded 0.5 * 2 is again 1. With A = 1 the same rows give 0.5, 1 and finally 0.5.
        const Step steps[] = {{5, 0.5f * A}, {10, A}, {15, A}, {20, A}, {25, A}, {30, std::min(A, 1.0f)},
                              {35, std::min(0.5f * A, 1.0f)}};
        for (const Step& s : steps) {
            SCOPED_TRACE(s.t);
            ASSERT_EQ(effects.Update(5), 0);
            EXPECT_TRUE(InScene(model));
            EXPECT_FLOAT_EQ(Alpha(model), s.alpha);
        }
        ASSERT_EQ(effects.Update(5), 0);  // t = 40: expired, out of the scene, instance ended
        EXPECT_FALSE(InScene(model));
        EXPECT_EQ(effects.SetAlpha(h, 1), kEffectBadHandle);
        EXPECT_EQ(effects.Stop(h), kEffectBadHandle);
    }
}

TEST_F(EffectTest, ZeroHoldRunsUntilStopped) {
    TestEffect effects(*scene_);
    LoadSingle(effects, {{0, 0, 0, 10}});
    const Handle<tagEffect> h = effects.Create(0);
    const Handle<tagModel> model = effects.GetPartModel(h, 0);
    // A hold of 0 means no end: after 5000 time units the part is still fully opaque and its
    // fade-out has not begun.
    for (int i = 0; i < 50; ++i) effects.Update(100);
    EXPECT_TRUE(InScene(model));
    EXPECT_FLOAT_EQ(Alpha(model), 1.0f);
    EXPECT_EQ(effects.Stop(h), 0);
    // Stop takes the part out at once, with no further Update and without playing the fade-out of
    // 10.
    EXPECT_FALSE(InScene(model));
    EXPECT_EQ(effects.Stop(h), kEffectBadHandle);
    XMath::Matrix identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    EXPECT_EQ(effects.SetWorldMatrix(h, identity), kEffectBadHandle);
}

TEST_F(EffectTest, LateStartWaitsHiddenOutsideTheScene) {
    TestEffect effects(*scene_);
    LoadSingle(effects, {{0, 0, 100, 0}, {20, 0, 5, 0}});
    const Handle<tagEffect> h = effects.Create(0);
    const Handle<tagModel> late = effects.GetPartModel(h, 1);
    effects.Update(10);
    EXPECT_FALSE(InScene(late));
    EXPECT_FALSE(Objects().IsShow(late));
    // The second step reaches exactly 20, the start time, and the part must already be on. Scene
    // membership and the show flag are separate states, so both are checked on either side of the
    // start.
    effects.Update(10);
    EXPECT_TRUE(InScene(late));
    EXPECT_TRUE(Objects().IsShow(late));
}

TEST_F(EffectTest, ReleaseMakesOldHandlesBad) {
    TestEffect effects(*scene_);
    LoadSingle(effects, {{0, 0, 0, 0}});
    const Handle<tagEffect> h = effects.Create(0);
    effects.Update(1);
    ASSERT_EQ(effects.SetAlpha(h, 0.5f), 0);
    EXPECT_EQ(effects.Release(), 0);
    EXPECT_EQ(effects.SetAlpha(h, 0.5f), kEffectBadHandle);
    EXPECT_EQ(effects.Stop(h), kEffectBadHandle);
    // Release drops the definitions along with the instances, so the list has to be loaded again
    // before Create can work.
    EXPECT_EQ(effects.GetNextID(), 0u);
    EXPECT_TRUE(effects.Create(0).IsNull());
}

TEST_F(EffectTest, EmptyDefinitionEndsOnTheNextUpdateAndFirstIdWins) {
    TestEffect effects(*scene_);
    const std::string empty = WriteFixtureFile("empty_def.tbl", "[Description]\nNum=0\n");
    Definition("one_def.tbl", box_, {{0, 0, 0, 0}});
    const std::string one = ProcessTempFile("one_def.tbl");
    ASSERT_EQ(effects.AddSfx(empty.c_str(), 4), 0);  // the full path: no base path yet
    ASSERT_EQ(effects.AddSfx(one.c_str(), 4), 0);  // kept: the first
    EXPECT_EQ(effects.AddSfx(ProcessTempFile("none.tbl").c_str(), 5), kEffectFail);
    // Neither the repeated id nor the failed load adds to the count, although the repeat was
    // answered with 0.
    EXPECT_EQ(effects.GetNextID(), 1u);
    const Handle<tagEffect> h = effects.Create(4);
    ASSERT_FALSE(h.IsNull());
    // Having no part shows that the empty definition was kept, since the second one would have
    // supplied a part 0. The handle is valid all the same until the next Update.
    EXPECT_TRUE(effects.GetPartModel(h, 0).IsNull());
    effects.Update(1);
    EXPECT_EQ(effects.Stop(h), kEffectBadHandle);
}

// The demo data set's tables as the battle loads them: the list names the explosion (a white
// flash, then sparks that start late and linger) and the glow that holds until stopped.
TEST_F(EffectTest, DemoTablesPlayTheExplosionAndTheGlow) {
    const std::string folder = ProcessTempFile("demo_effects");
    ASSERT_TRUE(demo3d::WriteDemoModels(folder));
    // The box model is put in the data folder as white.scn. Without overwrite_existing the copy
    // would throw if a file of that name were already there.
    std::filesystem::copy_file(ProcessTempFile(box_), folder + "/white.scn",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(demo3d::WriteDemoEffects(folder));

    TestEffect effects(*scene_);
    ASSERT_EQ(effects.Init((folder + "\\effect\\effects.tbl").c_str()), 0);
    // The limit of 100 pumps turns a load that never finishes into a failure instead of a hang.
    int pumps = 0;
    while (!effects.InitPump()) ASSERT_LT(++pumps, 100);
    ASSERT_EQ(effects.GetNextID(), 2u);

    const Handle<tagEffect> blast = effects.Create(0);
    ASSERT_FALSE(blast.IsNull());
    const Handle<tagModel> flash = effects.GetPartModel(blast, 0);
    const Handle<tagModel> sparks = effects.GetPartModel(blast, 1);
    ASSERT_FALSE(flash.IsNull());
    ASSERT_FALSE(sparks.IsNull());
    struct Step {
        float t;
        bool flashShown, sparksShown;
        float flashAlpha;  // negative: not checked
    };
    // flash: in 0.2, hold 0.5, out 0.3; sparks: from 0.1, in 0.1, hold 0.6, out 0.4.
    const Step steps[] = {{0.05f, true, false, 0.25f}, {0.15f, true, true, 0.75f},
                          {0.5f, true, true, 1.0f},    {0.85f, true, true, 0.5f},
                          {1.05f, false, true, -1},    {1.25f, false, false, -1}};
    float t = 0;
    // The flash is at 0.05 / 0.2 = 0.25, then 0.15 / 0.2 = 0.75. It fades out from 0.7 to 1.0, so
    // 0.85 gives 0.5 and 1.05 finds it gone. The sparks run from 0.1 to 0.1 + 0.1 + 0.6 + 0.4 =
    // 1.2, so they outlast it.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.t);
        // The rows hold absolute times while Update takes a step: the second row passes 0.15 -
        // 0.05 = 0.1.
        ASSERT_EQ(effects.Update(s.t - t), 0);
        t = s.t;
        EXPECT_EQ(InScene(flash), s.flashShown);
        if (s.flashAlpha >= 0) {
            EXPECT_NEAR(Alpha(flash), s.flashAlpha, 1e-4f);
        }
        // The last row, at 1.25, is left out here; the bad handle after the loop shows that the
        // sparks have ended too.
        if (s.t < 1.2f) {
            EXPECT_EQ(InScene(sparks), s.sparksShown);
        }
    }
    EXPECT_EQ(effects.Stop(blast), kEffectBadHandle);  // both parts ended: the instance is gone

    const Handle<tagEffect> glow = effects.Create(1);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(effects.Update(1), 0);
    EXPECT_TRUE(InScene(effects.GetPartModel(glow, 0)));
    EXPECT_EQ(effects.Stop(glow), 0);
    EXPECT_TRUE(effects.Create(2).IsNull());  // the list has two entries
}

}  // namespace


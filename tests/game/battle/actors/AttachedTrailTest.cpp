/*
 * Checks a trail that follows an actor by running both by hand in a small stage world. A helper
 * spawns an owner from one attachment record, the trail is looked up through the owner's handle,
 * and the two are stepped owner first. The tests then read the trail's fields, its ring of
 * placement matrices and the world's line and batch counters. A second fixture adds a real scene
 * core and a model file, to see that showing the flames runs the model's own animation. Objects
 * made by a test live in that test's own world.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <fstream>
#include <new>

#include "../support/BattleTestSupport.h"
#include "game/battle/actors/AttachedTrail.h"
#include "game/battle/world/BattleHeap.h"
#include "tests/engine/graphics3d/CoreFixture.h"
#include "tests/engine/graphics3d/support/SceneFileWriter.h"

namespace kivo::game {

using test::kPi;

namespace {

// An actor at (0, 0, 500) in front of the camera (identity view, quarter-turn field of view)
// with one trail following its origin.
class AttachedTrailTest : public ::testing::Test {
  protected:
    // The camera state is written before BuildViewVolumes is called, so the view volumes are built
    // for this camera. The owner at z 500 lies well between the clip planes at 1 and 5000.
    void SetUp() override {
        world_ = test::MakeStageWorld();
        ASSERT_NE(world_, nullptr);
        world_->nearClip = 1.0f;
        world_->farClip = 5000.0f;
        world_->viewMatrix = IdentityMatrix();
        world_->BuildViewVolumes(kPi / 2, 1.0f);
    }

    // `sampleCount` 6 is rounded up to 8.
    SlgActor* MakeOwner(uint32_t followsStrength = 1, float halfInterval = 0.05f) {
        // Both the record and the list come from BattleAlloc because SlgActor::Create takes them
        // over; the caller must not free or read them afterwards. The empty braces zero every
        // field not set below.
        auto* record = new (BattleAlloc(sizeof(AttachmentRecord))) AttachmentRecord{};
        record->ribbonWidth = 10.0f;
        record->red = 0x10;
        record->green = 0x20;
        record->blue = 0x30;
        record->sampleCount = 6;
        record->halfInterval = halfInterval;
        std::strcpy(record->frameName, "NULL");
        record->followsStrength = followsStrength;
        auto** list = static_cast<AttachmentRecord**>(BattleAlloc(sizeof(AttachmentRecord*)));
        list[0] = record;
        const Vec3 at(0, 0, 500);
        ActorSpawnRecord spawn;
        spawn.position = &at;
        spawn.attachmentsShown = 1;
        spawn.attachmentCount = 1;
        spawn.attachments = list;
        SlgActor* owner = SlgActor::Create(world_.get(), 0x40, &spawn, 1);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning a pointer can't do. The callers check the result instead.
        EXPECT_EQ(spawn.attachments, nullptr);  // the records were consumed
        return owner;
    }
    // The trail is reached through its handle, as the world would find it. The kind is compared
    // before the downcast, so a stale handle or another type of object gives null and not a
    // wrongly typed pointer.
    AttachedTrail* TrailOf(const SlgActor& owner) {
        SlgObject* o = world_->GetObject(owner.attachmentHandles[0]);
        return o != nullptr && o->kind == kAttachedTrailKind ? static_cast<AttachedTrail*>(o)
                                                             : nullptr;
    }
    // The owner moves first, so the trail's update reads the placement of the same frame. With a
    // null owner only the trail advances.
    void Step(SlgActor* owner, AttachedTrail* trail, float dt, int frames) {
        for (int i = 0; i < frames; ++i) {
            if (owner != nullptr) owner->Update(dt);
            trail->Update(dt);
        }
    }

    std::unique_ptr<SlgWorld> world_;
};

TEST_F(AttachedTrailTest, OwnerBuildsItsTrailOnItsOrigin) {
    SlgActor* owner = MakeOwner();
    ASSERT_NE(owner, nullptr);
    ASSERT_EQ(owner->attachmentCount, 1u);
    AttachedTrail* trail = TrailOf(*owner);
    ASSERT_NE(trail, nullptr);
    EXPECT_EQ(trail->ownerHandle2.index, owner->handle.index);
    // The record asked for 6 samples and the ring holds 8. The interval is twice the record's half
    // interval, 2 * 0.05 = 0.1.
    EXPECT_EQ(trail->sampleCount, 8u);
    EXPECT_EQ(trail->frameIndex, 0u);
    EXPECT_EQ(trail->interval, 0.1f);
    EXPECT_EQ(trail->level, 1.0f);
    EXPECT_EQ(trail->alpha, 0.0f);
    // Row 3 of a D3DX matrix is the translation, so m[3][2] is z. The whole ring starts at the
    // owner, which keeps a new trail from being drawn out from the world's origin.
    for (uint32_t i = 0; i < trail->sampleCount; ++i) EXPECT_EQ(trail->samples[i].m[3][2], 500.0f);
    // An empty trail texture list counts as one row.
    EXPECT_EQ(trail->rowHalf, 0.5f);
}

// The level is compared after 80 steps of 0.1, eight seconds, which is long enough for it to stop
// moving. Only the end value is checked, not the path to it.
TEST_F(AttachedTrailTest, LevelFollowsTheOwnersAcceleration) {
    struct Case {
        const char* name;
        float boost;  // above 1 drives the trail at full strength
        float level;
    } const cases[] = {
        {"standing at full alpha settles at 17 / 31", 1.0f, 0.548f},
        {"accelerating rises to the cap", 2.0f, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlgActor* owner = MakeOwner();
        AttachedTrail* trail = TrailOf(*owner);
        ASSERT_NE(trail, nullptr);
        // The boost is set straight on the owner, so no real movement is needed to drive the
        // level.
        owner->boost = c.boost;
        Step(owner, trail, 0.1f, 80);
        EXPECT_EQ(trail->alpha, 1.0f);
        EXPECT_NEAR(trail->level, c.level, 0.001f);
        // The owner reports the same level as its trail, so a reader may ask either of them.
        EXPECT_NEAR(owner->GetAttachmentLevel(), c.level, 0.001f);
        // Each case starts from a fresh pair. The trail goes first, while its owner still exists.
        delete trail;
        delete owner;
    }
    // Without followsStrength the level stays at 1.
    SlgActor* owner = MakeOwner(0);
    AttachedTrail* trail = TrailOf(*owner);
    owner->boost = 2.0f;
    Step(owner, trail, 0.1f, 20);
    EXPECT_EQ(trail->level, 1.0f);
}

// One update after HideAttachments must undo all three effects of showing: the flag, the place in
// the scene and the sound. The five steps before it prove that they were on.
TEST_F(AttachedTrailTest, HidingTakesTheFlamesOutOfTheScene) {
    SlgActor* owner = MakeOwner();
    AttachedTrail* trail = TrailOf(*owner);
    ASSERT_NE(trail, nullptr);
    Step(owner, trail, 0.1f, 5);
    EXPECT_EQ(trail->shown, 1u);
    EXPECT_EQ(trail->inScene, 1u);
    EXPECT_EQ(trail->soundStarted, 1u);
    owner->HideAttachments();
    Step(owner, trail, 0.1f, 1);
    EXPECT_EQ(trail->shown, 0u);
    EXPECT_EQ(trail->inScene, 0u);
    EXPECT_EQ(trail->soundStarted, 0u);
    // A hidden trail draws nothing.
    world_->worldLines.clear();
    world_->texturedCountA = 0;
    trail->Render();
    EXPECT_TRUE(world_->worldLines.empty());
    EXPECT_EQ(world_->texturedCountA, 0u);
}

TEST_F(AttachedTrailTest, ATinyIntervalTakesAtMostARingOfSamplesPerUpdate) {
    // Half an interval this small is lost against a frame time: subtracting it changes nothing.
    SlgActor* owner = MakeOwner(1, 1e-30f);
    AttachedTrail* trail = TrailOf(*owner);
    ASSERT_NE(trail, nullptr);
    owner->position = Vec3(0, 0, 700);
    // The trail is moved by hand and its owner is not updated, so a single trail update has to
    // carry the new place into the ring.
    trail->Place(IdentityMatrix(), owner->position, 0.0f, Vec3(0, 0, 0));
    trail->Update(0.016f);
    // The time left over is dropped to 0 once the cap is reached. If it were kept, it would pile
    // up from update to update.
    EXPECT_EQ(trail->sampleTime, 0.0f);
    for (uint32_t i = 0; i < trail->sampleCount; ++i) {
        SCOPED_TRACE(i);
        // All 8 samples read 700 and none the old 500, so the capped update went exactly once
        // round the ring.
        EXPECT_EQ(trail->samples[i].m[3][2], 700.0f);
    }
}

TEST_F(AttachedTrailTest, FadesOutAndFinishesOnceItsOwnerIsGone) {
    SlgActor* owner = MakeOwner();
    AttachedTrail* trail = TrailOf(*owner);
    ASSERT_NE(trail, nullptr);
    Step(owner, trail, 0.1f, 20);
    ASSERT_EQ(trail->alpha, 1.0f);
    // From here the owner pointer dangles and only the trail may be stepped. The trail is not
    // deleted along with its owner; it has to notice the loss and fade by itself.
    delete owner;
    int frames = 0;
    // The limit of 100 frames turns a trail that never finishes into a failed check instead of a
    // hanging test.
    while (trail->finished == 0 && frames < 100) {
        // Alpha is still above 0 before each update, so the trail finishes in the very update that
        // brings it to 0 and never lingers unseen.
        EXPECT_GT(trail->alpha, 0.0f);
        trail->Update(0.1f);
        ++frames;
    }
    EXPECT_EQ(trail->alpha, 0.0f);
    // Each update takes 0.1 * 2 / 3 = 0.0667 off alpha, so 15 updates use up 1.0; a rounding
    // remainder may need one more.
    EXPECT_GE(frames, 15);  // 1.0 / (0.1 * 2 / 3) frames, give or take rounding
    EXPECT_LE(frames, 16);
}

TEST_F(AttachedTrailTest, DrawsARibbonOrItsCoreLine) {
    SlgActor* owner = MakeOwner();
    AttachedTrail* trail = TrailOf(*owner);
    ASSERT_NE(trail, nullptr);
    owner->speed = 100.0f;
    owner->moving = 1;
    Step(owner, trail, 0.1f, 12);
    ASSERT_EQ(trail->shown, 1u);

    // No texture for the trail's row: the core line through the ring and the current point.
    world_->worldLines.clear();
    world_->texturedCountA = 0;
    trail->Render();
    // Two vertices make a line. The 8 samples are joined by 7 lines and one more reaches the
    // current point, so 8 lines give 16 vertices.
    EXPECT_EQ(world_->worldLines.size(), 2u * trail->sampleCount);
    EXPECT_EQ(world_->texturedCountA, 0u);

    // With a texture the ribbon goes to batch A (one-texture mode) or B (two-texture mode).
    static IDirect3DBaseTexture9* rows[1] = {reinterpret_cast<IDirect3DBaseTexture9*>(rows)};
    world_->stripTexturesA = world_->stripTexturesB = rows;
    world_->stripTextureCount = 1;
    for (uint32_t dual : {0u, 1u}) {
        SCOPED_TRACE(dual);
        world_->dualTexture = dual;
        world_->worldLines.clear();
        world_->texturedCountA = world_->texturedCountB = 0;
        // The draw count is never reset here, so it is compared with its value before the two
        // frames: one strip for each frame.
        const uint32_t drawn = world_->stripDrawCount;
        for (int frame = 0; frame < 2; ++frame) {
            ++world_->frameCounter;
            trail->Render();
        }
        EXPECT_TRUE(world_->worldLines.empty());
        EXPECT_EQ(world_->stripDrawCount, drawn + 2);
        EXPECT_GT(dual != 0 ? world_->texturedCountB : world_->texturedCountA, 0u);
    }
    // The borrowed array is taken out again, so the world doesn't keep the fake texture while it
    // is torn down.
    world_->stripTexturesA = world_->stripTexturesB = nullptr;
    world_->stripTextureCount = 0;
}

// The samples take the owner's placement, its turn included: a quarter turn of the owner reaches
// the newest sample and, one update later, the trail's own matrix (which places the flames).
TEST_F(AttachedTrailTest, SamplesFollowTheOwnersTurn) {
    SlgActor* owner = MakeOwner();
    AttachedTrail* trail = TrailOf(*owner);
    ASSERT_NE(trail, nullptr);
    D3DXMATRIX turned;
    D3DXMatrixRotationZ(&turned, kPi / 2);
    owner->orientation = turned;
    // Twenty updates of 0.1 at an interval of 0.1 replace the 8 samples more than once, so no
    // unturned sample is left to be read.
    Step(owner, trail, 0.1f, 20);
    const D3DXMATRIX& newest = trail->samples[trail->head];
    // A quarter turn about z maps the x axis to y, so row 0 becomes (0, 1, 0) and row 1 becomes
    // (-1, 0, 0). The cosine of a rounded pi / 2 is not exactly 0, hence the tolerance.
    EXPECT_NEAR(newest.m[0][0], 0.0f, 1e-5f);
    EXPECT_NEAR(newest.m[0][1], 1.0f, 1e-5f);
    EXPECT_EQ(newest.m[3][2], 500.0f);
    EXPECT_NEAR(trail->orientation.m[0][1], 1.0f, 1e-5f);
    EXPECT_NEAR(trail->orientation.m[1][0], -1.0f, 1e-5f);
}

// A trail whose flame model has an animation: showing the flames starts animation 0, so the
// model's own motion runs while the trail is shown ("wave" moves the frame "arm" 10 along x in
// one second).
class AttachedTrailFlameTest : public CoreFixture {
  protected:
    void SetUp() override {
        Start({}, "");
        scenewriter::SceneV1 s;
        s.root = {"root", scenewriter::Identity(),
                  {scenewriter::Frame{"arm", scenewriter::Translation(0, 0, 0), {}}}};
        scenewriter::Track track;
        track.target = "arm";
        // Each key is a time followed by x, y and z: x 0 at second 0 and x 10 at second 1.
        track.position = {{0, 0, 0, 0}, {1, 10, 0, 0}};
        s.sets = {{"wave", {track}}};
        s.levels = {{FLT_MAX, 0}};
        s.fog = {0, FLT_MAX, FLT_MAX};
        const std::vector<uint8_t> bytes = scenewriter::WriteV1(s);
        path_ = ProcessTempFile("battle-flame.scn");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a test opens it.
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        world_ = test::MakeStageWorld();
        ASSERT_NE(world_, nullptr);
        // The world only borrows the core's object manager.
        world_->objectManager = &core_->GetObjectManager();
    }
    void TearDown() override {
        // The world goes first because it still points into the core that the base class tears
        // down.
        world_.reset();
        CoreFixture::TearDown();
    }
    std::string path_;
    std::unique_ptr<SlgWorld> world_;
};

TEST_F(AttachedTrailFlameTest, ShowingTheFlamesStartsTheFlameModelsAnimation) {
    auto* record = new (BattleAlloc(sizeof(AttachmentRecord))) AttachmentRecord{};
    record->sampleCount = 8;
    record->halfInterval = 0.05f;
    std::strcpy(record->frameName, "NULL");
    record->flameModel = world_->objectManager->OpenMObj(path_.c_str());
    ASSERT_FALSE(record->flameModel.IsNull());
    // The handle is copied out before the spawn, because Create consumes the record and it can't
    // be read afterwards.
    const Farhollow::Handle<Farhollow::tagModel> flame = record->flameModel;
    auto** list = static_cast<AttachmentRecord**>(BattleAlloc(sizeof(AttachmentRecord*)));
    list[0] = record;
    const Vec3 at(0, 0, 500);
    ActorSpawnRecord spawn;
    spawn.position = &at;
    spawn.attachmentsShown = 1;
    spawn.attachmentCount = 1;
    spawn.attachments = list;
    SlgActor* owner = SlgActor::Create(world_.get(), 0x40, &spawn, 1);
    ASSERT_NE(owner, nullptr);
    SlgObject* o = world_->GetObject(owner->attachmentHandles[0]);
    ASSERT_NE(o, nullptr);
    auto* trail = static_cast<AttachedTrail*>(o);
    // The first update shows the flames and starts the animation; the other four advance it by 0.4
    // seconds. Between the keys at 0 and 10 that puts the arm near x 4.
    for (int i = 0; i < 5; ++i) {
        owner->Update(0.1f);
        trail->Update(0.1f);
    }
    ASSERT_EQ(trail->inScene, 1u);
    const unsigned long arm = world_->objectManager->GetFrameIndex(flame, "arm");
    ASSERT_NE(arm, Farhollow::kNoIndex);
    XMath::Matrix local;
    world_->objectManager->GetFrameLocalMatrix(flame, arm, local);
    EXPECT_GT(local.m[3][0], 1.0f);  // about 4 after the four updates that followed the start
    delete trail;
    delete owner;
}

}  // namespace
}  // namespace kivo::game

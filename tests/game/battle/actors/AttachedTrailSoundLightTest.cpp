// An attached trail's engine sound (through the sound manager on a recording output), its light
// (through the world's light pool on an engine core), the detail levels and the near-plane cut
// of its ribbon.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <new>

#include "../support/BattleTestSupport.h"
#include "engine/base/table/IdxRead.h"
#include "engine/graphics3d/core/Core.h"
#include "game/battle/actors/AttachedTrail.h"
#include "game/battle/sound/BattleSoundManager.h"
#include "game/battle/world/BattleHeap.h"
#include "tests/game/battle/sound/RecordingSoundOutput.h"

namespace kivo::game {

using test::kPi;

namespace {

using test::RecordingSoundOutput;


// An actor at (0, 0, 500) in front of the camera (identity view, near distance 10) with one
// trail of 8 samples on its origin; element 0 of the sound table is its engine.
class TrailSoundLight : public ::testing::Test {
  protected:
    void SetUp() override {
        world_ = test::MakeStageWorld();
        ASSERT_NE(world_, nullptr);
        world_->nearClip = 1.0f;
        world_->farClip = 5000.0f;
        world_->nearDistance = 10.0f;
        world_->viewMatrix = IdentityMatrix();
        world_->BuildViewVolumes(kPi / 2, 1.0f);
        // The manager is given the address of out_, so the recorder has to outlive the world that
        // holds the manager.
        world_->soundManager = new BattleSoundManager(&out_, 0);
        CIdxRead table;
        const std::string text =
            "[SoundElements]\r\nNum=1\r\nVOICE=0\r\n#0=\"engine.wav\"\r\n#1=8\r\n#6=100000\r\n";
        CMem bytes;
        std::memcpy(bytes.Alloc(static_cast<unsigned>(text.size())), text.data(), text.size());
        ASSERT_NE(table.Open(bytes), 0);
        ASSERT_EQ(world_->soundManager->LoadSoundElementTable(table, ""), 1u);
        // Dropping whatever loading has logged lets the Lines checks see only what the test itself
        // causes.
        out_.journal.clear();
    }
    void TearDown() override {
        // The trail's destructor still reaches the manager; the world goes first.
        world_.reset();
    }

    // Builds a one-entry attachment list, lets SlgActor::Create make the trail from it, and finds
    // that trail through the owner's first attachment handle. trail_ then points at the newest
    // trail only, so a test that makes several deletes each one before the next call.
    SlgActor* MakeOwner(uint32_t drawCountLow = 0, uint32_t hasLight = 0) {
        auto* record = new (BattleAlloc(sizeof(AttachmentRecord))) AttachmentRecord{};
        record->ribbonWidth = 10.0f;
        record->red = 0x10;
        record->green = 0x20;
        record->blue = 0x30;
        record->sampleCount = 8;
        record->drawCountLow = drawCountLow;
        record->halfInterval = 0.05f;
        std::strcpy(record->frameName, "NULL");
        record->followsStrength = 1;
        record->soundId = 0;
        record->pitchRange = 10000;
        record->lightRange = 300.0f;
        auto** list = static_cast<AttachmentRecord**>(BattleAlloc(sizeof(AttachmentRecord*)));
        list[0] = record;
        const Vec3 at(0, 0, 500);
        ActorSpawnRecord spawn;
        spawn.position = &at;
        spawn.attachmentsShown = 1;
        spawn.attachmentCount = 1;
        spawn.attachments = list;
        SlgActor* owner = SlgActor::Create(world_.get(), 0x30, &spawn, 1);
        trail_ = static_cast<AttachedTrail*>(world_->GetObject(owner->attachmentHandles[0]));
        // Written straight to the finished trail, over whatever creation left there, so the light
        // test sees the effect only once the trail is stepped.
        trail_->hasLight = hasLight;
        return owner;
    }
    // Advances one frame in a fixed order: the owner moves first, the trail then follows its new
    // place, and the sound manager last handles what the trail has asked for. A null owner steps
    // the trail alone. trail_ must still be alive, since it is not checked.
    void Step(SlgActor* owner, float dt, int frames) {
        for (int i = 0; i < frames; ++i) {
            if (owner != nullptr) owner->Update(dt);
            trail_->Update(dt);
            world_->soundManager->BattleSoundUpdate(dt);
        }
    }

    // Declared before world_, so it is destroyed after it even if TearDown has not reset the
    // world.
    RecordingSoundOutput out_;
    std::unique_ptr<SlgWorld> world_;
    AttachedTrail* trail_ = nullptr;
};

TEST_F(TrailSoundLight, TheEngineSoundFollowsTheTrailAndItsLevel) {
    SlgActor* owner = MakeOwner();
    Step(owner, 0.1f, 80);  // standing at full alpha: the level settles at 17 / 31
    ASSERT_NEAR(trail_->level, 0.548f, 0.001f);
    ASSERT_NE(trail_->soundHandle, 0u);
    // The expected answer for the running engine is 0, so this result must not be read as a
    // boolean.
    EXPECT_EQ(world_->soundManager->BattleSoundIsPlaying(trail_->soundHandle), 0);
    const SoundRequest* r = world_->soundManager->Request(trail_->soundHandle);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->loop, 1u);
    EXPECT_EQ(r->openMode, kSoundModePositional);
    // -trunc((1 - level / 2) x pitchRange)
    EXPECT_EQ(r->pitch, -static_cast<int32_t>((1.0f - 0.5f * trail_->level) * 10000.0f));
    // With the level at 17 / 31 = 0.5484, 1 - 0.2742 = 0.7258, which times 10000 is cut to 7258
    // and negated.
    EXPECT_EQ(r->pitch, -7258);
    EXPECT_EQ(r->position.z, 500.0f);
    EXPECT_EQ(r->coneDirection.z, -1.0f);  // against the trail's forward axis
    // Eighty updates leave a single Open: the looping request is kept and adjusted, not started
    // again each frame.
    EXPECT_EQ(out_.Lines("Open"), (std::vector<std::string>{"Open engine.wav 6"}));
}

TEST_F(TrailSoundLight, HidingStopsTheEngineWithA1000MsFadeAndDeletingWith500Ms) {
    SlgActor* owner = MakeOwner();
    Step(owner, 0.1f, 5);
    ASSERT_EQ(trail_->inScene, 1u);
    const uint32_t first = trail_->soundHandle;
    ASSERT_EQ(world_->soundManager->BattleSoundIsPlaying(first), 0);
    owner->HideAttachments();
    // The trail acts on the hiding in its own update, so one step is needed before the flags and
    // the fade can be checked.
    Step(owner, 0.1f, 1);
    EXPECT_EQ(trail_->inScene, 0u);
    EXPECT_EQ(trail_->soundStarted, 0u);
    EXPECT_EQ(out_.Lines("Fade"), (std::vector<std::string>{"Fade w1 1000"}));

    owner->ShowAttachments();
    Step(owner, 0.1f, 2);
    ASSERT_NE(trail_->soundHandle, 0u);
    EXPECT_NE(trail_->soundHandle, first);  // a new request
    out_.journal.clear();
    // Deleting a trail that is still shown takes the shorter fade. It falls on w2, the wave of the
    // second request, because w1 was already faded by the hiding.
    delete trail_;
    EXPECT_EQ(out_.Lines("Fade"), (std::vector<std::string>{"Fade w2 500"}));
    delete owner;
}

TEST_F(TrailSoundLight, AMutedWorldStartsNoEngineSound) {
    world_->soundSuppress = 1;
    SlgActor* owner = MakeOwner();
    Step(owner, 0.1f, 5);
    // The trail counts its sound as started although it got no request, so soundStarted alone does
    // not tell that there is a handle to use.
    EXPECT_EQ(trail_->soundStarted, 1u);
    EXPECT_EQ(trail_->soundHandle, 0u);
    EXPECT_TRUE(out_.Lines("Open").empty());
}

TEST_F(TrailSoundLight, TheTrailLightFollowsTheLevelAndGoesBackToThePool) {
    // The core has to exist before the light pool is made and ends with this function, before
    // TearDown destroys the world. That is why the test calls ReleaseLights itself at the end.
    Farhollow::Core core;
    world_->SetLightCounter(1);
    world_->InitLightPool();
    SlgActor* owner = MakeOwner(0, 1);
    Step(owner, 0.1f, 80);
    ASSERT_NE(trail_->light, 0u);
    ASSERT_EQ(world_->ActiveLights().size(), 1u);
    Farhollow::Light* light = world_->ActiveLights().begin()->second;
    float range = 0.0f;
    light->GetRange(range);
    // The range is the record's 300 scaled by the settled level: 300 x 0.548 = 164.4.
    EXPECT_NEAR(range, 300.0f * 0.548f, 0.5f);
    XMath::Color c{};
    light->GetDiffuseColor(c);
    // The record's colour bytes are divided by 255 and not scaled by the level: 0x10 is 16 and
    // 0x30 is 48.
    EXPECT_FLOAT_EQ(c.r, 16.0f / 255.0f);
    EXPECT_FLOAT_EQ(c.b, 48.0f / 255.0f);
    XMath::Vector3 p{};
    light->GetPosition(p);
    EXPECT_EQ(p.z, 500.0f);
    delete trail_;
    EXPECT_TRUE(world_->ActiveLights().empty());
    // The light object outlives the trail: deletion only makes it inactive, and the pool keeps it
    // until ReleaseLights, so the pointer is still valid here.
    EXPECT_FALSE(light->IsActive());
    delete owner;
    world_->ReleaseLights();
}

TEST_F(TrailSoundLight, DetailLevelsChooseBetweenRibbonAndCoreLine) {
    static IDirect3DBaseTexture9* rows[1] = {nullptr};  // a listed row without its own texture
    world_->stripTexturesA = world_->stripTexturesB = rows;
    world_->stripTextureCount = 1;
    struct Case {
        const char* name;
        uint32_t detail, cycleView;
        bool ribbon;
        uint32_t drawCount;
    } const cases[] = {
        {"full detail", 0, 0, true, 8},
        {"detail 1", 1, 0, true, 8},
        {"detail 2 keeps drawCountLow points", 2, 0, false, 2},
        {"cycle view", 0, 1, false, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before MakeOwner, because drawCount is checked right after creation and must already
        // reflect the detail level.
        world_->detailLevel = c.detail;
        world_->cycleView = c.cycleView;
        SlgActor* owner = MakeOwner(2);
        EXPECT_EQ(trail_->drawCount, c.drawCount);
        // Motion spreads the samples along a path; a standing owner would leave them all on one
        // point.
        owner->speed = 100.0f;
        owner->moving = 1;
        Step(owner, 0.1f, 12);
        world_->worldLines.clear();
        world_->texturedCountA = 0;
        world_->frameCounter = trail_->handle.serial;  // a frame that tests visibility
        // Each core line segment adds two points to worldLines, so 8 drawn points joined up to the
        // current one give 16 entries, and 2 give 4.
        trail_->Render();
        // The core line runs through every drawn point and the current one.
        EXPECT_EQ(world_->worldLines.size(), 2u * c.drawCount);
        // The core line is drawn in all four cases, so only the textured count tells whether the
        // ribbon was drawn as well.
        EXPECT_EQ(world_->texturedCountA > 0, c.ribbon);
        delete trail_;
        delete owner;
    }
    // The rows belong to this test, so the world lets go of them before TearDown destroys it.
    world_->stripTexturesA = world_->stripTexturesB = nullptr;
    world_->stripTextureCount = 0;
}

TEST_F(TrailSoundLight, VisibilityIsRetestedEverySecondOrFourthFrame) {
    SlgActor* owner = MakeOwner();
    owner->speed = 100.0f;
    owner->moving = 1;
    Step(owner, 0.1f, 12);
    const uint32_t serial = trail_->handle.serial;
    struct Case {
        uint32_t detail;
        uint32_t frameOffset;
        bool retested;
    } const cases[] = {
        {0, 0, true},  {0, 1, false}, {0, 2, true},  {1, 0, true},
        {1, 2, false}, {1, 4, true},  {2, 1, false},
    };
    // Frames count from the trail's own serial. Detail 0 retests at +0 and +2 but not at +1;
    // detail 1 retests at +0 and +4 but not at +2.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "detail " << c.detail << " frame +" << c.frameOffset);
        world_->detailLevel = c.detail;
        world_->frameCounter = serial + c.frameOffset;
        trail_->visible = 0;  // a stale result: kept unless the frame retests
        world_->worldLines.clear();
        trail_->Render();
        EXPECT_EQ(trail_->visible, c.retested ? 1u : 0u);
        // The trail really is in view, so a retest turns the stale 0 into 1 and lines appear;
        // without one, Render trusts the 0 and draws nothing.
        EXPECT_EQ(world_->worldLines.empty(), !c.retested);
    }
    delete trail_;
    delete owner;
}

TEST_F(TrailSoundLight, TheRibbonEndsWhereItPassesBehindTheNearPlane) {
    SlgActor* owner = MakeOwner();
    Step(owner, 0.1f, 3);
    world_->detailLevel = 1;  // core line: its points show where the ribbon runs
    struct Case {
        const char* name;
        float oldest, middle, current;
        bool focused;
        size_t lines;  // core line segments drawn
        float lastZ;
    } const cases[] = {
        {"in front: uncut", 500, 300, 100, false, 8, 100},
        {"passing behind: cut at z = 10", 500, 300, -50, false, 8, 10},
        {"both ends behind: not drawn", -100, 300, -50, false, 0, 0},
        {"both ends behind, focused unit: drawn and cut", -100, 300, -50, true, 8, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Samples in ring order from the oldest (after head) to the newest (head).
        for (uint32_t j = 0; j < 8; ++j) {
            // The ring has 8 places and the mask wraps the index: with head at 5, j = 0 writes
            // place 6, the oldest, and j = 7 writes place 5, the newest. Row 3 of a sample holds
            // its position.
            const float z = j == 0 ? c.oldest : c.middle;
            SetRow(trail_->samples[(trail_->head + 1 + j) & 7], 3, Vec3(0, 0, z));
        }
        trail_->Place(IdentityMatrix(), Vec3(0, 0, c.current), 0.0f, Vec3(0, 0, 0));
        // A default handle clears the selection, so a focused case cannot carry over into the next
        // one.
        world_->selectedUnit = c.focused ? owner->handle : SlgHandle{};
        // Offset 0 is a retest frame, so visibility is worked out from the points just placed and
        // not kept from the previous case.
        world_->frameCounter = trail_->handle.serial;
        world_->worldLines.clear();
        trail_->Render();
        // The cut shortens the last segment without removing it, so the count stays at 8. In the
        // focused case the oldest point at -100 does not reduce it either.
        ASSERT_EQ(world_->worldLines.size(), 2 * c.lines);
        // back() on an empty list is undefined, so the undrawn case stops at the size check. In
        // the cut cases the last segment runs from 300 towards -50 and ends at the near distance,
        // 10.
        if (c.lines != 0) {
            EXPECT_FLOAT_EQ(world_->worldLines.back().z, c.lastZ);
        }
    }
    delete trail_;
    delete owner;
}

}  // namespace
}  // namespace kivo::game

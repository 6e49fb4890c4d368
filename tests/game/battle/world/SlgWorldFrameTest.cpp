/*
 * Drives whole frames of a battle world and checks what Update changes and what Render sends to
 * Direct3D. The fixture puts a recording device under the world, and TakeLog turns its calls into
 * text that tests compare line by line. Update smooths the frame time, runs the clock, settles the
 * hover target and walks the objects; Render then draws the queued lines and strips and empties
 * them. Time-based checks have to allow for a step that is a mean over sixteen frames, so some
 * tests fill frameTimes directly to get a known step at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../support/BattleTestSupport.h"
#include "platform/d3d9/D3DRecording.h"

namespace kivo::game {

using test::MakeStageWorld;
using test::ProbeActor;

namespace {

// A running stage with one unit (so the battle goes on) and a recording device.
class SlgWorldFrameTest : public ::testing::Test {
  protected:
    // The recording adapter has to be chosen before Direct3DCreate9, so that the device made from
    // it keeps a call log. A failed ASSERT leaves SetUp early, and TearDown still runs, which is
    // why it checks both pointers for null.
    void SetUp() override {
        kivo::d3d::UseRecordingAdapter(kivo::d3d::TypicalAdapterConfig());
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 640;
        pp.BackBufferHeight = 480;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device_), D3D_OK);
        world_ = MakeStageWorld();
        ASSERT_NE(world_, nullptr);
        world_->device = device_;
        unit_ = test::MakeUnit(world_.get(), 0x40, 7);
        ASSERT_NE(unit_, nullptr);
    }
    void TearDown() override {
        // The world goes first, while the device it points to still exists; then the device, then
        // the Direct3D object that made it. The adapter choice outlives the fixture, so it is
        // switched at the end.
        world_.reset();
        if (device_ != nullptr) device_->Release();
        if (d3d_ != nullptr) d3d_->Release();
        kivo::d3d::UseOpenGLAdapter();
    }
    // Returns the logged calls that start with the prefix, but clears the whole log, including
    // lines that did not match. A test that needs two views of the same calls must take everything
    // once and filter it itself. The default empty prefix matches every line.
    std::vector<std::string> TakeLog(const char* prefix = "") {
        auto* control = kivo::d3d::GetRecordingControl(device_);
        std::vector<std::string> lines;
        for (const std::string& line : control->CallLog()) {
            if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        }
        control->ClearCallLog();
        return lines;
    }

    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    std::unique_ptr<SlgWorld> world_;
    // Belongs to the world, so TearDown does not delete it. The pointer is dead once the unit has
    // finished and been removed.
    SlgUnit* unit_ = nullptr;
};

TEST_F(SlgWorldFrameTest, FrameStepIsTheMeanOfSixteenFramesCappedAt016) {
    // Fifteen frames of 0.02 and one of 0.5 add up to 0.8, and 0.8 / 16 = 0.05.
    for (int i = 0; i < 15; ++i) world_->Update(0.02f);
    world_->Update(0.5f);
    EXPECT_NEAR(world_->smoothedFrameTime, 0.05f, 1e-6f);
    EXPECT_NEAR(world_->frameStep, 0.05f, 1e-6f);
    EXPECT_EQ(world_->frameRateOk, 1u);
    // Sixteen frames replace the whole history, so nothing of the earlier mean remains. The mean
    // itself is not capped; only the step stops at 0.16.
    for (int i = 0; i < 16; ++i) world_->Update(0.2f);
    EXPECT_NEAR(world_->smoothedFrameTime, 0.2f, 1e-6f);
    EXPECT_EQ(world_->frameStep, 0.16f);
    EXPECT_EQ(world_->frameRateOk, 0u);

    // Paused frames are not recorded; the mean stays and no time passes for the objects.
    world_->paused = 1;
    const float age = unit_->age;
    world_->Update(0.01f);
    EXPECT_NEAR(world_->smoothedFrameTime, 0.2f, 1e-6f);
    EXPECT_EQ(world_->frameStep, 0.0f);
    EXPECT_EQ(world_->actorStep, 0.0f);
    EXPECT_EQ(unit_->age, age);
    // An event pause stops world time but not the actors' step.
    world_->paused = 0;
    world_->eventPause = 1;
    world_->Update(0.01f);
    EXPECT_EQ(world_->frameStep, 0.0f);
    // The short frame cannot pull the step below the cap: even if it is recorded, the mean is (15
    // x 0.2 + 0.01) / 16, about 0.188.
    EXPECT_EQ(world_->actorStep, 0.16f);
}

TEST_F(SlgWorldFrameTest, MissionClockDigits) {
    struct Case {
        float timeLeft;
        // Three digits of minutes, two of seconds and two of hundredths.
        std::array<uint32_t, 7> digits;
        // Leading digits to leave out, at most one: a time of zero still skips just the first of
        // its three minute digits.
        uint32_t skip;
    };
    const Case cases[] = {
        {125.4f, {0, 0, 2, 0, 5, 4, 0}, 1},  // 002:05.40 without its first digit
        {11999.0f, {1, 9, 9, 5, 9, 0, 0}, 0},
        {50000.0f, {1, 9, 9, 5, 9, 0, 0}, 0},  // 199:59.00 at most
        {0.0f, {0, 0, 0, 0, 0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeLeft);
        world_->timeLeft = c.timeLeft;
        world_->Update(0.02f);  // battleHeld: the clock stands still
        EXPECT_EQ(world_->timerDigits, c.digits);
        EXPECT_EQ(world_->timerSkip, c.skip);
    }
    world_->battleHeld = 0;
    world_->timeLeft = 0.01f;
    // Even averaged over sixteen frames, 0.5 s adds more than 0.03 s to the step. That is more
    // than the 0.01 s left, so a plain subtraction would end below zero.
    world_->Update(0.5f);
    EXPECT_EQ(world_->timeLeft, 0.0f);  // never negative
}

TEST_F(SlgWorldFrameTest, HoverTargetNeedsTwoOfTheLastThreeFrames) {
    ProbeActor* a = ProbeActor::Create(world_.get(), 0x50);
    ProbeActor* b = ProbeActor::Create(world_.get(), 0x50);
    ProbeActor* c = ProbeActor::Create(world_.get(), 0x50);
    ASSERT_TRUE(a && b && c);
    // The candidate has to be set again before each Update, because Update uses it as that frame's
    // vote and then clears it.
    const auto frame = [&](const SlgHandle& candidate) {
        world_->hoverCandidate = candidate;
        world_->Update(0.02f);
    };
    frame(a->handle);
    EXPECT_TRUE(world_->hoverTarget.IsEmpty());  // one frame is not enough
    frame(b->handle);
    frame(a->handle);
    EXPECT_TRUE(SameObject(world_->hoverTarget, a->handle));  // a won two of three
    frame(c->handle);  // votes c, b, a: three different
    // With no majority the previous target stays, so a single stray frame does not make the hover
    // flicker.
    EXPECT_TRUE(SameObject(world_->hoverTarget, a->handle));
    frame(c->handle);  // c, c, a
    EXPECT_TRUE(SameObject(world_->hoverTarget, c->handle));
    // Candidate and distance are reset together, so the next frame's first candidate competes with
    // a very large distance and not with an old one.
    EXPECT_TRUE(world_->hoverCandidate.IsEmpty());
    EXPECT_EQ(world_->hoverCandidateDistance, 999999.0f);
}

TEST_F(SlgWorldFrameTest, FinishedObjectIsUpdatedThenDeletedUnrendered) {
    std::vector<std::string> journal;
    ProbeActor* doomed = ProbeActor::Create(world_.get(), 0x31, 0.0f, 0.05f);
    ProbeActor* stays = ProbeActor::Create(world_.get(), 0x32);
    ASSERT_TRUE(doomed && stays);
    doomed->journal = stays->journal = &journal;
    const SlgHandle doomedHandle = doomed->handle;
    // With the history filled, the step is 0.1 in the very first frame, which is past the 0.05
    // given to the doomed actor.
    for (int i = 0; i < 16; ++i) world_->frameTimes[i] = 0.1f;
    world_->Update(0.1f);
    world_->Render();
    // The entries carry the kind in decimal: 0x31 is 49 and 0x32 is 50. The finished actor leaves
    // an update entry but no render entry.
    EXPECT_EQ(journal, (std::vector<std::string>{"U49", "U50", "R50"}));
    EXPECT_EQ(world_->GetObject(doomedHandle), nullptr);
}

TEST_F(SlgWorldFrameTest, ObjectMadeDuringThePassIsUpdatedWhenItLandsAhead) {
    std::vector<std::string> journal;
    ProbeActor* maker = ProbeActor::Create(world_.get(), 0x30);
    ASSERT_NE(maker, nullptr);
    maker->journal = &journal;
    maker->onUpdate = [&journal](ProbeActor& self) {
        // The counter already stands at 1 in the first update. The guard keeps later updates from
        // creating more actors.
        if (self.updates != 1) return;
        for (uint8_t kind : {0x20, 0x38}) {
            ProbeActor* made = ProbeActor::Create(self.world, kind);
            ASSERT_NE(made, nullptr);
            made->journal = &journal;
        }
    };
    world_->Update(0.02f);
    // The pass follows the chain in kind order. 0x38 (56) is linked behind the maker's 0x30 (48)
    // and is still to come, while 0x20 is linked before it and has already been passed.
    EXPECT_EQ(journal, (std::vector<std::string>{"U48", "U56"}));  // 0x20 landed behind
}

TEST_F(SlgWorldFrameTest, RenderStateSetUpsFollowTheTables) {
    struct Row {
        D3DRENDERSTATETYPE state;
        int solid, wire, blinkOn, blinkOff, hud;  // -1: not set
    };
    // Row order matters as well as the values, since the expected lines are compared with the log
    // in sequence. The numbers are Direct3D enum values; fill mode 3 is solid and 2 is wireframe,
    // for example.
    const Row rows[] = {
        {D3DRS_SHADEMODE, 2, 2, 2, 2, 2},
        {D3DRS_ALPHABLENDENABLE, 1, 1, 1, 1, 1},
        {D3DRS_BLENDOP, 1, -1, 1, 1, -1},
        {D3DRS_SRCBLEND, 5, 5, 2, 2, 5},
        {D3DRS_DESTBLEND, 2, 2, 6, 2, 2},
        {D3DRS_ZWRITEENABLE, 0, 0, 0, 0, 0},
        {D3DRS_CULLMODE, 1, 1, 1, 1, 1},
        {D3DRS_ZFUNC, 4, 4, 4, 4, 8},
        {D3DRS_DITHERENABLE, 0, 0, 0, 0, 0},
        {D3DRS_LASTPIXEL, 1, 1, 1, 1, 0},
        {D3DRS_FILLMODE, 3, 2, -1, -1, 3},
        {D3DRS_LIGHTING, 0, 0, -1, -1, 0},
    };
    // The member pointer picks one column of the table. For the solid column the first row becomes
    // "SetRenderState(9, 2)", and rows holding -1 add no line.
    const auto expected = [&](int Row::*column) {
        std::vector<std::string> lines;
        for (const Row& r : rows) {
            if (r.*column >= 0) {
                lines.push_back("SetRenderState(" + std::to_string(r.state) + ", " +
                                std::to_string(r.*column) + ")");
            }
        }
        return lines;
    };
    // Drops whatever creating the device and the stage has logged, so that the next log holds one
    // set-up only.
    TakeLog();
    world_->SetSolidStates();
    std::vector<std::string> all = TakeLog();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front(), "SetTexture(0, null)");
    std::vector<std::string> states;
    std::copy_if(all.begin(), all.end(), std::back_inserter(states),
                 [](const std::string& s) { return s.rfind("SetRenderState", 0) == 0; });
    EXPECT_EQ(states, expected(&Row::solid));
    // Stage 1's alpha argument 1 is the texture factor in the solid set-up only.
    const std::string tfactor = "SetTextureStageState(1, " + std::to_string(D3DTSS_ALPHAARG1) +
                                ", " + std::to_string(D3DTA_TFACTOR) + ")";
    EXPECT_NE(std::find(all.begin(), all.end(), tfactor), all.end());
    EXPECT_EQ(all.back(), "SetTransform(256)");

    world_->SetWireStates();
    all = TakeLog();
    EXPECT_EQ(std::find(all.begin(), all.end(), tfactor), all.end());
    // The first log was used up by the search above, so the set-up runs again. The full list must
    // reappear, which means that states are sent even when they have not changed.
    world_->SetWireStates();
    EXPECT_EQ(TakeLog("SetRenderState"), expected(&Row::wire));
    world_->SetBlinkStates(1);
    EXPECT_EQ(TakeLog("SetRenderState"), expected(&Row::blinkOn));
    world_->SetBlinkStates(0);
    EXPECT_EQ(TakeLog("SetRenderState"), expected(&Row::blinkOff));
    world_->SetHudStates();
    all = TakeLog();
    states.clear();
    std::copy_if(all.begin(), all.end(), std::back_inserter(states),
                 [](const std::string& s) { return s.rfind("SetRenderState", 0) == 0; });
    EXPECT_EQ(states, expected(&Row::hud));
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [](const std::string& s) { return s.rfind("SetTextureStageState(1", 0) == 0; }),
              0);  // stage 1 only with two-texture strips
}

TEST_F(SlgWorldFrameTest, RenderDrawsEachListOnceAndKeepsItsCapacity) {
    world_->Update(0.02f);  // the first frame after loading is drawn only after an update
    const LineVertex p{0, 0, 0, 0xFFFFFFFFu}, q{1, 0, 0, 0xFFFFFFFFu};
    world_->AddRenderPair(p, q);
    world_->AddRenderPair(p, q);
    const ScreenVertex a{10, 10, 0, 1, 0xFF0000FFu}, b{20, 10, 0, 1, 0xFF0000FFu},
        c{10, 20, 0, 1, 0xFF0000FFu};
    world_->QueueScreenTriangle(a, b, c);
    world_->QueueScreenTriangle(c, b, a);
    // Each triangle adds two joint vertices and its own three: the strip's last vertex again, then
    // the new first vertex twice, then the other two. The joints give triangles without area, so
    // separate triangles share one strip. Their winding alternates, which has no effect while the
    // set-ups turn culling off.
    ASSERT_EQ(world_->screenStrip.size(), 11u);  // seed, then 5 per triangle
    EXPECT_EQ(world_->screenStrip[1].x, 0.0f);   // the joint repeats the last vertex
    EXPECT_EQ(world_->screenStrip[6].x, c.x);
    world_->QueueScreenLine(a, b);
    TakeLog();
    world_->Render();
    const std::vector<std::string> draws = TakeLog("DrawPrimitiveUP");
    // The unit's wire triangle adds three lines to the two queued.
    EXPECT_EQ(draws, (std::vector<std::string>{"DrawPrimitiveUP(2, 5, 16)",
                                                "DrawPrimitiveUP(5, 9, 20)",
                                                "DrawPrimitiveUP(2, 1, 20)"}));
    EXPECT_TRUE(world_->worldLines.empty());
    EXPECT_GE(world_->worldLines.capacity(), 10u);  // the storage stays for the next frame
    EXPECT_EQ(world_->screenStrip.size(), 1u);  // re-seeded
    world_->Render();
    // The unit adds its three lines anew in each Render, but the queued pairs are gone. A strip
    // that holds only its seed and an empty line list cause no draw call.
    EXPECT_EQ(TakeLog("DrawPrimitiveUP"), (std::vector<std::string>{"DrawPrimitiveUP(2, 3, 16)"}));
}

TEST_F(SlgWorldFrameTest, BlinkQueuesScaleByTheirChannelLevel) {
    world_->blinkLevels = {0.5f, 0.0f, 1.0f};
    const ScreenVertex a{1, 2, 0, 1, 0x80FF8040u}, b{3, 4, 0, 1, 0xFFFFFFFFu};
    world_->QueueBlinkLine(a, b, 1);
    ASSERT_EQ(world_->blinkLines.size(), 2u);
    // The level scales alpha first, 128 x 0.5 = 64, and each colour is then multiplied by the new
    // alpha: 255 x 64 >> 8 = 63 (0x3F), 128 gives 32 and 64 gives 16.
    EXPECT_EQ(world_->blinkLines[0].colour, 0x403F2010u);  // alpha 64, colours x 64 >> 8
    EXPECT_EQ(world_->blinkLines[1].colour, 0x7F7E7E7Eu);
    world_->QueueBlinkLine(a, b, 2);  // level 0
    world_->QueueBlinkLine(a, b, 3);  // no such channel
    EXPECT_EQ(world_->blinkLines.size(), 2u);
    // Channels are the single bits 1, 2 and 4, standing for levels 0, 1 and 2. At full level the
    // colours are still multiplied by alpha: 255 x 128 >> 8 = 127 (0x7F).
    world_->QueueBlinkLine(a, b, 4);
    EXPECT_EQ(world_->blinkLines[2].colour, 0x807F4020u);

    // The strip needs its seed vertex before the first triangle, because the joint repeats the
    // last vertex already there.
    world_->blinkStrip.assign(1, ScreenVertex{0, 0, 0, 1, 0});
    world_->QueueBlinkTriangle(a, b, a, 4);
    ASSERT_EQ(world_->blinkStrip.size(), 6u);
    EXPECT_EQ(world_->blinkStrip[2].colour, 0x807F4020u);
    EXPECT_EQ(world_->blinkStrip[3].colour, 0x807F4020u);  // the joint copies the scaled vertex

    // Levels follow the directions at four per second of smoothed time, within [0, 1].
    world_->playerUnitId = 7;
    world_->blinkLevels = {0.5f, 0.5f, 0.0f};
    world_->blinkDirections = 0b001;
    for (float& t : world_->frameTimes) t = 0.05f;
    // One step is 4 x 0.05 = 0.2. Bit 0 is set, so level 0 rises to 0.7; level 1 falls to 0.3, and
    // level 2 would fall below zero and stays there.
    world_->Update(0.05f);
    EXPECT_NEAR(world_->blinkLevels[0], 0.7f, 1e-6f);
    EXPECT_NEAR(world_->blinkLevels[1], 0.3f, 1e-6f);
    EXPECT_EQ(world_->blinkLevels[2], 0.0f);
    world_->playerUnitId = -1;
    world_->Update(0.05f);
    // Without a player unit all three levels jump to full at once, whatever the directions say.
    EXPECT_EQ(world_->blinkLevels, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
}

TEST_F(SlgWorldFrameTest, WithNoUnitGroupLeftTheStageIsReleased) {
    unit_->finished = 1;
    // Removing the only unit ends the stage within this same Update. unit_ must not be read from
    // here on.
    world_->Update(0.02f);
    EXPECT_EQ(world_->stageActive, 0u);
    EXPECT_EQ(world_->released, 1u);
    TakeLog();
    world_->Render();
    world_->Update(0.02f);
    // A released world ignores both calls, so not one device call is logged.
    EXPECT_TRUE(TakeLog().empty());
}

}  // namespace
}  // namespace kivo::game

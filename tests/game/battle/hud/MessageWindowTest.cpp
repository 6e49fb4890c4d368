/*
 * Drives the battle message window through its request path and checks what is accepted, shown and
 * spoken. A request is weighed against the one already pending and against lanes that still speak,
 * then waits until Gather has run two updates. After that the unit's lastMessage, the lane, the
 * ring of lines and the sound log tell the outcome. The tests share one fixture that registers
 * pictures, creates the window and makes three units. The last test takes away the recording sound
 * view and follows a voice through a battle sound manager instead.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/graphics2d/manager/CGMan.h"
#include "game/battle/hud/MessageWindow.h"
#include "game/battle/sound/BattleSoundManager.h"
#include "tests/game/battle/sound/RecordingSoundOutput.h"
#include "tests/game/battle/hud/HudPieceFixture.h"

namespace kivo::game::test {
namespace {

// Requests use index 1 by default, so v1.wav is the voice to expect; the voiceCount of 2 in
// Request must match the length of this array.
const char* const kVoices[] = {"v0.wav", "v1.wav"};

class MessageWindowTest : public HudTest {
  protected:
    void SetUp() override {
        StartWorld();
        ASSERT_FALSE(HasFatalFailure());
        // This text becomes the folder part of a voice path, between the data root and the voice
        // name, as in "voice/b.wav".
        layout_.texts[{"Paths", 26}] = "voice/";
        layout_.paths[{"Message", 5}] = WritePicture("msg/plate.tpc", 300, 80);
        layout_.paths[{"Message", 7}] = WritePicture("msg/frame_a.tpc", 70, 70);
        layout_.paths[{"Message", 8}] = WritePicture("msg/frame_b.tpc", 70, 70);
        face_ = WritePicture("msg/face.tpc", 64, 64);
        window_ = MessageWindow::Create(world_.get());
        ASSERT_NE(window_, nullptr);
        world_->messageWindow = window_->handle;
        // The ids 1 to 3 double as indices into units_, whose slot 0 stays null, so Request must
        // be given 1, 2 or 3.
        for (uint16_t id = 1; id <= 3; ++id) {
            units_[id] = MakeUnit(world_.get(), 0x40, id);
            ASSERT_NE(units_[id], nullptr);
        }
        // The same step that the tests pass to Update, so the world's frame time and the window's
        // agree.
        world_->smoothedFrameTime = 0.06f;
    }
    // Builds an acceptable request that a test can then change field by field. It holds plain
    // pointers to face_, kVoices and the caller's lines, so these must outlive the call that reads
    // them. Speakers are numbered from the unit: unit 1 speaks as 101.
    MessageRequest Request(uint16_t unit, uint32_t priority, const char* line1 = "line one",
                           const char* line2 = "") {
        MessageRequest r;
        r.line1 = line1;
        r.line2 = line2;
        r.facePath = face_.c_str();
        r.priority = priority;
        r.colour = 0xFF8040C0;
        r.voiceNames = kVoices;
        r.voiceIndex = 1;
        r.voiceCount = 2;
        r.speakerId = 100 + unit;
        r.unit = units_[unit]->handle;
        r.message = unit;  // the taken request shows in the unit's last message
        r.variant = 0;
        return r;
    }
    // Frames of 0.06 s until the gathered request has been taken (two frames).
    void Gather() {
        window_->Update(0.06f);
        window_->Update(0.06f);
    }
    // This tells something only if lastMessage held another value before, so a test that lets one
    // unit speak twice resets it in between.
    [[nodiscard]] bool Taken(uint16_t unit) const { return units_[unit]->lastMessage == unit; }

    std::string face_;
    MessageWindow* window_ = nullptr;
    SlgUnit* units_[4] = {};
};

TEST_F(MessageWindowTest, HigherPriorityOfOneTenthWinsAtEqualTheFirstStays) {
    const struct {
        const char* name;
        uint32_t first, second;
        uint16_t winner;
    } cases[] = {{"second higher", 3, 5, 2}, {"first higher", 5, 3, 1}, {"equal", 4, 4, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No unit id equals 0xFFFFFFFF, so a message taken in the case before cannot count for
        // this one.
        units_[1]->lastMessage = units_[2]->lastMessage = 0xFFFFFFFF;
        EXPECT_EQ(window_->RequestMessage(Request(1, c.first)), 1u);
        // The second request replaces the pending one only if its priority is strictly higher: 5
        // against 3 returns 1, while 4 against 4 returns 0.
        EXPECT_EQ(window_->RequestMessage(Request(2, c.second)), c.second > c.first ? 1u : 0u);
        Gather();
        EXPECT_TRUE(Taken(c.winner));
        EXPECT_FALSE(Taken(c.winner == 1 ? 2 : 1));
        // Clear the lanes before the next case: voices end, lanes fall free.
        for (auto& [handle, playing] : sound_.playing) playing = false;
        // The window notices the ended voices during an update. Without this step the winner of
        // the first case would still hold its lane at priority 5, and the next case's first
        // request, also at 5, would be refused.
        window_->Update(0.06f);
    }
}

TEST_F(MessageWindowTest, SelectedUnitWinsATie) {
    world_->selectedUnit = units_[1]->handle;
    ASSERT_EQ(window_->RequestMessage(Request(1, 5)), 1u);
    // The selected unit's request is stored at 5 + 1 = 6, so another unit's 5 loses, and so does
    // its 6, which only equals the stored value.
    EXPECT_EQ(window_->pendingPriority, 6u);
    EXPECT_EQ(window_->RequestMessage(Request(2, 5)), 0u);
    EXPECT_EQ(window_->RequestMessage(Request(2, 6)), 0u);  // the stored priority is one higher
    Gather();
    EXPECT_TRUE(Taken(1));
    EXPECT_FALSE(Taken(2));
    // The raised priority goes with the message into its lane, so the bonus still counts while the
    // unit speaks.
    EXPECT_EQ(window_->lanePriorities[window_->lane], 6u);
}

TEST_F(MessageWindowTest, LaneStillSpeakingRefusesEqualPriority) {
    ASSERT_EQ(window_->RequestMessage(Request(1, 5)), 1u);
    Gather();
    ASSERT_TRUE(Taken(1));
    const uint32_t firstLane = window_->lane;
    EXPECT_EQ(window_->RequestMessage(Request(2, 5)), 0u);
    // The pending request is gone by now, so it is the speaking lane with its priority of 5 that
    // refuses a 5 and lets a 6 through.
    EXPECT_EQ(window_->RequestMessage(Request(2, 6)), 1u);
    Gather();
    EXPECT_TRUE(Taken(2));
    EXPECT_NE(window_->lane, firstLane);
    // The old voice goes on in its own lane.
    EXPECT_EQ(sound_.Count("stop"), 0u);
    // The first voice keeps its handle and no stop is logged, so two voices sound at once, which
    // makes two "unitvoice" entries.
    EXPECT_NE(window_->laneVoices[firstLane], 0u);
    EXPECT_EQ(sound_.Count("unitvoice"), 2u);
}

TEST_F(MessageWindowTest, RefusedRequests) {
    const struct {
        const char* name;
        // Each case spoils one thing, either in the request or in the world. The lambdas capture
        // nothing, which lets them convert to this plain function pointer.
        void (*change)(MessageRequest&, SlgWorld&);
    } cases[] = {
        {"voice index not below the count", [](MessageRequest& r, SlgWorld&) { r.voiceIndex = 2; }},
        {"no speaker", [](MessageRequest& r, SlgWorld&) { r.speakerId = 0xFFFFFFFF; }},
        {"demo running", [](MessageRequest&, SlgWorld& w) { w.demoRunning = 1; }},
        {"battle ending", [](MessageRequest&, SlgWorld& w) { w.ending = 1; }},
        {"face path over 260 characters",
         [](MessageRequest& r, SlgWorld&) {
             // The request keeps only a pointer, so the string is static and outlives the lambda
             // that sets it. With 261 characters it is one over the limit.
             static const std::string longPath(261, 'f');
             r.facePath = longPath.c_str();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageRequest r = Request(1, 5);
        c.change(r, *world_);
        EXPECT_EQ(window_->RequestMessage(r), 0u);
        // The flags belong to the world that the cases share; left set, they would refuse every
        // later case for the wrong reason.
        world_->demoRunning = world_->ending = 0;
        window_->pending = 0;
        Gather();
        EXPECT_FALSE(Taken(1));
    }
}

TEST_F(MessageWindowTest, VoiceNameIsCopiedAtRequestTime) {
    char names[2][16] = {"a.wav", "b.wav"};
    const char* const voices[] = {names[0], names[1]};
    MessageRequest r = Request(1, 5);
    r.voiceNames = voices;
    ASSERT_EQ(window_->RequestMessage(r), 1u);
    // The name changes after the request is accepted but before it is taken, so a window that kept
    // the pointer would play changed.wav.
    std::snprintf(names[1], sizeof names[1], "changed.wav");
    Gather();
    // The voice is the first sound logged, and the 101 at the end of its entry is the speaker id
    // of unit 1.
    ASSERT_FALSE(sound_.log.empty());
    EXPECT_EQ(sound_.log.front(),
              "unitvoice " + std::string(world_->hostRecord.dataRoot) + "voice/b.wav 101");
}

TEST_F(MessageWindowTest, VoiceOffShowsWithThreeSecondLanesAndNeverBlocksTheSpeaker) {
    world_->voiceOff = 1;
    ASSERT_EQ(window_->RequestMessage(Request(1, 5)), 1u);
    Gather();
    ASSERT_TRUE(Taken(1));
    EXPECT_EQ(sound_.Count("unitvoice"), 0u);
    // A voiceless lane is held for 3 s, and one frame has already come off by the end of Gather:
    // 3.0 - 0.06 = 2.94.
    EXPECT_FLOAT_EQ(window_->laneTimes[window_->lane], 3.0f - 0.06f);
    EXPECT_EQ(window_->shown, 1u);
    // The same speaker at a higher priority is not blocked by its own voiceless lane.
    units_[1]->lastMessage = 0;
    // Resetting lastMessage to 0 beforehand makes the second take visible, since the same unit
    // would otherwise still show its 1.
    ASSERT_EQ(window_->RequestMessage(Request(1, 9)), 1u);
    Gather();
    EXPECT_TRUE(Taken(1));
    // 60 updates of 0.06 s make 3.6 s, more than the 3 s of a lane; the exact comparison with 0
    // also shows that the times stop there and do not go negative.
    for (int i = 0; i < 60; ++i) window_->Update(0.06f);
    for (uint32_t i = 0; i < MessageWindow::kLanes; ++i) EXPECT_EQ(window_->laneTimes[i], 0.0f);
}

TEST_F(MessageWindowTest, RingOfFourLinesAndDimming) {
    // In effect each colour channel loses a quarter of itself, rounded down: 0xFF becomes 255 - 63
    // = 192 = 0xC0, and 0x03 loses nothing. Alpha comes out as 0xFF from both 0x00 and 0x80.
    EXPECT_EQ(DimColour(0x00FF8003), 0xFFC06003u);
    EXPECT_EQ(DimColour(0x80010204), 0xFF010203u);
    world_->voiceOff = 1;  // lanes without voices never block the next message
    const uint32_t colours[5] = {0xFF101010, 0xFF202020, 0xFF404040, 0xFF808080, 0xFFFFFFFF};
    for (int m = 0; m < 5; ++m) {
        MessageRequest r = Request(static_cast<uint16_t>(1 + m % 3), static_cast<uint32_t>(10 + m));
        r.colour = colours[m];
        ASSERT_EQ(window_->RequestMessage(r), 1u) << m;
        Gather();
    }
    // The fifth message went into the slot of the first; each older line was dimmed once.
    const uint32_t newest = window_->ring;
    EXPECT_EQ(window_->lineColours[newest], 0xFFFFFFFFu);
    // The ring index steps down with each new line, so the older lines lie at +1, +2 and +3, and
    // the mask with 3 wraps around the four slots.
    EXPECT_EQ(window_->lineColours[(newest + 1) & 3], DimColour(0xFF808080));
    EXPECT_EQ(window_->lineColours[(newest + 2) & 3], DimColour(0xFF404040));
    EXPECT_EQ(window_->lineColours[(newest + 3) & 3], DimColour(0xFF202020));
    // A two-line message: its first line above, both in its colour; the line before dimmed.
    MessageRequest two = Request(2, 50, "first", "second");
    two.colour = 0xFF00FF00;
    ASSERT_EQ(window_->RequestMessage(two), 1u);
    Gather();
    EXPECT_EQ(window_->lineColours[window_->ring], 0xFF00FF00u);
    EXPECT_EQ(window_->lineColours[(window_->ring + 1) & 3], 0xFF00FF00u);
    // A message of two lines uses two slots, so the line that was newest before it is now two
    // steps away.
    EXPECT_EQ(window_->lineColours[(window_->ring + 2) & 3], DimColour(0xFFFFFFFF));
    EXPECT_EQ(window_->prevHadSecondLine, 1u);
}

TEST_F(MessageWindowTest, WindowFadesAboutFiveSecondsAfterTheLastLine) {
    ASSERT_EQ(window_->RequestMessage(Request(1, 5)), 1u);
    Gather();
    ASSERT_EQ(window_->shown, 1u);
    EXPECT_NE(man_->IsShow(window_->plate), 0);
    EXPECT_NE(window_->face, nullptr);
    for (int i = 0; i < 80; ++i) window_->Update(0.06f);  // 4.8 s
    EXPECT_EQ(window_->shown, 1u);
    // Five more frames bring the total from 4.8 s to 5.1 s, past the five seconds.
    for (int i = 0; i < 5; ++i) window_->Update(0.06f);
    EXPECT_EQ(window_->shown, 0u);
    EXPECT_EQ(man_->IsShow(window_->lines[window_->ring]), 0);
}

TEST_F(MessageWindowTest, DemoHidesEverythingAtOnce) {
    // The top bit of the priority asks for frame A, so the demo has a frame to remove as well as
    // the lines and the plate.
    ASSERT_EQ(window_->RequestMessage(Request(1, 0x80000005)), 1u);
    Gather();
    ASSERT_EQ(window_->frameAOn, 1u);
    ASSERT_NE(window_->frameA, nullptr);
    world_->demoRunning = 1;
    // One update is enough: nothing fades, the frame object is given up and the line timers drop
    // to zero.
    window_->Update(0.06f);
    EXPECT_EQ(window_->shown, 0u);
    EXPECT_EQ(window_->frameA, nullptr);
    EXPECT_EQ(window_->lineTimers, (std::array<float, 4>{}));
    EXPECT_EQ(man_->IsShow(window_->plate), 0);
}

TEST_F(MessageWindowTest, FrameBitsAndSounds) {
    const struct {
        uint32_t bits;
        uint32_t a, b;
        const char* sound;
    } cases[] = {{0, 0, 0, "effect 5"},
                 {0x80000000, 1, 0, "effect 4"},
                 {0x40000000, 0, 1, "effect 4"},
                 {0xC0000000, 0, 1, "effect 4"}};
    world_->voiceOff = 1;
    uint32_t priority = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        sound_.log.clear();
        // The low bits carry the priority, 11 to 14 over the four cases, and the top two bits
        // choose the frame. With both set, frame B wins and frame A stays off.
        ASSERT_EQ(window_->RequestMessage(Request(1, c.bits | ++priority)), 1u);
        Gather();
        EXPECT_EQ(window_->frameAOn, c.a);
        EXPECT_EQ(window_->frameBOn, c.b);
        EXPECT_EQ(window_->frameA != nullptr, c.a == 1);
        EXPECT_EQ(window_->frameB != nullptr, c.b == 1);
        // The whole log is compared, so exactly one effect may sound; voiceOff keeps a voice entry
        // from joining it.
        EXPECT_EQ(sound_.log, (std::vector<std::string>{c.sound}));
    }
}

TEST_F(MessageWindowTest, FaceCacheHoldsOneHundredTwentyEightPaths) {
    for (int i = 0; i < 128; ++i) {
        SCOPED_TRACE(i);
        // No picture is written for these paths, yet each gets an entry that is not null and takes
        // up one of the 128 places.
        ASSERT_NE(window_->GetFaceImage(("missing" + std::to_string(i)).c_str()), nullptr);
    }
    EXPECT_EQ(window_->GetFaceImage("missing5"), window_->GetFaceImage("missing5"));
    // The 129th path finds the cache full and gets null although its picture exists; a path
    // already held is still found. The message below is then shown without a face.
    EXPECT_EQ(window_->GetFaceImage(face_.c_str()), nullptr);
    world_->voiceOff = 1;
    ASSERT_EQ(window_->RequestMessage(Request(1, 5)), 1u);
    Gather();
    EXPECT_TRUE(Taken(1));
    EXPECT_EQ(window_->face, nullptr);
    EXPECT_EQ(window_->shown, 1u);
}

}  // namespace
}  // namespace kivo::game::test

namespace kivo::game::test {
namespace {

using kivo::game::test::RecordingSoundOutput;

// Without a HUD sound view the window's voices go to the world's battle sound manager.
TEST_F(MessageWindowTest, VoicesReachTheBattleSoundManager) {
    const std::string table = WriteFile("se.tbl", std::string("[SoundElements]\r\nNum=0\r\nVOICE=2\r\n"));
    // Declared before the manager that points to it, so it is destroyed after the manager.
    RecordingSoundOutput out;
    BattleSoundManager manager(&out, 0);
    ASSERT_EQ(manager.LoadSoundElements("", table.c_str()), 1u);
    // Loading the table may write to the journal, and the check below reads its first entry, which
    // has to be the voice.
    out.journal.clear();
    world_->hudSound = nullptr;
    world_->soundManager = &manager;
    // The speaker's number is the voice channel it speaks on; the table has two.
    MessageRequest request = Request(1, 5);
    // The default of 101 would lie beyond the two channels, so the request takes channel 1.
    request.speakerId = 1;
    ASSERT_EQ(window_->RequestMessage(request), 1u);
    Gather();
    EXPECT_TRUE(Taken(1));
    ASSERT_FALSE(out.journal.empty());
    EXPECT_EQ(out.journal.front(),
              "Open " + std::string(world_->hostRecord.dataRoot) + "voice/v1.wav 8");
    EXPECT_NE(window_->laneVoices[window_->lane], 0u);
    // The manager is a local of this test, while the world lives on into the teardown, so the
    // pointer is cleared first.
    world_->soundManager = nullptr;
}

}  // namespace
}  // namespace kivo::game::test

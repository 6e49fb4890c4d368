// A unit's messages reach the world's message window with the chosen variant's texts, face,
// frames, the voice named by the variant and the speaker of that voice.
#include <gtest/gtest.h>

#include <cstring>

#include "UnitFixtures.h"
#include "game/battle/hud/MessageWindow.h"

namespace kivo::game {

using test::UnitEntry;

namespace {

class UnitSpeechTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world_ = test::MakeStageWorld();
        ASSERT_NE(world_, nullptr);
        window_ = MessageWindow::Create(world_.get());
        ASSERT_NE(window_, nullptr);
        world_->messageWindow = window_->handle;
    }

    // A unit whose message 14 has one variant with face 2 and voice `voice`; the pilot has two
    // voices, the first spoken by the unit itself (0xFF), the second by speaker 12.
    SlgUnit* Speaker(uint16_t id, uint16_t voice, int32_t variantWord) {
        UnitEntry e(id, 0x2000, 1000, 0x10, Vec3(0, 0, 0));
        e.WithArrays();
        UnitMessage& m = e.unit.messages[14];
        m.messageWord = 7;
        m.colour = 0xFF102030;
        m.variants[0].numberA = 2;
        m.variants[0].numberB = voice;
        m.variants[0].variantWord = variantWord;
        std::strcpy(m.variants[0].line1, "Taking hits");
        std::strcpy(m.variants[0].line2, "pull back");
        std::strcpy(e.pilot.messagePictures[2].s, "faces/pilot-hurt.tpc");
        BattleFree(e.pilot.namedValues);
        e.pilot.namedValueCount = 2;
        e.pilot.namedValues = static_cast<uint32_t*>(BattleAlloc(2 * sizeof(uint32_t)));
        e.pilot.namedValues[0] = 0xFF;
        e.pilot.namedValues[1] = 12;
        e.pilot.namedValueNames =
            static_cast<std::array<char, 31>*>(BattleAlloc(2 * sizeof(std::array<char, 31>)));
        std::strcpy(e.pilot.namedValueNames[0].data(), "own.wav");
        std::strcpy(e.pilot.namedValueNames[1].data(), "radio.wav");
        if (world_->SpawnUnit(&e.unit, &e.pilot) != 1) return nullptr;
        return world_->FindUnitById(id, true);
    }

    std::unique_ptr<SlgWorld> world_;
    MessageWindow* window_ = nullptr;
};

TEST_F(UnitSpeechTest, HeavyHitReachesTheMessageWindow) {
    SlgUnit* unit = Speaker(5, 0, 0);
    ASSERT_NE(unit, nullptr);
    // 1000 -> 100 hit points: the lowest band, message 14.
    EXPECT_EQ(unit->ApplyDamage(900, 0.0f), 0u);
    ASSERT_EQ(unit->spokenEvent, 14u);
    ASSERT_EQ(window_->pending, 1u);
    EXPECT_EQ(window_->pendingMessage, 14u);
    EXPECT_EQ(window_->pendingVariant, 0u);
    EXPECT_STREQ(window_->pendingLine1, "Taking hits");
    EXPECT_STREQ(window_->pendingLine2, "pull back");
    EXPECT_STREQ(window_->pendingFace, "faces/pilot-hurt.tpc");
    EXPECT_EQ(window_->pendingPriority & 0xFFFFu, 7u);
    EXPECT_EQ(window_->pendingColour, 0xFF102030u);
    EXPECT_TRUE(SameObject(window_->pendingUnit, unit->handle));
    EXPECT_STREQ(window_->pendingVoiceName, "own.wav");
    EXPECT_EQ(window_->pendingVoiceCount, 2u);
    EXPECT_EQ(window_->pendingSpeaker, 5u);  // 0xFF: the unit's own id
}

TEST_F(UnitSpeechTest, VariantChoosesVoiceSpeakerAndFrames) {
    struct Case {
        uint16_t voice;
        int32_t variantWord;
        const char* voiceName;
        uint32_t speaker;  // 0: the unit's own id
        uint32_t frameBits;
    } const cases[] = {
        {0, 0, "own.wav", 0, 0},
        {1, 0, "radio.wav", 12, 0},
        {1, static_cast<int32_t>(0x80000000u), "radio.wav", 12, 0x80000000u},
        {0, 0x40000003, "own.wav", 0, 0x40000000u},
    };
    uint16_t id = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voiceName);
        SCOPED_TRACE(c.variantWord);
        // A fresh window for each case: the first request of a tenth of a second wins.
        window_->finished = 1;
        window_ = MessageWindow::Create(world_.get());
        ASSERT_NE(window_, nullptr);
        world_->messageWindow = window_->handle;
        SlgUnit* unit = Speaker(id, c.voice, c.variantWord);
        ASSERT_NE(unit, nullptr);
        unit->Speak(14);
        ASSERT_EQ(window_->pending, 1u);
        EXPECT_STREQ(window_->pendingVoiceName, c.voiceName);
        EXPECT_EQ(window_->pendingSpeaker, c.speaker != 0 ? c.speaker : id);
        ++id;
        EXPECT_EQ(window_->pendingPriority & 0xC0000000u, c.frameBits);
        EXPECT_EQ(window_->pendingPriority & 0xFFFFu, 7u);
    }
}

TEST_F(UnitSpeechTest, VoiceBeyondThePilotsListIsRefused) {
    SlgUnit* unit = Speaker(5, 2, 0);
    ASSERT_NE(unit, nullptr);
    unit->Speak(14);
    EXPECT_EQ(window_->pending, 0u);
    EXPECT_EQ(window_->pendingMessage, 0u);
}

}  // namespace
}  // namespace kivo::game

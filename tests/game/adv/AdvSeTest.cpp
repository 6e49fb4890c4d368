// The sound-effect slots on the loopback sound output: replacing a slot's effect, volume levels
// over the setting, mute and resume, keep and stop-on-finish marks, and saving kept effects.
#include "game/adv/AdvSe.h"

#include <chrono>

#include "tests/game/adv/AdvHostFixture.h"
#include "tests/support/Poll.h"

namespace kivo::game::testing {
namespace {

// Exercises sound-effect slots through real handles on a loopback output, after a table check of
// the volume arithmetic. Handles made with New share one set of slot records: a record holds what
// was asked for, while its wave pointer tells whether something is actually sounding. The tests
// therefore check the two separately, since a record can outlive or lack its wave. Wave pointers
// are read before the step that closes them, then polled until playback ends.
TEST(AdvSeVolume, LevelsOverTheSetting) {
    // The volume is an attenuation, so larger is quieter. Level 3 leaves the setting alone, and
    // each level below or above adds or takes 940: level 2 at 100 gives 1040, level 4 at 1000
    // gives 60. Results stop at 0 and 10001, so level 4 at 500 gives 0 and level 1 at 9000 gives
    // 10001, not 10880. Level 0 is 10001 at either setting, and level 9 counts as 5.
    const struct {
        uint32_t level, setting;
        int32_t volume;
    } cases[] = {
        {0, 0, 10001},    {0, 3000, 10001}, {1, 0, 1880},   {2, 100, 1040}, {3, 2500, 2500},
        {4, 500, 0},      {4, 1000, 60},    {5, 1000, 0},   {5, 5000, 3120}, {9, 5000, 3120},
        {1, 9000, 10001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " " + std::to_string(c.setting));
        EXPECT_EQ(Adv_Se::VolumeFor(c.level, c.setting), c.volume);
    }
}

class AdvSeTest : public AdvHostTest {
  protected:
    void SetUp() override {
        AdvHostTest::SetUp();
        StartHost();
    }
    CDS& Cds() { return frame_->GetSound(); }
    // A closed wave fades out for a few milliseconds before it stops.
    bool Stopped(void* wave) {
        return PollUntil([&] { return Cds().IsPlaying(wave) == 0; }, std::chrono::seconds(3));
    }
    // Null means either no record or a record without a wave; tests that care which one also ask
    // FindSlot.
    void* WaveOf(uint32_t slot) {
        const Adv_Se::SeSlot* s = Adv_Se::FindSlot(slot);
        return s ? s->wave : nullptr;
    }
};

TEST_F(AdvSeTest, PlayingIntoABusySlotReplacesItsEffect) {
    SettingRef(setting::kSeVolume) = 1000;
    Adv_Se* first = New<Adv_Se>();
    ASSERT_TRUE(first->Play(1, 2, 3, 1));
    // Kept because slot 1 will point at the new wave after the second Play.
    void* old = WaveOf(1);
    ASSERT_NE(old, nullptr);
    EXPECT_NE(Cds().IsPlaying(old), 0);
    LONG volume = 0;
    ASSERT_NE(Cds().GetVolume(old, &volume), 0);
    EXPECT_EQ(volume, -1000) << "level 3 is the setting itself";

    Adv_Se* second = New<Adv_Se>();
    ASSERT_TRUE(second->Play(1, 1, 1, 0));
    EXPECT_TRUE(first->IsFinished()) << "the slot moved to the newer handle";
    EXPECT_FALSE(second->IsFinished());
    EXPECT_TRUE(Stopped(old)) << "the old effect was closed";
    ASSERT_NE(WaveOf(1), nullptr);
    ASSERT_NE(Cds().GetVolume(WaveOf(1), &volume), 0);
    // Level 1 adds 1880 to the setting of 1000, and the output takes the sum negated.
    EXPECT_EQ(volume, -2880);

    // Another slot plays beside it; the finished first handle leaves the list at the next frame.
    Adv_Se* other = New<Adv_Se>();
    ASSERT_TRUE(other->Play(7, 2, 2, 0));
    Frame(16);
    EXPECT_EQ(list_.Size(), 2u);
    EXPECT_NE(WaveOf(7), nullptr);
}

TEST_F(AdvSeTest, MissingEffectsKeepTheirRecordWithoutSound) {
    Adv_Se* se = New<Adv_Se>();
    // The two failures differ only in the return value: both leave a record with no wave, and the
    // handle stays unfinished until Stop removes that record.
    EXPECT_FALSE(se->Play(2, 9, 3, 0)) << "no file under index 9";
    ASSERT_NE(Adv_Se::FindSlot(2), nullptr);
    EXPECT_EQ(WaveOf(2), nullptr);
    EXPECT_FALSE(se->IsFinished());
    EXPECT_TRUE(se->Play(2, 3, 3, 0)) << "a named file that does not open plays nothing";
    EXPECT_EQ(WaveOf(2), nullptr);
    se->Stop(2);
    EXPECT_EQ(Adv_Se::FindSlot(2), nullptr);
    EXPECT_TRUE(se->IsFinished());
}

TEST_F(AdvSeTest, MuteMakesRecordsAndResumePlaysTheKeptOnes) {
    SettingRef(setting::kSeMute) = 1;
    Adv_Se* kept = New<Adv_Se>();
    // Play still succeeds while muted; it fills the record but opens no wave.
    ASSERT_TRUE(kept->Play(1, 2, 3, 1));
    kept->SetFlag(1, Adv_Se::kKeepOn);
    Adv_Se* once = New<Adv_Se>();
    ASSERT_TRUE(once->Play(2, 2, 3, 0));
    EXPECT_EQ(WaveOf(1), nullptr);
    EXPECT_EQ(WaveOf(2), nullptr);

    SettingRef(setting::kSeMute) = 0;
    Adv_Se::ResumeAll();
    ASSERT_NE(WaveOf(1), nullptr);
    EXPECT_NE(Cds().IsPlaying(WaveOf(1)), 0);
    EXPECT_EQ(WaveOf(2), nullptr) << "not kept: stays silent";
    EXPECT_EQ(Adv_Se::FindSlot(1)->keep, 1) << "still kept after resuming";

    // SilenceAll clears the slot's pointer, so the wave must be remembered here to check that it
    // really stops.
    void* playing = WaveOf(1);
    Adv_Se::SilenceAll();
    EXPECT_EQ(WaveOf(1), nullptr);
    EXPECT_TRUE(Stopped(playing));
    ASSERT_NE(Adv_Se::FindSlot(1), nullptr) << "records stay";
    SettingRef(setting::kSeMute) = 0;
    Adv_Se::ResumeAll();
    EXPECT_NE(WaveOf(1), nullptr) << "resumed again after the next mute";
}

TEST_F(AdvSeTest, FinishStopsOnlyMarkedEffects) {
    const struct {
        const char* name;
        std::vector<uint32_t> flags;
        bool stops;
    } cases[] = {
        {"unmarked", {}, false},
        {"marked", {Adv_Se::kStopOnFinishOn}, true},
        {"marked then cleared", {Adv_Se::kStopOnFinishOn, Adv_Se::kStopOnFinishOff}, false},
        {"unknown flag", {16}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Adv_Se* se = New<Adv_Se>();
        ASSERT_TRUE(se->Play(3, 2, 3, 1));
        // Read before Finish, which may remove the record and with it the only way to reach the
        // wave.
        void* wave = WaveOf(3);
        for (uint32_t f : c.flags) se->SetFlag(3, f);
        se->Finish();
        EXPECT_EQ(Adv_Se::FindSlot(3) == nullptr, c.stops);
        if (c.stops) EXPECT_TRUE(Stopped(wave));
        else EXPECT_NE(Cds().IsPlaying(wave), 0);
        // Frees the slot so that the next case starts without this one's effect or marks.
        se->Stop(3);
    }
}

TEST_F(AdvSeTest, DestroyingTheOwnerStopsItsEffect) {
    Adv_Se* se = New<Adv_Se>();
    ASSERT_TRUE(se->Play(4, 2, 3, 1));
    void* wave = WaveOf(4);
    Adv_Se* bystander = New<Adv_Se>();
    // Setting a flag on a slot that was never played creates its record, which gives the bystander
    // something to lose.
    bystander->SetFlag(5, Adv_Se::kKeepOn);
    // Removing the front item destroys the first handle, so se dangles from here on.
    list_.Items().pop_front();
    EXPECT_EQ(Adv_Se::FindSlot(4), nullptr);
    EXPECT_TRUE(Stopped(wave));
    EXPECT_NE(Adv_Se::FindSlot(5), nullptr);
}

TEST_F(AdvSeTest, OnlyKeptEffectsAreSavedAndComeBackKept) {
    Adv_Se* kept = New<Adv_Se>();
    ASSERT_TRUE(kept->Play(1, 2, 4, 1));
    // The keep mark decides whether a record is saved and is not among the saved fields; restoring
    // sets it again.
    kept->SetFlag(1, Adv_Se::kKeepOn);
    kept->SetFlag(1, Adv_Se::kStopOnFinishOn);
    Adv_Se* loose = New<Adv_Se>();
    ASSERT_TRUE(loose->Play(2, 1, 3, 0));

    const std::vector<uint8_t> bytes = SaveAll();
    ASSERT_EQ(bytes.size(), 13u) << "one record: id, slot, index, level, loop, stopOnFinish";
    // The id is stored low byte first. The top byte is widened to unsigned before shifting, since
    // a shift by 24 could reach the sign bit of an int.
    EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t{bytes[3]} << 24, Adv_Se::kTypeId);

    // Clearing drops the live slot, so the values checked below can come only from the saved
    // bytes.
    list_.Clear();
    EXPECT_EQ(Adv_Se::FindSlot(1), nullptr);
    Restore(bytes);
    ASSERT_EQ(list_.Size(), 1u);
    const Adv_Se::SeSlot* s = Adv_Se::FindSlot(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->index, 2);
    EXPECT_EQ(s->level, 4);
    EXPECT_EQ(s->loop, 1);
    EXPECT_EQ(s->keep, 1);
    EXPECT_EQ(s->stopOnFinish, 1);
    ASSERT_NE(s->wave, nullptr);
    EXPECT_NE(Cds().IsPlaying(s->wave), 0);
    EXPECT_EQ(SaveAll(), bytes) << "the restored effect saves the same record";

    // A record cut short restores nothing and leaves no slot behind.
    list_.Clear();
    const std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 1);
    Restore(cut);
    EXPECT_TRUE(list_.Empty());
    EXPECT_EQ(Adv_Se::FindSlot(1), nullptr);
}

}  // namespace
}  // namespace kivo::game::testing

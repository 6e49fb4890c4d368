// The shared voice channel on the loopback sound output: the use count's life, playing without a
// source, one voice at a time, names that would leave the voice folder, and the last use closing
// a playing voice.
#include <chrono>
#include <string>

#include "game/adv/VoiceChannel.h"
#include "tests/game/core/GameFrameFixture.h"
#include "tests/support/Poll.h"

namespace kivo::game::testing {
namespace {

TEST(VoiceChannelUseTest, FirstUseCreatesLastUseDestroys) {
    EXPECT_EQ(VoiceChannel::Instance(), nullptr);
    {
        VoiceChannelUse first;
        VoiceChannel* channel = VoiceChannel::Instance();
        ASSERT_NE(channel, nullptr);
        {
            VoiceChannelUse second;
            EXPECT_EQ(VoiceChannel::Instance(), channel);
        }
        EXPECT_EQ(VoiceChannel::Instance(), channel) << "one use is still held";
        EXPECT_FALSE(channel->Play("voice_mono.ogg", 0)) << "no sound client yet";
        EXPECT_FALSE(channel->IsPlaying());
    }
    EXPECT_EQ(VoiceChannel::Instance(), nullptr);
    VoiceChannelUse again;
    ASSERT_NE(VoiceChannel::Instance(), nullptr);
    EXPECT_EQ(VoiceChannel::Instance()->Folder(), "") << "a new channel starts empty";
}

TEST(VoiceChannelNames, OnlyNamesInsideTheFolder) {
    const struct {
        const char* name;
        bool inside;
    } cases[] = {
        {"voice_mono.ogg", true}, {"ch1\\v001.ogg", true}, {"ch1/v001.ogg", true},
        {"", false},              {"../secret.ogg", false}, {"ch1\\..\\..\\x.ogg", false},
        {"/etc/passwd", false},   {"\\x.ogg", false},       {"C:\\x.ogg", false},
        {"a..b.ogg", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsVoiceNameInsideFolder(c.name), c.inside);
    }
}

// A long sound, so that a voice that stops was stopped and did not just end.
constexpr const char* kLong = "long_pcm.wav";

class VoiceChannelTest : public GameFrameTest {
  protected:
    std::string Folder() const { return frame_->GetDataFolder() + "dat\\zudat002.pak+"; }
    // A closed voice fades out for a few milliseconds before it stops; a control copy of the same
    // long sound, never closed, shows that the voice stopped because it was closed.
    void ExpectStoppedByClose(void* wave) {
        CDS& sound = frame_->GetSound();
        // The bound stays well below the control copy's five seconds.
        PollUntil([&] { return sound.IsPlaying(wave) == 0; }, std::chrono::seconds(3));
        EXPECT_EQ(sound.IsPlaying(wave), 0);
        EXPECT_NE(sound.IsPlaying(control_), 0) << "the control copy ended too";
    }
    void StartControl() {
        control_ = frame_->GetSound().OpenWave((Folder() + kLong).c_str(), 8);
        ASSERT_NE(control_, nullptr);
        ASSERT_NE(frame_->GetSound().PlayWave(control_, 0, 0), 0);
    }
    void* control_ = nullptr;
};

TEST_F(VoiceChannelTest, PlaysOneVoiceAtATime) {
    ASSERT_EQ(Start(), 0u);
    VoiceChannelUse use;
    VoiceChannel& voice = *VoiceChannel::Instance();
    ASSERT_TRUE(voice.SetSource(&frame_->GetSound(), Folder()));

    StartControl();
    ASSERT_TRUE(voice.Play(kLong, 0));
    void* first = voice.Wave();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(voice.IsPlaying());

    ASSERT_TRUE(voice.Play("voice_mono.ogg", 500));
    EXPECT_NE(voice.Wave(), first);
    EXPECT_TRUE(voice.IsPlaying());
    ExpectStoppedByClose(first);

    voice.Close();
    EXPECT_EQ(voice.Wave(), nullptr);
    EXPECT_FALSE(voice.IsPlaying());
}

TEST_F(VoiceChannelTest, MissingAndEscapingNamesPlayNothing) {
    ASSERT_EQ(Start(), 0u);
    VoiceChannelUse use;
    VoiceChannel& voice = *VoiceChannel::Instance();
    voice.SetSource(&frame_->GetSound(), Folder());
    StartControl();
    for (const char* name : {"missing.ogg", "..\\zudat002.pak+voice_mono.ogg", "/voice_mono.ogg"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(voice.Play(kLong, 0));
        void* before = voice.Wave();
        EXPECT_FALSE(voice.Play(name, 0));
        EXPECT_EQ(voice.Wave(), nullptr);
        ExpectStoppedByClose(before);
    }
}

TEST_F(VoiceChannelTest, LastUseClosesThePlayingVoice) {
    ASSERT_EQ(Start(), 0u);
    StartControl();
    void* wave = nullptr;
    {
        VoiceChannelUse use;
        VoiceChannel::Instance()->SetSource(&frame_->GetSound(), Folder());
        ASSERT_TRUE(VoiceChannel::Instance()->Play(kLong, 0));
        wave = VoiceChannel::Instance()->Wave();
        ASSERT_NE(frame_->GetSound().IsPlaying(wave), 0);
    }
    ExpectStoppedByClose(wave);
}

}  // namespace
}  // namespace kivo::game::testing

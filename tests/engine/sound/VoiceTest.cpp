// Voices: whole and streamed sounds heard exactly, volume modes and fades, the fresh copy after a
// stop, pausing, frequency and the refusals.
#include <cmath>

#include "SoundTestSupport.h"

using namespace soundtest;

namespace {

class Voices : public SoundEngineTest {
  protected:
    // A 2.5 s mono sweep at the mix rate, made by sox.
    static std::string Medium() {
        static const std::string file = [] {
            const std::string f = Scratch("medium.wav");
            EXPECT_TRUE(RunTool({"sox", "-r", "22050", "-c", "1", "-n", "-b", "16", f, "synth",
                                 "2.5", "sine", "200-2000", "vol", "0.7"}));
            return f;
        }();
        return file;
    }
    // Plays and runs one cycle (the first fill); the sound starts at the frame returned.
    size_t Start(void* h, DWORD flags = 0, DWORD ms = 0) {
        EXPECT_EQ(ds->PlayWave(h, flags, ms), 1) << std::hex << ds->GetLastError();
        Cycle();
        return mix.size() / 2;
    }
    std::vector<int16_t> Side(size_t from, size_t count, int side) const {
        std::vector<int16_t> s;
        for (size_t i = from; i < from + count && 2 * i + 1 < mix.size(); ++i)
            s.push_back(mix[2 * i + side]);
        return s;
    }
};

TEST_F(Voices, WholeAndStreamedSoundsAreHeardAsTheyAreOnBothSides) {
    // 1.5 s is held whole; 2.5 s streams through a two-second buffer.
    for (const std::string& name : {kShort, Medium()}) {
        SCOPED_TRACE(name);
        const auto source =
            SoxSamples(name.find('+') != std::string::npos ? DemoSound("se_pcm.wav") : name);
        void* h = ds->OpenWave(name.c_str(), 0);
        ASSERT_NE(h, nullptr);
        mix.clear();
        posted.clear();
        const size_t start = Start(h);
        EXPECT_EQ(ds->IsPlaying(h), 1);
        RunMs(3200);
        EXPECT_EQ(Side(start, source.size(), 0), source);
        EXPECT_EQ(Side(start, source.size(), 1), source);  // a mono voice is full on both sides
        const auto after = Side(start + source.size(), 2000, 0);
        EXPECT_EQ(std::count(after.begin(), after.end(), 0), long(after.size()));
        ASSERT_EQ(Count(0x4853), 1);
        EXPECT_EQ(posted[0].wParam, reinterpret_cast<WPARAM>(h));
        // Told once the play cursor is past the data, within the last service interval.
        EXPECT_GE(posted[0].frame, start + source.size());
        EXPECT_LE(posted[0].frame, start + source.size() + 22050 * 6 / 10);
        EXPECT_EQ(ds->IsPlaying(h), 0);
        EXPECT_EQ(ds->GetVolume(h, nullptr), 1);  // played without 0x10: the handle stays
        ds->CloseWave(h);
    }
}

TEST_F(Voices, VolumeModesAndLimits) {
    void* h = ds->OpenWave(kShort.c_str(), 0);
    const struct {
        LONG value;
        int mode;
        bool ok;
        LONG expected;
    } steps[] = {{1000, 0, true, -1000},  {500, 1, true, -500},        {12000, 0, true, -10000},
                 {200, 2, false, -10000}, {9000, -10000, true, -1000}, {-5000, 0, true, 0},
                 {-300, 1, true, -300},   {-20000, 1, true, -10000}};
    for (const auto& s : steps) {
        SCOPED_TRACE(std::to_string(s.value) + " mode " + std::to_string(s.mode));
        EXPECT_EQ(ds->SetVolume(h, s.value, s.mode, 0), s.ok ? 1 : 0);
        if (!s.ok) {
            EXPECT_EQ(ds->GetLastError(), 0xF1FFFFFFu);
        }
        LONG v = 1;
        EXPECT_EQ(ds->GetVolume(h, &v), 1);
        EXPECT_EQ(v, s.expected);
    }
}

TEST_F(Voices, VolumeIsAGainOfTheMix) {
    void* h = ds->OpenWave(kShort.c_str(), 0);
    const auto source = SoxSamples(DemoSound("se_pcm.wav"));
    ASSERT_EQ(ds->SetVolume(h, 600, 0, 0), 1);  // -6 dB: gain 10^(-600/2000)
    const size_t start = Start(h);
    RunMs(1600);
    const auto heard = Side(start, source.size(), 0);
    const double gain = std::pow(10.0, -0.3);
    for (size_t i = 0; i < source.size(); i += 101)
        ASSERT_NEAR(heard[i], source[i] * gain, 1.0) << i;
}

TEST_F(Voices, FadeInFollowsTheAmplitudeCurve) {
    void* h = ds->OpenWave(ArchiveMember("bgm_loop.ogg").c_str(), 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(ds->SetVolume(h, 600, 0, 0), 1);
    ASSERT_EQ(ds->PlayWave(h, 0x05, 3000), 1);
    LONG v = 0;
    ds->GetVolume(h, &v);
    EXPECT_EQ(v, -10000);
    const double a0 = std::pow(10.0, -10000 * 0.0005), a1 = std::pow(10.0, -600 * 0.0005);
    LONG previous = -10000;
    for (int cycle = 1; cycle <= 400; ++cycle) {
        Cycle();
        ds->GetVolume(h, &v);
        ASSERT_GE(v, previous) << "cycle " << cycle;
        previous = v;
        const double t = std::min(1.0, cycle * 0.008 / 3.0);
        const double expected = 2000.0 * std::log10(a0 + (a1 - a0) * t);
        if (cycle % 50 == 0) {
            EXPECT_NEAR(v, std::max(expected, -10000.0), 3.0) << "cycle " << cycle;
        }
    }
    EXPECT_EQ(v, -600);
    EXPECT_EQ(Count(0x4853), 0);
}

TEST_F(Voices, PlayAfterStopGivesAFreshCopyWhileTheOldOneFades) {
    void* h = ds->OpenWave(kShort.c_str(), 0);
    Start(h);
    RunMs(200);
    EXPECT_EQ(ds->PlayWave(h, 0, 0), 1);  // already playing: nothing restarts
    EXPECT_EQ(ds->StopWave(h), 1);
    EXPECT_EQ(ds->IsPlaying(h), 1);  // still fading
    EXPECT_EQ(ds->PlayWave(h, 0, 0), 1);
    // The caller's handle names the copy; the fading voice went to handle 2.
    EXPECT_EQ(ds->IsPlaying(h), 1);
    EXPECT_EQ(ds->IsPlaying(H(2)), 1);
    RunMs(160);
    ASSERT_EQ(Count(0x4853), 1);
    EXPECT_EQ(posted[0].wParam, 2u);
    EXPECT_EQ(ds->GetVolume(H(2), nullptr), 0);  // ended and released
    EXPECT_EQ(ds->IsPlaying(h), 1);
    RunMs(1600);
    EXPECT_EQ(Count(0x4853), 2);
    EXPECT_EQ(posted[1].wParam, reinterpret_cast<WPARAM>(h));
}

TEST_F(Voices, CloseWhilePlayingFadesAndThenRemovesTheHandle) {
    void* h = ds->OpenWave(kShort.c_str(), 0);
    Start(h);
    RunMs(100);
    ASSERT_EQ(ds->CloseWave(h), 1);
    EXPECT_EQ(ds->IsPlaying(h), 1);
    RunMs(120);
    EXPECT_EQ(ds->IsPlaying(h), 0);
    EXPECT_EQ(ds->PlayWave(h, 0, 0), 0);
    EXPECT_EQ(ds->GetLastError(), 0xF1FFFFFFu);
    EXPECT_EQ(Count(0x4853), 1);
}

TEST_F(Voices, PauseHoldsThePlaceAndPlayResumesThere) {
    const auto source = SoxSamples(Medium());
    void* h = ds->OpenWave(Medium().c_str(), 0);
    const size_t start = Start(h);
    RunMs(600);
    ASSERT_EQ(ds->PauseWave(h), 1);
    EXPECT_EQ(ds->IsPlaying(h), 0);
    const size_t heard = mix.size() / 2 - start;
    RunMs(400);
    const auto quiet = Side(start + heard, 400 * 22050 / 1000, 0);
    EXPECT_EQ(std::count(quiet.begin(), quiet.end(), 0), long(quiet.size()));
    ASSERT_EQ(ds->PlayWave(h, 0, 0), 1);
    EXPECT_EQ(ds->IsPlaying(h), 1);
    const size_t resumed = mix.size() / 2;
    RunMs(2500);
    EXPECT_EQ(Side(start, heard, 0), std::vector<int16_t>(source.begin(), source.begin() + heard));
    EXPECT_EQ(Side(resumed, source.size() - heard, 0),
              std::vector<int16_t>(source.begin() + heard, source.end()));
    EXPECT_EQ(Count(0x4853), 1);
}

// Pausing a voice that does not play changes nothing: the play after it starts from the
// beginning, is heard whole and ends, for a whole sound and for a streamed one alike.
TEST_F(Voices, PauseOfAnIdleVoiceLeavesItIdle) {
    for (const std::string& name : {kShort, Medium()}) {
        SCOPED_TRACE(name);
        const auto source =
            SoxSamples(name.find('+') != std::string::npos ? DemoSound("se_pcm.wav") : name);
        void* h = ds->OpenWave(name.c_str(), 0);
        ASSERT_NE(h, nullptr);
        mix.clear();
        posted.clear();
        EXPECT_EQ(ds->PauseWave(h), 1);
        EXPECT_EQ(ds->IsPlaying(h), 0);
        const size_t start = Start(h);
        EXPECT_EQ(ds->IsPlaying(h), 1);
        RunMs(3200);
        EXPECT_EQ(Side(start, source.size(), 0), source);
        EXPECT_EQ(Count(0x4853), 1);
        EXPECT_EQ(ds->IsPlaying(h), 0);
        EXPECT_EQ(ds->CloseWave(h), 1);
    }
}

TEST_F(Voices, FrequencyNeedsA3DVoiceAndResamples) {
    void* plain = ds->OpenWave(kShort.c_str(), 8);
    void* placed = ds->OpenWave(kShort.c_str(), 6);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(placed, nullptr);
    DWORD hz = 0;
    EXPECT_EQ(ds->SetFrequency(plain, 44100), 0);
    EXPECT_EQ(ds->GetLastError(), 0xF1FFFFFAu);
    EXPECT_EQ(ds->GetFrequency(plain, &hz), 0);
    EXPECT_EQ(ds->GetLastError(), 0xF1FFFFFAu);
    EXPECT_EQ(ds->SetFrequency(placed, 44100), 1);
    EXPECT_EQ(ds->GetFrequency(placed, &hz), 1);
    EXPECT_EQ(hz, 44100u);
    // Twice the rate: the 1.5 s sound is over in 0.75 s, every other source frame heard.
    const auto source = SoxSamples(DemoSound("se_pcm.wav"));
    const size_t start = Start(placed);
    RunMs(1000);
    ASSERT_EQ(Count(0x4853), 1);
    EXPECT_LE(posted[0].frame, start + source.size() / 2 + 22050 * 6 / 10);
    const auto heard = Side(start, source.size() / 2, 0);
    for (size_t i = 0; i < heard.size(); i += 97) ASSERT_EQ(heard[i], source[2 * i]) << i;
}

TEST_F(Voices, StereoOggCannotBeA3DVoice) {
    EXPECT_EQ(ds->OpenWave(ArchiveMember("bgm_loop.ogg").c_str(), 6), nullptr);
    EXPECT_EQ(ds->GetLastError(), 0x510A0201u);
    // A stereo WAVE is down-mixed for 3D, a mono Ogg stream is mono already.
    EXPECT_NE(ds->OpenWave(ArchiveMember("long_pcm.wav").c_str(), 6), nullptr);
    EXPECT_NE(ds->OpenWave(ArchiveMember("voice_mono.ogg").c_str(), 6), nullptr);
}

}  // namespace

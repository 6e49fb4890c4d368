// The streaming thread: a streamed sound's end and loop notifications, fades stopping voices,
// closing after playback and lost buffers made good.
#include <cmath>

#include "SoundTestSupport.h"
#include "platform/dsound/SoundOutput.h"
#include "platform/win32/FaultInjection.h"

using namespace soundtest;

namespace {

// The mix at the rate of the demo's long sounds, so that they are heard sample for sample.
class Streaming : public SoundEngineTest {
  protected:
    DWORD Rate() const override { return 44100; }
    size_t Start(void* h, DWORD flags = 0) {
        EXPECT_EQ(ds->PlayWave(h, flags, 0), 1) << std::hex << ds->GetLastError();
        Cycle();
        return mix.size() / 2;
    }
    std::vector<int16_t> Frames(size_t from, size_t count) const {
        return std::vector<int16_t>(mix.begin() + 2 * from, mix.begin() + 2 * (from + count));
    }
};

std::vector<int16_t> Part(const std::vector<int16_t>& s, size_t from, size_t count) {
    return std::vector<int16_t>(s.begin() + from, s.begin() + from + count);
}

TEST_F(Streaming, StreamedSoundEndsWhenThePlayCursorReachesTheSilence) {
    const auto source = SoxSamples(DemoSound("long_pcm.wav"));  // 5 s stereo
    const size_t frames = source.size() / 2;
    void* h = ds->OpenWave(ArchiveMember("long_pcm.wav").c_str(), 0);  // packed in the archive
    ASSERT_NE(h, nullptr);
    const size_t start = Start(h);
    RunMs(4000);
    EXPECT_EQ(Count(0x4853), 0);
    RunMs(1800);
    EXPECT_EQ(Frames(start, frames), source);
    ASSERT_EQ(Count(0x4853), 1);
    EXPECT_EQ(posted[0].wParam, reinterpret_cast<WPARAM>(h));
    EXPECT_GE(posted[0].frame, start + frames);
    EXPECT_LE(posted[0].frame, start + frames + 44100 * 6 / 10);
    EXPECT_EQ(ds->IsPlaying(h), 0);
    EXPECT_EQ(ds->GetVolume(h, nullptr), 1);  // still open

    // Played again with 0x10: the same sound, and then the handle is gone.
    mix.clear();
    posted.clear();
    const size_t again = Start(h, 0x10);
    RunMs(5800);
    EXPECT_EQ(Frames(again, frames), source);
    EXPECT_EQ(Count(0x4853), 1);
    EXPECT_EQ(ds->GetVolume(h, nullptr), 0);
    EXPECT_EQ(ds->GetLastError(), 0xF1FFFFFFu);
}

TEST_F(Streaming, LoopingStreamPostsAtEachWrapAndNeverEnds) {
    const auto source = OggdecSamples(DemoSound("bgm_loop.ogg"));  // loops 1 s .. 5 s
    void* h = ds->OpenWave(ArchiveMember("bgm_loop.ogg").c_str(), 0);
    const size_t start = Start(h, 0x01 | 0x20);
    RunMs(11000);
    EXPECT_EQ(Count(0x4853), 0);
    // Wraps decoded at 5 s and 9 s of sound, each told once, ahead of the cursor by at most
    // the buffer.
    ASSERT_EQ(Count(0x4854), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(posted[size_t(i)].wParam, reinterpret_cast<WPARAM>(h));
        const double heardAt = double(posted[size_t(i)].frame - start) / 44100.0;
        EXPECT_NEAR(heardAt, 5.0 + 4.0 * i - 1.0, 1.01) << i;
    }
    // At 5 s the sound goes on from 1 s.
    EXPECT_EQ(Frames(start, 220500), Part(source, 0, 2 * 220500));
    EXPECT_EQ(Frames(start + 220500, 176400), Part(source, 2 * 44100, 2 * 176400));
    EXPECT_EQ(ds->IsPlaying(h), 1);
}

TEST_F(Streaming, LoopWithoutNotificationsStaysQuiet) {
    void* h = ds->OpenWave(ArchiveMember("bgm_loop.ogg").c_str(), 0);
    Start(h, 0x01);
    RunMs(6000);
    EXPECT_TRUE(posted.empty());
}

TEST_F(Streaming, FadeOutFollowsTheAmplitudeCurveThenStopsAndRestoresTheVolume) {
    const auto source = SoxSamples(DemoSound("long_pcm.wav"));
    void* h = ds->OpenWave(ArchiveMember("long_pcm.wav").c_str(), 0);
    ASSERT_EQ(ds->SetVolume(h, 400, 0, 0), 1);
    const size_t start = Start(h);
    RunMs(992);
    ASSERT_EQ(ds->SetFadeOut(h, 1000), 1);
    const size_t fadeFrom = mix.size() / 2;
    RunMs(1200);
    ASSERT_EQ(Count(0x4853), 1);
    EXPECT_EQ(ds->IsPlaying(h), 0);
    // Each cycle's volume is heard over the next 8 ms: its RMS against the source's follows
    // the amplitude moving linearly from 10^(-400/2000) to nothing over one second.
    const size_t span = 44100 * 8 / 1000;
    const double a0 = std::pow(10.0, -0.2);
    for (size_t k = 1; k < 120; ++k) {
        const size_t at = fadeFrom + k * span;
        const double heard = Rms(mix.data() + 2 * at, 2 * span, 1);
        const double full = Rms(source.data() + 2 * (at - start), 2 * span, 1);
        const double t = std::min(1.0, double(k) * 0.008 / 1.0);
        double expected = a0 * (1.0 - t);
        if (expected < std::pow(10.0, -5.0)) expected = 0.0;
        SCOPED_TRACE("window " + std::to_string(k));
        EXPECT_NEAR(heard / full, expected, 0.012);
    }
    LONG v = 0;
    ds->GetVolume(h, &v);
    EXPECT_EQ(v, -400);  // the volume from before the fade-out
    posted.clear();
    const size_t again = Start(h);
    RunMs(200);
    const double heard = Rms(mix.data() + 2 * again, 2 * 4410, 1);
    const double full = Rms(source.data(), 2 * 4410, 1);
    EXPECT_NEAR(heard / full, a0, 0.01);
}

TEST_F(Streaming, FadeOverNoTimeStopsAtTheNextCycles) {
    void* h = ds->OpenWave(ArchiveMember("bgm_loop.ogg").c_str(), 0);
    Start(h, 0x01);
    RunMs(200);
    ASSERT_EQ(ds->SetFadeOut(h, 0), 1);
    Cycle();
    LONG v = 0;
    ds->GetVolume(h, &v);
    EXPECT_EQ(v, -10000);
    Cycle();  // silent once more: the voice stops
    EXPECT_EQ(Count(0x4853), 0);
    Cycle();  // and the service tells
    EXPECT_EQ(Count(0x4853), 1);
    EXPECT_EQ(ds->IsPlaying(h), 0);
}

TEST_F(Streaming, LoopingWholeSoundStoppedByAFadeEndsAndReleasesItsHandle) {
    void* h = ds->OpenWave(ArchiveMember("se_pcm.wav").c_str(), 0);
    Start(h, 0x01);
    RunMs(2000);  // loops in its buffer
    EXPECT_EQ(ds->IsPlaying(h), 1);
    EXPECT_EQ(Count(0x4853), 0);
    ASSERT_EQ(ds->CloseWave(h), 1);
    RunMs(120);
    EXPECT_EQ(Count(0x4853), 1);
    EXPECT_EQ(ds->GetVolume(h, nullptr), 0);
}

// A voice already at -10000 has nothing left to fade: a stop or a close still has to end it
// (the game's volume at 0 plays its sounds that way), or its handle would never go.
TEST_F(Streaming, StopAndCloseOfASilentVoiceStillEndIt) {
    const struct {
        const char* name;
        int (CDS::*stop)(void*);
        bool handleGone;
    } cases[] = {{"StopWave", &CDS::StopWave, false}, {"CloseWave", &CDS::CloseWave, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        posted.clear();
        void* h = ds->OpenWave(ArchiveMember("bgm_loop.ogg").c_str(), 0);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(ds->SetVolume(h, 10000, 0, 0), 1);
        Start(h, 0x01);
        RunMs(200);
        ASSERT_EQ(ds->IsPlaying(h), 1);
        ASSERT_EQ((ds.get()->*c.stop)(h), 1);
        RunMs(120);
        EXPECT_EQ(Count(0x4853), 1);
        EXPECT_EQ(ds->IsPlaying(h), 0);
        EXPECT_EQ(ds->GetVolume(h, nullptr), c.handleGone ? 0 : 1);
    }
}

TEST_F(Streaming, LostBuffersAreRestoredAndStreamingGoesOn) {
    void* h = ds->OpenWave(ArchiveMember("long_pcm.wav").c_str(), 0);
    Start(h);
    RunMs(1000);
    kivo::LoseSoundBuffers();
    RunMs(200);
    EXPECT_EQ(ds->IsPlaying(h), 1);
    // The restored buffer plays on and the sound still ends and is told.
    RunMs(5000);
    ASSERT_EQ(Count(0x4853), 1);
    const size_t end = posted[0].frame;
    ASSERT_LT(end, mix.size() / 2);
    EXPECT_GT(Rms(mix.data() + 2 * (end - 44100), 2 * 22050, 1), 1000.0);
    EXPECT_EQ(Rms(mix.data() + 2 * end, mix.size() - 2 * end, 1), 0.0);
}

TEST_F(Streaming, ReadFailureWhileStreamingCostsABlockNotTheSound) {
    const std::string file = Scratch("stream.wav");
    ASSERT_TRUE(RunTool({"sox", "-r", "44100", "-c", "2", "-n", "-b", "16", file, "synth", "4",
                         "sine", "440", "vol", "0.5"}));
    void* h = ds->OpenWave(file.c_str(), 0);
    ASSERT_NE(h, nullptr);
    Start(h);
    RunMs(1000);
    {
        ScopedFault broken(FaultKind::ReadFile, ERROR_ACCESS_DENIED, 1, "stream.wav");
        RunMs(600);  // the next refill's read fails: that quarter is not written
        EXPECT_EQ(broken.Hits(), 1);
    }
    EXPECT_EQ(ds->IsPlaying(h), 1);
    RunMs(4000);
    EXPECT_EQ(Count(0x4853), 1);
    EXPECT_EQ(ds->IsPlaying(h), 0);
    ::unlink(file.c_str());
}

}  // namespace

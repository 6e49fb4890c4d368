// The battle sound manager against a recording output: the element table, voice limits and hold
// time, range culling, pitch, the once-per-update commit, voices, the music channel's three
// modes, the end-of-play notification, stopping, pausing loops and the shutdown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "game/battle/sound/BattleSoundManager.h"
#include "tests/game/battle/sound/RecordingSoundOutput.h"

namespace kivo::game {

using test::RecordingSoundOutput;

namespace {

const D3DXVECTOR3 kOrigin(0, 0, 0);
const D3DXVECTOR3 kAhead(0, 0, 1);

std::string WriteTable(const std::string& text) {
    // The process id keeps test processes that run side by side from overwriting each other's
    // table. Within one process each call rewrites the same file.
    const std::string path =
        ::testing::TempDir() + "battle-sound-" + std::to_string(::getpid()) + ".tbl";
    // The temporary stream closes at the end of this statement, so the table is complete on disk
    // before the path is returned. Binary mode keeps the \r\n endings as written.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Element 0: limit 4, range 2000, hold 0.3 s. Element 1: limit 1, no hold time (0.4 s),
// range 500. Two voice channels.
const char kTable[] =
    "[SoundElements]\r\n"
    "Num=2\r\n"
    "Path=se\\\r\n"
    "Distance=\"2.5\"\r\n"
    "Rolloff=\"0.5\"\r\n"
    "VOICE=2\r\n"
    "#0=\"boom.wav\"\r\n#1=4\r\n#2=90\r\n#3=180\r\n#4=-600\r\n#5=50\r\n#6=2000\r\n#7=\"0.3\"\r\n"
    "#10=\"hum.wav\"\r\n#11=1\r\n#12=360\r\n#13=360\r\n#14=0\r\n#15=10\r\n#16=500\r\n";

// Each test drives a manager whose output only records calls as journal lines. Waves are numbered
// w1, w2 and so on in the order they open, so the expected lines depend on the order in which
// sounds start.
class BattleSoundManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The serial counter outlives a single manager, so it is reset to give each test the same
        // handles. Some tests call SetUp again to get a new manager; the output and its wave count
        // carry on.
        SoundHandleTable::ResetSerialCounter();
        manager = std::make_unique<BattleSoundManager>(&out, no3D);
        ASSERT_EQ(manager->LoadSoundElements("data/", WriteTable(kTable).c_str()), 1u);
        // Loading writes a listener line when 3D is on; clearing the journal lets each test start
        // from an empty one.
        out.journal.clear();
    }
    // Queues an effect at height 0. The wave opens only in a later update, so a test must call
    // Tick before it expects sound. The result stays 0 when the manager refuses the request.
    uint32_t Play(uint32_t element, float x, float z, uint32_t loop = 0) {
        uint32_t h = 0;
        manager->BattleSoundPlay(&h, element, kSoundModePositional, loop, D3DXVECTOR3(x, 0, z),
                                 kOrigin, kAhead);
        return h;
    }
    // One update that passes the manager's update interval.
    void Tick(float dt = 0.05f) { manager->BattleSoundUpdate(dt); }

    // Passed to the manager's constructor, so a change takes effect only through another SetUp.
    uint32_t no3D = 0;
    // Declared before the manager, so it is destroyed after it and can still take the calls made
    // while the manager goes away.
    RecordingSoundOutput out;
    std::unique_ptr<BattleSoundManager> manager;
};

TEST_F(BattleSoundManagerTest, ReadsTheElementTable) {
    const auto& e = manager->Elements();
    ASSERT_EQ(e.size(), 2u);
    // The path joins the folder given to the load, the table's Path entry and the file name, with
    // no separator added.
    EXPECT_STREQ(e[0].path, "data/se\\boom.wav");
    EXPECT_EQ(e[0].voiceLimit, 4u);
    EXPECT_EQ(e[0].insideCone, 90u);
    EXPECT_EQ(e[0].outsideCone, 180u);
    EXPECT_EQ(e[0].coneOutsideVolume, -600);
    EXPECT_EQ(e[0].minDistance, 50.0f);
    // The range is kept squared, 2000 * 2000, so that distances can be compared without a square
    // root.
    EXPECT_EQ(e[0].maxDistanceSquared, 4000000.0f);
    EXPECT_FLOAT_EQ(e[0].holdTime, 0.3f);
    EXPECT_FLOAT_EQ(e[1].holdTime, 0.4f);  // missing
    EXPECT_EQ(manager->BattleSoundGetVoiceCount(), 2u);
    // Channel 0 is the music, 1 and 2 are the voices, and the elements follow, so element 0 has
    // channel 3.
    EXPECT_EQ(manager->ChannelCount(), 5u);  // music, two voices, two elements
    const DS3DLISTENER& l = manager->Listener();
    // Four vectors of 12 bytes, three floats and the size field itself make 64.
    EXPECT_EQ(l.dwSize, 64u);
    EXPECT_EQ(l.flDistanceFactor, 2.5f);
    EXPECT_EQ(l.flRolloffFactor, 0.5f);
    EXPECT_EQ(l.flDopplerFactor, 1.0f);  // missing
}

TEST_F(BattleSoundManagerTest, LoadingSetsTheListenerAtOnceAndReleasesEveryRequest) {
    const uint32_t h = Play(0, 0, 10);
    Tick();
    out.journal.clear();
    ASSERT_EQ(manager->LoadSoundElements("", WriteTable(kTable).c_str()), 1u);
    // The 0 after "Listener" marks a setting applied at once; the 1 seen in other tests marks a
    // deferred one that waits for a commit.
    EXPECT_EQ(out.journal,
              (std::vector<std::string>{"Close w1", "Listener 0 at 0,0,0 factors 2.5/0.5/1"}));
    EXPECT_EQ(manager->Request(h), nullptr);

    // A table that can't be read still discards the old elements and voice channels; only the
    // music channel remains.
    EXPECT_EQ(manager->LoadSoundElements("", "no-such-table.tbl"), 0u);
    EXPECT_TRUE(manager->Elements().empty());
    EXPECT_EQ(manager->ChannelCount(), 1u);
    EXPECT_EQ(Play(0, 0, 10), 0u);  // no element 0 any more
}

TEST_F(BattleSoundManagerTest, ElevenRequestsUnderLimitFourLeaveTheFourNearestPlaying) {
    // Distances 100 .. 1100, requested in a scrambled order.
    const int order[] = {7, 2, 10, 0, 5, 9, 3, 1, 8, 6, 4};
    uint32_t handles[11] = {};
    // Handles are stored by distance rank, not by request order, so handles[0] is the nearest.
    // Even the farthest, at 1100, is inside the range of 2000, which leaves the voice limit as the
    // only reason to drop a request.
    for (int d : order) handles[d] = Play(0, 0, 100.0f * (d + 1));
    Tick();
    const auto opens = out.Lines("Open");
    ASSERT_EQ(opens.size(), 4u);
    for (int d = 0; d < 11; ++d) {
        SCOPED_TRACE(d);
        if (d < 4) {
            EXPECT_EQ(manager->BattleSoundIsPlaying(handles[d]), 0);
        } else {
            // One-shots beyond the limit that were never started have no hold to wait for.
            EXPECT_EQ(manager->BattleSoundIsPlaying(handles[d]),
                      static_cast<int32_t>(kSoundBadHandle));
        }
    }
    // Nearest first, each placed at once with the element's settings.
    EXPECT_EQ(out.Lines("Buffer").front(), "Buffer w1 0 at 0,0,100 cone 90/180/-600 dist 50-2000");
    EXPECT_EQ(manager->PeakPlaying(), 4u);
}

TEST_F(BattleSoundManagerTest, ARequestStartedIsNotStolenBeforeItsHoldTime) {
    uint32_t far[4];
    // The distances are 500 to 800. Waves open nearest first, so far[3] at 800 becomes w4, the one
    // closed below.
    for (int i = 0; i < 4; ++i) far[i] = Play(0, 0, 500.0f + 100.0f * i);
    Tick();
    const uint32_t near = Play(0, 0, 10);
    Tick(0.05f);  // the farthest playing one is now fifth, 0.05 s into its 0.3 s hold
    // Five waves now play under a limit of four: a newcomer starts at once, and the hold time lets
    // the count exceed the limit for a while.
    EXPECT_EQ(manager->BattleSoundIsPlaying(near), 0);
    EXPECT_EQ(manager->BattleSoundIsPlaying(far[3]), 0);
    EXPECT_TRUE(out.Lines("Close").empty());
    Tick(0.1f);
    Tick(0.1f);  // 0.25 s: still held
    EXPECT_EQ(manager->BattleSoundIsPlaying(far[3]), 0);
    Tick(0.1f);  // 0.35 s: silenced and, being a one-shot, gone
    EXPECT_EQ(out.Lines("Close"), (std::vector<std::string>{"Close w4"}));
    EXPECT_EQ(manager->BattleSoundIsPlaying(far[3]), static_cast<int32_t>(kSoundBadHandle));
    EXPECT_EQ(manager->BattleSoundIsPlaying(far[2]), 0);
}

TEST_F(BattleSoundManagerTest, RangeCullClosesLoopsAndDropsOneShots) {
    const uint32_t loop = Play(0, 0, 100, 1);
    const uint32_t shot = Play(0, 0, 300);
    Tick();
    ASSERT_EQ(manager->BattleSoundIsPlaying(loop), 0);
    // Both requests move just by new positions: 2500 and 2001 are beyond the element's range of
    // 2000. The cull happens in the next update, not in this call.
    manager->BattleSoundSet3DParams(loop, D3DXVECTOR3(0, 0, 2500), kOrigin, kAhead);
    manager->BattleSoundSet3DParams(shot, D3DXVECTOR3(2001, 0, 0), kOrigin, kAhead);
    Tick();
    EXPECT_EQ(manager->Request(shot), nullptr);
    const SoundRequest* r = manager->Request(loop);
    ASSERT_NE(r, nullptr);  // a loop waits silently
    EXPECT_EQ(r->wave, nullptr);
    // The age starts again from zero when a loop falls silent, so it now measures the silence
    // against the hold time.
    EXPECT_EQ(r->age, 0.0f);
    // Back in range, it starts again once its hold time has passed since it fell silent.
    manager->BattleSoundSet3DParams(loop, D3DXVECTOR3(0, 0, 200), kOrigin, kAhead);
    // 0.2 s of silence is short of the 0.3 s hold; the second tick brings it to 0.4 s and the loop
    // starts.
    Tick(0.2f);
    EXPECT_EQ(manager->BattleSoundIsPlaying(loop), static_cast<int32_t>(kSoundNotPlaying));
    Tick(0.2f);
    EXPECT_EQ(manager->BattleSoundIsPlaying(loop), 0);
    // The loop had w1 and the one-shot w2, so the restart opens a new wave, w3. The 1 after it is
    // the looping flag.
    EXPECT_EQ(out.Lines("Play").back(), "Play w3 1 3000");
}

TEST_F(BattleSoundManagerTest, PitchSetsTheFrequencyWithinItsClamps) {
    const struct {
        const char* name;
        uint32_t baseHz;
        int32_t pitch;
        uint32_t hz;
    } cases[] = {
        {"unchanged", 22050, 0, 22050},
        {"raised", 22050, 22050, 33075},
        {"lower clamp", 22050, -44100, 100},
        {"upper clamp", 44100, 441000, 200000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager for each case keeps the loops of earlier cases from taking voices or
        // adding journal lines.
        SetUp();
        // The base frequency must be in place before the Tick that opens the wave.
        out.baseHz["data/se\\boom.wav"] = c.baseHz;
        const uint32_t h = Play(0, 0, 10, 1);
        Tick();
        ASSERT_EQ(manager->BattleSoundIsPlaying(h), 0);
        out.journal.clear();
        ASSERT_EQ(manager->BattleSoundSetPitch(h, c.pitch), 0u);
        Tick();
        EXPECT_EQ(out.Lines("Freq"),
                  (std::vector<std::string>{"Freq w" + std::to_string(out.opened) + " " +
                                            std::to_string(c.hz)}));
    }
}

TEST_F(BattleSoundManagerTest, DeferredSettingsAreCommittedOncePerUpdate) {
    uint32_t voice = 0;
    // The voice opens its wave at once and is w1; the effects wait for the update, where a at
    // distance 10 becomes w2 and b at 20 becomes w3.
    manager->BattleSoundPlayVoice(&voice, "v.wav", 0, kSoundModePositional, kOrigin, kOrigin,
                                  kAhead, 0, 0);
    const uint32_t a = Play(0, 0, 10, 1), b = Play(0, 0, 20, 1);
    Tick();
    out.journal.clear();
    for (int i = 0; i < 3; ++i) {
        manager->BattleSoundSetListener(D3DXVECTOR3(float(i), 0, 0), kOrigin, kAhead,
                                        D3DXVECTOR3(0, 1, 0));
        manager->BattleSoundSet3DParams(a, D3DXVECTOR3(0, 0, 30.0f + i), kOrigin, kAhead);
        manager->BattleSoundSet3DParams(voice, D3DXVECTOR3(5, 0, 0), kOrigin, kAhead);
    }
    manager->BattleSoundUpdate(0.02f);  // below the update interval: nothing goes out
    EXPECT_TRUE(out.Lines("Buffer").empty());
    EXPECT_TRUE(out.Lines("Commit").empty());
    manager->BattleSoundUpdate(0.04f);
    // Each listener call goes out immediately as a deferred setting, hence three lines. Effect and
    // voice positions are only stored, so the three rounds collapse into the last one, z = 30 + 2
    // = 32 for a. Nothing new was set on b, so it has no line, and a single commit ends the
    // update.
    const std::vector<std::string> expected = {
        "Listener 1 at 0,0,0 factors 2.5/0.5/1",
        "Listener 1 at 1,0,0 factors 2.5/0.5/1",
        "Listener 1 at 2,0,0 factors 2.5/0.5/1",
        // A voice gets fixed all-round settings, an effect its element's.
        "Buffer w1 1 at 5,0,0 cone 360/360/0 dist 10-10000",
        "Buffer w2 1 at 0,0,32 cone 90/180/-600 dist 50-2000",
        "Freq w2 22050",
        "Commit",
    };
    EXPECT_EQ(out.journal, expected);
    (void)b;
}

TEST_F(BattleSoundManagerTest, WithoutThreeDNothingIsPlacedOrCommitted) {
    // The flag is read at construction, so SetUp runs again to build a manager without 3D.
    no3D = 1;
    SetUp();
    // SetUp cleared the journal after its own load; loading once more shows that no listener line
    // is written.
    ASSERT_EQ(manager->LoadSoundElements("data/", WriteTable(kTable).c_str()), 1u);
    EXPECT_TRUE(out.journal.empty());  // the load set no listener
    const uint32_t h = Play(0, 0, 10);
    manager->BattleSoundSetListener(kOrigin, kOrigin, kAhead, D3DXVECTOR3(0, 1, 0));
    Tick();
    // The effect still opens, gets its volume and frequency and plays; the lines for placing the
    // buffer and for the commit are absent.
    EXPECT_EQ(out.journal, (std::vector<std::string>{"Open data/se\\boom.wav 7", "Volume w1 0 0 0",
                                                     "Freq w1 22050", "Play w1 0 3000"}));
    EXPECT_EQ(manager->BattleSoundIsPlaying(h), 0);
}

TEST_F(BattleSoundManagerTest, VoicesStartAtOnceOnePerChannel) {
    manager->BattleSoundSetVoiceVolume(300);
    // The last two start at 1 so that the checks for 0 prove the manager wrote to them.
    uint32_t first = 0, second = 0, loud = 0, none = 1, failed = 1;
    manager->BattleSoundPlayVoice(&first, "a.wav", 1, kSoundModePlain, kOrigin, kOrigin, kAhead, 0,
                                  0);
    manager->BattleSoundPlayVoice(&second, "b.wav", 1, kSoundModePlain, kOrigin, kOrigin, kAhead, 0,
                                  0);
    // The last two arguments give this voice its own volume, so it plays at -50 and not at the
    // common 300.
    manager->BattleSoundPlayVoice(&loud, "c.wav", 0, kSoundModePlain, kOrigin, kOrigin, kAhead, 1,
                                  -50);
    // The table asks for two voice channels, 0 and 1, so channel 2 is refused before any file is
    // opened.
    manager->BattleSoundPlayVoice(&none, "d.wav", 2, kSoundModePlain, kOrigin, kOrigin, kAhead, 0,
                                  0);
    out.failing.insert("e.wav");
    // The channel is emptied before the new file is tried, so the failed open still costs the
    // voice that was playing there: w3 closes and nothing replaces it.
    manager->BattleSoundPlayVoice(&failed, "e.wav", 0, kSoundModePlain, kOrigin, kOrigin, kAhead, 0,
                                  0);
    const std::vector<std::string> expected = {
        "Open a.wav 8",      "Volume w1 300 0 0", "Play w1 0 3000",
        "Close w1",  // the channel's previous voice goes first
        "Open b.wav 8",      "Volume w2 300 0 0", "Play w2 0 3000", "Open c.wav 8",
        "Volume w3 -50 0 0", "Play w3 0 3000",    "Close w3",       "Open e.wav 8",
    };
    EXPECT_EQ(out.journal, expected);
    EXPECT_EQ(manager->Request(first), nullptr);
    EXPECT_NE(manager->Request(second), nullptr);
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(failed, 0u);
    EXPECT_EQ(manager->Request(loud), nullptr);
}

TEST_F(BattleSoundManagerTest, MusicModesReplaceFadeInAndCrossFade) {
    manager->BattleSoundSetMusicVolume(200);
    uint32_t s[4];
    for (int i = 0; i < 4; ++i) {
        // Opening a stream creates its wave straight away, so s[0] to s[3] are w1 to w4 before any
        // of them plays.
        manager->BattleSoundOpenStream(&s[i], ("m" + std::to_string(i) + ".ogg").c_str());
    }
    out.journal.clear();
    // The arguments after the handle are loop, mode and fade time. Mode 0 ignores the 2000 given
    // here.
    EXPECT_EQ(manager->BattleSoundPlayStream(s[0], 1, 0, 2000), 0u);
    EXPECT_EQ(manager->BattleSoundPlayStream(s[1], 0, 1, 1500), 0u);
    EXPECT_EQ(manager->BattleSoundPlayStream(s[2], 1, 2, 1000), 0u);
    EXPECT_EQ(manager->BattleSoundPlayStream(s[3], 1, 2, 500), 0u);
    // The number after the wave combines flags: 1 for looping and 4 for a fade-in. A looping
    // cross-fade is therefore 5, and the fade-in without a loop is 4.
    const std::vector<std::string> expected = {
        "Volume w1 200 0 0", "Play w1 1 3000",                       // mode 0: plain start
        "Volume w2 200 0 0", "Close w1",          "Play w2 4 1500",  // mode 1: replace, fade in
        "Volume w3 200 0 0", "Fade w2 1000",      "Play w3 5 1000",  // cross-fade
        "Close w2",          "Volume w4 200 0 0", "Fade w3 500",
        "Play w4 5 500",  // oldest dropped
    };
    EXPECT_EQ(out.journal, expected);
    // The music channel holds at most the stream fading out and the one fading in, with the newest
    // at the back. That is why the second cross-fade closes w2 while it is still fading.
    ASSERT_EQ(manager->Channel(0).size(), 2u);
    EXPECT_EQ(manager->Channel(0).back().handle, s[3]);
    out.journal.clear();
    manager->BattleSoundSetMusicVolume(900);
    // Only the newest stream takes the new volume; w3 is on its way out and keeps its fade.
    EXPECT_EQ(out.journal, (std::vector<std::string>{"Volume w4 900 0 0"}));
    EXPECT_EQ(manager->BattleSoundPlayStream(0x12345, 1, 0, 0), kSoundBadHandle);

    out.failing.insert("bad.ogg");
    uint32_t bad = 1;
    manager->BattleSoundOpenStream(&bad, "bad.ogg");
    EXPECT_EQ(bad, 0u);
}

TEST_F(BattleSoundManagerTest, EndOfPlayFreesOneShotsAndSilencesLoops) {
    const uint32_t shot = Play(0, 0, 10);
    const uint32_t loop = Play(1, 0, 10, 1);
    Tick();
    ASSERT_EQ(out.opened, 2u);
    // A different message number must be ignored even when it carries a wave that belongs to the
    // manager.
    manager->BattleSoundOnNotify(18516, RecordingSoundOutput::Wave(1), 0);  // not ours
    EXPECT_NE(manager->Request(shot), nullptr);

    // The output is told that both waves have ended before the manager hears of it.
    out.End(1);
    out.End(2);
    manager->BattleSoundOnNotify(kSoundEndedMessage, RecordingSoundOutput::Wave(1), 0);
    manager->BattleSoundOnNotify(kSoundEndedMessage, RecordingSoundOutput::Wave(2), 0);
    EXPECT_EQ(manager->Request(shot), nullptr);
    const SoundRequest* r = manager->Request(loop);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->wave, nullptr);
    EXPECT_EQ(out.Lines("Close"), (std::vector<std::string>{"Close w1", "Close w2"}));
    // The loop starts again with a new wave once its hold time has passed.
    Tick(0.3f);
    EXPECT_EQ(manager->BattleSoundIsPlaying(loop), static_cast<int32_t>(kSoundNotPlaying));
    Tick(0.15f);
    EXPECT_EQ(manager->BattleSoundIsPlaying(loop), 0);
    EXPECT_EQ(out.opened, 3u);
}

TEST_F(BattleSoundManagerTest, StopAtOnceOrWithAFade) {
    const uint32_t a = Play(0, 0, 10, 1), b = Play(0, 0, 20, 1);
    Tick();
    const uint32_t waiting = Play(0, 0, 30, 1);  // starts only at the next update
    out.journal.clear();
    // With the fade flag at 0 the 3000 has no effect and the wave closes immediately.
    EXPECT_EQ(manager->BattleSoundStop(a, 0, 3000), 0u);
    EXPECT_EQ(manager->Request(a), nullptr);
    EXPECT_EQ(manager->BattleSoundStop(a, 0, 3000), kSoundBadHandle);
    EXPECT_EQ(manager->BattleSoundStop(b, 1, 1000), 0u);
    ASSERT_NE(manager->Request(b), nullptr);
    // Clearing the loop flag turns the request into a one-shot, so the end notification frees it.
    // Left as a loop, it would only fall silent and start again later.
    EXPECT_EQ(manager->Request(b)->loop, 0u);  // it ends by itself
    EXPECT_EQ(manager->BattleSoundSetPitch(a, 5), kSoundBadHandle);
    EXPECT_EQ(manager->BattleSoundSet3DParams(a, kOrigin, kOrigin, kAhead), kSoundBadHandle);
    EXPECT_EQ(out.journal, (std::vector<std::string>{"Close w1", "Fade w2 1000"}));
    out.End(2);
    manager->BattleSoundOnNotify(kSoundEndedMessage, RecordingSoundOutput::Wave(2), 0);
    EXPECT_EQ(manager->Request(b), nullptr);
    // A request that never opened a wave has nothing to fade: it stops at once.
    ASSERT_EQ(manager->Request(waiting)->wave, nullptr);
    EXPECT_EQ(manager->BattleSoundStop(waiting, 1, 1000), 0u);
    EXPECT_EQ(manager->Request(waiting), nullptr);
    // Channel 3 belongs to element 0, after the music and two voices; all three requests are gone
    // from it.
    EXPECT_TRUE(manager->Channel(3).empty());
}

TEST_F(BattleSoundManagerTest, PausedLoopsFadeOutAndWaitWhileOneShotsGoOn) {
    const uint32_t loop = Play(0, 0, 10, 1);
    Tick();
    out.journal.clear();
    manager->BattleSoundPauseLoops(1, 700);
    manager->BattleSoundPauseLoops(1, 700);  // already paused: nothing more
    EXPECT_EQ(out.journal, (std::vector<std::string>{"Fade w1 700"}));
    // The fade ends in the usual end-of-play notification, which takes the wave away but keeps the
    // loop's request.
    out.End(1);
    manager->BattleSoundOnNotify(kSoundEndedMessage, RecordingSoundOutput::Wave(1), 0);
    const uint32_t shot = Play(0, 0, 20);
    // One second is well past the 0.3 s hold time, so only the pause can be what keeps the loop
    // silent.
    Tick(1.0f);
    EXPECT_EQ(manager->BattleSoundIsPlaying(loop), static_cast<int32_t>(kSoundNotPlaying));
    EXPECT_EQ(manager->BattleSoundIsPlaying(shot), 0);
    EXPECT_EQ(manager->LoopsPaused(), 1u);
    manager->BattleSoundPauseLoops(0, 0);
    Tick(1.0f);
    EXPECT_EQ(manager->BattleSoundIsPlaying(loop), 0);
}

TEST_F(BattleSoundManagerTest, AFailedOpenDropsAOneShotAndRetriesALoop) {
    out.failing.insert("data/se\\boom.wav");
    const uint32_t shot = Play(0, 0, 10), loop = Play(0, 0, 20, 1);
    Tick();
    EXPECT_EQ(manager->Request(shot), nullptr);
    EXPECT_NE(manager->Request(loop), nullptr);
    out.failing.clear();
    // This tick adds just 0.05 s, less than the hold time: a failed open starts no hold, and the
    // loop is tried again in the next update.
    Tick();
    EXPECT_EQ(manager->BattleSoundIsPlaying(loop), 0);
}

TEST_F(BattleSoundManagerTest, HandlesWrapPastSerial65535AndStaleOnesAreRefused) {
    // The next serial handed out is one above this value, so the first request gets 65535, the
    // largest that fits in 16 bits.
    SoundHandleTable::ResetSerialCounter(65534);
    const uint32_t last = Play(0, 0, 10);
    EXPECT_EQ(last >> 16, 65535u);
    // The slot must be free before the next request, or that request would take another slot and
    // the comparison of the low halves would fail.
    ASSERT_EQ(manager->BattleSoundStop(last, 0, 0), 0u);
    const uint32_t wrapped = Play(0, 0, 10);
    // A handle holds the serial in its upper 16 bits and the slot in its lower 16. The wrap skips
    // serial 0, so no live handle can be 0, the value that stands for no sound.
    EXPECT_EQ(wrapped >> 16, 1u);
    EXPECT_EQ(wrapped & 0xFFFF, last & 0xFFFF);  // the freed slot, under a new serial
    EXPECT_EQ(manager->BattleSoundIsPlaying(last), static_cast<int32_t>(kSoundBadHandle));
    EXPECT_EQ(manager->BattleSoundIsPlaying(0), static_cast<int32_t>(kSoundBadHandle));
}

TEST_F(BattleSoundManagerTest, ShutdownLeavesNothingAndRefusesNewRequests) {
    const uint32_t a = Play(0, 0, 10, 1);
    uint32_t stream = 0, voice = 0;
    manager->BattleSoundOpenStream(&stream, "m.ogg");
    Tick();
    out.journal.clear();
    manager->Shutdown();
    std::vector<std::string> closes = out.Lines("Close");
    // The test fixes which waves are closed, not the order, so the lines are sorted before the
    // comparison.
    std::sort(closes.begin(), closes.end());
    EXPECT_EQ(closes, (std::vector<std::string>{"Close w1", "Close w2"}));
    EXPECT_EQ(manager->Request(a), nullptr);
    EXPECT_EQ(manager->Request(stream), nullptr);
    out.journal.clear();
    // After the shutdown the manager object still exists and can be called. Effects, voices and
    // streams each get handle 0, and no file is opened.
    EXPECT_EQ(Play(0, 0, 10), 0u);
    manager->BattleSoundPlayVoice(&voice, "v.wav", 0, kSoundModePlain, kOrigin, kOrigin, kAhead, 0,
                                  0);
    // The variable still holds the old stream's handle, so the 0 below shows that a refusal
    // overwrites it.
    manager->BattleSoundOpenStream(&stream, "m.ogg");
    EXPECT_EQ(voice, 0u);
    EXPECT_EQ(stream, 0u);
    EXPECT_TRUE(out.Lines("Open").empty());
}

}  // namespace
}  // namespace kivo::game

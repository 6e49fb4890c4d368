// The screen effects on the recording 2D device: fades to and from a colour, instant mode, the
// flash's timing, the shake moving the background and the faces (and its saved record), and the
// task change waiting for a black screen and silent music.
#include <cmath>

#include "game/adv/AdvBackground.h"
#include "game/adv/AdvBgm.h"
#include "game/adv/AdvCommandMath.h"
#include "game/adv/AdvEffect.h"
#include "game/adv/AdvFace.h"
#include "tests/game/adv/AdvHostFixture.h"

namespace kivo::game::testing {
namespace {

// Steps the screen effects frame by frame and checks what they leave on the 2D device and in the
// element list. New puts a handle in list_, a call on it starts the effect, and Frame or Frames
// lets time pass. The fade and the shake keep their state behind Current(), shared by successive
// handles, so a later handle can end or replace what an earlier one began. The flags and instant
// mode decide whether an effect runs, is cut short or is applied later. AdvShakeTest adds a
// background and faces for the shake to move.
class AdvEffectTest : public AdvHostTest {
  protected:
    void SetUp() override {
        AdvHostTest::SetUp();
        StartHost();
    }
    // A null handle counts as not shown, so a missing plane fails an expectation instead of
    // reaching the device.
    bool Shown(void* h) { return h && GMan().IsShow(h) != 0; }
    bool Fading(void* h) { return h && GMan().GetState(h, 0x10) != 0; }
    template <class T>
    size_t Count() {
        size_t n = 0;
        // dynamic_cast gives null for elements of other classes, so each match adds 1.
        for (auto& e : list_.Items()) n += dynamic_cast<T*>(e.get()) != nullptr;
        return n;
    }
};

TEST_F(AdvEffectTest, FadeCoversAndUncoversTheScreen) {
    const struct {
        const char* name;
        uint32_t ms;
        int busyFrames;  // frames of 10 ms
    } cases[] = {{"300 ms", 300, 30}, {"at once", 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Adv_Fade* out = New<Adv_Fade>();
        out->FadeOut(0xFF102030u, c.ms);
        // Belongs to the running fade, not to the handle; it must not be used after the fade-in
        // below, when Current() is null.
        const Adv_Fade::State& s = *Adv_Fade::Current();
        ASSERT_NE(s.plane, nullptr);
        EXPECT_EQ(GMan().GetDiffuseColor(s.plane), 0xFF102030u);
        EXPECT_EQ(GMan().GetPriority(s.plane), 0xFFFF0000u);
        EXPECT_EQ(Frames(600), c.busyFrames);
        EXPECT_EQ(Adv_Fade::GetPhase(), Adv_Fade::kCovered);
        EXPECT_TRUE(Shown(s.plane)) << "the colour stays";
        EXPECT_FALSE(out->IsBusy());
        // Not busy lets the script go on, but the handle stays unfinished, and so in the list, as
        // long as the colour covers the screen.
        EXPECT_FALSE(out->IsFinished());
        EXPECT_EQ(list_.Size(), 1u);

        Adv_Fade* in = New<Adv_Fade>();
        in->FadeIn(0xFF102030u, c.ms);
        EXPECT_EQ(Frames(600), c.busyFrames);
        EXPECT_EQ(Adv_Fade::GetPhase(), Adv_Fade::kNone);
        EXPECT_TRUE(list_.Empty()) << "both handles are done";
        EXPECT_EQ(Adv_Fade::Current(), nullptr);
    }
}

TEST_F(AdvEffectTest, FadeInInstantModeCompletesWhenItEnds) {
    flags = advflag::kSkipping;
    SetInstantMode(list_, true);
    Adv_Fade* fade = New<Adv_Fade>();
    fade->FadeOut(0xFF000000u, 500);
    EXPECT_EQ(Adv_Fade::GetPhase(), Adv_Fade::kFading);
    EXPECT_FALSE(fade->IsBusy()) << "no effect started";
    fade->Finish();
    EXPECT_EQ(Adv_Fade::GetPhase(), Adv_Fade::kFading) << "nothing to finish in instant mode";
    // Switching off syncs the elements, and that is where the fade jumps to its end state:
    // covered, with the plane shown.
    SetInstantMode(list_, false);
    EXPECT_EQ(Adv_Fade::GetPhase(), Adv_Fade::kCovered);
    EXPECT_TRUE(Shown(Adv_Fade::Current()->plane));
}

TEST_F(AdvEffectTest, FlashWaitsAPeriodThenAlternatesAndEndsWithItsLastFade) {
    Adv_Flash* flash = New<Adv_Flash>();
    // Two flashes of 100 ms make four fades, starting at 100, 200, 300 and 400 ms: in, out, in,
    // out.
    flash->Setup(0xFFFFFFFFu, 2, 100);
    void* plane = flash->Plane();
    ASSERT_NE(plane, nullptr);
    EXPECT_FALSE(Shown(plane));
    // t: the time after the frame; what the plane does then.
    const struct {
        uint32_t t;
        bool shown, fading;
    } steps[] = {{90, false, false}, {100, true, true},  {190, true, false}, {200, true, true},
                 {290, false, false}, {300, true, true}, {390, true, false}};
    uint32_t t = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.t);
        while (t < s.t) Frame(10), t += 10;
        EXPECT_EQ(Shown(plane), s.shown);
        EXPECT_EQ(Fading(plane), s.fading);
        EXPECT_TRUE(flash->IsBusy());
    }
    Frame(10);
    EXPECT_TRUE(list_.Empty()) << "the last fade started at 400 ms and the flash went with its plane";

    // In instant mode Setup makes no plane, so there is nothing to wait for.
    SetInstantMode(list_, true);
    Adv_Flash* skipped = New<Adv_Flash>();
    skipped->Setup(0xFFFFFFFFu, 3, 100);
    EXPECT_EQ(skipped->Plane(), nullptr);
    EXPECT_FALSE(skipped->IsBusy());
}

class AdvShakeTest : public AdvHostTest {
  protected:
    void SetUp() override {
        AdvHostTest::SetUp();
        // The face files are written before the host starts and before any element asks for them.
        UseFaceFolder();
        WriteFace(1);
        WriteFace(2);
        StartHost();
        SeedGameRand(1);
        New<Adv_Bg>()->SetBg(1, Adv_Bg::kAtOnce, 0);
        // Different values and signs for x and y, so that swapped axes or a lost base would show
        // in the positions.
        const int32_t pos[2] = {-10, 20};
        New<Adv_Bg>()->Move(pos, Adv_Bg::kMoveFlags);
        for (uint32_t i = 0; i < 3; ++i) New<Adv_Face>()->SetPosition(i);
    }
    // Looked up anew at each call, since the background may change its picture; a background must
    // exist.
    void* BgPicture() { return Adv_Bg::Current()->bg; }
    // A failed GetRect is recorded as a failure, but the test goes on with whatever r holds.
    std::pair<int32_t, int32_t> At(void* picture) {
        RECT r{};
        EXPECT_TRUE(GMan().GetRect(picture, &r, 2));
        return {r.left, r.top};
    }
    std::pair<int32_t, int32_t> BgAt() { return At(BgPicture()); }
    template <class T>
    size_t Count() {
        size_t n = 0;
        for (auto& e : list_.Items()) n += dynamic_cast<T*>(e.get()) != nullptr;
        return n;
    }
};

TEST_F(AdvShakeTest, MovesTheBackgroundAlongASine) {
    // With a period of 100 ms, 25 ms is a quarter turn, so amplitude 12 gives 12, 0, -12, 0. A
    // step is cut to a quarter period, so 500 ms moves the sine no further than 25 ms would.
    const struct {
        const char* name;
        uint32_t flags;
        std::vector<std::pair<uint32_t, int32_t>> frames;  // ms, expected x offset
    } cases[] = {
        {"sine", 0, {{25, 12}, {25, 0}, {25, -12}, {25, 0}}},
        {"skipping holds the full offset", advflag::kSkipping, {{25, 12}, {25, 12}}},
        {"a frame longer than the period moves a quarter", 0, {{500, 12}, {500, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        flags = 0;
        const int32_t amp[2] = {12, 0};
        // The skipping case leaves the picture 12 pixels off; the next case's positions hold
        // because Start puts it back before taking its base.
        New<Adv_Shake>()->Start(amp, 100, 0, 0);
        // Set after Start, so every case begins alike and the flags act on the frames alone.
        flags = c.flags;
        for (const auto& [ms, dx] : c.frames) {
            Frame(ms);
            EXPECT_EQ(BgAt(), std::make_pair(-10 + dx, 20));
        }
        flags = 0;
        EXPECT_EQ(Count<Adv_Shake>(), 1u);
        // The fixture itself made two background handles and three face handles; the limits leave
        // no room for one more background per frame.
        EXPECT_LE(Count<Adv_Bg>(), 2u) << "the handles the shake makes do not pile up";
        EXPECT_LE(Count<Adv_Face>(), 6u);
    }
    // A new shake first puts the background back, so its base is the old one.
    const int32_t amp[2] = {0, 8};
    New<Adv_Shake>()->Start(amp, 100, 0, 0);
    EXPECT_EQ(Adv_Shake::Current()->motion.BaseX(), -10);
    EXPECT_EQ(Adv_Shake::Current()->motion.BaseY(), 20);
    Frame(25);
    EXPECT_EQ(BgAt(), std::make_pair(-10, 28));
    // Stop moves the background back at once; the handle itself leaves with the next frame.
    New<Adv_Shake>()->Stop();
    EXPECT_EQ(BgAt(), std::make_pair(-10, 20));
    Frame(10);
    EXPECT_EQ(Count<Adv_Shake>(), 0u) << "a stopped shake leaves";
}

TEST_F(AdvShakeTest, MovesTheFacesWithTheBackground) {
    Adv_Face* face = New<Adv_Face>();
    face->SetPosition(1);
    face->SetFace(1, true);
    // Position 2 cross-fades from face 1 to face 2: both pictures move.
    Adv_Face* changing = New<Adv_Face>();
    changing->SetPosition(2);
    changing->SetFace(1, true);
    changing->SetFace(2, false);
    // The old picture exists only during the cross-fade, and its position is read below.
    ASSERT_NE(Adv_Face::FindSlot(2)->oldPicture, nullptr);
    const int32_t amp[2] = {6, 6};
    New<Adv_Shake>()->Start(amp, 50, 0, 0);
    // 10 of 50 ms is 72 degrees, and 6 * sin(72°) is about 5.7, seen as 6 pixels: the background
    // goes from -10 to -4, the faces from -200 to -194.
    Frame(10);
    EXPECT_EQ(BgAt(), std::make_pair(-4, 26));
    EXPECT_EQ(At(Adv_Face::FindSlot(1)->picture), std::make_pair(-194, -94));
    EXPECT_EQ(At(Adv_Face::FindSlot(2)->picture), std::make_pair(-194, -94));
    EXPECT_EQ(At(Adv_Face::FindSlot(2)->oldPicture), std::make_pair(-194, -94));
    New<Adv_Shake>()->Stop();
    EXPECT_EQ(At(Adv_Face::FindSlot(1)->picture), std::make_pair(-200, -100));
}

TEST_F(AdvShakeTest, DecayDiesDownAndTheRecordRestoresTheShake) {
    const int32_t amp[2] = {16, 0};
    New<Adv_Shake>()->Start(amp, 100, 1000, 0);
    int32_t widest = 0;
    for (int i = 0; i < 4; ++i) {
        Frame(25);
        // Adding 10 takes out the base of -10 and leaves the offset.
        widest = std::max(widest, std::abs(BgAt().first + 10));
    }
    EXPECT_EQ(widest, 16);
    // Another 1000 ms, so with the first period the decay time has passed. The four frames after
    // it cover a whole period and so catch its widest point.
    for (int i = 0; i < 40; ++i) Frame(25);
    int32_t late = 0;
    for (int i = 0; i < 4; ++i) {
        Frame(25);
        late = std::max(late, std::abs(BgAt().first + 10));
    }
    EXPECT_LE(late, 1) << "about a pixel after the decay time";

    const std::vector<uint8_t> bytes = SaveAll();
    // Background (16 bytes), three faces without pictures (20 each), the shake (32).
    StreamWriter shake;
    for (auto& e : list_.Items())
        if (dynamic_cast<Adv_Shake*>(e.get())) e->Save(shake);
    ASSERT_EQ(shake.Data().size(), 32u);
    // Emptied first, so the one shake counted below must come from the record.
    list_.Clear();
    Restore(shake.Data());
    ASSERT_EQ(Count<Adv_Shake>(), 1u);
    const ShakeMotion& m = Adv_Shake::Current()->motion;
    // Both amplitudes are 16 although the movement had died down to about a pixel: a restored
    // shake starts again at full width.
    EXPECT_EQ(m.AmpX(), 16.0f);
    EXPECT_EQ(m.PeriodMs(), 100u);
    EXPECT_EQ(m.DecayMs(), 1000u);
    EXPECT_EQ(m.BaseX(), -10);
    EXPECT_EQ(m.BaseY(), 20);
    EXPECT_EQ(m.CurrentX(), 16.0f) << "goes on with the saved amplitude";
    EXPECT_FALSE(bytes.empty());
}

TEST_F(AdvShakeTest, DamagedRecordsShakeSafely) {
    // A zero period and a zero amplitude: no division by zero, nothing moves.
    StreamWriter w;
    w.PutU32(Adv_Shake::kTypeId);
    // The id, five zero words and the two base coordinates make the full 32 bytes, so the record
    // is refused by neither its id nor its length; the values have to be corrected on loading.
    for (uint32_t v : {0u, 0u, 0u, 0u, 0u}) w.PutU32(v);
    w.PutU32(static_cast<uint32_t>(-10)).PutU32(20);
    Restore(w.Data());
    ASSERT_EQ(Count<Adv_Shake>(), 1u);
    EXPECT_GE(Adv_Shake::Current()->motion.PeriodMs(), ShakeMotion::kMinPeriodMs);
    for (int i = 0; i < 10; ++i) Frame(16);
    EXPECT_EQ(BgAt(), std::make_pair(-10, 20));
}

TEST_F(AdvEffectTest, TaskChangeAsksForTheTaskOnceTheScreenIsBlack) {
    const struct {
        const char* name;
        uint32_t flags;
        bool covered;   // the screen is black already
        bool music;
        bool instant;
        // 61 is 60 frames of fading plus the update that finds the screen black; -1 means that
        // Start itself made the request.
        int framesBefore;  // frames of 10 ms until the request (the update after the black)
    } cases[] = {
        {"fades to black first", 0, false, false, false, 61},
        {"skipping cuts the music and the fade", advflag::kSkipping, false, true, false, 1},
        {"already black: no second fade", 0, true, false, false, 1},
        {"instant mode asks at once", advflag::kSkipping, false, false, true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        list_.Clear();
        requests.clear();
        // The fade and the music are set up with no flags, so they start normally; the case's
        // flags then apply to the task change.
        flags = 0;
        if (c.covered) New<Adv_Fade>()->FadeOut(0xFF000000u, 0);
        if (c.music) New<Adv_Bgm>()->Play(1, 3, 0, 0);
        flags = c.flags;
        if (c.instant) SetInstantMode(list_, true);
        void* plane = Adv_Fade::Current() ? Adv_Fade::Current()->plane : nullptr;
        Adv_TaskChange* change = New<Adv_TaskChange>();
        change->Start(12, 3);
        if (c.covered) {
            EXPECT_EQ(Adv_Fade::Current()->plane, plane);
        }
        if (c.music) {
            EXPECT_EQ(frame_->GetBgm().Wave(), nullptr) << "cut while skipping";
        }
        // Starting at -1 tells a request made inside Start from one that needed a frame, since the
        // loop would raise the count.
        int frames = c.instant ? -1 : 0;
        while (requests.empty() && frames < 200) Frame(10), ++frames;
        EXPECT_EQ(frames, c.framesBefore);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0], (TaskRequestLog{12, 1, 3}));
        EXPECT_TRUE(change->IsBusy()) << "the script stops for good";
        Frames(50);
        EXPECT_EQ(requests.size(), 1u) << "asked once";
        // The mode is global and outlives the list's elements, so it would carry over into the
        // next case.
        SetInstantMode(list_, false);
    }
}

}  // namespace
}  // namespace kivo::game::testing

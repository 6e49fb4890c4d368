// Frame animations on the recording device: stepping, looping and stopping, the two header
// forms, Play and Stop, the mirrored state, click modes, clones and malformed files.
#include <gtest/gtest.h>

#include "engine/graphics2d/animation/CGTanAnimation.h"
#include "engine/graphics2d/picture/CGTexPicture.h"
#include "tests/engine/graphics2d/GManFixture.h"

namespace {

using namespace gman_test;

// One step of a sequence: an index into the file's pictures and the milliseconds it stays before
// the next step is due.
struct TanStep {
    uint32_t picture;
    int32_t ms;
};

// An animation file. Pictures are solid pictures of 10 + 10 * i pixels square, so the width of
// what is drawn tells the picture.
Bytes MakeAnimation(bool longForm, uint32_t flags, const std::vector<std::vector<TanStep>>& seqs,
                    uint32_t pictures, uint32_t initial = 0, int32_t ox = 0, int32_t oy = 0,
                    uint32_t placement = 0) {
    // The tag takes bytes 0 to 3 and nine header words follow from byte 4. The offset table then
    // starts at 40 in the short form and at 44 in the long one, which has the placement word in
    // between. MalformedFilesAreRefused patches fixed offsets, so a change of layout here must be
    // carried over there.
    Bytes b;
    for (char c : std::string(longForm ? "TANB" : "TAN ")) b.push_back(static_cast<uint8_t>(c));
    for (uint32_t v : {flags, static_cast<uint32_t>(seqs.size()), pictures, initial, 7u,
                       static_cast<uint32_t>(ox), static_cast<uint32_t>(oy), 0u, 0u})
        PutWord(&b, v);
    if (longForm) PutWord(&b, placement);
    const size_t table = b.size();
    // The table has one entry per sequence, then one per picture. Its room is reserved first
    // because each offset is known only when the block it points to is appended.
    b.resize(b.size() + 4 * (seqs.size() + pictures));
    auto setEntry = [&](size_t i, size_t value) {
        // Indexes into b rather than holding a pointer, since b grows between the calls and may
        // reallocate.
        for (int k = 0; k < 4; ++k) b[table + 4 * i + k] = static_cast<uint8_t>(value >> (8 * k));
    };
    for (size_t s = 0; s < seqs.size(); ++s) {
        // Entries count from the start of the file, tag included.
        setEntry(s, b.size());
        PutWord(&b, static_cast<uint32_t>(seqs[s].size()));
        PutWord(&b, 0);
        for (const TanStep& step : seqs[s]) {
            PutWord(&b, step.picture);
            PutWord(&b, static_cast<uint32_t>(step.ms));
        }
    }
    for (uint32_t p = 0; p < pictures; ++p) {
        setEntry(seqs.size() + p, b.size());
        const Bytes picture = SolidPicture(10 + 10 * p, 10 + 10 * p);
        b.insert(b.end(), picture.begin(), picture.end());
    }
    return b;
}

class AnimationTest : public GManFixture {
  protected:
    // The cast is unchecked, so the bytes must be those of an animation file.
    CGTanAnimation* OpenTan(const Bytes& bytes) {
        return static_cast<CGTanAnimation*>(Obj(Open(bytes)));
    }
    // Width of what the animation draws now.
    static float DrawnWidth(CGTanAnimation* a) {
        // Any vertex count but six gives -1, which matches no picture's width.
        tagVSprite v[6]{};
        if (a->FillVertices(v, v + 6) != 6) return -1.0f;
        return v[1].x - v[0].x;
    }
};

TEST_F(AnimationTest, StepsOneStepPerUpdateAndCarriesTheOvershoot) {
    Start();
    CGTanAnimation* a = OpenTan(MakeAnimation(true, 0, {{{0, 100}, {1, 50}, {2, 200}}}, 3));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetType(), 0x800u);
    // The constant fifth header word that MakeAnimation writes.
    EXPECT_EQ(a->GetPriority(), 7u);
    struct Case {
        int elapsed;
        uint32_t step;
        int32_t countdown;
        int picture;
    };
    const Case cases[] = {
        {60, 0, 40, 0},   {60, 1, 30, 1},  // -20 + 50
        {500, 2, 0, 2},                    // one step only, the overshoot not below 0
        {0, 2, 0, 2},     {1, 0, 99, 0},   // wraps around without the play-once flag
    };
    // The cases run in order on one animation, each starting from the countdown the last one left.
    // 500 ms against 30 left would give -470 + 200 = -270, which is held at 0. A countdown of
    // exactly 0 does not advance: the update of 0 ms stays on step 2, and the next of 1 ms goes to
    // -1 + 100 = 99 on step 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        a->Update(c.elapsed);
        EXPECT_EQ(a->StepIndex(), c.step);
        EXPECT_EQ(a->Countdown(), c.countdown);
        EXPECT_EQ(a->CurrentPicture(), c.picture);
        EXPECT_FLOAT_EQ(DrawnWidth(a), 10.0f + 10.0f * c.picture);
    }
}

TEST_F(AnimationTest, PlayOnceStopsOnTheLastStep) {
    Start();
    CGTanAnimation* a = OpenTan(MakeAnimation(false, 0x80000, {{{1, 10}, {0, 10}}}, 2));
    ASSERT_NE(a, nullptr);
    // 10 - 20 + 10 leaves 0, so the last step is current and still playing; only the next update
    // takes the countdown below 0 and ends it.
    a->Update(20);
    EXPECT_EQ(a->StepIndex(), 1u);
    EXPECT_TRUE(a->GetState(CGTanAnimation::kPlaying));
    a->Update(20);
    EXPECT_EQ(a->StepIndex(), 1u);
    EXPECT_EQ(a->CurrentPicture(), 0);
    EXPECT_FALSE(a->GetState(CGTanAnimation::kPlaying));
    EXPECT_TRUE(a->GetState(CGTanAnimation::kFinished));
    a->Update(1000);
    EXPECT_EQ(a->CurrentPicture(), 0);
    // Play starts again; the picture shown stays until the first step has run out.
    EXPECT_EQ(man_->Play(a), 0u);
    EXPECT_FALSE(a->GetState(CGTanAnimation::kFinished));
    EXPECT_EQ(a->StepIndex(), 0u);
    EXPECT_EQ(a->Countdown(), 10);
    a->Update(5);
    EXPECT_EQ(a->CurrentPicture(), 0);
    // 5 - 6 is below 0, so step 1 begins. Step 0's picture 1 was not shown in this second run.
    a->Update(6);
    EXPECT_EQ(a->CurrentPicture(), 0);  // step 1 shows picture 0
    EXPECT_EQ(a->StepIndex(), 1u);
    man_->Stop(a);
    a->Update(1000);
    EXPECT_EQ(a->StepIndex(), 1u);
    EXPECT_FALSE(a->GetState(CGTanAnimation::kPlaying));
}

TEST_F(AnimationTest, ShortAndLongFormsPlayAlike) {
    Start();
    // Initial sequence 1 is the one played. The elapsed times below take it through its three
    // steps and round to the first, where 0 + 40 - 30 leaves 10.
    const std::vector<std::vector<TanStep>> seqs = {{{2, 30}}, {{1, 40}, {0, 25}, {2, 10}}};
    CGTanAnimation* shortForm = OpenTan(MakeAnimation(false, 0, seqs, 3, 1, 100, 50));
    CGTanAnimation* longForm = OpenTan(MakeAnimation(true, 0, seqs, 3, 1, 100, 50, 0));
    ASSERT_NE(shortForm, nullptr);
    ASSERT_NE(longForm, nullptr);
    for (int elapsed : {0, 10, 35, 1, 30, 30, 7}) {
        SCOPED_TRACE(elapsed);
        shortForm->Update(elapsed);
        longForm->Update(elapsed);
        tagVSprite a[6]{}, b[6]{};
        ASSERT_EQ(shortForm->FillVertices(a, a + 6), 6);
        ASSERT_EQ(longForm->FillVertices(b, b + 6), 6);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(a[i].x, b[i].x);
            EXPECT_EQ(a[i].y, b[i].y);
        }
        EXPECT_EQ(a[0].x, 100.0f);
        EXPECT_EQ(shortForm->CurrentPicture(), longForm->CurrentPicture());
    }
}

TEST_F(AnimationTest, UpdateZeroPushesAPendingMove) {
    Start();
    CGTanAnimation* a = OpenTan(MakeAnimation(true, 0, {{{0, 100}}}, 1, 0, 20, 30));
    ASSERT_NE(a, nullptr);
    // The target replaces the file's origin of 20, 30 instead of being added to it, as the
    // vertices show after the update.
    man_->Move(a, 200, 150, 2);
    a->Update(0);
    tagVSprite v[6]{};
    ASSERT_EQ(a->FillVertices(v, v + 6), 6);
    EXPECT_EQ(v[0].x, 200.0f);
    EXPECT_EQ(v[0].y, 150.0f);
    EXPECT_EQ(a->StepIndex(), 0u);
    EXPECT_EQ(a->Countdown(), 100);
}

TEST_F(AnimationTest, ClickModeReachesEveryFrame) {
    Start();
    CGTanAnimation* a = OpenTan(MakeAnimation(true, 0x400, {{{0, 10}, {1, 10}}}, 2));
    ASSERT_NE(a, nullptr);
    // The file sets 0x400; the call must clear it and set 0x100 on the animation and on its
    // frames, including the one not being shown.
    a->SetClickMode(1, 0);
    EXPECT_TRUE(a->GetState(0x100));
    EXPECT_FALSE(a->GetState(0x400));
    for (size_t i = 0; i < a->FrameCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(a->Frame(i)->GetState(0x100));
        EXPECT_FALSE(a->Frame(i)->GetState(0x400));
    }
    // The animation, not its frame, is what a click finds.
    const POINT inside{5, 5};
    EXPECT_EQ(man_->PtCanClick(inside), a);
}

TEST_F(AnimationTest, CloneKeepsThePosition) {
    Start();
    CGTanAnimation* a = OpenTan(MakeAnimation(true, 0, {{{0, 10}, {2, 50}}}, 3));
    ASSERT_NE(a, nullptr);
    // 10 - 15 + 50 leaves 45 on step 1, so the copy is taken in the middle of a step and a copy
    // that restarted would be noticed.
    a->Update(15);
    auto* copy = static_cast<CGTanAnimation*>(Obj(man_->CopyGObj(a, 1)));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->StepIndex(), 1u);
    EXPECT_EQ(copy->Countdown(), a->Countdown());
    EXPECT_EQ(copy->CurrentPicture(), 2);
    // The copy must go on drawing and stepping without the original. Its 45 - 100 runs out step 1
    // and wraps to step 0, picture 0.
    man_->CloseGObj(a);
    copy->Update(100);
    EXPECT_EQ(copy->CurrentPicture(), 0);
}

TEST_F(AnimationTest, MalformedFilesAreRefused) {
    Start();
    const Bytes good = MakeAnimation(true, 0, {{{0, 10}, {1, 10}}}, 2);
    // Changes one little-endian word in a copy, so each case differs from the good file in that
    // word alone.
    auto patched = [&](size_t at, uint32_t value) {
        Bytes b = good;
        for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(value >> (8 * k));
        return b;
    };
    // Read from the table entry of picture 0, after the single sequence entry at 44. It is also
    // where the head ends: the sequence fills bytes 56 to 79, so the value is 80, and its low
    // three bytes are enough.
    const uint32_t firstPicture = good[48] | good[49] << 8 | good[50] << 16;
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t code;
    };
    // Several values sit just past a limit: with one sequence and two pictures, sequence 1 and
    // picture 2 are the first invalid indices. The picture count 0x40000000 times 4 bytes an entry
    // is 2^32, which would wrap to 0 in 32-bit arithmetic and seem to fit.
    const Case cases[] = {
        {"other tag", patched(0, 0x20204754), CGTanAnimation::kBadTag},
        {"tag only", Bytes(good.begin(), good.begin() + 4), CGTanAnimation::kBadHead},
        {"initial past the sequences", patched(16, 1), CGTanAnimation::kBadHead},
        {"sequence count past the data", patched(8, 0x10000000), CGTanAnimation::kBadHead},
        {"picture count past the data", patched(12, 0x40000000), CGTanAnimation::kBadHead},
        {"sequence outside the head", patched(44, firstPicture), CGTanAnimation::kBadHead},
        {"step count past the head", patched(56, 1000), CGTanAnimation::kBadHead},
        {"no steps", patched(56, 0), CGTanAnimation::kBadHead},
        {"picture index past the pictures", patched(64, 2), CGTanAnimation::kBadHead},
        {"pictures out of order", patched(52, firstPicture - 4), CGTanAnimation::kBadHead},
        {"picture past the end", patched(52, static_cast<uint32_t>(good.size()) + 1),
         CGTanAnimation::kBadHead},
    };
    const int imageSize[2] = {640, 480};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so no state from an earlier load can affect the result.
        // After a refused load, Play must report the lack of a head.
        CGTanAnimation a(device_, imageSize);
        EXPECT_EQ(a.Load(ToCMem(c.bytes), nullptr, 1), c.code);
        EXPECT_FALSE(a.GetState(gobj::kLoaded));
        EXPECT_EQ(a.Play(), CGTanAnimation::kNoHead);
    }
    // The unpatched bytes load by the same route, which shows that the refusals above come from
    // the changes and not from the setup.
    CGTanAnimation a(device_, imageSize);
    EXPECT_EQ(a.Load(ToCMem(good), nullptr, 1), 0u);
    EXPECT_EQ(a.Play(), 0u);
}

}  // namespace

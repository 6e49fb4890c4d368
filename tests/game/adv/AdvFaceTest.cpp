// The face element on the recording 2D device: file names from the table's format, fading in,
// cross-fading and removing faces, changes that overtake a running change, instant mode, missing
// pictures, offsets from the shake, finishing and the saved face.
#include "game/adv/AdvFace.h"
#include "tests/game/adv/AdvHostFixture.h"

namespace kivo::game::testing {
namespace {

// FaceFileName splits the decimal id into three two-digit numbers and feeds them to the format in
// order: 10203 gives 1, 2, 3 and 123456 gives 12, 34, 56. Padding is the format's own business, so
// id 5 gives 0, 0, 5 and "face000005.tpc" with %02d. A missing format, a non-integer conversion or
// a fourth one has to give no name at all.
TEST(AdvFaceNames, OnlyIntegerFieldsAreFilledIn) {
    const struct {
        const char* format;
        uint32_t id;
        const char* name;  // null: unusable
    } cases[] = {
        {"face%02d%02d%02d.tpc", 10203, "face010203.tpc"},
        {"face%02d%02d%02d.tpc", 5, "face000005.tpc"},
        {"f%d_%d_%d", 123456, "f12_34_56"},
        {"face%s%d%d", 1, nullptr},
        {"face%d%d", 10203, "face12"},  // fewer conversions than numbers take the first ones
        {"face%d%d%d%d", 1, nullptr},
        {"face%n%d%d", 1, nullptr},
        {nullptr, 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format ? c.format : "(none)");
        const auto name = Adv_Face::FaceFileName(c.format, c.id);
        // Fatal on purpose: the name is dereferenced below and must not be empty there.
        ASSERT_EQ(name.has_value(), c.name != nullptr);
        if (c.name) {
            EXPECT_EQ(*name, c.name);
        }
    }
}

class AdvFaceTest : public AdvHostTest {
  protected:
    void SetUp() override {
        AdvHostTest::SetUp();
        // Has to come before WriteFace, which writes into the folder made here, and before
        // StartHost, which writes the face table to disk and opens it.
        UseFaceFolder();
        // Faces 1 and 2; face 3 has no file.
        WriteFace(1);
        WriteFace(2);
        StartHost();
    }
    // A face handle bound to position 1 with the centre's offsets.
    Adv_Face* Face() {
        Adv_Face* f = New<Adv_Face>();
        f->SetPosition(1);
        return f;
    }
    // Needs a live handle on position 1: FindSlot returns null once the last one is gone, and the
    // result is dereferenced unchecked.
    const Adv_Face::FaceSlot& Slot() { return *Adv_Face::FindSlot(1); }
    bool Fading(void* h) { return h && GMan().GetState(h, 0x10) != 0; }
    bool Shown(void* h) { return h && GMan().IsShow(h) != 0; }
    // Frames of 10 ms until the position stops fading; the ms that took.
    uint32_t RunUntilSettled() {
        // The 2000 ms cap turns a fade that never ends into a failed time check instead of a hang.
        // A position that is already settled runs no frame and gives 0.
        uint32_t t = 0;
        while (t < 2000 && Slot().fading) Frame(10), t += 10;
        return t;
    }
};

TEST_F(AdvFaceTest, FadesInPlacedAndAboveItsOwnPriority) {
    Adv_Face* f = Face();
    f->SetPriorityOffset(5);
    f->SetXOffset(160);
    f->SetFace(1, false);
    ASSERT_NE(Slot().picture, nullptr);
    EXPECT_EQ(Slot().faceId, 1u);
    // Face 1 is written with priority 10, plus the offset of 5.
    EXPECT_EQ(GMan().GetPriority(Slot().picture), 15u);
    RECT r{};
    ASSERT_TRUE(GMan().GetRect(Slot().picture, &r, 2));
    // WriteFace puts the left edge at -200, and -200 + 160 = -40.
    EXPECT_EQ(r.left, -40) << "the picture's own left edge plus the offset";
    EXPECT_EQ(r.top, -100);
    EXPECT_EQ(Slot().x, -40);
    EXPECT_TRUE(Fading(Slot().picture));
    EXPECT_FALSE(f->CanInterrupt());
    EXPECT_FALSE(f->IsBusy()) << "faces never hold the script";
    const uint32_t t = RunUntilSettled();
    EXPECT_GE(t, 200u);
    EXPECT_LE(t, 220u);
    EXPECT_TRUE(f->CanInterrupt());
    EXPECT_TRUE(Shown(Slot().picture));
}

TEST_F(AdvFaceTest, ChangesCrossFadeAndFaceZeroFadesOut) {
    const struct {
        const char* name;
        uint32_t flags, enableEffect;
        uint32_t minMs, maxMs;
    } cases[] = {
        {"with effects", 0, 1, 200, 230},
        {"skipping", advflag::kSkipping, 1, 0, 0},
        {"effects off", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Dropping the handles also drops the position's state, so no case starts with the
        // pictures of the one before.
        list_.Clear();
        flags = 0;
        Face()->SetFace(1, true);
        void* first = Slot().picture;
        ASSERT_NE(first, nullptr);
        flags = c.flags;
        SettingRef(kEnableEffect) = c.enableEffect;

        // This is a new handle, yet the picture of the previous one is still there to fade from,
        // because the state belongs to the position and not to the handle.
        Face()->SetFace(2, false);
        EXPECT_EQ(Slot().faceId, 2u);
        // A maxMs of 0 marks the cases without any fade.
        if (c.maxMs != 0) {
            EXPECT_EQ(Slot().oldPicture, first);
            // The old picture is moved from its own priority 10 to just below the new one, 19
            // under 20, so the new face covers it while fading in.
            EXPECT_EQ(GMan().GetPriority(first), GMan().GetPriority(Slot().picture) - 1);
            EXPECT_TRUE(Fading(Slot().picture)) << "the new face first";
            EXPECT_FALSE(Fading(first));
            // The two fades run one after the other, about 100 ms each, so 110 ms lands just
            // inside the second.
            Frames(110);
            EXPECT_FALSE(Fading(Slot().picture));
            EXPECT_TRUE(Fading(Slot().oldPicture)) << "then the old one";
        }
        const uint32_t t = RunUntilSettled();
        EXPECT_EQ(Slot().oldPicture, nullptr);
        EXPECT_TRUE(Shown(Slot().picture));

        void* second = Slot().picture;
        // Removing a face is a single fade of the full 200 ms. The slot gives up its picture at
        // once, so the fade is watched through the saved handle.
        Face()->SetFace(0, false);
        EXPECT_EQ(Slot().faceId, 0u);
        EXPECT_EQ(Slot().picture, nullptr);
        if (c.maxMs != 0) {
            EXPECT_TRUE(Fading(second));
            const uint32_t out = RunUntilSettled();
            EXPECT_GE(out, 200u);
            EXPECT_LE(out, 220u);
        }
        EXPECT_EQ(Slot().oldPicture, nullptr);
        // The 110 ms run above for the fading cases count towards the minimum.
        EXPECT_GE(t + 110 * (c.maxMs != 0), c.minMs);
        EXPECT_LE(t, c.maxMs);
    }
    SettingRef(kEnableEffect) = 1;
}

TEST_F(AdvFaceTest, SameFaceDoesNothingAndAnOvertakingChangeStartsFromTheCurrentFace) {
    Face()->SetFace(1, true);
    void* first = Slot().picture;
    Face()->SetFace(1, false);
    EXPECT_EQ(Slot().picture, first);
    EXPECT_FALSE(Fading(first));

    Face()->SetFace(2, false);
    void* second = Slot().picture;
    // Short enough to leave face 2 still fading in when the next change arrives.
    Frames(30);
    Face()->SetFace(1, false);
    EXPECT_EQ(Slot().oldPicture, second) << "the older picture was closed at once";
    EXPECT_FALSE(Fading(second)) << "at full strength";
    EXPECT_TRUE(Shown(second));
    EXPECT_TRUE(Fading(Slot().picture));
}

TEST_F(AdvFaceTest, MissingPictureKeepsTheOldFace) {
    Face()->SetFace(1, true);
    void* first = Slot().picture;
    Face()->SetFace(3, false);
    // The id stays at the face still on screen, whose picture now sits in oldPicture. A null
    // picture therefore doesn't mean that the position is empty.
    EXPECT_EQ(Slot().faceId, 1u);
    EXPECT_EQ(Slot().picture, nullptr);
    EXPECT_EQ(Slot().oldPicture, first);
    EXPECT_TRUE(Shown(first));
    EXPECT_FALSE(Fading(first));
    Face()->SetFace(2, true);
    EXPECT_EQ(Slot().oldPicture, nullptr);
    EXPECT_NE(Slot().picture, nullptr);
    EXPECT_EQ(Slot().faceId, 2u);
}

TEST_F(AdvFaceTest, InstantModeRemovesTheOldFaceAndSyncLoadsTheNewOne) {
    Face()->SetFace(1, true);
    flags = advflag::kSkipping;
    SetInstantMode(list_, true);
    Face()->SetFace(2, false);
    // In instant mode only the id is recorded; the picture is loaded when the mode ends.
    EXPECT_EQ(Slot().picture, nullptr);
    EXPECT_EQ(Slot().oldPicture, nullptr);
    EXPECT_EQ(Slot().faceId, 2u);
    // Cleared before the mode ends, so that showing the face without a fade can't be put down to
    // skipping.
    flags = 0;
    SetInstantMode(list_, false);
    ASSERT_NE(Slot().picture, nullptr);
    EXPECT_EQ(Slot().faceId, 2u);
    EXPECT_TRUE(Shown(Slot().picture));
    EXPECT_FALSE(Fading(Slot().picture)) << "at once";
    EXPECT_EQ(GMan().GetPriority(Slot().picture), 20u);
}

TEST_F(AdvFaceTest, OffsetMovesBothPicturesAndFinishEndsTheCrossFade) {
    Face()->SetFace(1, true);
    Adv_Face* f = Face();
    f->SetFace(2, false);
    // Both pictures start at (-200, -100), so each must end at (-193, -103).
    const int32_t d[2] = {7, -3};
    f->Offset(d);
    for (void* picture : {Slot().picture, Slot().oldPicture}) {
        RECT r{};
        ASSERT_TRUE(GMan().GetRect(picture, &r, 2));
        EXPECT_EQ(r.left, -193);
        EXPECT_EQ(r.top, -103);
    }
    f->Finish();
    EXPECT_EQ(Slot().fading, 0u);
    EXPECT_EQ(Slot().oldPicture, nullptr);
    EXPECT_FALSE(Fading(Slot().picture));
    // Longer than a whole cross-fade, so anything still posted by the cut-off fades would arrive
    // by now.
    Frames(300);
    EXPECT_TRUE(Shown(Slot().picture)) << "late messages change nothing";
}

TEST_F(AdvFaceTest, OnlyTheOwnerOfAPositionActs) {
    Adv_Face* unbound = New<Adv_Face>();
    EXPECT_TRUE(unbound->IsFinished());
    unbound->SetFace(1, true);
    Adv_Face* old = Face();
    // Binding a second handle to the position takes it from the first, which then counts as
    // finished and whose SetFace is ignored.
    Adv_Face* owner = Face();
    EXPECT_TRUE(old->IsFinished());
    EXPECT_FALSE(owner->IsFinished());
    old->SetFace(1, true);
    EXPECT_EQ(Slot().picture, nullptr);
    // The frame erases the finished handles, so unbound and old dangle from here on.
    Frame(10);
    EXPECT_EQ(list_.Size(), 1u);
}

TEST_F(AdvFaceTest, SavedFaceIsShownAtOnceWithItsOffsets) {
    Adv_Face* f = Face();
    f->SetPriorityOffset(3);
    f->SetXOffset(-160);
    // Saved in mid-fade on purpose: the restored face must be fully shown all the same.
    f->SetFace(2, false);
    const std::vector<uint8_t> bytes = SaveAll();
    ASSERT_EQ(bytes.size(), 20u);
    list_.Clear();
    EXPECT_EQ(Adv_Face::FindSlot(1), nullptr) << "the state went with the last handle";
    Restore(bytes);
    ASSERT_EQ(list_.Size(), 1u);
    EXPECT_EQ(Slot().faceId, 2u);
    EXPECT_EQ(Slot().priorityOffset, 3u);
    EXPECT_EQ(Slot().xOffset, -160);
    ASSERT_NE(Slot().picture, nullptr);
    EXPECT_FALSE(Fading(Slot().picture));
    // 10 x 2 from the picture plus the saved offset of 3; the left edge below is -200 - 160.
    EXPECT_EQ(GMan().GetPriority(Slot().picture), 23u);
    EXPECT_EQ(Slot().x, -360);
    // The first save was taken during the fade and this one after it, so equal bytes show that the
    // record holds nothing of a running fade.
    EXPECT_EQ(SaveAll(), bytes);
}

}  // namespace
}  // namespace kivo::game::testing

// Scroll bars of the demo data set under scripted input: range and paging, held spins, thumb
// drags, the position messages, and refused files.
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/base/archive/FileAccess.h"
#include "engine/graphics2d/scrollbar/CGScrollBar.h"
#include "tests/engine/graphics2d/InputFixture.h"

using gman_test::Bytes;
using gman_test::PutWord;

namespace {

// Drives the demo scroll bar with scripted mouse input and frame time, then checks the view
// position it reports and the messages it posts. The position tests begin with OpenDemo, which
// yields a bar with range 0 to 100, page 10 and position 0. Positions empties the message queue as
// it reads, so an expected list holds just what was posted since the previous read, and moving or
// adding a read changes the later lists. The load test builds its files in memory with Sboa
// instead and looks at the error code and at what the manager still holds.
class CGScrollBarTest : public input_test::InputFixture {
  protected:
    void SetUp() override {
        // The demo files are opened by relative paths, so the working folder has to be set first.
        // A failed ASSERT leaves SetUp here, and the test body is then not run.
        ASSERT_EQ(::chdir(VR_BIN_DIR), 0);
        InstallIPFProc();
        InputFixture::SetUp();
    }

    // Uses EXPECT because ASSERT cannot stand in a function that returns a value, so a failed load
    // comes back as null and the caller must check it. The messages of loading are dropped here to
    // let Positions start from an empty list.
    CGScrollBar* OpenDemo() {
        void* h = man_->OpenGObj("dat\\zudat001.pak+list.sba", 1);
        EXPECT_NE(h, nullptr) << std::hex << man_->GetLastError();
        TakeMessages();
        return static_cast<CGScrollBar*>(h);
    }

    // Positions posted so far.
    std::vector<intptr_t> Positions() {
        std::vector<intptr_t> out;
        for (const auto& m : Posted()) {
            if (m[0] != 0x48AC) continue;
            // 100 is the id of the demo bar, so this helper only suits tests that use that bar.
            EXPECT_EQ(m[1], 100);
            out.push_back(m[2]);
        }
        return out;
    }

    // Builds a header of eight 32-bit values, 32 bytes, followed by the part names, each as a
    // length and its characters without a terminator. The default tag is the one the loader
    // accepts.
    static Bytes Sboa(const std::vector<std::string>& names, uint32_t tag = 0x414F4253) {
        Bytes b;
        for (uint32_t v : {tag, 0x400000u, 100u, 101u, 102u, 0u, 520u, 160u}) PutWord(&b, v);
        for (const std::string& n : names) {
            PutWord(&b, static_cast<uint32_t>(n.size()));
            b.insert(b.end(), n.begin(), n.end());
        }
        return b;
    }
};

TEST_F(CGScrollBarTest, RangeAndPositionsFollowTheRules) {
    CGScrollBar* bar = OpenDemo();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetType(), 0x4000u);
    EXPECT_EQ(bar->GetID(), 100u);
    EXPECT_EQ(bar->GetLowerSpinID(), 101);
    EXPECT_EQ(bar->GetUpperSpinID(), 102);
    CGScrollBarList& l = bar->List();
    EXPECT_TRUE(l.lower->Flags() & button::kDisabled);
    EXPECT_FALSE(l.upper->Flags() & button::kDisabled);
    EXPECT_EQ(bar->SetPos(90, true), 0u);
    EXPECT_TRUE(l.upper->Flags() & button::kDisabled);
    EXPECT_FALSE(l.lower->Flags() & button::kDisabled);
    // The last valid position is maximum minus page, 100 - 10 = 90. SetPos refuses 91 and leaves
    // the view at 90 to 100, and the refusal posts nothing.
    EXPECT_EQ(bar->SetPos(91, true), 0xF1FFFFFFu);
    EXPECT_EQ(bar->ViewBegin(), 90u);
    EXPECT_EQ(bar->ViewEnd(), 100u);
    // The thumb stands at the bottom of the track.
    float t[4], h[4];
    l.track->Current()->GetRect(t, 1);
    l.thumb->Current()->GetRect(h, 1);
    EXPECT_FLOAT_EQ(h[3], t[3]);
    EXPECT_EQ(Positions(), std::vector<intptr_t>{90});

    EXPECT_EQ(bar->SetPosClamped(90), 0u);  // unchanged: no message
    // 1000 is clamped to 90, where the bar already stands, so this call posts nothing either and
    // 50 is the only new message.
    EXPECT_EQ(bar->SetPosClamped(1000), 0u);
    EXPECT_EQ(bar->SetPosClamped(50), 0u);
    EXPECT_EQ(Positions(), std::vector<intptr_t>{50});

    // A page of 10 does not fit a range of 5 and is refused. A page equal to the range is
    // accepted, but 0 is then the only position, so the thumb hides and the view falls from 50 to
    // 0.
    EXPECT_EQ(bar->SetRange(0, 5, 10), 0xF1FFFFFFu);
    EXPECT_EQ(bar->SetRange(0, 10, 10), 0u);
    EXPECT_TRUE(l.thumb->Current()->GetState(gobj::kHidden));
    EXPECT_EQ(bar->ViewBegin(), 0u);
    EXPECT_EQ(Positions(), std::vector<intptr_t>{0});
    EXPECT_EQ(bar->SetRange(10, 200, 20), 0u);
    EXPECT_FALSE(l.thumb->Current()->GetState(gobj::kHidden));
    EXPECT_EQ(bar->ViewBegin(), 10u);
}

TEST_F(CGScrollBarTest, HeldSpinStepsAtThePressAfter600MsAndEvery90) {
    CGScrollBar* bar = OpenDemo();
    ASSERT_NE(bar, nullptr);
    float u[4];
    bar->List().upper->Current()->GetRect(u, 0);
    const int x = static_cast<int>(u[0]) + 8, y = static_cast<int>(u[1]) + 8;
    Move(x, y);
    Down(x, y);
    std::vector<int> stepsAt;
    // The press itself has already stepped the bar from 0 to 1, before any frame time passed, so
    // the loop records only the repeats.
    size_t seen = 1;
    EXPECT_EQ(bar->ViewBegin(), 1u);
    for (int t = 10; t <= 1000; t += 10) {
        CGMan::OnUpdateFrame(0.01f);
        if (bar->ViewBegin() != seen) {
            stepsAt.push_back(t);
            seen = bar->ViewBegin();
        }
    }
    Up(x, y);
    // The first repeat comes 600 ms after the press and the others 90 ms apart. The next would
    // fall at 1050 ms, past the end of the loop.
    EXPECT_EQ(stepsAt, (std::vector<int>{600, 690, 780, 870, 960}));
    // The spins ask for the focus sound (the header's bit 22), then step.
    const auto posted = Posted();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.front(), (input_test::Msg{0x484A, 0, 0}));
    std::vector<intptr_t> positions;
    for (const auto& m : posted)
        if (m[0] == 0x48AC) positions.push_back(m[2]);
    EXPECT_EQ(positions, (std::vector<intptr_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(CGScrollBarTest, TrackPagesAndClampsAndTheThumbItselfDoesNothing) {
    CGScrollBar* bar = OpenDemo();
    ASSERT_NE(bar, nullptr);
    CGScrollBarList& l = bar->List();
    float t[4];
    l.track->Current()->GetRect(t, 0);
    const int x = static_cast<int>(t[0]) + 8;
    auto click = [&](int y) {
        Move(x, y);
        Down(x, y);
        Up(x, y);
        Move(x + 100, y);
    };
    click(static_cast<int>(t[3]) - 4);  // below the thumb
    EXPECT_EQ(bar->ViewBegin(), 10u);
    EXPECT_EQ(bar->SetPos(5, true), 0u);
    float h[4];
    l.thumb->Current()->GetRect(h, 0);
    click(static_cast<int>(t[1]) + 1);  // above the thumb: 5 - 10 is refused, the minimum taken
    EXPECT_EQ(bar->ViewBegin(), 0u);
    l.thumb->Current()->GetRect(h, 0);
    click(static_cast<int>(h[1]) + 4);  // on the thumb: the thumb's own handler, no step
    EXPECT_EQ(bar->ViewBegin(), 0u);
    EXPECT_EQ(Positions(), (std::vector<intptr_t>{10, 5, 0}));
}

TEST_F(CGScrollBarTest, DraggingTheThumbToTheEndGivesMaximumMinusPage) {
    CGScrollBar* bar = OpenDemo();
    ASSERT_NE(bar, nullptr);
    // With a page of 37 the thumb's far end must give 1000 - 37 = 963, not 1000.
    ASSERT_EQ(bar->SetRange(0, 1000, 37), 0u);
    float h[4];
    bar->List().thumb->Current()->GetRect(h, 0);
    const int x = static_cast<int>(h[0]) + 8, y = static_cast<int>(h[1]) + 4;
    Move(x, y);
    Down(x, y);
    Move(x, y + 40, MK_LBUTTON);
    const uint32_t middle = bar->ViewBegin();
    EXPECT_GT(middle, 0u);
    EXPECT_LT(middle, 963u);
    // The pointer goes far beyond the track in both directions while the button stays down. The
    // drag must hold at the ends, 963 and 0, and still follow the pointer back.
    Move(x, y + 1000, MK_LBUTTON);
    EXPECT_EQ(bar->ViewBegin(), 963u);
    Move(x, y - 1000, MK_LBUTTON);
    EXPECT_EQ(bar->ViewBegin(), 0u);
    Up(x, y - 1000);
}

TEST_F(CGScrollBarTest, BadFilesFailTheLoadAndLeaveNoObject) {
    const std::vector<std::string> good = {"sb_track.tpc", "sb_lower.tpc", "sb_upper.tpc",
                                           "sb_thumb.tpc"};
    Bytes truncated = Sboa(good);
    // The last name keeps 9 of its 12 characters, while its length field still says 12.
    truncated.resize(truncated.size() - 3);
    Bytes longCount = Sboa({"sb_track.tpc"});
    PutWord(&longCount, 0x7FFFFFFF);
    Bytes headerOnly = Sboa({});
    headerOnly.resize(20);
    const struct {
        const char* what;
        Bytes data;
        uint32_t error;
    } cases[] = {
        {"unknown tag", Sboa(good, 0x41424344), 0x410D0302},
        {"truncated name", truncated, 0xF1FFFFFF},
        {"count past the data", longCount, 0xF1FFFFFF},
        {"parent folder",
         Sboa({"..\\sb_track.tpc", "sb_lower.tpc", "sb_upper.tpc", "sb_thumb.tpc"}), 0xF1FFFFFF},
        {"absolute", Sboa({"sb_track.tpc", "\\etc\\x.tpc", "sb_upper.tpc", "sb_thumb.tpc"}),
         0xF1FFFFFF},
        {"missing part", Sboa({"sb_track.tpc", "sb_lower.tpc", "none.tpc", "sb_thumb.tpc"}),
         0x41FFFFF6},
        {"short header", headerOnly, 0xF1FFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(man_->OpenGObjFromCMem("dat\\zudat001.pak+x.sba", gman_test::ToCMem(c.data), 1),
                  nullptr);
        EXPECT_EQ(man_->GetLastError(), c.error);
        // A load that fails after some parts were opened must not leave them registered with the
        // manager.
        EXPECT_EQ(man_->EnumGObj(0), nullptr);
    }
    // The same helper with valid names loads, which shows that the cases above fail for their own
    // defect and not for the header Sboa writes.
    EXPECT_NE(man_->OpenGObjFromCMem("dat\\zudat001.pak+x.sba", gman_test::ToCMem(Sboa(good)), 1),
              nullptr);
}

}  // namespace

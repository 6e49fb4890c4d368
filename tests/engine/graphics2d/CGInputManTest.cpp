// The input router and buttons driven by scripted mouse, key and frame-time streams on a headless
// window: the posted message sequences, focus moves and key repeat.
#include <gtest/gtest.h>

#include "engine/graphics2d/input/CGInputMan.h"
#include "tests/engine/graphics2d/InputFixture.h"

using input_test::InputFixture;
using input_test::Msg;
using input_test::Msgs;
using input_test::TestPanel;

namespace {

class CGInputManTest : public InputFixture {};

// Runs first in the process: the automatic IDs are process-wide.
TEST_F(CGInputManTest, AutomaticIdsStartAtMinusTwo) {
    TestPanel* panel = NewPanel();
    CGButton* a = AddButton(panel, -1, 0, "a.tpc", 0, 0);
    CGButton* b = AddButton(panel, -1, 0, "b.tpc", 100, 0);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->Id(), -2);
    EXPECT_EQ(b->Id(), -3);
    EXPECT_EQ(panel->list.EnumID(0), -3);
    EXPECT_EQ(panel->list.EnumID(2), -1);
}

TEST_F(CGInputManTest, CreateButtonKeepsCreatorFlagsAndRefusesDuplicatesAndMissingImages) {
    TestPanel* panel = NewPanel();
    CGButton* a = AddButton(panel, 5, 0xFFFFFFFF, "a.tpc", 0, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Flags(), 0x77031u);
    EXPECT_NE(a->Image(1), nullptr);  // af.tpc
    EXPECT_NE(a->Image(2), nullptr);  // al.tpc
    EXPECT_NE(a->Image(3), nullptr);  // ab.tpc
    EXPECT_TRUE(a->Image(1)->GetState(gobj::kHidden));
    EXPECT_EQ(AddButton(panel, 5, 0, "b.tpc", 0, 0), nullptr);
    EXPECT_EQ(AddButton(panel, 6, 0, "missing.tpc", 0, 0), nullptr);
    CGButton* b = AddButton(panel, 7, 0, "b.tpc", 0, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Image(2), nullptr);
    EXPECT_EQ(panel->list.Lock(7, true), 0);  // no 'l' image: nothing changes
    EXPECT_EQ(panel->list.Lock(5, true), 1);
    EXPECT_EQ(a->StateIndex(), 2);
    EXPECT_EQ(panel->list.Lock(99, true), 0);
    EXPECT_EQ(panel->list.EnableSound(99, false), 0xF1FFFFFFu);
    EXPECT_EQ(panel->list.SetFocusState(99, 0x10000), 0xF1FFFFFFu);
}

TEST_F(CGInputManTest, ClickPostsSoundThenClickOnlyForPressAndReleaseOnOneButton) {
    TestPanel* panel = NewPanel();
    ASSERT_NE(AddButton(panel, 1, 0x1000 | 0x2000, "a.tpc", 100, 100), nullptr);
    ASSERT_NE(AddButton(panel, 2, 0, "b.tpc", 300, 100), nullptr);
    panel->list.Register(true);
    const auto owner = reinterpret_cast<intptr_t>(panel);

    Move(110, 105);
    Move(112, 106);  // moving within the button asks for nothing more
    Down(110, 105);
    EXPECT_EQ(GetCapture(), window_);
    Up(111, 105);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(Posted(), (Msgs{Msg{0x484A, 0, 0}, Msg{0x484A, 1, 1}, Msg{0x48AB, 1, owner}}));

    // Press, leave the button, release elsewhere: nothing; the next move frees the capture.
    Down(110, 105);
    Move(200, 300, MK_LBUTTON);
    Up(200, 300);
    EXPECT_EQ(GetCapture(), window_);
    Move(201, 300);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(Posted(), Msgs{});

    // Press on one button and release on the other.
    Move(110, 105);
    Down(110, 105);
    Move(310, 105, MK_LBUTTON);
    Up(310, 105);
    Msgs got = Posted();
    for (const auto& m : got) EXPECT_NE(m[0], 0x48AB);
}

TEST_F(CGInputManTest, ClickSoundFollowsTheFlags) {
    const struct {
        uint32_t flags;
        bool soundOff;
        Msgs expected;
    } cases[] = {
        {0x2000, false, {Msg{0x484A, 1, 1}}},
        {0x4000, false, {Msg{0x484A, 1, 0}}},
        {0x6000, false, {}},
        {0x2000, true, {}},
        {0x0000, false, {}},
    };
    int id = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " off " << c.soundOff);
        TestPanel* panel = NewPanel();
        ASSERT_NE(AddButton(panel, id, c.flags, "a.tpc", 0, 0), nullptr);
        if (c.soundOff) panel->list.EnableSound(id, false);
        panel->list.Register(true);
        Move(5, 5);
        Down(5, 5);
        Up(5, 5);
        Msgs expected = c.expected;
        expected.push_back(Msg{0x48AB, id, reinterpret_cast<intptr_t>(panel)});
        EXPECT_EQ(Posted(), expected);
        Move(600, 400);
        man_->CloseGObj(panel);
        ++id;
    }
}

TEST_F(CGInputManTest, EnterClicksTheFocusedButtonAndKeepsTheFocus) {
    TestPanel* panel = NewPanel();
    CGButton* a = AddButton(panel, 3, 0x4000, "a.tpc", 0, 0);
    ASSERT_NE(a, nullptr);
    panel->list.Register(true);
    Move(5, 5);
    CGMan::OnKeyDown(VK_RETURN, 0);
    CGMan::OnKeyUp(VK_RETURN, 0);
    EXPECT_EQ(Posted(),
              (Msgs{Msg{0x484A, 1, 0}, Msg{0x48AB, 3, reinterpret_cast<intptr_t>(panel)}}));
    EXPECT_TRUE(a->Flags() & button::kFocused);
    EXPECT_EQ(panel->list.GetFocusID(), 3);
}

// Feeds frames of 10 ms with Tab held; after each frame a pointer that moved produces the mouse
// move the window system would send. Answers the frame times at which the pointer arrived.
std::vector<int> HoldTab(int totalMs) {
    std::vector<int> arrivals;
    POINT last{};
    GetCursorPos(&last);
    CGMan::OnKeyDown(VK_TAB, 0);
    for (int t = 10; t <= totalMs; t += 10) {
        CGMan::OnUpdateFrame(0.01f);
        POINT now{};
        GetCursorPos(&now);
        if (now.x != last.x || now.y != last.y) {
            if (!(CGInputMan::Flags() & router::kGliding)) {
                arrivals.push_back(t);
                CGMan::OnMouseMove(0, now);
            }
            last = now;
        }
    }
    CGMan::OnKeyUp(VK_TAB, 0);
    return arrivals;
}

TEST_F(CGInputManTest, TabGlidesOverAHundredMsThenRepeatsAfter600AndEvery90) {
    TestPanel* panel = NewPanel();
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(AddButton(panel, 20 + i, 0x1000, "b.tpc", 50.0f + 100.0f * i, 200), nullptr);
    panel->list.Register(true);
    SetCursorPos(600, 20);
    const std::vector<int> arrivals = HoldTab(800);
    EXPECT_EQ(arrivals, (std::vector<int>{100, 610, 700, 790}));
    // Four moves from none: 20, 21, 22, then round to 20.
    EXPECT_EQ(panel->list.GetFocusID(), 20);
    POINT cursor{};
    GetCursorPos(&cursor);
    EXPECT_GE(cursor.x, 50);
    EXPECT_LT(cursor.x, 90);
    // Focus sounds: every arrival focuses a button that asks for one.
    int sounds = 0;
    for (const auto& m : Posted()) sounds += m[0] == 0x484A && m[1] == 0;
    EXPECT_EQ(sounds, 4);

    // The repeat stops when the window loses the keyboard focus: one move, no repeat.
    SetFocus(nullptr);
    EXPECT_EQ(HoldTab(1000), std::vector<int>{100});
    SetFocus(window_);
    EXPECT_EQ(panel->list.GetFocusID(), 21);
}

TEST_F(CGInputManTest, FocusMoveSkipsCoveredAndNoKeyFocusButtons) {
    TestPanel* panel = NewPanel();
    ASSERT_NE(AddButton(panel, 1, 0, "a.tpc", 0, 0), nullptr);
    ASSERT_NE(AddButton(panel, 2, 0, "b.tpc", 100, 0), nullptr);
    ASSERT_NE(AddButton(panel, 3, 0x20, "c.tpc", 200, 0), nullptr);
    ASSERT_NE(AddButton(panel, 4, 0, "c.tpc", 300, 0), nullptr);
    panel->list.Register(true);
    // A clickable picture above button 2.
    void* cover = Open(input_test::ButtonPicture(50));
    man_->Move(cover, 100, 0, 0);
    SetCursorPos(600, 400);
    std::vector<int32_t> order;
    for (int i = 0; i < 4; ++i) {
        HoldTab(200);
        order.push_back(panel->list.GetFocusID());
        for (int t = 0; t < 20; ++t) CGMan::OnUpdateFrame(0.01f);
    }
    EXPECT_EQ(order, (std::vector<int32_t>{1, 4, 1, 4}));
}

TEST_F(CGInputManTest, TabWithTheOnlyEligibleButtonActiveDoesNothing) {
    TestPanel* panel = NewPanel();
    ASSERT_NE(AddButton(panel, 1, 0x1000, "a.tpc", 0, 0), nullptr);
    panel->list.Register(true);
    Move(5, 5);
    Posted();
    SetCursorPos(5, 5);
    HoldTab(100);
    EXPECT_EQ(panel->list.GetFocusID(), 1);
    EXPECT_EQ(Posted(), Msgs{});
}

// Two registered lists that reuse an ID (a page's choice and the screen's Cancel) both take
// input, and either leaving the router leaves the other's button in it.
TEST_F(CGInputManTest, ListsThatReuseAnIdKeepTheirOwnButtonsInInput) {
    TestPanel* first = NewPanel();
    TestPanel* second = NewPanel();
    ASSERT_NE(AddButton(first, 7, 0, "a.tpc", 0, 0), nullptr);
    ASSERT_NE(AddButton(second, 7, 0, "b.tpc", 200, 0), nullptr);
    first->list.Register(true);
    second->list.Register(true);
    const auto clicks = [&](TestPanel* panel, int x) {
        Move(x, 5);
        Down(x, 5);
        Up(x, 5);
        Move(400, 400);
        Msgs got;
        for (const Msg& m : Posted())
            if (m[0] == 0x48AB) got.push_back(m);
        return got == Msgs{Msg{0x48AB, 7, reinterpret_cast<intptr_t>(panel)}};
    };
    EXPECT_TRUE(clicks(second, 205));
    EXPECT_TRUE(clicks(first, 5));
    second->list.Register(false);
    EXPECT_TRUE(clicks(first, 6)) << "the second list took the first one's button with it";
    EXPECT_FALSE(clicks(second, 206));
    second->list.Register(true);
    first->list.Register(false);
    EXPECT_TRUE(clicks(second, 207)) << "the first list took the second one's button with it";
    EXPECT_FALSE(clicks(first, 7));
    // Locking one list's input is leaving the router too.
    first->list.Register(true);
    second->list.LockInput(true);
    EXPECT_TRUE(clicks(first, 8));
    EXPECT_FALSE(clicks(second, 208));
    second->list.LockInput(false);
    EXPECT_TRUE(clicks(second, 209));
}

// A list made exclusive while registered, then unregistered or destroyed, leaves none of its
// buttons in input: a normal list's button of the same ID answers, the gone list's does not.
TEST_F(CGInputManTest, ListMadeExclusiveWhileRegisteredLeavesNothingBehind) {
    TestPanel* normal = NewPanel();
    TestPanel* modal = NewPanel();
    ASSERT_NE(AddButton(normal, 9, 0, "a.tpc", 0, 0), nullptr);
    ASSERT_NE(AddButton(modal, 9, 0, "b.tpc", 200, 0), nullptr);
    normal->list.Register(true);
    modal->list.Register(true);
    modal->list.SetExclusive(true);
    const auto clickAt = [&](int x) {
        Move(x, 5);
        Down(x, 5);
        Up(x, 5);
        Move(400, 400);
        Msgs got;
        for (const Msg& m : Posted())
            if (m[0] == 0x48AB) got.push_back(m);
        return got;
    };
    const auto owner = [](TestPanel* p) { return reinterpret_cast<intptr_t>(p); };
    EXPECT_EQ(clickAt(205), (Msgs{Msg{0x48AB, 9, owner(modal)}}));
    EXPECT_EQ(clickAt(5), Msgs{}) << "the exclusive list is the whole scope";
    modal->list.Register(false);
    EXPECT_EQ(clickAt(205), Msgs{}) << "an unregistered list's button took a click";
    EXPECT_EQ(clickAt(5), (Msgs{Msg{0x48AB, 9, owner(normal)}}));
}

// Tab walks over both buttons of a reused ID, each once per round.
TEST_F(CGInputManTest, TabVisitsEveryButtonOfAReusedId) {
    TestPanel* first = NewPanel();
    TestPanel* second = NewPanel();
    ASSERT_NE(AddButton(first, 3, 0, "a.tpc", 0, 0), nullptr);
    ASSERT_NE(AddButton(first, 4, 0, "b.tpc", 100, 0), nullptr);
    ASSERT_NE(AddButton(second, 3, 0, "a.tpc", 200, 0), nullptr);
    first->list.Register(true);
    second->list.Register(true);
    SetCursorPos(600, 400);
    std::vector<std::pair<int32_t, int32_t>> order;
    for (int i = 0; i < 4; ++i) {
        HoldTab(200);
        order.emplace_back(first->list.GetFocusID(), second->list.GetFocusID());
        for (int t = 0; t < 20; ++t) CGMan::OnUpdateFrame(0.01f);
    }
    EXPECT_EQ(order, (std::vector<std::pair<int32_t, int32_t>>{{3, -1}, {-1, 3}, {4, -1}, {3, -1}}));
}

TEST_F(CGInputManTest, ExclusiveListIsTheWholeScope) {
    TestPanel* normal = NewPanel();
    TestPanel* modal = NewPanel();
    ASSERT_NE(AddButton(normal, 1, 0, "a.tpc", 0, 0), nullptr);
    ASSERT_NE(AddButton(modal, 2, 0, "b.tpc", 200, 0), nullptr);
    normal->list.Register(true);
    modal->list.SetExclusive(true);
    modal->list.Register(true);
    Move(5, 5);
    EXPECT_EQ(normal->list.GetFocusID(), -1);
    Move(205, 5);
    EXPECT_EQ(modal->list.GetFocusID(), 2);
    EXPECT_EQ(normal->list.BringToFront(), 0xF1FFFFFFu);
    EXPECT_EQ(modal->list.BringToFront(), 0u);
    modal->list.LockInput(true);
    Move(5, 6);
    EXPECT_EQ(normal->list.GetFocusID(), 1);
}

TEST_F(CGInputManTest, DisabledAndHiddenButtonsTakeNoInput) {
    TestPanel* panel = NewPanel();
    CGButton* a = AddButton(panel, 1, 0x1000, "a.tpc", 0, 0);
    CGButton* c = AddButton(panel, 2, 0x1000, "c.tpc", 100, 0);  // no 'b' image
    ASSERT_TRUE(a && c);
    panel->list.Register(true);
    EXPECT_EQ(panel->list.Enable(1, false), 1);
    EXPECT_EQ(a->StateIndex(), 3);
    EXPECT_EQ(panel->list.Enable(2, false), 1);
    EXPECT_EQ(c->StateIndex(), 0);
    EXPECT_FALSE(c->Flags() & button::kAccepting);
    Move(105, 5);
    EXPECT_EQ(Posted(), Msgs{});
    c->Show(false);
    EXPECT_TRUE(c->Image(0)->GetState(gobj::kHidden));
    EXPECT_EQ(panel->list.Enable(2, true), 1);
    Move(106, 5);
    EXPECT_EQ(Posted(), Msgs{});
    c->Show(true);
    Move(107, 5);
    EXPECT_EQ(Posted(), (Msgs{Msg{0x484A, 0, 0}}));
    EXPECT_EQ(c->StateIndex(), 1);
    EXPECT_EQ(panel->list.Enable(99, true), 0);
}

}  // namespace

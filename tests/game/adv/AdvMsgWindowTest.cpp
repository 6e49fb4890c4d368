// The message window: the first handle's hidden prompt layout, fades and their reversal, layout
// switches (animated, at once, during instant mode), speaker name and mini face in each layout,
// button states across a switch, its save record and the layout's "TEXT" key.
#include <gtest/gtest.h>

#include "game/adv/AdvMsgWindow.h"
#include "tests/game/adv/AdvMessageFixture.h"

namespace kivo::game::testing {
namespace {

// Loads, fades and switches message window layouts through Adv_Window handles and checks the state
// those handles share. Show marks the window as opening or closing and the frames carry the fade
// to its end, unless the change is made at once or screen effects are off. SetMode puts a new
// picture in place and keeps the old one until its closing part is over; in instant mode it notes
// the switch and leaves the picture to Sync. The newest handle owns the state, and calls on an
// older one change nothing.
TEST(ParseTextPositionTest, ReadsThreeNumbersOrTellsWhatIsMissing) {
    // The result tells how far the value could be split: -1 for no value, -2 without a first
    // comma, -3 without a second. Text that is no number reads as 0 and is not an error, as in
    // "a,b,c".
    const struct {
        const char* value;
        int result, x, y, dy;
    } cases[] = {
        {"40,300,30", 0, 40, 300, 30}, {" 7, -2 ,x", 0, 7, -2, 0}, {"a,b,c", 0, 0, 0, 0},
        {nullptr, -1, 9, 9, 9},        {"12", -2, 9, 9, 9},        {"1,2", -3, 9, 9, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(none)");
        // The starting value 9 shows that a failed parse leaves all three outputs untouched, even
        // for "1,2", where two numbers were there to read.
        int x = 9, y = 9, dy = 9;
        EXPECT_EQ(ParseTextPosition(c.value, x, y, dy), c.result);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(dy, c.dy);
    }
}

class AdvMsgWindowTest : public AdvMessageFixture {
  protected:
    // A layout switch replaces S().window, so a test that compares pictures keeps the old pointer
    // first.
    const Adv_Window::State& S() { return *Adv_Window::GetState(); }
    bool WindowShown() { return S().window && S().window->IsShow(); }
};

TEST_F(AdvMsgWindowTest, FirstHandleLoadsThePromptLayoutHidden) {
    Adv_Window* w = New<Adv_Window>();
    ASSERT_NE(S().window, nullptr);
    // The layout of the picture and that of the lines are kept in separate bits, because instant
    // mode lets them differ for a while.
    EXPECT_EQ(S().flags & (Adv_Window::kLayoutBits | Adv_Window::kLinesBits),
              Adv_Window::kPrompt | Adv_Window::kLinesPrompt);
    EXPECT_FALSE(S().flags & Adv_Window::kVisible);
    EXPECT_TRUE(w->IsPromptLayout());
    EXPECT_FALSE(WindowShown());
    ASSERT_EQ(w->LineObjects().size(), 3u);
    for (void* line : w->LineObjects()) EXPECT_FALSE(Shown(line));
    // Lines stand 30 apart from (40, 300), above the window picture.
    RECT first{}, second{};
    man_->GetRect(w->LineObjects()[0], &first, 0);
    man_->GetRect(w->LineObjects()[1], &second, 0);
    EXPECT_EQ(second.top - first.top, 30);
    EXPECT_GT(man_->GetPriority(w->LineObjects()[0]), S().window->GetPriority());
    EXPECT_EQ(Adv_Window::GetFocusedButton(), -1);
    EXPECT_FALSE(w->IsBusy());
}

TEST_F(AdvMsgWindowTest, APictureThatCannotOpenGivesUpTheState) {
    // The tables are replaced before the first handle is made, since creating it already loads the
    // prompt layout.
    UseTables("[ADV]\nPATH = x\n[PROMPT_WINDOW]\nBASE = missing.rat\nTEXT = 1,2,3\n", kAdvStrTable,
              kFaceTable);
    Adv_Window* w = New<Adv_Window>();
    EXPECT_EQ(S().window, nullptr);
    EXPECT_TRUE(w->IsFinished());
    EXPECT_TRUE(w->IsPromptLayout());  // nothing loaded yet
    // The failed load gave up ownership, so this handle is refused as a stranger. The next handle
    // does become owner and fails later, at the picture itself, hence the different result.
    EXPECT_EQ(w->SetMode(0), Adv_Window::kNotOwner);
    Adv_Window* next = New<Adv_Window>();
    EXPECT_EQ(next->SetMode(0), Adv_Window::kNoPicture);
    EXPECT_TRUE(next->IsFinished());
}

TEST_F(AdvMsgWindowTest, FadesInAndOutAndAReverseRequestCompletesAtOnce) {
    Adv_Window* w = New<Adv_Window>();
    // A speaker is set so that the name object exists and can be followed through the fades along
    // with the lines.
    w->SetSpeaker(1);
    w->Show(true, false);
    EXPECT_TRUE(S().flags & Adv_Window::kOpening);
    EXPECT_TRUE(w->IsBusy());
    EXPECT_TRUE(FramesUntil([&] { return !w->IsBusy(); }));
    EXPECT_TRUE(WindowShown());
    for (void* line : w->LineObjects()) EXPECT_TRUE(Shown(line));
    EXPECT_TRUE(Shown(S().speakerObject));

    w->Show(true, false);  // already shown: no new fade
    EXPECT_FALSE(w->IsBusy());
    w->Show(false, false);
    EXPECT_TRUE(S().flags & Adv_Window::kClosing);
    w->Show(true, false);  // showing during the fade-out shows at once at the wait position
    // The mask covers both fade flags, so the check also proves that the fade-out was dropped and
    // no fade-in started in its place.
    EXPECT_EQ(S().flags & (Adv_Window::kClosing | Adv_Window::kOpening | Adv_Window::kVisible),
              Adv_Window::kVisible);
    EXPECT_TRUE(WindowShown());
    EXPECT_EQ(S().window->GetPos(), S().window->GetWaitPos());
    for (void* line : w->LineObjects()) EXPECT_TRUE(Shown(line));

    w->Show(false, false);
    EXPECT_TRUE(FramesUntil([&] { return !w->IsBusy(); }));
    for (void* line : w->LineObjects()) EXPECT_FALSE(Shown(line));
    w->Show(true, false);
    ASSERT_TRUE(S().flags & Adv_Window::kOpening);
    w->Show(false, false);  // hiding during the fade-in hides at once
    EXPECT_FALSE(S().flags & (Adv_Window::kOpening | Adv_Window::kVisible));
    EXPECT_FALSE(WindowShown());
    for (void* line : w->LineObjects()) EXPECT_FALSE(Shown(line));
    EXPECT_FALSE(Shown(S().speakerObject));
}

TEST_F(AdvMsgWindowTest, SwitchingTheLayoutClosesTheOldPicture) {
    for (const bool effects : {true, false}) {
        SCOPED_TRACE(effects ? "screen effects on" : "screen effects off");
        // With effects off the context scales every time to 0, so the switch must be over when
        // SetMode returns, without a frame.
        settings_[msgsetting::kEnableEffect] = effects;
        Adv_Window* w = New<Adv_Window>();
        w->Show(true, true);
        IRat* prompt = S().window;
        EXPECT_EQ(w->SetMode(1), 0u);  // the current layout: nothing changes
        EXPECT_EQ(S().window, prompt);

        EXPECT_EQ(w->SetMode(0), 0u);
        EXPECT_FALSE(w->IsPromptLayout());
        EXPECT_EQ(S().flags & (Adv_Window::kLayoutBits | Adv_Window::kLinesBits),
                  Adv_Window::kTelop | Adv_Window::kLinesTelop);
        EXPECT_EQ(w->LineObjects().size(), 4u);
        // Button 126 exists only in the telop set; the prompt set has 142 and 143. Finding it
        // shows that the new picture was really loaded.
        EXPECT_NE(S().window->QueryButtonHandle(126), nullptr);
        if (effects) {
            // The old picture plays its closing part while the new one fades in.
            EXPECT_EQ(S().oldWindow, prompt);
            EXPECT_TRUE(S().flags & Adv_Window::kOpening);
            // Two things run side by side here, the old picture's closing part and the new one's
            // fade-in, and both must end.
            EXPECT_TRUE(FramesUntil([&] { return !S().oldWindow && !w->IsBusy(); }));
        } else {
            EXPECT_EQ(S().oldWindow, nullptr);
            EXPECT_FALSE(w->IsBusy());
        }
        EXPECT_TRUE(WindowShown());
        for (void* line : w->LineObjects()) EXPECT_TRUE(Shown(line));
        // Dropping the elements resets the shared state, so the next round begins in the prompt
        // layout again, as its SetMode(1) check requires.
        list_.Clear();
    }
}

TEST_F(AdvMsgWindowTest, AHiddenWindowSwitchesLayoutAndStaysHidden) {
    Adv_Window* w = New<Adv_Window>();
    // A switch alone never makes the window visible; that takes Show.
    EXPECT_EQ(w->SetMode(0), 0u);
    EXPECT_FALSE(S().flags & Adv_Window::kVisible);
    EXPECT_FALSE(WindowShown());
    EXPECT_FALSE(w->IsBusy());
}

TEST_F(AdvMsgWindowTest, InstantModeChangesOnlyTheLinesUntilSync) {
    Adv_Window* w = New<Adv_Window>();
    w->Show(true, true);
    IRat* prompt = S().window;
    SetInstantMode(list_, true);
    EXPECT_EQ(w->SetMode(0), 0u);
    EXPECT_EQ(S().window, prompt);
    EXPECT_TRUE(S().flags & Adv_Window::kPendingTelop);
    // The lines change at once, so that text set in instant mode finds the right number of them.
    // The picture stays the prompt until Sync carries out the pending switch.
    EXPECT_EQ(w->LineObjects().size(), 4u);
    EXPECT_TRUE(w->IsPromptLayout());
    w->Show(false, false);  // counted only
    EXPECT_FALSE(S().flags & Adv_Window::kVisible);
    // Sync acts on the last request, so the window ends up shown although it was hidden in
    // between.
    w->Show(true, false);
    SetInstantMode(list_, false);
    EXPECT_FALSE(S().flags & (Adv_Window::kPendingTelop | Adv_Window::kPendingPrompt));
    EXPECT_FALSE(w->IsPromptLayout());
    EXPECT_NE(S().window, prompt);
    EXPECT_TRUE(FramesUntil([&] { return !w->IsBusy(); }));
    EXPECT_TRUE(WindowShown());
    for (void* line : w->LineObjects()) EXPECT_TRUE(Shown(line));
}

TEST_F(AdvMsgWindowTest, TheNameAndMiniFaceShowOnlyInThePromptLayout) {
    Adv_Window* w = New<Adv_Window>();
    w->Show(true, true);
    w->SetSpeaker(2);
    // The number fills the three two-digit fields of the file name: 102 becomes 00, 01 and 02,
    // which gives mf000102.tpc.
    w->SetMiniFace(102);
    EXPECT_EQ(Adv_Window::GetSpeakerName(), "Ren");
    ASSERT_NE(S().miniFace, nullptr);
    EXPECT_TRUE(Shown(S().speakerObject));
    EXPECT_TRUE(Shown(S().miniFace));
    // The name is drawn with font 0, and the font was selected just once.
    EXPECT_EQ(fonts_, std::vector<int>{0});

    // The same number with a name does nothing, not even its visibility.
    man_->Show(S().speakerObject, false);
    w->SetSpeaker(2);
    EXPECT_FALSE(Shown(S().speakerObject));
    w->SetSpeaker(1);
    EXPECT_EQ(Adv_Window::GetSpeakerName(), "Aoi");
    EXPECT_TRUE(Shown(S().speakerObject));

    // Without effects the layout switches below are complete on return, so visibility can be
    // checked without stepping frames.
    settings_[msgsetting::kEnableEffect] = 0;
    ASSERT_EQ(w->SetMode(0), 0u);
    EXPECT_FALSE(Shown(S().speakerObject));
    EXPECT_FALSE(Shown(S().miniFace));
    // A new name in the telop layout must not bring the name object into view.
    w->SetSpeaker(2);
    EXPECT_FALSE(Shown(S().speakerObject));
    ASSERT_EQ(w->SetMode(1), 0u);
    EXPECT_TRUE(Shown(S().speakerObject));
    EXPECT_TRUE(Shown(S().miniFace));

    w->SetSpeaker(0);
    EXPECT_EQ(Adv_Window::GetSpeakerName(), "");
    w->SetSpeaker(9);  // no such name: empty
    EXPECT_EQ(Adv_Window::GetSpeakerName(), "");
    w->SetMiniFace(0);
    EXPECT_EQ(S().miniFace, nullptr);
    w->SetMiniFace(7);  // no such file
    EXPECT_EQ(S().miniFace, nullptr);
    // The number is kept even though no picture could be opened for it.
    EXPECT_EQ(S().miniFaceId, 7u);
}

TEST_F(AdvMsgWindowTest, AMiniFaceFormatBeyondIntegersOpensNothing) {
    // The fields are filled with integers, but %s would take one as an address to read and %n as
    // one to write to. Such a format gives no picture.
    UseTables(kAdvTable, kAdvStrTable, "[MINIFACE]\nPATH = win\\\nBASE = mf%s%n.tpc\n");
    Adv_Window* w = New<Adv_Window>();
    w->Show(true, true);
    w->SetMiniFace(102);
    EXPECT_EQ(S().miniFace, nullptr);
}

TEST_F(AdvMsgWindowTest, ButtonStatesSurviveALayoutSwitch) {
    Adv_Window* w = New<Adv_Window>();
    w->ShowAuto(true);
    w->LockSkipButton(true);
    w->EnableSkipButton(false);
    // In the prompt set 143 is the auto button and 142 the skip button; the telop set has 127 and
    // 126 for them. The states are kept in the flags and applied to the new set's buttons after a
    // switch.
    EXPECT_TRUE(ButtonFlags(S().window, 143) & button::kLocked);
    EXPECT_TRUE(ButtonFlags(S().window, 142) & button::kLocked);
    EXPECT_TRUE(ButtonFlags(S().window, 142) & button::kDisabled);
    ASSERT_EQ(w->SetMode(0), 0u);
    EXPECT_TRUE(ButtonFlags(S().window, 127) & button::kLocked);
    EXPECT_TRUE(ButtonFlags(S().window, 126) & button::kLocked);
    EXPECT_TRUE(ButtonFlags(S().window, 126) & button::kDisabled);
    w->ShowAuto(false);
    w->EnableSkipButton(true);
    EXPECT_FALSE(ButtonFlags(S().window, 127) & button::kLocked);
    EXPECT_FALSE(ButtonFlags(S().window, 126) & button::kDisabled);
    // The skip lock was never taken back, so its flag alone remains.
    EXPECT_EQ(S().flags & (Adv_Window::kAutoOn | Adv_Window::kSkipOn | Adv_Window::kSkipDisabled),
              Adv_Window::kSkipOn);
}

TEST_F(AdvMsgWindowTest, OnlyTheOwnerActs) {
    Adv_Window* old = New<Adv_Window>();
    Adv_Window* owner = New<Adv_Window>();
    EXPECT_TRUE(old->IsFinished());
    EXPECT_FALSE(owner->IsFinished());
    old->Show(true, true);
    old->SetSpeaker(1);
    EXPECT_EQ(old->SetMode(0), Adv_Window::kNotOwner);
    EXPECT_FALSE(S().flags & Adv_Window::kVisible);
    EXPECT_EQ(Adv_Window::GetSpeakerName(), "");
    // The displaced handle is neither busy nor wanted, so it is dropped and the owner stays.
    Prune();
    EXPECT_EQ(list_.Size(), 1u);
}

TEST_F(AdvMsgWindowTest, SaveAndLoadRestoreNameFaceAndVisibility) {
    Adv_Window* w = New<Adv_Window>();
    w->Show(true, true);
    w->SetSpeaker(2);
    w->SetMiniFace(102);
    StreamWriter out;
    w->Save(out);
    const uint32_t flags = S().flags;
    StreamWriter expected;
    // The last three fields are the mini face number 102, the speaker number 2 and the state flags
    // as they stand.
    expected.PutU32(Adv_Window::kTypeId).PutU32(0).PutU32(102).PutU32(2).PutU32(flags);
    EXPECT_EQ(out.Data(), expected.Data());
    list_.Clear();

    StreamReader in(out.Data().data(), out.Data().data() + out.Data().size());
    ASSERT_TRUE(LoadElement(nullptr, list_, in));
    ASSERT_EQ(list_.Size(), 1u);
    EXPECT_EQ(Adv_Window::GetSpeakerName(), "Ren");
    EXPECT_TRUE(S().flags & Adv_Window::kVisible);
    EXPECT_TRUE(WindowShown());
    EXPECT_TRUE(Shown(S().miniFace));
    EXPECT_TRUE(Shown(S().speakerObject));

    // A window saved while closing comes back hidden; a short record restores nothing.
    StreamWriter closing;
    closing.PutU32(Adv_Window::kTypeId)
        .PutU32(0)
        .PutU32(0)
        .PutU32(1)
        .PutU32(Adv_Window::kVisible | Adv_Window::kClosing);
    StreamReader closingIn(closing.Data().data(), closing.Data().data() + closing.Data().size());
    ASSERT_TRUE(LoadElement(nullptr, list_, closingIn));
    // The window restored before was visible, so this also shows that loading the second record
    // replaced its state.
    EXPECT_FALSE(WindowShown());
    // Nine bytes end the record one byte into its third field. The element begun for it must not
    // stay in the list.
    const uint8_t cut[] = {0x54, 0xFE, 0x30, 0xF2, 0, 0, 0, 0, 1};
    StreamReader cutIn(cut, cut + sizeof cut);
    const size_t before = list_.Size();
    EXPECT_FALSE(LoadElement(nullptr, list_, cutIn));
    EXPECT_EQ(list_.Size(), before);
}

}  // namespace
}  // namespace kivo::game::testing

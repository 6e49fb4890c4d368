// The choice: the animated opening and its texts, keys 1-5 and Enter, button presses, the single
// answer on the middle button, windows that cannot open, the save record and closing through any
// handle.
#include <gtest/gtest.h>

#include "game/adv/AdvChoice.h"
#include "tests/game/adv/AdvMessageFixture.h"

namespace kivo::game::testing {
namespace {

// Opens a choice, runs frames until its answers can be picked, and checks what it reports: the
// index in chosen_, a line in history_ and the marker's changes in marker_. The handles share one
// state, read through S(), so the open choice can be seen and closed through a handle that did not
// open it. Order matters: keys have an effect only once the window stands at its wait position and
// the texts are shown. Taking an answer closes the choice.
class AdvChoiceTest : public AdvMessageFixture {
  protected:
    const Adv_Select::State& S() { return *Adv_Select::GetState(); }
    bool AtWait() { return S().window && S().window->GetPos() == S().window->GetWaitPos(); }
    bool TextsShown() {
        for (void* text : S().textObjects)
            if (!Shown(text)) return false;
        // An empty list counts as not shown; otherwise a wait on this would succeed before a
        // choice has made its texts.
        return !S().textObjects.empty();
    }
};

TEST_F(AdvChoiceTest, OpensAnimatedAndTakesTheAnswerPressed) {
    Adv_Select* choice = New<Adv_Select>();
    ASSERT_EQ(choice->Open({"Yes", "No"}), 0u);
    EXPECT_TRUE(Adv_Select::IsOpen());
    EXPECT_TRUE(choice->IsBusy());
    EXPECT_FALSE(choice->AcceptsClick());  // a click on the scene does not advance
    EXPECT_EQ(marker_, std::vector<std::string>{"invisible"});
    EXPECT_EQ(S().window->GetPriority(), Adv_Select::kWindowPriority);
    ASSERT_EQ(S().textObjects.size(), 2u);
    EXPECT_EQ(man_->GetPriority(S().textObjects[0]), Adv_Select::kTextPriority);
    RECT yes{}, no{};
    man_->GetRect(S().textObjects[0], &yes, 0);
    man_->GetRect(S().textObjects[1], &no, 0);
    EXPECT_EQ(no.top - yes.top, 30);
    // The texts stay hidden while the window is still moving in.
    EXPECT_FALSE(TextsShown());

    choice->OnKey('2', 0);  // still opening: keys do nothing
    EXPECT_EQ(Adv_Select::GetFocusedButton(), -1);
    ASSERT_TRUE(FramesUntil([&] { return TextsShown(); }));
    EXPECT_TRUE(AtWait());
    choice->OnKey('2', 0);
    // Answers sit on buttons counted from 135, so key 2 focuses 135 + 1 = 136.
    EXPECT_EQ(Adv_Select::GetFocusedButton(), 136);
    choice->OnKey(97, 0);  // keypad 1
    EXPECT_EQ(Adv_Select::GetFocusedButton(), 135);
    choice->OnKey('6', 0);
    // A number key beyond the answers leaves the focus where it was.
    EXPECT_EQ(Adv_Select::GetFocusedButton(), 135);

    // Buttons without an answer are not the choice's.
    EXPECT_FALSE(choice->OnMessage(msgid::kButtonPressed, 137, 0));
    EXPECT_FALSE(choice->OnMessage(msgid::kButtonPressed, 140, 0));
    EXPECT_FALSE(choice->OnMessage(msgid::kButtonPressed, 134, 0));
    EXPECT_TRUE(chosen_.empty());

    EXPECT_TRUE(choice->OnMessage(msgid::kButtonPressed, 136, 0));
    // The index reported counts from 0: button 136 - 135 = 1, the answer "No".
    EXPECT_EQ(chosen_, std::vector<uint32_t>{1});
    EXPECT_EQ(history_, std::vector<std::string>{"> No"});
    EXPECT_EQ(marker_, (std::vector<std::string>{"invisible", "visible"}));
    EXPECT_FALSE(Adv_Select::IsOpen());
    EXPECT_TRUE(S().textObjects.empty());
    EXPECT_TRUE(choice->AcceptsClick());
    EXPECT_FALSE(choice->OnMessage(msgid::kButtonPressed, 135, 0));  // nothing open any more
    EXPECT_EQ(chosen_.size(), 1u);
}

TEST_F(AdvChoiceTest, EnterTakesTheFocusedAnswer) {
    Adv_Select* choice = New<Adv_Select>();
    ASSERT_EQ(choice->Open({"Yes", "No"}), 0u);
    ASSERT_TRUE(FramesUntil([&] { return TextsShown(); }));
    choice->OnKey('1', 0);
    ASSERT_EQ(Adv_Select::GetFocusedButton(), 135);
    // Enter goes through the manager and not through OnKey. The manager presses the focused
    // button, and the answer arrives in a later frame, so the test has to run frames for it.
    CGMan::OnKeyDown(VK_RETURN, 0);
    CGMan::OnKeyUp(VK_RETURN, 0);
    EXPECT_TRUE(FramesUntil([&] { return !chosen_.empty(); }, 20));
    EXPECT_EQ(chosen_, std::vector<uint32_t>{0});
    EXPECT_EQ(history_, std::vector<std::string>{"> Yes"});
}

TEST_F(AdvChoiceTest, ASingleAnswerSitsOnTheMiddleButton) {
    skipping_ = true;  // opens at once
    Adv_Select* choice = New<Adv_Select>();
    ASSERT_EQ(choice->Open({"Go"}), 0u);
    EXPECT_TRUE(AtWait());
    EXPECT_TRUE(TextsShown());
    EXPECT_TRUE(ButtonFlags(S().window, 135) & button::kDisabled);
    EXPECT_TRUE(ButtonFlags(S().window, 137) & button::kDisabled);
    EXPECT_FALSE(ButtonFlags(S().window, 136) & button::kDisabled);
    // With one answer key 1 maps to the middle button 136 instead of 135, and the reported index
    // is still 0.
    choice->OnKey('1', 0);
    EXPECT_EQ(Adv_Select::GetFocusedButton(), 136);
    EXPECT_TRUE(choice->OnMessage(msgid::kButtonPressed, 136, 0));
    EXPECT_EQ(chosen_, std::vector<uint32_t>{0});
    EXPECT_EQ(history_, std::vector<std::string>{"> Go"});
}

TEST_F(AdvChoiceTest, AWindowThatCannotOpenFailsTheChoice) {
    Adv_Select* choice = New<Adv_Select>();
    EXPECT_EQ(choice->Open({"a", "b", "c"}), Adv_Select::kNoWindow);  // no window for three
    EXPECT_FALSE(choice->IsBusy());
    EXPECT_TRUE(choice->IsFinished());
    // This table does name a window for two answers, but its base file is missing, so Open fails
    // at a later step than it did for three answers.
    UseTables("[ADV]\nPATH = win\\\n[SELECT_WINDOW]\n#2 = TWO\n[TWO]\nBASE = missing.rat\n",
              kAdvStrTable, kFaceTable);
    const uint32_t code = choice->Open({"a", "b"});
    EXPECT_NE(code, 0u);
    EXPECT_FALSE(Adv_Select::IsOpen());
    // A choice that fails to open must leave the click marker alone, since no answer would ever
    // bring it back.
    EXPECT_TRUE(marker_.empty());
}

TEST_F(AdvChoiceTest, OpeningEndsInstantModeAndAnyHandleCloses) {
    SetInstantMode(list_, true);
    Adv_Select* choice = New<Adv_Select>();
    ASSERT_EQ(choice->Open({"Yes", "No"}), 0u);
    EXPECT_FALSE(IsInstantMode());
    Adv_Select* other = New<Adv_Select>();
    EXPECT_TRUE(other->IsBusy());  // every handle reports the open choice
    // The handle removed here is the second one, which never opened anything; the first then
    // reports idle because the state is shared.
    list_.Items().pop_back();      // destroying it closes the window
    EXPECT_FALSE(Adv_Select::IsOpen());
    EXPECT_FALSE(choice->IsBusy());
}

TEST_F(AdvChoiceTest, ARestoredChoiceOpensAgainWithItsAnswers) {
    Adv_Select* choice = New<Adv_Select>();
    ASSERT_EQ(choice->Open({"Yes", "No"}), 0u);
    StreamWriter out;
    choice->Save(out);
    StreamWriter expected;
    // The record holds the type id, the number of answers, then the length and bytes of each text
    // without a terminator: 3 and "Yes", 2 and "No".
    expected.PutU32(Adv_Select::kTypeId).PutU32(2).PutU32(3).Write("Yes", "Yes" + 3);
    expected.PutU32(2).Write("No", "No" + 2);
    EXPECT_EQ(out.Data(), expected.Data());
    // Destroying the handle closes the window, so the open choice found after loading comes from
    // the record.
    list_.Clear();
    EXPECT_FALSE(Adv_Select::IsOpen());

    StreamReader in(out.Data().data(), out.Data().data() + out.Data().size());
    ASSERT_TRUE(LoadElement(nullptr, list_, in));
    EXPECT_TRUE(Adv_Select::IsOpen());
    EXPECT_EQ(S().answers, (std::vector<std::string>{"Yes", "No"}));
    // Restoring adds no history line; only taking an answer does.
    EXPECT_TRUE(history_.empty());
    EXPECT_TRUE(list_.Items().back()->OnMessage(msgid::kButtonPressed, 135, 0));
    EXPECT_EQ(history_, std::vector<std::string>{"> Yes"});

    // Sizes start at 4 so that the type id is whole and the choice's own loading is what meets the
    // cut. Each shorter record, up to one byte missing, must fail and leave nothing open.
    for (size_t size = 4; size < out.Data().size(); ++size) {
        SCOPED_TRACE(size);
        StreamReader cut(out.Data().data(), out.Data().data() + size);
        EXPECT_FALSE(LoadElement(nullptr, list_, cut));
        EXPECT_FALSE(Adv_Select::IsOpen());
    }
}

}  // namespace
}  // namespace kivo::game::testing

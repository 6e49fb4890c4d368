// The spin edit: the range check, the value read from and written to the text, the owner's
// conversion handlers, steps on and off the increment grid, the keys, the wheel, the arrows and
// the characters typing accepts.
#include <gtest/gtest.h>

#include <stdexcept>

#include "encoder/controls/QySpinEdit.h"
#include "platform/forms/Forms.h"
#include "platform/forms/FormsTesting.h"

namespace {

// Controls need the application object.
class ApplicationEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { Application->SetTitle("Vidrune"); }
};
// The static initialiser registers the environment before the tests run; googletest takes
// ownership and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// Gives each test a new form with one spin edit on it. The form owns the edit, so edit_ is a plain
// pointer valid as long as form_. Beeps are counted through the application's hook.
class QySpinEditTest : public ::testing::Test {
  protected:
    void SetUp() override {
        form_ = std::make_unique<TForm>(nullptr);
        edit_ = new TQySpinEdit(form_.get());
        edit_->SetParent(form_.get());
        Application->OnBeep = [this](uint32_t) { ++beeps_; };
    }
    // The application object outlives the fixture and the handler holds a pointer to the fixture,
    // so it is removed here.
    void TearDown() override { Application->OnBeep = nullptr; }
    std::unique_ptr<TForm> form_;
    TQySpinEdit* edit_ = nullptr;
    int beeps_ = 0;
};

TEST_F(QySpinEditTest, NewFieldShowsZeroAndHoldsTheDefaultRangeAtZero) {
    EXPECT_EQ(edit_->Text(), "0");
    EXPECT_EQ(edit_->Increment(), 1);
    EXPECT_TRUE(edit_->MaxMinCheck());
    EXPECT_TRUE(edit_->EditorEnabled());
    // MinValue and MaxValue both start at 0 with the check on, so a number ends up as 0 whether it
    // is written by SetFloatValue or read back from the text.
    for (const long double v : {-5.0L, 0.0L, 7.0L, 123456.0L}) {
        SCOPED_TRACE(static_cast<double>(v));
        edit_->SetFloatValue(v);
        EXPECT_EQ(edit_->Text(), "0");
        edit_->SetText("42");
        EXPECT_EQ(edit_->FloatValue(), 0);
    }
}

TEST_F(QySpinEditTest, CheckValueTestsMinValueFirst) {
    struct Case {
        long double min, max;
        bool check;
        long double in, out;
    };
    const Case cases[] = {
        {0, 100, true, -1, 0},        {0, 100, true, 101, 100},   {0, 100, true, 55.5L, 55.5L},
        {0, 100, false, -1, -1},      {0, 100, false, 1e9L, 1e9L},
        // MinValue above MaxValue: below MinValue gives MinValue, everything else MaxValue.
        {1000, 0, true, 999, 1000},   {1000, 0, true, -5, 1000},  {1000, 0, true, 1000, 0},
        {1000, 0, true, 5000, 0},     {0, 0, true, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<double>(c.min) << ".."
                                        << static_cast<double>(c.max) << " check " << c.check
                                        << " in " << static_cast<double>(c.in));
        edit_->SetMaxMinCheck(c.check);
        // The first argument is the value, followed by the two bounds. The check flag is set
        // beforehand so that the range is applied in the mode of the case.
        edit_->SetRange(0, c.min, c.max);
        EXPECT_EQ(edit_->CheckValue(c.in), c.out);
        // Assigning must clamp just as CheckValue does: with the bounds 1000 and 0, assigning 999
        // shows 1000 and assigning 5000 shows 0.
        edit_->SetFloatValue(c.in);
        EXPECT_EQ(edit_->Text(), FormatSpinNumber(c.out));
    }
}

TEST_F(QySpinEditTest, ReadsTheTextAsANumber) {
    struct Case {
        const char* text;
        long double min;
        long double floatValue;
        // Value drops the fraction toward zero, so -3.9 gives -3, and it stops at the 32-bit limit
        // instead of wrapping.
        int32_t value;
    };
    // Text that is not a number as a whole reads as 0 and is then clamped, so abc gives 5 when
    // MinValue is 5. Blanks around the number are ignored; a decimal comma, inf and nan are not
    // accepted.
    const Case cases[] = {
        {"12.7", 0, 12.7L, 12},      {"  7.25 ", 0, 7.25L, 7},   {"-3.9", -10, -3.9L, -3},
        {"+5", 0, 5, 5},             {"1e3", 0, 1000, 1000},     {"abc", 0, 0, 0},
        {"abc", 5, 5, 5},            {"", -10, 0, 0},            {"12abc", 0, 0, 0},
        {"--5", -10, 0, 0},          {"inf", 0, 0, 0},           {"nan", -10, 0, 0},
        {"1,5", 0, 0, 0},            {"3000000000", 0, 3e9L, INT32_MAX},
    };
    // The default MaxValue of 0 would clamp the positive readings. With 1e10 the number 3000000000
    // is within range, so its INT32_MAX comes from the integer conversion.
    edit_->SetMaxValue(1e10L);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        edit_->SetMinValue(c.min);
        edit_->SetText(c.text);
        EXPECT_EQ(edit_->FloatValue(), c.floatValue);
        EXPECT_EQ(edit_->Value(), c.value);
    }
}

TEST_F(QySpinEditTest, WritesTheNumberInGeneralFormat) {
    struct Case {
        long double value;
        const char* text;
    };
    // At most 15 significant digits are written: 123456789012345 stays plain, while 1e15 would
    // need 16 and switches to an exponent. Small numbers stay plain down to 0.0001; 0.00001
    // becomes 1E-5.
    const Case cases[] = {
        {0, "0"},          {12.5L, "12.5"},     {-3, "-3"},           {1e20L, "1E20"},
        {0.00001L, "1E-5"}, {0.0001L, "0.0001"}, {1.0L / 3, "0.333333333333333"},
        {123456789012345.0L, "123456789012345"}, {1e15L, "1E15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatSpinNumber(c.value), c.text);
    }
    // The range starts as 0 to 0, which would turn 12.5 into 0.
    edit_->SetMinValue(-1e30L);
    edit_->SetMaxValue(1e30L);
    int changes = 0;
    edit_->OnChange = [&](TObject*) { ++changes; };
    edit_->SetFloatValue(12.5);
    EXPECT_EQ(edit_->Text(), "12.5");
    edit_->SetFloatValue(12.5);  // same text, no change
    EXPECT_EQ(changes, 1);
}

TEST_F(QySpinEditTest, BoundsReclampAndRangeStoresBothFirst) {
    edit_->SetMaxValue(100);
    edit_->SetFloatValue(80);
    // Lowering the bound clamps the shown value at once, from 80 to 50.
    edit_->SetMaxValue(50);
    EXPECT_EQ(edit_->Text(), "50");
    edit_->SetMinValue(60);  // above MaxValue: 50 reads as 60, which writes as MaxValue
    EXPECT_EQ(edit_->Text(), "50");
    // SetRange does not clamp against a half-updated range on the way.
    edit_->SetRange(500, 200, 1000);
    EXPECT_EQ(edit_->Text(), "500");
    edit_->SetMaxMinCheck(false);
    edit_->SetFloatValue(5000);
    EXPECT_EQ(edit_->Text(), "5000");
    edit_->SetMaxMinCheck(true);  // switching back re-clamps the shown value
    EXPECT_EQ(edit_->Text(), "1000");
}

TEST_F(QySpinEditTest, OwnerHandlersConvertAndTheirFailuresAreContained) {
    edit_->SetMinValue(-100);
    edit_->SetMaxValue(100);
    std::string seenText;
    // text arrives holding the general format and may be replaced: for 42 it comes in as 42 and
    // leaves as v42.
    edit_->OnGetText = [](TObject*, long double value, std::string& text) {
        if (value == 13) throw std::runtime_error("unlucky");
        text = value < 0 ? "none" : "v" + text;
    };
    // value arrives holding the number read from the text, 0 for one such as v42, and keeps it
    // unless the handler assigns another.
    edit_->OnGetValue = [&](TObject*, const std::string& text, long double& value) {
        seenText = text;
        if (text == "boom") throw std::runtime_error("no");
        if (text == "none") value = -1;
        else if (text.size() > 1 && text[0] == 'v') value = std::stold(text.substr(1));
    };
    edit_->SetFloatValue(-5);
    EXPECT_EQ(edit_->Text(), "none");
    edit_->SetFloatValue(42);
    EXPECT_EQ(edit_->Text(), "v42");
    edit_->SetFloatValue(13);  // the handler fails: the general format stands
    EXPECT_EQ(edit_->Text(), "13");
    edit_->SetText(" v42 ");   // the handler sees the untrimmed text
    // With a blank in front, the first character is not v, so the handler leaves the 0 it was
    // given.
    EXPECT_EQ(edit_->FloatValue(), 0);
    EXPECT_EQ(seenText, " v42 ");
    edit_->SetText("none");
    EXPECT_EQ(edit_->FloatValue(), -1);
    edit_->SetText("v500");  // the handler's number is clamped too
    EXPECT_EQ(edit_->FloatValue(), 100);
    edit_->SetText("boom");  // the handler fails: the number read so far (0) stands
    EXPECT_EQ(edit_->FloatValue(), 0);
}

TEST_F(QySpinEditTest, StepsByTheIncrementAndSnapsToItsGrid) {
    struct Case {
        long double increment;
        bool align;
        long double start;
        // Names the arrow that is pressed, not the direction the value takes: with an increment of
        // -10, up leads from 50 to 40.
        bool up;
        long double expected;
    };
    // With alignment on, a value off the grid goes only as far as a grid line: 1170000 goes up to
    // 1200000 (24 times 50000) or down to 1150000 (23 times 50000). A value already on the grid
    // moves a full increment. With alignment off the increment is simply added or subtracted.
    const Case cases[] = {
        {50000, true, 1150000, true, 1200000},
        {50000, true, 1170000, true, 1200000},
        {50000, true, 1170000, false, 1150000},
        {50000, true, 1150000, false, 1100000},
        {50000, true, 1150000.000001L, true, 1200000.000001L},  // on the grid within tolerance
        {50000, false, 1170000, true, 1220000},
        {1, true, 2.5L, true, 3},
        {1, true, 2.5L, false, 2},
        {1, true, -2.5L, false, -2},  // truncation toward zero
        {1, false, 2.5L, false, 1.5L},
        {-10, false, 50, true, 40},    // a negative increment turns "up" around
        {-10, true, 55, true, 50},
        {-10, true, 55, false, 50},  // down with a negative increment snaps to the floor
        {-10, true, -55, false, -60},
        {0, false, 7, true, 7},        // an increment of 0 steps by nothing
        {0, true, 7.5L, false, 7.5L},
        {100, false, 1999950, true, 2000000},  // clamped to MaxValue
        {100, false, -950, false, -1000},       // and to MinValue
    };
    // The lower bound of -1000 serves the negative cases: -950 - 100 = -1050 is cut to -1000. The
    // upper bound is then raised so that 1999950 + 100 = 2000050 is cut to 2000000.
    edit_->SetRange(0, -1000, 1000);
    edit_->SetMaxValue(2000000);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<double>(c.increment) << " align "
                                        << c.align << " from " << static_cast<double>(c.start)
                                        << (c.up ? " up" : " down"));
        edit_->SetIncrement(c.increment);
        edit_->SetAlignValue(c.align);
        // Assigning clamps but does not snap to the grid, so 1170000 is still off the grid when
        // the step begins.
        edit_->SetFloatValue(c.start);
        int ups = 0, downs = 0;
        // The handlers refer to this round's counters, so they are replaced in each round before a
        // step can call them.
        edit_->OnUpClick = [&](TObject*) { ++ups; };
        edit_->OnDownClick = [&](TObject*) { ++downs; };
        if (c.up)
            edit_->UpClick();
        else
            edit_->DownClick();
        EXPECT_EQ(edit_->FloatValue(), c.expected);
        EXPECT_EQ(ups, c.up ? 1 : 0);
        EXPECT_EQ(downs, c.up ? 0 : 1);
        // A step leaves the whole new text selected.
        EXPECT_EQ(edit_->SelLength(), static_cast<int>(edit_->Text().size()));
    }
}

TEST_F(QySpinEditTest, ReadOnlyFieldBeepsAndStillReportsTheStep) {
    edit_->SetMaxValue(100);
    edit_->SetFloatValue(10);
    edit_->SetReadOnly(true);
    int ups = 0, downs = 0;
    edit_->OnUpClick = [&](TObject*) { ++ups; };
    edit_->OnDownClick = [&](TObject*) { ++downs; };
    edit_->UpClick();
    edit_->DownClick();
    EXPECT_EQ(edit_->Text(), "10");
    // Each refused step beeps once, yet the click handlers still run, so the owner learns of the
    // attempt.
    EXPECT_EQ(beeps_, 2);
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(downs, 1);
    // The wheel counts as handled but changes nothing.
    EXPECT_TRUE(edit_->DoMouseWheel(0, -120, {0, 0}));
    EXPECT_EQ(edit_->Text(), "10");
}

TEST_F(QySpinEditTest, KeysWheelAndArrowsStep) {
    edit_->SetMaxValue(100);
    edit_->SetFloatValue(10);
    SendKey(*edit_, VK_UP);
    EXPECT_EQ(edit_->Text(), "11");
    SendKey(*edit_, VK_DOWN);
    SendKey(*edit_, VK_DOWN);
    EXPECT_EQ(edit_->Text(), "9");
    // KeyDown is called directly to see what it does to the key. It also steps, from 9 to 10, and
    // the two wheel notches then lead down to 8.
    WORD key = VK_UP;
    edit_->KeyDown(key, 0);
    EXPECT_EQ(key, 0);  // consumed
    EXPECT_TRUE(edit_->DoMouseWheel(0, -120, {0, 0}));
    EXPECT_TRUE(edit_->DoMouseWheel(0, -120, {0, 0}));
    EXPECT_EQ(edit_->Text(), "8");
    // Only the sign counts: 3 raises the value by one increment, not by three.
    edit_->ArrowChange(3);
    EXPECT_EQ(edit_->Text(), "9");
    edit_->ArrowChange(-1);
    EXPECT_EQ(edit_->Text(), "8");
}

TEST_F(QySpinEditTest, AcceptsNumberCharactersAndWhatTheOwnerAllows) {
    struct Case {
        char16_t key;
        bool editorEnabled;
        bool withHandler;  // the owner also accepts ':' and refuses '5'
        bool valid;
    };
    // Backspace needs the editor, but Ctrl+C, which arrives as character 3, passes without it.
    // Enter is refused. With the editor off, even the owner's handler cannot let the colon
    // through.
    const Case cases[] = {
        {u'7', true, false, true},   {u'.', true, false, true},  {u'-', true, false, true},
        {u'+', true, false, true},   {u'x', true, false, false}, {u',', true, false, false},
        {u'\b', true, false, true},  {u'\r', true, false, false}, {u'\x03', true, false, true},
        {u':', true, true, true},    {u'5', true, true, false},  {u'7', false, false, false},
        {u'\b', false, false, false}, {u'\x03', false, false, true}, {u':', false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.key) << " editor "
                                        << c.editorEnabled << " handler " << c.withHandler);
        edit_->SetEditorEnabled(c.editorEnabled);
        // Cleared first, or the handler of an earlier case would still be asked.
        edit_->OnIsValidChar = nullptr;
        if (c.withHandler)
            edit_->OnIsValidChar = [](TObject*, char16_t key, bool& valid) {
                if (key == u':') valid = true;
                if (key == u'5') valid = false;
            };
        EXPECT_EQ(edit_->IsValidChar(c.key), c.valid);
        beeps_ = 0;
        char16_t typed = c.key;
        // A refused character is set to 0 through the reference, so typed tells whether it got
        // through.
        edit_->KeyPress(typed);
        EXPECT_EQ(typed != 0, c.valid);
        EXPECT_EQ(beeps_, c.valid ? 0 : 1);  // a refused character beeps
    }
}

TEST_F(QySpinEditTest, TypingGoesThroughTheFilter) {
    edit_->SetMaxValue(1000);
    // A new field shows 0, which would otherwise mix with the typed characters.
    edit_->SetText("");
    // Only the letter is refused, for one beep; the characters after it still arrive, giving 12.5.
    SendText(*edit_, "1a2.5");
    EXPECT_EQ(edit_->Text(), "12.5");
    EXPECT_EQ(beeps_, 1);
}

TEST_F(QySpinEditTest, LeavingTheFieldRewritesItsText) {
    struct Case {
        bool canFloat;
        const char* typed;
        const char* shown;
    };
    // Leaving reads the text and writes the number back. Without CanFloatValue the fraction is
    // dropped, so 12.7 becomes 12; with it only the form is tidied, so 12.70 becomes 12.7.
    // Unreadable text turns into 0, and 5000 and -3 are clamped to the range 0 to 100.
    const Case cases[] = {
        {false, "12.7", "12"}, {true, "12.70", "12.7"}, {false, "abc", "0"},
        {false, "5000", "100"}, {true, "-3", "0"},
    };
    edit_->SetMaxValue(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        edit_->SetCanFloatValue(c.canFloat);
        edit_->SetText(c.typed);
        // Called directly, since the form is not shown and has no focus to lose.
        edit_->DoExit();
        EXPECT_EQ(edit_->Text(), c.shown);
    }
}

TEST_F(QySpinEditTest, HeightFitsTheFont) {
    // A height below what the font needs is raised to the minimum; the larger one further down is
    // kept as given.
    edit_->SetHeight(1);
    EXPECT_GT(edit_->GetMinHeight(), 4);
    EXPECT_EQ(edit_->Height(), edit_->GetMinHeight());
    edit_->SetHeight(edit_->GetMinHeight() + 10);
    EXPECT_EQ(edit_->Height(), edit_->GetMinHeight() + 10);
}

TEST_F(QySpinEditTest, CutAndPasteNeedTheEditor) {
    struct Case {
        WORD key;
        TShiftState shift;
        bool editorEnabled;
        bool readOnly;
        bool reachesTheEdit;
    };
    // Cutting and pasting, also by Shift+Delete and Shift+Insert, change the text, so they need
    // the editor on and a writable field. Copying and the cursor keys pass with the editor off.
    const Case cases[] = {
        {'V', ssCtrl, true, false, true},         {'V', ssCtrl, false, false, false},
        {'X', ssCtrl, false, false, false},       {VK_INSERT, ssShift, false, false, false},
        {VK_DELETE, ssShift, true, true, false},  {'C', ssCtrl, false, false, true},
        {'X', ssCtrl, true, true, false},         {VK_LEFT, 0, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " editor " << c.editorEnabled << " read-only "
                                        << c.readOnly);
        edit_->SetEditorEnabled(c.editorEnabled);
        edit_->SetReadOnly(c.readOnly);
        WORD key = c.key;
        edit_->KeyDown(key, c.shift);
        // KeyDown sets a key to 0 to hold it back; one left as it was goes on to the edit.
        EXPECT_EQ(key != 0, c.reachesTheEdit);
    }
}

TEST_F(QySpinEditTest, EnteringSelectsTheTextWhenAutoSelect) {
    for (const bool autoSelect : {true, false}) {
        SCOPED_TRACE(autoSelect);
        // Without a wider range 12345 would be clamped to 0 and the selection would be one
        // character long.
        edit_->SetMaxValue(100000);
        edit_->SetAutoSelect(autoSelect);
        edit_->SetValue(12345);
        // Drops any selection left from before, so the five selected characters can come only from
        // DoEnter.
        edit_->SetSelLength(0);
        edit_->DoEnter();
        EXPECT_EQ(edit_->SelLength(), autoSelect ? 5 : 0);
    }
}

}  // namespace

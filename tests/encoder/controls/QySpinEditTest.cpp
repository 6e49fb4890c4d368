// The spin edit: reading and writing the value through the text and the handlers, the range,
// stepping on and off the increment grid, and the characters typing accepts.
#include <gtest/gtest.h>

#include <cstdio>

#include "encoder/controls/QySpinEdit.h"
#include "platform/forms/Forms.h"
#include "platform/forms/FormsTesting.h"

namespace {

// Controls need the application object.
class ApplicationEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { Application->SetTitle("Vidrune"); }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

class QySpinEditTest : public ::testing::Test {
  protected:
    void SetUp() override {
        form_ = std::make_unique<TForm>(nullptr);
        edit_ = new TQySpinEdit(form_.get());
        edit_->SetParent(form_.get());
    }
    std::unique_ptr<TForm> form_;
    TQySpinEdit* edit_ = nullptr;
};

}  // namespace

TEST_F(QySpinEditTest, ValueThroughTextAndRange) {
    edit_->SetCanFloatValue(true);
    edit_->SetMinValue(-1);
    edit_->SetMaxValue(100);
    int changes = 0;
    edit_->OnChange = [&](TObject*) { ++changes; };
    edit_->SetFloatValue(12.5);
    EXPECT_EQ(edit_->Text(), "12.5");
    EXPECT_EQ(changes, 1);
    edit_->SetFloatValue(1000);  // clamped
    EXPECT_EQ(edit_->FloatValue(), 100);
    edit_->SetText("  7.25 ");
    EXPECT_EQ(edit_->FloatValue(), 7.25L);
    EXPECT_EQ(edit_->Value(), 7);
    edit_->SetText("abc");  // no number reads as the minimum
    EXPECT_EQ(edit_->FloatValue(), -1);
    edit_->SetCanFloatValue(false);
    edit_->SetFloatValue(2.6L);
    EXPECT_EQ(edit_->Text(), "3");
}

TEST_F(QySpinEditTest, HandlersFormatAndParse) {
    edit_->OnGetText = [](TObject*, long double value, std::string& text) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "v%d", static_cast<int>(value));
        text = value < 0 ? "none" : buffer;
    };
    edit_->OnGetValue = [](TObject*, const std::string& text, long double& value) {
        value = text == "none" ? -1 : std::stold(text.substr(1));
    };
    edit_->SetFloatValue(-5);
    EXPECT_EQ(edit_->Text(), "none");
    edit_->SetText(" v42 ");
    EXPECT_EQ(edit_->FloatValue(), 42);
}

TEST_F(QySpinEditTest, StepsOnAndOffTheGrid) {
    struct Case {
        bool align;
        long double start;
        int direction;
        long double expected;
    };
    edit_->SetCanFloatValue(true);
    edit_->SetMaxValue(1000);
    edit_->SetIncrement(1);
    for (const Case c : {Case{true, 2.5L, 1, 3}, Case{true, 2.5L, -1, 2}, Case{true, 2, 1, 3},
                         Case{false, 2.5L, 1, 3.5L}, Case{false, 2.5L, -1, 1.5L}}) {
        SCOPED_TRACE(static_cast<double>(c.start) * c.direction);
        edit_->SetAlignValue(c.align);
        edit_->SetFloatValue(c.start);
        edit_->Step(c.direction);
        EXPECT_EQ(edit_->FloatValue(), c.expected);
    }
    edit_->SetFloatValue(4);
    WORD key = VK_UP;
    edit_->KeyDown(key, 0);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(edit_->FloatValue(), 5);
}

TEST_F(QySpinEditTest, TypingAcceptsNumbersAndWhatTheHandlerAllows) {
    edit_->SetCanFloatValue(true);
    struct Case {
        char16_t key;
        bool kept;
    };
    for (const Case c : {Case{u'7', true}, Case{u'.', true}, Case{u'-', true}, Case{u'x', false},
                         Case{u':', false}}) {
        SCOPED_TRACE(static_cast<int>(c.key));
        char16_t key = c.key;
        edit_->KeyPress(key);
        EXPECT_EQ(key != 0, c.kept);
    }
    edit_->OnIsValidChar = [](TObject*, char16_t key, bool& valid) { valid = key == u':'; };
    char16_t colon = u':';
    edit_->KeyPress(colon);
    EXPECT_EQ(colon, u':');
}

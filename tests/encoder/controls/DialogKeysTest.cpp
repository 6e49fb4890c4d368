// Enter and Escape in a dialog field press OK and Cancel; every other key passes untouched.
#include <gtest/gtest.h>

#include "encoder/controls/DialogKeys.h"
#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"
#include "tests/platform/forms/FormsTestSupport.h"

using DialogKeysTest = FormsTest;

TEST_F(DialogKeysTest, EnterPressesOkEscapePressesCancelOthersPass) {
    struct Case {
        WORD key;
        bool handled;
        const char* pressed;  // "" when no button was pressed
    } const cases[] = {
        {VK_RETURN, true, "OK"}, {VK_ESCAPE, true, "Cancel"}, {VK_SPACE, false, ""}, {'A', false, ""}, {0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        TForm form(nullptr);
        auto* ok = new TButton(&form);
        ok->SetParent(&form);
        ok->SetModalResult(mrOk);
        auto* cancel = new TButton(&form);
        cancel->SetParent(&form);
        cancel->SetModalResult(mrCancel);
        // The handlers append, so a double press or a press of both buttons would show as a longer
        // text.
        std::string pressed;
        ok->OnClick = [&](TObject*) { pressed += "OK"; };
        cancel->OnClick = [&](TObject*) { pressed += "Cancel"; };
        // DialogEditKey changes the key through a reference, so it gets a copy.
        WORD key = c.key;
        EXPECT_EQ(DialogEditKey(key, ok, cancel), c.handled);
        EXPECT_EQ(pressed, c.pressed);
        EXPECT_EQ(key, c.handled ? 0 : c.key);
        // The press acts as a real click, so the form also receives that button's modal result.
        EXPECT_EQ(form.ModalResult(), c.handled ? (c.key == VK_RETURN ? mrOk : mrCancel) : mrNone);
    }
}

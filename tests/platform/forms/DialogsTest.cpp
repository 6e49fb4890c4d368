/*
 * Checks filter parsing and the queue of answers that replaces a shown dialog. A queued callback
 * edits the dialog's fields or the folder path, and its return value becomes what Execute or
 * SelectFolderDialog returns. An answer must be queued before the call it serves.
 */
#include <gtest/gtest.h>

#include "FormsTestSupport.h"
#include "platform/forms/Dialogs.h"

namespace {

using DialogsTest = FormsTest;

TEST_F(DialogsTest, FiltersSplitIntoDescriptionAndMasks) {
    struct Case {
        const char* filter;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    const Case cases[] = {
        {"", {}},
        {"MPEG files (*.mpg;*.m2p)|*.mpg;*.m2p|All files (*.*)|*.*",
         {{"MPEG files (*.mpg;*.m2p)", "*.mpg;*.m2p"}, {"All files (*.*)", "*.*"}}},
        {"Projects|*.vrp", {{"Projects", "*.vrp"}}},
        {"Trailing description|*.a|Other", {{"Trailing description", "*.a"}, {"Other", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        TOpenDialog dialog(nullptr);
        dialog.Filter = c.filter;
        // A description without a mask still makes a pair: "Trailing description|*.a|Other" has
        // three parts, and the last becomes {"Other", ""}. An empty filter gives no pairs at all.
        EXPECT_EQ(dialog.FilterItems(), c.expected);
    }
}

TEST_F(DialogsTest, AnswersTakeThePlaceOfTheDialogsInOrder) {
    TSaveDialog save(nullptr);
    save.Filter = "WAVE (*.wav)|*.wav|All|*.*";
    AnswerNextFileDialog([](TOpenDialog& d) {
        EXPECT_TRUE(d.IsSaveDialog());
        d.FileName = "/tmp/out.wav";
        d.FilterIndex = 2;
        return true;
    });
    // Goes to the second Execute of the same dialog, which therefore returns false after the first
    // returned true.
    AnswerNextFileDialog([](TOpenDialog&) { return false; });
    EXPECT_TRUE(save.Execute());
    EXPECT_EQ(save.FileName, "/tmp/out.wav");
    EXPECT_EQ(save.FilterIndex, 2);
    EXPECT_FALSE(save.Execute());

    std::string path = "/start";
    AnswerNextFolderDialog([](const std::string& title, std::string& p) {
        EXPECT_EQ(title, "Pick");
        EXPECT_EQ(p, "/start");
        p = "/chosen";
        return true;
    });
    EXPECT_TRUE(SelectFolderDialog("Pick", path));
    EXPECT_EQ(path, "/chosen");
}

TEST_F(DialogsTest, UnattendedDialogsAreCancelled) {
    Application->SetUnattended(true);
    TOpenDialog open(nullptr);
    EXPECT_FALSE(open.Execute());
    std::string path = "/x";
    EXPECT_FALSE(SelectFolderDialog("t", path));
    // A cancelled dialog must leave the caller's path as it was.
    EXPECT_EQ(path, "/x");
    Application->SetUnattended(false);
}

}  // namespace

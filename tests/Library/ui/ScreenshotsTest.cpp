/*
 * Renders each registered dialog to a PNG in a temporary folder and reads it back to check its
 * size. Registration comes first, because the name check and the render loop both walk the list
 * ScreenshotWindows returns.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <set>

#include "Library/ui/DialogUtl.h"
#include "platform/forms/Screenshots.h"
#include "tests/platform/forms/FormsTestSupport.h"

namespace {

using ScreenshotsTest = FormsTest;

TEST_F(ScreenshotsTest, EveryDialogRendersAtItsClientSize) {
    RegisterDialogScreenshots();
    std::set<std::string> names;
    for (const TScreenshotEntry& e : ScreenshotWindows()) names.insert(e.name);
    for (const char* expected :
         {"message-warning", "message-error", "message-information", "message-confirmation",
          "message-custom", "input-query", "input-combo-query"})
        EXPECT_TRUE(names.count(expected)) << expected;

    // The process id keeps test processes running side by side out of each other's folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vr_screenshots_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (const TScreenshotEntry& e : ScreenshotWindows()) {
        SCOPED_TRACE(e.name);
        std::unique_ptr<TForm> form = e.create();
        const std::string file = (dir / (e.name + ".png")).string();
        RenderWindowToPng(*form, file);
        QImage picture;
        // An unloaded QImage is 0 by 0, so the size checks below need a loaded picture.
        ASSERT_TRUE(picture.load(QString::fromStdString(file)));
        EXPECT_EQ(picture.width(), form->ClientWidth());
        EXPECT_EQ(picture.height(), form->ClientHeight());
        // Rendering must not leave the form shown.
        EXPECT_FALSE(form->Visible());
    }
    std::filesystem::remove_all(dir);

    // A folder that does not exist has to surface as an exception.
    TForm form(nullptr);
    EXPECT_THROW(RenderWindowToPng(form, "/no/such/folder/x.png"), EFCreateError);
}

}  // namespace

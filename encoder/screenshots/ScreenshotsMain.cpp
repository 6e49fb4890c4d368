// vr_screenshots OUTDIR: renders every registered window to OUTDIR/<name>.png.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "Library/ui/DialogUtl.h"
#include "encoder/dialogs/DialogScreenshots.h"
#include "encoder/mpegtool/MPEGToolScreenshots.h"
#include "encoder/mpegtool/ProgressScreenshots.h"
#include "encoder/notice/NoticeScreenshots.h"
#include "encoder/prefs/PrefsScreenshots.h"
#include "encoder/preview/PreviewScreenshots.h"
#ifdef VR_SCREENSHOTS_MAIN
#include "encoder/filters/ColorDialogScreenshots.h"
#include "encoder/frames/FramesScreenshots.h"
#include "encoder/filters/PreviewFilterScreenshots.h"
#include "encoder/filters/SourceRangeClipScreenshots.h"
#include "encoder/main/MainScreenshots.h"
#include "encoder/mpegsettings/MPEGSettingsScreenshots.h"
#include "encoder/wizard/WizardScreenshots.h"
#endif
#include "platform/forms/Screenshots.h"

// The Register calls run before the loop over ScreenshotWindows, which then builds, renders and
// frees one window at a time. The exit code is 2 for a wrong argument count, 1 when an exception
// ended the run and 0 once the whole list is done.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    // Pictures must not depend on the desktop the program happens to run on.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    try {
        // Missing parent folders are made too, and a folder that already exists is no error.
        std::filesystem::create_directories(argv[1]);
        Application->SetTitle("Vidrune");
        RegisterDialogScreenshots();
        RegisterProgressScreenshots();
        RegisterPreviewScreenshots();
        RegisterMPEGToolScreenshots();
        RegisterNoticeScreenshots();
        RegisterPrefsScreenshots();
        RegisterSaveDialogScreenshots();
#ifdef VR_SCREENSHOTS_MAIN
        RegisterMainScreenshots();
        RegisterMPEGSettingsScreenshots();
        RegisterWizardScreenshots();
        RegisterColorDialogScreenshots();
        RegisterFramesScreenshots();
        RegisterPreviewFilterScreenshots();
        RegisterSourceRangeClipScreenshots();
#endif
        for (const TScreenshotEntry& entry : ScreenshotWindows()) {
            // OUTDIR "out" and an entry named "Main" give "out/Main.png".
            const std::string file =
                (std::filesystem::path(argv[1]) / (entry.name + ".png")).string();
            // The form belongs to this pass of the loop, so it is destroyed before the next one is
            // created.
            std::unique_ptr<TForm> form = entry.create();
            RenderWindowToPng(*form, file);
            // Printed after rendering, so a listed name stands for a window whose rendering call
            // has returned.
            std::printf("%s\n", file.c_str());
        }
    } catch (const std::exception& e) {
        // The first failure ends the run; pictures written before it stay on disk.
        std::fprintf(stderr, "vr_screenshots: %s\n", e.what());
        return 1;
    }
    return 0;
}

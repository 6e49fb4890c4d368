/*
 * Builds windows filled with fixed demo data and registers them by name, so that the screenshot
 * program can ask for a picture of each. The registered functions all start from DemoWindow,
 * directly or through ProjectWindow, which adds a preview picture. Open menus cannot be captured
 * as part of a window, so WithOpenMenus paints them over a grab of the window and returns a new
 * form that just shows the result. Each function hands ownership of its form to the caller, so
 * whatever the form still needs must not be destroyed with the function's locals.
 */
#include "encoder/main/MainScreenshots.h"

#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <vector>

#include "Library/app/AppUtl.h"
#include "encoder/main/BatchEncodeForm.h"
#include "encoder/main/MainForm.h"
#include "platform/forms/DXDraws.h"
#include "platform/forms/ComCtrls.h"
#include "platform/forms/Gauges.h"
#include "platform/forms/Menus.h"
#include "platform/forms/Screenshots.h"
#include "platform/forms/StdCtrls.h"

namespace {

// A window over a demo-like project; no settings or project files are read or written.
std::unique_ptr<TMainForm> DemoWindow() {
    auto form = std::make_unique<TMainForm>(nullptr, TStartupOptions{}, std::string());
    TMPEGEncodeJob& job = form->CurrentJob();
    job.MPEG().Video().StreamType = MPEGVideoEncoder_StreamType_MPEG2;
    job.MPEG().Video().Width = 720;
    job.MPEG().Video().Height = 480;
    job.MPEG().Video().CBR_BitRate = 6000000;
    job.MPEG().Audio().SamplingFrequency = 48000;
    job.MPEG().Audio().BitRate = 224000;
    job.MPEG().System().StreamType = MPEGSystemEncoder_StreamType_MPEG2_Program;
    job.SourceList[0].Video.SourceFileName = "/home/user/video/demo-source.avi";
    job.SourceList[0].Audio.SourceFileName = "/home/user/video/demo-source.avi";
    job.OutputFileName = "/home/user/video/demo.mpg";
    // The job's fields were set directly, behind the back of the controls, so these have to be
    // brought into line before a picture is taken.
    form->UpdateControls();
    return form;
}

// Colour bars of width x height stand for a source's first frame.
std::vector<uint8_t> ColourBars(int width, int height) {
    // Three bytes a pixel with no padding between rows: 720 x 480 gives 1036800 bytes. The cast
    // makes the product a size_t from the start, so that it cannot overflow an int.
    std::vector<uint8_t> bars(static_cast<size_t>(width) * height * 3);
    // Each entry is in blue, green, red order, as SetPictureBGR takes it, so {0, 192, 192} is
    // yellow and {192, 192, 0} is cyan.
    const uint8_t colours[7][3] = {{192, 192, 192}, {0, 192, 192}, {192, 192, 0}, {0, 192, 0},
                                   {192, 0, 192}, {0, 0, 192}, {192, 0, 0}};
    // The column picks the bar by x * 7 / width in whole numbers. At width 720, column 102 gives
    // 0, column 103 gives 1 and the last column, 719, gives 6, so the index stays within the seven
    // colours.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::copy(colours[x * 7 / width], colours[x * 7 / width] + 3, &bars[(static_cast<size_t>(y) * width + x) * 3]);
    return bars;
}

// The window's picture with open menus drawn over it at their places (menu, top-left corner in
// the window's client coordinates), as a window of its own for the screenshot program.
std::unique_ptr<TForm> WithOpenMenus(TForm& window, const std::vector<std::pair<QMenu*, QPoint>>& menus) {
    window.Show();
    // Lets pending layout and paint events run before the grab, which needs the window in its
    // final state.
    Application->ProcessMessages();
    QImage picture = window.Widget()->grab().toImage();
    window.Hide();
    int width = picture.width(), height = picture.height();
    std::vector<QPixmap> pictures;
    // A menu that has never been opened has no proper size yet, so it is polished and sized before
    // it is grabbed. The canvas grows to hold it: a menu 200 wide at x = 600 over a window 700
    // wide makes the canvas 800 wide.
    for (const auto& [menu, at] : menus) {
        menu->ensurePolished();
        menu->adjustSize();
        pictures.push_back(menu->grab());
        width = std::max(width, at.x() + pictures.back().width());
        height = std::max(height, at.y() + pictures.back().height());
    }
    QImage canvas(width, height, QImage::Format_RGB32);
    // This grey shows wherever a menu reaches beyond the window's own picture.
    canvas.fill(QColor(0x80, 0x80, 0x80));
    {
        // The inner block ends the painter before the canvas is handed on; a picture should not be
        // used while a painter is still active on it.
        QPainter painter(&canvas);
        painter.drawImage(0, 0, picture);
        // Later entries cover earlier ones, so a submenu must come after its parent in the list.
        for (size_t i = 0; i < menus.size(); ++i) painter.drawPixmap(menus[i].second, pictures[i]);
    }
    auto host = std::make_unique<TForm>(nullptr);
    host->SetBorderStyle(bsNone);
    host->SetClientWidth(width);
    host->SetClientHeight(height);
    // Created with host as its owner, which frees it, so no smart pointer holds it here.
    auto* box = new TDXPaintBox(host.get());
    box->SetParent(host.get());
    box->SetBounds(0, 0, width, height);
    box->SetPicture(canvas);
    return host;
}

// The demo project opened in the window, its first frame in the preview.
std::unique_ptr<TMainForm> ProjectWindow() {
    std::unique_ptr<TMainForm> form = DemoWindow();
    const int width = 720, height = 480;
    const std::vector<uint8_t> bars = ColourBars(width, height);
    // The last argument is the step from one row to the next, 2160 bytes here, and matches the
    // unpadded rows that ColourBars makes.
    form->OutputViewBox->SetPictureBGR(width, height, 24, bars.data(), width * 3);
    form->ApplyPreviewSize(false, width, height);
    return form;
}

}  // namespace

void RegisterMainScreenshots() {
    RegisterScreenshotWindow("main-window-project", [] { return std::unique_ptr<TForm>(ProjectWindow().release()); });
    RegisterScreenshotWindow("main-preview-size-menu", [] {
        std::unique_ptr<TMainForm> form = ProjectWindow();
        // Set before the preview menu is clicked below, so that its check marks can take this size
        // into account.
        form->Settings.PreviewSizeWidth = 640;
        form->Settings.PreviewSizeHeight = 480;
        TMenuItem* option = form->MainMenu->Items()->Find("&Option");
        TMenuItem* preview = form->MainMenu->Items()->Find("&Preview option");
        option->Click();
        preview->Click();  // its check marks, as opening it sets them
        auto* bar = static_cast<QMenuBar*>(form->MainMenu->Widget());
        form->Show();
        Application->ProcessMessages();
        // Positions in the menu bar are reliable only once the window has been shown and its
        // events processed, so this must follow both steps above.
        const QRect barItem = bar->actionGeometry(option->Action());
        const QPoint optionAt = bar->mapTo(form->Widget(), barItem.bottomLeft() + QPoint(0, 1));
        // The submenu needs its final size first, because both its width and the place of the
        // preview item in it are read next.
        option->SubMenu()->ensurePolished();
        option->SubMenu()->adjustSize();
        const QRect item = option->SubMenu()->actionGeometry(preview->Action());
        // Overlaps the parent menu by three pixels, as a cascading menu does. With a menu 200 wide
        // and the item at top 40, the submenu starts at 197, 37 from the parent's corner.
        const QPoint previewAt = optionAt + QPoint(option->SubMenu()->width() - 3, item.top() - 3);
        form->Hide();
        return WithOpenMenus(*form, {{option->SubMenu(), optionAt}, {preview->SubMenu(), previewAt}});
    });
    RegisterScreenshotWindow("batch-popup-menu", [] {
        std::unique_ptr<TMainForm> main = DemoWindow();
        TBatchEncodeForm* window = main->BatchForm();
        const char* names[] = {"/home/user/video/first.mpg", "/home/user/video/second.mpg",
                               "/home/user/video/third.mpg"};
        for (int i = 0; i < 3; ++i) {
            TMPEGEncodeJob job;
            job.Assign(main->CurrentJob());
            job.OutputFileName = names[i];
            window->AddJob(job);
        }
        window->List().Items(0).Encoded = true;
        window->List().Items(0).InformationText = "Succeeded";
        // The item's fields were changed directly in the list, so the view is filled again to show
        // them. The row can be selected only after that.
        window->FillView();
        window->JobListBox->Items().Item(1)->SetSelected(true);
        // The menu is drawn, not opened, so its popup handler has to be called by hand.
        window->PopupMenuPopup();
        window->ListEditOutput->Click();
        window->Show();
        Application->ProcessMessages();
        const TRect row = window->JobListBox->ItemRect(window->JobListBox->Items().Item(1));
        // Places the menu at the lower edge of the selected row, 120 pixels in, converted from the
        // list box's coordinates to the window's.
        const QPoint at = window->JobListBox->Widget()->mapTo(window->Widget(), QPoint(row.Left + 120, row.Bottom));
        window->Hide();
        auto picture = WithOpenMenus(*window, {{window->PopupMenu->Menu(), at}});
        // The batch window belongs to main, so main may go only after the picture has been made.
        // The returned form holds its own copy and does not depend on either.
        main.reset();
        return picture;
    });
    RegisterScreenshotWindow("main-window", [] { return std::unique_ptr<TForm>(DemoWindow().release()); });
    RegisterScreenshotWindow("main-window-encoding", [] {
        std::unique_ptr<TMainForm> form = DemoWindow();
        form->SetEncodingState(true);
        // The gauge maximum and the label use the same total; 96 of 150 frames shows as 64
        // percent.
        form->FrameCount = 150;
        form->StreamProgressGauge->SetMaxValue(150);
        form->StreamProgressGauge->SetProgress(96);
        form->StreamProgressLabel->SetCaption("96/150");
        form->ProcessTimeLabel->SetCaption(FormatTimeSpan(3600, 1));
        form->LeftTimeLabel->SetCaption(FormatTimeSpan(3600, 1));
        form->SrcTimeLabel->SetCaption(FormatTimeSpan(3600, 3));
        form->SetStatusText("Outputting file /home/user/video/demo.mpg ...");
        // Colour bars stand for the picture the encoder last handed over.
        const int width = 720, height = 480;
        std::vector<uint8_t> bars(static_cast<size_t>(width) * height * 3);
        const uint8_t colours[7][3] = {{192, 192, 192}, {0, 192, 192}, {192, 192, 0}, {0, 192, 0},
                                       {192, 0, 192}, {0, 0, 192}, {192, 0, 0}};
        // Same rule as in ColourBars: column 360 gives 360 * 7 / 720 = 3, the green bar.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                std::copy(colours[x * 7 / width], colours[x * 7 / width] + 3, &bars[(static_cast<size_t>(y) * width + x) * 3]);
        form->ApplyPreviewSize(false, width, height);
        form->OutputViewBox->SetPictureBGR(width, height, 24, bars.data(), width * 3);
        return std::unique_ptr<TForm>(form.release());
    });
    RegisterScreenshotWindow("batch-window", [] {
        std::unique_ptr<TMainForm> main = DemoWindow();
        TBatchEncodeForm* window = main->BatchForm();
        const char* names[] = {"/home/user/video/first.mpg", "/home/user/video/second.mpg",
                               "/home/user/video/third.mpg"};
        for (int i = 0; i < 3; ++i) {
            TMPEGEncodeJob job;
            job.Assign(main->CurrentJob());
            job.OutputFileName = names[i];
            window->AddJob(job);
        }
        window->List().Items(0).Encoded = true;
        window->List().Items(0).InformationText = "Succeeded";
        window->List().Items(1).Working = true;
        window->List().Items(1).InformationText = "Working";
        window->FillView();
        // Called after the rows are filled. The window must then be released from main, which is
        // destroyed when this function returns and would otherwise take the window with it.
        window->ShowRunning();
        // The window only calls its main window from Run and Stop, which a picture never presses.
        return std::unique_ptr<TForm>(main->ReleaseBatchForm());
    });
}

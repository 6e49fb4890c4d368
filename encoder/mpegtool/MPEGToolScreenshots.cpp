// The tools window's five pages and the merge item editor, filled as a user would have them,
// for the screenshot program.
#include "encoder/mpegtool/MPEGToolScreenshots.h"

#include <vector>

#include "encoder/mpegtool/MPEGToolForm.h"
#include "encoder/mpegtool/MPEGTool_BindItemEditForm.h"
#include "platform/forms/Screenshots.h"

namespace {

// Adds one row and gives it a heap copy of the record. The row holds a plain pointer, so the
// record outlives this call, and page handlers such as Bind_EditItemButtonClick cast it back to
// TMPEGListItem.
void AddEntry(TListView* list, TMPEGListItem record, const std::string& caption,
              std::vector<std::string> columns, bool checked = false) {
    TListItem* item = list->Items().Add();
    item->SetData(new TMPEGListItem(std::move(record)));
    item->SetCaption(caption);
    item->SetSubItems(std::move(columns));
    if (checked) item->SetChecked(true);
}

// Builds a fresh tools window with one page in front and fills just that page's fields. The rows
// get default records, so their visible text comes entirely from the captions and columns given
// here.
std::unique_ptr<TForm> ToolsPage(int page) {
    auto form = std::make_unique<TMPEGToolForm>(nullptr);
    form->PageControl->SetActivePageIndex(page);
    switch (page) {
        case 0:
            form->Multiplexor_Video->SetText("/home/user/movie/holiday.m2v");
            form->Multiplexor_Audio->SetText("/home/user/movie/holiday.mp2");
            form->SelectStreamType(form->Multiplexor_StreamType, 5);
            form->Multiplexor_Output->SetText("/home/user/movie/holiday.mpg");
            break;
        case 1:
            form->Demultiplexor_Input->SetText("/home/user/movie/holiday.mpg");
            form->Demultiplexor_OutputVideo->SetText("/home/user/movie/holiday.m2v");
            form->Demultiplexor_OutputAudio->SetText("/home/user/movie/holiday.mp2");
            break;
        case 2:
            form->SelectStreamType(form->MultiplexorEx_StreamType, 5);
            AddEntry(form->MultiplextorEx_List, {}, "holiday.mpg",
                     {"MPEG-2 Video 720x480 29.97fps 8000 kbps"});
            AddEntry(form->MultiplextorEx_List, {}, "holiday.mpg",
                     {"MPEG-1 Audio Layer-2 48000 Hz 224 kbps Stereo"});
            AddEntry(form->MultiplextorEx_List, {}, "commentary.ac3",
                     {"Dolby Digital 48000 Hz 192 kbps"});
            form->MultiplexorEx_Output->SetText("/home/user/movie/holiday-2.mpg");
            break;
        case 3:
            form->DemultiplexorEx_Input->SetText("/home/user/movie/holiday.mpg");
            AddEntry(form->DemultiplextorEx_List, {}, "video_stream 0x00",
                     {"MPEG-2 Video 720x480 29.97fps 8000 kbps"}, true);
            AddEntry(form->DemultiplextorEx_List, {}, "audio_stream 0x00",
                     {"MPEG-1 Audio Layer-2 48000 Hz 224 kbps Stereo"}, true);
            AddEntry(form->DemultiplextorEx_List, {}, "audio_stream 0x01",
                     {"MPEG-1 Audio Layer-2 48000 Hz 128 kbps Mono"}, true);
            // Left unchecked, unlike the rows above, so that the picture shows both states of the
            // check box.
            AddEntry(form->DemultiplextorEx_List, {}, "padding_stream", {""});
            break;
        // Takes page 4, the last index that RegisterMPEGToolScreenshots passes.
        default:
            form->SelectStreamType(form->Bind_StreamType, 5);
            AddEntry(form->Bind_List, {}, "/home/user/movie/part1.mpg", {"00:00.00", "12:30.50"});
            AddEntry(form->Bind_List, {}, "/home/user/movie/part2.mpg", {"01:05.20", ""});
            AddEntry(form->Bind_List, {}, "/home/user/movie/part3.mpg", {"00:00.00", ""});
            form->Bind_Output->SetText("/home/user/movie/joined.mpg");
            break;
    }
    return form;
}

}  // namespace

void RegisterMPEGToolScreenshots() {
    const char* const names[] = {"simple-multiplex", "simple-demultiplex", "multiplex",
                                 "demultiplex", "merge"};
    // The name is built now, while the window is built later when the callback runs. Hence page is
    // captured by value: a reference would outlive the loop variable.
    for (int page = 0; page < 5; ++page)
        RegisterScreenshotWindow(std::string("mpeg-tools-") + names[page],
                                 [page] { return ToolsPage(page); });
    RegisterScreenshotWindow("merge-item-edit", []() -> std::unique_ptr<TForm> {
        auto form = std::make_unique<TMPEGTool_BindItemEditForm>(nullptr);
        // Shown as the merge page fills it; the file does not exist, so the preview below is
        // drawn by hand and the error box never comes (the window is not kept open).
        form->FileName = "/home/user/movie/part1.mpg";
        // The window's own FormShow loads these two into the time fields. A negative end time
        // stands for the end of the file and is displayed as the "(Last)" text.
        form->StartTime = 65.2;
        form->EndTime = -1;
        // Raised so that the track bar's change handler ignores these assignments, the same
        // convention the editor follows itself. The values survive FormShow because OpenPreview
        // touches the track bar only after the file has opened.
        ++form->UpdateDepth;
        form->TrackBar->SetEnabled(true);
        form->TrackBar->SetMax(1500);
        form->TrackBar->SetSelStart(163);
        form->TrackBar->SetSelEnd(1500);
        form->TrackBar->SetPosition(410);
        --form->UpdateDepth;
        form->TimeLabel->SetCaption("00:00:16");
        // The editor creates these buttons disabled and enables them only once a preview graph is
        // ready, which does not happen here.
        for (TControl* c : std::initializer_list<TControl*>{form->PlayButton, form->PauseButton,
                                                            form->SelStartButton,
                                                            form->SelEndButton})
            c->SetEnabled(true);
        // Colour bars stand in for a picture of the file.
        constexpr int kWidth = 320, kHeight = 240;
        const uint32_t bars[] = {0xC0C0C0, 0xC0C000, 0x00C0C0, 0x00C000,
                                 0xC000C0, 0xC00000, 0x0000C0, 0x101010};
        std::vector<uint32_t> pixels(kWidth * kHeight);
        // Each of the eight bars is 320 / 8 = 40 pixels wide: x = 39 gives 39 * 8 / 320 = 0, x =
        // 40 gives 1 and x = 319 gives 7, so the index stays inside the table.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) pixels[y * kWidth + x] = bars[x * 8 / kWidth];
        // The stride is in bytes, four for each pixel. The picture control copies the rows before
        // returning, so the local vector may go away afterwards.
        form->ShowPreviewPicture(reinterpret_cast<const uint8_t*>(pixels.data()), kWidth, kHeight,
                                 kWidth * 4);
        return form;
    });
}

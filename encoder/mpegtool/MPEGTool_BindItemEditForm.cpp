/*
 * Edits the start and end time of one merge item next to a playable preview. FormShow loads the
 * times and opens a DirectShow-style graph; the track bar, the time fields and the player buttons
 * then keep each other and the graph in step. The track bar counts frames while the fields and the
 * graph use seconds, with FrameDuration converting between them. UpdateDepth above zero marks
 * changes made by the code, which the change handlers must ignore. The graph pointers are null
 * whenever no preview is open, and the handlers test them, so the times can be edited without one.
 */
#include "encoder/mpegtool/MPEGTool_BindItemEditForm.h"

#include <QImage>
#include <QMetaObject>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <mutex>

#include "Library/app/AppUtl.h"
#include "Library/core/FrameRate.h"
#include "Library/demux/MPEGDemultiplexerStream.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/controls/DialogKeys.h"
#include "encoder/mpegtool/MPEGToolForm.h"

// The window's own texts; a named namespace keeps them apart from the other files' texts.
namespace bind_item_text {
VR_RESOURCESTRING(SCouldNotInitialize, 4900,
                  u"Could not initialize DirectShow. (0x%.8x)\r\rDetail : %s");
VR_RESOURCESTRING(SCouldNotOpen, 4901,
                  u"Could not open this file with DirectShow. (0x%.8x)\r\rDetail : %s");
VR_RESOURCESTRING(SCouldNotGetLength, 4902,
                  u"Could not obtain the length of the movie with DirectShow. (0x%.8x)\r\rDetail "
                  u": %s");
VR_RESOURCESTRING(SErrorCaption, 4903, u"Error");
VR_RESOURCESTRING(SLast, 4904, u"(Last)");
VR_RESOURCESTRING(SUnknownError, 4905, u"不明なエラー");
}  // namespace bind_item_text

namespace {

// A glyph of the player buttons: 0 play, 1 pause, 2 previous frame, 3 next frame.
QImage PlayerGlyph(int kind) {
    QImage image(12, 12, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    switch (kind) {
        case 0:
            painter.drawPolygon(QPolygon({QPoint(3, 1), QPoint(10, 6), QPoint(3, 11)}));
            break;
        case 1:
            painter.drawRect(2, 1, 3, 10);
            painter.drawRect(7, 1, 3, 10);
            break;
        case 2:
            painter.drawRect(1, 1, 2, 10);
            painter.drawPolygon(QPolygon({QPoint(10, 1), QPoint(4, 6), QPoint(10, 11)}));
            break;
        default:
            painter.drawRect(9, 1, 2, 10);
            painter.drawPolygon(QPolygon({QPoint(2, 1), QPoint(8, 6), QPoint(2, 11)}));
            break;
    }
    return image;
}

// Play and Pause are put in one group, so pressing one releases the other. The handlers rely on
// this and read Down() of the two buttons as the player's state.
void SetStyle(TSpeedButton* button, int glyph, int group, const char* hint) {
    button->SetFlat(true);
    button->SetGroupIndex(group);
    button->SetGlyph(PlayerGlyph(glyph));
    button->SetHint(hint);
    button->SetShowHint(true);
}

}  // namespace

// The child that fills the preview panel: keeps the graph's last picture and hands the graph's
// calls from its playing thread to the interface thread.
class TPreviewPicture : public TPaintBox, public IPreviewWindowHost {
  public:
    TPreviewPicture(TMPEGTool_BindItemEditForm* form) : TPaintBox(form), form_(form) {}

    // Takes a picture from the graph's thread, so the image is changed only under the lock that
    // Paint and Picture also take.
    void ShowPicture(const uint8_t* pixels, int width, int height, int stride) override {
        {
            std::lock_guard lock(lock_);
            // The image is allocated again only when the size changes; pictures of the same size
            // overwrite the old one in place.
            if (image_.width() != width || image_.height() != height)
                image_ = QImage(width, height, QImage::Format_RGB32);
            // Copied row by row because the source stride may differ from the length of the
            // image's own lines. The offset is computed in ptrdiff_t, so a large picture cannot
            // overflow int and a negative stride works too.
            for (int y = 0; y < height; ++y)
                std::memcpy(image_.scanLine(y), pixels + std::ptrdiff_t(y) * stride,
                            size_t(width) * 4);
        }
        // A widget may be repainted only from the interface thread, so the update is queued to it.
        // The lock is already released here, and Qt drops the queued call if the widget is
        // destroyed first.
        QMetaObject::invokeMethod(Widget(), [w = Widget()] { w->update(); }, Qt::QueuedConnection);
    }
    void PostGraphMessage(LONG message, LONG_PTR) override {
        if (message != WM_GRAPHNOTIFY) return;
        // Queued for the same reason: WMGraphNotify touches buttons and the track bar. It may
        // therefore run after the graph was released, which is why it checks MediaEvent first.
        QMetaObject::invokeMethod(Widget(), [form = form_] { form->WMGraphNotify(); },
                                  Qt::QueuedConnection);
    }
    void Paint(TCanvas& canvas) override {
        std::lock_guard lock(lock_);
        canvas.Brush.Color = clBlack;
        canvas.FillRect(Rect(0, 0, Width(), Height()));
        // Until the first picture arrives only the black background is drawn.
        if (!image_.isNull()) canvas.StretchDraw(Rect(0, 0, Width(), Height()), image_);
    }
    QImage Picture() {
        std::lock_guard lock(lock_);
        // QImage shares its pixels between ordinary copies. A deep copy made under the lock gives
        // the caller pixels that a later ShowPicture cannot change.
        return image_.copy();
    }

  private:
    TMPEGTool_BindItemEditForm* form_;
    std::mutex lock_;
    QImage image_;
};

TMPEGTool_BindItemEditForm::TMPEGTool_BindItemEditForm(TComponent* owner) : TForm(owner) {
    SetName("MPEGTool_BindItemEditForm");
    SetCaption("Edit merge item");
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetHelpContext(12);
    SetClientWidth(502);
    SetClientHeight(415);

    const auto label = [this](const char* name, const char* caption, int left, int top) {
        auto* l = new TLabel(this);
        l->SetName(name);
        l->SetParent(this);
        l->SetCaption(caption);
        l->SetLeft(left);
        l->SetTop(top);
        return l;
    };
    TLabel* fileLabel = label("FileNameLabel", "&File name:", 8, 12);
    FileNameEdit = new TEdit(this);
    FileNameEdit->SetName("FileNameEdit");
    FileNameEdit->SetParent(this);
    FileNameEdit->SetBounds(80, 8, 414, 21);
    FileNameEdit->SetReadOnly(true);
    FileNameEdit->SetColor(clBtnFace);
    fileLabel->SetFocusControl(FileNameEdit);

    TLabel* rangeLabel = label("RangeLabel", "&Range:", 8, 42);
    const auto timeEdit = [this](const char* name, int left) {
        auto* edit = new TQySpinEdit(this);
        edit->SetName(name);
        edit->SetParent(this);
        edit->SetBounds(left, 38, 130, 21);
        edit->SetAlignment(taCenter);
        edit->SetAlignValue(true);
        edit->SetCanFloatValue(true);
        edit->SetIncrement(1);
        edit->SetMaxValue(10000000);
        // A numeric field would not take a colon, but these fields show and parse times.
        edit->OnIsValidChar = [](TObject*, char16_t key, bool& valid) {
            if (key == u':') valid = true;
        };
        edit->OnKeyDown = [this](TObject* s, WORD& k, TShiftState sh) { EditKeyDown(s, k, sh); };
        return edit;
    };
    StartTimeEdit = timeEdit("StartTimeEdit", 80);
    rangeLabel->SetFocusControl(StartTimeEdit);
    TLabel* toLabel = label("ToLabel", "to", 210, 42);
    toLabel->SetAutoSize(false);
    toLabel->SetBounds(210, 42, 20, 13);
    toLabel->SetAlignment(taCenter);
    EndTimeEdit = timeEdit("EndTimeEdit", 232);
    // Lets the field hold -1, the value that means "up to the end of the file". The start field
    // has no such value.
    EndTimeEdit->SetMinValue(-1);
    StartTimeEdit->OnGetText = [](TObject*, long double value, std::string& text) {
        text = FormatTimeSpanFrac(60, value);
    };
    StartTimeEdit->OnGetValue = [](TObject*, const std::string& text, long double& value) {
        value = ParseTimeSpan(text);
    };
    // The colour is set along with the text on each call, so the field turns grey for the end
    // marker and back to normal once a real time is entered.
    EndTimeEdit->OnGetText = [this](TObject*, long double value, std::string& text) {
        if (value >= 0) {
            EndTimeEdit->Font().SetColor(clWindowText);
            text = FormatTimeSpanFrac(60, value);
        } else {
            EndTimeEdit->Font().SetColor(clGrayText);
            text = LoadResString(bind_item_text::SLast);
        }
    };
    EndTimeEdit->OnGetValue = [](TObject*, const std::string& text, long double& value) {
        const std::string last = LoadResString(bind_item_text::SLast);
        // The lengths are compared first because std::equal reads as many characters from the
        // second text as the first one has. The cast to unsigned char is needed because tolower is
        // undefined for negative values.
        const bool isLast = text.size() == last.size() &&
                            std::equal(text.begin(), text.end(), last.begin(), [](char a, char b) {
                                return std::tolower(static_cast<unsigned char>(a)) ==
                                       std::tolower(static_cast<unsigned char>(b));
                            });
        value = isLast ? -1 : ParseTimeSpan(text);
    };
    StartTimeEdit->OnChange = [this](TObject* s) { StartTimeEditChange(s); };
    EndTimeEdit->OnChange = [this](TObject* s) { EndTimeEditChange(s); };

    PreviewPanel = new TPanel(this);
    PreviewPanel->SetName("PreviewPanel");
    PreviewPanel->SetParent(this);
    PreviewPanel->SetBounds(89, 68, 324, 244);
    PreviewPanel->SetBevelOuter(bvNone);
    PreviewPanel->SetCaption("");
    picture_ = new TPreviewPicture(this);
    picture_->SetName("PreviewPicture");
    picture_->SetParent(PreviewPanel);
    picture_->SetAlign(alClient);

    TrackBar = new TQyTrackBar(this);
    TrackBar->SetName("TrackBar");
    TrackBar->SetParent(this);
    TrackBar->SetBounds(8, 318, 486, 30);
    TrackBar->SetPageSize(100);
    TrackBar->SetTickStyle(tsManual);
    // Stays disabled until OpenPreview knows the length of the movie.
    TrackBar->SetEnabled(false);
    TrackBar->OnChange = [this](TObject* s) { TrackBarChange(s); };
    TrackBar->OnKeyPress = [this](TObject* s, char16_t& k) { TrackBarKeyPress(s, k); };

    TimeLabel = label("TimeLabel", "", 12, 356);
    const auto speedButton = [this](const char* name, int left) {
        auto* button = new TSpeedButton(this);
        button->SetName(name);
        button->SetParent(this);
        button->SetBounds(left, 352, 23, 22);
        return button;
    };
    PlayButton = speedButton("PlayButton", 150);
    SetStyle(PlayButton, 0, 1, "Play");
    PlayButton->SetEnabled(false);
    PlayButton->OnClick = [this](TObject* s) { PlayButtonClick(s); };
    PauseButton = speedButton("PauseButton", 174);
    SetStyle(PauseButton, 1, 1, "Pause");
    PauseButton->SetEnabled(false);
    // The player starts as paused; the handlers test this button's state before they pause the
    // graph.
    PauseButton->SetDown(true);
    PauseButton->OnClick = [this](TObject* s) { PauseButtonClick(s); };
    PrevFrameButton = speedButton("PrevFrameButton", 206);
    SetStyle(PrevFrameButton, 2, 2, "Previous frame");
    // Lets both buttons of the group be up, so that the click handler can release the pressed one.
    // The tag holds the step in frames, -1 here and 1 for the next button.
    PrevFrameButton->SetAllowAllUp(true);
    PrevFrameButton->SetTag(-1);
    PrevFrameButton->OnClick = [this](TObject* s) { PrevForwFrameButtonClick(s); };
    NextFrameButton = speedButton("NextFrameButton", 230);
    SetStyle(NextFrameButton, 3, 2, "Next frame");
    NextFrameButton->SetAllowAllUp(true);
    NextFrameButton->SetTag(1);
    NextFrameButton->OnClick = [this](TObject* s) { PrevForwFrameButtonClick(s); };

    const auto button = [this](const char* name, const char* caption, int left, int top, int w) {
        auto* b = new TButton(this);
        b->SetName(name);
        b->SetParent(this);
        b->SetCaption(caption);
        b->SetBounds(left, top, w, 25);
        return b;
    };
    SelStartButton = button("SelStartButton", "{", 266, 350, 28);
    SelStartButton->SetEnabled(false);
    SelStartButton->OnClick = [this](TObject* s) { SelStartButtonClick(s); };
    // The selection buttons share the track bar's keys, so the shortcuts go on working when one of
    // these buttons has the focus.
    SelStartButton->OnKeyPress = [this](TObject* s, char16_t& k) { TrackBarKeyPress(s, k); };
    SelEndButton = button("SelEndButton", "}", 298, 350, 28);
    SelEndButton->SetEnabled(false);
    SelEndButton->OnClick = [this](TObject* s) { SelEndButtonClick(s); };
    SelEndButton->OnKeyPress = [this](TObject* s, char16_t& k) { TrackBarKeyPress(s, k); };
    OKButton = button("OKButton", "OK", 336, 382, 75);
    OKButton->SetDefault(true);
    OKButton->OnClick = [this](TObject* s) { OKButtonClick(s); };
    CancelButton = button("CancelButton", "Cancel", 419, 382, 75);
    CancelButton->SetCancel(true);
    // Cancel closes the window without passing through OKButtonClick, so StartTime and EndTime
    // keep the values they were opened with.
    CancelButton->SetModalResult(mrCancel);

    TimeTimer = new TTimer(this);
    TimeTimer->SetName("TimeTimer");
    TimeTimer->SetInterval(200);
    // Can fire while no graph is open, so its handler begins with a null check.
    TimeTimer->OnTimer = [this](TObject* s) { TimeTimerTimer(s); };
    StartupTimer = new TTimer(this);
    StartupTimer->SetName("StartupTimer");
    StartupTimer->SetEnabled(false);
    StartupTimer->SetInterval(500);
    StartupTimer->OnTimer = [this](TObject* s) { StartupTimerTimer(s); };

    SetActiveControl(StartTimeEdit);
    OnShow = [this](TObject* s) { FormShow(s); };
    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
    SetEditsCharset({FileNameEdit});
    // Remembered because CoUninitialize has to be called once for each successful CoInitialize and
    // not after a failed one.
    comInitialized_ = SUCCEEDED(CoInitialize(nullptr));
}

// The graph must go before CoUninitialize, since its interfaces may not be used after that.
// Exceptions are swallowed because one leaving a destructor would end the program.
TMPEGTool_BindItemEditForm::~TMPEGTool_BindItemEditForm() {
    try {
        ReleaseGraph();
    } catch (...) {
        // Releasing never stops the window from going.
    }
    if (comInitialized_) CoUninitialize();
}

// Truncates to the frame that contains the time: 2.5 s at 0.04 s for each frame is 62.5, so frame
// 62.
int32_t TMPEGTool_BindItemEditForm::FrameOf(long double seconds) const {
    return static_cast<int32_t>(std::trunc(seconds / static_cast<long double>(FrameDuration)));
}

// The code only decides whether there is a text at all; the words come from the last error the
// preview recorded, or a general text if that is empty.
std::string TMPEGTool_BindItemEditForm::GetSystemErrorText(HRESULT code) {
    if (SUCCEEDED(code)) return {};
    std::string text = dshow::LastPreviewErrorText();
    if (text.empty()) text = LoadResString(bind_item_text::SUnknownError);
    // Removes every trailing line break, so "Failed\r\n\r\n" becomes "Failed".
    while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
        text.resize(text.size() - 2);
    return text;
}

void TMPEGTool_BindItemEditForm::FormShow(TObject*) {
    // A usable value in case OpenPreview fails before it has read the real frame rate: FrameOf
    // divides by it, and the time fields still call FrameOf without a preview.
    FrameDuration = 1.0;
    ++UpdateDepth;
    FileNameEdit->SetText(FileName);
    StartTimeEdit->SetFloatValue(StartTime);
    EndTimeEdit->SetFloatValue(EndTime);
    --UpdateDepth;
    {
        TWaitCursor wait;
        try {
            OpenPreview();
        } catch (const Exception& e) {
            // A failed preview does not stop the editing. The message is kept for
            // StartupTimerTimer, and releasing the graph clears the pointers that were already
            // obtained, so the handlers see no half-open preview.
            ErrorText = e.what();
            ReleaseGraph();
        }
    }
    // The error box waits for this timer, so it appears after the window has been shown and not
    // during FormShow.
    StartupTimer->SetEnabled(true);
}

// Opens the file twice: first with the demultiplexer for the frame rate, then with the graph for
// playing. Most failures throw to FormShow, which releases whatever was set up; a missing length
// or event window is tolerated.
void TMPEGTool_BindItemEditForm::OpenPreview() {
    {
        auto stream = TMPEGDemultiplexerStream::CreateFromFile(Utf8ToWide(FileName), false, 0,
                                                               stream_kind::kMPEGVideo);
        VideoInfo = stream->Info().Video;
    }
    // At 25 frames a second this is 0.04 s. It has to be known before the track bar is filled
    // below, because the positions there are frame numbers.
    FrameDuration = 1.0 / static_cast<double>(GetFrameRate(static_cast<uint32_t>(VideoInfo.FrameRate)));
    dshow::RegisterPreviewGraph();
    HRESULT hr = CoCreateInstance(CLSID_PreviewGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, Graph.OutVoid());
    if (FAILED(hr))
        throw Exception(Format(LoadResString(bind_item_text::SCouldNotInitialize),
                               {static_cast<uint32_t>(hr), GetSystemErrorText(hr)}));
    // Fills one of the differently typed interface pointers. These four are required, so a missing
    // one throws and ends the preview.
    const auto query = [this](auto& target, REFIID iid) {
        if (FAILED(Graph->QueryInterface(iid, target.OutVoid())))
            throw Exception("No such interface: " + GUIDToString(iid));
    };
    query(MediaControl, IID_IMediaControl);
    query(MediaEvent, IID_IMediaEvent);
    query(VideoWindow, IID_IVideoWindow);
    query(MediaPosition, IID_IMediaPosition);
    const std::u16string wideName = Utf8ToWide(FileName);
    hr = Graph->RenderFile(wideName.c_str(), nullptr);
    if (FAILED(hr))
        throw Exception(Format(LoadResString(bind_item_text::SCouldNotOpen),
                               {static_cast<uint32_t>(hr), GetSystemErrorText(hr)}));
    // Decoders may leave the floating-point state changed: back to the defaults (every
    // exception masked, round to nearest).
    std::fesetenv(FE_DFL_ENV);
    // The pointer is first converted to the host interface and only then to an integer. The
    // picture control has two base classes, so the interface part can lie at another address than
    // the object, and casting the object directly could pass a wrong pointer.
    VideoWindow->put_Owner(reinterpret_cast<OAHWND>(static_cast<IPreviewWindowHost*>(picture_)));
    LONG style = 0;
    VideoWindow->get_WindowStyle(&style);
    // Clears only the bits of the mask and keeps the rest of the style that was just read.
    VideoWindow->put_WindowStyle(style & ~LONG(0x00C40000));
    VideoWindow->put_Top(0);
    VideoWindow->put_Left(0);
    VideoWindow->put_Width(PreviewPanel->ClientWidth());
    VideoWindow->put_Height(PreviewPanel->ClientHeight());
    double duration = 0;
    hr = MediaPosition->get_Duration(&duration);
    // Not fatal: the message is stored, the track bar gets a length of 0, and the rest of the
    // set-up goes on.
    if (FAILED(hr)) {
        ErrorText = Format(LoadResString(bind_item_text::SCouldNotGetLength),
                           {static_cast<uint32_t>(hr), GetSystemErrorText(hr)});
        duration = 0;
    }
    MediaControl->Pause();
    // Asks the graph to announce its events through PostGraphMessage. If that fails the pointer is
    // cleared, and TimeTimerTimer takes the null pointer as the sign to poll for events instead.
    if (SUCCEEDED(Graph->QueryInterface(IID_IMediaEventEx, MediaEventEx.OutVoid())) &&
        FAILED(MediaEventEx->SetNotifyWindow(
            reinterpret_cast<OAHWND>(static_cast<IPreviewWindowHost*>(picture_)), WM_GRAPHNOTIFY,
            0)))
        MediaEventEx = {};
    // MediaControl and MediaPosition are set by now, so without this TrackBarChange would treat
    // the assignments below as moves by the user and seek the graph.
    ++UpdateDepth;
    TrackBar->SetEnabled(true);
    // Whole frames only: 10.5 s at 0.04 s each is 262.5, giving a maximum of 262. This comes
    // before the selection and the position, which refer to that range.
    TrackBar->SetMax(static_cast<int32_t>(std::trunc(duration / FrameDuration)));
    TrackBar->SetSelStart(FrameOf(StartTime));
    // A negative end time selects up to the last position.
    TrackBar->SetSelEnd(EndTime >= 0 ? FrameOf(EndTime) : TrackBar->Max());
    TrackBar->SetPosition(TrackBar->SelStart());
    --UpdateDepth;
    TrackBar->SetFocus();
    for (TControl* c : std::initializer_list<TControl*>{PlayButton, PauseButton, SelStartButton,
                                                        SelEndButton})
        c->SetEnabled(true);
    PauseButton->SetDown(true);
}

// Releases the graph as soon as the window closes. The destructor calls ReleaseGraph again, which
// then finds only null pointers.
void TMPEGTool_BindItemEditForm::FormClose(TObject*, TCloseAction&) { ReleaseGraph(); }

void TMPEGTool_BindItemEditForm::StartupTimerTimer(TObject*) {
    StartupTimer->SetEnabled(false);
    if (!ErrorText.empty())
        ShowMessageDlg(nullptr, ErrorText, LoadResString(bind_item_text::SErrorCaption),
                       MsgDlgButtons({mbOK}), mtError);
}

void TMPEGTool_BindItemEditForm::TimeTimerTimer(TObject*) {
    if (!MediaPosition) return;
    double t = 0;
    if (SUCCEEDED(MediaPosition->get_CurrentPosition(&t))) {
        TimeLabel->SetCaption(FormatTimeSpan(3600, std::trunc(t)));
        // The track bar follows the graph only while playing. UpdateDepth is raised because
        // TrackBarChange would otherwise seek and pause the playback at every tick.
        if (PlayButton->Down()) {
            ++UpdateDepth;
            TrackBar->SetPosition(FrameOf(t));
            --UpdateDepth;
        }
    }
    // Without event notification this timer is what notices the end of the movie.
    if (!MediaEventEx) WMGraphNotify();
}

void TMPEGTool_BindItemEditForm::WMGraphNotify() {
    if (!MediaEvent) return;
    LONG code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    // Takes all waiting events, since one notification may stand for several; the timeout of 0
    // makes the call fail at once when none is left. The pointer is tested again on each pass.
    while (MediaEvent && SUCCEEDED(MediaEvent->GetEvent(&code, &param1, &param2, 0))) {
        MediaEvent->FreeEventParams(code, param1, param2);
        if (code == EC_COMPLETE || code == EC_USERABORT) {
            if (!PauseButton->Down()) PauseButtonClick(PauseButton);
            // Comes after the pause, which moves the track bar to the position the graph reports.
            // Ending exactly on the maximum matters because PlayButtonClick compares with it to
            // decide whether to start over.
            if (code == EC_COMPLETE) TrackBar->SetPosition(TrackBar->Max());
        }
    }
}

void TMPEGTool_BindItemEditForm::PlayButtonClick(TObject*) {
    if (!MediaControl) return;
    // Needed for the space key, which calls this handler without a click on the button.
    PlayButton->SetDown(true);
    if (TrackBar->Position() == TrackBar->Max()) {
        MediaPosition->put_CurrentPosition(0);
        // The Play button is already down here, so an unguarded move of the track bar would make
        // TrackBarChange pause the graph again.
        ++UpdateDepth;
        TrackBar->SetPosition(0);
        --UpdateDepth;
    }
    MediaControl->Run();
}

// Pauses first and then reads the position, so the track bar shows where the graph stopped and not
// the value of the last timer tick.
void TMPEGTool_BindItemEditForm::PauseButtonClick(TObject*) {
    if (!MediaControl) return;
    PauseButton->SetDown(true);
    MediaControl->Pause();
    double t = 0;
    if (SUCCEEDED(MediaPosition->get_CurrentPosition(&t))) {
        ++UpdateDepth;
        TrackBar->SetPosition(FrameOf(t));
        --UpdateDepth;
    }
}

void TMPEGTool_BindItemEditForm::PrevForwFrameButtonClick(TObject* sender) {
    auto* button = static_cast<TSpeedButton*>(sender);
    button->SetDown(false);
    // Deliberately not guarded by UpdateDepth: the change goes through TrackBarChange, which seeks
    // the graph to the new frame and pauses it if it was playing.
    TrackBar->SetPosition(TrackBar->Position() + static_cast<int>(button->Tag()));
}

void TMPEGTool_BindItemEditForm::SelStartButtonClick(TObject*) {
    if (!MediaPosition) return;
    ++UpdateDepth;
    double t = 0;
    // While playing, the track bar can lag behind by one timer interval of 200 ms, so the graph is
    // asked for the position. When paused, or if that call fails, the track bar's position is
    // used.
    const int32_t frame = PlayButton->Down() && SUCCEEDED(MediaPosition->get_CurrentPosition(&t))
                              ? FrameOf(t)
                              : TrackBar->Position();
    TrackBar->SetSelStart(frame);
    // Reads the value back from the track bar, so the field shows what the bar accepted. The
    // raised UpdateDepth keeps StartTimeEditChange from pausing and seeking in response.
    StartTimeEdit->SetFloatValue(TimeOf(TrackBar->SelStart()));
    --UpdateDepth;
}

void TMPEGTool_BindItemEditForm::SelEndButtonClick(TObject*) {
    if (!MediaPosition) return;
    ++UpdateDepth;
    double t = 0;
    const int32_t frame = PlayButton->Down() && SUCCEEDED(MediaPosition->get_CurrentPosition(&t))
                              ? FrameOf(t)
                              : TrackBar->Position();
    TrackBar->SetSelEnd(frame);
    // An end on the last position is stored as -1, meaning the end of the file. With a maximum of
    // 1500, position 1500 gives -1 and 1499 gives the time of frame 1499.
    EndTimeEdit->SetFloatValue(TrackBar->SelEnd() == TrackBar->Max() ? -1
                                                                    : TimeOf(TrackBar->SelEnd()));
    --UpdateDepth;
}

void TMPEGTool_BindItemEditForm::TrackBarChange(TObject*) {
    if (!MediaPosition || !MediaControl || UpdateDepth > 0) return;
    // The seek has to come before the pause. PauseButtonClick writes the graph's position back to
    // the track bar, so pausing first would replace the place the user chose with the old one.
    MediaPosition->put_CurrentPosition(static_cast<double>(TimeOf(TrackBar->Position())));
    if (!PauseButton->Down()) PauseButtonClick(PauseButton);
}

void TMPEGTool_BindItemEditForm::StartTimeEditChange(TObject*) {
    if (UpdateDepth > 0) return;
    ++UpdateDepth;
    // Pausing comes first here because it moves the track bar itself; the typed time is applied
    // afterwards and wins.
    if (!PauseButton->Down()) PauseButtonClick(PauseButton);
    TrackBar->SetPosition(FrameOf(StartTimeEdit->FloatValue()));
    TrackBar->SetSelStart(TrackBar->Position());
    // TrackBarChange is held back by UpdateDepth, so the seek is done here. Without a preview only
    // the track bar moves.
    if (MediaPosition)
        MediaPosition->put_CurrentPosition(static_cast<double>(TimeOf(TrackBar->Position())));
    --UpdateDepth;
}

void TMPEGTool_BindItemEditForm::EndTimeEditChange(TObject*) {
    if (UpdateDepth > 0) return;
    ++UpdateDepth;
    if (!PauseButton->Down()) PauseButtonClick(PauseButton);
    const long double value = EndTimeEdit->FloatValue();
    // A negative value, entered as the "(Last)" text, goes to the end of the track bar.
    TrackBar->SetPosition(value >= 0 ? FrameOf(value) : TrackBar->Max());
    TrackBar->SetSelEnd(TrackBar->Position());
    if (MediaPosition)
        MediaPosition->put_CurrentPosition(static_cast<double>(TimeOf(TrackBar->Position())));
    --UpdateDepth;
}

void TMPEGTool_BindItemEditForm::TrackBarKeyPress(TObject*, char16_t& key) {
    switch (key) {
        case u'[':
            SelStartButtonClick(SelStartButton);
            break;
        case u']':
            SelEndButtonClick(SelEndButton);
            break;
        case u' ':
            if (PlayButton->Down())
                PauseButtonClick(PauseButton);
            else
                PlayButtonClick(PlayButton);
            break;
        case u'.':
            PauseButtonClick(PauseButton);
            // Works as a stop key: the graph is paused, and the move to 0 then makes
            // TrackBarChange seek to the beginning.
            TrackBar->SetPosition(0);
            break;
        default:
            return;
    }
    // Marks the key as handled. Keys not listed above return earlier and keep their value for the
    // control's normal processing.
    key = 0;
}

void TMPEGTool_BindItemEditForm::EditKeyDown(TObject*, WORD& key, TShiftState) {
    DialogEditKey(key, OKButton, CancelButton);
}

void TMPEGTool_BindItemEditForm::OKButtonClick(TObject*) {
    // The only place where the edited times reach the fields that the caller reads.
    StartTime = StartTimeEdit->FloatValue();
    EndTime = EndTimeEdit->FloatValue();
    SetModalResult(mrOk);
}

// Stops the graph before letting go of it. It does nothing when no graph is open, so it may be
// called repeatedly.
void TMPEGTool_BindItemEditForm::ReleaseGraph() {
    if (MediaControl) {
        MediaControl->Stop();
        MediaControl->StopWhenReady();
        OAFilterState state = State_Stopped;
        // Stopping may take a while, so this waits up to 30 seconds at a time and asks again until
        // the graph reports the stopped state. A failing GetState ends the wait.
        while (SUCCEEDED(MediaControl->GetState(30000, &state)) && state != State_Stopped) {
            MediaControl->Stop();
            MediaControl->StopWhenReady();
        }
    }
    // Clears every pointer, the graph itself last. The handlers test them for null, so a timer
    // tick or a queued notification that comes later does nothing.
    MediaEventEx = {};
    MediaControl = {};
    MediaEvent = {};
    VideoWindow = {};
    MediaPosition = {};
    Graph = {};
}

QImage TMPEGTool_BindItemEditForm::PreviewImage() const { return picture_->Picture(); }

void TMPEGTool_BindItemEditForm::ShowPreviewPicture(const uint8_t* pixels, int width, int height,
                                                    int stride) {
    // Takes the same path as a picture from the graph, including the copy and the queued repaint.
    picture_->ShowPicture(pixels, width, height, stride);
}

// The merge page's handler that opens this window.
void TMPEGToolForm::Bind_EditItemButtonClick(TObject*) {
    TListItem* item = Bind_List->Selected();
    if (item == nullptr) return;
    // A reference to the record the row points to, so the assignments after the dialog change the
    // list's own data.
    auto& record = *static_cast<TMPEGListItem*>(item->Data());
    TMPEGTool_BindItemEditForm form(nullptr);
    form.FileName = record.FileName;
    form.StartTime = record.StartTime;
    form.EndTime = record.EndTime;
    // Any result but OK leaves the record as it was, since the dialog worked on its own copies of
    // the name and times.
    if (ShowModalOver(this, form) != mrOk) return;
    record.FileName = form.FileName;
    record.StartTime = form.StartTime;
    record.EndTime = form.EndTime;
    // Comes last because the row's text has to be renewed from the changed record.
    RefreshMergeListItem(item);
}

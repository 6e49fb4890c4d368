/*
 * Runs a system encoder and shows its status changes as a list of steps with a gauge, a size and a
 * remaining time. Run gives RunSystemEncoder two callbacks: one calls the caller's RunStep and
 * then sets Running, the other is Progress, which polls the encoder's Status. RunStep receives the
 * form and can add steps of its own; the encoder's steps continue the same list because both go
 * through AddStep and StepCount.
 */
#include "encoder/mpegtool/MPEGTool_MuxForm.h"

#include <QPainter>

#include "Library/mpegtool/MPEGToolMultiplex.h"
#include "Library/mux/SystemEncoder.h"
#include "Library/ui/DialogUtl.h"
#include "platform/win32/Windows.h"

namespace {

// The 16 x 16 pictures of a running step (an arrow) and a finished one (a check mark).
QImage StepPicture(bool finished) {
    QImage image(16, 16, QImage::Format_ARGB32);
    // A new QImage has undefined contents, so it is cleared before drawing on it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (finished) {
        painter.setPen(QPen(QColor(0, 128, 0), 2.5));
        painter.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(7, 12), QPointF(13, 4)}));
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 128));
        painter.drawPolygon(QPolygonF({QPointF(4, 3), QPointF(12, 8), QPointF(4, 13)}));
    }
    return image;
}

}  // namespace

TMPEGTool_MuxForm::TMPEGTool_MuxForm(TComponent* owner) : TMPEGToolProgressFormBase(owner) {
    SetName("MPEGTool_MuxForm");
    SetCaption("Outputting...");
    // The names count from 1 to match StepCount after its increment in AddStep, which finds these
    // controls by name. The rows are 20 pixels apart, the last at 90.
    for (int i = 0; i < 5; ++i) {
        auto* image = new TImage(this);
        image->SetName("ListImage" + std::to_string(i + 1));
        image->SetParent(this);
        image->SetBounds(12, 10 + i * 20, 16, 16);
        image->SetVisible(false);
        ListImages[static_cast<size_t>(i)] = image;
        TLabel* label = MakeLabel(("ListLabel" + std::to_string(i + 1)).c_str(), 34, 10 + i * 20,
                                  360, taLeftJustify);
        label->SetVisible(false);
        ListLabels[static_cast<size_t>(i)] = label;
    }
    // This image and FinishImage stay hidden; they only hold the pictures that AddStep copies into
    // the list.
    RunningImage = new TImage(this);
    RunningImage->SetName("RunningImage");
    RunningImage->SetParent(this);
    RunningImage->SetVisible(false);
    RunningImage->SetPicture(StepPicture(false));
    FinishImage = new TImage(this);
    FinishImage->SetName("FinishImage");
    FinishImage->SetParent(this);
    FinishImage->SetVisible(false);
    FinishImage->SetPicture(StepPicture(true));
    ProgressTimeLabel = MakeLabel("ProgressTimeLabel", 12, 122, 180, taLeftJustify);
    ProgressLabel = MakeLabel("ProgressLabel", 194, 122, 196, taRightJustify);
    ProgressGauge = MakeGauge("ProgressGauge", 12, 142, 378);
    SetUpWindow(402, 229, 188);
    for (TLabel* label : ListLabels) label->Font().SetCharset(GetDefaultCharset());
}

// Marks the current step as finished, then opens the next one. On the first call StepCount is 0
// and no "ListImage0" exists, so nothing is marked.
void TMPEGTool_MuxForm::AddStep(const AnsiString& text) {
    // The images and labels are looked up by name, so a sixth step finds none.
    if (auto* image =
            dynamic_cast<TImage*>(FindComponent("ListImage" + std::to_string(StepCount)))) {
        image->SetVisible(true);
        image->SetPicture(FinishImage->Picture());
    }
    ++StepCount;
    // Cleared before the lookup so that, past the fifth step, SetStepText does nothing instead of
    // overwriting the fifth line.
    CurrentStepLabel = nullptr;
    if (auto* image =
            dynamic_cast<TImage*>(FindComponent("ListImage" + std::to_string(StepCount)))) {
        image->SetVisible(true);
        image->SetPicture(RunningImage->Picture());
    }
    if (auto* label =
            dynamic_cast<TLabel*>(FindComponent("ListLabel" + std::to_string(StepCount)))) {
        CurrentStepLabel = label;
        label->SetCaption(text);
        label->SetVisible(true);
    }
}

void TMPEGTool_MuxForm::SetStepText(const AnsiString& text) {
    if (CurrentStepLabel != nullptr) CurrentStepLabel->SetCaption(text);
}

void TMPEGTool_MuxForm::Progress() {
    if (Running && SystemEncoder != nullptr) {
        const uint8_t status = SystemEncoder->Status.load();
        // Status 0 does not open a step; any other value does so once, when it differs from the
        // last one seen.
        if (status != LastStatus && status != 0) {
            // Shows the previous step's gauge full for a moment before it is reset. The first step
            // has no predecessor and skips this.
            if (StepCount > 0) {
                ProgressGauge->SetProgress(ProgressGauge->MaxValue());
                Application->ProcessMessages();
                Sleep(100);
            }
            LastStatus = status;
            AddStep(SystemStatusText(status));
            // Zero lets the new step refresh its texts without waiting out the 700 ms.
            LastUpdateTick = 0;
            StepStartTick = GetTickCount();
            ProgressGauge->SetProgress(0);
        }
        const uint32_t now = GetTickCount();
        if (status != 0 && TickDistance(LastUpdateTick, now) > 700) {
            LastUpdateTick = now;
            ProgressLabel->SetCaption(OutputSizeText(SystemEncoder->GetOutputSize()));
            int64_t done = 0, total = 0;
            if (SystemEncoder->GetProgress(done, total)) {
                // Keeps a position of 0 out of the remaining time estimate.
                done = std::max<int64_t>(1, done);
                ProgressTimeLabel->SetCaption(
                    RemainingTimeText(TickDistance(StepStartTick, now), done, total));
                ProgressGauge->SetProgress(GaugePosition(done, total, ProgressGauge->MaxValue()));
            }
        }
    }
    ProcessAndCheck();
}

void TMPEGTool_MuxForm::Run() {
    RunSystemEncoder(
        *SystemEncoder,
        [this] {
            // Running is set only after the step returns, so Progress calls made during it handle
            // messages but leave the encoder's status alone.
            if (RunStep) RunStep(this);
            Running = true;
        },
        [this] { Progress(); });
    // A closing window skips the full gauge and the pause.
    if (!Closing) {
        ProgressGauge->SetProgress(ProgressGauge->MaxValue());
        Application->ProcessMessages();
        Sleep(150);
    }
}

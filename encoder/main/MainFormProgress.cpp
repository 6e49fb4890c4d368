// Encode progress, the encode log, finish actions and the process priority.
//
// Only the window's thread touches controls. Encoder threads hand their log lines over under
// the log lock; the window's thread writes them out from EncoderProgress and its poll timer.
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <thread>

#include "Library/app/AppUtl.h"
#include "Library/stream/LargeStream.h"
#include "Library/ui/DialogUtl.h"
#include "Library/core/YUVImage.h"
#include "Library/video/VideoEncoder.h"
#include "encoder/dialogs/LogForms.h"
#include "encoder/dialogs/ShutdownWarning.h"
#include "encoder/main/EncodeCommon.h"
#include "encoder/main/MainForm.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Gauges.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/StdCtrls.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/Process.h"
#include "platform/win32/Windows.h"

namespace {

const std::thread::id kMainThread = std::this_thread::get_id();

bool OnMainThread() { return std::this_thread::get_id() == kMainThread; }

// The last remaining-time estimate, for the unattended progress line.
int64_t lastRemainingSeconds = 0;

void StartDetached(const std::vector<std::string>& command, const std::vector<std::string>& extra) {
    if (command.empty()) return;
    std::vector<std::string> args(command.begin() + 1, command.end());
    args.insert(args.end(), extra.begin(), extra.end());
    TSpawnedProcess process;
    // Not waited for: the object reaps the child in the background.
    process.Start(command.front(), args);
}

}  // namespace

void TMainForm::ShowFrameLabels(int64_t frame, long double frameRate) {
    StreamProgressLabel->SetCaption(Format("%d/%d", {static_cast<int32_t>(frame), static_cast<int32_t>(FrameCount)}));
    if (frameRate > 0)
        SrcTimeLabel->SetCaption(FormatTimeSpan(3600, std::trunc(static_cast<long double>(frame) / frameRate)));
}

void TMainForm::StartProgress(int64_t frameCount, int64_t gaugeMaximum) {
    ProgressBase = 0;
    FrameCount = frameCount;
    StreamProgressGauge->SetMaxValue(static_cast<int>(std::max<int64_t>(gaugeMaximum, 1)));
    StreamProgressGauge->SetProgress(0);
    StreamProgressLabel->SetCaption(Format("%d/%d", {0, static_cast<int32_t>(FrameCount)}));
    Application->ProcessMessages();
}

void TMainForm::FinishProgress() {
    StreamProgressGauge->SetProgress(StreamProgressGauge->MaxValue());
    StreamProgressLabel->SetCaption(
        Format("%d/%d", {static_cast<int32_t>(FrameCount), static_cast<int32_t>(FrameCount)}));
    LeftTimeLabel->SetCaption(FormatTimeSpan(3600, 0));
}

void TMainForm::EncoderProgress(TMPEGBaseEncoder* sender) {
    if (!OnMainThread()) return;
    // Nobody sees the window of an unattended run: its running labels stay as they are (laying
    // out their text on every frame was most of the window's share of an encode); the gauge,
    // which the terminal's progress line follows, still moves.
    const bool shown = !Application->Unattended();
    if (shown)
        ProcessTimeLabel->SetCaption(
            FormatTimeSpan(3600, std::trunc((GetTickCount() - EncodeStartTick) / 1000.0L)));
    if (auto* video = dynamic_cast<TMPEGVideoEncoder*>(sender)) {
        if (AnalysisPassActive != 0) {
            UpdateProgress(video->GetAnalysedFrameCount());
        } else {
            const int64_t encoded = video->GetEncodedFrameCount();
            if (shown) ShowFrameLabels(encoded, video->GetFrameRate());
            UpdateProgress(encoded);
        }
    }
    FlushEncoderLog();
    FlushPreview();
    if (TakeCloseSignal()) Close();
    Application->ProcessMessages();
    if (AbortRequested && FinishingWithoutEncoders) throw EAbort("");
}

void TMainForm::UpdateProgress(int64_t frame) {
    const int64_t p = ProgressBase + frame;
    if (StreamProgressGauge->Progress() >= p) return;
    StreamProgressGauge->SetProgress(static_cast<int>(p));
    const uint32_t now = GetTickCount();
    if (p > 0 && (now - LastEstimateTick > 1000u || LastEstimateTick - EstimateStartTick < 10000u)) {
        LastEstimateTick = now;
        const long double perFrame = (now - EstimateStartTick) / 1000.0L / p;
        lastRemainingSeconds = static_cast<int64_t>(std::ceil(perFrame * (StreamProgressGauge->MaxValue() - p)));
        if (!Application->Unattended())
            LeftTimeLabel->SetCaption(FormatTimeSpan(3600, lastRemainingSeconds));
    }
    ShowUnattendedProgress(p, StreamProgressGauge->MaxValue(), FrameCount, (now - EncodeStartTick) / 1000,
                           lastRemainingSeconds);
    EncoderProgress(nullptr);
}

void TMainForm::EncoderLog(TMPEGBaseEncoder*, const std::string& line) {
    {
        std::lock_guard<std::recursive_mutex> lock(logLock_);
        pendingLogLines_.push_back(line);
    }
    if (OnMainThread()) FlushEncoderLog();
}

void TMainForm::FlushEncoderLog() {
    std::lock_guard<std::recursive_mutex> lock(logLock_);
    if (pendingLogLines_.empty()) return;
    for (const std::string& line : pendingLogLines_) {
        if (LogStream) {
            LogStream->Seek(2, 0);
            const std::string text = line + "\r\n";
            LogStream->WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
        }
        if (MPEGEncodeLogForm) MPEGEncodeLogForm->AddLine(line);
    }
    pendingLogLines_.clear();
}

void TMainForm::FinishAction(int kind) {
    if (kind == 0) {
        if (Settings.EnableEncodeFinish && !Settings.EncodeFinish.empty()) {
            std::error_code ec;
            if (std::filesystem::exists(Settings.EncodeFinish, ec))
                StartDetached(SoundCommand, {Settings.EncodeFinish});
        }
        return;
    }
    SaveSettings();
    // PowerOffMode keeps the machine's power on: halt without powering off.
    StartDetached(Settings.PowerOffMode ? PowerOffModeShutdownCommand : ShutdownCommand, {});
    Application->Terminate();
    throw EAbort("");
}

bool TMainForm::ShowShutdownCountdown() { return ShowShutdownWarning(true); }

uint32_t TMainForm::PriorityClassOf(int32_t value) const {
    // Only an encode of our own changes the priority.
    if (!EncodingActive || OutsideProgramRunning) return NORMAL_PRIORITY_CLASS;
    return value == 0 ? IDLE_PRIORITY_CLASS : value == 2 ? HIGH_PRIORITY_CLASS : NORMAL_PRIORITY_CLASS;
}

void TMainForm::SetPriority(uint32_t priorityClass) {
    if (SetProcessPriorityClass) {
        SetProcessPriorityClass(priorityClass);
        return;
    }
    // An unprivileged process cannot raise its priority again: a lowering it could not undo is
    // skipped, so the process never stays at idle priority after the encode.
    if (priorityClass == IDLE_PRIORITY_CLASS && geteuid() != 0) {
        rlimit limit{};
        const bool canUndo = getrlimit(RLIMIT_NICE, &limit) == 0 &&
                             (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 20);
        if (!canUndo) return;
    }
    // Raising above normal may be refused; the process then stays where it is.
    SetPriorityClass(GetCurrentProcess(), priorityClass);
}

void TMainForm::ApplyInactivePriority() {
    TaskPriorityTimer->SetEnabled(false);
    SetPriority(PriorityClassOf(Settings.TaskPriority_NonActive));
}

void TMainForm::ApplyActivePriority() {
    TaskPriorityTimer->SetEnabled(false);
    // During an encode the window must stay in front a while before the encode takes the
    // active priority, so a passing click does not raise it.
    if (EncodingActive)
        TaskPriorityTimer->SetEnabled(true);
    else
        TaskPriorityTimerTimer();
}

void TMainForm::TaskPriorityTimerTimer() {
    TaskPriorityTimer->SetEnabled(false);
    if (Application->Active() && Screen->ActiveForm())
        SetPriority(PriorityClassOf(Settings.TaskPriority_Active));
    else
        ApplyInactivePriority();
}

void TMainForm::SetOutsideProgramRunning(bool running) {
    OutsideProgramRunning = running;
    // An outside program runs at normal priority; the encode takes its own back afterwards.
    ApplyCurrentPriority();
}

void TMainForm::ApplyCurrentPriority() {
    if (Application->Active() && Screen->ActiveForm())
        ApplyActivePriority();
    else
        ApplyInactivePriority();
}

// "Outputting...": runs a system encoder to the end, after an optional run step of the caller's
// (the cut engine's Run for Merge & Cut), showing up to five step lines, the output size, the
// remaining time and a gauge. Implements the progress reporting the cut engine calls.
//
// Use: create, set SystemEncoder (not owned) and RunStep, show modally, read Aborted, free.
#pragma once

#include <array>
#include <functional>

#include "Library/mpegtool/MPEGToolProgress.h"
#include "encoder/mpegtool/MPEGToolProgressForm.h"

class TMPEGSystemEncoder;

class TMPEGTool_MuxForm : public TMPEGToolProgressFormBase, public TMPEGToolProgress {
  public:
    explicit TMPEGTool_MuxForm(TComponent* owner);

    int32_t StepCount = 0;
    TLabel* CurrentStepLabel = nullptr;
    bool Running = false;
    uint8_t LastStatus = 0;
    uint32_t LastUpdateTick = 0;
    uint32_t StepStartTick = 0;
    TMPEGSystemEncoder* SystemEncoder = nullptr;
    std::function<void(TObject* sender)> RunStep;

    std::array<TImage*, 5> ListImages{};
    std::array<TLabel*, 5> ListLabels{};
    TImage* RunningImage = nullptr;
    TImage* FinishImage = nullptr;
    TLabel* ProgressTimeLabel = nullptr;
    TLabel* ProgressLabel = nullptr;
    TGauge* ProgressGauge = nullptr;

    void AddStep(const AnsiString& text) override;
    void SetStepText(const AnsiString& text) override;
    void Progress() override;
    void Run();

  protected:
    void Work() override { Run(); }
};

// The eyecatch (task 7): the break between two parts of a chapter. One button set chosen by the
// play state's route and chapter offers load (104), save (105), configuration (106), return to
// the title (107) and continue (108). The first four push their screens over the eyecatch, which
// locks its input until they return; save takes the screen capture first, two updates before the
// save screen opens. Continuing asks the dialog, plays the set out and restarts the adventure.
#pragma once

#include <cstdint>
#include <memory>

#include "game/core/TaskBase.h"
#include "game/screens/ScreenCommon.h"

namespace kivo::game {

class EyecatchTask : public TaskBase {
  public:
    // Pending steps (low byte) and the other flags.
    static constexpr uint32_t kAskedContinue = 0x1, kConfigOpen = 0x2, kCaptureRequested = 0x8,
                              kCaptureDone = 0x10;
    static constexpr uint32_t kPendingSteps = kAskedContinue | kConfigOpen | kCaptureRequested | kCaptureDone;
    static constexpr uint32_t kButtonTaken = 0x4, kInputLocked = 0x10000;
    static constexpr long kLoad = 104, kSave = 105, kConfig = 106, kTitle = 107, kContinue = 108;
    // Bit of the configuration screen's answer: something changed that needs the set rebuilt.
    static constexpr uint32_t kConfigRebuild = 0x08;

    explicit EyecatchTask(GameFrame* frame);
    ~EyecatchTask() override;

    // 0; kMissingEntry for a missing table entry or an unusable name format; kNoInterface when
    // the table cannot be opened or the picture is not a button set (the entry stays in state 1).
    uint32_t Init(TaskEntry& entry) override;
    uint32_t ValidateDevice(IDirect3DDevice9* device) override;
    uint32_t InvalidateDevice() override;
    uint32_t Render() override;
    // Returns the failure of a rebuild after the configuration screen.
    uint32_t Update(float seconds) override;
    void OnKeyDown(int key, LPARAM lParam) override;
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override;

    uint32_t Flags() const { return flags_; }
    long ChosenButton() const { return chosen_; }
    void* Picture() const { return picture_; }
    CGMan* Manager() const { return manager_.get(); }

  private:
    void Request(uint32_t task, uint32_t mode, uint32_t param);
    void LockInput(bool on);
    void OnButton(long id);

    TaskEntry* entry_ = nullptr;
    std::unique_ptr<CGMan> manager_;
    uint32_t flags_ = 0;
    void* picture_ = nullptr;
    RatPtr rat_;
    long chosen_ = -1;
    uint32_t paramAtInit_ = 0;
};

std::unique_ptr<TaskBase> MakeEyecatchTask(GameFrame* frame);

}  // namespace kivo::game

// The system menu (task 13): a modal button-set picture with load, save, configuration,
// return-to-title and simulator choices and a way back. Bits 0-2 of the request parameter enable
// save (0x1), load (0x2) and configuration (0x4). A choice fades the menu out and then pushes
// its screen; once that screen returns the menu finishes.
#pragma once

#include <cstdint>
#include <memory>

#include "game/core/TaskBase.h"
#include "game/screens/ScreenCommon.h"

namespace kivo::game {

class MenuTask : public TaskBase {
  public:
    static constexpr uint32_t kEnableBits = 0x7, kChoicePending = 0x1000000, kChoiceMade = 0x2000000,
                              kEscapeTaken = 0x4000000, kSimulatorAsked = 0x8000000;

    explicit MenuTask(GameFrame* frame) : TaskBase(frame) {}
    ~MenuTask() override;

    // 0, kMissingEntry for a missing base-table or menu entry, kNoInterface when the table, its
    // section or the picture cannot be opened.
    uint32_t Init(TaskEntry& entry) override;
    uint32_t ValidateDevice(IDirect3DDevice9* device) override;
    uint32_t InvalidateDevice() override;
    uint32_t Render() override;
    uint32_t Update(float seconds) override;
    void OnKeyDown(int key, LPARAM lParam) override;
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override;

    uint32_t Flags() const { return flags_; }
    void* Picture() const { return picture_; }
    CGMan* Manager() const { return manager_.get(); }

  private:
    void FadeOut();
    void ActOnChoice();

    TaskEntry* entry_ = nullptr;
    std::unique_ptr<CGMan> manager_;
    uint32_t flags_ = 0;
    void* picture_ = nullptr;
    long chosen_ = -1;
};

std::unique_ptr<TaskBase> MakeMenuTask(GameFrame* frame);

}  // namespace kivo::game

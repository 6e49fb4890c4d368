// The parameter screen (task 16): over two background pictures, one face per heroine whose
// expression follows her current value and a bar of up to ten pieces for her progress, all from
// the play state's heroine records. The pieces fade in one after another once the frame has
// played in; the close button (280) or Escape fades everything out and finishes the task with
// parameter 0.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game/core/GameState.h"
#include "game/core/TaskBase.h"
#include "game/screens/ScreenCommon.h"

namespace kivo::game {

struct ParamElement {
    void* face = nullptr;
    std::vector<void*> pieces;  // the bar, left to right
};

class ParamTask : public TaskBase {
  public:
    static constexpr uint32_t kIdle = 0x1;
    static constexpr long kCloseButton = 280;
    static constexpr unsigned long kFacePriority = 0x10000, kPiecePriority = 0x20000;
    // Record word 0 holding this marks a heroine not met yet: face level 10 and no bar.
    static constexpr int32_t kUnmet = 8;
    static constexpr int kUnmetFace = 10, kMaxPieces = 10;

    explicit ParamTask(GameFrame* frame);
    ~ParamTask() override;

    // Face level from the heroine's current value (record word 3): 4 at 4 or more, 3 at 2-3,
    // 2 at 0-1, 1 below 0.
    static int FaceLevel(int32_t value);
    // Bar pieces for progress of maximum (a maximum below 1 counts as 1), within 0..10.
    static int PieceCount(int32_t progress, int32_t maximum);

    // 0; kMissingEntry for a missing base-table or PARAM entry or an unusable name format;
    // kNoInterface when the parameter table, a background or a bar piece cannot be opened. The
    // first face that cannot be opened for picture number 0 ends the list (not an error).
    uint32_t Init(TaskEntry& entry) override;
    uint32_t ValidateDevice(IDirect3DDevice9* device) override;
    uint32_t InvalidateDevice() override;
    uint32_t Render() override;
    uint32_t Update(float seconds) override;
    void OnKeyDown(int key, LPARAM lParam) override;
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override;

    uint32_t Flags() const { return flags_; }
    CGMan* Manager() const { return manager_.get(); }
    void* Background() const { return background_; }
    void* Background2() const { return background2_; }
    const std::vector<ParamElement>& Elements() const { return elements_; }

  private:
    void CloseAll();
    void ShowElements(bool on);
    void Close();

    TaskEntry* entry_ = nullptr;
    std::unique_ptr<CGMan> manager_;
    std::vector<ParamElement> elements_;
    void* background_ = nullptr;
    void* background2_ = nullptr;
    uint32_t flags_ = 0;
};

std::unique_ptr<TaskBase> MakeParamTask(GameFrame* frame);

}  // namespace kivo::game

// The battle result (task 17, "slg_result"): a button set with eight unit rows and a total row
// of digit pictures, shown after a won battle. In the story it returns to the story; in a
// simulator score-attack run it starts the run's next stage or returns to the simulator, and
// button 351 suspends the run (dialogs 33 and 34 ask first).
//
// Errors: a missing table entry leaves the entry in state 1 (Init runs again); the stage codes'
// failure code is Init's result; a panel that cannot be opened leads on at once. An exception
// on the way to the next screen (slg_result_error and any other) stops here and becomes the
// result of the next Update (kNextScreenFailed).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/table/IdxRead.h"
#include "game/core/TaskBase.h"
#include "game/screens/BattleResultRows.h"
#include "game/screens/ScreenCommon.h"

namespace kivo::game {

class AdmSLGResult : public TaskBase {
  public:
    class slg_result_error : public std::runtime_error {
      public:
        using std::runtime_error::runtime_error;
    };

    static constexpr uint32_t kShown = 0x1, kClosing = 0x2, kSuspendConfirmed = 0x4,
                              kSuspended = 0x8, kLastStage = 0x10, kSuspendAsked = 0x20,
                              kOverwriteAsked = 0x40, kScoreAttack = 0x10000000;
    static constexpr uint32_t kNextScreenFailed = 0xF5FFFF11;
    static constexpr long kCloseButton = 350, kSuspendButton = 351;

    explicit AdmSLGResult(GameFrame* frame);
    ~AdmSLGResult() override;

    uint32_t Init(TaskEntry& entry) override;
    uint32_t ValidateDevice(IDirect3DDevice9* device) override;
    uint32_t Update(float seconds) override;
    uint32_t Render() override;
    uint32_t InvalidateDevice() override;
    void OnKeyDown(int key, LPARAM lParam) override;
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override;

    uint32_t Flags() const { return flags_; }
    void* Panel() const { return panel_; }
    // The RETRY picture of a retried score-attack run, else null.
    void* RetryMark() const { return retryMark_; }
    CGMan* Manager() const { return gman_.get(); }
    const std::array<ResultRow, 9>& Rows() const { return rows_; }
    // Every digit and hyphen object placed, row by row.
    const std::vector<void*>& NumberObjects() const { return numbers_; }

  private:
    struct Placed {
        void* object;
        long x, y;
    };
    uint32_t Step(float seconds);
    void LayOut(const char* section);
    void ShowNumber(uint32_t value, int slots, long x, long y, int colour);
    void* DigitObject(int colour, int digit);
    long DigitWidth(int colour);
    void* HyphenObject();
    void FadeNumbers(bool in);
    void Next();
    void LeadOnWithoutPanel();
    // Says on standard error what is missing, then leads on as without a panel; answers 0.
    uint32_t LeadOnWithoutTable(const std::string& what);

    TaskEntry* entry_ = nullptr;
    std::unique_ptr<CGMan> gman_;
    CIdxRead table_;
    uint32_t flags_ = 0;
    void* panel_ = nullptr;
    void* retryMark_ = nullptr;
    std::array<ResultRow, 9> rows_{};
    std::vector<void*> numbers_;
    // The picture cache: the first picture of each colour and digit, and of the hyphen; the
    // numbers on screen are clones.
    std::array<std::array<void*, 10>, 3> digitCache_{};
    std::array<long, 3> digitWidth_{-1, -1, -1};
    void* hyphenCache_ = nullptr;
    long hyphenWidth_ = 0;
    std::string pictureFolder_;
    std::array<std::string, 3> digitFormats_;
    std::string hyphenName_;
    uint32_t pendingError_ = 0;
};

std::unique_ptr<TaskBase> MakeResultTask(GameFrame* frame);

}  // namespace kivo::game

/*
 * Runs the system menu as a modal button set whose choices take effect after the picture has faded
 * out. Init opens the picture and enables buttons from the request parameter. A button press
 * stores the choice and starts the fade, the animation-ended message requests the matching task,
 * and the next Update finishes the menu. Going back or pressing Escape fades without a pending
 * choice, so the end of the fade finishes the menu directly. flags_ carries this state between the
 * handlers, next to the enable bits.
 */
#include "game/screens/MenuTask.h"

#include "engine/graphics2d/buttonset/IRat.h"
#include "game/core/TaskFactory.h"
#include "game/screens/DialogTask.h"

namespace kivo::game {

namespace {

constexpr long kMenuLoad = 91, kSave = 92, kMenuConfig = 93, kToTitle = 94, kBack = 95,
               kSimulator = 100, kSimulatorBack = 101;
constexpr uint32_t kSaveTask = 19;
constexpr uint32_t kToTitleMessage = 5, kSimulatorMessage = 7;

}  // namespace

MenuTask::~MenuTask() {
    // The picture is closed while its manager still exists; the manager member is destroyed after
    // this body.
    if (manager_ && picture_) manager_->CloseGObj(picture_);
}

uint32_t MenuTask::Init(TaskEntry& entry) {
    entry_ = &entry;
    entry.request.state = kTaskInit;
    flags_ = 0;
    // If Init runs again, the old picture must be closed through the manager that opened it,
    // before that manager is replaced below.
    if (manager_ && picture_) manager_->CloseGObj(picture_);
    picture_ = nullptr;
    manager_ = MakeManager(*frame_);
    if (!manager_) return kNoInterface;

    const char* tableName = BaseEntry(*frame_, DepthSection(*frame_), "MENU");
    if (!tableName) return kMissingEntry;
    CIdxRead table;
    if (!table.Open(DataPath(*frame_, tableName).c_str())) return kNoInterface;
    if (!table.OpenSection(frame_->GetSimulatorPlay() ? "SCOREATTACK" : "MENU")) return kNoInterface;
    const char* pictureName = table.GetStrFromKey("MENU");
    if (!pictureName) return kMissingEntry;
    picture_ = manager_->OpenGObj(DataPath(*frame_, pictureName).c_str(), 1);
    if (!picture_) return kNoInterface;

    // The mask keeps parameter bits away from the state flags stored in the same word. A parameter
    // of 5 enables save and configuration and leaves load disabled.
    flags_ |= entry.request.param & kEnableBits;
    if (IRat* rat = manager_->GetRatInterface(picture_)) {
        rat->SetExclusive(1);
        rat->EnableButton(kSave, (flags_ & 0x1) ? 1 : 0);
        rat->EnableButton(kMenuLoad, (flags_ & 0x2) ? 1 : 0);
        rat->EnableButton(kMenuConfig, (flags_ & 0x4) ? 1 : 0);
        rat->Release();
    }
    ShowCursor(*frame_, true);
    // Set last, so a failed Init returns with the state still at kTaskInit.
    entry.request.state = kTaskRunning;
    return 0;
}

void MenuTask::FadeOut() { FadeOutPicture(*manager_, picture_); }

void MenuTask::OnUser(UINT msg, WPARAM wParam, LPARAM) {
    if (!manager_ || !picture_) return;
    if (msg == kButtonPressed) {
        // While a choice waits for its fade, further presses are dropped so that chosen_ cannot
        // change under it.
        if (flags_ & kChoicePending) return;
        chosen_ = static_cast<long>(wParam);
        switch (chosen_) {
            case kMenuLoad:
            case kSave:
            case kMenuConfig:
            case kToTitle:
            case kSimulator:
                flags_ |= kChoicePending;
                FadeOut();
                break;
            // No pending flag is set here, which sends the end of the fade to the finishing
            // branch.
            case kBack:
            case kSimulatorBack: FadeOut(); break;
            default: break;
        }
    } else if (msg == kAnimationEnded) {
        // The message can concern another object or an animation that leaves the menu visible, so
        // it counts only for this picture and only once it is hidden.
        if (reinterpret_cast<void*>(wParam) != picture_ || manager_->IsShow(picture_)) return;
        if (flags_ & kChoicePending) {
            flags_ &= ~kChoicePending;
            flags_ |= kChoiceMade;
            ActOnChoice();
        } else {
            entry_->request.state = kTaskFinished;
            entry_->request.param = 0;
        }
    }
}

// Load, save and configuration mark this entry as covered, while the two dialog choices leave its
// state alone. In each case kChoiceMade is already set, so the next Update ends the menu.
void MenuTask::ActOnChoice() {
    switch (chosen_) {
        case kMenuLoad:
            frame_->RequestTask(TaskRequest{kLoadTask, kPushTask2, kTaskInit, 0});
            entry_->request.state = kTaskCovered;
            break;
        case kSave:
            frame_->RequestTask(TaskRequest{kSaveTask, kPushTask2, kTaskInit, 0});
            entry_->request.state = kTaskCovered;
            break;
        case kMenuConfig:
            frame_->RequestTask(TaskRequest{kConfigTask, kPushTask, kTaskInit, 1});
            entry_->request.state = kTaskCovered;
            break;
        case kToTitle:
            frame_->RequestTask(TaskRequest{kDialogTask, kPushTask2, kTaskInit, kToTitleMessage});
            break;
        case kSimulator:
            flags_ |= kSimulatorAsked;
            frame_->RequestTask(TaskRequest{kDialogTask, kPushTask2, kTaskInit, kSimulatorMessage});
            break;
        default: break;
    }
}

void MenuTask::OnKeyDown(int key, LPARAM) {
    // The flag lets Escape start one fade per Init. It does not cancel a pending choice, which
    // still takes effect when the fade ends.
    if (key != VK_ESCAPE || (flags_ & kEscapeTaken) || !manager_ || !picture_) return;
    flags_ |= kEscapeTaken;
    FadeOut();
}

uint32_t MenuTask::Update(float seconds) {
    // This test must come before the next block, which sets the parameter to 0: the simulator is
    // requested only if the parameter is 1 at this point.
    if (flags_ & kSimulatorAsked) {
        flags_ &= ~kSimulatorAsked;
        if (entry_->request.param == 1)
            frame_->RequestTask(TaskRequest{kSimulatorTask, kReplaceStack, kTaskInit, 0});
    }
    if (flags_ & kChoiceMade) {
        flags_ &= ~kChoiceMade;
        entry_->request.state = kTaskFinished;
        entry_->request.param = 0;
    }
    if (!manager_) return 0;
    unsigned long ms = FrameMs(seconds);
    // Holding Ctrl runs the animations ten times as fast: a 16 ms frame counts as 160 ms.
    if (CtrlHeld(*frame_)) ms *= 10;
    return static_cast<uint32_t>(manager_->UpdateObjects(ms));
}

uint32_t MenuTask::ValidateDevice(IDirect3DDevice9* device) {
    return manager_ ? static_cast<uint32_t>(manager_->ValidateDevice(device)) : 0;
}

uint32_t MenuTask::InvalidateDevice() {
    return manager_ ? static_cast<uint32_t>(manager_->InvalidateDevice()) : 0;
}

uint32_t MenuTask::Render() { return manager_ ? static_cast<uint32_t>(manager_->Render()) : 0; }

std::unique_ptr<TaskBase> MakeMenuTask(GameFrame* frame) { return std::make_unique<MenuTask>(frame); }

}  // namespace kivo::game

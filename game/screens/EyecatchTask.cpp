/*
 * Shows the route's eyecatch picture with its buttons and opens the screens they ask for. OnButton
 * records the press and sets a flag for what must follow; the pushed screen leaves its result in
 * the request parameter, and the next Update reads flag and parameter to carry on. This relies on
 * Update not running while another screen is on top. Choosing to continue fades the picture out
 * once confirmed, and the end of that fade in OnUser requests the adventure task.
 */
#include "game/screens/EyecatchTask.h"

#include <string>

#include "engine/graphics2d/buttonset/IRat.h"
#include "game/screens/ScreenCommon.h"
#include "game/screens/TableName.h"
#include "game/script/SaveSlots.h"

namespace kivo::game {

namespace {

constexpr int kEyecatchFastFactor = 10;
constexpr uint32_t kAdventure = 1, kConfigScreen = 4, kDialog = 5, kLoadScreen = 10, kSaveScreen = 19;
constexpr uint32_t kTitleQuestion = 5, kContinueQuestion = 6;

}  // namespace

EyecatchTask::EyecatchTask(GameFrame* frame) : TaskBase(frame) {}

EyecatchTask::~EyecatchTask() {
    // The button set comes from the picture and is let go before the picture is closed, here and
    // in Init.
    rat_.reset();
    if (manager_ && picture_) manager_->CloseGObj(picture_);
}

uint32_t EyecatchTask::Init(TaskEntry& entry) {
    entry_ = &entry;
    rat_.reset();
    if (manager_ && picture_) manager_->CloseGObj(picture_);
    picture_ = nullptr;
    manager_ = MakeManager(*frame_);
    if (!manager_) return kNoInterface;

    std::string format;
    int number = 0;
    if (const uint32_t code = ReadRouteEntry(*frame_, "EYECATCH", format, number); code != 0)
        return code;
    // A number of 0 uses the picture of 1.
    if (number == 0) number = 1;
    const auto name = FormatTableName(format.c_str(), {number});
    if (!name) return kMissingEntry;

    picture_ = manager_->OpenGObj(DataPath(*frame_, name->c_str()).c_str(), 1);
    if (picture_) rat_.reset(manager_->GetRatInterface(picture_));
    if (!rat_) {
        entry.request.state = kTaskInit;
        return kNoInterface;
    }
    entry.request.state = kTaskRunning;
    // Kept because a pushed screen's result overwrites the request parameter; Update puts it back
    // before a rebuild.
    paramAtInit_ = entry.request.param;
    return 0;
}

void EyecatchTask::LockInput(bool on) {
    if (rat_) rat_->LockInput(on ? 1 : 0);
}

// The lock and kInputLocked go together: the next Update clears both, so input stays off only
// until this task runs again.
void EyecatchTask::Request(uint32_t task, uint32_t mode, uint32_t param) {
    flags_ |= kInputLocked;
    LockInput(true);
    frame_->RequestTask(TaskRequest{task, mode, kTaskInit, param});
}

void EyecatchTask::OnButton(long id) {
    chosen_ = id;
    switch (id) {
        case kLoad: Request(kLoadScreen, kPushTask2, 0); break;
        case kSave:
            // The capture must show the eyecatch, not the save screen: it is taken before the
            // save screen is pushed, two updates from now.
            frame_->RequestCapture();
            flags_ |= kCaptureRequested;
            break;
        case kConfig:
            flags_ |= kConfigOpen;
            manager_->Show(picture_, 0);
            Request(kConfigScreen, kPushTask, 0);
            break;
        case kTitle: Request(kDialog, kPushTask2, kTitleQuestion); break;
        case kContinue:
            flags_ |= kAskedContinue;
            Request(kDialog, kPushTask2, kContinueQuestion);
            break;
        default: break;
    }
    flags_ |= kButtonTaken;
}

void EyecatchTask::OnUser(UINT msg, WPARAM wParam, LPARAM) {
    if (!manager_ || !picture_) return;
    if (msg == kButtonPressed) {
        if (!(flags_ & kPendingSteps)) OnButton(static_cast<long>(wParam));
    } else if (msg == kAnimationEnded && reinterpret_cast<void*>(wParam) == picture_) {
        // The picture is also hidden while the configuration is open, so being hidden is not
        // enough; chosen_ tells the fade after continue apart.
        if (!manager_->IsShow(picture_) && chosen_ == kContinue)
            frame_->RequestTask(TaskRequest{kAdventure, kReplaceStack, kTaskInit, 0});
    }
}

uint32_t EyecatchTask::Update(float seconds) {
    if (!manager_) return 0;
    if (flags_ & kInputLocked) {
        flags_ &= ~kInputLocked;
        LockInput(false);
    }
    flags_ &= ~kButtonTaken;
    // The branches are exclusive, so one pending step is handled per update. For a save, the first
    // update turns kCaptureRequested into kCaptureDone and the second pushes the save screen,
    // which leaves a frame for the capture.
    if (flags_ & kAskedContinue) {
        flags_ &= ~kAskedContinue;
        if (entry_->request.param == 1)
            FadeOutPicture(*manager_, picture_);
        else
            LockInput(false);
    } else if (flags_ & kConfigOpen) {
        flags_ &= ~kConfigOpen;
        if (entry_->request.param & kConfigRebuild) {
            // Init copies the parameter into paramAtInit_, so the original goes back first;
            // otherwise the configuration's result would be stored as the original.
            entry_->request.param = paramAtInit_;
            entry_->request.state = kTaskInit;
            if (const uint32_t r = Init(*entry_)) return r;
        }
        manager_->Show(picture_, 1);
        LockInput(false);
    } else if (flags_ & kCaptureRequested) {
        flags_ = (flags_ & ~kCaptureRequested) | kCaptureDone;
    } else if (flags_ & kCaptureDone) {
        flags_ &= ~kCaptureDone;
        Request(kSaveScreen, kPushTask, 0);
    }
    unsigned long ms = FrameMs(seconds);
    // A 16 ms frame counts as 160 ms while Ctrl is held.
    if (CtrlHeld(*frame_)) ms *= kEyecatchFastFactor;
    return static_cast<uint32_t>(manager_->UpdateObjects(ms));
}

void EyecatchTask::OnKeyDown(int key, LPARAM) {
    switch (key) {
        case kF9: QuickLoad(*frame_, kQuickSaveSlot, "Quick Load."); break;
        case kF10:
            QuickSave(*frame_, kQuickSaveSlot, entry_->request.taskId, entry_->request.param, 1,
                      "Quick Save.");
            break;
        default: break;
    }
}

uint32_t EyecatchTask::ValidateDevice(IDirect3DDevice9* device) {
    return manager_ ? static_cast<uint32_t>(manager_->ValidateDevice(device)) : 0;
}

uint32_t EyecatchTask::InvalidateDevice() {
    return manager_ ? static_cast<uint32_t>(manager_->InvalidateDevice()) : 0;
}

uint32_t EyecatchTask::Render() { return manager_ ? static_cast<uint32_t>(manager_->Render()) : 0; }

std::unique_ptr<TaskBase> MakeEyecatchTask(GameFrame* frame) {
    return std::make_unique<EyecatchTask>(frame);
}

}  // namespace kivo::game

/*
 * Shows one animated picture for the current route and chapter, then finishes the task. Init looks
 * up the picture's name and opens it; after that the flags drive everything: the end of the
 * play-in animation sets kWaiting, input or the timer turns that into kLeave, and Update alone
 * acts on kLeave by starting the fade-out. The end of the fade-out, seen with the picture hidden,
 * marks the request finished.
 */
#include "game/screens/ChapterTitleTask.h"

#include "game/screens/ScreenCommon.h"
#include "game/screens/TableName.h"
#include "game/script/SaveSlots.h"

namespace kivo::game {

namespace {

constexpr int kChapterFastFactor = 60;

}  // namespace

ChapterTitleTask::ChapterTitleTask(GameFrame* frame)
    : TaskBase(frame), timer_(std::make_unique<CMMTimer>()) {}

ChapterTitleTask::~ChapterTitleTask() {
    // The wait was armed on timer_, so it is cancelled before the timer goes.
    autoLeave_.Cancel();
    timer_.reset();
    if (manager_ && picture_) manager_->CloseGObj(picture_);
}

uint32_t ChapterTitleTask::Init(TaskEntry& entry) {
    entry_ = &entry;
    if (entry.request.param) flags_ |= kFast;
    entry.request.state = kTaskInit;
    // The handle belongs to the current manager_, so it is closed before MakeManager's result
    // replaces that manager.
    if (manager_ && picture_) manager_->CloseGObj(picture_);
    picture_ = nullptr;
    manager_ = MakeManager(*frame_);
    if (!manager_) return kNoInterface;

    std::string format;
    int number = 0;
    if (const uint32_t code = ReadRouteEntry(*frame_, "CHAPTER", format, number); code != 0)
        return code;
    const auto name = FormatTableName(format.c_str(), {number});
    if (!name) return kMissingEntry;

    picture_ = manager_->OpenGObj(DataPath(*frame_, name->c_str()).c_str(), 1);
    if (picture_) {
        entry.request.state = kTaskRunning;
    } else {
        // Retrying a picture that cannot be opened would re-run Init every frame.
        entry.request.state = kTaskFinished;
        entry.request.param = 0;
    }
    return 0;
}

void ChapterTitleTask::OnUser(UINT msg, WPARAM wParam, LPARAM) {
    if (msg != kAnimationEnded || !manager_ || !picture_ || reinterpret_cast<void*>(wParam) != picture_)
        return;
    // The same message reports the end of both animations: a picture still shown has finished
    // playing in, a hidden one has finished fading out.
    if (manager_->IsShow(picture_)) {
        flags_ |= kWaiting;
        if (frame_->GetCore().play.autoMode && !autoLeave_.Pending())
            autoLeave_.Arm(*timer_, kAutoLeaveMs);
    } else {
        entry_->request.state = kTaskFinished;
        entry_->request.param = 0;
    }
}

uint32_t ChapterTitleTask::Update(float seconds) {
    if (!manager_) return 0;
    const bool fast = (flags_ & kFast) || CtrlHeld(*frame_);
    // Fast mode does not cut the play-in off, since it leaves only once kWaiting is set; the
    // multiplied time below gets it there sooner.
    if (fast && (flags_ & kWaiting)) flags_ |= kLeave;
    if (autoLeave_.Elapsed()) flags_ |= kLeave;
    if (flags_ & kLeave) {
        if (picture_) FadeOutPicture(*manager_, picture_);
        // Clearing kWaiting makes keys and clicks during the fade-out do nothing, so the fade is
        // not started twice.
        flags_ &= ~(kWaiting | kLeave);
        autoLeave_.Cancel();
    }
    unsigned long ms = FrameMs(seconds);
    // A 16 ms frame counts as 960 ms here.
    if (fast) ms *= kChapterFastFactor;
    return static_cast<uint32_t>(manager_->UpdateObjects(ms));
}

void ChapterTitleTask::OnKeyDown(int key, LPARAM) {
    switch (key) {
        case VK_RETURN:
        case VK_ESCAPE:
        case ' ':
            if (flags_ & kWaiting) flags_ |= kLeave;
            break;
        case kF9: QuickLoad(*frame_, kQuickSaveSlot, "Quick Load."); break;
        case kF10:
            QuickSave(*frame_, kQuickSaveSlot, entry_->request.taskId, entry_->request.param, 1,
                      "Quick Save.");
            break;
        default: break;
    }
}

void ChapterTitleTask::OnLButtonDown(UINT, POINT) {
    if (flags_ & kWaiting) flags_ |= kLeave;
}

uint32_t ChapterTitleTask::ValidateDevice(IDirect3DDevice9* device) {
    return manager_ ? static_cast<uint32_t>(manager_->ValidateDevice(device)) : 0;
}

uint32_t ChapterTitleTask::InvalidateDevice() {
    return manager_ ? static_cast<uint32_t>(manager_->InvalidateDevice()) : 0;
}

uint32_t ChapterTitleTask::Render() { return manager_ ? static_cast<uint32_t>(manager_->Render()) : 0; }

std::unique_ptr<TaskBase> MakeChapterTitleTask(GameFrame* frame) {
    return std::make_unique<ChapterTitleTask>(frame);
}

}  // namespace kivo::game

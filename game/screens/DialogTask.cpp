/*
 * Asks a question with a button-set picture and hands the answer back through the task request.
 * Init turns the message number in the request parameter into a picture name and takes the button
 * set from that picture; a press is first only remembered, and the answer replaces the message
 * number once the closing animation has hidden the set. DialogTask forwards messages to
 * DialogScreen and drives its manager for drawing, timing and device changes.
 */
#include "game/screens/DialogTask.h"

#include "engine/graphics2d/buttonset/IRat.h"
#include "game/core/TaskFactory.h"
#include "game/screens/TableName.h"

namespace kivo::game {

namespace {

constexpr long kYesButton = 110, kNoButton = 111, kOtherYesButton = 112;
constexpr DWORD kDialogMusicFadeMs = 100;

}  // namespace

DialogScreen::~DialogScreen() {
    // The button set comes from the picture, so it is let go before the picture is closed.
    set_.reset();
    if (manager_ && picture_) manager_->CloseGObj(picture_);
}

uint32_t DialogScreen::Init(TaskEntry& entry) {
    entry_ = &entry;
    manager_ = MakeManager(*frame_);
    if (!manager_) return kNoInterface;
    const char* tableName = BaseEntry(*frame_, DepthSection(*frame_), "DIALOG");
    if (!tableName) return kMissingEntry;
    CIdxRead table;
    if (!table.Open(DataPath(*frame_, tableName).c_str()) || !table.OpenSection("DIALOG"))
        return kMissingEntry;
    const auto name = FormatTableName(table.GetStrFromKey(""), {static_cast<int>(entry.request.param)});
    if (!name) return kMissingEntry;
    picture_ = manager_->OpenGObj(DataPath(*frame_, name->c_str()).c_str(), 1);
    IRat* rat = picture_ ? manager_->GetRatInterface(picture_) : nullptr;
    if (!rat) return kNoInterface;
    set_.reset(rat);
    set_->SetExclusive(1);
    entry.request.state = kTaskRunning;
    return 0;
}

void DialogScreen::OnUser(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!set_) return;
    if (msg == kButtonPressed) {
        if (reinterpret_cast<void*>(lParam) != picture_) return;
        answerButton_ = static_cast<long>(wParam);
        // The parameter still holds the message number here, because the answer overwrites it only
        // at the end. Yes to message 5 replaces the whole stack, so no answer is written and no
        // closing animation is played.
        if (entry_->request.param == kReturnToTitleMessage && answerButton_ == kYesButton) {
            frame_->GetBgm().FadeOut(kDialogMusicFadeMs);
            frame_->RequestTask(TaskRequest{kTitleTask, kReplaceStack, kTaskInit, 1});
            return;
        }
        set_->Play();
    } else if (msg == kAnimationEnded) {
        // An animation that ends with the set still shown is not the closing one and must not
        // finish the dialog.
        if (reinterpret_cast<void*>(wParam) != picture_ || set_->IsShow()) return;
        if (answerButton_ == kYesButton || answerButton_ == kOtherYesButton)
            entry_->request.param = kAnswerYes;
        else if (answerButton_ == kNoButton)
            entry_->request.param = kAnswerNo;
        entry_->request.state = kTaskFinished;
    }
}

uint32_t DialogTask::ValidateDevice(IDirect3DDevice9* device) {
    CGMan* m = screen_->Manager();
    return m ? static_cast<uint32_t>(m->ValidateDevice(device)) : 0;
}

uint32_t DialogTask::InvalidateDevice() {
    CGMan* m = screen_->Manager();
    return m ? static_cast<uint32_t>(m->InvalidateDevice()) : 0;
}

uint32_t DialogTask::Render() {
    CGMan* m = screen_->Manager();
    return m ? static_cast<uint32_t>(m->Render()) : 0;
}

uint32_t DialogTask::Update(float seconds) {
    CGMan* m = screen_->Manager();
    return m ? static_cast<uint32_t>(m->UpdateObjects(FrameMs(seconds))) : 0;
}

std::unique_ptr<TaskBase> MakeDialogTask(GameFrame* frame) { return std::make_unique<DialogTask>(frame); }

}  // namespace kivo::game

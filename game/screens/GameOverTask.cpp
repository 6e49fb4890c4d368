/*
 * Shows one button set after a lost battle and leads on to the title, the simulator or the same
 * stage again. Init picks the set by the kind of play and the colour depth. Closing takes two
 * stages: Close starts a fade, and OnUser calls Leave when the message for the end of that fade
 * arrives. When there is no table or usable button set, Init calls Leave directly, because no fade
 * would ever report its end.
 */
#include "game/screens/GameOverTask.h"

#include <cstdio>
#include <string>

#include "engine/base/table/IdxRead.h"
#include "engine/graphics2d/buttonset/IRat.h"
#include "game/core/GameState.h"
#include "game/core/Settings.h"
#include "game/core/TaskFactory.h"
#include "game/screens/ScreenCommon.h"
#include "game/screens/SimScreen.h"
#include "game/script/SaveSlots.h"

namespace kivo::game {

namespace {


}  // namespace

GameOverTask::GameOverTask(GameFrame* frame) : TaskBase(frame) {}

// The picture is closed here because the manager member is still alive while the destructor's body
// runs.
GameOverTask::~GameOverTask() {
    if (gman_ && picture_) gman_->CloseGObj(picture_);
}

uint32_t GameOverTask::Init(TaskEntry& entry) {
    entry_ = &entry;
    entry.request.state = kTaskInit;
    // A repeated Init must close the old picture through the old manager, before the next lines
    // replace it.
    if (gman_ && picture_) gman_->CloseGObj(picture_);
    picture_ = nullptr;
    gman_ = MakeManager(*frame_);
    if (!gman_) return kNoInterface;

    // Without its table the screen cannot show; retrying would leave it black for ever.
    const char* tableName = BaseEntry(*frame_, "BASE", "GAMEOVER");
    if (!tableName) return LeadOnWithoutTable(entry, "the base table has no GAMEOVER entry");
    CIdxRead table;
    const std::string tablePath = DataPath(*frame_, tableName);
    if (!table.Open(tablePath.c_str()))
        return LeadOnWithoutTable(entry, "the table \"" + tablePath + "\" cannot be read");
    const char* section = frame_->GetSimulatorPlay() ? "SCOREATTACK" : "NORMAL";
    if (!table.OpenSection(section))
        return LeadOnWithoutTable(entry, "the table \"" + tablePath + "\" has no " + section +
                                             " section");
    // The setting's value is used directly as the index into the section, so each kind of play
    // needs an entry for each depth in use.
    const int depth = int(frame_->GetCore().GetSetting(setting::kColorDepth));
    const char* name = table.GetStrFromIdx(depth);
    if (!name)
        return LeadOnWithoutTable(entry, "the table \"" + tablePath + "\" has no picture for " +
                                             std::to_string(depth) + " bits");
    picture_ = gman_->OpenGObj(DataPath(*frame_, name).c_str(), 1);
    // A null picture gives a null interface, so the one test below covers both a failed open and a
    // picture that is not a button set.
    RatPtr rat(picture_ ? gman_->GetRatInterface(picture_) : nullptr);
    if (!rat) {
        // Retrying a button set that cannot be opened would re-run Init every frame.
        entry.request.state = kTaskRunning;
        Leave();
        return 0;
    }
    rat->SetExclusive(1);
    entry.request.state = kTaskRunning;
    return 0;
}

// Sets the entry running before it leaves and answers 0, so that Init counts as done and the
// message is not printed again on a retry.
uint32_t GameOverTask::LeadOnWithoutTable(TaskEntry& entry, const std::string& what) {
    std::fprintf(stderr, "game over screen: %s\n", what.c_str());
    entry.request.state = kTaskRunning;
    Leave();
    return 0;
}

// Only starts the fade; the next task is requested later, from OnUser. kClosing keeps a further
// Esc from playing the sound and starting the fade again.
void GameOverTask::Close() {
    flags_ |= kClosing;
    if (picture_) FadeOutPicture(*gman_, picture_);
}

void GameOverTask::Leave() {
    if (frame_->GetSimulatorPlay())
        frame_->RequestTask({kSimulatorTask, kReplaceStack, kTaskInit, 0});
    else
        frame_->RequestTask({kTitleTask, kReplaceStack, kTaskInit, 0});
}

void GameOverTask::OnUser(UINT msg, WPARAM wParam, LPARAM) {
    if (!gman_ || !picture_) return;
    if (msg == kAnimationEnded && reinterpret_cast<void*>(wParam) == picture_) {
        // The end of an animation is also reported while the set stays visible, so only a hidden
        // picture means that the closing fade is over.
        if (!gman_->IsShow(picture_)) Leave();
    } else if (msg == kButtonPressed && (long(wParam) == kCloseButton || long(wParam) == kCloseButton2)) {
        Close();
    } else if (msg == kButtonPressed && long(wParam) == kRetryButton) {
        // The record is a local copy, so the raised count takes effect only through
        // SetStateRecord, which comes before the stage starts. A first retry turns 0 into 1, a
        // second 1 into 2.
        StateRecord record;
        frame_->CopyStateRecord(&record);
        ++record.pairs[kRunMarker];  // created with 0 when absent
        frame_->SetStateRecord(record);
        (void)SimulatorScreen::StartNextStage(*frame_, false);
    }
}

void GameOverTask::OnKeyDown(int key, LPARAM) {
    if (key == VK_ESCAPE && !(flags_ & kClosing)) {
        frame_->PlaySystemSound(2);
        Close();
    } else if (key == kF9) {
        QuickLoad(*frame_, kQuickSaveSlot, "Quick Load.");
    }
}

uint32_t GameOverTask::Update(float seconds) {
    if (!gman_) return 0;
    unsigned long ms = FrameMs(seconds);
    // With Ctrl held a 16 ms frame advances the set by 160 ms, which also shortens the closing
    // fade.
    if (CtrlHeld(*frame_)) ms *= 10;
    return uint32_t(gman_->UpdateObjects(ms));
}

uint32_t GameOverTask::ValidateDevice(IDirect3DDevice9* device) {
    return gman_ ? uint32_t(gman_->ValidateDevice(device)) : 0;
}
uint32_t GameOverTask::Render() { return gman_ ? uint32_t(gman_->Render()) : 0; }
uint32_t GameOverTask::InvalidateDevice() {
    return gman_ ? uint32_t(gman_->InvalidateDevice()) : 0;
}

std::unique_ptr<TaskBase> MakeGameOverTask(GameFrame* frame) {
    return std::make_unique<GameOverTask>(frame);
}

}  // namespace kivo::game

/*
 * Runs the launcher panel and what panels have in common: opening objects, locking input and
 * closing a button set. Animation-end notifications drive it: a set still shown has finished
 * opening, a hidden one has finished closing. After opening, the launcher may offer a suspended
 * run, and Step then carries the two questions forward by flags, one answer at a time, until the
 * saved state is put back into the frame.
 */
#include "game/screens/SimPanel.h"

#include "engine/graphics2d/buttonset/CRat.h"
#include "engine/graphics2d/buttonset/IRat.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "game/core/GameFrame.h"
#include "game/screens/ScreenCommon.h"
#include "game/screens/SimRanking.h"
#include "game/screens/SimScreen.h"

namespace kivo::game {

// Leaves a set alone that is already on its way to the end, so a second Close does not rewind it;
// with a wait position of 30, playing resumes at 31.
void PlayRatToEnd(IRat* rat) {
    if (!rat || !rat->IsShow()) return;
    if ((rat->GetState(rat::kToEnd) & rat::kToEnd) && rat->GetPos() >= rat->GetWaitPos()) return;
    rat->SetPos(rat->GetWaitPos() + 1);
    rat->Play();
}

void RatHolder::Close(IRat*& holder) {
    if (!holder) return;
    // The facade supplies both the manager and the handle, so the object must be closed before the
    // release.
    holder->GetManager().CloseGObj(holder->GetHandle());
    holder->Release();
    holder = nullptr;
}

void RatHolder::Reset(IRat*& holder) {
    if (holder) holder->Release();
    holder = nullptr;
}

Panel::~Panel() { RatHolder::Close(buttonSet_); }

void Panel::Step(unsigned long) {}

void Panel::OnNotify(UINT message, WPARAM wParam, LPARAM) {
    if (message != kAnimationEnded || !buttonSet_) return;
    if (reinterpret_cast<void*>(wParam) != buttonSet_->GetHandle() || buttonSet_->IsShow()) return;
    RatHolder::Close(buttonSet_);
    host_->PanelClosed();
}

void Panel::LockInput(bool on) {
    if (buttonSet_) buttonSet_->LockInput(on ? 1 : 0);
}

void* Panel::OpenObject(const char* section, const char* key) {
    const CIdxRead& table = host_->Table();
    if (!table.OpenSection(section)) return nullptr;
    return OpenPath(table.GetStrFromKey(key));
}

void* Panel::OpenPath(const char* name) {
    if (!name) return nullptr;
    return manager_->OpenGObj(host_->ProgramPath(name).c_str(), 1);
}

uint32_t LauncherPanel::Open() {
    if (void* set = OpenObject("LAUNCHER", "FILE")) buttonSet_ = manager_->GetRatInterface(set);
    if (!buttonSet_) return kNoInterface;
    // Bit m of flags_ switches a pair of buttons: 0x05 enables 400, 401, 404 and 405 and disables
    // the other eight.
    for (long m = 0; m < 6; ++m) {
        const int on = (flags_ >> m) & 1;
        buttonSet_->EnableButton(400 + 2 * m, on);
        buttonSet_->EnableButton(401 + 2 * m, on);
    }
    return 0;
}

uint32_t LauncherPanel::Close() {
    PlayRatToEnd(buttonSet_);
    return 0;
}

void LauncherPanel::OnNotify(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kAnimationEnded || !buttonSet_ ||
        reinterpret_cast<void*>(wParam) != buttonSet_->GetHandle())
        return;
    if (!buttonSet_->IsShow()) {
        Panel::OnNotify(message, wParam, lParam);
        return;
    }
    // The opening animation reached the wait position: offer a suspended run.
    if (flags_ & kNoResume) return;
    if (SimulatorScreen::HasSuspendedRun(&suspended_, host_->Frame()) != 0) return;
    // This flag makes the next Step read LastAnswer, so the host must not step the panel before
    // the dialog has its answer.
    flags_ |= kAskingResume;
    host_->AskDialog(kResumeMessage);
    LockInput(true);
}

void LauncherPanel::Step(unsigned long) {
    if (flags_ & kAskingResume) {
        flags_ &= ~kAskingResume;
        if (host_->LastAnswer() != 1) {
            LockInput(false);
            return;
        }
        // Returning after the second question keeps this Step from taking the first answer for the
        // second one.
        flags_ |= kAskingConfirmation;
        const uint32_t mode = suspended_.data.header[1];
        const auto& vars = suspended_.data.record.pairs;
        const auto kind = vars.find(simvar::kSimulatorRun);
        const bool simulator = kind != vars.end() && kind->second != 0;
        // Mode 2 gives message 44, or 45 for a simulator run; a record without that variable
        // counts as no simulator run.
        host_->AskDialog(kConfirmMessageBase + 2 * mode + (simulator ? 1 : 0));
        return;
    }
    if (flags_ & kAskingConfirmation) {
        flags_ &= ~kAskingConfirmation;
        LockInput(false);
        if (host_->LastAnswer() != 1) return;
        GameFrame& frame = host_->Frame();
        const PlayData& saved = suspended_.data;
        // The whole state goes into the frame before the suspended run is deleted and the next
        // stage starts; any answer but 1 has returned above and leaves the run in place.
        frame.SetStateHeader(saved.header);
        frame.SetStateRecord(saved.record);
        frame.SetStateWords(saved.stateWords);
        frame.SetStateQueue(saved.backlog);
        frame.SetStateParams(saved.stateParams);
        for (uint32_t i = 0; i < saved.heroines.size(); ++i)
            (void)frame.SetHeroineParam(i, saved.heroines[i]);
        SimulatorScreen::DeleteSuspendedRun(frame);
        frame.SetSimulatorPlay(1);
        (void)SimulatorScreen::StartNextStage(frame, true);
    }
}

}  // namespace kivo::game

/*
 * Plays one movie with the frame paused and ends the task when playback fails, finishes or is
 * skipped. Init resolves the path, the second running Update starts the player, and later updates
 * do nothing. From then on the end comes through the movie event or a skip by Escape or left
 * click. Those paths resume the frame and then call Finish, which releases the player.
 */
#include "game/screens/MovieTask.h"

#include "engine/base/archive/FileNameHash.h"
#include "game/screens/TableName.h"
#include "platform/kivo/GameNames.h"

namespace kivo::game {

namespace {

const uint32_t kMovieMute = MakeStrID("MovieMute");
const uint32_t kMovieVolume = MakeStrID("MovieVolume");
constexpr long kSilent = -10000;

}  // namespace

long MovieVolumeOf(GameFrame& frame) {
    GameCore& core = frame.GetCore();
    if (core.GetSetting(kMovieMute)) return kSilent;
    // The cast comes before the minus so that the negation is signed: a setting of 1200 gives
    // -1200.
    return -static_cast<long>(core.GetSetting(kMovieVolume));
}

MovieTask::MovieTask(GameFrame* frame) : TaskBase(frame) { ShowCursor(*frame_, false); }

MovieTask::~MovieTask() { ShowCursor(*frame_, true); }

uint32_t MovieTask::Init(TaskEntry& entry) {
    entry_ = &entry;
    // A parameter of 0x00010005 means movie 5, skippable. The low half is read as signed, so
    // 0xFFFF is movie -1.
    skippable_ = (entry.request.param >> 16) != 0 ? 1 : 0;
    const auto number = static_cast<int16_t>(entry.request.param & 0xFFFF);
    const auto name = FormatTableName(BaseEntry(*frame_, "BASE", "MOVIE"), {number});
    if (!name) return kMissingEntry;
    // The player opens files by their system path; table names use '\' and any letter case.
    path_ = ResolveGameName(DataPath(*frame_, name->c_str()).c_str());
    entry.request.state = kTaskRunning;
    flags_ |= kFirstFrame;
    return 0;
}

uint32_t MovieTask::Update(float) {
    if (entry_->request.state != kTaskRunning) return 0;
    if (flags_ & kFirstFrame) {
        flags_ &= ~kFirstFrame;
        return 0;  // one frame passes before playback starts
    }
    if (flags_ & kStarted) return 0;
    flags_ |= kStarted;
    if (IDirect3DDevice9* device = frame_->GetD3DDevice())
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    frame_->PresentGDISurface();
    // The pause must be undone on each way out: the failure branch below, Skip and the movie event
    // each call Pause(FALSE).
    frame_->Pause(TRUE);
    player_.SetParentState(*frame_);
    // Play is tried only after a successful Load; if either fails, the task finishes in this same
    // update.
    if (player_.Load(path_.c_str()) && player_.Play(frame_->IsFullScreen(), MovieVolumeOf(*frame_)))
        return 0;
    frame_->Pause(FALSE);
    Finish();
    return 0;
}

// Does not resume the frame, so callers do that first. The finished state set here makes later
// skips and movie events return early.
void MovieTask::Finish() {
    entry_->request.state = kTaskFinished;
    entry_->request.param = 0;
    player_.Release_impl(1);
    // The full-screen window takes the screen back on its own here; only the device is reset.
    if (frame_->IsFullScreen()) (void)frame_->ResetDevice();
}

void MovieTask::Skip() {
    if (!skippable_ || (flags_ & kSkipped) || entry_->request.state != kTaskRunning) return;
    flags_ |= kSkipped;
    player_.Abort();
    frame_->Pause(FALSE);
    Finish();
}

void MovieTask::OnKeyDown(int key, LPARAM) {
    if (key == VK_ESCAPE) Skip();
}

void MovieTask::OnLButtonUp(UINT, POINT) { Skip(); }

void MovieTask::OnUser(UINT msg, WPARAM wParam, LPARAM) {
    if (msg != kMovieEvent || wParam != 1 || entry_->request.state != kTaskRunning) return;
    if (player_.GetMovieLoaded()) player_.Release_impl(1);
    frame_->Pause(FALSE);
    Finish();
}

std::unique_ptr<TaskBase> MakeMovieTask(GameFrame* frame) { return std::make_unique<MovieTask>(frame); }

}  // namespace kivo::game

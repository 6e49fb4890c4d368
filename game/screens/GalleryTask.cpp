/*
 * Runs the gallery around one picture manager and one album table, and hands itself to the album
 * page and the music player that are built on it. Init makes the manager, the table, the base
 * pictures, the page and the player in that order. A window message is offered to the player, then
 * to the page, and is handled here when neither takes it. Leaving is a chain: Leave starts the
 * fades and arms the timer, the timer's message comes back through OnUser, and that requests the
 * next task.
 */
#include "game/screens/GalleryTask.h"

#include "game/core/TaskFactory.h"

namespace kivo::game {

namespace {

constexpr int kGalleryFastFactor = 10;

}  // namespace

GalleryTask::GalleryTask(GameFrame* frame) : TaskBase(frame) {}

// A pending leave event is deleted first, while its timer still exists, so that it cannot fire
// after the gallery has gone. The page and the player, which were built on this task, go next, and
// the base pictures last, because CloseBase still needs the manager.
GalleryTask::~GalleryTask() {
    if (timer_ && leaveEvent_) timer_->DeleteTimerEvent(leaveEvent_);
    timer_.reset();
    page_.reset();
    player_.reset();
    CloseBase();
}

// Closes the pictures through the manager that opened them, so it has to run before manager_ is
// replaced. The emptied list lets it be called again without closing a handle twice.
void GalleryTask::CloseBase() {
    if (manager_)
        for (void* p : base_) manager_->CloseGObj(p);
    base_.clear();
}

uint32_t GalleryTask::Init(TaskEntry& entry) {
    entry_ = &entry;
    entry.request.state = kTaskInit;
    // What an earlier Init left is taken down here, while the manager it was made with still
    // exists.
    page_.reset();
    player_.reset();
    CloseBase();
    manager_ = MakeManager(*frame_);
    if (!manager_) return kNoInterface;
    album_.emplace();
    const char* tableName = BaseEntry(*frame_, DepthSection(*frame_), "ALBUM");
    if (!tableName) return kMissingEntry;
    if (!album_->Open(DataPath(*frame_, tableName).c_str()) || !album_->OpenSection("ALBUM"))
        return kNoInterface;
    const char* folder = album_->GetStrFromKey("PATH");
    pictureFolder_ = DataPath(*frame_, folder);

    if (album_->OpenSection("BASE")) {
        // The key BASE inside the section BASE holds the number of names, which are read by index:
        // a count of 3 reads 0, 1 and 2. Without the section the gallery simply has no base
        // pictures.
        const int count = album_->GetIntFromKey("BASE");
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            const char* name = album_->GetStrFromIdx(i);
            names.emplace_back(name ? name : "");
        }
        for (const std::string& name : names) {
            void* p = manager_->OpenGObj((pictureFolder_ + name).c_str(), 1);
            if (!p) {
                // The manager's error can be 0 even though the open failed; passing that on would
                // report success.
                const uint32_t error = manager_->GetLastError();
                return error ? error : kNoInterface;
            }
            base_.push_back(p);
        }
    }

    page_ = std::make_unique<AlbumPage>(*this);
    // ALBUM is opened again because the block above may have moved the table to BASE. ENTRY is
    // looked up as text first, so that a missing key is told apart from a group number.
    if (!album_->OpenSection("ALBUM") || !album_->GetStrFromKey("ENTRY")) return kMissingEntry;
    if (const uint32_t r = page_->OpenGroup(album_->GetIntFromKey("ENTRY"))) return r;

    player_ = std::make_unique<BgmPlayer>(*this);
    if (const uint32_t r = player_->Open()) return r;
    if (album_->OpenSection("BGM")) {
        const char* number = album_->GetStrFromKey("ENTRY");
        if (number) frame_->PlaySystemSound(album_->GetIntFromKey("ENTRY"));
    }
    timer_ = std::make_unique<CMMTimer>();
    entry.request.state = kTaskRunning;
    return 0;
}

// Ignored when already leaving, while the page is busy or while it is still appearing. leaveCode_
// must be set before the timer is armed, since ArmLeaveTimer passes it on as the message's wParam;
// from then on it also shuts out key and mouse input to the page.
void GalleryTask::Leave(WPARAM code) {
    if (leaveCode_ || !page_->Idle() || (page_->Flags() & AlbumPage::kAppearing)) return;
    for (void* p : base_) FadeOutPicture(*manager_, p);
    page_->FadeOut();
    player_->RetireDisplay();
    frame_->GetBgm().FadeOut(kLeaveMusicFadeMs);
    leaveCode_ = code;
    ArmLeaveTimer();
}

// The timer posts the exit message itself: a one-shot event's own event object is closed by the
// service as the event fires, so an update would never see it signalled. A service that has not
// ticked yet refuses window events; the update then tries again.
void GalleryTask::ArmLeaveTimer() {
    leaveEvent_ = timer_->SetTimerEvent(*frame_, BgmPlayer::kGalleryMessage, leaveCode_, 0,
                                        kLeaveDelayMs, 1);
}

void GalleryTask::OnUser(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!manager_) return;
    // An answer of 0 means that the message was taken, and it goes no further.
    if (player_ && player_->OnMessage(msg, wParam, lParam) == 0) return;
    if (page_ && page_->OnMessage(msg, wParam, lParam) == 0) return;
    switch (msg) {
        case kButtonPressed:
            if (static_cast<long>(wParam) == kToTitle) Leave(kExitToTitle);
            if (static_cast<long>(wParam) == kToSimulator) Leave(kExitToSimulator);
            break;
        case BgmPlayer::kGalleryMessage:
            switch (wParam) {
                case kHideBase:
                case kShowBase:
                    for (void* p : base_) manager_->Show(p, wParam == kShowBase);
                    break;
                case kExitToTitle:
                    leaveEvent_ = nullptr;  // fired: the service has dropped it
                    leaveFired_ = true;
                    frame_->RequestTask(TaskRequest{kTitleTask, kReplaceStack, kTaskInit, 1});
                    break;
                case kExitToSimulator:
                    leaveEvent_ = nullptr;
                    leaveFired_ = true;
                    frame_->RequestTask(TaskRequest{kSimulatorTask, kReplaceStack, kTaskInit, 0});
                    break;
                default: break;
            }
            break;
        case kAnimationEnded:
            // The first base picture stands for the whole frame: when its animation ends and it is
            // still visible, the frame has appeared, and track 0 starts unless a track is already
            // chosen. The same message after a fade-out finds it hidden.
            if (!base_.empty() && reinterpret_cast<void*>(wParam) == base_.front() &&
                manager_->IsShow(base_.front()) && !leaveCode_ && player_->Track() < 0)
                player_->Select(0);
            break;
        default: break;
    }
}

void GalleryTask::OnKeyUp(int key, LPARAM) {
    if (page_ && !leaveCode_) page_->OnKeyUp(key);
}

void GalleryTask::OnLButtonUp(UINT, POINT) {
    if (page_ && !leaveCode_) page_->OnLButtonUp();
}

uint32_t GalleryTask::Update(float seconds) {
    if (!manager_) return 0;
    if (page_) page_->Update();
    // Retries an event that the timer refused. leaveFired_ is needed because leaveEvent_ is null
    // again after firing, and without it the exit would be armed a second time.
    if (leaveCode_ && !leaveEvent_ && !leaveFired_) ArmLeaveTimer();
    unsigned long ms = FrameMs(seconds);
    // Holding Ctrl speeds up the animations only: a 16 ms frame counts as 160 ms, while the leave
    // delay runs on the timer.
    if (CtrlHeld(*frame_)) ms *= kGalleryFastFactor;
    return static_cast<uint32_t>(manager_->UpdateObjects(ms));
}

uint32_t GalleryTask::ValidateDevice(IDirect3DDevice9* device) {
    return manager_ ? static_cast<uint32_t>(manager_->ValidateDevice(device)) : 0;
}

uint32_t GalleryTask::InvalidateDevice() {
    return manager_ ? static_cast<uint32_t>(manager_->InvalidateDevice()) : 0;
}

uint32_t GalleryTask::Render() { return manager_ ? static_cast<uint32_t>(manager_->Render()) : 0; }

std::unique_ptr<TaskBase> MakeGalleryTask(GameFrame* frame) { return std::make_unique<GalleryTask>(frame); }

}  // namespace kivo::game

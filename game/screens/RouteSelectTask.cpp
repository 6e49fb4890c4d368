/*
 * Shows one button set and turns the pressed button into a route number for the task's result.
 * Init finds the set through two tables and opens it; OnUser stores the route in the entry on the
 * first valid press and starts the fade-out, then marks the task finished when the set's animation
 * ends with the set hidden. closing_ separates these two steps, and Release undoes Init.
 */
#include "game/screens/RouteSelectTask.h"

#include "engine/graphics2d/buttonset/IRat.h"
#include "game/screens/ScreenCommon.h"
#include "game/script/SaveSlots.h"

namespace kivo::game {

namespace {

constexpr unsigned long kRouteFastFactor = 60;
// Buttons 490..495 in order.
constexpr uint32_t kRoutes[] = {2, 4, 1, 6, 5, 3};

}  // namespace

RouteSelectTask::~RouteSelectTask() { Release(); }

// The button interface goes first, then the object it was obtained from, then the manager that
// owns the object. The pointers end up null, so repeated calls do nothing more.
void RouteSelectTask::Release() {
    selector_.reset();
    if (gman_ && selectorObject_) gman_->CloseGObj(selectorObject_);
    selectorObject_ = nullptr;
    gman_.reset();
}

uint32_t RouteSelectTask::RouteOf(long button) {
    // The range test guards the array index: button 492 gives index 2 and route 1, while 496 gives
    // 0.
    return button >= kFirstButton && button <= kLastButton ? kRoutes[button - kFirstButton] : 0;
}

uint32_t RouteSelectTask::Init(TaskEntry& entry) {
    entry_ = &entry;
    entry.request.state = kTaskInit;
    closing_ = false;
    Release();  // Init runs again after a failure
    gman_ = MakeManager(*frame_);
    if (!gman_) return kNoInterface;

    // A copy: the frame's reader keeps its own open section.
    CIdxRead base = frame_->GetBaseTbl();
    const char* name = base.OpenSection(DepthSection(*frame_)) ? base.GetStrFromKey("ROUTESELECT")
                                                                : nullptr;
    if (!name) return kMissingEntry;
    CIdxRead table;
    if (!table.Open(DataPath(*frame_, name).c_str())) {
        const uint32_t error = table.GetLastError();
        // A reader error of 0 is replaced, because returning 0 would report success.
        return error != 0 ? error : kMissingEntry;
    }
    if (!table.OpenSection("SELECTOR")) return kMissingEntry;
    const char* path = table.GetStrFromKey("PATH");
    const char* selector = table.GetStrFromKey("SELECTOR");
    if (!selector) return kMissingEntry;
    selectorObject_ = gman_->OpenGObj(
        (DataPath(*frame_, path) + selector).c_str(), 1);
    if (selectorObject_) selector_.reset(gman_->GetRatInterface(selectorObject_));
    // Covers both an object that did not open and one that gives no button interface.
    if (!selector_) {
        Release();
        return kMissingEntry;
    }
    // Set after the button set has opened, so a failed Init leaves the flag untouched.
    frame_->SetEventFlag(static_cast<uint32_t>(table.GetIntFromKey("FLAG")), true);
    entry.request.state = kTaskRunning;
    return 0;
}

void RouteSelectTask::OnUser(UINT msg, WPARAM wParam, LPARAM) {
    if (!selector_) return;
    if (msg == kButtonPressed) {
        const uint32_t route = RouteOf(static_cast<long>(wParam));
        // Once the set closes the first choice stands.
        if (route == 0 || closing_) return;
        // The result is stored at the press, but the state changes only when the fade-out ends.
        entry_->request.param = route;
        closing_ = true;
        FadeOutPicture(*gman_, selectorObject_);
    } else if (msg == kAnimationEnded) {
        // The opening animation can end with the same message; the set being hidden marks the end
        // of the closing.
        if (reinterpret_cast<void*>(wParam) == selectorObject_ && !selector_->IsShow())
            entry_->request.state = kTaskFinished;
    }
}

void RouteSelectTask::OnKeyDown(int key, LPARAM) {
    // entry_ is null until Init has run, and quick save reads the task id and parameter through
    // it.
    if (!entry_) return;
    if (key == kF9)
        QuickLoad(*frame_, kQuickSaveSlot, "Quick Load.");
    else if (key == kF10)
        QuickSave(*frame_, kQuickSaveSlot, entry_->request.taskId, entry_->request.param, 1,
                  "Quick Save.");
}

uint32_t RouteSelectTask::Update(float seconds) {
    if (!gman_) return 0;
    unsigned long ms = FrameMs(seconds);
    if (CtrlHeld(*frame_)) ms *= kRouteFastFactor;
    return static_cast<uint32_t>(gman_->UpdateObjects(ms));
}

uint32_t RouteSelectTask::ValidateDevice(IDirect3DDevice9* device) {
    return gman_ ? static_cast<uint32_t>(gman_->ValidateDevice(device)) : 0;
}

uint32_t RouteSelectTask::InvalidateDevice() {
    return gman_ ? static_cast<uint32_t>(gman_->InvalidateDevice()) : 0;
}

uint32_t RouteSelectTask::Render() { return gman_ ? static_cast<uint32_t>(gman_->Render()) : 0; }

std::unique_ptr<TaskBase> MakeRouteSelectTask(GameFrame* frame) {
    return std::make_unique<RouteSelectTask>(frame);
}

}  // namespace kivo::game

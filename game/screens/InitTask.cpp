/*
 * Walks through three steps, one per update at the earliest: the first line, then the 3D engine
 * with the second line, then the wait for the fade. InitTask only forwards its calls to
 * InitScreen, which owns the manager, the fonts and the step.
 */
#include "game/screens/InitTask.h"

#include "game/core/TaskFactory.h"

namespace kivo::game {

namespace {

constexpr char kFirstText[] = "\\c(0xff00e030)Initializing Direct3D9 ...";
constexpr char kSecondText[] = "\\c(0xff00e030)Complete.";
constexpr int kLineX = 16, kFirstY = 32, kSecondY = 64;

}  // namespace

// fonts_ takes the address of manager_, so manager_ has to stay declared before it.
InitScreen::InitScreen(GameFrame* frame) : fonts_(&manager_), frame_(frame) {}

InitScreen::~InitScreen() {
    if (first_) manager_.CloseGObj(first_);
    if (second_) manager_.CloseGObj(second_);
}

uint32_t InitScreen::Init(TaskEntry& entry) {
    entry_ = &entry;
    manager_.Release();
    manager_.Init(*frame_, frame_->GetD3DDevice(), 0, nullptr, false);
    // Without fonts the lines use the manager's own font; the screen still leads to the title.
    if (fonts_->Load(frame_->GetBaseTbl(), nullptr) == 0) fonts_.Select(0);
    step_ = kFirstLine;
    entry.request.state = kTaskRunning;
    return 0;
}

uint32_t InitScreen::Update(float seconds) {
    switch (step_) {
        case kFirstLine:
            first_ = manager_.CreateTextObj(kFirstText, kLineX, kFirstY, 0);
            ShowCursor(*frame_, false);
            step_ = kSecondLine;
            break;
        // The engine is made one update after the first line, so that the line can be drawn before
        // this call holds up the game.
        case kSecondLine:
            // Without a 3D engine library the game still reaches its 2D screens.
            (void)frame_->EnsureCore();
            second_ = manager_.CreateTextObj(kSecondText, kLineX, kSecondY, 0);
            if (first_) manager_.SetEffect(first_, GOBJ_EFFECT_FADEOUT, kFadeMs, 0, 0);
            if (second_) manager_.SetEffect(second_, GOBJ_EFFECT_FADEOUT, kFadeMs, 0, 0);
            step_ = kFading;
            break;
        case kFading:
            // The second line's fade times the exit. If that line could not be created there is
            // nothing to wait for, and the title is requested at once.
            if (!second_ || !manager_.IsShow(second_)) {
                // Undoes the hiding done in the first step, so the title starts with a cursor.
                ShowCursor(*frame_, true);
                frame_->RequestTask(TaskRequest{kTitleTask, kReplaceStack, kTaskInit, 0});
            }
            break;
        default: break;
    }
    // Runs after the step, so a fade started above already advances by this frame's time.
    return static_cast<uint32_t>(manager_.UpdateObjects(FrameMs(seconds)));
}

// screen_ is made in the constructor, so the forwarding calls need no null check.
uint32_t InitTask::ValidateDevice(IDirect3DDevice9* device) {
    return static_cast<uint32_t>(screen_->Manager().ValidateDevice(device));
}

uint32_t InitTask::InvalidateDevice() { return static_cast<uint32_t>(screen_->Manager().InvalidateDevice()); }

uint32_t InitTask::Render() { return static_cast<uint32_t>(screen_->Manager().Render()); }

std::unique_ptr<TaskBase> MakeInitTask(GameFrame* frame) { return std::make_unique<InitTask>(frame); }

}  // namespace kivo::game

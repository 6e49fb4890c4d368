/*
 * Shows a short notice as two text objects, a coloured one and a black copy behind it, and steps
 * them through fade-in, display and fade-out. Show builds the pair and starts the clock; Update
 * has to be called with the elapsed milliseconds to move the state on and finally close the
 * objects.
 */
#include "game/core/SystemMessage.h"

#include <string>

namespace kivo::game {

namespace {
constexpr uint32_t kFadeInMs = 200, kShownMs = 1600, kFadeOutMs = 400;
}

// Uses the manager, which must therefore still exist unless Drop or the end of the notice has
// cleared the pointers.
SystemMessage::~SystemMessage() { CloseObjects(); }

void SystemMessage::CloseObjects() {
    if (text_) gman_->CloseGObj(text_);
    if (shadow_) gman_->CloseGObj(shadow_);
    text_ = shadow_ = nullptr;
}

uint32_t SystemMessage::Show(const char* text, int x, int y) {
    const int previous = fonts_->GetCurrent();
    fonts_->Select(0);
    CloseObjects();
    const int smooth = gman_->IsFontSmooth();
    // Smoothing is switched off only while the two texts are created; the caller's setting is put
    // back below.
    gman_->SetFontSmooth(0);
    const std::string body = text ? text : "";
    text_ = gman_->CreateTextObj(("\\c(0xff00e030)" + body).c_str(), x, y, 0);
    shadow_ = gman_->CreateTextObj(("\\c(0xff000000)" + body).c_str(), x + 1, y + 2, 0);
    // One priority step below the text keeps the shadow tied to wherever the manager placed the
    // text.
    if (text_ && shadow_) gman_->SetPriority(shadow_, gman_->GetPriority(text_) - 1);
    state_ = kFadingIn;
    gman_->SetFontSmooth(smooth);
    for (void* o : {text_, shadow_})
        if (o) gman_->SetEffect(o, GOBJ_EFFECT_FADEIN, kFadeInMs, 0, 0);
    elapsed_ = 0;
    return fonts_->Select(previous);
}

uint32_t SystemMessage::Update(uint32_t ms) {
    elapsed_ += ms;
    switch (state_) {
        case kFadingIn:
            if (elapsed_ >= kFadeInMs) {
                state_ = kShown;
                // The clock restarts from zero and any excess is dropped, so one call advances at
                // most one state: a 5000 ms step during the fade-in only reaches kShown.
                elapsed_ = 0;
            }
            break;
        case kShown:
            if (elapsed_ >= kShownMs) {
                for (void* o : {text_, shadow_})
                    if (o) gman_->SetEffect(o, GOBJ_EFFECT_FADEOUT, kFadeOutMs, 0, 0);
                state_ = kFadingOut;
                elapsed_ = 0;
            }
            break;
        case kFadingOut:
            if (elapsed_ >= kFadeOutMs) {
                CloseObjects();
                state_ = kIdle;
                elapsed_ = 0;
            }
            break;
        default: break;
    }
    return 0;
}

}  // namespace kivo::game

/*
 * Counts a script wait down in the state shared by all handles; only the owning handle changes it,
 * while IsWaiting reads it without a handle.
 */
#include "game/adv/AdvWait.h"

#include "game/adv/AdvScene.h"

namespace kivo::game {

Adv_Wait::Adv_Wait(AdvScene* scene) : AdvElement(scene), state_(this) {}

Adv_Wait::~Adv_Wait() {
    // An older handle must not clear the wait of the newer one that took over the state.
    if (state_.IsOwner(this)) {
        state_->owner = nullptr;
        state_->countdownMs = 0;
    }
}

bool Adv_Wait::IsBusy() { return state_.IsOwner(this) && state_->countdownMs > 0; }

bool Adv_Wait::CanInterrupt() {
    if (!IsBusy()) return true;
    // The first request ends the wait but is refused; asked again, the handle is no longer busy
    // and agrees.
    Finish();
    return false;
}

void Adv_Wait::Update(uint32_t elapsedMs) {
    if (!state_.IsOwner(this)) return;
    if (const AdvScene* scene = Scene()) {
        // Hiding the window pauses the wait; skipping or a menu request ends it.
        if (scene->HasFlag(advflag::kHidden)) return;
        if (scene->HasFlag(advflag::kSkipping | advflag::kMenuRequested)) {
            state_->countdownMs = 0;
            return;
        }
    }
    // The countdown is signed, so a frame longer than the rest goes below zero and is then set to
    // 0.
    state_->countdownMs -= static_cast<int32_t>(elapsedMs);
    if (state_->countdownMs < 1) state_->countdownMs = 0;
}

void Adv_Wait::Finish() {
    if (state_.IsOwner(this)) state_->countdownMs = 0;
}

void Adv_Wait::SetWait(uint32_t ms) {
    if (state_.IsOwner(this)) state_->countdownMs = static_cast<int32_t>(ms);
}

bool Adv_Wait::IsWaiting() {
    const State* s = AdvShared<State>::Current();
    return s != nullptr && s->countdownMs > 0;
}

}  // namespace kivo::game

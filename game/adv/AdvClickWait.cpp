/*
 * Holds the script at the end of a message until a click or, in auto mode, a countdown ends the
 * wait. Creating an Adv_ClickWait sets the waiting flag, brings up the marker and may start the
 * timer. When the time is up, the timer calls Finish on the scene's elements, and the click wait's
 * Finish in turn clears the flag and stops the timer. A handle retires by clearing the shared
 * owner, after which its calls do nothing.
 */
#include "game/adv/AdvClickWait.h"

#include "game/adv/AdvClickMarker.h"
#include "game/adv/AdvScene.h"
#include "game/adv/AdvSceneLinks.h"
#include "game/adv/AutoAdvanceDelay.h"
#include "game/adv/VoiceChannel.h"
#include "game/core/Settings.h"

namespace kivo::game {

namespace {
constexpr uint32_t kAutoModeSpeed = 0x0F4A7C0A, kTextSpeed = 0x96301E68;
}  // namespace

Adv_ClickWait::Adv_ClickWait(AdvScene* scene) : AdvElement(scene), state_(this) {
    state_->waiting = 1;
    if (scene == nullptr) return;
    auto* marker = scene->CreateElement<Adv_ClickMarker>();
    // The WAIT picture stays hidden while revealing is set, so that flag is cleared as well as
    // visible being set.
    marker->SetRevealing(false);
    marker->SetVisible(true);
    if (scene->HasFlag(advflag::kAuto)) scene->CreateElement<Adv_AutoTimer>()->Start();
}

Adv_ClickWait::~Adv_ClickWait() {
    // An older handle must not end the wait of a newer one.
    if (state_.IsOwner(this)) {
        state_->owner = nullptr;
        state_->waiting = 0;
    }
}

bool Adv_ClickWait::IsBusy() { return state_.IsOwner(this) && state_->waiting != 0; }

void Adv_ClickWait::Finish() {
    if (!state_.IsOwner(this)) return;
    // With the owner gone, a second Finish returns at once.
    state_->owner = nullptr;
    state_->waiting = 0;
    // A new timer handle takes over the shared state, so Stop works without finding the handle
    // that started the countdown.
    if (Scene() != nullptr) Scene()->CreateElement<Adv_AutoTimer>()->Stop();
    // A click or the timer ends the message's voice.
    if (VoiceChannel* voice = VoiceChannel::Instance()) voice->Close();
}

void Adv_ClickWait::Save(StreamWriter& w) {
    // The id is enough, since constructing the element sets up the wait again.
    if (IsBusy()) w.PutU32(kTypeId);
}

bool Adv_ClickWait::IsWaiting() {
    const State* s = AdvShared<State>::Current();
    return s != nullptr && s->waiting != 0;
}

Adv_AutoTimer::Adv_AutoTimer(AdvScene* scene) : AdvElement(scene), state_(this) {}

bool Adv_AutoTimer::IsBusy() { return state_.IsOwner(this) && state_->countdownMs != 0; }

void Adv_AutoTimer::Start() {
    if (!state_.IsOwner(this) || Scene() == nullptr) return;
    AdvScene& scene = *Scene();
    AutoDelayInput in;
    in.autoSpeed = scene.Setting(kAutoModeSpeed);
    in.voiceMuted = scene.Setting(setting::kVoiceMute) != 0;
    in.voiceStarted = advlink::TextVoiceStarted();
    in.textSpeed = scene.Setting(kTextSpeed);
    in.messageBytes = advlink::TextMessageBytes();
    // A delay of 0 would mean no countdown at all, as Update and IsBusy treat 0 as stopped.
    state_->countdownMs = static_cast<int32_t>(AutoAdvanceDelayMs(in));
}

void Adv_AutoTimer::Stop() {
    if (!state_.IsOwner(this)) return;
    state_->countdownMs = 0;
    state_->owner = nullptr;
}

void Adv_AutoTimer::Update(uint32_t elapsedMs) {
    if (!state_.IsOwner(this) || state_->countdownMs == 0) return;
    // With a voice the delay runs after the voice ends.
    if (VoiceChannel* voice = VoiceChannel::Instance(); voice != nullptr && voice->IsPlaying()) return;
    // Signed, so a long frame passes below zero instead of wrapping: 100 ms left minus 160 gives
    // -60, which counts as expired.
    state_->countdownMs -= static_cast<int32_t>(elapsedMs);
    if (state_->countdownMs > 0 || Scene() == nullptr) return;
    // As a click would: this ends the click wait, completes effects and stops the timer. Only
    // the elements there now; those a Finish appends are not finished by this expiry.
    auto& items = Scene()->Elements().Items();
    // The click wait's Finish creates a timer handle through the scene, so the number of elements
    // is taken before the loop.
    size_t left = items.size();
    for (auto it = items.begin(); left > 0 && it != items.end(); ++it, --left) (*it)->Finish();
}

namespace {
std::unique_ptr<AdvElement> CreateClickWait(AdvScene* scene) {
    return std::make_unique<Adv_ClickWait>(scene);
}
[[maybe_unused]] const bool kClickWaitRegistered =
    RegisterAdvElement(Adv_ClickWait::kTypeId, CreateClickWait);
}  // namespace

}  // namespace kivo::game

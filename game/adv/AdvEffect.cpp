/*
 * Carries out the adventure scene's fades, flashes, shakes and the departure to another task. A
 * fade starts an effect on its plane and waits for the effect-ended message, which moves the phase
 * to covered or back to none; the flash and the shake are driven by elapsed time in Update
 * instead. Fade and shake keep their data in a shared state, which a handle that has lost
 * ownership leaves unchanged. The task change polls the shared fade phase and the music until it
 * may send its request.
 */
#include "game/adv/AdvEffect.h"

#include "engine/graphics2d/manager/CGMan.h"
#include "game/adv/AdvBackground.h"
#include "game/adv/AdvBgm.h"
#include "game/adv/AdvFace.h"
#include "game/adv/AdvHost.h"
#include "game/adv/AdvMessageContext.h"
#include "game/adv/AdvSceneFlags.h"
#include "game/core/SoundChannel.h"

namespace kivo::game {
namespace {

constexpr uint32_t kFacePositions = 3;

std::unique_ptr<AdvElement> CreateShake(AdvScene* scene) { return std::make_unique<Adv_Shake>(scene); }
[[maybe_unused]] const bool kShakeRegistered = RegisterAdvElement(Adv_Shake::kTypeId, &CreateShake);

bool MusicPlays(AdvHost& host) {
    SoundChannel* bgm = host.Bgm();
    return bgm != nullptr && bgm->IsPlaying() != 0;
}

}  // namespace

// Adv_Fade

Adv_Fade::Adv_Fade(AdvScene* scene) : AdvElement(scene), state_(this) {}

// A replaced handle returns early: the plane now belongs to the newer handle and must outlive this
// one.
Adv_Fade::~Adv_Fade() {
    if (!state_.IsOwner(this) || state_->plane == nullptr) return;
    HostOf(Scene()).GMan().CloseGObj(state_->plane);
    state_->plane = nullptr;
    state_->phase = kNone;
}

bool Adv_Fade::IsBusy() {
    void* plane = state_->plane;
    return plane != nullptr && HostOf(Scene()).GMan().GetState(plane, 0x10) > 0;
}

// A covered screen still has its plane, so the owner is not finished and stays alive to keep the
// scene hidden.
bool Adv_Fade::IsFinished() { return !state_.IsOwner(this) || state_->plane == nullptr; }

void Adv_Fade::Start(uint32_t argb, uint32_t ms, uint32_t direction) {
    if (!state_.IsOwner(this)) return;
    AdvHost& host = HostOf(Scene());
    CGMan& gman = host.GMan();
    State& s = *state_;
    if (s.plane == nullptr)
        s.plane = host.CreateScreenRect(argb);
    else
        gman.SetDiffuseColor(s.plane, argb);
    if (s.plane == nullptr) return;
    gman.Show(s.plane, 0);
    s.direction = direction;
    s.phase = kFading;
    // The phase stays at kFading with no effect running, so no end message will come; Sync
    // completes the fade when instant mode is switched off.
    if (IsInstantMode()) return;
    // The effect applies to the plane, not to the scene: fading the plane in covers the screen,
    // fading it out uncovers it.
    gman.SetEffect(s.plane, direction ? GOBJ_EFFECT_FADEIN : GOBJ_EFFECT_FADEOUT, ms, 0, 0);
    if (ms == 0) Finish();
}

void Adv_Fade::FadeOut(uint32_t argb, uint32_t ms) { Start(argb, ms, 1); }

void Adv_Fade::FadeIn(uint32_t argb, uint32_t ms) { Start(argb, ms, 0); }

uint32_t Adv_Fade::GetPhase() {
    const State* s = Current();
    return s ? s->phase : kNone;
}

bool Adv_Fade::OnMessage(uint32_t msg, uint32_t wParam, uint32_t) {
    if (!state_.IsOwner(this) || msg != msgid::kEffectEnded ||
        !IsObjectMessage(state_->plane, wParam))
        return false;
    State& s = *state_;
    CGMan& gman = HostOf(Scene()).GMan();
    if (s.direction == 1) {
        s.phase = kCovered;
        gman.SetEffect(s.plane, GOBJ_EFFECT_NONE, 0, 0, 0);
        gman.Show(s.plane, 1);
    } else {
        s.phase = kNone;
        gman.CloseGObj(s.plane);
        s.plane = nullptr;
        s.owner = nullptr;
    }
    return true;
}

// Hands the plane to OnMessage as if its effect had just ended, so forced and natural ends share
// one path; ownership is checked there.
void Adv_Fade::Finish() {
    if (IsInstantMode() || state_->plane == nullptr) return;
    OnMessage(msgid::kEffectEnded,
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(state_->plane)), 0);
}

// Adv_Flash

Adv_Flash::~Adv_Flash() {
    if (plane_) HostOf(Scene()).GMan().CloseGObj(plane_);
}

void Adv_Flash::Setup(uint32_t argb, uint32_t count, uint32_t periodMs) {
    if (IsInstantMode()) return;
    AdvHost& host = HostOf(Scene());
    if (plane_) host.GMan().CloseGObj(plane_);
    plane_ = host.CreateScreenRect(argb);
    periodMs_ = periodMs;
    timer_.Setup(count, periodMs);
}

void Adv_Flash::Update(uint32_t elapsedMs) {
    const FlashTimer::Fade fade = timer_.Step(elapsedMs);
    if (fade == FlashTimer::kNone || plane_ == nullptr) return;
    CGMan& gman = HostOf(Scene()).GMan();
    gman.SetEffect(plane_, GOBJ_EFFECT_NONE, 0, 0, 0);
    gman.SetEffect(plane_, fade == FlashTimer::kToColour ? GOBJ_EFFECT_FADEIN : GOBJ_EFFECT_FADEOUT,
                   periodMs_, 0, 0);
}

// Adv_Shake

void Adv_Shake::Place(int32_t dx, int32_t dy) {
    AdvHost& host = HostOf(Scene());
    const ShakeMotion& m = state_->motion;
    const int32_t pos[2] = {m.BaseX() + dx, m.BaseY() + dy};
    host.Elements().Create<Adv_Bg>(Scene())->Move(pos, Adv_Bg::kMoveFlags);
    const int32_t d[2] = {dx, dy};
    for (uint32_t i = 0; i < kFacePositions; ++i) {
        Adv_Face* face = host.Elements().Create<Adv_Face>(Scene());
        face->SetPosition(i);
        face->Offset(d);
    }
}

void Adv_Shake::Start(const int32_t amp[2], uint32_t periodMs, uint32_t decayMs, uint32_t turnMs) {
    if (!state_.IsOwner(this)) return;
    if (state_->motion.IsRunning()) {
        Stop();
        // Stop gave up the ownership; without this line Update would ignore the new shake and
        // IsFinished would answer true.
        state_->owner = this;
    }
    // Read after Stop, so that the base is the resting position and not one displaced by the old
    // shake.
    const int32_t* base = Adv_Bg::GetPos();
    state_->motion.Start(static_cast<float>(amp[0]), static_cast<float>(amp[1]), periodMs, decayMs,
                         turnMs, base[0], base[1]);
}

void Adv_Shake::Stop() {
    if (!state_.IsOwner(this)) return;
    state_->owner = nullptr;
    state_->motion.Stop();
    // Runs after the motion has stopped, so ShakeMotion::Stop must leave the base coordinates
    // intact.
    Place(0, 0);
}

void Adv_Shake::Update(uint32_t elapsedMs) {
    if (!state_.IsOwner(this) || IsInstantMode() || !state_->motion.IsRunning()) return;
    const bool skipping = (HostOf(Scene()).Flags() & advflag::kSkipping) != 0;
    const ShakeOffset d = state_->motion.Step(elapsedMs, skipping);
    Place(d.dx, d.dy);
}

void Adv_Shake::Save(StreamWriter& w) {
    if (!state_.IsOwner(this)) return;
    w.PutU32(kTypeId);
    state_->motion.Save(w);
}

void Adv_Shake::Load(StreamReader& r) {
    if (state_.IsOwner(this)) state_->motion.Load(r);
}

// Adv_TaskChange

void Adv_TaskChange::Request() {
    if (requested_) return;
    requested_ = true;
    HostOf(Scene()).RequestTask(taskId_, 1, param_);
}

void Adv_TaskChange::Start(uint32_t taskId, uint32_t param) {
    taskId_ = taskId;
    param_ = param;
    AdvHost& host = HostOf(Scene());
    const uint32_t flags = host.Flags();
    if (MusicPlays(host))
        host.Elements().Create<Adv_Bgm>(Scene())->Stop((flags & advflag::kSkipping) ? 0 : 200);
    Adv_Fade* fade = host.Elements().Create<Adv_Fade>(Scene());
    if (!(flags & (advflag::kTransition | advflag::kLeaving)) && Adv_Fade::GetPhase() != Adv_Fade::kCovered)
        fade->FadeOut(Adv_Bg::kBlack, host.ScaleTime(600));
    // A fade started in instant mode stays at kFading, so Update would not see kCovered; the
    // request goes out here instead.
    if (IsInstantMode()) Request();
}

void Adv_TaskChange::Update(uint32_t) {
    AdvHost& host = HostOf(Scene());
    // The new handle takes over the shared plane and phase; the previous one then counts as
    // finished and its destructor leaves the plane alone.
    host.Elements().Create<Adv_Fade>(Scene());
    if (Adv_Fade::GetPhase() == Adv_Fade::kCovered && !MusicPlays(host)) Request();
}

}  // namespace kivo::game

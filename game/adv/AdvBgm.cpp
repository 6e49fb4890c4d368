/*
 * Keeps the music channel in step with two track numbers: current, the track last started, and
 * pending, the one held back until a fade-out ends. Play either opens a track directly or parks it
 * in pending; the channel's stop message then comes back through OnMessage into Play, which opens
 * the file. Restart and Load also go through Play, as does SetVolume while a track waits. Stop
 * clears both numbers before it touches the channel, so the later stop message is understood as
 * the end of the music.
 */
#include "game/adv/AdvBgm.h"

#include <algorithm>

#include "engine/base/table/IdxRead.h"
#include "game/adv/AdvHost.h"
#include "game/adv/AdvSceneFlags.h"
#include "game/adv/AdvVolume.h"
#include "game/core/Settings.h"
#include "game/core/SoundChannel.h"

namespace kivo::game {
namespace {

// SoundChannel::SetVolume mode that sets value - 10000: with value 0, silent at once.
constexpr int kModeBelowFull = -10000;
constexpr uint32_t kPlayLoop = 0x1, kPlayFadeIn = 0x4;

std::unique_ptr<AdvElement> CreateBgmElement(AdvScene* scene) {
    return std::make_unique<Adv_Bgm>(scene);
}
[[maybe_unused]] const bool kBgmRegistered =
    RegisterAdvElement(Adv_Bgm::kTypeId, &CreateBgmElement);

}  // namespace

// The state outlives single handles, so the folder is built once and later handles return early.
// Without section "BASE" or key "BGM" it stays the plain host folder.
Adv_Bgm::Adv_Bgm(AdvScene* scene) : AdvElement(scene), state_(this) {
    if (state_->ready) return;
    AdvHost& host = HostOf(scene);
    CIdxRead base(host.BaseTable());
    state_->folder = host.Folder();
    if (base.OpenSection("BASE"))
        if (const char* bgm = base.GetStrFromKey("BGM")) state_->folder += bgm;
    state_->ready = true;
}

int32_t Adv_Bgm::VolumeFor(uint32_t level, uint32_t setting) {
    return AdvLevelVolume(level, setting);
}

// For example 0 stays 0, 200 becomes 500 and 800 stays 800.
uint32_t Adv_Bgm::FadeTime(uint32_t ms, bool skipping) {
    if (skipping) return 0;
    return ms != 0 && ms < kMinFadeMs ? kMinFadeMs : ms;
}

bool Adv_Bgm::Skipping() const { return (HostOf(Scene()).Flags() & advflag::kSkipping) != 0; }

void Adv_Bgm::Play(uint32_t id, uint32_t level, uint32_t fadeOutMs, uint32_t fadeInMs) {
    if (!state_.IsOwner(this)) return;
    AdvHost& host = HostOf(Scene());
    SoundChannel* bgm = host.Bgm();
    State& s = *state_;
    const bool skipping = Skipping();
    fadeOutMs = FadeTime(fadeOutMs, skipping);
    fadeInMs = FadeTime(fadeInMs, skipping);
    // Stored before any branch, because a waiting track is later started from OnMessage with this
    // level.
    s.level = level;
    const int32_t volume = VolumeFor(level, host.Setting(setting::kBgmVolume));
    if (id == s.current) {
        if (bgm) bgm->SetVolume(volume, 0, fadeInMs);
        return;
    }
    if (bgm && bgm->IsPlaying()) {
        // current keeps the old number while the fade runs. If FadeOut answers 0, no stop message
        // can be counted on, so the old track is cut below and the new one starts now.
        if (fadeOutMs != 0 && bgm->FadeOut(fadeOutMs) != 0) {
            s.pending = id;
            s.pendingFadeIn = fadeInMs;
            return;
        }
        bgm->Close();
    }
    if (bgm) {
        CIdxRead table(host.SoundTable());
        std::string name = s.folder;
        if (table.OpenSection("ADV_BGM"))
            if (const char* file = table.GetStrFromIdx(static_cast<int>(id))) name += file;
        bgm->Open(name.c_str());
        // The channel is silenced before Play and gets its target volume after it, so a fade-in
        // rises from silence.
        bgm->SetVolume(0, kModeBelowFull, 0);
        bgm->Play(kPlayLoop | (fadeInMs != 0 ? kPlayFadeIn : 0), 0);
        bgm->SetVolume(volume, 0, fadeInMs);
    }
    // Recorded even when there is no channel, so Save still writes the requested track.
    s.current = id;
    s.pending = 0;
}

bool Adv_Bgm::OnMessage(uint32_t msg, uint32_t, uint32_t) {
    if (!state_.IsOwner(this) || msg != kMusicEnded) return false;
    State& s = *state_;
    if (s.pending != 0) {
        Play(s.pending, s.level, 0, s.pendingFadeIn);
        return true;
    }
    // This is the end of a fade-out begun by Stop. A stop message while a track is still current
    // is left unhandled.
    if (s.current == 0) {
        if (SoundChannel* bgm = HostOf(Scene()).Bgm()) bgm->Close();
        return true;
    }
    return false;
}

void Adv_Bgm::SetVolume(uint32_t level, uint32_t ms) {
    if (!state_.IsOwner(this)) return;
    State& s = *state_;
    if (s.pending != 0) {
        // The waiting track does not wait any longer: fade-out 0 cuts the old one, and ms becomes
        // the fade-in time.
        Play(s.pending, level, 0, ms);
        return;
    }
    AdvHost& host = HostOf(Scene());
    s.level = level;
    if (SoundChannel* bgm = host.Bgm())
        bgm->SetVolume(VolumeFor(level, host.Setting(setting::kBgmVolume)), 0,
                       FadeTime(ms, Skipping()));
}

void Adv_Bgm::Stop(uint32_t fadeMs) {
    if (!state_.IsOwner(this)) return;
    state_->pending = 0;
    state_->current = 0;
    SoundChannel* bgm = HostOf(Scene()).Bgm();
    if (bgm == nullptr || !bgm->IsPlaying()) return;
    // A successful fade-out stops the channel by itself; it then reports 0x4741.
    if (!Skipping() && fadeMs != 0 && bgm->FadeOut(std::max(fadeMs, kMinFadeMs)) != 0) return;
    bgm->Close();
}

void Adv_Bgm::Restart() {
    if (!state_.IsOwner(this)) return;
    const uint32_t id = state_->current;
    state_->pending = 0;
    // Play would take an unchanged number for the same track and only set its volume, so current
    // is cleared first. If it was 0 already, that branch is taken and nothing starts.
    state_->current = 0;
    SoundChannel* bgm = HostOf(Scene()).Bgm();
    if (bgm && bgm->IsPlaying()) bgm->Close();
    Play(id, state_->level, 0, 0);
}

void Adv_Bgm::Save(StreamWriter& w) {
    if (!state_.IsOwner(this)) return;
    // While a fade-out runs the waiting track is the one the story asked for.
    const uint32_t track = state_->pending != 0 ? state_->pending : state_->current;
    w.PutU32(kTypeId).PutU32(track).PutU32(state_->level);
}

void Adv_Bgm::Load(StreamReader& r) {
    // The type id that Save wrote must have been read before this call. The level is read even for
    // track 0, which keeps the stream aligned for the next record.
    const uint32_t id = r.GetU32();
    const uint32_t level = r.GetU32();
    if (id != 0) Play(id, level, 0, 0);
}

}  // namespace kivo::game

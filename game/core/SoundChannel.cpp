/*
 * Plays the background music through one reusable wave and interface sounds through short-lived
 * ones. SoundChannel keeps the wave's name apart from its handle, so music requested while muted
 * can be opened by a later call through EnsureOpen. SystemSoundTable must be loaded first; each
 * Play then opens its own wave by table entry. Both use a sound library and a settings map they do
 * not own, which must outlive them.
 */
#include "game/core/SoundChannel.h"

#include "game/core/GameCodes.h"
#include "game/core/Settings.h"

namespace kivo::game {

SoundChannel::SoundChannel(CDS* sound, IdMap* settings) : sound_(sound), settings_(settings) {}

SoundChannel::~SoundChannel() {
    if (wave_) sound_->CloseWave(wave_);
}

// An absent setting reads as 0 and is not inserted: a missing mute means not muted, a missing
// volume means 0.
uint32_t SoundChannel::Setting(uint32_t id) const {
    const IdEntry* e = settings_->Find(id);
    return e ? e->value : 0;
}

bool SoundChannel::Muted() const { return Setting(setting::kBgmMute) != 0; }

bool SoundChannel::EnsureOpen() {
    if (!wave_ && !name_.empty()) Open(name_.c_str());
    return wave_ != nullptr;
}

int SoundChannel::Open(const char* name) {
    if (!name || !*name) return 0;
    // Kept before the mute test, so that EnsureOpen can open this name once the mute is lifted.
    name_ = name;
    if (Muted()) return 0;
    if (wave_) sound_->CloseWave(wave_);
    wave_ = sound_->OpenWave(name_.c_str(), 8);
    if (wave_) sound_->SetVolume(wave_, static_cast<LONG>(Setting(setting::kBgmVolume)), 0, 0);
    state_ = -1;
    return wave_ ? 1 : 0;
}

int SoundChannel::Play(DWORD flags, DWORD fadeMs) {
    if (Muted()) return 0;
    EnsureOpen();
    // Recorded before the fade bit is added: Play(0x11, 500) passes 0x15 to the library but leaves
    // state_ at 1.
    state_ = static_cast<int32_t>(flags & ~0x10u);
    if (fadeMs) {
        flags |= 0x4;  // fade in
        sound_->SetVolume(wave_, static_cast<LONG>(Setting(setting::kBgmVolume)), 0, 0);
    }
    return sound_->PlayWave(wave_, flags, fadeMs);
}

int SoundChannel::Pause() {
    if (Muted()) return 0;
    EnsureOpen();
    return sound_->PauseWave(wave_);
}

// While muted this returns 0 and leaves *volume unwritten.
int SoundChannel::GetVolume(LONG* volume) {
    if (Muted()) return 0;
    EnsureOpen();
    return sound_->GetVolume(wave_, volume);
}

int SoundChannel::SetVolume(LONG volume, int mode, DWORD fadeMs) {
    if (Muted()) return 0;
    EnsureOpen();
    return sound_->SetVolume(wave_, volume, mode, fadeMs);
}

// Works while muted as well, and keeps the wave and name for another Play.
int SoundChannel::Stop() {
    state_ = -1;
    return wave_ ? sound_->StopWave(wave_) : 0;
}

int SoundChannel::Close() {
    // With the name gone, EnsureOpen has nothing to reopen until the next Open.
    name_.clear();
    state_ = -1;
    const int r = wave_ ? sound_->CloseWave(wave_) : 0;
    wave_ = nullptr;
    return r;
}

int SoundChannel::IsPlaying() { return wave_ ? sound_->IsPlaying(wave_) : 0; }

int SoundChannel::FadeOut(DWORD ms) { return wave_ ? sound_->SetFadeOut(wave_, ms) : 0; }

// Muting stops the wave but keeps it open. Unmuting sets only the volume and does not restart the
// music.
int SoundChannel::ApplySettings() {
    if (!Muted()) return wave_ ? sound_->SetVolume(wave_, LONG(Setting(setting::kBgmVolume)), 0, 0) : 0;
    return wave_ ? sound_->StopWave(wave_) : 0;
}

int SoundChannel::OnNotify(HWND window, UINT msg, WPARAM wParam) {
    if (msg != kWaveEnded || !wave_ || reinterpret_cast<void*>(wParam) != wave_) return 0;
    state_ = -1;
    SendMessageA(window, kMusicEnded, 0, 0);
    return 1;
}

uint32_t SystemSoundTable::Load(const CIdxRead& base, const std::string& folder) {
    // Cleared first, so that after a failed reload Play does nothing.
    loaded_ = false;
    if (!base.OpenSection("BASE")) return code::kBaseTable;
    const char* name = base.GetStrFromKey("SYS_SND");
    if (!name) return code::kBaseTable;
    if (!table_.Open((folder + name).c_str())) return code::kBaseTable;
    if (!table_.OpenSection("Zu_SYSSOUND")) return code::kBaseTable;
    const char* path = table_.GetStrFromKey("PATH");
    if (!path) return code::kBaseTable;
    // The parts are joined as they stand, so PATH has to bring its own trailing separator.
    folder_ = folder + path;
    loaded_ = true;
    return 0;
}

void SystemSoundTable::Play(int n) {
    if (!loaded_) return;
    const char* name = table_.GetStrFromIdx(n);
    if (!name) return;
    void* wave = sound_->OpenWave((folder_ + name).c_str(), 8);
    if (!wave) return;
    const IdEntry* volume = settings_->Find(setting::kSeVolume);
    sound_->SetVolume(wave, volume ? static_cast<LONG>(volume->value) : 0, 0, 0);
    // 0x10: the library releases the wave when it stops, so no handle is kept.
    if (!sound_->PlayWave(wave, 0x10, 3000)) sound_->CloseWave(wave);
}

}  // namespace kivo::game

// The music channel (the one background-music wave, reopened by its kept name, following the
// BgmMute and BgmVolume settings) and the system-sound table (short interface sounds played by
// number, fire-and-forget, following SeMute and SeVolume). Results are the sound library's: 0
// failure, non-zero success; nothing is thrown.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/table/IdxRead.h"
#include "engine/sound/CDS.h"
#include "game/core/IdMap.h"

namespace kivo::game {

class SoundChannel {
  public:
    // settings: the game's settings map, read on every call.
    SoundChannel(CDS* sound, IdMap* settings);
    ~SoundChannel();
    SoundChannel(const SoundChannel&) = delete;
    SoundChannel& operator=(const SoundChannel&) = delete;

    // An empty name changes nothing. The name is kept even while muted, when nothing is opened.
    int Open(const char* name);
    int Play(DWORD flags, DWORD fadeMs);
    int Pause();
    int GetVolume(LONG* volume);
    int SetVolume(LONG volume, int mode, DWORD fadeMs);
    int Stop();
    int Close();
    int IsPlaying();
    int FadeOut(DWORD ms);
    int ApplySettings();
    // 1 when msg says that this channel's wave ended: the channel turns idle and sends 0x4741 to
    // window; 0 for any other message or wave.
    int OnNotify(HWND window, UINT msg, WPARAM wParam);

    void* Wave() const { return wave_; }
    int32_t State() const { return state_; }
    const std::string& Name() const { return name_; }

  private:
    uint32_t Setting(uint32_t id) const;
    bool Muted() const;
    bool EnsureOpen();

    CDS* sound_;
    IdMap* settings_;
    void* wave_ = nullptr;
    int32_t state_ = -1;  // -1 idle, else the last Play flags without 0x10
    std::string name_;
};

class SystemSoundTable {
  public:
    SystemSoundTable(CDS* sound, IdMap* settings) : sound_(sound), settings_(settings) {}

    // base: the base table; folder: the program's folder with its separator. 0 or 0x411FFFFC
    // (missing "BASE", "SYS_SND", table or "PATH").
    uint32_t Load(const CIdxRead& base, const std::string& folder);
    // Plays entry n of section "Zu_SYSSOUND"; nothing when there is no such entry.
    void Play(int n);
    bool Loaded() const { return loaded_; }

  private:
    CDS* sound_;
    IdMap* settings_;
    std::string folder_;
    CIdxRead table_;
    bool loaded_ = false;
};

// Message numbers of the sound services.
constexpr UINT kWaveEnded = 0x4853, kMusicEnded = 0x4741;

}  // namespace kivo::game

// The gallery's music player: previous (269), play/pause (270), stop (271), next (272) and
// repeat (273) on the gallery's base pictures, the selected track's title picture and its
// two-digit number. It plays through the game's music channel with the loop notice (flag 0x20):
// without repeat a track plays through twice and fades out over two seconds; with repeat it plays
// on. Every track the album table lists can be played.
#pragma once

#include <cstdint>
#include <string>

#include "game/screens/ScreenCommon.h"

namespace kivo::game {

class GalleryTask;

class BgmPlayer {
  public:
    static constexpr uint32_t kRepeat = 0x1, kPlaying = 0x2, kPaused = 0x4;
    static constexpr long kPrevious = 269, kPlayPause = 270, kStop = 271, kNext = 272, kRepeatButton = 273;
    static constexpr UINT kLooped = 0x4854, kMusicEnded = 0x4741, kGalleryMessage = 0x7400;
    static constexpr DWORD kLoopNotice = 0x20, kFadeIn = 0x04;
    static constexpr unsigned long kDisplayPriority = 65535;

    explicit BgmPlayer(GalleryTask& gallery);
    ~BgmPlayer();
    BgmPlayer(const BgmPlayer&) = delete;
    BgmPlayer& operator=(const BgmPlayer&) = delete;

    // Reads the music folder and counts the track sections; disables stop. Returns 0.
    uint32_t Open();
    // 0 when the message was the player's, -1 otherwise.
    int OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    // Shows track i (its title and number) and makes it the one that plays next.
    void Select(int i);
    // Plays the selected track from its start: 0, or kMissingEntry when it cannot be opened or
    // played (a track section without BGM).
    uint32_t Start();
    void PlayPause();
    void Stop();
    void Previous();
    void Next();
    void ToggleRepeat();
    // Fades the title and number out (the gallery is being left).
    void RetireDisplay();

    uint32_t Flags() const { return flags_; }
    int Track() const { return track_; }
    int TrackCount() const { return trackCount_; }
    const std::string& TrackPath() const { return trackPath_; }
    int LoopCount() const { return loopCount_; }
    void* Title() const { return title_; }
    void* Digit(int i) const { return digits_[i]; }

  private:
    void SetButton(long id, bool lock, bool enable, bool setLock, bool setEnable);
    DWORD PlayFlags() const { return (flags_ & kRepeat) | kLoopNotice; }
    std::string TrackSection(int i) const;
    void ChangeTrack(int i);

    GalleryTask& gallery_;
    uint32_t flags_ = 0;
    int trackCount_ = 0;
    void* title_ = nullptr;
    void* digits_[2] = {};
    int track_ = -1;
    std::string trackPath_;
    void* previousTitle_ = nullptr;
    void* previousDigits_[2] = {};
    std::string previousPath_;
    std::string musicFolder_;
    int loopCount_ = 0;
};

}  // namespace kivo::game

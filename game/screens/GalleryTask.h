// The gallery (task 2, opened from the title): a frame of base pictures whose button sets carry
// the music player (buttons 269-273) and the exits to the title (274) and the simulator (257),
// and the picture album (AlbumPage) over it.
// Leaving fades the frame and the music out and arms a one-shot timer event that posts the gallery
// message 0x7400 with the exit code to the game window 400 ms later; the gallery then requests the
// title or the simulator.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/MMTimer.h"
#include "engine/base/table/IdxRead.h"
#include "game/core/TaskBase.h"
#include "game/screens/AlbumPage.h"
#include "game/screens/BgmPlayer.h"
#include "game/screens/ScreenCommon.h"

namespace kivo::game {

class GalleryTask : public TaskBase {
  public:
    static constexpr long kToSimulator = 257, kToTitle = 274;
    // Codes of the gallery message 0x7400 (1 and 2 are the music player's).
    static constexpr WPARAM kHideBase = 3, kShowBase = 4, kExitToTitle = 5, kExitToSimulator = 6;
    // wParam of the album's music messages to the music player: a movie opens, then closes.
    static constexpr WPARAM kMusicIn = 1, kMusicOut = 2;
    static constexpr uint32_t kLeaveDelayMs = 400;
    static constexpr DWORD kLeaveMusicFadeMs = 200;

    explicit GalleryTask(GameFrame* frame);
    ~GalleryTask() override;

    // 0; kMissingEntry for a missing base-table entry or first group, kNoInterface when the
    // album table cannot be opened, or the manager's last error when a base picture or the first
    // group's page buttons cannot be opened.
    uint32_t Init(TaskEntry& entry) override;
    uint32_t ValidateDevice(IDirect3DDevice9* device) override;
    uint32_t InvalidateDevice() override;
    uint32_t Render() override;
    uint32_t Update(float seconds) override;
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnKeyUp(int key, LPARAM lParam) override;
    void OnLButtonUp(UINT keys, POINT point) override;

    GameFrame& Frame() const { return *frame_; }
    CGMan* Manager() const { return manager_.get(); }
    CIdxRead& AlbumTable() { return *album_; }
    const std::string& PictureFolder() const { return pictureFolder_; }
    const std::vector<void*>& BasePictures() const { return base_; }
    BgmPlayer* Player() const { return player_.get(); }
    AlbumPage* Album() const { return page_.get(); }
    bool Leaving() const { return leaveCode_ != 0; }

  private:
    void CloseBase();
    void Leave(WPARAM code);
    void ArmLeaveTimer();

    TaskEntry* entry_ = nullptr;
    std::unique_ptr<CGMan> manager_;
    // Held in place: the table library frees its objects with its own allocator, so they are
    // never made with a plain new here.
    std::optional<CIdxRead> album_;
    std::vector<void*> base_;
    std::unique_ptr<AlbumPage> page_;
    std::unique_ptr<BgmPlayer> player_;
    std::string pictureFolder_;
    std::unique_ptr<CMMTimer> timer_;
    // The pending leave event; null again once it has fired (the service drops a fired one-shot
    // event, and its address may then be reused by another event).
    void* leaveEvent_ = nullptr;
    WPARAM leaveCode_ = 0;  // kExitToTitle or kExitToSimulator once leaving, else 0
    bool leaveFired_ = false;
};

std::unique_ptr<TaskBase> MakeGalleryTask(GameFrame* frame);

}  // namespace kivo::game

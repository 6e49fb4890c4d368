// The gallery's picture album: groups (buttons 250-256) of album entries shown as a paged grid of
// thumbnails (slot buttons 260-265, pages 266/267, 268 back to the first group). An entry lists
// only the pictures the player has seen (event flags 0-2047) and its movie once seen (system
// flags 0-127); an entry with nothing seen keeps its slot empty and its button locked. Opening an
// entry shows its pictures one by one in a full-window viewer (Enter or a click for the next,
// Escape to close), or covers the window in black and pushes the movie screen.
//
// The page talks to the rest of the gallery through the gallery message 0x7400 sent to the game
// window: 1/2 music in/out, 3/4 hide/show the base pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/memory/CMem.h"
#include "game/screens/GalleryPositions.h"
#include "game/screens/ScreenCommon.h"

namespace kivo::game {

class GalleryTask;

struct AlbumEntry {
    uint32_t movie = 0;             // the movie number when unlocked, else 0
    std::vector<uint32_t> pictures;  // the unlocked picture numbers only
    std::string thumbName;
    CMem thumbData;                 // empty when nothing of the entry is unlocked
};

struct AlbumSlot {
    void* current = nullptr;
    void* previous = nullptr;  // fading out while the current one shows
    int x = 0, y = 0;
};

class AlbumPage {
  public:
    static constexpr long kFirstGroup = 250, kLastGroup = 256;
    static constexpr long kFirstSlot = 260, kLastSlot = 265;
    static constexpr long kPreviousPage = 266, kNextPage = 267, kBack = 268;
    static constexpr uint32_t kPictureOpen = 0x01, kMovieOpen = 0x02, kMovieRequested = 0x04,
                              kShowingPicture = 0x08, kAppearing = 0x20, kIdle = 0x40;
    static constexpr uint32_t kMaxEventFlag = 2048, kMaxSystemFlag = 128;
    static constexpr uint32_t kMovieTask = 14, kSkippableMovie = 0x10000;
    static constexpr unsigned long kViewerPriority = 0x70000000, kReplacedPriority = 0x30000000;
    static constexpr unsigned long kEffectMs = 200;

    explicit AlbumPage(GalleryTask& gallery);
    ~AlbumPage();
    AlbumPage(const AlbumPage&) = delete;
    AlbumPage& operator=(const AlbumPage&) = delete;

    // Opens the group of key g (nothing when it is open already): 0, or the manager's last error
    // when the group's page buttons cannot be opened (kMissingEntry when the album table does not
    // name the group or its BASE). After a failure no group is open (Group() -1) and the page is
    // idle.
    uint32_t OpenGroup(int g);
    // 0 when the message was the page's (buttons 250-268, the end of its own animations), -1
    // otherwise.
    int OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    void OnKeyUp(int key);
    void OnLButtonUp();
    // Once per frame: after a movie pushed over the gallery has ended, closes its cover.
    void Update();
    // The gallery is left: fades out the page buttons, the thumbnails and the numbers.
    void FadeOut();

    bool Idle() const { return flags_ & kIdle; }
    uint32_t Flags() const { return flags_; }
    int Group() const { return group_; }
    int Page() const { return page_; }
    uint32_t PageCount() const { return pageCount_; }
    uint32_t SeenCount() const { return seenCount_; }
    uint32_t EntryCount() const { return entryCount_; }
    void* PageButtons() const { return pageButtons_; }
    void* Viewer() const { return viewer_; }
    uint32_t ViewIndex() const { return viewIndex_; }
    const std::vector<AlbumEntry>& Entries() const { return entries_; }
    const std::vector<AlbumSlot>& Slots() const { return slots_; }
    // Number pictures: row 0 the seen count, 1 the entry count, 2 the page number; ones first.
    void* Number(int row, int digit) const { return numbers_[row][digit]; }

  private:
    void ClearGroup();
    void LoadEntries(const char* partsFormat);
    void ShowPage(int p);
    void PagesShown();
    void OpenEntry(int slot);
    void* OpenPicture(uint32_t number) const;
    void NextPicture();
    void CloseViewer();
    void ViewerAnimationEnded();
    void SendGallery(WPARAM code) const;
    void DrawCount(unsigned value, const char* oneDigitKey, const char* twoDigitKey,
                   const char* digitKey, int row);

    GalleryTask& gallery_;
    int group_ = -1;
    int page_ = -1;
    uint32_t pageCount_ = 0, seenCount_ = 0, entryCount_ = 0;
    void* pageButtons_ = nullptr;
    uint32_t flags_ = 0;
    void* viewer_ = nullptr;
    void* previousViewer_ = nullptr;
    uint32_t viewIndex_ = 0;
    uint32_t chosen_ = 0;
    std::vector<AlbumEntry> entries_;
    std::vector<AlbumSlot> slots_;
    void* numbers_[3][2] = {};
    POINT cursor_{};
};

}  // namespace kivo::game

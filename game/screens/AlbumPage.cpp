/*
 * Shows the gallery's album: groups of entries, laid out as pages of thumbnails, with a viewer for
 * an entry's pictures or movie. OpenGroup opens the page buttons and loads the entries; the end of
 * the buttons' animation then draws the first page. OpenEntry puts up the viewer, NextPicture
 * steps through it and CloseViewer fades it out. Objects come from the gallery's manager, and
 * flags_ ties the steps together: kIdle is dropped when a group opens or the viewer starts a fade,
 * and the matching end-of-animation message restores it, so input in between is ignored.
 */
#include "game/screens/AlbumPage.h"

#include <cstdio>

#include "engine/base/archive/FileAccess.h"
#include "engine/graphics2d/buttonset/IRat.h"
#include "game/screens/EndingTask.h"
#include "game/screens/GalleryNumbers.h"
#include "game/screens/GalleryTask.h"
#include "game/screens/TableName.h"

namespace kivo::game {

namespace {

// Opaque black, with the alpha in the top byte.
constexpr unsigned long kBlack = 0xFF000000;
// Above the base pictures and the page buttons, below the viewer.
constexpr unsigned long kNumberPriority = 65535;
// Rows of numbers_. DrawCount is given one of these, so that a redrawn page number leaves the two
// totals alone.
constexpr int kRowSeen = 0, kRowTotal = 1, kRowPage = 2;

}  // namespace

AlbumPage::AlbumPage(GalleryTask& gallery) : gallery_(gallery) {}

// The viewer and the picture it replaced do not belong to a group, so ClearGroup leaves them to be
// closed here.
AlbumPage::~AlbumPage() {
    ClearGroup();
    CGMan* m = gallery_.Manager();
    if (!m) return;
    for (AlbumSlot& s : slots_)
        for (void* p : {s.current, s.previous})
            if (p) m->CloseGObj(p);
    for (void* p : {viewer_, previousViewer_})
        if (p) m->CloseGObj(p);
}

// SendMessageA returns only after the window has handled the message, so the gallery has reacted
// before the caller's next step.
void AlbumPage::SendGallery(WPARAM code) const {
    SendMessageA(gallery_.Frame(), BgmPlayer::kGalleryMessage, code, 0);
}

// Closes what belongs to the open group and forgets its entries. The slots keep their positions,
// which serve every group; group_ and page_ are left for OpenGroup to reset.
void AlbumPage::ClearGroup() {
    CGMan* m = gallery_.Manager();
    if (!m) return;
    if (pageButtons_) m->CloseGObj(pageButtons_);
    pageButtons_ = nullptr;
    for (AlbumSlot& s : slots_) {
        // The references let the null written below reach the slot itself and not a copy of the
        // pointer.
        for (void*& p : {std::ref(s.current), std::ref(s.previous)}) {
            if (p) m->CloseGObj(p);
            p = nullptr;
        }
    }
    for (auto& row : numbers_)
        for (void*& p : row) {
            if (p) m->CloseGObj(p);
            p = nullptr;
        }
    entries_.clear();
    flags_ &= ~kIdle;
}

// Returns 0 when the group is open or was open already, otherwise an error code. The old group is
// cleared before the new one is looked up, so a failure leaves an empty page. The thumbnails are
// not drawn here but in PagesShown, once the page buttons have appeared.
uint32_t AlbumPage::OpenGroup(int g) {
    if (g == group_) return 0;
    ClearGroup();
    // Until a group opens none is shown and the page waits on nothing: the same group can be
    // pressed again and the exits still work.
    group_ = page_ = -1;
    pageCount_ = seenCount_ = entryCount_ = 0;
    flags_ |= kIdle;
    CGMan& m = *gallery_.Manager();
    CIdxRead& table = gallery_.AlbumTable();
    // The slot positions are read once and kept for later groups.
    if (slots_.empty() && table.OpenSection("POINTS"))
        for (const GalleryPoint& p : ParsePositions(table.GetStrFromKey("THUMB"))) {
            // The page has buttons for six slots only.
            if (slots_.size() == static_cast<size_t>(kLastSlot - kFirstSlot + 1)) break;
            slots_.push_back(AlbumSlot{nullptr, nullptr, p.x, p.y});
        }

    // The ALBUM section's item at index g is the name of the group's own section.
    const char* sectionName = table.OpenSection("ALBUM") ? table.GetStrFromIdx(g) : nullptr;
    if (!sectionName) return kMissingEntry;
    const std::string section = sectionName;
    if (!table.OpenSection(section.c_str())) return kMissingEntry;
    const char* base = table.GetStrFromKey("BASE");
    if (!base) return kMissingEntry;
    // Clears any earlier error, so that the code read after a failed open belongs to this open; if
    // the manager gives none, kNoInterface stands in for it.
    m.ResetLastError();
    pageButtons_ = m.OpenGObj((gallery_.PictureFolder() + base).c_str(), 1);
    if (!pageButtons_) {
        const uint32_t error = m.GetLastError();
        return error ? error : kNoInterface;
    }
    // From here the page waits for the buttons' animation to end, and PagesShown sets the bit
    // again.
    flags_ &= ~kIdle;
    group_ = g;
    table.OpenSection(section.c_str());
    const char* parts = table.GetStrFromKey("PARTS");
    // The format is copied because LoadEntries goes on using it while it opens other sections of
    // the same table.
    if (parts) LoadEntries(std::string(parts).c_str());
    return 0;
}

// Reads the sections named by the format with 0, 1, 2 and so on, up to the first one that is
// missing. Each section becomes an entry even if nothing in it has been seen, so that it keeps its
// slot and counts in the total.
void AlbumPage::LoadEntries(const char* partsFormat) {
    GameFrame& frame = gallery_.Frame();
    CIdxRead& table = gallery_.AlbumTable();
    for (int k = 0;; ++k) {
        const auto name = FormatTableName(partsFormat, {k});
        if (!name || !table.OpenSection(name->c_str())) break;
        AlbumEntry entry;
        for (int i = 0;; ++i) {
            if (!table.GetStrFromIdx(i)) break;
            const auto number = static_cast<uint32_t>(table.GetIntFromIdx(i));
            // The picture list ends at the first missing or zero number. Only numbers whose event
            // flag is set are kept, so the viewer never steps onto an unseen picture.
            if (number == 0) break;
            // Numbers past the flag range are never seen.
            if (number < kMaxEventFlag && frame.TestEventFlag(number)) entry.pictures.push_back(number);
        }
        const auto movie = table.GetStrFromKey("MOVIE") ? static_cast<uint32_t>(table.GetIntFromKey("MOVIE")) : 0;
        // A movie whose flag is not set is left at 0, which OpenEntry takes as no movie.
        if (movie != 0 && movie < kMaxSystemFlag && frame.TestSystemFlag(movie)) entry.movie = movie;
        const char* thumb = table.GetStrFromKey("THUMB");
        if (thumb) entry.thumbName = thumb;
        if (!entry.pictures.empty() || entry.movie) {
            // The thumbnail's file is read into memory only for a seen entry, and once per group;
            // turning pages makes the objects from this data. A failed read still counts the entry
            // as seen.
            if (!entry.thumbName.empty())
                (void)LoadToCMem((gallery_.PictureFolder() + entry.thumbName).c_str(), &entry.thumbData);
            ++seenCount_;
        }
        entries_.push_back(std::move(entry));
    }
    entryCount_ = static_cast<uint32_t>(entries_.size());
    const auto slots = static_cast<uint32_t>(slots_.size());
    // Rounded up: 14 entries in 6 slots give 19 / 6 = 3 pages. Without slots there are no pages,
    // which also avoids a division by zero.
    pageCount_ = slots ? (entryCount_ + slots - 1) / slots : 0;
}

// One-digit and two-digit values have positions of their own in the table: page 7 is drawn at
// PAGE1, page 12 at PAGE2.
void AlbumPage::DrawCount(unsigned value, const char* oneDigitKey, const char* twoDigitKey,
                          const char* digitKey, int row) {
    const CIdxRead& table = gallery_.AlbumTable();
    const std::string positions = TableEntry(table, "POINTS", value < 10 ? oneDigitKey : twoDigitKey);
    const std::string format = TableEntry(table, "ALBUM", digitKey);
    DrawNumber(*gallery_.Manager(), gallery_.PictureFolder(), format.empty() ? nullptr : format.c_str(),
               ParsePositions(positions.c_str()), value, numbers_[row], 2, kNumberPriority);
}

// Runs when the page buttons have first appeared. A group without entries draws nothing and keeps
// page_ at -1, but still becomes idle so that another group can be chosen.
void AlbumPage::PagesShown() {
    ShowPage(0);
    if (!entries_.empty()) {
        DrawCount(entryCount_, "TOTAL1", "TOTAL2", "NUM_CGS", kRowTotal);
        DrawCount(seenCount_, "CG1", "CG2", "NUM_CGL", kRowSeen);
    }
    flags_ |= kIdle;
}

// Page p counts from 0. On a change of page the old thumbnails move to previous and fade out while
// the new ones come in; calling it again with the same page only rebuilds the current thumbnails.
void AlbumPage::ShowPage(int p) {
    if (entries_.empty() || slots_.empty()) return;
    CGMan& m = *gallery_.Manager();
    if (p != page_) {
        page_ = p;
        for (AlbumSlot& s : slots_) {
            // Left from the change before this one; it has to go before its pointer is
            // overwritten.
            if (s.previous) m.CloseGObj(s.previous);
            s.previous = s.current;
            s.current = nullptr;
            // Raised by one so that the old thumbnail lies over the new one while it fades.
            if (s.previous) m.SetPriority(s.previous, m.GetPriority(s.previous) + 1);
        }
    }
    // With 6 slots, page 2 starts at entry 12. The loop also stops at the last entry, so a short
    // last page leaves its remaining slots empty.
    const size_t first = static_cast<size_t>(p) * slots_.size();
    for (size_t k = 0; k < slots_.size() && first + k < entries_.size(); ++k) {
        const AlbumEntry& e = entries_[first + k];
        // Without thumbnail data the slot stays empty and is locked below.
        if (!e.thumbData.GetPtr()) continue;
        AlbumSlot& s = slots_[k];
        if (s.current) m.CloseGObj(s.current);
        s.current = m.OpenGObjFromCMem(e.thumbName.c_str(), e.thumbData, 0);
        if (!s.current) continue;
        m.Move(s.current, s.x, s.y, kPlaceFlags);
        // The thumbnail lies over its slot button: a click on it is the slot's.
        m.SetClickMode(s.current, 0, 1);
    }
    RatPtr rat(pageButtons_ ? m.GetRatInterface(pageButtons_) : nullptr);
    for (size_t k = 0; k < slots_.size(); ++k) {
        AlbumSlot& s = slots_[k];
        // An empty slot shows its locked frame and takes no input: it opens nothing.
        if (rat) {
            rat->LockButton(kFirstSlot + static_cast<long>(k), s.current ? 0 : 1);
            rat->EnableButton(kFirstSlot + static_cast<long>(k), s.current ? 1 : 0);
        }
        if (s.previous) {
            // Shown at once, since the old thumbnail above it uncovers it by fading out. Only a
            // slot that was empty before fades its thumbnail in.
            if (s.current) m.Show(s.current, 1);
            m.SetEffect(s.previous, GOBJ_EFFECT_FADEOUT, kEffectMs, 0, 0);
        } else if (s.current) {
            m.SetEffect(s.current, GOBJ_EFFECT_FADEIN, kEffectMs, 0, 0);
        }
    }
    // Pages are counted from 0 inside and from 1 on the screen.
    DrawCount(static_cast<unsigned>(p + 1), "PAGE1", "PAGE2", "NUM_CGL", kRowPage);
}

// Looks the picture up in the background table, whose sections are numbers padded to four digits:
// 57 is found under "0057". Returns null if any step fails; otherwise the caller has to close the
// object.
void* AlbumPage::OpenPicture(uint32_t number) const {
    GameFrame& frame = gallery_.Frame();
    const char* tableName = BaseEntry(frame, DepthSection(frame), "BG");
    if (!tableName) return nullptr;
    CIdxRead backgrounds;
    if (!backgrounds.Open(DataPath(frame, tableName).c_str()) || !backgrounds.OpenSection("BG"))
        return nullptr;
    const char* folderEntry = backgrounds.GetStrFromKey("PATH");
    // Copied before the picture's own section is opened below; a missing PATH counts as an empty
    // folder.
    const std::string folder = folderEntry ? folderEntry : "";
    char section[16];
    std::snprintf(section, sizeof section, "%04u", number);
    const char* file = backgrounds.OpenSection(section) ? backgrounds.GetStrFromKey("BG") : nullptr;
    if (!file) return nullptr;
    return gallery_.Manager()->OpenGObj(DataPath(frame, (folder + file).c_str()).c_str(), 0);
}

// Opens the viewer for a slot of the current page: with 6 slots, slot 2 on page 1 is entry 8.
// Pictures come before a movie if an entry has both, and an entry with neither does nothing.
void AlbumPage::OpenEntry(int slot) {
    if (!(flags_ & kIdle) || (flags_ & (kPictureOpen | kMovieOpen)) || page_ < 0) return;
    const size_t index = static_cast<size_t>(page_) * slots_.size() + static_cast<size_t>(slot);
    if (slot < 0 || static_cast<size_t>(slot) >= slots_.size() || index >= entries_.size()) return;
    const AlbumEntry& e = entries_[index];
    CGMan& m = *gallery_.Manager();
    if (!e.pictures.empty()) {
        // A missing picture leaves the entry closed.
        void* picture = OpenPicture(e.pictures.front());
        if (!picture) return;
        // Set only after the picture has opened, so that a failure leaves the page idle and its
        // state unchanged.
        chosen_ = static_cast<uint32_t>(index);
        GetCursorPos(&cursor_);
        viewIndex_ = 0;
        viewer_ = picture;
        m.SetPriority(viewer_, kViewerPriority);
        m.SetEffect(viewer_, GOBJ_EFFECT_FADEIN, kEffectMs, 0, 0);
        m.SetClickMode(viewer_, 1, 0);
        // kAppearing marks the first fade-in, which ViewerAnimationEnded must tell from those of
        // later pictures.
        flags_ = (flags_ | kPictureOpen | kAppearing) & ~kIdle;
    } else if (e.movie) {
        // The music goes out only with a cover to bring it back when the cover lifts.
        viewer_ = CreateWindowCover(m, gallery_.Frame(), kBlack, kViewerPriority);
        if (!viewer_) return;
        chosen_ = static_cast<uint32_t>(index);
        GetCursorPos(&cursor_);
        SendGallery(GalleryTask::kMusicOut);
        m.SetEffect(viewer_, GOBJ_EFFECT_FADEIN, kEffectMs, 0, 0);
        flags_ = (flags_ | kMovieOpen | kAppearing) & ~kIdle;
    }
}

// Three cases arrive here: the viewer has first appeared, a later picture has faded in, or the
// viewer has faded out. Visibility and kAppearing tell them apart.
void AlbumPage::ViewerAnimationEnded() {
    CGMan& m = *gallery_.Manager();
    flags_ |= kIdle;
    if (m.IsShow(viewer_)) {
        if (!(flags_ & kAppearing)) return;  // a later picture has come in
        if (flags_ & kMovieOpen) {
            // Makes Update lift the cover when this page runs again.
            flags_ |= kMovieRequested;
            gallery_.Frame().RequestTask(
                TaskRequest{kMovieTask, kPushTask2, kTaskInit, entries_[chosen_].movie + kSkippableMovie});
        } else {
            flags_ |= kShowingPicture;
        }
        flags_ &= ~kAppearing;
        // The buttons and the base are hidden only now that the viewer has finished fading in over
        // them.
        if (pageButtons_) m.Show(pageButtons_, 0);
        SendGallery(GalleryTask::kHideBase);
        return;
    }
    // Has to be tested before the flags are cleared below; it undoes the kMusicOut sent when the
    // cover was put up.
    if (flags_ & kMovieOpen) SendGallery(GalleryTask::kMusicIn);
    m.CloseGObj(viewer_);
    viewer_ = nullptr;
    POINT now{};
    GetCursorPos(&now);
    // If the mouse has not moved since the entry was opened, the focus returns to its slot: entry
    // 8 with 6 slots gives slot 2.
    if (now.x == cursor_.x && now.y == cursor_.y && pageButtons_ && !slots_.empty()) {
        RatPtr rat(m.GetRatInterface(pageButtons_));
        if (rat) rat->SetFocus(kFirstSlot + static_cast<long>(chosen_ % slots_.size()), 0);
    }
    flags_ &= ~(kPictureOpen | kMovieOpen);
    chosen_ = 0;
}

// Steps to the entry's next picture, or closes the viewer after the last one, when the next cannot
// be opened, or when a movie's cover is up. Does nothing without a viewer or during a fade.
void AlbumPage::NextPicture() {
    if (!viewer_ || !(flags_ & kIdle)) return;
    CGMan& m = *gallery_.Manager();
    if (flags_ & kPictureOpen) {
        // The picture before last; by now the current one has finished fading in.
        if (previousViewer_) m.CloseGObj(previousViewer_);
        previousViewer_ = nullptr;
        const AlbumEntry& e = entries_[chosen_];
        if (++viewIndex_ < e.pictures.size()) {
            void* next = OpenPicture(e.pictures[viewIndex_]);
            if (next) {
                // The old picture stays open, at the priority for replaced pictures, so that there
                // is something to see while the new one fades in.
                previousViewer_ = viewer_;
                m.SetPriority(previousViewer_, kReplacedPriority);
                viewer_ = next;
                m.SetPriority(viewer_, kViewerPriority);
                m.SetEffect(viewer_, GOBJ_EFFECT_FADEIN, kEffectMs, 0, 0);
                m.SetClickMode(viewer_, 1, 0);
                flags_ &= ~kIdle;
                return;
            }
        }
    }
    CloseViewer();
}

// Starts the fade-out; the object itself is closed in ViewerAnimationEnded. The buttons and the
// base come back first, because they show through as the viewer fades. kPictureOpen or kMovieOpen
// stays set until the fade has ended, which keeps groups and pages from changing meanwhile.
void AlbumPage::CloseViewer() {
    if (!viewer_) return;
    CGMan& m = *gallery_.Manager();
    if (pageButtons_) m.Show(pageButtons_, 1);
    SendGallery(GalleryTask::kShowBase);
    if (previousViewer_) m.CloseGObj(previousViewer_);
    previousViewer_ = nullptr;
    m.SetEffect(viewer_, GOBJ_EFFECT_FADEOUT, kEffectMs, 0, 0);
    flags_ &= ~(kMovieRequested | kShowingPicture | kIdle);
}

// Fades the buttons, thumbnails and numbers without closing them; dropping kIdle stops paging and
// opening entries.
void AlbumPage::FadeOut() {
    CGMan& m = *gallery_.Manager();
    if (pageButtons_) m.SetEffect(pageButtons_, GOBJ_EFFECT_FADEOUT, kEffectMs, 0, 0);
    for (AlbumSlot& s : slots_)
        if (s.current) m.SetEffect(s.current, GOBJ_EFFECT_FADEOUT, kEffectMs, 0, 0);
    for (auto& row : numbers_)
        for (void* p : row)
            if (p) m.SetEffect(p, GOBJ_EFFECT_FADEOUT, kEffectMs, 0, 0);
    flags_ &= ~kIdle;
}

void AlbumPage::Update() {
    if (!(flags_ & kMovieRequested)) return;
    // The movie screen was pushed over the gallery; running again means it has ended.
    flags_ |= kIdle;
    // Also clears kMovieRequested, so this happens once per movie.
    CloseViewer();
}

// Returns 0 for a message that was the album's and -1 for one it leaves to others.
int AlbumPage::OnMessage(UINT msg, WPARAM wParam, LPARAM) {
    if (msg == kAnimationEnded) {
        void* object = reinterpret_cast<void*>(wParam);
        // pageButtons_ and viewer_ may be null, and a null object would then match them.
        if (!object) return -1;
        if (object == pageButtons_) {
            // Only the group's first showing draws page 0; the page buttons come back after the
            // viewer on the page that was open.
            if (page_ < 0 && gallery_.Manager()->IsShow(pageButtons_)) PagesShown();
            return 0;
        }
        if (object == viewer_) {
            ViewerAnimationEnded();
            return 0;
        }
        return -1;
    }
    if (msg != kButtonPressed) return -1;
    const auto id = static_cast<long>(wParam);
    const bool viewing = flags_ & (kPictureOpen | kMovieOpen);
    if (id >= kFirstGroup && id <= kLastGroup) {
        // The button's number is used directly as the index into the ALBUM section.
        if (!viewing) (void)OpenGroup(static_cast<int>(id));
    } else if (id >= kFirstSlot && id <= kLastSlot) {
        OpenEntry(static_cast<int>(id - kFirstSlot));
    } else if (id == kPreviousPage || id == kNextPage) {
        // Takes the path of the Page Up and Page Down keys, so that both share the same checks.
        OnKeyUp(id == kPreviousPage ? VK_PRIOR : VK_NEXT);
    } else if (id == kBack) {
        // With a viewer up, the button only closes it, and a press during a fade is used up
        // without effect. Otherwise it leads to the group named by ENTRY, which does nothing if
        // that group is already open.
        if (viewer_) {
            if (flags_ & kIdle) CloseViewer();
        } else {
            CIdxRead& table = gallery_.AlbumTable();
            if (table.OpenSection("ALBUM") && table.GetStrFromKey("ENTRY"))
                (void)OpenGroup(table.GetIntFromKey("ENTRY"));
        }
    } else {
        return -1;
    }
    return 0;
}

void AlbumPage::OnKeyUp(int key) {
    const bool viewing = flags_ & (kPictureOpen | kMovieOpen);
    switch (key) {
        case VK_PRIOR:
        case VK_NEXT:
            // Pages turn only when a page is shown, no viewer is open and no fade is being waited
            // for.
            if (viewing || !(flags_ & kIdle) || pageCount_ == 0 || page_ < 0) return;
            // Paging wraps at both ends: with 3 pages, back from page 0 goes to 2 and on from page
            // 2 goes to 0.
            if (key == VK_PRIOR)
                ShowPage(page_ == 0 ? static_cast<int>(pageCount_) - 1 : page_ - 1);
            else
                ShowPage(page_ + 1 >= static_cast<int>(pageCount_) ? 0 : page_ + 1);
            break;
        case VK_RETURN: NextPicture(); break;
        case VK_ESCAPE:
            if (flags_ & kIdle) CloseViewer();
            break;
        default: break;
    }
}

// A click anywhere moves the viewer on; with no viewer open NextPicture ignores it.
void AlbumPage::OnLButtonUp() { NextPicture(); }

}  // namespace kivo::game

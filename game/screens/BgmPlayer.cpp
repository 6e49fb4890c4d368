/*
 * Plays the gallery's music tracks and shows the selected track's title picture and number. Open
 * counts the tracks in the album table, Select changes the display and the path, and Start opens
 * and plays that path. Button, loop, end and gallery fade messages arrive in OnMessage. The
 * kPlaying and kPaused flags decide what each action does, with neither set meaning stopped. The
 * frame's music channel is shared, so the player fades out what is on it before opening its own
 * track.
 */
#include "game/screens/BgmPlayer.h"

#include "engine/graphics2d/buttonset/IRat.h"
#include "game/screens/GalleryNumbers.h"
#include "game/screens/GalleryTask.h"
#include "game/screens/TableName.h"

namespace kivo::game {

namespace {

constexpr unsigned long kDisplayFadeMs = 200;
constexpr DWORD kStartFadeMs = 100, kStopFadeMs = 50, kSecondLoopFadeMs = 2000,
                kGalleryFadeMs = 200;

}  // namespace

BgmPlayer::BgmPlayer(GalleryTask& gallery) : gallery_(gallery) {}

BgmPlayer::~BgmPlayer() {
    CGMan* m = gallery_.Manager();
    if (!m) return;
    for (void* p : {title_, digits_[0], digits_[1], previousTitle_, previousDigits_[0], previousDigits_[1]})
        if (p) m->CloseGObj(p);
}

// Opens the BGM section of the shared album table, so a caller has to open the section it wants
// after this call. An empty result means there is no such name.
std::string BgmPlayer::TrackSection(int i) const {
    CIdxRead& table = gallery_.AlbumTable();
    if (!table.OpenSection("BGM")) return {};
    const char* parts = table.GetStrFromKey("PARTS");
    if (!parts) return {};
    const auto name = FormatTableName(parts, {i});
    return name ? *name : std::string();
}

uint32_t BgmPlayer::Open() {
    CIdxRead& table = gallery_.AlbumTable();
    const char* folder = table.OpenSection("BGM") ? table.GetStrFromKey("PATH") : nullptr;
    musicFolder_ = DataPath(gallery_.Frame(), folder);
    trackCount_ = 0;
    // Counts by probing sections from 0 until one is missing, so a gap in the numbering hides all
    // tracks after it.
    for (;;) {
        const std::string section = TrackSection(trackCount_);
        if (section.empty() || !table.OpenSection(section.c_str())) break;
        ++trackCount_;
    }
    SetButton(kStop, false, false, false, true);
    return 0;
}

// setLock and setEnable choose which of the two states is applied; the value of the other is
// ignored. Base pictures without a button interface are skipped.
void BgmPlayer::SetButton(long id, bool lock, bool enable, bool setLock, bool setEnable) {
    CGMan* m = gallery_.Manager();
    for (void* p : gallery_.BasePictures()) {
        RatPtr rat(m->GetRatInterface(p));
        if (!rat) continue;
        if (setLock) rat->LockButton(id, lock ? 1 : 0);
        if (setEnable) rat->EnableButton(id, enable ? 1 : 0);
    }
}

// Keeps two generations of pictures so that the old title can fade out while the new one fades in.
// The older generation is closed first, because its handles are overwritten below. The current
// members end up empty, ready for Select.
void BgmPlayer::RetireDisplay() {
    CGMan* m = gallery_.Manager();
    for (void*& p : {std::ref(previousTitle_), std::ref(previousDigits_[0]), std::ref(previousDigits_[1])}) {
        if (p) m->CloseGObj(p);
        p = nullptr;
    }
    for (void* p : {title_, digits_[0], digits_[1]})
        if (p) m->SetEffect(p, GOBJ_EFFECT_FADEOUT, kDisplayFadeMs, 0, 0);
    previousTitle_ = title_;
    previousDigits_[0] = digits_[0];
    previousDigits_[1] = digits_[1];
    previousPath_ = trackPath_;
    title_ = digits_[0] = digits_[1] = nullptr;
    trackPath_.clear();
}

void BgmPlayer::Select(int i) {
    RetireDisplay();
    CGMan& m = *gallery_.Manager();
    CIdxRead& table = gallery_.AlbumTable();
    const std::string section = TrackSection(i);
    if (!section.empty() && table.OpenSection(section.c_str())) {
        const char* thumb = table.GetStrFromKey("THUMB");
        const char* music = table.GetStrFromKey("BGM");
        // Without a music entry the path stays empty from RetireDisplay, and Start then reports
        // kMissingEntry.
        if (music) trackPath_ = musicFolder_ + music;
        if (thumb) title_ = m.OpenGObj((gallery_.PictureFolder() + thumb).c_str(), 1);
    }
    track_ = i;
    const unsigned number = static_cast<unsigned>(i + 1);
    // One-digit and two-digit numbers have separate positions: track 8 shows 9 and uses BGM1,
    // track 9 shows 10 and uses BGM2.
    const char* positions = table.OpenSection("POINTS") ? table.GetStrFromKey(number < 10 ? "BGM1" : "BGM2") : nullptr;
    const std::vector<GalleryPoint> points = ParsePositions(positions);
    const std::string digitFormat = table.OpenSection("ALBUM") && table.GetStrFromKey("NUM_BGM")
                                        ? table.GetStrFromKey("NUM_BGM")
                                        : "";
    DrawNumber(m, gallery_.PictureFolder(), digitFormat.empty() ? nullptr : digitFormat.c_str(), points,
               number, digits_, 2, kDisplayPriority);
    if (title_) {
        m.SetPriority(title_, kDisplayPriority);
        m.SetEffect(title_, GOBJ_EFFECT_FADEIN, kDisplayFadeMs, 0, 0);
    }
}

uint32_t BgmPlayer::Start() {
    SoundChannel& music = gallery_.Frame().GetBgm();
    music.FadeOut(kStartFadeMs);
    SetButton(kPlayPause, true, false, true, false);
    SetButton(kStop, false, true, false, true);
    // Set before the file is opened, so after a track that fails to open ChangeTrack still starts
    // the next one.
    flags_ = (flags_ | kPlaying) & ~kPaused;
    loopCount_ = 0;
    // The tests stop at the first failure: an empty path is not opened, and a file that does not
    // open is not played.
    if (trackPath_.empty() || !music.Open(trackPath_.c_str()) || !music.Play(PlayFlags(), 0))
        return kMissingEntry;
    return 0;
}

// Playing pauses and paused resumes without reopening the file; when stopped, the track starts
// from the beginning through Start.
void BgmPlayer::PlayPause() {
    SoundChannel& music = gallery_.Frame().GetBgm();
    if (flags_ & kPlaying) {
        music.Pause();
        SetButton(kPlayPause, false, false, false, true);
        flags_ = (flags_ & ~kPlaying) | kPaused;
    } else if (flags_ & kPaused) {
        music.Play(PlayFlags(), 0);
        SetButton(kPlayPause, false, true, false, true);
        flags_ = (flags_ & ~kPaused) | kPlaying;
    } else {
        (void)Start();
    }
}

// Clears both flags, so the next PlayPause takes the Start path and opens the track again.
void BgmPlayer::Stop() {
    gallery_.Frame().GetBgm().FadeOut(kStopFadeMs);
    flags_ &= ~(kPlaying | kPaused);
    SetButton(kPlayPause, false, true, true, true);
    SetButton(kStop, false, false, false, true);
}

// A playing player goes straight on with the new track. A paused one only opens it, so that
// resuming plays the new track and not the old one. A stopped one changes just the display and the
// path.
void BgmPlayer::ChangeTrack(int i) {
    Select(i);
    if (flags_ & kPlaying)
        (void)Start();
    else if ((flags_ & kPaused) && !trackPath_.empty())
        gallery_.Frame().GetBgm().Open(trackPath_.c_str());
}

void BgmPlayer::Previous() {
    // Wraps around: from track 0 of 5 it goes to 4. The count test keeps an empty album from
    // selecting track -1.
    if (trackCount_ > 0) ChangeTrack(track_ <= 0 ? trackCount_ - 1 : track_ - 1);
}

void BgmPlayer::Next() {
    if (trackCount_ > 0) ChangeTrack(track_ + 1 >= trackCount_ ? 0 : track_ + 1);
}

void BgmPlayer::ToggleRepeat() {
    flags_ ^= kRepeat;
    SetButton(kRepeatButton, flags_ & kRepeat, false, true, false);
    // Playing again hands the new flags to the channel at once. A paused track gets them when
    // PlayPause resumes it.
    if (flags_ & kPlaying) gallery_.Frame().GetBgm().Play(PlayFlags(), 0);
}

// Returns 0 for a handled message and -1 for any other.
int BgmPlayer::OnMessage(UINT msg, WPARAM wParam, LPARAM) {
    SoundChannel& music = gallery_.Frame().GetBgm();
    switch (msg) {
        case kButtonPressed:
            switch (static_cast<long>(wParam)) {
                case kPrevious: Previous(); return 0;
                case kPlayPause: PlayPause(); return 0;
                case kStop: Stop(); return 0;
                case kNext: Next(); return 0;
                case kRepeatButton: ToggleRepeat(); return 0;
                default: return -1;
            }
        case kLooped:
            // Start resets this count, so it covers the current track only. Without repeat the
            // first loop message changes nothing and the second begins the 2000 ms fade.
            ++loopCount_;
            // Without repeat the second pass ends with a fade instead of a cut.
            if (loopCount_ >= 2 && !(flags_ & kRepeat)) music.FadeOut(kSecondLoopFadeMs);
            return 0;
        case kMusicEnded:
            if (flags_ & kRepeat)
                music.Play(PlayFlags(), 0);
            else
                Stop();
            return 0;
        case kGalleryMessage:
            if (wParam == GalleryTask::kMusicIn) {
                // The gallery's fade-out leaves kPlaying set, and that is how this fade-in knows
                // there is music to bring back. Paused or stopped music stays silent.
                if (flags_ & kPlaying) music.Play(PlayFlags() | kFadeIn, kGalleryFadeMs);
                return 0;
            }
            if (wParam == GalleryTask::kMusicOut) {
                if (flags_ & kPlaying) music.FadeOut(kGalleryFadeMs);
                return 0;
            }
            return -1;
        default: return -1;
    }
}

}  // namespace kivo::game

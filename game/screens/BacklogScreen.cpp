/*
 * Shows a window of lines_ history entries starting at top_, and turns runs of entries with one
 * link into regions that can be hovered and replayed. Init opens the window and starts its
 * animation; the end of that animation reaches OnUser, which sets kActive, and the input handlers
 * for keys, buttons and wheel do nothing without it. Scrolling moves top_, replaces the text
 * objects and sets kRebuild; the next Update rebuilds the regions and then tests the cursor
 * against them. Close clears kActive and plays the window again, and the task finishes when that
 * animation ends. The bits of flags_ carry this state between the handlers and Update.
 */
#include "game/screens/BacklogScreen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/graphics2d/buttonset/IRat.h"
#include "engine/graphics2d/cursor/CD3DCursor.h"
#include "engine/graphics2d/pages/TexturePages.h"
#include "game/screens/config/ConfigSettings.h"

namespace kivo::game {

namespace {

constexpr uint32_t kMovieTask = 14, kMovieFromBacklog = 0x10000;
constexpr unsigned long kTextPriority = 0xF000, kHighlightPriority = kTextPriority - 1;
constexpr unsigned long kHighlightColour = 0x7F7FFFCC;
constexpr unsigned long kLineFadeMs = 100;
constexpr int32_t kGlideMs = 100, kFirstRepeatMs = 300, kRepeatMs = 16;
constexpr int kWheelStep = 120, kMaxWheelSteps = 3;
constexpr char kMovieMark = '\x01';
// The sound library's volume mode that sets value - 10000: with value 0, silence.
constexpr int kToSilence = -10000;

// The movie number of a movie line's link: decimal digits only, 0-65535; -1 otherwise.
long MovieNumber(const std::string& link) {
    // The mark and one to five digits, so n stays at or below 99999 and cannot overflow.
    if (link.size() < 2 || link.size() > 6 || link[0] != kMovieMark) return -1;
    long n = 0;
    for (size_t i = 1; i < link.size(); ++i) {
        if (link[i] < '0' || link[i] > '9') return -1;
        n = n * 10 + (link[i] - '0');
    }
    // Numbers above 0xFFFF would run into the kMovieFromBacklog bit that ReplayMovie adds.
    return n <= 0xFFFF ? n : -1;
}

}  // namespace

// The order matters: regions, lines and the window object are closed through gman_, and the fonts
// were made from it, so the manager goes after all of them. The window's interface is released
// before the object it belongs to.
BacklogScreen::~BacklogScreen() {
    CloseRegions();
    CloseLines();
    window_.reset();
    if (gman_ && windowObject_) gman_->CloseGObj(windowObject_);
    fonts_.reset();
    gman_.reset();
    voiceUse_.reset();
}

// Can run again on the same screen, so it first releases what an earlier run left, in the
// destructor's order. The entry becomes kTaskRunning only at the very end; each early return
// leaves it at kTaskInit with an error code as the result.
uint32_t BacklogScreen::Init(TaskEntry& entry) {
    entry_ = &entry;
    entry.request.state = kTaskInit;
    CloseRegions();
    CloseLines();
    window_.reset();
    if (gman_ && windowObject_) gman_->CloseGObj(windowObject_);
    windowObject_ = nullptr;
    fonts_.reset();
    gman_ = MakeManager(*frame_);
    if (!gman_) return kNoInterface;

    CIdxRead& base = frame_->GetBaseTbl();
    if (!base.OpenSection(DepthSection(*frame_))) return kMissingEntry;
    const std::string folder = frame_->GetDataFolder();
    const char* cursor = base.GetStrFromKey("CURSOR");
    normalCursor_ = folder + (cursor ? cursor : "");
    const char* advName = base.GetStrFromKey("ADV");
    CIdxRead adv;
    if (!advName || !adv.Open((folder + advName).c_str())) {
        // Without an ADV key no table was opened and there may be no error to report, so
        // kMissingEntry stands in for 0.
        const uint32_t error = adv.GetLastError();
        return error != 0 ? error : kMissingEntry;
    }
    const std::string advFolder = folder + TableEntry(adv, "ADV", "PATH");
    voiceCursor_ = advFolder + TableEntry(adv, "BS_WIN", "VOICE_CURSOR");

    fonts_ = std::make_unique<FontHandle>(gman_.get());
    CIdxRead& config = frame_->GetConfigFile();
    const char* face = config.OpenSection("CONFIG") ? config.GetStrFromKey("ADV_FONT") : nullptr;
    if (const uint32_t error = (*fonts_)->Load(adv, face)) return error;

    windowObject_ = gman_->OpenGObj((advFolder + TableEntry(adv, "BS_WIN", "BASE")).c_str(), 1);
    if (windowObject_) window_.reset(gman_->GetRatInterface(windowObject_));
    if (!window_) {
        const uint32_t error = gman_->GetLastError();
        return error != 0 ? error : kNoInterface;
    }
    window_->SetExclusive(1);
    window_->SetPos(0);
    // Starts the opening animation; input stays dead until OnUser hears that it has ended.
    window_->Play();

    RECT client{};
    GetClientRect(*frame_, &client);
    // Layout coordinates are 640 by 480, while the mouse is read in client pixels. In a client
    // area 1280 wide scaleX_ is 2, so a region edge at x 32 is hit at 64.
    scaleX_ = static_cast<float>(client.right - client.left) / 640.0f;
    scaleY_ = static_cast<float>(client.bottom - client.top) / 480.0f;

    adv.OpenSection("BS_WIN");
    lines_ = std::max(0, adv.GetIntFromKey("TEXT_LINES"));
    lineWidth_ = adv.GetIntFromKey("CX_LINE");
    if (const char* pos = adv.GetStrFromKey("TEXT_POS"))
        std::sscanf(pos, "%d,%d,%d", &textX_, &textY_, &lineStep_);
    history_ = &frame_->GetCore().play.data.backlog;
    const size_t count = Count();
    // Starts at the newest lines: 100 entries with 12 lines give top 88. A history that fits in
    // the window starts at 0, which also keeps the unsigned subtraction from wrapping.
    top_ = count > static_cast<size_t>(lines_) ? static_cast<uint32_t>(count - lines_) : 0;
    window_->EnableButton(kUpButton, top_ > 0 ? 1 : 0);
    window_->EnableButton(kDownButton, 0);
    ShowLines();

    // Plain assignment, which drops any state bits left from an earlier run.
    flags_ = kRebuild;
    voiceUse_ = std::make_unique<VoiceChannelUse>();
    if (zu_config::IsVoiceAvailable(base, folder)) {
        flags_ |= kVoiceAvailable;
        base.OpenSection("BASE");
        const char* voice = base.GetStrFromKey("VOICE");
        VoiceChannel::Instance()->SetSource(&frame_->GetSound(), folder + (voice ? voice : ""));
    }
    regions_.reserve(8);
    flags_ |= kRebuild | kHover;
    entry.request.state = kTaskRunning;
    return 0;
}

// Entries from top_ to the end, at most lines_; 5 entries with top 0 and 12 lines give 5. The
// inner minimum keeps the subtraction from wrapping if top_ ever lies past the end.
size_t BacklogScreen::ShownCount() const {
    return std::min(Count() - std::min<size_t>(top_, Count()), static_cast<size_t>(lines_));
}

void BacklogScreen::CloseLines() {
    for (void* t : shown_)
        if (gman_) gman_->CloseGObj(t);
    shown_.clear();
}

// Replaces every line object by those of the range from top (only a few dozen objects; the
// screen redraws them when it scrolls a group).
void BacklogScreen::ShowLines() {
    CloseLines();
    for (size_t i = 0; i < ShownCount(); ++i) {
        const BacklogEntry& e = (*history_)[top_ + i];
        fonts_->Select(static_cast<int>(e.word));
        void* t = gman_->CreateTextObj(e.text.c_str(), textX_,
                                       textY_ + static_cast<int>(i) * lineStep_, 0);
        // The row comes from i, not from the size of shown_, so an entry without an object leaves
        // its row blank and the lines below keep their places.
        if (!t) continue;
        gman_->SetPriority(t, kTextPriority);
        gman_->SetClickMode(t, 0, 1);
        gman_->SetEffect(t, GOBJ_EFFECT_FADEIN, kLineFadeMs, 0, 0);
        shown_.push_back(t);
    }
}

void BacklogScreen::CloseRegions() {
    for (BacklogRegion& r : regions_)
        if (gman_ && r.highlight) gman_->CloseGObj(r.highlight);
    regions_.clear();
}

// Joins neighbouring shown lines with the same link into one region, top to bottom, and skips
// lines without a link. No region therefore has an empty link, which is why other methods may read
// link[0] directly. Only shown lines count, so a group cut by the window edge gets a region for
// its visible part.
void BacklogScreen::RebuildRegions() {
    CloseRegions();
    // ShowLines leaves the font of its last line selected; the region width is measured in heights
    // of font 0.
    fonts_->Select(0);
    TEXTMETRICA tm{};
    gman_->GetTextMetricsA(&tm);
    const size_t shown = ShownCount();
    for (size_t i = 0; i < shown;) {
        const std::string& link = LinkOf(top_ + i);
        size_t last = i;
        while (!link.empty() && last + 1 < shown && LinkOf(top_ + last + 1) == link) ++last;
        if (link.empty()) {
            ++i;
            continue;
        }
        const auto y = [&](size_t line) { return textY_ + static_cast<int>(line) * lineStep_; };
        const RECT r{textX_ - 8, y(i) - 2, textX_ - 12 + lineWidth_ * tm.tmHeight,
                     y(last) + lineStep_ + 2};
        BacklogRegion region;
        region.link = link;
        region.highlight = gman_->CreatePrimeObj(4, D3DPT_TRIANGLESTRIP, kHighlightColour);
        if (tagVSprite* v = region.highlight ? gman_->LockPrimeVertex(region.highlight, 1, 0) : nullptr) {
            // Triangle strip order: top left, top right, bottom left, bottom right. The highlight
            // uses layout coordinates, unlike hit, which is scaled to client pixels.
            const float xs[4] = {float(r.left), float(r.right), float(r.left), float(r.right)};
            const float ys[4] = {float(r.top), float(r.top), float(r.bottom), float(r.bottom)};
            for (int k = 0; k < 4; ++k) {
                v[k].x = xs[k];
                v[k].y = ys[k];
            }
            gman_->LockPrimeVertex(region.highlight, 0, 0);
            gman_->SetPriority(region.highlight, kHighlightPriority);
            // Hidden until HoverTest finds the cursor inside.
            gman_->Show(region.highlight, 0);
        }
        region.hit = RECT{static_cast<LONG>(r.left * scaleX_), static_cast<LONG>(r.top * scaleY_),
                          static_cast<LONG>(r.right * scaleX_), static_cast<LONG>(r.bottom * scaleY_)};
        regions_.push_back(std::move(region));
        i = last + 1;
    }
    // The new list may be shorter than the one selected_ was an index into.
    if (selected_ >= regions_.size()) selected_ = 0;
    flags_ &= ~kRebuild;
    // The lines have moved under a cursor that may be standing still, so the hover has to be
    // tested again.
    flags_ |= kHover;
}

void BacklogScreen::SetCursorImage(bool voice) {
    if (CD3DCursor* c = frame_->GetCursor())
        c->SetCursor(*frame_, frame_->GetD3DDevice(), (voice ? voiceCursor_ : normalCursor_).c_str());
}

// Shows the highlight under the cursor and derives the selection, the movie bit and the cursor
// image from it. kVoiceCursor records which image is set, so the image is loaded only on a change.
// During a glide the image and selected_ are left alone, because the moving cursor may cross other
// regions on its way to the chosen one.
void BacklogScreen::HoverTest() {
    flags_ &= ~kHover;
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(*frame_, &p);
    int hovered = -1;
    for (size_t i = 0; i < regions_.size(); ++i) {
        const RECT& r = regions_[i].hit;
        const bool inside = p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
        if (regions_[i].highlight) gman_->Show(regions_[i].highlight, inside ? 1 : 0);
        if (inside) hovered = static_cast<int>(i);
    }
    const bool gliding = flags_ & kGliding;
    const bool available = flags_ & kVoiceAvailable;
    if (hovered < 0) {
        flags_ &= ~(kSelected | kMovieLine);
        if ((flags_ & kVoiceCursor) && !gliding && available) {
            flags_ &= ~kVoiceCursor;
            SetCursorImage(false);
        }
        return;
    }
    flags_ |= kSelected;
    if (!gliding) selected_ = static_cast<uint32_t>(hovered);
    const std::string& link = regions_[static_cast<size_t>(hovered)].link;
    if (link[0] != kMovieMark) {
        flags_ &= ~kMovieLine;
        if (!gliding && !(flags_ & kVoiceCursor) && available) {
            flags_ |= kVoiceCursor;
            SetCursorImage(true);
        }
    } else {
        flags_ |= kMovieLine;
        if ((flags_ & kVoiceCursor) && !gliding && available) {
            flags_ &= ~kVoiceCursor;
            SetCursorImage(false);
        }
    }
}

// Steps to the entry above and on to the first line of its group. If entries 37 to 39 share a
// voice, top 40 becomes 37.
void BacklogScreen::ScrollUp() {
    if (top_ == 0 || !history_) return;
    size_t first = top_ - 1;
    const std::string& link = LinkOf(first);
    while (!link.empty() && first > 0 && LinkOf(first - 1) == link) --first;
    top_ = static_cast<uint32_t>(first);
    window_->EnableButton(kUpButton, top_ > 0 ? 1 : 0);
    window_->EnableButton(kDownButton, 1);
    ShowLines();
    flags_ |= kRebuild;
}

// Moves past the whole group at the top, but never beyond the last full window. With 100 entries
// and 12 lines the end is 88, so a group at 85 to 90 moves the top to 88 and not to 91. A call
// with the top already at the end closes the screen, so callers that must not close it check
// first.
void BacklogScreen::ScrollDown() {
    const size_t count = Count();
    const size_t end = count > static_cast<size_t>(lines_) ? count - lines_ : 0;
    if (top_ >= end) {
        Close();
        return;
    }
    size_t next = top_ + 1;
    const std::string& link = LinkOf(top_);
    while (!link.empty() && next < count && LinkOf(next) == link) ++next;
    top_ = static_cast<uint32_t>(std::min(next, end));
    window_->EnableButton(kDownButton, top_ < end ? 1 : 0);
    window_->EnableButton(kUpButton, top_ > 0 ? 1 : 0);
    ShowLines();
    flags_ |= kRebuild;
}

// Only begins the closing: clearing kActive stops input and makes a second call do nothing, while
// Update keeps running the fades. The task ends in OnUser once the window's animation is over.
void BacklogScreen::Close() {
    if (!(flags_ & kActive)) return;
    flags_ &= ~kActive;
    for (void* t : shown_) gman_->SetEffect(t, GOBJ_EFFECT_FADEOUT, kLineFadeMs, 0, 0);
    if (selected_ < regions_.size() && regions_[selected_].highlight)
        gman_->Show(regions_[selected_].highlight, 0);
    if (flags_ & kVoiceAvailable) SetCursorImage(false);
    window_->Play();
}

void BacklogScreen::OnUser(UINT msg, WPARAM wParam) {
    if (!window_) return;
    if (msg == kAnimationEnded && reinterpret_cast<void*>(wParam) == windowObject_) {
        // Opening and closing end with the same message; whether the window is shown tells them
        // apart.
        if (window_->IsShow()) {
            flags_ |= kActive;
            RebuildRegions();
        } else {
            entry_->request.state = kTaskFinished;
            entry_->request.param = 0;
            if (VoiceChannel* v = VoiceChannel::Instance()) v->Close();
        }
    } else if (msg == kButtonPressed && static_cast<long>(wParam) == kCloseButton) {
        Close();
    }
}

void BacklogScreen::Update(float seconds) {
    if (!gman_ || !window_) return;
    const auto ms = static_cast<int32_t>(FrameMs(seconds));
    // The first Update after a movie request gives the music its level back, if ReplayMovie had
    // lowered it. A saved level of -1500 is passed as 1500.
    if (flags_ & kMovieAsked) {
        flags_ &= ~kMovieAsked;
        if (flags_ & kMusicLowered) {
            flags_ &= ~kMusicLowered;
            // The volume read is the level played (0 down to -10000); mode 0 takes an attenuation.
            frame_->GetBgm().SetVolume(-savedMusicVolume_, 0, 500);
        }
    }
    if (flags_ & kGliding) {
        // The cap makes the cursor land exactly on glideEnd_. From x 100 to 300, 25 of the 100 ms
        // give 150.
        glideMs_ = std::min(glideMs_ + ms, kGlideMs);
        SetCursorPos(glideStart_.x + (glideEnd_.x - glideStart_.x) * glideMs_ / kGlideMs,
                     glideStart_.y + (glideEnd_.y - glideStart_.y) * glideMs_ / kGlideMs);
        if (glideMs_ >= kGlideMs) {
            flags_ &= ~kGliding;
            flags_ |= kHover;
            glideMs_ = 0;
        }
    }
    // A release that happens while another window is active may not arrive here, and the scrolling
    // would then go on without end.
    if (GetActiveWindow() != static_cast<HWND>(*frame_)) flags_ &= ~(kMouseHeld | kEnterHeld);
    if (flags_ & (kMouseHeld | kEnterHeld)) {
        repeatMs_ -= ms;
        if (repeatMs_ <= 0) {
            // The first repeat comes after 300 ms, later ones after 16 ms. The timer is set anew
            // rather than added to, so a long frame still scrolls only once.
            repeatMs_ = kRepeatMs;
            ScrollHeld();
        }
    }
    // Regions come before the hover test, which reads them; the rebuild sets kHover, so both run
    // in the same frame. The scroll above may have closed the screen, hence the test of kActive
    // here.
    if ((flags_ & kActive) && (flags_ & kRebuild)) RebuildRegions();
    if ((flags_ & kActive) && (flags_ & kHover)) HoverTest();
    gman_->UpdateObjects(static_cast<unsigned long>(ms));
}

// Acts on the focused button only; a press with the focus elsewhere scrolls nothing.
void BacklogScreen::ScrollHeld() {
    const long focus = window_->GetFocus();
    if (focus == kUpButton)
        ScrollUp();
    else if (focus == kDownButton)
        ScrollDown();
}

void BacklogScreen::SoundsOn(bool on) {
    window_->EnableSound(kUpButton, on ? 1 : 0);
    window_->EnableSound(kDownButton, on ? 1 : 0);
}

void BacklogScreen::OnWheel(short delta) {
    if (!(flags_ & kActive)) return;
    // A delta of 30 still gives one step, 240 gives two and 600 is held to three.
    const int steps = std::clamp(std::abs(delta) / kWheelStep, 1, kMaxWheelSteps);
    // A delta of 0 counts as up, as in the adventure scene, whose up opens this screen.
    if (delta >= 0) {
        for (int i = 0; i < steps; ++i) ScrollUp();
        return;
    }
    const size_t count = Count();
    // The end is checked before each step, so a turn that reaches it stops there: from top 87 with
    // an end of 88, three steps move one line. Only a turn that starts at the end closes the
    // screen.
    if (count > static_cast<size_t>(lines_) && top_ < count - lines_)
        for (int i = 0; i < steps && top_ < count - lines_; ++i) ScrollDown();
    else
        Close();
}

// Scrolls once at once and leaves the repeats to Update. Double clicks arrive here too, so fast
// clicking loses no step.
void BacklogScreen::OnLButtonDown() {
    if (!(flags_ & kActive)) return;
    flags_ |= kMouseHeld;
    repeatMs_ = kFirstRepeatMs;
    SoundsOn(false);
    ScrollHeld();
}

void BacklogScreen::OnLButtonUp() {
    if (!(flags_ & kActive)) return;
    // Enter may still be holding the scroll, and its own release turns the sounds back on.
    if (!(flags_ & kEnterHeld)) SoundsOn(true);
    flags_ &= ~kMouseHeld;
    // Both replays do nothing unless a region is selected, so releasing the button elsewhere is
    // harmless.
    if (flags_ & kMovieLine)
        ReplayMovie();
    else
        ReplayVoice();
}

void BacklogScreen::OnKeyDown(int key, LPARAM lParam) {
    if (!(flags_ & kActive)) return;
    if (key == VK_RETURN) {
        // Update times the repeats itself; the keyboard's own would restart the 300 ms wait each
        // time.
        if (lParam & (1L << 30)) return;  // held: the key repeats
        flags_ |= kEnterHeld;
        repeatMs_ = kFirstRepeatMs;
        SoundsOn(false);
        ScrollHeld();
    } else if (key == VK_PRIOR) {
        SelectStep(-1);
    } else if (key == VK_NEXT) {
        SelectStep(1);
    }
}

// Selects the region before (-1) or after (1) the selected one, scrolling a group when it lies
// outside the shown lines, and glides the cursor to its centre.
void BacklogScreen::SelectStep(int direction) {
    // After a scroll the regions still describe the old lines until they are rebuilt.
    if (flags_ & kRebuild) RebuildRegions();
    const bool any = (flags_ & kSelected) && !regions_.empty();
    if (any && direction < 0 && selected_ > 0) {
        --selected_;
    } else if (any && direction > 0 && selected_ + 1 < regions_.size()) {
        ++selected_;
    } else if (!any && !regions_.empty()) {
        // With nothing selected, Page Up starts at the lowest region and Page Down at the highest.
        selected_ = direction < 0 ? static_cast<uint32_t>(regions_.size() - 1) : 0;
    } else {
        const uint32_t before = top_;
        const size_t count = Count();
        if (direction < 0) {
            ScrollUp();
        } else if (count > static_cast<size_t>(lines_) && top_ < count - lines_) {
            ScrollDown();
        }
        // Nothing moved, so the history's first or last line is already reached and the selection
        // stays.
        if (top_ == before) return;
        RebuildRegions();
        if (regions_.empty()) return;
        // Takes the region nearest the edge where lines came in: the first after scrolling up, the
        // last after scrolling down.
        selected_ = direction < 0 ? 0 : static_cast<uint32_t>(regions_.size() - 1);
    }
    const RECT& r = regions_[selected_].hit;
    GetCursorPos(&glideStart_);
    glideEnd_ = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // SetCursorPos, which Update uses for the glide, takes screen coordinates; hit is in client
    // pixels. glideStart_ is already in screen coordinates.
    ClientToScreen(*frame_, &glideEnd_);
    glideMs_ = 0;
    flags_ |= kGliding | kSelected;
    if (regions_[selected_].link[0] == kMovieMark)
        flags_ |= kMovieLine;
    else
        flags_ &= ~kMovieLine;
}

void BacklogScreen::OnKeyUp(int key) {
    if (!(flags_ & kActive)) return;
    switch (key) {
        case VK_TAB:
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        // Drops the selection, so that Enter replays nothing and Page Up or Page Down starts
        // afresh, until a hover test or SelectStep selects again.
        case VK_DOWN: flags_ &= ~kSelected; break;
        case VK_RETURN:
            flags_ &= ~kEnterHeld;
            SoundsOn(true);
            if (flags_ & kMovieLine)
                ReplayMovie();
            else
                ReplayVoice();
            break;
        case VK_ESCAPE: Close(); break;
        default: break;
    }
}

void BacklogScreen::OnRButtonUp() {
    if (flags_ & kActive) Close();
}

// Refuses during a glide, when the cursor has not yet reached the selected region, and leaves
// movie links to ReplayMovie.
void BacklogScreen::ReplayVoice() {
    if ((flags_ & kGliding) || !(flags_ & kSelected) || !(flags_ & kVoiceAvailable)) return;
    if (selected_ >= regions_.size()) return;
    const std::string& link = regions_[selected_].link;
    if (link.empty() || link[0] == kMovieMark) return;
    // The channel refuses names that would leave the voice folder (links come from saves).
    if (VoiceChannel* v = VoiceChannel::Instance())
        v->Play(link,
                static_cast<int>(frame_->GetCore().GetSetting(zu_config::cfgid::kVoiceVolume)));
}

void BacklogScreen::ReplayMovie() {
    if ((flags_ & kGliding) || !(flags_ & kSelected) || selected_ >= regions_.size()) return;
    const long number = MovieNumber(regions_[selected_].link);
    if (number < 0) return;
    SoundChannel& bgm = frame_->GetBgm();
    // The level is saved only while music plays; kMusicLowered tells Update that there is one to
    // restore.
    if (bgm.IsPlaying()) {
        bgm.GetVolume(&savedMusicVolume_);
        bgm.SetVolume(0, kToSilence, 500);  // from the level it plays at down to silence
        flags_ |= kMusicLowered;
    }
    if (VoiceChannel* v = VoiceChannel::Instance()) v->Close();
    // The number fills the low 16 bits and the flag sits above them: movie 12 is sent as 0x1000C.
    frame_->RequestTask(TaskRequest{kMovieTask, kPushTask, kTaskInit,
                                    static_cast<uint32_t>(number) | kMovieFromBacklog});
    flags_ |= kMovieAsked;
}

// The manager is null before Init and after an Init that could not make one, so this and the two
// device calls below return 0 then.
uint32_t BacklogTask::Render() {
    CGMan* g = screen_->Manager();
    return g ? static_cast<uint32_t>(g->Render()) : 0;
}

uint32_t BacklogTask::ValidateDevice(IDirect3DDevice9* device) {
    CGMan* g = screen_->Manager();
    return g ? static_cast<uint32_t>(g->ValidateDevice(device)) : 0;
}

uint32_t BacklogTask::InvalidateDevice() {
    CGMan* g = screen_->Manager();
    return g ? static_cast<uint32_t>(g->InvalidateDevice()) : 0;
}

std::unique_ptr<TaskBase> MakeBacklogTask(GameFrame* frame) {
    return std::make_unique<BacklogTask>(frame);
}

}  // namespace kivo::game

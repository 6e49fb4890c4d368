/*
 * Turns mouse, key and timer input on a scroll bar's buttons into position changes. The shared
 * base tracks focus, which follows the pointer, and the mouse capture held during a press. Spins
 * and track act once on the press and then repeat from OnUpdate while captured and focused; the
 * thumb instead maps the pointer's place on the track to a position. All changes go through the
 * bar's SetPos, whose range check the step and page code relies on at the ends.
 */
#include "engine/graphics2d/scrollbar/ScrollHandlers.h"

#include <cmath>

#include "engine/graphics2d/object/GObjShared.h"

namespace {

int RoundHalfAway(float v) { return static_cast<int>(std::lround(v)); }

// Rounds halves away from zero; a missing button or image gives an all-zero rectangle.
void ClientRect(CGButton* b, int out[4]) {
    float r[4] = {};
    if (CGTexObj* image = b ? b->Current() : nullptr) image->GetRect(r, 0);
    for (int i = 0; i < 4; ++i) out[i] = RoundHalfAway(r[i]);
}

// The Windows codes for left, up, right and down are consecutive, so one range test covers the
// arrows.
bool IsFocusKey(int key) { return key == VK_TAB || (key >= VK_LEFT && key <= VK_DOWN); }

}  // namespace

// A handler destroyed in mid-press must give the capture back, or the window would go on receiving
// all mouse input.
ScrollHandlerBase::~ScrollHandlerBase() {
    if (captured_) ReleaseCapture();
}

bool ScrollHandlerBase::Hits(int x, int y) const { return ImageHits(button_->Current(), x, y); }

bool ScrollHandlerBase::Focused() const { return (button_->Flags() & button::kFocused) != 0; }

void ScrollHandlerBase::Capture() {
    if (!captured_) SetCapture(Shared().focusWindow);
    captured_ = true;
}

void ScrollHandlerBase::Release() {
    if (captured_) ReleaseCapture();
    captured_ = false;
}

bool ScrollHandlerBase::IsBusy() { return captured_ || Focused(); }

void ScrollHandlerBase::Cancel() {
    Release();
    if (Focused()) button_->SetFocus(false, false);
}

// During a press every key is swallowed. Tab and arrows drop the focus and count as handled even
// when there was none.
bool ScrollHandlerBase::OnKeyDown(int key, int) {
    if (captured_) return true;
    if (IsFocusKey(key)) {
        if (Focused()) button_->SetFocus(false, false);
        return true;
    }
    return false;
}

// Leaving the button during a press drops the focus but not the capture, so repeating pauses and
// resumes when the pointer returns.
bool ScrollHandlerBase::OnMouseMove(unsigned keys, int x, int y) {
    const bool hit = Hits(x, y);
    if (Focused() && !hit) {
        button_->SetFocus(false, false);
        return true;
    }
    if (!Focused() && hit) {
        button_->SetFocus(true, focusSound_);
        return true;
    }
    if (!captured_) return false;
    if (!(keys & MK_LBUTTON)) Release();
    return true;
}

bool ScrollHandlerBase::OnLButtonUp(unsigned, int x, int y) {
    if (!captured_) return false;
    Release();
    if (Focused() && !Hits(x, y)) button_->SetFocus(false, false);
    return true;
}

// Returns false when a repeat is due. Adding 90 instead of resetting carries the overshoot on:
// with 10 ms left, a 20 ms frame gives -10 and the next wait is 80. At most one repeat falls due
// per call.
bool ScrollHandlerBase::CountDown(float seconds) {
    countdown_ -= RoundHalfAway(seconds * 1000.0f);
    if (countdown_ >= 1) return true;
    countdown_ += 90;
    return false;
}

void ScrollStepHandler::Step() {
    // For direction -1 the cast adds 0xFFFFFFFF, which subtracts one by wrapping. In the range 0
    // to 100 a step below 0 becomes a huge value that SetPos refuses.
    bar_->SetPos(bar_->List().position + static_cast<uint32_t>(direction_), true);
}

bool ScrollStepHandler::OnKeyDown(int key, int extra) {
    if (captured_) return true;
    if (!Focused()) return false;
    if (key == VK_RETURN) {
        Step();
        return true;
    }
    return ScrollHandlerBase::OnKeyDown(key, extra);
}

bool ScrollStepHandler::OnLButtonDown(unsigned, int x, int y) {
    if (!Hits(x, y)) return false;
    Capture();
    // The first repeat waits 600 ms, while the step itself happens at once.
    countdown_ = 600;
    Step();
    return true;
}

bool ScrollStepHandler::OnUpdate(float seconds) {
    if (!captured_ || !Focused()) return false;
    if (!CountDown(seconds)) Step();
    return true;
}

// The track does not count as hit where a visible thumb covers it.
bool ScrollPageHandler::Hits(int x, int y) const {
    if (!ScrollHandlerBase::Hits(x, y)) return false;
    CGButton* thumb = bar_->List().thumb;
    CGTexObj* image = thumb ? thumb->Current() : nullptr;
    return !image || image->GetState(gobj::kHidden) || !ImageHits(image, x, y);
}

// The thumb's span includes its low edge but not its high one: for 76 to 96, 75 gives -1, 95 gives
// 0 and 96 gives 1.
int ScrollPageHandler::Side(int x, int y) const {
    int thumb[4];
    ClientRect(bar_->List().thumb, thumb);
    const int v = vertical_ ? y : x;
    const int low = vertical_ ? thumb[1] : thumb[0], high = vertical_ ? thumb[3] : thumb[2];
    if (v < low) return -1;
    if (v >= high) return 1;
    return 0;
}

// A page that would overshoot is refused by SetPos and replaced by a jump to the end. Going down
// from 5 with page 10 wraps to a huge value, is refused, and lands on the minimum.
void ScrollPageHandler::PageStep() {
    CGScrollBarList& l = bar_->List();
    if (side_ < 0) {
        if (bar_->SetPos(l.position - l.page, true) != 0) bar_->SetPos(l.minimum, true);
    } else {
        if (bar_->SetPos(l.position + l.page, true) != 0) bar_->SetPos(l.maximum - l.page, true);
    }
}

bool ScrollPageHandler::OnLButtonDown(unsigned, int x, int y) {
    if (!Hits(x, y)) return false;
    side_ = Side(x, y);
    if (side_ == 0) {
        Cancel();
        return false;
    }
    Capture();
    countdown_ = 600;
    PageStep();
    return true;
}

bool ScrollPageHandler::OnUpdate(float seconds) {
    if (!captured_ || !Focused()) return false;
    if (CountDown(seconds)) return true;
    // The cursor is read afresh because the thumb moves without any mouse message. Once it reaches
    // or passes the cursor, paging stops.
    POINT cursor{};
    GetCursorPos(&cursor);
    ScreenToClient(Shared().focusWindow, &cursor);
    if (!Hits(cursor.x, cursor.y)) return true;
    if (Side(cursor.x, cursor.y) != side_) return false;
    PageStep();
    return true;
}

bool ScrollThumbHandler::OnLButtonDown(unsigned, int x, int y) {
    if (!Hits(x, y)) return false;
    Capture();
    int thumb[4];
    ClientRect(button_, thumb);
    // Keeps the distance from the thumb's start to the pointer, so the thumb does not jump when
    // dragging begins.
    grab_ = vertical_ ? y - thumb[1] : x - thumb[0];
    return true;
}

bool ScrollThumbHandler::OnMouseMove(unsigned keys, int x, int y) {
    const bool hit = Hits(x, y);
    if (hit && !Focused()) button_->SetFocus(true, false);
    if (!hit && Focused()) button_->SetFocus(false, false);
    if (!captured_) return false;
    if (!(keys & MK_LBUTTON)) {
        Release();
        return false;
    }
    CGScrollBarList& l = bar_->List();
    float t[4] = {}, h[4] = {};
    l.track->Current()->GetRect(t, 0);
    button_->Current()->GetRect(h, 0);
    const int a = vertical_ ? 1 : 0, b = vertical_ ? 3 : 2;
    // Inverse of PlaceThumb. With a track from 36 to 136 and a thumb of 20, travel is 80; pointer
    // 81 with grab 5 gives e = 40, and a span of 90 gives position 45.
    const int travel = RoundHalfAway((t[b] - t[a]) - (h[b] - h[a]));
    const int start = RoundHalfAway(t[a]);
    int e = (vertical_ ? y : x) - grab_ - start;
    if (e < 1) e = 0;
    if (e > travel) e = travel;
    const uint32_t span = l.maximum - l.page - l.minimum;
    uint32_t position;
    if (travel == 0) {
        position = l.minimum;
    } else if (e < travel) {
        position = static_cast<uint32_t>(std::lround(
            static_cast<float>(l.minimum) +
            static_cast<float>(span) * static_cast<float>(e) / static_cast<float>(travel)));
    } else {
        // Taken exactly, since a float cannot hold every large 32-bit position and rounding could
        // miss the end.
        position = l.maximum - l.page;
    }
    bar_->SetPos(position, true);
    return true;
}

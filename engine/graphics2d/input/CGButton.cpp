/*
 * Keeps a button's flags, its state index and the image shown for it, and turns mouse and key
 * input into focus changes and posted messages. The handler tests the pointer against the current
 * image and calls SetFocus or PostClick; SetFocus, Enable, Lock and Reset work out the index from
 * the flags and pass it to SetState, which swaps the images. Flags must be up to date before
 * SetState runs, since it reads kHidden and the keep bits.
 */
#include "engine/graphics2d/input/CGButton.h"

#include <cmath>

#include "engine/graphics2d/input/CGButtonList.h"
#include "engine/graphics2d/input/CGInputMan.h"
#include "engine/graphics2d/input/GObjAccess.h"
#include "engine/graphics2d/object/GObjShared.h"

using namespace button;

namespace {

// Without a focus window the message is dropped. PostMessageA only queues it, so the caller goes
// on before the game reacts.
void Post(UINT message, WPARAM w, LPARAM l) {
    const HWND window = Shared().focusWindow;
    if (window) PostMessageA(window, message, w, l);
}

}  // namespace

bool ImageHits(CGTexObj* image, int x, int y) {
    if (!image) return false;
    const POINT p{x, y};
    int code = 0;
    return image->HitTest(&p, &code) != nullptr && code == 3;
}

CGButton::CGButton(int32_t id, uint32_t flags, CGInputHandler* handler, CGButtonList* list)
    : id_(id), flags_(flags), handler_(handler), list_(list) {}

CGButton::~CGButton() {
    handler_.reset();
    for (CGTexObj*& image : images_) {
        delete image;
        image = nullptr;
    }
}

void CGButton::SetState(int index) {
    if (index == state_ || index < 0 || index > 3) return;
    // A state without its own image gets a clone of image 0 on first use and keeps it.
    if (!images_[index] && images_[0]) images_[index] = images_[0]->Clone();
    CGTexObj* old = Current();
    CGTexObj* next = images_[index];
    if (!old || !next) {
        state_ = index;
        return;
    }
    next->Show(old->GetState(gobj::kHidden) ? 0 : 1);
    next->SetDiffuseColor(old->GetDiffuseColor());
    GObjRenderParams& from = gobj_access::Params(old);
    GObjRenderParams& to = gobj_access::Params(next);
    if (&from != &to) {
        to.matrix = from.matrix;
        to.transform = from.transform;
    }
    next->SetState(gobj::kDirty);
    next->SetPlacement(old->GetPlacement());
    float r[4], o[2], n[2];
    old->GetRect(r, 0);
    old->GetPos(o, 0);
    next->GetPos(n, 0);
    // The old image's offset from its own GetPos result is carried over to the new one: rect 110,
    // old 10 and new 12 give 110 - 10 + 12 = 112.
    next->Move(r[0] - o[0] + n[0], r[1] - o[1] + n[1], 0x10000, 0);
    static constexpr uint32_t kKeep[4] = {kKeepUnder0, 0, kKeepUnder2, kKeepUnder3};
    // Only the focus image may lie over the image of the state before: going from 2 to 1 with
    // kKeepUnder2 leaves image 2 visible. Entry 1 is 0 because a change from 1 to 1 has already
    // returned.
    const bool keepOld = index == 1 && !(flags_ & kHidden) && (flags_ & kKeep[state_]);
    if (!keepOld && old != next) old->Show(0);
    if (!(flags_ & kHidden)) next->Show(1);
    state_ = index;
}

// Chooses the index for a disabled button and adjusts the flags to fit, without switching images.
// A clickable disabled image lets the button go on accepting focus; otherwise the focus is
// dropped.
int CGButton::DisabledState() {
    CGTexObj* disabled = images_[3];
    if (!disabled) {
        flags_ &= ~(kFocused | kAccepting);
        return (flags_ & kLocked) ? 2 : 0;
    }
    if (disabled->GetState(gobj::kClickable)) {
        flags_ |= kAccepting;
        return (flags_ & kFocused) ? 1 : 3;
    }
    flags_ &= ~(kFocused | kAccepting);
    return (flags_ & kLocked) ? 2 : 3;
}

void CGButton::Enable(bool on) {
    if (on) {
        flags_ = (flags_ & ~kDisabled) | kAccepting;
        if (flags_ & kFocused) {
            SetState(1);
        } else if (flags_ & kLocked) {
            SetState(2);
        } else {
            flags_ |= kResting;
            SetState(0);
        }
    } else {
        flags_ = (flags_ & ~kResting) | kDisabled;
        SetState(DisabledState());
    }
}

bool CGButton::Lock(bool on) {
    if (on) {
        if ((flags_ & kLocked) || !images_[2]) return false;
        flags_ = (flags_ & ~kResting) | kLocked;
        // A focused button keeps its focus image; SetFocus(false) shows the locked one later.
        if (!(flags_ & kFocused)) SetState(2);
        return true;
    }
    if (!(flags_ & kLocked)) return false;
    flags_ &= ~kLocked;
    if (flags_ & kDisabled) {
        SetState(DisabledState());
    } else if (!(flags_ & kFocused)) {
        flags_ |= kResting;
        SetState(0);
    }
    return true;
}

void CGButton::SetFocus(bool on, bool sound) {
    if (on) {
        flags_ |= kFocused;
        SetState(1);
        if (sound) PostFocusSound();
        return;
    }
    // The focus bit must go before DisabledState is asked, or a clickable disabled image would
    // give state 1 again.
    flags_ &= ~(kFocused | kAccepting);
    if (flags_ & kDisabled) {
        SetState(DisabledState());
    } else if (flags_ & kLocked) {
        flags_ |= kAccepting;
        SetState(2);
    } else {
        flags_ |= kAccepting | kResting;
        SetState(0);
    }
}

void CGButton::Reset() {
    for (CGTexObj* image : images_)
        if (image) image->Show(0);
    if (flags_ & kFocused) flags_ &= ~(kFocused | kAccepting);
    int index;
    if (flags_ & kDisabled) {
        // The disabled state without regard to the focus.
        CGTexObj* disabled = images_[3];
        if (disabled && disabled->GetState(gobj::kClickable)) {
            flags_ |= kAccepting;
            index = 3;
        } else {
            flags_ &= ~kAccepting;
            index = !disabled ? ((flags_ & kLocked) ? 2 : 0) : ((flags_ & kLocked) ? 2 : 3);
        }
    } else if (flags_ & kLocked) {
        flags_ |= kAccepting;
        index = 2;
    } else {
        flags_ |= kAccepting | kResting;
        index = 0;
    }
    SetState(index);
    // SetState does nothing when the index is unchanged and may otherwise show an image, so
    // visibility is settled here for all of them.
    for (CGTexObj* image : images_)
        if (image) image->Show(0);
    if (CGTexObj* current = Current(); current && !(flags_ & kHidden)) current->Show(1);
}

void CGButton::Show(bool on) {
    if (on) {
        if (!(flags_ & kHidden)) return;
        flags_ &= ~kHidden;
        Reset();
    } else {
        if (flags_ & kHidden) return;
        flags_ |= kHidden;
        // kHidden is already set, so the Reset after this leaves the images hidden, even one that
        // the loss of focus has just brought up.
        handler_->Cancel();
        Reset();
    }
}

void CGButton::InvalidateImages() {
    for (CGTexObj* image : images_)
        if (image) image->InvalidateDevice();
}

void CGButton::ValidateImages(IDirect3DDevice9* device) {
    for (CGTexObj* image : images_)
        if (image) image->ValidateDevice(device);
}

void CGButton::PostFocusSound() const {
    if ((flags_ & (kFocusSound | kSoundOff)) == kFocusSound) Post(kSoundMessage, 0, 0);
}

void CGButton::PostClick() const {
    // The mask takes both click sounds and kSoundOff together, so a sound needs exactly one bit:
    // 0x2000 or 0x4000 posts, 0x6000 or 0xA000 stays silent. The click itself is posted in any
    // case.
    const uint32_t sound = flags_ & 0xE000;
    if (sound == kClickSound1) Post(kSoundMessage, 1, 1);
    if (sound == kClickSound0) Post(kSoundMessage, 1, 0);
    Post(kClickMessage, static_cast<WPARAM>(static_cast<intptr_t>(id_)),
         reinterpret_cast<LPARAM>(list_ ? list_->Owner() : nullptr));
}

CGButtonHandler::~CGButtonHandler() {
    if (captured_) ReleaseCapture();
}

bool CGButtonHandler::Hits(int x, int y) const { return ImageHits(button_->Current(), x, y); }

void CGButtonHandler::LeaveFocus() { button_->SetFocus(false, false); }

bool CGButtonHandler::IsBusy() { return captured_ || (button_->Flags() & kFocused); }

void CGButtonHandler::Cancel() {
    if (captured_) {
        ReleaseCapture();
        captured_ = false;
    }
    if (button_->Flags() & kFocused) LeaveFocus();
}

bool CGButtonHandler::OnMouseMove(unsigned keys, int x, int y) {
    const bool focused = button_->Flags() & kFocused;
    const bool hit = Hits(x, y);
    if (focused && !hit) {
        LeaveFocus();
        return true;
    }
    if (!focused && hit) {
        button_->SetFocus(true, true);
        return true;
    }
    // The left button is up while the capture is still held, as after a release off the button;
    // the capture ends without a click.
    if (captured_ && !(keys & 1)) {
        ReleaseCapture();
        captured_ = false;
        return true;
    }
    return captured_;
}

bool CGButtonHandler::OnLButtonDown(unsigned, int x, int y) {
    if (!Hits(x, y)) return false;
    if (!captured_) {
        // With the capture, the focus window gets the release even when the pointer has left it.
        SetCapture(Shared().focusWindow);
        captured_ = true;
    }
    return true;
}

bool CGButtonHandler::OnLButtonUp(unsigned, int x, int y) {
    // A release off the button posts no click and leaves the capture for OnMouseMove to end.
    if (!captured_ || !Hits(x, y)) return false;
    ReleaseCapture();
    captured_ = false;
    button_->PostClick();
    return true;
}

bool CGButtonHandler::OnRButtonDown(unsigned, int x, int y) {
    if (!captured_) return false;
    ReleaseCapture();
    captured_ = false;
    if ((button_->Flags() & kFocused) && !Hits(x, y)) Cancel();
    return true;
}

bool CGButtonHandler::OnKeyDown(int key, int) {
    if (captured_) return true;
    if (!(button_->Flags() & kFocused)) return false;
    // The four arrow keys have consecutive codes, 0x25 to 0x28, so one range covers them.
    if (key == VK_TAB || (key >= VK_LEFT && key <= VK_DOWN)) {
        button_->SetFocus(false, false);
        return true;
    }
    if (key == VK_RETURN) {
        button_->PostClick();
        return true;
    }
    return false;
}

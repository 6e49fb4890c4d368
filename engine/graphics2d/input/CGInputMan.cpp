/*
 * Routes mouse, key and frame events to one active button, taken from the buttons in scope: those
 * of the top exclusive list, or the registry when no list is exclusive. A press or move is
 * hit-tested through the managers and offered to the buttons of the object found, front to back,
 * until a handler reports that it is busy; that button becomes active. Keyboard focus works
 * through the cursor: FocusMove picks a target, GlideStep carries the cursor there over the next
 * frames, and a forced mouse move then reaches the button.
 */
#include "engine/graphics2d/input/CGInputMan.h"

#include <algorithm>
#include <cmath>

#include "engine/graphics2d/manager/CGMan.h"
#include "engine/graphics2d/manager/CGManRegistry.h"
#include "engine/graphics2d/object/GObjShared.h"

using namespace router;

namespace {

CGInputMan* g_router = nullptr;
// Starts at -1 so that the step to 0 marks the first user. AddUser then counts once more, so from
// there on the value is the true number of lists: 1, 2, and so on.
LONG g_inputManUsers = -1;
uint32_t g_flags = 0;
// Not reset with the router, so automatic IDs keep falling for the life of the process.
int32_t g_autoId = -1;

// Used with upper_bound, which lands behind equal IDs and so keeps them in registration order.
bool IdGreater(int32_t id, const CGInputMan::Entry& e) { return id < e.first; }

bool Erase(std::list<CGButtonList*>& lists, CGButtonList* list) {
    auto it = std::find(lists.begin(), lists.end(), list);
    if (it == lists.end()) return false;
    lists.erase(it);
    return true;
}

bool IsBusy(CGButton* b) { return b->Handler()->IsBusy(); }

}  // namespace

// Answers with the root of the object hit, so callers must compare against roots as well;
// IsCandidate and FocusMove do so.
CGObj* HitObjectAt(POINT client) {
    for (const CGMan* manager : CGManRegistry::InputOrder()) {
        if (void* handle = manager->PtCanClick(client)) {
            auto* hit = static_cast<CGObj*>(handle);
            CGObj* root = hit->GetRoot();
            return root ? root : hit;
        }
    }
    return nullptr;
}

CGInputMan* CGInputMan::Get() { return g_router; }

void CGInputMan::AddUser() {
    if (InterlockedIncrement(&g_inputManUsers) == 0) {
        InterlockedIncrement(&g_inputManUsers);
        g_router = new CGInputMan;
    }
}

void CGInputMan::RemoveUser() {
    if (InterlockedDecrement(&g_inputManUsers) == 0) {
        // Moves the count from 0 back to -1, so that the next AddUser creates a router again.
        InterlockedDecrement(&g_inputManUsers);
        delete g_router;
        g_router = nullptr;
        g_flags = 0;
    }
}

uint32_t& CGInputMan::Flags() { return g_flags; }

int32_t CGInputMan::NextAutoId() { return --g_autoId; }

HWND CGInputMan::Window() const { return Shared().focusWindow; }

void CGInputMan::CancelActive() {
    if (active_) active_->Handler()->Cancel();
    active_ = nullptr;
}

void CGInputMan::Enter(CGButtonList* list) {
    if (std::find(exclusive_.begin(), exclusive_.end(), list) != exclusive_.end() ||
        std::find(normal_.begin(), normal_.end(), list) != normal_.end())
        return;
    if (list->Flags() & button_list::kExclusive) {
        exclusive_.push_front(list);
        // The scope has just changed to the new list, so a button of the old scope may not stay
        // active. Its buttons stay out of the registry because Scope reads them straight from the
        // list.
        active_ = nullptr;
        return;
    }
    normal_.push_back(list);
    // Screens reuse button IDs across their sets (a page's choice and the screen's Cancel):
    // every registered list keeps its own buttons in input, equal IDs in registration order.
    for (const Entry& e : list->Buttons())
        registry_.insert(std::upper_bound(registry_.begin(), registry_.end(), e.first, IdGreater), e);
}

void CGInputMan::Leave(CGButtonList* list) {
    // Only the list's own buttons leave (another list's button of the same ID stays), and they
    // leave on every path: a list made exclusive while registered still has its buttons here,
    // and a list that is destroyed next must leave none behind.
    std::erase_if(registry_, [list](const Entry& e) { return e.second->List() == list; });
    if (!exclusive_.empty() && exclusive_.front() == list) {
        exclusive_.pop_front();
        // The top has gone, so the lists that now come into scope start from their reset state:
        // the next exclusive one, or all normal ones.
        if (!exclusive_.empty()) {
            exclusive_.front()->ResetButtons();
        } else {
            for (CGButtonList* normal : normal_) normal->ResetButtons();
        }
    } else if (Erase(exclusive_, list)) {
        return;  // not the top: nothing else changes
    } else if (!Erase(normal_, list)) {
        return;
    }
    if (active_ && active_->List() == list) active_ = nullptr;
}

void CGInputMan::MoveToOtherSide(CGButtonList* list) {
    // Goes to the back, so a list made exclusive lands below the exclusive lists already there
    // until BringToFront raises it. The registry and the active button are left alone.
    if (Erase(exclusive_, list) || Erase(normal_, list))
        ((list->Flags() & button_list::kExclusive) ? exclusive_ : normal_).push_back(list);
}

bool CGInputMan::BringToFront(CGButtonList* list) {
    if (!Erase(exclusive_, list)) return false;
    exclusive_.push_front(list);
    return true;
}

CGButtonList* CGInputMan::TopExclusive() const {
    return exclusive_.empty() ? nullptr : exclusive_.front();
}

bool CGInputMan::IsWholeScope(const CGButtonList* list) const {
    if (!exclusive_.empty()) return exclusive_.front() == list;
    return (list->Flags() & button_list::kExclusive) == 0;
}

// Returns a copy, so a handler that registers or removes a list during a walk does not invalidate
// the caller's iteration.
std::vector<CGInputMan::Entry> CGInputMan::Scope() const {
    return exclusive_.empty() ? registry_ : exclusive_.front()->Buttons();
}

// Higher priority comes first, and equal priorities are ordered by higher image address. This is
// the reverse of the managers' drawing order, so the image drawn last is offered the event first.
std::vector<CGInputMan::Entry> CGInputMan::Candidates() const {
    std::vector<Entry> all = Scope();
    std::stable_sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) {
        CGTexObj* ia = a.second->Current();
        CGTexObj* ib = b.second->Current();
        const uint32_t pa = ia ? ia->GetPriority() : 0, pb = ib ? ib->GetPriority() : 0;
        if (pa != pb) return pa > pb;
        return ia > ib;
    });
    return all;
}

namespace {

bool IsCandidate(CGButton* b, CGObj* hit) {
    CGTexObj* image = b->Current();
    if (!image) return false;
    CGObj* root = image->GetRoot();
    return (root ? root : image) == hit;
}

}  // namespace

void CGInputMan::OnLButtonDown(unsigned keys, POINT point) {
    g_flags |= kLeftDown;
    if (Scope().empty()) return;
    const int x = point.x, y = point.y;
    // A busy button holds the input and gets the press wherever the cursor is. Only when it lets
    // go does the search below look for another button.
    if (active_ && IsBusy(active_)) {
        Deliver(active_, [&](CGInputHandler* h) { return h->OnLButtonDown(keys, x, y); });
        if (IsBusy(active_)) return;
        active_ = nullptr;
    }
    CGObj* hit = HitObjectAt(point);
    if (!hit) return;
    for (const Entry& e : Candidates()) {
        CGButton* c = e.second;
        if (!IsCandidate(c, hit)) continue;
        // The move comes first so that the button can take the focus; the press is delivered only
        // if its handler is busy afterwards, otherwise the next candidate is tried.
        Deliver(c, [&](CGInputHandler* h) { return h->OnMouseMove(keys, x, y); });
        if (!IsBusy(c)) continue;
        Deliver(c, [&](CGInputHandler* h) { return h->OnLButtonDown(keys, x, y); });
        if (active_ && active_ != c) active_->Handler()->Cancel();
        active_ = c;
        return;
    }
}

bool CGInputMan::OnMouseMove(unsigned keys, POINT point) {
    // While the cursor glides, the moves it causes must not give focus to buttons it merely passes
    // over.
    if (g_flags & kGliding) return false;
    // A move to the same point is dropped, except after a focus move, when the button still has to
    // be told although the cursor may not have changed place.
    if (!(g_flags & kForceMove) && point.x == last_.x && point.y == last_.y) return false;
    last_ = point;
    if (Scope().empty()) return false;
    const int x = point.x, y = point.y;
    // With the left button held, or after a focus move, the active button sees the move before any
    // hit test, even if the cursor has left it.
    if ((g_flags & (kForceMove | kLeftDown)) && active_) {
        g_flags &= ~kForceMove;
        Deliver(active_, [&](CGInputHandler* h) { return h->OnMouseMove(keys, x, y); });
        if (IsBusy(active_)) return false;
        active_ = nullptr;
    }
    if (CGObj* hit = HitObjectAt(point)) {
        for (const Entry& e : Candidates()) {
            CGButton* c = e.second;
            if (!IsCandidate(c, hit)) continue;
            Deliver(c, [&](CGInputHandler* h) { return h->OnMouseMove(keys, x, y); });
            if (!IsBusy(c)) continue;
            if (c == active_) return false;
            if (active_) active_->Handler()->Cancel();
            active_ = c;
            return true;
        }
    }
    // No candidate took the move, so the active button loses its place; true tells the caller that
    // it changed.
    if (!active_) return false;
    active_->Handler()->Cancel();
    active_ = nullptr;
    return true;
}

void CGInputMan::OnLButtonUp(unsigned keys, POINT point) {
    g_flags &= ~kLeftDown;
    // The active button stays set here even if it is no longer busy; the next OnUpdateFrame drops
    // it.
    if (active_ && IsBusy(active_))
        Deliver(active_, [&](CGInputHandler* h) { return h->OnLButtonUp(keys, point.x, point.y); });
}

void CGInputMan::OnLButtonDblClk(unsigned keys, POINT point) {
    if (!active_) return;
    Deliver(active_, [&](CGInputHandler* h) { return h->OnLButtonDblClk(keys, point.x, point.y); });
    if (!IsBusy(active_)) active_ = nullptr;
}

void CGInputMan::OnRButtonDown(unsigned keys, POINT point) {
    if (!active_) return;
    Deliver(active_, [&](CGInputHandler* h) { return h->OnRButtonDown(keys, point.x, point.y); });
    if (!IsBusy(active_)) active_ = nullptr;
}

void CGInputMan::OnKeyDown(int key, long flags) {
    // Bit 30 of the WM_KEYDOWN lParam is set when the key was already down. The system's repeats
    // are ignored, since OnUpdateFrame makes its own.
    if (flags & 0x40000000) return;
    g_flags |= kKeyHeld;
    heldKey_ = key;
    repeat_ = 600;
    Dispatch(key, false);
}

void CGInputMan::OnKeyUp(int key) {
    // Releasing a key pressed earlier does not stop the repeat of the latest one.
    if (key == heldKey_) g_flags &= ~kKeyHeld;
}

void CGInputMan::Dispatch(int key, bool repeat) {
    switch (key) {
        case VK_TAB:
            FocusMove(!(GetKeyState(VK_SHIFT) & 0x8000), repeat);
            break;
        case VK_LEFT:
        case VK_UP:
            FocusMove(false, repeat);
            break;
        case VK_RIGHT:
        case VK_DOWN:
            FocusMove(true, repeat);
            break;
        case VK_RETURN:
            if (active_ && IsBusy(active_))
                Deliver(active_, [&](CGInputHandler* h) { return h->OnKeyDown(key, 0); });
            break;
        default:
            break;
    }
}

void CGInputMan::OnUpdateFrame(float seconds) {
    const int ms = static_cast<int>(std::lround(seconds * 1000.0f));
    // Once another window has the keyboard, the key-up message goes there, and the repeat would
    // run on without end.
    if (GetFocus() != Window()) g_flags &= ~kKeyHeld;
    if ((g_flags & kGliding) && active_) {
        GlideStep(ms);
    } else if (active_) {
        if (IsBusy(active_))
            Deliver(active_, [&](CGInputHandler* h) { return h->OnUpdate(seconds); });
        // Tested again because the handler may have changed the active button during OnUpdate.
        if (active_ && !IsBusy(active_)) active_ = nullptr;
    }
    if (g_flags & kKeyHeld) {
        // With 16 ms frames the first repeat comes in frame 38, when 600 - 608 = -8. The overshoot
        // is not carried over, and the countdown restarts at 90.
        repeat_ -= ms;
        if (repeat_ <= 0) {
            repeat_ = 90;
            Dispatch(heldKey_, true);
        }
    }
}

void CGInputMan::GlideStep(int ms) {
    if (ms == 0) return;
    // Progress counts milliseconds and percent alike, since a glide lasts 100 ms: from x = 200 to
    // 300, a progress of 40 puts the cursor at 240.
    glideProgress_ += ms;
    const bool end = glideProgress_ >= 100;
    if (end) glideProgress_ = 100;
    const float f = static_cast<float>(glideProgress_) * 0.01f;
    const auto x = std::lround(static_cast<float>(glideStart_.x) +
                               static_cast<float>(glideTarget_.x - glideStart_.x) * f);
    const auto y = std::lround(static_cast<float>(glideStart_.y) +
                               static_cast<float>(glideTarget_.y - glideStart_.y) * f);
    SetCursorPos(static_cast<int>(x), static_cast<int>(y));
    if (end) {
        // Allows moves again and makes sure that the next one reaches the new active button.
        g_flags = (g_flags & ~kGliding) | kForceMove;
        glideProgress_ = 0;
    }
}

void CGInputMan::FocusMove(bool forward, bool repeat) {
    const std::vector<Entry> scope = Scope();
    const int n = static_cast<int>(scope.size());
    if (n == 0) return;
    auto eligible = [](CGButton* b) {
        const uint32_t f = b->Flags();
        CGTexObj* image = b->Current();
        return (f & button::kAccepting) && !(f & button::kNoKeyFocus) && image &&
               !image->GetState(gobj::kHidden) && image->GetState(gobj::kClickable);
    };
    int start = -1;
    if (active_) {
        for (int i = 0; i < n; ++i)
            if (scope[i].second == active_) start = i;
    }
    // The search order: after (or before) the active button, wrapping, ending before it; from
    // the beginning when there is none.
    std::vector<int> order;
    // With 4 buttons and the active one at index 1, forward gives 2, 3, 0 and backward gives 0, 3,
    // 2. Without an active button both directions search from 0.
    for (int k = 1; start >= 0 && k < n; ++k)
        order.push_back(forward ? (start + k) % n : (start - k + n) % n);
    for (int k = 0; start < 0 && k < n; ++k) order.push_back(k);
    const HWND window = Window();
    int tries = 0;
    bool any = false;
    for (int i : order) {
        CGButton* c = scope[i].second;
        if (!eligible(c)) continue;
        any = true;
        if (++tries > n + 1) break;
        CGTexObj* image = c->Current();
        POINT target{};
        if (!image->GetFocusPoint(&target)) continue;
        CGObj* root = image->GetRoot();
        // A button whose focus point is covered by another object is passed over, since a mouse
        // move there would not reach it.
        if (HitObjectAt(target) != (root ? root : image)) continue;
        if (active_) active_->Handler()->Cancel();
        RECT client{};
        GetClientRect(window, &client);
        POINT cursor{}, inClient{};
        GetCursorPos(&cursor);
        inClient = cursor;
        ScreenToClient(window, &inClient);
        const bool inside = inClient.x >= client.left && inClient.x < client.right &&
                            inClient.y >= client.top && inClient.y < client.bottom;
        if (inside) {
            POINT screen = target;
            ClientToScreen(window, &screen);
            if (screen.x != cursor.x || screen.y != cursor.y) {
                glideStart_ = cursor;
                glideTarget_ = screen;
                // A repeated key starts at 100, so the next frame with a non-zero time puts the
                // cursor on the target in one step and the glide does not lag behind the repeat.
                glideProgress_ = repeat ? 100 : 0;
                active_ = c;
                g_flags |= kGliding;
                return;
            }
        }
        // The cursor is outside the client area or already on the target, so there is nothing to
        // glide; the move is delivered directly and the cursor is left where it is.
        active_ = c;
        g_flags |= kForceMove;
        OnMouseMove(0, target);
        return;
    }
    // Buttons could take the focus but none could be reached, so the active one is cancelled
    // without a successor.
    if (any && active_) active_->Handler()->Cancel();
}

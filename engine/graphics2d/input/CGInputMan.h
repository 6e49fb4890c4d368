// The process-wide input router: which button lists receive input, the one active button, focus
// moves by Tab and arrow keys (gliding the mouse cursor onto the next button over 100 ms of frame
// time) and the repeat of a held key (600 ms, then every 90 ms).
//
// Fed by the static input entry points of CGMan; exists while any CGButtonList does. Everything
// runs on the game window's thread under the managers' lock.
#pragma once

#include <cstdint>
#include <list>
#include <utility>
#include <vector>

#include "engine/graphics2d/input/CGButtonList.h"

namespace router {
constexpr uint32_t kGliding = 0x04, kForceMove = 0x08, kKeyHeld = 0x10, kLeftDown = 0x20;
}  // namespace router

class PLANISCA_API CGInputMan {
  public:
    using Entry = CGButtonList::Entry;

    // The router while one exists, else null.
    static CGInputMan* Get();
    // Use count of the lists: the first creates the router, the last destroys it.
    static void AddUser();
    static void RemoveUser();
    // The process-wide flag word.
    static uint32_t& Flags();
    // The next automatic button ID: -2, -3, ...
    static int32_t NextAutoId();

    // The message window: the focus window of the graphic objects.
    HWND Window() const;
    CGButton* Active() const { return active_; }
    void SetActive(CGButton* button) { active_ = button; }
    void CancelActive();

    // Entering and leaving the router (registration and input lock of a list).
    void Enter(CGButtonList* list);
    void Leave(CGButtonList* list);
    void MoveToOtherSide(CGButtonList* list);
    bool BringToFront(CGButtonList* list);
    // The list that is the whole input scope, or null when the registry is.
    CGButtonList* TopExclusive() const;
    bool IsWholeScope(const CGButtonList* list) const;
    bool HasExclusive() const { return !exclusive_.empty(); }
    const std::list<CGButtonList*>& NormalLists() const { return normal_; }

    void OnLButtonDown(unsigned keys, POINT point);
    void OnLButtonUp(unsigned keys, POINT point);
    void OnLButtonDblClk(unsigned keys, POINT point);
    void OnRButtonDown(unsigned keys, POINT point);
    bool OnMouseMove(unsigned keys, POINT point);
    void OnKeyDown(int key, long flags);
    void OnKeyUp(int key);
    void OnUpdateFrame(float seconds);

  private:
    std::vector<Entry> Scope() const;
    std::vector<Entry> Candidates() const;
    void Dispatch(int key, bool repeat);
    void FocusMove(bool forward, bool repeat);
    void GlideStep(int ms);

    std::list<CGButtonList*> exclusive_;  // front is the top
    std::list<CGButtonList*> normal_;
    std::vector<Entry> registry_;  // every registered normal list's buttons, by ID
    CGButton* active_ = nullptr;
    POINT last_{-1, -1};
    POINT glideStart_{0, 0}, glideTarget_{0, 0};
    int glideProgress_ = 0;
    int heldKey_ = 0;
    int32_t repeat_ = 0;
};

// Delivers an event to a button's handler when the button takes input ((flags AND 0x50) = 0x10),
// else calls its Cancel; the event's answer, false after a Cancel.
template <typename Event>
bool Deliver(CGButton* button, Event&& event) {
    CGInputHandler* h = button->Handler();
    if ((button->Flags() & 0x50) == 0x10) return event(h);
    h->Cancel();
    return false;
}

// The top-level object under a client point, asking the managers newest drawn first.
CGObj* HitObjectAt(POINT client);

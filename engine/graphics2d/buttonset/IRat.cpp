/*
 * Forwards the game's calls to a button set or scroll bar and turns the results into plain long
 * and int answers. The manager finds the object behind a handle, checks its type and wraps it in a
 * facade on the heap, which the caller drops with Release. Calls such as EnableButton first ask
 * the set which list holds the ID, so buttons of child sets are reached too, and then act on that
 * list. Priority changes go through the manager instead of the object.
 */
#include "engine/graphics2d/buttonset/IRat.h"

#include <new>

#include "engine/graphics2d/buttonset/CRat.h"
#include "engine/graphics2d/manager/CGManLocal.h"
#include "engine/graphics2d/scrollbar/CGScrollBar.h"

namespace {
// As a 32-bit long this is negative (-234881025), so it differs from the 0 of success.
constexpr long kUnknown = static_cast<long>(0xF1FFFFFFu);
}  // namespace

IScrollBar* IScrollBar::CreateInstance(const CGMan& manager, CGScrollBar& bar) {
    // A failed allocation gives a null pointer rather than an exception, so callers have to test
    // the result.
    return new (std::nothrow) IScrollBar(manager, bar);
}
long IScrollBar::Release() {
    // The facade deletes itself, so it must not be used after this; the object it refers to lives
    // on.
    delete this;
    return 0;
}
void* IScrollBar::GetHandle() const { return &bar_; }
unsigned long IScrollBar::GetPriority() const { return bar_.GetPriority(); }
void IScrollBar::SetPriority(unsigned long priority) { manager_.SetPriority(&bar_, priority); }
int IScrollBar::IsShow() const { return bar_.GetState(gobj::kHidden) ? 0 : 1; }
long IScrollBar::Show(int show) { return bar_.Show(show); }
unsigned long IScrollBar::GetState(unsigned long mask) const {
    return bar_.GetState(static_cast<uint32_t>(mask));
}
long IScrollBar::GetID() const { return static_cast<long>(bar_.GetID()); }
long IScrollBar::GetLowerSpinID() const { return bar_.GetLowerSpinID(); }
long IScrollBar::GetUpperSpinID() const { return bar_.GetUpperSpinID(); }
long IScrollBar::SetRange(unsigned int minimum, unsigned int maximum, unsigned int page) {
    return static_cast<long>(bar_.SetRange(minimum, maximum, page));
}
long IScrollBar::GetRange(unsigned int& minimum, unsigned int& maximum, unsigned int& page) const {
    return static_cast<long>(bar_.GetRange(&minimum, &maximum, &page));
}
long IScrollBar::SetPos(unsigned int position) {
    return static_cast<long>(bar_.SetPosClamped(position));
}
long IScrollBar::ViewBegin() const { return static_cast<long>(bar_.ViewBegin()); }
long IScrollBar::ViewEnd() const { return static_cast<long>(bar_.ViewEnd()); }

IRat* IRat::CreateInstance(const CGMan& manager, CRat& set) {
    return new (std::nothrow) IRat(manager, set);
}
long IRat::Release() {
    delete this;
    return 0;
}
void* IRat::GetHandle() const { return &set_; }
unsigned long IRat::GetPriority() const { return set_.GetPriority(); }
void IRat::SetPriority(unsigned long priority) { manager_.SetPriority(&set_, priority); }
int IRat::IsShow() const { return set_.GetState(gobj::kHidden) ? 0 : 1; }
long IRat::Show(int show) { return set_.Show(show); }
unsigned long IRat::GetState(unsigned long mask) const {
    return set_.GetState(static_cast<uint32_t>(mask));
}
long IRat::Play() {
    set_.Play();
    return 0;
}
void IRat::Stop() { set_.Stop(); }
long IRat::GetPos() const { return set_.GetPosRounded(); }
long IRat::GetWaitPos() const { return set_.GetWaitPos(); }
long IRat::GetEndPos() const { return set_.GetEndPos(); }
long IRat::SetPos(long frame) {
    set_.SetPos(frame);
    return 0;
}
long IRat::GetNumButton() const { return set_.NumButtons(); }
long IRat::EnumButtonID(unsigned int i) const { return set_.EnumButtonID(i); }
void* IRat::QueryButtonHandle(long id) const { return set_.QueryButtonHandle(id); }

// Finding the list decides the answer: 0 once some list holds the ID, whatever Enable does with
// it.
long IRat::EnableButton(long id, int on) {
    CGButtonList* list = set_.ListWithId(id);
    if (!list) return kUnknown;
    list->Enable(static_cast<int32_t>(id), on != 0);
    set_.SetState(gobj::kDirty);
    return 0;
}

long IRat::LockButton(long id, int on) {
    CGButtonList* list = set_.ListWithId(id);
    return list && list->Lock(static_cast<int32_t>(id), on != 0) ? 0 : kUnknown;
}

long IRat::EnableSound(long id, int on) {
    CGButtonList* list = set_.ListWithId(id);
    return list ? static_cast<long>(list->EnableSound(static_cast<int32_t>(id), on != 0))
                : kUnknown;
}

long IRat::SetFocusState(long id, unsigned long bits) {
    CGButtonList* list = set_.ListWithId(id);
    return list ? static_cast<long>(
                      list->SetFocusState(static_cast<int32_t>(id), static_cast<uint32_t>(bits)))
                : kUnknown;
}

long IRat::SetFocus(long id, int sound) {
    // Goes straight to the set's own list with no search through child sets, and the answer is 0
    // whatever the list does with the ID.
    set_.List().SetButtonFocus(static_cast<int32_t>(id), sound != 0, true);
    return 0;
}

long IRat::GetFocus() const { return set_.GetFocus(); }
long IRat::SetExclusiveFocus() { return static_cast<long>(set_.List().BringToFront()); }
void IRat::SetExclusive(int on) { set_.List().SetExclusive(on != 0); }
int IRat::IsExclusive() const { return (set_.List().Flags() & button_list::kExclusive) ? 1 : 0; }
void IRat::LockInput(int on) { set_.LockInputAll(on != 0); }
void IRat::SetClickType(int byElement) { set_.SetClickMode(1, byElement); }

IScrollBar* IRat::GetScrollbarInterface(long id) const {
    CGTexObj* bar = set_.FindScrollBar(id);
    // The downcast relies on FindScrollBar returning nothing but scroll bars. The new facade is
    // separate from this one and needs its own Release.
    return bar ? IScrollBar::CreateInstance(manager_, *static_cast<CGScrollBar*>(bar)) : nullptr;
}

IRat* CGMan::GetRatInterface(void* handle) const {
    // The lock is taken before the handle is looked up. The facade keeps a bare reference, so it
    // must not be used once the object is gone.
    CGMAN_LOCK;
    CGTexObj* o = Find(handle);
    if (!o || o->GetType() != rat::kType) return nullptr;
    return IRat::CreateInstance(*this, *static_cast<CRat*>(o));
}

IScrollBar* CGMan::GetScrollbarInterface(void* handle, long id) const {
    CGMAN_LOCK;
    CGTexObj* o = Find(handle);
    if (!o) return nullptr;
    // For the handle of a scroll bar the ID is ignored; it picks a bar only inside a set.
    if (o->GetType() == scroll_bar::kType)
        return IScrollBar::CreateInstance(*this, *static_cast<CGScrollBar*>(o));
    // A set is asked through a short-lived IRat. The bar's facade refers to the manager and the
    // bar, not to that IRat, so it stays valid after the Release.
    if (o->GetType() == rat::kType) {
        IRat* facade = IRat::CreateInstance(*this, *static_cast<CRat*>(o));
        IScrollBar* bar = facade ? facade->GetScrollbarInterface(id) : nullptr;
        if (facade) facade->Release();
        return bar;
    }
    return nullptr;
}

/*
 * Keeps a set of buttons sorted by ID, builds each one with its state images, and decides when the
 * whole set takes part in input. Registration and input lock are separate bits, and the list sits
 * in the router only while it is registered and not locked. Calls by ID look the button up in the
 * sorted vector and change it, and some then correct the router's active button as well. The
 * router holds raw pointers to the list and its buttons, so the list must leave the router before
 * its buttons are deleted.
 */
#include "engine/graphics2d/input/CGButtonList.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/graphics2d/input/CGInputMan.h"
#include "engine/graphics2d/object/GObjShared.h"

using namespace button_list;

namespace {

bool IdLess(const CGButtonList::Entry& e, int32_t id) { return e.first < id; }

}  // namespace

// The size check counts the stem, the letter, the rest with its dot and the final zero: "play.bmp"
// with 'f' gives "playf.bmp" and needs 4 + 1 + 4 + 1 = 10 bytes. On false nothing has been written
// to out.
bool DerivedStateName(const char* name, char letter, char* out, size_t capacity) {
    const char* dot = std::strrchr(name, '.');
    if (!dot) return false;
    const size_t stem = static_cast<size_t>(dot - name), rest = std::strlen(dot);
    if (stem + 1 + rest + 1 > capacity) return false;
    std::memcpy(out, name, stem);
    out[stem] = letter;
    std::memcpy(out + stem + 1, dot, rest + 1);
    return true;
}

CGButtonList::CGButtonList(CGObj* owner) : owner_(owner) { CGInputMan::AddUser(); }

CGButtonList::~CGButtonList() {
    if (CGInputMan* router = CGInputMan::Get()) {
        // Leave asks each registered button for its list, so it has to run while the buttons still
        // exist.
        if (flags_ & kRegistered) router->Leave(this);
        if (CGButton* active = router->Active(); active && Find(active->Id())) {
            router->SetActive(nullptr);
            CGInputMan::Flags() = 0;
        }
    }
    for (auto& [id, button] : buttons_) delete button;
    buttons_.clear();
    // Comes last because it may delete the router used above.
    CGInputMan::RemoveUser();
}

CGButton* CGButtonList::CreateButton(CGInputHandler* handler, int32_t id, uint32_t flags,
                                     const char* name, GObjImageSource* source) {
    // Frees the handler on each early return; release() below passes it on to the new button.
    std::unique_ptr<CGInputHandler> owned(handler);
    if (!owned) return nullptr;
    if (id == -1) id = CGInputMan::NextAutoId();
    if (Find(id) || !name || !source) return nullptr;
    CGTexObj* normal = source->Open(name);
    if (!normal) return nullptr;
    auto* b =
        new CGButton(id, (flags & button::kCreatorMask) | button::kResting | button::kAccepting,
                     owned.release(), this);
    b->Handler()->Attach(b);
    b->SetImage(0, normal);
    normal->Show(1);
    static constexpr char kLetters[4] = {0, 'f', 'l', 'b'};
    char derived[512];
    for (int i = 1; i < 4; ++i) {
        // Images 1 to 3 are optional: a name that cannot be derived or a file that does not open
        // is skipped, and those found start hidden.
        if (!DerivedStateName(name, kLetters[i], derived, sizeof derived)) continue;
        if (CGTexObj* image = source->Open(derived)) {
            b->SetImage(i, image);
            image->Show(0);
        }
    }
    // Inserting at the lower bound keeps the ID order that Find's binary search relies on.
    buttons_.insert(std::lower_bound(buttons_.begin(), buttons_.end(), id, IdLess), Entry{id, b});
    return b;
}

uint32_t CGButtonList::Register(bool on) {
    if (buttons_.empty()) return flags_;
    CGInputMan* router = CGInputMan::Get();
    if (on) {
        if (flags_ & kRegistered) return flags_;
        flags_ |= kRegistered;
        // A locked list only records its registration; LockInput(false) enters the router later.
        if (!(flags_ & kInputLocked)) {
            router->Enter(this);
            ResetButtons();
        }
    } else if (flags_ & kRegistered) {
        // Must come before Leave, which forgets the active button without calling its Cancel.
        if (router->IsWholeScope(this)) router->CancelActive();
        router->Leave(this);
        flags_ &= ~kRegistered;
    }
    return flags_;
}

void CGButtonList::LockInput(bool on) {
    if (buttons_.empty()) return;
    CGInputMan* router = CGInputMan::Get();
    if (on) {
        if (flags_ & kInputLocked) return;
        flags_ |= kInputLocked;
        if (flags_ & kRegistered) router->Leave(this);
    } else if (flags_ & kInputLocked) {
        flags_ &= ~kInputLocked;
        if (flags_ & kRegistered) {
            router->Enter(this);
            ResetButtons();
        }
    }
}

void CGButtonList::SetExclusive(bool on) {
    flags_ = on ? flags_ | kExclusive : flags_ & ~kExclusive;
    // The flag has to change first, since the router reads it to choose the side.
    if (flags_ & kRegistered) CGInputMan::Get()->MoveToOtherSide(this);
}

uint32_t CGButtonList::BringToFront() {
    if ((flags_ & (kExclusive | kRegistered)) != (kExclusive | kRegistered)) return kUnknown;
    return CGInputMan::Get()->BringToFront(this) ? 0 : kUnknown;
}

// The result points into the vector, so it goes stale when CreateButton inserts another button.
const CGButtonList::Entry* CGButtonList::Find(int32_t id) const {
    auto it = std::lower_bound(buttons_.begin(), buttons_.end(), id, IdLess);
    return it != buttons_.end() && it->first == id ? &*it : nullptr;
}

int32_t CGButtonList::EnumID(unsigned i) const {
    // -1 cannot be a real ID, because CreateButton replaces it with an automatic one.
    return i < buttons_.size() ? buttons_[i].first : -1;
}

int32_t CGButtonList::GetFocusID() const {
    CGInputMan* router = CGInputMan::Get();
    CGButton* active = router ? router->Active() : nullptr;
    // Compares the list and not the ID, since another list may hold an equal ID.
    return active && active->List() == this ? active->Id() : -1;
}

int CGButtonList::Enable(int32_t id, bool on) {
    const Entry* e = Find(id);
    if (!e) return 0;
    e->second->Enable(on);
    CGInputMan* router = CGInputMan::Get();
    if (router && router->Active() == e->second && !(e->second->Flags() & button::kFocused))
        router->SetActive(nullptr);
    return 1;
}

int CGButtonList::Lock(int32_t id, bool on) {
    const Entry* e = Find(id);
    return e && e->second->Lock(on) ? 1 : 0;
}

uint32_t CGButtonList::EnableSound(int32_t id, bool on) {
    const Entry* e = Find(id);
    if (!e) return kUnknown;
    on ? e->second->ClearFlags(button::kSoundOff) : e->second->SetFlags(button::kSoundOff);
    return 0;
}

uint32_t CGButtonList::SetFocusState(int32_t id, uint32_t bits) {
    const Entry* e = Find(id);
    if (!e) return kUnknown;
    // The mask lets only bits 16 to 18 through; they are added to the flags, and none is cleared
    // here.
    e->second->SetFlags(bits & 0x70000);
    return 0;
}

int CGButtonList::SetButtonFocus(int32_t id, bool sound, bool moveCursor) {
    const Entry* e = Find(id);
    if (!e) return 0;
    CGInputMan* router = CGInputMan::Get();
    CGButton* b = e->second;
    if (CGButton* active = router->Active(); active && active->Handler()->IsBusy())
        active->Handler()->Cancel();
    b->SetFocus(true, sound);
    router->SetActive(b);
    if (!moveCursor) return 1;
    const HWND window = router->Window();
    POINT cursor{};
    GetCursorPos(&cursor);
    ScreenToClient(window, &cursor);
    CGObj* under = nullptr;
    int code = 0;
    if (CGButtonList* top = router->TopExclusive()) {
        if (top->Owner()) under = top->Owner()->HitTest(&cursor, &code);
    } else {
        for (CGButtonList* list : router->NormalLists()) {
            if (list->Owner()) under = list->Owner()->HitTest(&cursor, &code);
            if (under) break;
        }
    }
    // If the cursor already touches one of the button's images it stays where it is.
    for (int i = 0; i < 4; ++i)
        if (under && under == b->Image(i)) return 1;
    if (CGTexObj* normal = b->Image(0)) {
        float r[4];
        normal->GetRect(r, 1);
        const float cx = (r[0] + r[2]) / 2.0f, cy = (r[1] + r[3]) / 2.0f;
        const D3DXMATRIX& m = normal->RenderParams().matrix;
        // The matrix works on row vectors, with the translation in row 3: a rectangle 100, 40,
        // 180, 60 has its centre at (140, 50), and a pure shift by (10, 0) puts the cursor at
        // (150, 50).
        POINT p{static_cast<LONG>(std::lround(cx * m.m[0][0] + cy * m.m[1][0] + m.m[3][0])),
                static_cast<LONG>(std::lround(cx * m.m[0][1] + cy * m.m[1][1] + m.m[3][1]))};
        ClientToScreen(window, &p);
        SetCursorPos(p.x, p.y);
    }
    return 1;
}

void CGButtonList::ShowButtons(bool show) {
    if (!(flags_ & kRegistered)) return;
    for (auto& [id, b] : buttons_)
        if (CGTexObj* image = b->Current()) image->Show(show ? 1 : 0);
}

void CGButtonList::ResetButtons() {
    for (auto& [id, b] : buttons_) b->Reset();
}

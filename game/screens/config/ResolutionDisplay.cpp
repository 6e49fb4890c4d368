/*
 * Draws the pending width and height as copies of digit pictures and steps them through the
 * adapter's modes. The arrows lead through Previous or Next to Select, which writes the size into
 * the manager's pending mode and redraws from there, so that mode is the one source of what is
 * shown. The display owns its copies but only borrows the pictures, and must therefore be
 * destroyed before the page closes them.
 */
#include "game/screens/config/ResolutionDisplay.h"

#include "engine/graphics2d/manager/CGMan.h"
#include "game/screens/config/CfgManager.h"

namespace kivo::game::zu_config {

// Clears the slots without closing what they held, so a caller that reuses out must close the old
// copies first, as Redraw does through Close.
int DrawNumber(void** out, int places, const CGMan& objects, const DigitPictures& digits,
               int64_t value, const std::array<int32_t, 3>& position, DigitAlign align) {
    for (int i = 0; i < places; ++i) out[i] = nullptr;
    const auto layout =
        LayoutNumber(value, places, position[0], position[1], position[2], align);
    int made = 0;
    for (const DigitPlace& place : layout) {
        // A digit without a picture still takes its slot, as null, so the later digits keep their
        // index and position. The result counts these slots too.
        void* copy = digits[size_t(place.digit)] ? objects.CopyGObj(digits[size_t(place.digit)], 1)
                                                 : nullptr;
        if (copy) objects.Move(copy, place.x, place.y, 2);
        out[made++] = copy;
    }
    return made;
}

// The pictures may still be unopened here: only the addresses of the page's members are kept, and
// Redraw reads through them later.
ResolutionDisplay::ResolutionDisplay(CfgManagerHolder* holder, const DigitPictures* digits,
                                     void* const* separator)
    : holder_(holder), digits_(digits), separator_(separator) {
    GameFrame& frame = holder_->manager->Frame();
    D3DDISPLAYMODE mode{};
    for (UINT i = 0; frame.EnumScreenMode(i, mode); ++i)
        modes_.Insert(int32_t(mode.Width), int32_t(mode.Height));
}

ResolutionDisplay::~ResolutionDisplay() {
    Close();
    // Close leaves the separator alone because it survives redraws, so its copy is closed here.
    if (CGMan* objects = holder_->manager->Objects(); objects && separatorCopy_)
        objects->CloseGObj(separatorCopy_);
}

void ResolutionDisplay::Close() {
    CGMan* objects = holder_->manager->Objects();
    for (auto* digits : {&width_, &height_})
        for (void*& copy : *digits) {
            if (objects && copy) objects->CloseGObj(copy);
            copy = nullptr;
        }
}

// Changes only the size; the pending format is left to the page's colour depth code.
void ResolutionDisplay::Select(Resolution mode) {
    D3DDISPLAYMODE& pending = holder_->manager->PendingMode();
    pending.Width = UINT(mode.first);
    pending.Height = UINT(mode.second);
    Redraw();
}

void ResolutionDisplay::Previous() {
    if (modes_.Modes().empty()) return;  // no mode to offer: the arrows select nothing
    const D3DDISPLAYMODE& pending = holder_->manager->PendingMode();
    Select(modes_.Previous({int32_t(pending.Width), int32_t(pending.Height)}));
}

void ResolutionDisplay::Next() {
    if (modes_.Modes().empty()) return;
    const D3DDISPLAYMODE& pending = holder_->manager->PendingMode();
    Select(modes_.Next({int32_t(pending.Width), int32_t(pending.Height)}));
}

// Close has to come first, since DrawNumber overwrites the old pointers. Width is right-aligned
// and height left-aligned in four places each: 800 leaves its first place empty, 600 its last.
void ResolutionDisplay::Redraw() {
    Close();
    CfgManager& manager = *holder_->manager;
    CGMan* objects = manager.Objects();
    if (!objects) return;
    const CIdxRead& table = manager.PageTable();
    std::array<int32_t, 3> cx{}, cy{};
    if (table.OpenSection(kVideoPage)) {
        cx = ReadTriple(table, "RESOLUTION_CX");
        cy = ReadTriple(table, "RESOLUTION_CY");
    }
    const D3DDISPLAYMODE& pending = manager.PendingMode();
    DrawNumber(width_.data(), 4, *objects, *digits_, pending.Width, cx, DigitAlign::kRight);
    DrawNumber(height_.data(), 4, *objects, *digits_, pending.Height, cy, DigitAlign::kLeft);
    // Copied once, as soon as the page has opened its picture, and kept over later redraws.
    if (!separatorCopy_ && *separator_) separatorCopy_ = objects->CopyGObj(*separator_, 1);
    // The copies are made visible; a hidden page keeps them hidden.
    if (shown_) return;
    for (auto* digits : {&width_, &height_})
        for (void* copy : *digits)
            if (copy) objects->Show(copy, 0);
    if (separatorCopy_) objects->Show(separatorCopy_, 0);
}

void ResolutionDisplay::Show(bool show, bool immediate) {
    CGMan* objects = holder_->manager->Objects();
    if (!objects) return;
    // Remembered so that a Redraw on a hidden page hides the copies it has just made.
    shown_ = show;
    // Four width digits, four height digits and the separator; empty places stay in the list as
    // null.
    void* all[9];
    size_t n = 0;
    for (void* copy : width_) all[n++] = copy;
    for (void* copy : height_) all[n++] = copy;
    all[n++] = separatorCopy_;
    if (immediate) {
        for (void* object : all)
            if (object) objects->Show(object, show ? 1 : 0);
    } else if (separatorCopy_ && objects->IsShow(separatorCopy_)) {
        for (void* object : all)
            if (object) objects->SetEffect(object, GOBJ_EFFECT_FADEOUT, 100, 0, 0);
    }
}

}  // namespace kivo::game::zu_config

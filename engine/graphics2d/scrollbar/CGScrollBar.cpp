/*
 * Builds a scroll bar from a file naming four part pictures and keeps the parts in step with an
 * unsigned position. Loading creates four buttons with their input handlers, lays them out end to
 * end and sets a default range. From then on position changes pass through SetPos, which checks
 * the range, enables or disables the spins, moves the thumb and posts the message. Drawing,
 * effects and transforms are forwarded to the image each button currently shows. The kLoaded bit
 * guards this: it is set only once all four buttons exist, so code behind it uses them without
 * null checks.
 */
#include "engine/graphics2d/scrollbar/CGScrollBar.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/graphics2d/buttonset/GObjImageCache.h"
#include "engine/graphics2d/object/GObjKindRegistry.h"
#include "engine/graphics2d/object/GObjShared.h"
#include "engine/graphics2d/scrollbar/ScrollHandlers.h"

using namespace scroll_bar;

namespace {

CGTexObj* CreateScrollBar(IDirect3DDevice9* device, const int imageSize[2]) {
    return new CGScrollBar(device, imageSize);
}

const GObjKindRegistration kScrollBarRegistration({MakeGObjTag("SBOA")}, CreateScrollBar);

// Reads a little-endian word at any alignment. The top byte is cast first because shifting it as
// an int could reach the sign bit.
uint32_t Word(const uint8_t* b) {
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// Returns the exact end for i at or past n, and the start for n = 0, where the division would
// fail.
float Lerp(float a, float b, uint32_t i, uint32_t n) {
    if (n == 0) return a;
    if (i >= n) return b;
    return a + (b - a) * static_cast<float>(i) / static_cast<float>(n);
}

// Fills each image's vertices after the previous ones; the counts summed.
int FillAll(CGTexObj* const* images, int count, tagVSprite* at, tagVSprite* end) {
    int n = 0;
    for (int i = 0; i < count; ++i) {
        if (!images[i]) continue;
        // Once the room is used up an image gets an empty range, but its count is still added, so
        // the result can exceed the room. With 10 slots and images of 6 vertices, the second
        // starts at slot 6 and the third at end.
        tagVSprite* from = (end - at) > n ? at + n : end;
        n += images[i]->FillVertices(from, end);
    }
    return n;
}

}  // namespace

CGScrollBar::CGScrollBar(IDirect3DDevice9* device, const int imageSize[2])
    : CGTexObj(device, imageSize), list_(std::make_unique<CGScrollBarList>(this)) {}

CGScrollBar::~CGScrollBar() { list_.reset(); }

// The order track, lower, upper, thumb is fixed, and callers index by it. The images are fetched
// anew on each call because a button's current image can change.
void CGScrollBar::Parts(CGTexObj* out[4]) const {
    const CGButton* b[4] = {list_->track, list_->lower, list_->upper, list_->thumb};
    for (int i = 0; i < 4; ++i) out[i] = b[i] ? b[i]->Current() : nullptr;
}

// A loaded bar drops its old buttons and kLoaded before reading, so a failed reload leaves it
// unloaded rather than showing the former parts.
uint32_t CGScrollBar::Load(const CMem& data, const char* name, int show) {
    if (flags_ & gobj::kLoaded) {
        flags_ &= ~gobj::kLoaded;
        list_ = std::make_unique<CGScrollBarList>(this);
    }
    const uint32_t code = LoadParts(data, name);
    if (code == 0) Show(show);
    return code;
}

// The data starts with eight words: tag, flags, notification ID, lower and upper spin IDs,
// placement, x and y. The names of track, lower, upper and thumb follow, each after its 4-byte
// length.
uint32_t CGScrollBar::LoadParts(const CMem& data, const char* name) {
    const auto* b = static_cast<const uint8_t*>(data.GetPtr());
    const size_t size = b ? data.GetSize() : 0;
    if (size < 32 || Word(b) != MakeGObjTag("SBOA")) return kRefused;
    const uint32_t fileFlags = Word(b + 4);
    const std::string folder = FolderPrefix(name);
    name_.Free();
    if (!folder.empty())
        std::memcpy(name_.Alloc(static_cast<unsigned>(folder.size() + 1)), folder.c_str(),
                    folder.size() + 1);
    // Four counted names; one that runs past the data or leaves the data set fails the load.
    std::string parts[4];
    size_t at = 32;
    for (std::string& part : parts) {
        // The offset never passes size, so size - at cannot wrap. Comparing n with the remainder,
        // instead of adding it to the offset, also keeps a huge length from overflowing.
        if (size - at < 4) return kRefused;
        const uint32_t n = Word(b + at);
        at += 4;
        if (n > size - at) return kRefused;
        const std::string raw(reinterpret_cast<const char*>(b + at), n);
        at += n;
        // JoinDataName receives a C string, which would end at an embedded zero and hide the rest
        // of the name from it.
        if (raw.find('\0') != std::string::npos) return kRefused;
        part = JoinDataName(folder, raw.c_str());
        if (part.empty()) return kRefused;
    }
    GObjImageCache* source = GObjImageCache::Acquire(Shared().device, imageSize_);
    const bool vertical = !(fileFlags & kHorizontal);
    const uint32_t spinFlags = (fileFlags & 0x400000) ? button::kFocusSound : 0;
    // The entries match parts[] index by index. Only the two spins carry IDs from the file and can
    // take key focus.
    struct PartPlan {
        CGInputHandler* handler;
        int32_t id;
        uint32_t flags;
        CGButton** slot;
    } plans[4] = {
        {new ScrollPageHandler(this, vertical), -1, button::kNoKeyFocus, &list_->track},
        {new ScrollStepHandler(this, -1), static_cast<int32_t>(Word(b + 12)), spinFlags,
         &list_->lower},
        {new ScrollStepHandler(this, +1), static_cast<int32_t>(Word(b + 16)), spinFlags,
         &list_->upper},
        {new ScrollThumbHandler(this, vertical), -1, button::kNoKeyFocus, &list_->thumb},
    };
    uint32_t code = 0;
    // A failure does not leave the loop: the remaining handlers, not yet given to CreateButton,
    // must be deleted, and the image cache must still be released below.
    for (int i = 0; i < 4; ++i) {
        if (code != 0) {
            delete plans[i].handler;
            continue;
        }
        CGButton* button = list_->CreateButton(plans[i].handler, plans[i].id, plans[i].flags,
                                               parts[i].c_str(), source);
        if (!button) {
            code = kPartMissing;
            continue;
        }
        for (int k = 0; k < 4; ++k)
            if (CGTexObj* image = button->Image(k)) image->SetOwner(this);
        *plans[i].slot = button;
    }
    GObjImageCache::Release();
    if (code != 0) return code;
    // Set before the calls below because SetRange refuses to work without kLoaded, and Layout
    // reads the direction through IsVertical.
    flags_ |= (fileFlags & 0x700500) | gobj::kLoaded | gobj::kDirty;
    list_->notifyId = Word(b + 8);
    CGTexObj* images[4];
    Parts(images);
    // The bar takes the highest priority found among its parts.
    uint32_t priority = 0;
    for (CGTexObj* image : images) priority = std::max(priority, image->GetPriority());
    CGObj::SetPriority(priority);
    // The placement must be known before Layout, since StoredMode derives the coordinate mode from
    // it.
    SetPlacement(Word(b + 20));
    for (CGTexObj* image : images) image->SetPlacement(Word(b + 20));
    Layout(static_cast<float>(static_cast<int32_t>(Word(b + 24))),
           static_cast<float>(static_cast<int32_t>(Word(b + 28))), 0x10000, 1);
    // The position is already 0 here, so this sets up the spins and the thumb without posting a
    // message.
    SetRange(0, 100, 10);
    list_->Register(true);
    return 0;
}

// Only the lower spin uses the caller's flags and mode; each next part starts where the measured
// one before it ends. A vertical bar at 10, 20 with a spin 16 high puts the track at y = 36, and a
// track 100 high puts the upper spin at 136.
void CGScrollBar::Layout(float x, float y, unsigned flags, int mode) {
    CGTexObj* p[4];
    Parts(p);
    if (!p[0] || !p[1] || !p[2] || !p[3]) return;
    const int sm = StoredMode();
    float l[4], t[4], u[4];
    p[1]->Move(x, y, flags, mode);
    p[1]->GetRect(l, sm);
    if (IsVertical()) {
        p[0]->Move(l[0], l[3], 0x10000, sm);
        p[0]->GetRect(t, sm);
        p[2]->Move(t[0], t[3], 0x10000, sm);
    } else {
        p[0]->Move(l[2], l[1], 0x10000, sm);
        p[0]->GetRect(t, sm);
        p[2]->Move(t[2], t[1], 0x10000, sm);
    }
    p[2]->GetRect(u, sm);
    PlaceThumb();
    bool any = false;
    // The bar's rectangle is the union of spins and track. Empty rectangles are skipped so they
    // cannot stretch it, and if all three are empty the old one stays.
    for (const float* r : {l, t, u}) {
        if (r[2] <= r[0] || r[3] <= r[1]) continue;
        if (!any) {
            std::copy(r, r + 4, rect_);
            any = true;
            continue;
        }
        rect_[0] = std::min(rect_[0], r[0]);
        rect_[1] = std::min(rect_[1], r[1]);
        rect_[2] = std::max(rect_[2], r[2]);
        rect_[3] = std::max(rect_[3], r[3]);
    }
    flags_ |= gobj::kDirty;
}

// The thumb's start runs from the track's start to the track's end less the thumb's length. For a
// track from 36 to 136, a thumb of 20 and the range 0 to 100 with page 10, position 45 gives 36 +
// 80 * 45 / 90 = 76.
void CGScrollBar::PlaceThumb() {
    CGTexObj* p[4];
    Parts(p);
    if (!p[0] || !p[3]) return;
    const int sm = StoredMode();
    float t[4], h[4];
    p[0]->GetRect(t, sm);
    p[3]->GetRect(h, sm);
    const CGScrollBarList& l = *list_;
    const uint32_t i = l.position - l.minimum, n = l.maximum - l.page - l.minimum;
    if (IsVertical())
        p[3]->Move(t[0], Lerp(t[1], t[3] - (h[3] - h[1]), i, n), 0x10000, sm);
    else
        p[3]->Move(Lerp(t[0], t[2] - (h[2] - h[0]), i, n), t[1], 0x10000, sm);
}

void CGScrollBar::Move(float x, float y, unsigned flags, int mode) {
    if (flags_ & gobj::kLoaded) Layout(x, y, flags, mode);
}

uint32_t CGScrollBar::StartEffect(uint32_t kind, D3DCOLOR colour, uint8_t start, uint8_t target,
                                  uint32_t durationMs) {
    if (!(flags_ & gobj::kLoaded)) return kNotLoaded;
    CGTexObj::StartEffect(kind, colour, start, target, durationMs);
    CGTexObj* p[4];
    Parts(p);
    for (CGTexObj* image : p) image->StartEffect(kind, colour, start, target, durationMs);
    // The base call has updated flags_ by now, so the list is registered only if the bar is
    // neither hidden nor running an effect.
    list_->Register(!(flags_ & (gobj::kHidden | gobj::kEffectRunning)));
    return 0;
}

int CGScrollBar::Show(int show) {
    if (!(flags_ & gobj::kLoaded)) return static_cast<int>(kNotLoaded);
    CGTexObj::Show(show);
    CGScrollBarList& l = *list_;
    l.track->Current()->Show(show);
    l.lower->Show(show != 0);
    l.upper->Show(show != 0);
    // With a page that covers the whole range there is nothing to scroll, so the thumb stays
    // hidden.
    l.thumb->Show(show != 0 && l.page < l.maximum - l.minimum);
    l.Register(show != 0);
    return 0;
}

// The first part that reports a hit wins, in the order of Parts. The code is cleared again after
// four misses, whatever the parts wrote to it.
CGObj* CGScrollBar::HitTest(const POINT* clientPoint, int* code) {
    *code = 0;
    if (!(flags_ & gobj::kLoaded)) return nullptr;
    CGTexObj* p[4];
    Parts(p);
    for (CGTexObj* image : p) {
        if (CGObj* hit = image->HitTest(clientPoint, code)) return hit;
    }
    *code = 0;
    return nullptr;
}

int CGScrollBar::Update(int elapsedMs) {
    if (!(flags_ & gobj::kLoaded)) return 0;
    CGTexObj* p[4];
    Parts(p);
    for (CGTexObj* image : p) image->Update(elapsedMs);
    return 0;
}

void CGScrollBar::SetClickMode(int first, int second) {
    if (!(flags_ & gobj::kLoaded)) return;
    CGTexObj* p[4];
    Parts(p);
    // Starts at 1 to leave the track's click mode as it is.
    for (int i = 1; i < 4; ++i) p[i]->SetClickMode(first, second);
}

int CGScrollBar::Draw() {
    if (!(flags_ & gobj::kLoaded)) return 0;
    CGTexObj* p[4];
    Parts(p);
    for (CGTexObj* image : p) image->Draw();
    return 0;
}

int CGScrollBar::FillVertices(tagVSprite* at, tagVSprite* end) {
    if (!(flags_ & gobj::kLoaded)) return 0;
    CGTexObj* p[4];
    Parts(p);
    return FillAll(p, 4, at, end);
}

uint32_t CGScrollBar::InvalidateDevice() {
    // Goes through the buttons rather than Parts, which would yield only each button's current
    // image.
    for (const auto& [id, b] : list_->Buttons()) b->InvalidateImages();
    return CGTexObj::InvalidateDevice();
}

uint32_t CGScrollBar::ValidateDevice(IDirect3DDevice9* device) {
    if (!(flags_ & gobj::kLoaded)) return 0;
    CGTexObj::ValidateDevice(device);
    for (const auto& [id, b] : list_->Buttons()) b->ValidateImages(device);
    return 0;
}

void CGScrollBar::SetDiffuseColor(D3DCOLOR argb) {
    CGTexObj::SetDiffuseColor(argb);
    if (!(flags_ & gobj::kLoaded)) return;
    CGTexObj* p[4];
    Parts(p);
    for (CGTexObj* image : p) image->SetDiffuseColor(argb);
}

void CGScrollBar::SetScale(float sx, float sy, unsigned flags, const D3DXVECTOR3* centre,
                           const D3DXQUATERNION* rotation) {
    CGTexObj::SetScale(sx, sy, flags, centre, rotation);
    if (!(flags_ & gobj::kLoaded)) return;
    CGTexObj* p[4];
    Parts(p);
    for (CGTexObj* image : p) image->SetScale(sx, sy, flags, centre, rotation);
}

void CGScrollBar::SetRotate(const D3DXQUATERNION* rotation, unsigned flags,
                            const D3DXVECTOR3* centre) {
    CGTexObj::SetRotate(rotation, flags, centre);
    if (!(flags_ & gobj::kLoaded)) return;
    CGTexObj* p[4];
    Parts(p);
    for (CGTexObj* image : p) image->SetRotate(rotation, flags, centre);
}

void CGScrollBar::SetPlacement(uint32_t placement) {
    CGTexObj::SetPlacement(placement);
    if (!(flags_ & gobj::kLoaded)) return;
    CGTexObj* p[4];
    Parts(p);
    for (CGTexObj* image : p) image->SetPlacement(placement);
}

D3DFORMAT CGScrollBar::GetTextureFormat() {
    if (!(flags_ & gobj::kLoaded) || !list_->track) return D3DFMT_UNKNOWN;
    return list_->track->Current()->GetTextureFormat();
}

uint32_t CGScrollBar::SetRange(uint32_t minimum, uint32_t maximum, uint32_t page) {
    if (!(flags_ & gobj::kLoaded)) return kNotLoaded;
    // The first test must come first: with minimum above maximum the subtraction in the second
    // would wrap.
    if (minimum > maximum || page > maximum - minimum) return kRefused;
    CGScrollBarList& l = *list_;
    l.thumb->Show(page < maximum - minimum);
    // Stored before SetPos, which checks the new position against these fields. A new range
    // returns the bar to its minimum, so a bar at 30 given 0 to 200 goes to 0 and posts that.
    l.minimum = minimum;
    l.maximum = maximum;
    l.page = page;
    const bool notify = l.position != minimum;
    // Forces the spins' states and the thumb's place even when the position stays.
    const uint32_t code = SetPos(minimum, notify);
    PlaceThumb();
    return code;
}

uint32_t CGScrollBar::GetRange(uint32_t* minimum, uint32_t* maximum, uint32_t* page) const {
    if (!(flags_ & gobj::kLoaded)) return kNotLoaded;
    *minimum = list_->minimum;
    *maximum = list_->maximum;
    *page = list_->page;
    return 0;
}

uint32_t CGScrollBar::SetPosClamped(uint32_t position) {
    if (!(flags_ & gobj::kLoaded)) return kNotLoaded;
    const CGScrollBarList& l = *list_;
    // SetRange guarantees minimum <= maximum - page, which std::clamp requires. With 0 to 100 and
    // page 10, a request for 250 becomes 90.
    const uint32_t p = std::clamp(position, l.minimum, l.maximum - l.page);
    return SetPos(p, p != l.position);
}

uint32_t CGScrollBar::SetPos(uint32_t p, bool notify) {
    if (!(flags_ & gobj::kLoaded)) return kNotLoaded;
    CGScrollBarList& l = *list_;
    if (p < l.minimum || p > l.maximum - l.page) return kRefused;
    // Done before the test for an unchanged position, because SetRange relies on it to refresh the
    // spins. At 90 of 0 to 100 with page 10 the upper spin is disabled.
    l.lower->Enable(p != l.minimum);
    l.upper->Enable(p + l.page != l.maximum);
    if (p == l.position) return 0;
    l.position = p;
    PlaceThumb();
    // Posted, not sent, so the receiver runs later and the bar may have moved on by then.
    if (notify && Shared().focusWindow)
        PostMessageA(Shared().focusWindow, kPositionMessage, l.notifyId, static_cast<LPARAM>(p));
    return 0;
}

uint32_t CGScrollBar::ViewBegin() const { return IsLoaded() ? list_->position : 0; }
uint32_t CGScrollBar::ViewEnd() const { return IsLoaded() ? list_->position + list_->page : 0; }

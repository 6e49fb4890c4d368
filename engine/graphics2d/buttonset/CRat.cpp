// Button sets as graphic objects: showing, hit tests, drawing, the timeline and its commands,
// and the searches over child sets that the facade uses.
#include "engine/graphics2d/buttonset/CRat.h"

#include <algorithm>
#include <cmath>

#include "engine/graphics2d/object/GObjShared.h"
#include "engine/graphics2d/scrollbar/CGScrollBar.h"

using namespace rat;

namespace {

// Halves round away from zero, so 2.5 becomes 3.
long RoundFrame(float v) { return static_cast<long>(std::lround(v)); }

}  // namespace

CRat::CRat(IDirect3DDevice9* device, const int imageSize[2])
    : CGTexObj(device, imageSize), data_(std::make_unique<RatData>()) {
    flags_ |= 0x4000 | gobj::kAlphaHit | gobj::kClickable;
}

CRat::~CRat() {
    if (!data_) return;
    for (RatElementState& e : data_->elements) {
        // Deletes e.picture alone; what an element shows through its button is not deleted here.
        delete e.picture;
        e.picture = nullptr;
    }
    data_->list.reset();
}

CGTexObj* CRat::PictureOf(const RatElementState& e) const {
    // The button wins over e.picture. The result can be null, which Show tests for.
    return e.button ? e.button->Current() : e.picture;
}

void CRat::Move(float x, float y, unsigned flags, int mode) {
    // Child sets get the same coordinates, not offsets from this set.
    for (CRat* child : data_->childSets) child->Move(x, y, flags, mode);
    CGTexObj::Move(x, y, flags, mode);
}

void CRat::Restart() {
    RatData& d = *data_;
    d.position = d.phase = 0.0f;
    // kPending keeps Draw from showing anything until the next Update has evaluated the layers at
    // position 0.
    anim_ = (anim_ & ~kWaiting) | kPending;
    for (CRat* child : d.childSets) child->Restart();
}

void CRat::JumpToWait() {
    data_->position = data_->wait;
    // Makes a following Play run on to the end instead of stopping at the wait position again.
    anim_ |= kWaiting;
    for (CRat* child : data_->childSets) child->JumpToWait();
}

// Kind 1 plays from the start to the wait position, kind 2 from there to the end. Other kinds do
// nothing, and the remaining arguments are unused.
uint32_t CRat::StartEffect(uint32_t kind, D3DCOLOR, uint8_t, uint8_t, uint32_t) {
    if (kind == 1) {
        Restart();
        Play();
    } else if (kind == 2) {
        JumpToWait();
        Play();
    }
    return 0;
}

void CRat::Play() {
    // Goes first, because Show registers the list when kWaiting is set and the next line has to
    // undo that for the run.
    Show(1);
    data_->list->Register(false);
    data_->list->LockInput(true);
    // With the wait at 30, a set at 0 runs to 30; one already waiting there runs on to the end.
    // The kWaiting test is needed because the position is 30 in both cases once the wait is
    // reached.
    if (data_->position <= data_->wait && !(anim_ & kWaiting))
        anim_ = (anim_ | kToWait) & ~kToEnd;
    else
        anim_ = (anim_ | kToEnd) & ~(kPending | kToWait | kWaiting);
    for (CRat* child : data_->childSets) child->Play();
}

void CRat::Stop() {
    // The position, kWaiting and the input lock stay as they are, so Play can resume from here.
    anim_ &= ~(kPending | kToWait | kToEnd);
    for (CRat* child : data_->childSets) child->Stop();
}

void CRat::SetPos(long frame) {
    RatData& d = *data_;
    frame = std::clamp(frame, 0L, RoundFrame(d.end));
    d.position = static_cast<float>(frame);
    if (d.position <= d.wait) {
        // Turns only a set that is waiting or running; a stopped one gets its new position and
        // stays stopped.
        if (anim_ & (kWaiting | kToEnd)) anim_ = (anim_ & ~(kWaiting | kToEnd)) | kToWait;
        for (CRat* child : d.childSets)
            child->SetPos(std::min(frame, RoundFrame(child->data_->wait)));
    } else {
        if (anim_ & (kToWait | kWaiting))
            anim_ = (anim_ & ~(kPending | kToWait | kWaiting)) | kToEnd;
        // Past the wait, children keep the same distance from their own wait: at frame 45 with a
        // wait of 30, a child waiting at 20 goes to 35.
        for (CRat* child : d.childSets)
            child->SetPos(
                RoundFrame(child->data_->wait + static_cast<float>(frame - RoundFrame(d.wait))));
    }
    if (flags_ & gobj::kHidden) return;
    d.list->Register(false);
    for (CRat* child : d.childSets) child->data_->list->Register(false);
    LockInputAll(true);
}

long CRat::GetPosRounded() const { return RoundFrame(data_->position); }
long CRat::GetWaitPos() const { return RoundFrame(data_->wait); }
long CRat::GetEndPos() const { return RoundFrame(data_->end); }

int CRat::Show(int show) {
    RatData& d = *data_;
    if (show) {
        flags_ &= ~gobj::kHidden;
        EvaluateLayers(true);
        for (CGTexObj* child : d.children) child->Update(0);
    } else {
        flags_ |= gobj::kHidden;
        for (RatElementState& e : d.elements)
            if (CGTexObj* picture = PictureOf(e)) picture->Show(0);
    }
    d.list->ShowButtons(show != 0);
    // Buttons are registered only in the waiting state, so showing a set in mid-run leaves them
    // out.
    if (anim_ & kWaiting) d.list->Register(show != 0);
    MarkChanged();
    for (CRat* child : d.childSets) child->Show(show);
    return 0;
}

CGObj* CRat::HitTest(const POINT* clientPoint, int* code) {
    *code = 0;
    if (!(flags_ & gobj::kLoaded)) return nullptr;
    if (!(flags_ & gobj::kClickable) && (flags_ & gobj::kPassThrough)) return nullptr;
    // Without kAlphaHit the whole rectangle is one target. The point is taken back through the
    // inverse transform because rect_ is compared untransformed.
    if (!(flags_ & gobj::kAlphaHit)) {
        float p[2] = {static_cast<float>(clientPoint->x), static_cast<float>(clientPoint->y)};
        InverseTransformPoint(this, p);
        if (!PointInRect(rect_, p[0], p[1])) return nullptr;
        *code = (flags_ & gobj::kClickable) ? 3 : 1;
        return this;
    }
    const auto& children = data_->children;
    // Runs against the drawing order, so the child drawn last is asked first.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        CGTexObj* child = *it;
        if (child->GetState(gobj::kHidden)) continue;
        int childCode = 0;
        CGObj* hit = child->HitTest(clientPoint, &childCode);
        // Code 1 blocks: the search ends without a hit and objects beneath are not reached. Codes
        // other than 1 and 3 let it go on.
        if (childCode == 1) {
            *code = 1;
            return nullptr;
        }
        if (childCode == 3) {
            *code = 3;
            return hit;
        }
    }
    return nullptr;
}

int CRat::Update(int elapsedMs) {
    RatData& d = *data_;
    if (anim_ & kPending) {
        anim_ &= ~kPending;
        // The first update after Restart counts as 1 ms whatever has passed, so a long pause
        // before it does not skip the opening.
        elapsedMs = 1;
    } else if (elapsedMs == 0) {
        return 0;
    }
    if (!(flags_ & gobj::kHidden)) {
        float frames = static_cast<float>(elapsedMs) / d.frameMs;
        // The end is noticed one update after the position reached it, so the last frame has been
        // evaluated. Show(0) sets kHidden, which keeps the message from being posted again on
        // later updates.
        if (d.end <= d.position) {
            PostToFocus(kTimelineMessage, this);
            Show(0);
            LockInputAll(false);
            return 0;
        }
        if (frames != 0.0f) {
            // A stall slows the timeline instead of skipping ahead: 400 ms at 40 ms a frame is 10
            // frames but counts as 3.
            frames = std::min(frames, 3.0f);
            // The phase also advances while the set waits or is stopped; the position moves only
            // under kToWait or kToEnd.
            d.phase += frames;
            // A loop length of 0 gives looping tracks no period: their phase stays at 0.
            if (d.loopLength > 0.0f)
                while (d.phase >= d.loopLength) d.phase -= d.loopLength;
            else
                d.phase = 0.0f;
            if (anim_ & (kToWait | kToEnd)) {
                const float next = d.position + frames;
                if ((anim_ & kToWait) && d.wait <= next) {
                    // Lands exactly on the wait: 29 plus 1.5 frames gives 30 with a wait of 30,
                    // not 30.5.
                    d.position = d.wait;
                    anim_ |= kAtWait;
                } else {
                    d.position = std::min(next, d.end);
                }
            }
            EvaluateLayers(false);
            // Held back until the layers are evaluated at the wait position; only then do the
            // buttons take input.
            if (anim_ & kAtWait) {
                anim_ = (anim_ & ~(kToWait | kAtWait | kToEnd)) | kWaiting;
                d.list->Register(true);
                d.list->LockInput(false);
                PostToFocus(kTimelineMessage, this);
            }
        }
        for (CGTexObj* child : d.children)
            if (child->Update(elapsedMs) != 0) MarkChanged();
    }
    if (flags_ & gobj::kDirty) {
        flags_ = (flags_ & ~gobj::kDirty) | gobj::kRebuilt;
        return 1;
    }
    return 0;
}

void CRat::SetClickMode(int clickable, int byElement) {
    clickable ? flags_ |= gobj::kClickable : flags_ &= ~gobj::kClickable;
    // Chooses in HitTest between asking the children and testing the whole rectangle.
    byElement ? flags_ |= gobj::kAlphaHit : flags_ &= ~gobj::kAlphaHit;
}

uint32_t CRat::RestorePixels() {
    MarkChanged();
    return 0;
}

int CRat::Draw() {
    if ((flags_ & gobj::kHidden) || !(flags_ & gobj::kLoaded) || (anim_ & kPending)) return 0;
    for (CGTexObj* child : data_->children) child->Draw();
    return 0;
}

int CRat::FillVertices(tagVSprite* at, tagVSprite* end) {
    flags_ &= ~gobj::kRebuilt;
    if ((flags_ & gobj::kHidden) || !(flags_ & gobj::kLoaded)) return 0;
    int n = 0;
    for (CGTexObj* child : data_->children) {
        // n may outgrow the buffer. With room for 10 and counts of 8 and 4, the next child gets an
        // empty range at end rather than a pointer beyond it.
        tagVSprite* from = (end - at) > n ? at + n : end;
        n += child->FillVertices(from, end);
    }
    return n;
}

uint32_t CRat::InvalidateDevice() {
    for (CGTexObj* child : data_->children) child->InvalidateDevice();
    return CGTexObj::InvalidateDevice();
}

uint32_t CRat::ValidateDevice(IDirect3DDevice9* device) {
    for (CGTexObj* child : data_->children) child->ValidateDevice(device);
    return CGTexObj::ValidateDevice(device);
}

long CRat::NumButtons() const {
    long n = static_cast<long>(data_->list->Count());
    for (CRat* child : data_->childSets) n += child->NumButtons();
    return n;
}

// Numbers this set's buttons first, then each child set's in order: with three of its own, index 4
// is the first child's index 1. An index past the last gives -1.
long CRat::EnumButtonID(unsigned i) const {
    const size_t own = data_->list->Count();
    if (i < own) return data_->list->EnumID(i);
    i -= static_cast<unsigned>(own);
    for (CRat* child : data_->childSets) {
        const long n = child->NumButtons();
        if (i < static_cast<unsigned long>(n)) return child->EnumButtonID(i);
        i -= static_cast<unsigned>(n);
    }
    return -1;
}

void* CRat::QueryButtonHandle(long id) const {
    const auto* e = data_->list->Find(static_cast<int32_t>(id));
    // Stops at the first match, so this set wins when an id occurs twice.
    for (size_t i = 0; !e && i < data_->childSets.size(); ++i)
        e = data_->childSets[i]->data_->list->Find(static_cast<int32_t>(id));
    return e ? e->second->Current() : nullptr;
}

CGButtonList* CRat::ListWithId(long id) const {
    if (data_->list->Find(static_cast<int32_t>(id))) return data_->list.get();
    for (CRat* child : data_->childSets)
        if (CGButtonList* list = child->ListWithId(id)) return list;
    return nullptr;
}

long CRat::GetFocus() const {
    if (const int32_t id = data_->list->GetFocusID(); id != -1) return id;
    for (CRat* child : data_->childSets)
        if (const long id = child->GetFocus(); id != -1) return id;
    return -1;
}

void CRat::LockInputAll(bool on) {
    data_->list->LockInput(on);
    for (CRat* child : data_->childSets) child->LockInputAll(on);
}

CGTexObj* CRat::FindScrollBar(long id) const {
    auto search = [id](const std::vector<CGTexObj*>& objects) -> CGTexObj* {
        // The type test has to come before the cast, as the children are of mixed kinds.
        for (CGTexObj* o : objects)
            if (o->GetType() == scroll_bar::kType &&
                static_cast<CGScrollBar*>(o)->GetID() == static_cast<uint32_t>(id))
                return o;
        return nullptr;
    };
    if (CGTexObj* found = search(data_->children)) return found;
    for (CRat* child : data_->childSets)
        if (CGTexObj* found = search(child->data_->children)) return found;
    return nullptr;
}

/*
 * Turns an animation file into picture frames and plays them one at a time. Load has ReadLayout
 * check the head before anything is copied, keeps that head in its long form and builds one
 * CGTexPicture for each picture entry. Steps are later read from the kept head, so StepCount and
 * StepAt lean on the checks made at load. Update runs the countdown, switches current_ and pushes
 * the animation's own state onto it when kDirty is set; Draw and FillVertices then forward to that
 * frame.
 */
#include "engine/graphics2d/animation/CGTanAnimation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/graphics2d/object/GObjKindRegistry.h"
#include "engine/graphics2d/picture/CGTexPicture.h"
#include "engine/graphics2d/picture/PieceData.h"

namespace {

// Eleven 32-bit words; the short form lacks the last one and takes 40 bytes.
constexpr size_t kLongHeaderBytes = 44;
constexpr uint32_t kFileFlags = 0x80D02;      // bits a file's flag word may set
// Has 0x2000 on top of the per-step bits. kFileFlags lacks that bit, so it comes from the
// animation's own flags and not from the file.
constexpr uint32_t kFrameFlags = 0x2D02;      // what a frame takes over at load
constexpr uint32_t kMirroredFlags = 0xD02;    // what a frame takes over at each step

struct Layout {
    bool longForm = false;
    uint32_t sequences = 0, pictures = 0, initial = 0, priority = 0, placement = 0;
    int32_t originX = 0, originY = 0;
    size_t tableAt = 0;                 // the sequence offsets, then the picture offsets
    std::vector<uint32_t> pictureAt;    // picture i runs to pictureAt[i + 1] or the end
};

// Fills l and returns 0, or returns the load error. Load uses the offsets and picture numbers
// without testing them again, so a new use of a file value needs its check here. Of the sequences
// only the initial one is walked, the one sequence_ is set to.
uint32_t ReadLayout(const CMem& data, Layout* l) {
    const planisca::DataReader r(data);
    uint32_t w[11] = {};
    if (!r.Word(0, &w[0])) return CGTanAnimation::kBadTag;
    l->longForm = w[0] == MakeGObjTag("TANB");
    if (!l->longForm && w[0] != MakeGObjTag("TAN ")) return CGTanAnimation::kBadTag;
    l->tableAt = l->longForm ? kLongHeaderBytes : kLongHeaderBytes - 4;
    for (size_t i = 1; i < l->tableAt / 4; ++i)
        if (!r.Word(4 * i, &w[i])) return CGTanAnimation::kBadHead;
    l->sequences = w[2];
    l->pictures = w[3];
    l->initial = w[4];
    l->priority = w[5];
    l->originX = static_cast<int32_t>(w[6]);
    l->originY = static_cast<int32_t>(w[7]);
    // A placement with a bit outside 0x77 counts as 0: 0x21 is taken, 0x18 is not because of its
    // 0x08.
    l->placement = l->longForm && !(w[10] & ~0x77u) ? w[10] : 0;
    // Summed in 64 bits, since 0x40000000 sequences times 4 would wrap to 0 in 32 bits and pass
    // the size test.
    const uint64_t tableEnd = l->tableAt + 4 * (uint64_t{l->sequences} + l->pictures);
    // The test on initial also turns away a file with no sequences. The size test bounds the
    // resize below by the length of the data.
    if (l->pictures == 0 || l->initial >= l->sequences || tableEnd > r.Size())
        return CGTanAnimation::kBadHead;
    l->pictureAt.resize(l->pictures);
    for (uint32_t i = 0; i < l->pictures; ++i) {
        r.Word(l->tableAt + 4 * (uint64_t{l->sequences} + i), &l->pictureAt[i]);
        // Offsets may not decrease and the first may not lie inside the tables, so the lengths
        // Load subtracts cannot go below zero. Equal offsets are allowed and mean an empty
        // picture.
        const uint64_t low = i == 0 ? tableEnd : l->pictureAt[i - 1];
        if (l->pictureAt[i] < low || l->pictureAt[i] > r.Size()) return CGTanAnimation::kBadHead;
    }
    // The initial sequence lies in the head, with every step naming a picture of the file.
    const uint32_t headBytes = l->pictureAt[0];
    uint32_t at = 0, steps = 0;
    r.Word(l->tableAt + 4 * uint64_t{l->initial}, &at);
    // The first test keeps the subtraction from wrapping, and dividing the room avoids an overflow
    // in 8 * steps. A head of 100 bytes with the sequence at 60 has room for (100 - 60 - 8) / 8 =
    // 4 steps.
    if (uint64_t{at} + 8 > headBytes || !r.Word(at, &steps) || steps == 0 ||
        (headBytes - at - 8) / 8 < steps)
        return CGTanAnimation::kBadHead;
    for (uint32_t i = 0; i < steps; ++i) {
        uint32_t picture = 0;
        r.Word(at + 8 + 8 * size_t{i}, &picture);
        if (picture >= l->pictures) return CGTanAnimation::kBadHead;
    }
    return 0;
}

// The head in the long form: a short head gets the placement word 0 after word 9, and its
// sequence offsets move by the inserted word so that they stay valid in the copy.
void CopyHead(const CMem& data, const Layout& l, CMem* head) {
    const auto* src = static_cast<const uint8_t*>(data.GetPtr());
    const uint32_t headBytes = l.pictureAt[0];
    const uint32_t extra = l.longForm ? 0 : 4;
    auto* dst = static_cast<uint8_t*>(head->Alloc(headBytes + extra));
    if (l.longForm) {
        std::memcpy(dst, src, headBytes);
        return;
    }
    // The tag is copied unchanged, so a converted head still says 'TAN ' although it is laid out
    // long. Readers of head_ must go by kLongHeaderBytes and not by the tag.
    std::memcpy(dst, src, 40);
    std::memset(dst + 40, 0, 4);
    std::memcpy(dst + 44, src + 40, headBytes - 40);
    // A sequence at 60 in a short file is at 64 in the copy. The picture offsets keep their file
    // values, as they are used through Layout on the original data.
    for (uint32_t i = 0; i < l.sequences; ++i) {
        uint8_t* entry = dst + kLongHeaderBytes + 4 * size_t{i};
        planisca::Put32(entry, planisca::Get32(entry) + 4);
    }
}

CGTexObj* CreateAnimation(IDirect3DDevice9* device, const int imageSize[2]) {
    return new (std::nothrow) CGTanAnimation(device, imageSize);
}

// Both tags lead to the same factory; ReadLayout tells the forms apart.
const GObjKindRegistration kTanRegistration{{MakeGObjTag("TANB"), MakeGObjTag("TAN ")},
                                            CreateAnimation};

// Clears the masked bits before setting them, so a bit the animation has dropped is dropped on the
// frame too.
void SetMirrored(CGTexObj* frame, uint32_t animationFlags, uint32_t mask) {
    frame->ResetState(mask);
    frame->SetState(animationFlags & mask);
}

}  // namespace

void CGTexObj::CopyTransformFrom(const CGTexObj& other) {
    params_->transform = other.params_->transform;
    params_->matrix = other.params_->matrix;
    flags_ |= gobj::kDirty;
}

CGTanAnimation::CGTanAnimation(IDirect3DDevice9* device, const int imageSize[2])
    : CGTexObj(device, imageSize), device_(device) {
    flags_ |= gobj::kBatchable;
}

CGTanAnimation::CGTanAnimation(const CGTanAnimation& other)
    : CGTexObj(other), device_(other.device_), head_(other.head_), sequence_(other.sequence_),
      step_(other.step_), countdown_(other.countdown_) {
    // other.current_ points into the other animation's frames, so the matching clone is picked up
    // by its slot.
    for (CGTexPicture* frame : other.frames_) {
        auto* copy = static_cast<CGTexPicture*>(frame->Clone());
        frames_.push_back(copy);
        if (frame == other.current_) current_ = copy;
    }
}

CGTanAnimation::~CGTanAnimation() {
    DeleteFrames();
    head_.Free();
}

// current_ points into frames_ and has to go with them; the null tests in Update, Draw and HitTest
// rely on that.
void CGTanAnimation::DeleteFrames() {
    for (CGTexPicture* frame : frames_) delete frame;
    frames_.clear();
    current_ = nullptr;
}

CGTexObj* CGTanAnimation::Clone() { return new (std::nothrow) CGTanAnimation(*this); }

uint32_t CGTanAnimation::StepCount(uint32_t sequence) const {
    uint32_t k = 0;
    planisca::DataReader(head_).Word(sequence, &k);
    return k;
}

// A sequence is its step count, a word not read here, then eight bytes per step: picture and
// duration. Step 2 of a sequence at 64 has its picture at 88 and its duration at 92.
CGTanAnimation::Step CGTanAnimation::StepAt(uint32_t sequence, uint32_t i) const {
    const planisca::DataReader r(head_);
    uint32_t picture = 0, duration = 0;
    r.Word(sequence + 8 + 8 * size_t{i}, &picture);
    r.Word(sequence + 12 + 8 * size_t{i}, &duration);
    // The file's word, read signed as ever. A negative duration steps on at the next update as
    // zero does; held to 0..2^30 ms so that the countdown's sums stay inside 32 bits.
    return Step{picture, std::clamp(static_cast<int32_t>(duration), 0, 1 << 30)};
}

// Word 4 of the header picks the entry. The result is a position in the long head, with the shift
// from CopyHead already in it.
uint32_t CGTanAnimation::InitialSequence() const {
    const planisca::DataReader r(head_);
    uint32_t initial = 0, at = 0;
    r.Word(16, &initial);
    r.Word(kLongHeaderBytes + 4 * size_t{initial}, &at);
    return at;
}

// With three steps step_ goes 0, 1, 2 and then back to 0. Without looping it stays at 2 and out is
// left alone, so the last picture remains.
bool CGTanAnimation::NextStep(bool loop, Step* out) {
    const uint32_t k = StepCount(sequence_);
    if (step_ + 1 < k) {
        *out = StepAt(sequence_, ++step_);
        return true;
    }
    if (!loop) return false;
    step_ = 0;
    *out = StepAt(sequence_, 0);
    return true;
}

int CGTanAnimation::CurrentPicture() const {
    for (size_t i = 0; i < frames_.size(); ++i)
        if (frames_[i] == current_) return static_cast<int>(i);
    return -1;
}

uint32_t CGTanAnimation::Load(const CMem& data, const char* name, int show) {
    // Cleared first and set again near the end, so that after a failed load Draw and FillVertices
    // do nothing.
    flags_ &= ~gobj::kLoaded;
    DeleteFrames();
    Layout l;
    if (const uint32_t error = ReadLayout(data, &l)) return error;
    std::vector<CMem> pictures(l.pictures);
    try {
        CopyHead(data, l, &head_);
        const auto* bytes = static_cast<const uint8_t*>(data.GetPtr());
        for (uint32_t i = 0; i < l.pictures; ++i) {
            // The last picture runs to the end of the data: offsets 200 and 700 in 1000 bytes give
            // pictures of 500 and 300 bytes.
            const uint32_t end = i + 1 < l.pictures ? l.pictureAt[i + 1] : data.GetSize();
            if (end > l.pictureAt[i])
                std::memcpy(pictures[i].Alloc(end - l.pictureAt[i]), bytes + l.pictureAt[i],
                            end - l.pictureAt[i]);
        }
    } catch (const std::bad_alloc&) {
        head_.Free();
        return kNoMemory;
    }
    sequence_ = InitialSequence();
    step_ = 0;
    countdown_ = StepAt(sequence_, 0).durationMs;
    planisca::KeepName(&name_, name);

    // An empty or unreadable picture still gets its frame, because the steps' picture numbers
    // index frames_ directly.
    for (const CMem& picture : pictures) {
        auto* frame = new (std::nothrow) CGTexPicture(device_, imageSize_);
        if (!frame) {
            DeleteFrames();
            return kNoMemory;
        }
        frames_.push_back(frame);
        if (picture.GetPtr()) frame->Load(picture, nullptr, show);
    }
    current_ = frames_[StepAt(sequence_, 0).picture];
    origin_[0] = static_cast<float>(l.originX);
    origin_[1] = static_cast<float>(l.originY);
    current_->SetPlacement(params_->placement);
    current_->Move(origin_[0], origin_[1], 0x10000, 1);

    priority_ = l.priority;
    // Reaches the frame in the next Update, which compares the two placements while kDirty is set.
    params_->placement = l.placement;
    uint32_t fileFlags = 0;
    planisca::DataReader(data).Word(4, &fileFlags);
    // The mask keeps a file from presetting kPlaying or kFinished.
    flags_ |= fileFlags & kFileFlags;
    float frameRect[4];
    current_->GetRect(frameRect, 0);
    rect_[0] = origin_[0];
    rect_[1] = origin_[1];
    // The size is rounded to whole units: a frame 63.6 wide at origin 10 ends at 74.
    rect_[2] = origin_[0] + std::nearbyint(frameRect[2] - frameRect[0]);
    rect_[3] = origin_[1] + std::nearbyint(frameRect[3] - frameRect[1]);
    // Has to follow the merge of the file's flags, or the first frame would miss them.
    SetMirrored(current_, flags_, kFrameFlags);
    flags_ |= gobj::kLoaded | gobj::kDirty | kPlaying;
    UpdateTransform();
    // Also clears a kFinished left from an earlier run.
    Play();
    return static_cast<uint32_t>(Show(show));
}

uint32_t CGTanAnimation::Play() {
    if (!head_.GetPtr()) return kNoHead;
    sequence_ = InitialSequence();
    step_ = 0;
    countdown_ = StepAt(sequence_, 0).durationMs;
    flags_ &= ~kFinished;
    flags_ |= kPlaying | gobj::kDirty;
    return 0;
}

void CGTanAnimation::Stop() { flags_ &= ~kPlaying; }

int CGTanAnimation::Show(int show) {
    // Each frame gets the state, not just the current one, so a later step change needs no Show.
    for (CGTexPicture* frame : frames_) frame->Show(show);
    return CGTexObj::Show(show);
}

CGObj* CGTanAnimation::HitTest(const POINT* clientPoint, int* code) {
    *code = 0;
    if ((flags_ & gobj::kHidden) || !current_) return nullptr;
    // The frame decides the hit and its code, but the caller receives the animation.
    return current_->HitTest(clientPoint, code) ? this : nullptr;
}

// The frames take the modes as well, since HitTest asks the current frame.
void CGTanAnimation::SetClickMode(int first, int second) {
    auto apply = [first, second](CGTexObj* o) {
        first ? o->SetState(gobj::kClickable) : o->ResetState(gobj::kClickable);
        second ? o->SetState(gobj::kAlphaHit) : o->ResetState(gobj::kAlphaHit);
    };
    apply(this);
    for (CGTexPicture* frame : frames_) apply(frame);
}

// Returns the results of the effect and of the frame ORed together, with bit 1 added when state
// was pushed to the frame. An elapsed time of 0 leaves the countdown alone but still handles
// kDirty, which Draw uses.
int CGTanAnimation::Update(int elapsedMs) {
    if (!current_) return 0;
    int r = StepEffect(elapsedMs);
    if ((flags_ & kPlaying) && elapsedMs != 0) {
        countdown_ -= elapsedMs;
        // A step of 100 ms gives way once more than 100 ms have passed, not at exactly 100.
        if (countdown_ < 0) {
            Step next{};
            if (NextStep(!(flags_ & kPlayOnce), &next)) {
                current_ = frames_[next.picture < frames_.size() ? next.picture : 0];
                float frameRect[4], imageRect[4];
                current_->GetRect(frameRect, 0);
                rect_[2] = rect_[0] + (frameRect[2] - frameRect[0]);
                rect_[3] = rect_[1] + (frameRect[3] - frameRect[1]);
                SetMirrored(current_, flags_, kMirroredFlags);
                current_->SetPlacement(params_->placement);
                GetRect(imageRect, 1);
                current_->Move(imageRect[0], imageRect[1], 0x10000, 1);
                // The overshoot counts against the next step: 10 ms left and 50 elapsed give -40,
                // and a next step of 100 starts at 60. After 200 elapsed the sum is -90 and is
                // held at 0, so the lag is dropped instead of piling up.
                countdown_ += next.durationMs;
                if (countdown_ < 0) countdown_ = 0;
            } else {
                flags_ &= ~kPlaying;
                flags_ |= kFinished;
            }
            flags_ |= gobj::kDirty;
        }
    }
    // Runs for a stopped animation too, so that moving or recolouring it still reaches the frame.
    if (flags_ & gobj::kDirty) {
        if (current_->GetPlacement() != params_->placement)
            current_->SetPlacement(params_->placement);
        current_->Move(rect_[0], rect_[1], 0x10000, 1);
        current_->CopyTransformFrom(*this);
        if (effect_) current_->CopyEffectState(*effect_);
        current_->SetDiffuseColor(params_->diffuse);
        flags_ &= ~gobj::kDirty;
        flags_ |= gobj::kRebuilt;
        r |= 1;
    }
    // Comes last so that the frame works with the state just pushed.
    return r | current_->Update(elapsedMs);
}

int CGTanAnimation::Draw() {
    if ((flags_ & gobj::kHidden) || !(flags_ & gobj::kLoaded) || !current_) return 0;
    // Catches a change made after the last Update but before drawing; passing 0 refreshes the
    // frame without moving time.
    if ((flags_ & gobj::kRebuilt) && (flags_ & gobj::kDirty)) Update(0);
    flags_ &= ~gobj::kRebuilt;
    return current_->Draw();
}

int CGTanAnimation::FillVertices(tagVSprite* at, tagVSprite* end) {
    if ((flags_ & gobj::kHidden) || !(flags_ & gobj::kLoaded) || !current_) return 0;
    if ((flags_ & gobj::kRebuilt) && (flags_ & gobj::kDirty)) Update(0);
    flags_ &= ~gobj::kRebuilt;
    return current_->FillVertices(at, end);
}

uint32_t CGTanAnimation::InvalidateDevice() {
    for (CGTexPicture* frame : frames_)
        if (const uint32_t error = frame->InvalidateDevice()) return error;
    return CGTexObj::InvalidateDevice();
}

// Frames loaded from bytes without a name keep their bytes, so each restores its own pixels.
uint32_t CGTanAnimation::ValidateDevice(IDirect3DDevice9* device) {
    for (CGTexPicture* frame : frames_)
        if (const uint32_t error = frame->ValidateDevice(device)) return error;
    return CGTexObj::ValidateDevice(device);
}

D3DFORMAT CGTanAnimation::GetTextureFormat() {
    return current_ ? current_->GetTextureFormat() : D3DFMT_UNKNOWN;
}

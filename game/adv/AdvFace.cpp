/*
 * Shows face pictures, one record per position, and changes from one picture to the next with a
 * fade. The handles share one state that holds the file table, the folder and the records.
 * SetPosition binds a handle to a record and makes it the owner; it must come first, because the
 * other setters ignore a handle that does not own its record. SetFace opens the new picture and
 * starts the change, OnMessage carries it on when an effect ends, and Finish cuts it short.
 */
#include "game/adv/AdvFace.h"

#include "engine/graphics2d/manager/CGMan.h"
#include "game/adv/AdvHost.h"
#include "game/adv/AdvMessageContext.h"
#include "game/screens/TableName.h"

namespace kivo::game {
namespace {

// Image coordinates, as the faces are laid out.
constexpr unsigned kImageCoordinates = 2;

std::unique_ptr<AdvElement> CreateFaceElement(AdvScene* scene) {
    return std::make_unique<Adv_Face>(scene);
}
[[maybe_unused]] const bool kFaceRegistered =
    RegisterAdvElement(Adv_Face::kTypeId, &CreateFaceElement);

}  // namespace

Adv_Face::Adv_Face(AdvScene* scene) : AdvElement(scene), state_(this) {
    // The first handle fills the shared table and folder; later ones find ready set and skip the
    // work.
    if (state_->ready) return;
    AdvHost& host = HostOf(scene);
    State& s = *state_;
    s.table = host.FaceTable();
    s.folder = host.Folder();
    if (s.table.OpenSection("FACE"))
        if (const char* path = s.table.GetStrFromKey("PATH")) s.folder += path;
    s.ready = true;
}

Adv_Face::~Adv_Face() {
    // A handle replaced at its position leaves the pictures open for the new owner, which is what
    // lets Adv_Shake create fresh handles on each step.
    if (!IsBoundOwner()) return;
    FaceSlot& slot = *Record();
    Close(slot.picture);
    Close(slot.oldPicture);
    slot.faceId = 0;
    slot.fading = 0;
    slot.owner = nullptr;
}

// Splits the id into three numbers for the format: 12345 gives 1, 23 and 45.
std::optional<std::string> Adv_Face::FaceFileName(const char* format, uint32_t id) {
    return FormatTableName(format, {static_cast<int>(id / 10000), static_cast<int>(id / 100 % 100),
                                    static_cast<int>(id % 100)});
}

Adv_Face::FaceSlot* Adv_Face::Record() const {
    if (!bound_) return nullptr;
    const auto it = state_->slots.find(position_);
    return it == state_->slots.end() ? nullptr : &it->second;
}

bool Adv_Face::IsBoundOwner() const {
    const FaceSlot* slot = Record();
    return slot != nullptr && slot->owner == this;
}

const Adv_Face::FaceSlot* Adv_Face::FindSlot(uint32_t position) {
    const State* s = AdvShared<State>::Current();
    if (s == nullptr) return nullptr;
    const auto it = s->slots.find(position);
    return it == s->slots.end() ? nullptr : &it->second;
}

void Adv_Face::Close(void*& object) {
    if (object) HostOf(Scene()).GMan().CloseGObj(object);
    object = nullptr;
}

bool Adv_Face::CanInterrupt() {
    const FaceSlot* slot = Record();
    // IsBoundOwner is false when slot is null, so the order of the two tests keeps a null pointer
    // from being read.
    return !IsBoundOwner() || slot->fading == 0;
}

void Adv_Face::SetPosition(uint32_t position) {
    position_ = position;
    bound_ = true;
    // The index operator adds a new record for an unknown position; an existing one keeps its
    // pictures and offsets and just changes owner.
    state_->slots[position].owner = this;
}

void Adv_Face::SetPriorityOffset(uint32_t offset) {
    if (IsBoundOwner()) Record()->priorityOffset = offset;
}

void Adv_Face::SetXOffset(int32_t offset) {
    if (IsBoundOwner()) Record()->xOffset = offset;
}

void Adv_Face::SetFace(uint32_t id, bool instant) {
    if (!IsBoundOwner()) return;
    FaceSlot& slot = *Record();
    if (id == slot.faceId) return;
    AdvHost& host = HostOf(Scene());
    CGMan& gman = host.GMan();
    if (slot.oldPicture) {
        // An earlier change still fades: it ends now and this one starts from its result.
        Close(slot.oldPicture);
        if (slot.picture) {
            gman.SetEffect(slot.picture, GOBJ_EFFECT_NONE, 0, 0, 0);
            gman.Show(slot.picture, 1);
        }
    }
    slot.oldPicture = slot.picture;
    slot.picture = nullptr;
    uint32_t t = host.ScaleTime(200);
    if (instant) {
        t = 0;
        slot.fading = 0;
    }
    // In instant mode a non-zero id is recorded without opening its picture; Sync opens it once
    // the mode is switched off.
    if (id == 0 || IsInstantMode()) {
        if (slot.oldPicture) {
            if (t != 0) {
                gman.SetEffect(slot.oldPicture, GOBJ_EFFECT_FADEOUT, t, 0, 0);
                slot.fading = 1;
            } else {
                Close(slot.oldPicture);
            }
        }
        slot.faceId = id;
        return;
    }
    const CIdxRead& table = state_->table;
    const char* format = table.OpenSection("FACE") ? table.GetStrFromKey("BASE") : nullptr;
    const std::optional<std::string> file = FaceFileName(format, id);
    if (file) slot.picture = gman.OpenGObj((state_->folder + *file).c_str(), 1);
    // No picture: the old face stays as it is, and so does the number.
    if (slot.picture == nullptr) return;

    RECT r{};
    gman.GetRect(slot.picture, &r, kImageCoordinates);
    // The record keeps the resting place, which Offset adds to but does not change: left 100 with
    // xOffset -20 gives 80, and an Offset of 5 then draws the picture at 85.
    slot.x = slot.xOffset + r.left;
    slot.y = r.top;
    gman.Move(slot.picture, slot.x, slot.y, kImageCoordinates);
    const uint32_t priority = gman.GetPriority(slot.picture) + slot.priorityOffset;
    gman.SetPriority(slot.picture, priority);
    if (slot.oldPicture) gman.SetPriority(slot.oldPicture, priority - 1);
    if (t != 0) {
        // With an old face the time is split: if t is 200, the new picture fades in over 100 ms,
        // and its end message makes OnMessage fade the old one out. The fading mark stays set
        // through both halves.
        if (slot.oldPicture) t /= 2;
        gman.SetEffect(slot.picture, GOBJ_EFFECT_FADEIN, t, 0, 0);
        slot.fading = 1;
    } else {
        Close(slot.oldPicture);
    }
    slot.faceId = id;
}

bool Adv_Face::OnMessage(uint32_t msg, uint32_t wParam, uint32_t) {
    if (msg != msgid::kEffectEnded || !IsBoundOwner()) return false;
    FaceSlot& slot = *Record();
    if (IsObjectMessage(slot.oldPicture, wParam)) {
        Close(slot.oldPicture);
        slot.fading = 0;
        return true;
    }
    if (IsObjectMessage(slot.picture, wParam)) {
        if (slot.oldPicture) {
            const uint32_t t = HostOf(Scene()).ScaleTime(100);
            if (t != 0) {
                HostOf(Scene()).GMan().SetEffect(slot.oldPicture, GOBJ_EFFECT_FADEOUT, t, 0, 0);
            } else {
                // No time to fade: the old face goes now.
                Close(slot.oldPicture);
                slot.fading = 0;
            }
        } else {
            slot.fading = 0;
        }
        return true;
    }
    return false;
}

void Adv_Face::Finish() {
    if (!IsBoundOwner()) return;
    FaceSlot& slot = *Record();
    if (!slot.fading) return;
    slot.fading = 0;
    Close(slot.oldPicture);
    if (slot.picture) HostOf(Scene()).GMan().SetEffect(slot.picture, GOBJ_EFFECT_NONE, 0, 0, 0);
}

void Adv_Face::Sync() {
    if (!IsBoundOwner()) return;
    FaceSlot& slot = *Record();
    const uint32_t f = slot.faceId;
    slot.faceId = f + 1;  // so that the call below is a change
    SetFace(f, true);
}

void Adv_Face::Offset(const int32_t d[2]) {
    if (!IsBoundOwner()) return;
    FaceSlot& slot = *Record();
    CGMan& gman = HostOf(Scene()).GMan();
    for (void* picture : {slot.picture, slot.oldPicture})
        if (picture) gman.Move(picture, slot.x + d[0], slot.y + d[1], kImageCoordinates);
}

void Adv_Face::Save(StreamWriter& w) {
    if (!IsBoundOwner()) return;
    const FaceSlot& slot = *Record();
    w.PutU32(kTypeId).PutU32(position_).PutU32(slot.faceId).PutU32(slot.priorityOffset);
    // A negative offset survives the unsigned field: -20 is written as 4294967276, and the cast in
    // Load turns it back into -20.
    w.PutU32(static_cast<uint32_t>(slot.xOffset));
}

void Adv_Face::Load(StreamReader& r) {
    // The four values are read before anything changes: a short record throws while this handle is
    // still unbound, so no face record is touched.
    const uint32_t position = r.GetU32();
    const uint32_t faceId = r.GetU32();
    const uint32_t priorityOffset = r.GetU32();
    const int32_t xOffset = static_cast<int32_t>(r.GetU32());
    // SetPosition comes first because the setters need ownership, and SetFace last because it uses
    // both offsets when it places the picture.
    SetPosition(position);
    SetPriorityOffset(priorityOffset);
    SetXOffset(xOffset);
    SetFace(faceId, true);
}

}  // namespace kivo::game

/*
 * Plays animations in numbered slots by tracking each one's play position. Showing one opens its
 * picture object and marks the opening phase; Update compares the position with the wait and end
 * positions to move on to holding or to removal, and Finish only moves the position. The handles
 * share one State, and a slot's owner pointer decides which handle may act on it. Script calls
 * take the slot over through Bind, while the periodic calls first check IsBoundOwner. In instant
 * mode only the number is recorded, and Sync opens the animation later.
 */
#include "game/adv/AdvAnime.h"

#include <stdexcept>

#include "engine/graphics2d/buttonset/IRat.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "game/adv/AdvHost.h"

namespace kivo::game {
namespace {

// Covers bits 0-23, the blocking and the phase; kJumped at bit 24 lies outside.
constexpr uint32_t kPhaseAndBlockBits = 0x00FFFFFF;

std::unique_ptr<AdvElement> CreateAnimeElement(AdvScene* scene) {
    return std::make_unique<Adv_Rat>(scene);
}
// Initialised for its side effect, which registers the factory under the type id; the value itself
// is not read.
[[maybe_unused]] const bool kAnimeRegistered =
    RegisterAdvElement(Adv_Rat::kTypeId, &CreateAnimeElement);

}  // namespace

Adv_Rat::Adv_Rat(AdvScene* scene) : AdvElement(scene), state_(this) {
    // The first handle fills the shared table and folder, later ones reuse them. ready is set
    // last, so it stays false when PATH is missing.
    if (state_->ready) return;
    AdvHost& host = HostOf(scene);
    State& s = *state_;
    s.table = host.AdvTable();
    const char* path = s.table.OpenSection("ADV") ? s.table.GetStrFromKey("PATH") : nullptr;
    if (path == nullptr) throw std::runtime_error("adv::Adv_Rat::Adv_Rat - 不正なテーブル。\r\n");
    s.folder = host.Folder() + path;
    s.ready = true;
}

Adv_Rat::~Adv_Rat() {
    if (IsBoundOwner()) Empty(slot_);
}

Adv_Rat::RatSlot* Adv_Rat::Record() const {
    if (!bound_) return nullptr;
    const auto it = state_->slots.find(slot_);
    return it == state_->slots.end() ? nullptr : &it->second;
}

// False as well once Empty has erased the record, which is how a removed animation makes its
// handle report finished.
bool Adv_Rat::IsBoundOwner() const {
    const RatSlot* record = Record();
    return record != nullptr && record->owner == this;
}

const Adv_Rat::RatSlot* Adv_Rat::FindSlot(uint32_t slot) {
    const State* s = AdvShared<State>::Current();
    if (s == nullptr) return nullptr;
    const auto it = s->slots.find(slot);
    return it == s->slots.end() ? nullptr : &it->second;
}

void Adv_Rat::Empty(uint32_t slot) {
    auto& slots = state_->slots;
    const auto it = slots.find(slot);
    if (it == slots.end()) return;
    // The object handle must be fetched before Release, as the interface may not be used
    // afterwards. Erasing the record then invalidates every reference to it that a caller still
    // holds.
    if (IRat* rat = it->second.rat) {
        void* object = rat->GetHandle();
        rat->Release();
        HostOf(Scene()).GMan().CloseGObj(object);
    }
    slots.erase(it);
}

Adv_Rat::RatSlot& Adv_Rat::Bind(uint32_t slot) {
    if (slot != slot_ && IsBoundOwner() && Record()->rat) Empty(slot_);
    slot_ = slot;
    bound_ = true;
    // Creates a zeroed record for an unused slot. For a used one only the owner changes: the
    // animation stays, and the former owner's handle stops acting on it.
    RatSlot& record = state_->slots[slot];
    record.owner = this;
    return record;
}

bool Adv_Rat::IsBusy() {
    if (!IsBoundOwner()) return false;
    const uint32_t f = Record()->flags;
    if (f & kNoBlock) return false;
    // A block bit counts only in its own phase: 0x10002 (opening, block opening) is busy, 0x20000
    // (holding) is not.
    return ((f & kToWait) && (f & kBlockOpening)) || ((f & kToEnd) && (f & kBlockClosing));
}

bool Adv_Rat::Show(uint32_t slot, uint32_t index, bool block) {
    RatSlot& record = Bind(slot);
    // Bind has already run, so this handle owns the slot even when the call is refused here.
    if (record.rat || index == 0) return false;
    if (IsInstantMode()) {
        record.index = index;
        record.flags |= kHolding;
        return true;
    }
    const CIdxRead& table = state_->table;
    const char* name = table.OpenSection("RAT") ? table.GetStrFromIdx(static_cast<int>(index)) : nullptr;
    if (name == nullptr) return false;
    CGMan& gman = HostOf(Scene()).GMan();
    void* object = gman.OpenGObj((state_->folder + name).c_str(), 1);
    record.rat = object ? gman.GetRatInterface(object) : nullptr;
    // Another kind of picture under the name is no animation: it is not kept.
    if (object && !record.rat) gman.CloseGObj(object);
    record.index = index;
    // Without an animation the block request is dropped, since no position would ever be reached
    // to let the script go on.
    record.flags |= record.rat && block ? (kToWait | kBlockOpening) : (kToWait | kNoBlock);
    return true;
}

bool Adv_Rat::Clear(uint32_t slot, bool block) {
    RatSlot& record = Bind(slot);
    if (!(record.flags & (kToWait | kHolding))) return false;
    if (IsInstantMode()) {
        Empty(slot);
        return true;
    }
    if (record.rat) {
        record.rat->Show(1);
        // Playback resumes one past the wait position, 31 for a wait position of 30. If the jump
        // is refused, the phase stays as it was and the caller gets false.
        if (record.rat->SetPos(record.rat->GetWaitPos() + 1) != 0) return false;
    }
    record.flags = (record.flags & ~kPhaseAndBlockBits) |
                   (record.rat && block ? (kToEnd | kBlockClosing) : (kToEnd | kNoBlock));
    return true;
}

uint8_t Adv_Rat::SetBlocking(uint32_t slot, bool block) {
    RatSlot& record = Bind(slot);
    if (!record.rat || IsInstantMode()) return 0;
    if (record.flags & kToWait) {
        // Replaces only the low 16 bits, so phase and jump mark survive: 0x10002 with block off
        // becomes 0x10001.
        record.flags = (record.flags & ~0xFFFFu) | (block ? kBlockOpening : kNoBlock);
        return block;
    }
    if (record.flags & kToEnd) {
        record.flags = (record.flags & ~0xFFFFu) | (block ? kBlockClosing : kNoBlock);
        return block;
    }
    return 0;
}

void Adv_Rat::Update(uint32_t elapsedMs) {
    if (elapsedMs == 0 || !IsBoundOwner()) return;
    RatSlot& record = *Record();
    if (!record.rat) return;
    if ((record.flags & kToWait) && record.rat->GetPos() == record.rat->GetWaitPos()) {
        // Dropping kJumped lets a later click jump through the closing part as well.
        record.flags = (record.flags & ~(kJumped | kToWait | kBlockOpening | kNoBlock)) | kHolding;
    } else if ((record.flags & kToEnd) && record.rat->GetPos() == record.rat->GetEndPos()) {
        // Destroys the record, so nothing may touch it after this call.
        Empty(slot_);
    }
}

void Adv_Rat::Finish() {
    if (!IsBoundOwner()) return;
    RatSlot& record = *Record();
    // After one jump, further clicks do nothing until Update has completed the part. A holding
    // animation matches neither phase and is left alone.
    if (!record.rat || (record.flags & kJumped)) return;
    if (record.flags & kToWait) {
        record.rat->SetPos(record.rat->GetWaitPos());
        record.flags |= kJumped;
    } else if (record.flags & kToEnd) {
        record.rat->SetPos(record.rat->GetEndPos());
        record.flags |= kJumped;
    }
}

void Adv_Rat::Show(bool show, bool) {
    if (IsBoundOwner() && Record()->rat) Record()->rat->Show(show ? 1 : 0);
}

void Adv_Rat::Sync() {
    if (!IsBoundOwner()) return;
    RatSlot& record = *Record();
    if (record.index == 0 || record.rat) return;
    // The number was recorded as holding; opening it starts a fresh opening part, so the
    // holding mark goes first or the phase would match nothing.
    record.flags &= ~kHolding;
    Show(slot_, record.index, false);
}

void Adv_Rat::Save(StreamWriter& w) {
    if (!IsBoundOwner() || !Record()->rat) return;
    const RatSlot& record = *Record();
    // Load reads these fields in the same order but starts at the slot, so the type id must have
    // been consumed before it is called.
    w.PutU32(kTypeId).PutU32(slot_).PutU32(record.index).PutU32(record.flags);
    w.PutU32(static_cast<uint32_t>(record.rat->GetPos()));
}

void Adv_Rat::Load(StreamReader& r) {
    if (IsBoundOwner() && Record()->rat) Empty(slot_);
    const uint32_t slot = r.GetU32();
    const uint32_t index = r.GetU32();
    const uint32_t flags = r.GetU32();
    const int32_t position = static_cast<int32_t>(r.GetU32());
    Bind(slot);
    if (!Show(slot, index, true)) return;
    RatSlot& record = *Record();
    // Show has just set the flags of a fresh opening part; the saved ones replace them, so an
    // animation saved while holding is holding again.
    record.flags = flags;
    if (record.rat) record.rat->SetPos(position);
}

}  // namespace kivo::game

/*
 * Plays sound effects in numbered slots whose records live in a state shared by the Adv_Se
 * elements. An element binds to a slot and becomes its owner; a later element binding the same
 * slot takes it over, and the earlier one then no longer saves, finishes or closes it. Records
 * outlive their waves, so effects can be silenced and later started again from the stored index,
 * level and loop values.
 */
#include "game/adv/AdvSe.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/base/table/IdxRead.h"
#include "engine/sound/CDS.h"
#include "game/adv/AdvHost.h"
#include "game/adv/AdvVolume.h"
#include "game/core/Settings.h"

namespace kivo::game {
namespace {

std::unique_ptr<AdvElement> CreateSeElement(AdvScene* scene) {
    return std::make_unique<Adv_Se>(scene);
}
// Registration happens as a side effect of initialising this constant at program start; nothing
// reads its value. Save writes the same type id at the head of each record.
[[maybe_unused]] const bool kSeRegistered = RegisterAdvElement(Adv_Se::kTypeId, &CreateSeElement);

void PutU8(StreamWriter& w, uint8_t v) { w.Write(&v, &v + 1); }

uint8_t GetU8(StreamReader& r) {
    uint8_t v = 0;
    r.Read(&v, 1);
    return v;
}

}  // namespace

Adv_Se::Adv_Se(AdvScene* scene) : AdvElement(scene), state_(this) {
    // The sound folder is worked out once, by the first element on a fresh shared state; later
    // elements reuse it.
    if (state_->ready) return;
    AdvHost& host = HostOf(scene);
    // The host hands out a const table, so the section is opened on a local copy. Play does the
    // same with the sound table.
    CIdxRead base(host.BaseTable());
    state_->folder = host.Folder();
    if (base.OpenSection("BASE"))
        if (const char* se = base.GetStrFromKey("SE")) state_->folder += se;
    state_->ready = true;
}

Adv_Se::~Adv_Se() {
    // An element whose slot has been taken over must leave the new owner's wave and record alone.
    if (!IsBoundOwner()) return;
    CloseWave(*Record());
    state_->slots.erase(slot_);
}

int32_t Adv_Se::VolumeFor(uint32_t level, uint32_t setting) {
    return AdvLevelVolume(level, setting);
}

Adv_Se::SeSlot* Adv_Se::Record() const {
    if (!bound_) return nullptr;
    auto& slots = state_->slots;
    const auto it = slots.find(slot_);
    return it == slots.end() ? nullptr : &it->second;
}

bool Adv_Se::IsBoundOwner() const {
    const SeSlot* record = Record();
    return record != nullptr && record->owner == this;
}

// Takes over the slot for this element, creating the record if there is none. An existing record
// keeps its other fields, so SetFlag from a new element can change a mark without disturbing the
// wave.
Adv_Se::SeSlot& Adv_Se::Bind(uint32_t slot) {
    slot_ = slot;
    bound_ = true;
    SeSlot& record = state_->slots[slot];
    record.owner = this;
    return record;
}

void Adv_Se::CloseWave(SeSlot& record) {
    if (record.wave) {
        if (CDS* sound = HostOf(Scene()).Sound()) sound->CloseWave(record.wave);
        // Clearing the pointer makes a second close of the same record do nothing.
        record.wave = nullptr;
    }
}

bool Adv_Se::Play(uint32_t slot, uint32_t index, uint8_t level, uint8_t loop) {
    // Stop erases the old record, so the new one starts with default marks; Load and ResumeAll
    // therefore set theirs after this call.
    Stop(slot);
    SeSlot& record = Bind(slot);
    record.index = static_cast<uint16_t>(index);
    record.level = level;
    record.loop = loop;
    AdvHost& host = HostOf(Scene());
    // While muted the record is still filled in but no wave is opened, which lets ResumeAll start
    // a kept effect later.
    if (host.Setting(setting::kSeMute) != 0) return true;
    CIdxRead table(host.SoundTable());
    const char* name = table.OpenSection("ADV_SE") ? table.GetStrFromIdx(static_cast<int>(index)) : nullptr;
    if (name == nullptr) return false;
    CDS* sound = host.Sound();
    if (sound == nullptr) return true;
    record.wave = sound->OpenWave((state_->folder + name).c_str(), 8);
    // A wave that did not open is null, which the sound client refuses quietly.
    sound->SetVolume(record.wave, VolumeFor(level, host.Setting(setting::kSeVolume)), 0, 0);
    sound->PlayWave(record.wave, loop ? 1 : 0, 0);
    return true;
}

void Adv_Se::SetFlag(uint32_t slot, uint32_t flag) {
    SeSlot& record = Bind(slot);
    switch (flag) {
        case kKeepOn: record.keep = 1; break;
        case kKeepOff: record.keep = 0; break;
        case kStopOnFinishOn: record.stopOnFinish = 1; break;
        case kStopOnFinishOff: record.stopOnFinish = 0; break;
        // An unlisted flag changes no mark, though the slot has already been bound to this
        // element.
        default: break;
    }
}

// Acts on the slot whichever element owns it, and leaves this element unbound until the next Bind.
void Adv_Se::Stop(uint32_t slot) {
    auto& slots = state_->slots;
    const auto it = slots.find(slot);
    if (it != slots.end()) {
        CloseWave(it->second);
        slots.erase(it);
    }
    bound_ = false;
}

void Adv_Se::Finish() {
    // Without the stopOnFinish mark the effect plays on after the element is finished.
    if (IsBoundOwner() && Record()->stopOnFinish) Stop(slot_);
}

void Adv_Se::Save(StreamWriter& w) {
    const SeSlot* record = Record();
    // The owner test comes first because record may be null, and IsBoundOwner is false in that
    // case. Effects without the keep mark write nothing at all.
    if (!IsBoundOwner() || !record->keep) return;
    // A record takes 13 bytes: type id 4, slot 4, index 2, then one each for level, loop and
    // stopOnFinish. Load reads the fields in this order, starting at the slot.
    w.PutU32(kTypeId).PutU32(slot_).PutU16(record->index);
    PutU8(w, record->level);
    PutU8(w, record->loop);
    PutU8(w, record->stopOnFinish);
}

void Adv_Se::Load(StreamReader& r) {
    // The whole record is read first: a short one plays nothing.
    const uint32_t slot = r.GetU32();
    const uint16_t index = r.GetU16();
    const uint8_t level = GetU8(r);
    const uint8_t loop = GetU8(r);
    const uint8_t stopOnFinish = GetU8(r);
    Play(slot, index, level, loop);
    // Play binds the slot before any of its returns, so the record exists even when muted or when
    // the name is not found.
    SeSlot* record = Record();
    record->stopOnFinish = stopOnFinish;
    // The keep mark is not stored, since only kept effects are saved.
    record->keep = 1;
}

void Adv_Se::ResumeAll() {
    State* state = AdvShared<State>::Current();
    if (state == nullptr) return;
    // Playing replaces records, so the kept ones are listed first. Their marks go on with the
    // new record: a resumed effect is kept and resumed again after the next mute.
    std::vector<std::pair<uint32_t, SeSlot>> kept;
    for (const auto& [slot, record] : state->slots)
        if (record.keep && record.owner) kept.emplace_back(slot, record);
    for (const auto& [slot, old] : kept) {
        // Play closes the slot's wave if it is still open, so the wave pointer in the old copy
        // must not be used afterwards.
        old.owner->Play(slot, old.index, old.level, old.loop);
        SeSlot& record = state->slots[slot];
        record.keep = old.keep;
        record.stopOnFinish = old.stopOnFinish;
    }
}

// Closes the waves but erases no record, which keeps the loop valid and leaves ResumeAll what it
// needs. Closing goes through the owner because the sound client is reached from its scene.
void Adv_Se::SilenceAll() {
    State* state = AdvShared<State>::Current();
    if (state == nullptr) return;
    for (auto& [slot, record] : state->slots)
        if (record.owner) record.owner->CloseWave(record);
}

// Gives null both when no shared state exists and when the slot has no record; a lookup never
// creates one.
const Adv_Se::SeSlot* Adv_Se::FindSlot(uint32_t slot) {
    const State* state = AdvShared<State>::Current();
    if (state == nullptr) return nullptr;
    const auto it = state->slots.find(slot);
    return it == state->slots.end() ? nullptr : &it->second;
}

}  // namespace kivo::game

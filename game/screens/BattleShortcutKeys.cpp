/*
 * Keeps the shortcut codes with a checksum and moves them between the world and the settings. Set
 * computes the checksum and Get verifies it; Load and Save copy the words unchecked, so damaged
 * settings are noticed only at the next Get.
 */
#include "game/screens/BattleShortcutKeys.h"

namespace kivo::game {

namespace {

uint32_t Read(const IdMap& map, uint32_t id) {
    const IdEntry* e = map.Find(id);
    return e ? e->value : 0;
}

// FindOrInsert leaves an existing entry to be updated here.
void Write(IdMap& map, uint32_t id, uint32_t value) {
    auto [entry, inserted] = map.FindOrInsert(id, value);
    if (!inserted) entry->value = value;
}

// Code 0, meaning no key, also passes; 255 does not.
bool Usable(uint32_t code) { return code < 255 || (code >= 1000 && code <= 1010); }

}  // namespace

uint32_t BattleShortcutKeys::Get(uint32_t out[kKeys]) const {
    uint16_t sum = 0;
    for (uint16_t k : keys_) sum = uint16_t(sum + k);
    // On failure out is left untouched.
    if (valid_ != 1 || sum != checksum_) return 0;
    for (int i = 0; i < kKeys; ++i) out[i] = Usable(keys_[i]) ? keys_[i] : 0;
    return 1;
}

void BattleShortcutKeys::Set(const uint32_t in[kKeys]) {
    uint16_t sum = 0;
    for (int i = 0; i < kKeys; ++i) {
        // The sum uses the truncated code, the same value Get adds up later.
        keys_[i] = uint16_t(in[i]);
        sum = uint16_t(sum + keys_[i]);
    }
    checksum_ = sum;
    valid_ = 1;
}

void BattleShortcutKeys::Load(const IdMap& settings) {
    valid_ = uint16_t(Read(settings, kValidSetting));
    checksum_ = uint16_t(Read(settings, kChecksumSetting));
    for (size_t i = 0; i < kPairSettings.size(); ++i) {
        const uint32_t pair = Read(settings, kPairSettings[i]);
        // A pair of 0x00410042 gives 0x41, then 0x42.
        keys_[2 * i] = uint16_t(pair >> 16);
        keys_[2 * i + 1] = uint16_t(pair);
    }
}

void BattleShortcutKeys::Save(IdMap& settings) const {
    Write(settings, kValidSetting, valid_);
    Write(settings, kChecksumSetting, checksum_);
    for (size_t i = 0; i < kPairSettings.size(); ++i)
        Write(settings, kPairSettings[i], uint32_t(keys_[2 * i]) << 16 | keys_[2 * i + 1]);
}

}  // namespace kivo::game

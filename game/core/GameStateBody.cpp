/*
 * Writes the persistent state as a run of counted tables and reads it back in the same order, so
 * both directions must change together. Small helpers handle one table each: a 32-bit count, then
 * entries of fixed size. Reading restores the sorted order that the tables' lookups depend on,
 * whatever order the bytes came in.
 */
#include "game/core/GameStateBody.h"

#include <utility>

#include "game/core/Settings.h"

namespace kivo::game {

namespace {

void PutMap(StreamWriter& out, const IdMap& map) {
    out.PutU32(static_cast<uint32_t>(map.Size()));
    for (const IdEntry& e : map.Entries()) out.PutU32(e.id).PutU32(e.value);
}

void PutList(StreamWriter& out, const std::vector<RecordEntry>& list) {
    out.PutU32(static_cast<uint32_t>(list.size()));
    // 8 + 2 + 2 + 4 bytes make the 16 that GetList requires for each entry. The casts keep the
    // bits of negative values, and GetList casts them back.
    for (const RecordEntry& e : list)
        out.PutU64(e.time)
            .PutU16(static_cast<uint16_t>(e.first))
            .PutU16(static_cast<uint16_t>(e.second))
            .PutU32(static_cast<uint32_t>(e.score));
}

std::vector<IdEntry> GetEntries(StreamReader& in, uint32_t count) {
    // An id and a value take 8 bytes, so a count of 3 needs 24 bytes left in the stream.
    in.Require(count, 8);
    std::vector<IdEntry> entries(count);
    for (IdEntry& e : entries) {
        e.id = in.GetU32();
        e.value = in.GetU32();
    }
    return entries;
}

void GetList(StreamReader& in, std::vector<RecordEntry>& list) {
    const uint32_t count = in.GetU32();
    in.Require(count, 16);
    list.reserve(list.size() + count);
    for (uint32_t i = 0; i < count; ++i) {
        RecordEntry e;
        e.time = in.GetU64();
        e.first = static_cast<int16_t>(in.GetU16());
        e.second = static_cast<int16_t>(in.GetU16());
        e.score = static_cast<int32_t>(in.GetU32());
        // Each entry is placed by rank instead of appended, so the stored order doesn't matter;
        // equal entries are all kept.
        InsertOrdered(list, e);
    }
}

}  // namespace

void SerializeGameState(StreamWriter& out, const PersistentState& state) {
    out.Write("GSDA", "GSDA" + 4).Write("GSCB", "GSCB" + 4);
    PutMap(out, state.settings);
    PutMap(out, state.variables);
    out.PutU32(static_cast<uint32_t>(state.flags.Size()));
    for (uint32_t key : state.flags.Keys()) out.PutU32(key);
    out.PutU32(static_cast<uint32_t>(state.heroineRecords.size()));
    for (const HeroineRecord& r : state.heroineRecords) {
        PutList(out, r.first);
        PutList(out, r.second);
    }
}

void DeserializeGameState(StreamReader& in, PersistentState& state) {
    PersistentState fresh;
    uint8_t tags[8];
    in.Read(tags, sizeof tags);  // neither tag is compared: older writers used others

    const uint32_t storedSettings = in.GetU32();
    std::vector<IdEntry> settings = GetEntries(in, storedSettings);
    // The caller's state must already hold this program's settings, because their number decides
    // which way the stored ones are taken.
    if (storedSettings == state.settings.Size()) {
        // The same settings as this program has: the stored ones replace them whole.
        fresh.settings.Entries() = std::move(settings);
        fresh.settings.Normalise();
    } else {
        // Another program's settings: start from the defaults and take what was stored over
        // them, keeping stored ids this program does not know.
        Settings::SetDefaults(fresh.settings);
        // The value is assigned after the lookup because FindOrInsert leaves an existing entry's
        // value alone. Of repeated ids the last wins, as in Normalise.
        for (const IdEntry& e : settings) fresh.settings.FindOrInsert(e.id, 0).first->value = e.value;
    }

    fresh.variables.Entries() = GetEntries(in, in.GetU32());
    fresh.variables.Normalise();

    const uint32_t flagCount = in.GetU32();
    in.Require(flagCount, 4);
    fresh.flags.Keys().resize(flagCount);
    for (uint32_t& key : fresh.flags.Keys()) key = in.GetU32();
    fresh.flags.Normalise();

    const uint32_t recordCount = in.GetU32();
    // This is only a lower limit, met by a record with two empty lists; GetList checks the entries
    // themselves.
    in.Require(recordCount, 8);  // every record holds at least its two counts
    fresh.heroineRecords.resize(recordCount);
    for (HeroineRecord& r : fresh.heroineRecords) {
        GetList(in, r.first);
        GetList(in, r.second);
    }
    state = std::move(fresh);
}

}  // namespace kivo::game

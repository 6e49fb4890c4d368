// A whole stage load whose stage file comes from the input; the other tables are the small
// fixture stage's. The load ends in success or a code, never a crash or hang, and a failed load
// leaves the battle heap as it found it.
//
// Built with STAGE_FUZZ_WEAPONS, the input is the weapon file instead, and the fixture's units
// carry one weapon of it: every weapon the reader completes is described as its unit would
// describe it, and each description's values lie in the ranges of their fields.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "game/battle/stage/StageLoader.h"
#include "game/battle/stage/StageServices.h"
#include "game/battle/stage/UnitRecord.h"
#include "game/battle/units/WeaponRows.h"
#include "game/battle/world/SlgWorld.h"
#include "game/core/StaticMalloc.h"
#include "tests/game/battle/stage/StageTables.h"

namespace {

uint64_t HeapInUse() {
    const kivo::game::StaticMallocUsage usage = kivo::game::GetStaticMallocUsage();
    uint64_t sum = usage.largeInUse;
    for (const auto& c : usage.classes) sum = sum * 31 + c.inUse;
    return sum;
}

#if defined(STAGE_FUZZ_WEAPONS)
constexpr bool kFuzzWeapons = true;
#else
constexpr bool kFuzzWeapons = false;
#endif

// The descriptions of the unit's weapons; a value outside its field's range stops the run.
void DescribeEveryWeapon(const kivo::game::stagerec::UnitRecord& unit) {
    using namespace kivo::game;
    for (const WeaponDescription& d : DescribeWeapons(unit)) {
        if (d.fireSoundId < -1 || d.params.hitSoundId < -1) __builtin_trap();
        for (const AttachmentRecord& t : d.attachments) {
            if (t.sampleCount < 1 || t.sampleCount > kMaxTrailSamples) __builtin_trap();
            if (t.drawCountLow > t.sampleCount) __builtin_trap();
            if (t.red > 255 || t.green > 255 || t.blue > 255 || t.soundId < -1) __builtin_trap();
            if (!(t.halfInterval >= 0.0f && t.textureLength > 0.0f)) __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kivo::game;
    using kivo::game::stagerec::PilotRecord;
    using kivo::game::stagerec::UnitRecord;
    static test::StageFolder folder;
    static const bool written = [] {
        test::StageTables tables;
        if (kFuzzWeapons) {
            // One weapon slot: its mount and barrel frames, turret values, the weapon's section.
            const test::TableText::Rows slot = {
                {"#290", "1"},      {"#300", "\"mount\""}, {"#301", "90"}, {"#302", "180"},
                {"#303", "45"},     {"#304", "10"},        {"#305", "YES"}, {"#306", "100"},
                {"#308", "\"0x0100\""}, {"#309", "1"},     {"#310", "\"barrel0\""}};
            for (const auto& [row, value] : slot) tables.unit.Set("0x1000", row, value);
        }
        tables.Write(folder);
        SetStageSliceClock([] { return true; });
        GetStageServices().spawnUnit = [](SlgWorld&, const UnitRecord& u, const PilotRecord& p) {
            UnitRecord copy = u;
            PilotRecord pilot = p;
            if (kFuzzWeapons) {
                DescribeEveryWeapon(copy);
                CloseWeaponTrailModels(copy, nullptr);
            }
            FreeUnitRecordArrays(copy);
            FreePilotRecordArrays(pilot);
            return 1u;
        };
        return true;
    }();
    (void)written;
    StaticMallocInit();
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string stagePath = folder.Root() + "stage/mp01_0_1.tbl";
    if (kFuzzWeapons) {
        folder.Write("unit/weapons.tbl", input);
    } else {
        stagePath = folder.Write("stage/fuzz.tbl", input);
    }
    const uint64_t before = HeapInUse();
    {
        SlgWorld world;
        std::strcpy(world.hostRecord.stagePath, stagePath.c_str());
        std::strcpy(world.hostRecord.dataRoot, folder.Root().c_str());
        std::strcpy(world.fileNames.effectSymbols, "ef_co.tbl");
        std::strcpy(world.fileNames.soundSymbols, "se_co.tbl");
        std::strcpy(world.fileNames.hud32, "files32.tbl");
        std::strcpy(world.fileNames.specialParams, "spaparam.tbl");
        world.requestValues[1] = 32;
        uint32_t code = 0;
        for (int calls = 0; calls < 20000; ++calls) {
            code = world.LoadStageStep();
            if (code != 0 || world.IsStageActive() != 0) break;
        }
        if (code == 0 && world.IsStageActive() == 0) __builtin_trap();  // never finished
        if (code != 0 && HeapInUse() != before) __builtin_trap();
    }
    return 0;
}

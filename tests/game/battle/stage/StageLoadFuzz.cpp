// A whole stage load whose stage file comes from the input; the other tables are the small
// fixture stage's. The load ends in success or a code, never a crash or hang, and a failed load
// leaves the battle heap as it found it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "game/battle/stage/StageLoader.h"
#include "game/battle/stage/StageServices.h"
#include "game/battle/stage/UnitRecord.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kivo::game;
    using namespace kivo::game::stagerec;
    static test::StageFolder folder;
    static const bool written = [] {
        test::StageTables().Write(folder);
        SetStageSliceClock([] { return true; });
        GetStageServices().spawnUnit = [](SlgWorld&, const UnitRecord& u, const PilotRecord& p) {
            UnitRecord copy = u;
            PilotRecord pilot = p;
            FreeUnitRecordArrays(copy);
            FreePilotRecordArrays(pilot);
            return 1u;
        };
        return true;
    }();
    (void)written;
    StaticMallocInit();
    const std::string stagePath =
        folder.Write("stage/fuzz.tbl", std::string(reinterpret_cast<const char*>(data), size));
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

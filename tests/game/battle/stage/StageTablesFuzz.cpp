// One battle table reader on arbitrary bytes, written to a file as the reader expects: the HUD
// layout (STAGE_FUZZ_HUD) or the battle parameters (STAGE_FUZZ_SPECIAL). Whatever the file, the
// reader finishes, keeps its slots terminated and frees what it took.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "game/battle/stage/HudLayout.h"
#include "game/battle/stage/SpecialParams.h"
#include "game/battle/world/SlgWorld.h"
#include "game/core/StaticMalloc.h"

namespace {

std::string FuzzFile() {
    static const std::string path = "/tmp/battle_tables_fuzz_" + std::to_string(::getpid()) + ".tbl";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace kivo::game;
    StaticMallocInit();
    const std::string path = FuzzFile();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size != 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    SlgWorld world;
    std::strcpy(world.dataRoot, "/data/");
    world.SetLightCounter(1);
#if defined(STAGE_FUZZ_HUD)
    auto* layout = new HudLayout(&world, path.c_str());
    if (layout != nullptr) {
        for (int row = 0; row < 600; ++row) {
            if (std::strlen(layout->Path(HudSection::ShortCut, row)) > 260) __builtin_trap();
        }
        if (layout->trailTextureCount >= kTrailTexturePairs) __builtin_trap();
        if (layout->indicatorCount > kIndicatorRows) __builtin_trap();
        delete layout;
    }
#else
    auto* params = new SpecialParams(&world, path.c_str());
    if (params != nullptr) {
        for (uint32_t i = 0; i < params->nameCountA; ++i) (void)std::strlen(params->NameA(i));
        for (uint32_t i = 0; i < params->nameCountB; ++i) (void)std::strlen(params->NameB(i));
        delete params;
    }
#endif
    std::remove(path.c_str());
    return 0;
}

// Fuzz target: the system data file's plain content (magic and game-state body).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "game/core/SaveFiles.h"
#include "game/core/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kivo::game;
    PersistentState state;
    Settings::SetDefaults(state.settings);
    if (ReadSystemData(data, size, state) != 0) {
        // A refused file leaves the defaults in place.
        if (state.settings.Size() != Settings::kCount || state.variables.Size() != 0) std::abort();
        return 0;
    }
    // What was read is sorted and free of duplicates, as every accessor assumes.
    const auto& v = state.variables.Entries();
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i - 1].id >= v[i].id) std::abort();
    const auto& f = state.flags.Keys();
    for (size_t i = 1; i < f.size(); ++i)
        if (f[i - 1] >= f[i]) std::abort();
    return 0;
}

// The demo data's battle-stage effects, written into OUTDIR after the model objects (it copies
// the spark billboard and the white square it shows): "effect/effects.tbl" (a list of effect
// definitions whose parts fade in and out), "flare/sun.tbl" (a lens flare of spark billboards
// with visibility samples and shine) and "debris/debris.tbl".
#pragma once

#include <filesystem>

namespace demo3d {

// False when a file cannot be written or copied.
bool WriteDemoEffects(const std::filesystem::path& outDir);

}  // namespace demo3d

// The demo battle's models, written into OUTDIR/battle/: "stage.scn" (the field: a ground plate
// with the frames "light_a", "light_b" and the scatter places "rock01" .. "rock03"),
// "layout.scn" (the background layout: frames "sun" and "bg_01"), "fighter.scn" and "ship.scn"
// (the units, each with a "gun" frame), "rock.scn" (scatter and background rock) and their
// textures. Sizes are in the battle's units: the field spans 16000 on a side.
#pragma once

#include <filesystem>

namespace demo3d {

// False when a file cannot be written.
bool WriteBattleModels(const std::filesystem::path& outDir);

}  // namespace demo3d

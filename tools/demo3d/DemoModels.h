// The demo data's model objects, written into OUTDIR/model/: "ship.scn" (a version-1 scene:
// frame tree, two detail levels, an animation set, textured materials, a collision mesh),
// "rock.scn" (version 0), "spark.tbl" (a billboard flip-book), "exhaust.tbl" (particles from a
// sector, a ring and a line emitter) and their textures.
#pragma once

#include <filesystem>

namespace demo3d {

// False when a file cannot be written.
bool WriteDemoModels(const std::filesystem::path& outDir);

}  // namespace demo3d

// Scene files (".scn", tagged "SCN0" or "SCN1"): a frame tree, animation sets, detail levels,
// fog distances, the meshes of each level hung on frames, and detail meshes for hit tests.
// Little-endian, records back to back, no offsets.
//
// A load reads into a scene model and answers 0, or E_FAIL (0x80004005) for an unknown magic,
// an SCN1 version other than 0, a placement level outside the levels, a mesh index outside the
// pool, a name longer than 31 characters, a path longer than 259 characters, or data that end
// before their counts and lengths do. Nothing is read past the end of the data. A failed load
// keeps in the model what it had read (frames, sets, earlier placements), each container
// reference held by a placement and nothing else, so destroying the model frees everything. A
// mesh record the draw container manager refuses does not fail the load: its placement keeps a
// null handle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/graphics3d/TessarineApi.h"

namespace Farhollow {

class CSceneModel;

// The file may be loose or an archive member ("archive+member"); texture names in its mesh
// records are joined to its folder or archive prefix.
TESSARINE_API int LoadSceneFile(CSceneModel& model, const char* path);

// The same from bytes in memory, with the prefix given (null or empty: none).
TESSARINE_API int LoadSceneData(CSceneModel& model, const uint8_t* data, std::size_t size,
                                const char* basePath);

}  // namespace Farhollow

// Both collision mesh readers on arbitrary text, under the block names of the seed files.
#include <cstddef>
#include <cstdint>

#include "game/battle/stage/CollisionMesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    for (const char* name : {"Mesh_wall01", "Mesh_footprint01", "Mesh_quadface", "Mesh_badnormals"}) {
        kivo::game::FootprintMesh footprint;
        (void)kivo::game::ReadFootprintMesh(name, text, size, &footprint);
        kivo::game::QuadMesh quads;
        if (kivo::game::ReadQuadMesh(name, text, size, &quads) == 1) {
            // A mesh read completely has a normal per vertex and per quad.
            if (quads.vertexNormals.size() != quads.vertices.size() ||
                quads.quadNormals.size() != quads.quads.size()) {
                __builtin_trap();
            }
        }
    }
    return 0;
}

// The stage's collision meshes, read from the small subset of the DirectX .x text format that the
// stage exporter writes: a footprint of triangles (where obstacles stand on the ground) and a
// mesh of vertical quads with vertex normals (the walls, and the goal area of a stage).
//
// The readers work line by line on the whole file in memory. Lines end with CR LF and hold at
// most kMeshLineBytes - 2 characters. A block is found by its header "  Mesh <name> {" with the
// name matched exactly (case-sensitive). Every reader returns 1 when the mesh was read completely
// and 0 otherwise, leaving the mesh filled as far as it was read; nothing is read past the end of
// the text. Counts that the rest of the text cannot hold, indexes not below the vertex count and
// over-long lines end the read with 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/battle/world/Vec3.h"

namespace kivo::game {

constexpr std::size_t kMeshLineBytes = 512;

struct FootprintMesh {
    std::string name;
    std::vector<Vec3> vertices;
    std::vector<std::array<uint16_t, 3>> triangles;
    void Clear() { *this = FootprintMesh{}; }
};

struct QuadMesh {
    std::string name;
    std::vector<Vec3> vertices;
    std::vector<std::array<uint16_t, 4>> quads;  // i0, i1, i2, i3
    std::vector<Vec3> vertexNormals;             // one per vertex
    std::vector<Vec3> quadNormals;               // normalise((v1 - v0) x (v3 - v0))
    void Clear() { *this = QuadMesh{}; }
};

// "Mesh_" and the file's base name (after the last '\' or '+') without its last two characters.
[[nodiscard]] std::string CollisionMeshName(std::string_view path);

// Copies the line at the start of `text` into `line` (its characters up to the CR, then two zero
// bytes) and returns the bytes it takes up, CR LF included (2 for an empty line); 0 when the
// line does not end within `size` bytes or does not fit the buffer.
[[nodiscard]] std::size_t ReadTextLine(const char* text, std::size_t size,
                                       char (&line)[kMeshLineBytes]);

// The triangle block named `meshName` of the text; every face must have three indexes.
[[nodiscard]] uint32_t ReadFootprintMesh(std::string_view meshName, const char* text,
                                         std::size_t size, FootprintMesh* mesh);
// The quad block named `meshName`, with four indexes per face and as many vertex normals (in the
// first "   MeshNormals {" block after the header) as vertices.
[[nodiscard]] uint32_t ReadQuadMesh(std::string_view meshName, const char* text,
                                    std::size_t size, QuadMesh* mesh);

}  // namespace kivo::game

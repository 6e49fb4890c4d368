// The stage's goal area: a closed outline on the field. A point lies inside when, for every
// edge, the direction from the point to the edge's midpoint points along the edge's normal.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "game/battle/world/Vec3.h"

namespace kivo::game {

struct GoalArea {
    std::vector<Vec3> vertices;
    std::vector<std::array<uint16_t, 2>> edges;  // vertex indexes
    std::vector<Vec3> edgeNormals;               // one per edge
    uint32_t defined = 0;
    void Clear() { *this = GoalArea{}; }

    // False when the area is not defined, has no edges or an index outside the vertices.
    [[nodiscard]] bool Contains(const Vec3& p) const {
        if (defined == 0 || edges.empty() || edgeNormals.size() < edges.size()) return false;
        for (std::size_t i = 0; i < edges.size(); ++i) {
            const auto& e = edges[i];
            if (e[0] >= vertices.size() || e[1] >= vertices.size()) return false;
            const Vec3 m = (vertices[e[0]] + vertices[e[1]]) * 0.5f;
            if (!(Dot(Normalize(m - p), edgeNormals[i]) > 0.0f)) return false;
        }
        return true;
    }
};

}  // namespace kivo::game

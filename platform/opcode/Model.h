// A collision model: a bounding-box tree over the triangles of one mesh interface.
//
// Each leaf holds one triangle and the triangles keep their mesh indices (no remapping), so the
// pairs a collider reports index the caller's own triangle array. The model borrows the mesh
// interface given to Build; the interface and its arrays must outlive the model.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/opcode/MeshInterface.h"

namespace Opcode {

enum SplittingRules : uint32_t {
    SPLIT_LARGEST_AXIS = 1u << 0,
    SPLIT_SPLATTER_POINTS = 1u << 1,
    SPLIT_BEST_AXIS = 1u << 2,
    SPLIT_BALANCED = 1u << 3,
    SPLIT_FIFTY = 1u << 4,
    SPLIT_GEOM_CENTER = 1u << 5,
};

struct BuildSettings {
    uint32_t mLimit = 1;                 // triangles per leaf; only 1 is built
    uint32_t mRules = SPLIT_BEST_AXIS;   // the split rule
};

struct OPCODECREATE {
    const MeshInterface* mIMesh = nullptr;
    BuildSettings mSettings;
    bool mNoLeaf = true;
    bool mQuantized = false;
    bool mKeepOriginal = false;
    bool mCanRemap = false;
};

// A node box in the mesh's own coordinates.
struct AABB {
    Point center;
    Point extents;
};

struct TreeNode {
    AABB box;
    // Leaf: `triangle` is a mesh triangle index and `children` is 0. Otherwise `children` is the
    // index of the first of two consecutive child nodes.
    uint32_t children;
    uint32_t triangle;
};

class Model {
  public:
    // False (the model stays empty) when the mesh is missing, has no triangles, holds an index
    // beyond its vertices, or the settings ask for more than one triangle per leaf, quantized
    // boxes or remapping. Rebuilding replaces the tree.
    bool Build(const OPCODECREATE& create);
    bool HasTree() const { return !nodes_.empty(); }
    const MeshInterface* GetMeshInterface() const { return mesh_; }
    const std::vector<TreeNode>& GetNodes() const { return nodes_; }
    uint32_t GetNbNodes() const { return static_cast<uint32_t>(nodes_.size()); }

  private:
    const MeshInterface* mesh_ = nullptr;
    std::vector<TreeNode> nodes_;  // node 0 is the root
};

}  // namespace Opcode

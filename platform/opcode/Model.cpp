// Top-down build over a permutation of the triangle indices: each node's range is split at the
// mean of the triangle centres along the axis where those centres vary most, falling back to the
// other axes and finally to halving the range, so every split makes progress.
#include "platform/opcode/Model.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Opcode {

// Checks a mesh's indices and turns its triangles into a binary tree of boxes. Build takes each
// triangle's bounds and centre once, then works from an explicit stack whose entries pair a node
// with a range of the permutation; only the permutation is reordered. The mesh pointer is stored
// last, so a refused Build leaves both it and the node list empty.
bool MeshInterface::IsValid() const {
    if (!triangles_ || !vertices_) return false;
    for (uint32_t i = 0; i < triangleCount_; ++i)
        for (uint32_t k = 0; k < 3; ++k)
            if (triangles_[i].v[k] >= vertexCount_) return false;
    return true;
}

namespace {

struct Bounds {
    float lo[3], hi[3];
};

// The node to fill and its half-open range [begin, end) of the permutation, which is never empty.
struct Work {
    uint32_t node, begin, end;
};

inline float Coord(const Point& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

}  // namespace

bool Model::Build(const OPCODECREATE& create) {
    nodes_.clear();
    mesh_ = nullptr;
    const MeshInterface* mesh = create.mIMesh;
    if (!mesh || mesh->GetNbTriangles() == 0 || !mesh->IsValid() || create.mSettings.mLimit != 1 ||
        create.mQuantized || create.mCanRemap)
        return false;
    const uint32_t n = mesh->GetNbTriangles();

    std::vector<Bounds> boxes(n);
    std::vector<Point> centres(n);
    for (uint32_t i = 0; i < n; ++i) {
        Point p[3];
        mesh->GetTriangle(i, p);
        Bounds& b = boxes[i];
        for (int a = 0; a < 3; ++a) {
            b.lo[a] = std::min({Coord(p[0], a), Coord(p[1], a), Coord(p[2], a)});
            b.hi[a] = std::max({Coord(p[0], a), Coord(p[1], a), Coord(p[2], a)});
        }
        centres[i] = {(b.lo[0] + b.hi[0]) * 0.5f, (b.lo[1] + b.hi[1]) * 0.5f,
                      (b.lo[2] + b.hi[2]) * 0.5f};
    }
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; ++i) order[i] = i;

    // A binary tree with n one-triangle leaves has n - 1 inner nodes, so 4 triangles need 7 nodes.
    // Widening to size_t before multiplying avoids 32-bit wrap-around.
    nodes_.reserve(size_t{2} * n - 1);
    nodes_.push_back({});
    std::vector<Work> stack{{0, 0, n}};
    while (!stack.empty()) {
        const Work w = stack.back();
        stack.pop_back();
        // Starts inside out, so the first triangle's bounds replace both ends.
        Bounds all{{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
        double mean[3] = {0, 0, 0}, square[3] = {0, 0, 0};
        for (uint32_t i = w.begin; i < w.end; ++i) {
            const Bounds& b = boxes[order[i]];
            for (int a = 0; a < 3; ++a) {
                all.lo[a] = std::min(all.lo[a], b.lo[a]);
                all.hi[a] = std::max(all.hi[a], b.hi[a]);
                const double c = Coord(centres[order[i]], a);
                mean[a] += c;
                square[a] += c * c;
            }
        }
        TreeNode& node = nodes_[w.node];
        node.box.center = {(all.lo[0] + all.hi[0]) * 0.5f, (all.lo[1] + all.hi[1]) * 0.5f,
                           (all.lo[2] + all.hi[2]) * 0.5f};
        // Half sizes rounded up so the box never ends inside a triangle's own bounds.
        node.box.extents = {std::nextafter((all.hi[0] - all.lo[0]) * 0.5f, FLT_MAX),
                            std::nextafter((all.hi[1] - all.lo[1]) * 0.5f, FLT_MAX),
                            std::nextafter((all.hi[2] - all.lo[2]) * 0.5f, FLT_MAX)};
        const uint32_t count = w.end - w.begin;
        if (count == 1) {
            node.children = 0;
            node.triangle = order[w.begin];
            continue;
        }
        int axes[3] = {0, 1, 2};
        double variance[3];
        for (int a = 0; a < 3; ++a) {
            mean[a] /= count;
            // Mean of the squares minus square of the mean: centres 0, 0, 6 give 36 / 3 - 2 * 2 =
            // 8.
            variance[a] = square[a] / count - mean[a] * mean[a];
        }
        std::sort(axes, axes + 3, [&](int x, int y) { return variance[x] > variance[y]; });
        uint32_t split = 0;
        for (int a : axes) {
            const float cut = static_cast<float>(mean[a]);
            // Centres 0, 0, 6 with a cut of 2 go two left, one right. If the centres all coincide
            // on this axis none lies below the cut, the left side is empty and the next axis is
            // tried.
            auto middle = std::partition(order.begin() + w.begin, order.begin() + w.end,
                                         [&](uint32_t t) { return Coord(centres[t], a) < cut; });
            split = static_cast<uint32_t>(middle - order.begin());
            if (split > w.begin && split < w.end) break;
        }
        // The count is at least 2 here, so half of it leaves both sides non-empty: range [4, 7)
        // splits at 5.
        if (split <= w.begin || split >= w.end) split = w.begin + count / 2;
        // The root holds index 0, so a child index is never 0 and `children == 0` can mark a leaf.
        const uint32_t first = static_cast<uint32_t>(nodes_.size());
        nodes_[w.node].children = first;
        nodes_[w.node].triangle = 0;
        nodes_.push_back({});
        nodes_.push_back({});
        // The two ranges are disjoint, so partitioning one later cannot disturb the other.
        stack.push_back({first, w.begin, split});
        stack.push_back({first + 1, split, w.end});
    }
    mesh_ = mesh;
    return true;
}

}  // namespace Opcode

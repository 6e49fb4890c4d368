// Hierarchical models: a tree of named frames whose local matrices are posed by keyframed
// tracks and combined into world matrices down the tree.
//
// A frame owns its first child and its next sibling: destroying a frame destroys its child
// subtree and its sibling chain. Names are cut to 31 characters. Frames of a tree are created
// inside the library (AddChild, AddSibling, CopyTo), so that the whole tree goes back to the
// allocator that made it.
#pragma once

#include <cstdint>

#include "engine/graphics3d/TessarineApi.h"
#include "engine/graphics3d/core/Geometry.h"

class TESSARINE_API Frame {
  public:
    static constexpr int kNameLength = 31;

    // Identity matrices, no links.
    explicit Frame(const char* name);
    virtual ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // Depth-first pre-order from this frame: this frame, its child subtree, then its sibling
    // chain (each sibling with its subtree). Names compare exactly; null when none matches.
    Frame* Find(const char* name);
    // For this frame and its sibling chain: world = local x parentWorld, then the children
    // with the new world as their parent's.
    void UpdateWorld(const XMath::Matrix& parentWorld);
    // local = initialLocal over this frame, its child subtree and its sibling chain.
    void ResetLocal();
    // Deep copy into `destination` at the loaded pose: name and initialLocal, local =
    // initialLocal, and copies of the child subtree and the sibling chain (the destination's
    // own child and sibling chain are destroyed first). Returns 0.
    int32_t CopyTo(Frame& destination) const;

    // A new last child (or next sibling, with this frame's parent) named `name`, owned by the
    // tree.
    Frame* AddChild(const char* name);
    Frame* AddSibling(const char* name);
    void SetName(const char* name);

    XMath::Matrix initialLocal;  // as loaded
    XMath::Matrix local;         // current pose
    XMath::Matrix world;         // local x parent's world, by UpdateWorld
    Frame* parent;
    Frame* sibling;
    Frame* child;
    char name[kNameLength + 1];
};

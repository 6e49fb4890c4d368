// Sibling chains are walked in loops rather than by recursion: a model may hang many frames on
// one parent.
#include "engine/graphics3d/models/Frame.h"

#include <cstring>

#include "engine/graphics3d/core/GeometryLocal.h"

namespace {

// Destroys a sibling chain from its first frame on, one frame at a time.
void DestroyChain(Frame* first) {
    // The sibling link is saved and cleared before the delete because ~Frame destroys its own
    // sibling chain; left in place, the delete would take the rest of the chain with it and `next`
    // would dangle.
    while (first) {
        Frame* next = first->sibling;
        first->sibling = nullptr;
        delete first;
        first = next;
    }
}

}  // namespace

Frame::Frame(const char* frameName)
    : initialLocal(XMath::IdentityMatrix()),
      local(initialLocal),
      world(initialLocal),
      parent(nullptr),
      sibling(nullptr),
      child(nullptr),
      name{} {
    SetName(frameName);
}

Frame::~Frame() {
    DestroyChain(child);
    DestroyChain(sibling);
}

void Frame::SetName(const char* frameName) {
    // strncpy writes no terminator when the name has 31 characters or more, so the zeroed last
    // byte ends it. A null name leaves the frame with an empty one.
    std::memset(name, 0, sizeof name);
    if (frameName) std::strncpy(name, frameName, kNameLength);
}

Frame* Frame::Find(const char* wanted) {
    if (!wanted) return nullptr;
    for (Frame* f = this; f; f = f->sibling) {
        if (std::strcmp(f->name, wanted) == 0) return f;
        if (f->child)
            if (Frame* found = f->child->Find(wanted)) return found;
    }
    return nullptr;
}

void Frame::UpdateWorld(const XMath::Matrix& parentWorld) {
    for (Frame* f = this; f; f = f->sibling) {
        // The new world must be stored before the descent, since the children are multiplied by
        // it.
        f->world = XMath::Multiply(f->local, parentWorld);
        if (f->child) f->child->UpdateWorld(f->world);
    }
}

void Frame::ResetLocal() {
    for (Frame* f = this; f; f = f->sibling) {
        f->local = f->initialLocal;
        if (f->child) f->child->ResetLocal();
    }
}

int32_t Frame::CopyTo(Frame& destination) const {
    DestroyChain(destination.child);
    DestroyChain(destination.sibling);
    destination.child = destination.sibling = nullptr;
    Frame* target = &destination;
    for (const Frame* f = this; f; f = f->sibling) {
        std::memcpy(target->name, f->name, sizeof name);
        target->initialLocal = f->initialLocal;
        target->local = f->initialLocal;
        if (f->child) {
            target->child = new Frame("NullFrame");
            // The parent is set before the recursive copy, because siblings created there take
            // their parent from this frame. The placeholder name is overwritten as that copy
            // starts.
            target->child->parent = target;
            f->child->CopyTo(*target->child);
        }
        if (f->sibling) {
            target->sibling = new Frame("NullFrame");
            target->sibling->parent = target->parent;
            target = target->sibling;
        }
    }
    return 0;
}

Frame* Frame::AddChild(const char* childName) {
    Frame* added = new Frame(childName);
    added->parent = this;
    if (!child) {
        child = added;
    } else {
        Frame* last = child;
        while (last->sibling) last = last->sibling;
        last->sibling = added;
    }
    return added;
}

Frame* Frame::AddSibling(const char* siblingName) {
    Frame* added = new Frame(siblingName);
    added->parent = parent;
    // The new frame goes directly after this one, ahead of older siblings: adding B and then C to
    // A gives A, C, B.
    added->sibling = sibling;
    sibling = added;
    return added;
}

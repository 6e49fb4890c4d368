// Reaching the render parameters of another graphic object from the 2D library's own kinds
// (a button's state image takes over the matrix of the image it replaces). A member pointer
// taken through a derived class is the sanctioned way to read a protected member of a base.
#pragma once

#include "engine/graphics2d/object/GObj.h"

namespace gobj_access {

struct Access : CGTexObj {
    static constexpr auto kParams = &Access::params_;
};

inline GObjRenderParams& Params(CGTexObj* object) { return *(object->*Access::kParams); }

}  // namespace gobj_access

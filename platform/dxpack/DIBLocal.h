// What the picture's own files share: the one failure every malformed bitmap raises.
#pragma once

#include "platform/dxpack/DIB.h"

namespace DIBImpl {

[[noreturn]] inline void RaiseInvalid() { throw EInvalidGraphic("Bitmap image is not valid"); }

}  // namespace DIBImpl

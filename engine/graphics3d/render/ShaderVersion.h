// Shader versions as the device caps report them.
#pragma once

#include "platform/d3d9/d3d9.h"

namespace Farhollow {

constexpr DWORD PixelShaderVersion(DWORD major, DWORD minor) {
    return 0xFFFF0000u | (major << 8) | minor;
}

}  // namespace Farhollow

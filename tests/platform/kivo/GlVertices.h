// The transformed, textured vertex the OpenGL device tests draw their quads with.
#pragma once

#include "platform/d3d9/d3d9.h"

struct TexVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};

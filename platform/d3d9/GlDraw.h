// What a draw of the OpenGL device applies, apart from the device itself.
#pragma once

#include <GL/gl.h>

#include "platform/d3d9/D3DLocal.h"

namespace kivo::d3d {

constexpr UINT kMaxTextureSize = 4096;

// The OpenGL primitive of a Direct3D primitive type.
GLenum GlPrimitive(D3DPRIMITIVETYPE type);
// Uploads every level of the texture's pixels to its OpenGL texture.
void Upload(MemoryTexture& texture);
// Binds stage 0's texture (uploading changed pixels) with its sampler states.
void BindStageTexture(GLuint program, const DeviceState& state);
// Sets the program's uniforms and OpenGL's fixed state for one draw.
void ApplyDrawStates(GLuint program, const DeviceState& state,
                     const D3DPRESENT_PARAMETERS& parameters, bool hasDepth,
                     const VertexLayout& layout);
// True when kGlModulateFragmentShader gives exactly what the general program gives.
bool GlModulateProgramFits(const DeviceState& state, const D3DPRESENT_PARAMETERS& parameters);

}  // namespace kivo::d3d

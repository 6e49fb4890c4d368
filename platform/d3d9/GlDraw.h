// What a draw of the OpenGL device applies, apart from the device itself.
#pragma once

#include <GL/gl.h>

#include "platform/d3d9/D3DLocal.h"

namespace kivo::d3d {

constexpr UINT kMaxTextureSize = 4096;

// The OpenGL primitive of a Direct3D primitive type.
GLenum GlPrimitive(D3DPRIMITIVETYPE type);
// What a draw goes into: the size and format of colour target 0.
struct DrawTarget {
    UINT width, height;
    D3DFORMAT format;
    bool window = false;  // the window's own framebuffer: scissor rows count from the bottom
};

// GL_TEXTURE_2D or GL_TEXTURE_CUBE_MAP, and the image target of a face.
GLenum GlTextureTarget(const TextureStore& store);
GLenum GlImageTarget(const TextureStore& store, UINT face);
// Uploads every level of every face of the store to its OpenGL texture (level 0 only for an
// automatic-mip texture, whose other levels OpenGL filters), and binds it.
void Upload(TextureStore& store);
// Binds the store's texture on the active unit, uploading changed pixels and filtering stale
// automatic mip levels first.
void BindStore(TextureStore& store);
// Binds the store's texture to be drawn into: changed pixels are uploaded, but stale automatic
// mip levels wait for the next sampling, since the drawing makes them stale again. A cube drawn
// face by face would otherwise filter every level six times a frame.
void BindStoreAsTarget(TextureStore& store);
// Fills every level of the store from its OpenGL texture.
void ReadBackStore(TextureStore& store);
// Sets the filters and the U and V addressing of the texture bound to target from a stage's
// sampler states (mip filtering only for a texture of more than one level).
void ApplySamplerStates(GLenum target, const DWORD* sampler, UINT levels);
// Binds stage 0's texture (2D on unit 0, cube on unit 1) with its sampler states.
void BindStageTexture(GLuint program, const DeviceState& state);
// Sets the program's uniforms and OpenGL's fixed state for one draw.
void ApplyDrawStates(GLuint program, const DeviceState& state, const DrawTarget& target,
                     bool hasDepth, const VertexLayout& layout);
// True when kGlModulateFragmentShader gives exactly what the general program gives.
bool GlModulateProgramFits(const DeviceState& state, const DrawTarget& target);
// True when kGlDiffuseFragmentShader gives exactly what the general program gives.
bool GlDiffuseProgramFits(const DeviceState& state, const DrawTarget& target);

}  // namespace kivo::d3d

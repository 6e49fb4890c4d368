// The one program that draws everything: Direct3D's fixed vertex path for pre-transformed and
// transformed vertices, texture stage 0 and the alpha test.
#pragma once

namespace kivo::d3d {

extern const char* const kGlVertexShader;
extern const char* const kGlFragmentShader;

// The same result as kGlFragmentShader for the commonest 2D state, in the form Mesa's software
// rasteriser runs fastest: a texture, stage 0 MODULATE of TEXTURE and DIFFUSE for colour and
// alpha, the alpha test GREATER than 0, an 8-bit target (GlModulateProgramFits decides).
extern const char* const kGlModulateFragmentShader;

// The same state without a texture on stage 0, where the stage gives the diffuse colour alone
// (fades and flat panels drawn over the whole screen): GlDiffuseProgramFits decides.
extern const char* const kGlDiffuseFragmentShader;

}  // namespace kivo::d3d

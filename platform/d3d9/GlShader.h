// The one program that draws everything: Direct3D's fixed vertex path for pre-transformed and
// transformed vertices, texture stage 0 and the alpha test.
#pragma once

namespace kivo::d3d {

extern const char* const kGlVertexShader;
extern const char* const kGlFragmentShader;

}  // namespace kivo::d3d

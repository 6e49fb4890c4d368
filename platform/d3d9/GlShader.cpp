/*
 * Holds the GLSL source text for drawing: one vertex shader and three fragment shaders that can
 * follow it. The vertex shader turns either kind of position into clip space and passes on
 * vDiffuse and vTexCoord, whose names and types the fragment shaders must match. A pre-transformed
 * x of 0 on a 640-pixel target becomes 2 * 0.5 / 640 - 1, about -0.9984, the centre of the first
 * column. The general fragment shader samples, combines, tests alpha and then rounds for 16-bit
 * targets, in that order. The other two fix those choices in their text and need far fewer
 * uniforms.
 */
#include "platform/d3d9/GlShader.h"

namespace kivo::d3d {

// Render targets are stored top row first, so Direct3D's screen rows are OpenGL's window rows.
// Pixel centres: Direct3D 9 puts them on integer coordinates, OpenGL half-way, hence the half-
// pixel shift. Depth: Direct3D's 0..1 becomes OpenGL's -1..1 in clip space.
const char* const kGlVertexShader = R"(#version 330 core
layout(location = 0) in vec4 aPosition;  // x, y, z, and rhw for pre-transformed vertices
layout(location = 1) in vec4 aDiffuse;
layout(location = 2) in vec4 aTexCoord;  // 2 or 3 coordinates given; the rest default
uniform bool uPreTransformed;
uniform bool uHasDiffuse;
uniform mat4 uWorldViewProj;  // Direct3D's row-vector matrix, uploaded as stored
uniform vec4 uViewport;       // X, Y, width, height in pixels
uniform vec2 uDepthRange;     // MinZ, MaxZ
uniform vec2 uTarget;         // render target width, height
out vec4 vDiffuse;
out vec4 vTexCoord;
void main() {
    vDiffuse = uHasDiffuse ? aDiffuse : vec4(1.0);
    vTexCoord = aTexCoord;
    if (uPreTransformed) {
        float w = aPosition.w != 0.0 ? 1.0 / aPosition.w : 1.0;
        vec2 ndc = 2.0 * (aPosition.xy + 0.5) / uTarget - 1.0;
        gl_Position = vec4(ndc * w, (2.0 * aPosition.z - 1.0) * w, w);
    } else {
        vec4 clip = uWorldViewProj * vec4(aPosition.xyz, 1.0);
        vec2 scale = uViewport.zw / uTarget;
        vec2 offset = 2.0 * (uViewport.xy + 0.5) / uTarget - 1.0 + scale;
        gl_Position = vec4(offset.x * clip.w + scale.x * clip.x,
                           offset.y * clip.w - scale.y * clip.y,
                           (2.0 * uDepthRange.x - 1.0) * clip.w +
                               2.0 * (uDepthRange.y - uDepthRange.x) * clip.z,
                           clip.w);
    }
}
)";

// Stage 0 only: arguments are diffuse, current (the diffuse at stage 0), texture or the texture
// factor, with the complement and alpha-replicate modifiers. The alpha test compares at 8 bits.
const char* const kGlFragmentShader = R"(#version 330 core
in vec4 vDiffuse;
in vec4 vTexCoord;
uniform sampler2D uTexture;  // unit 0
uniform samplerCube uCube;   // unit 1: stage 0's texture when it is a cube
uniform bool uHasTexture;
uniform bool uIsCube;
uniform ivec3 uColor;  // op, arg1, arg2
uniform ivec3 uAlpha;  // op, arg1, arg2
uniform vec4 uFactor;
uniform bool uAlphaTest;
uniform int uAlphaFunc;
uniform float uAlphaRef;
uniform vec4 uLevels;  // levels per channel of a 16-bit render target, 0 for 8-bit targets
out vec4 fragColor;

vec4 Arg(int a, vec4 tex) {
    int sel = a & 15;
    vec4 v = sel == 2 ? tex : sel == 3 ? uFactor : sel == 4 ? vec4(0.0) : vDiffuse;
    if ((a & 16) != 0) v = 1.0 - v;
    if ((a & 32) != 0) v = vec4(v.a);
    return v;
}

vec4 Op(int op, vec4 a1, vec4 a2) {
    if (op == 2) return a1;
    if (op == 3) return a2;
    if (op == 4) return a1 * a2;
    if (op == 5) return min(2.0 * a1 * a2, 1.0);
    if (op == 7) return min(a1 + a2, 1.0);
    if (op == 18) return vec4(min(a1.rgb + a1.a * a2.rgb, 1.0), a1.a);
    return vDiffuse;
}

bool Passes(float a) {
    float v = floor(a * 255.0 + 0.5);
    if (uAlphaFunc == 1) return false;
    if (uAlphaFunc == 2) return v < uAlphaRef;
    if (uAlphaFunc == 3) return v == uAlphaRef;
    if (uAlphaFunc == 4) return v <= uAlphaRef;
    if (uAlphaFunc == 5) return v > uAlphaRef;
    if (uAlphaFunc == 6) return v != uAlphaRef;
    if (uAlphaFunc == 7) return v >= uAlphaRef;
    return true;
}

void main() {
    vec4 tex = !uHasTexture ? vec4(1.0)
               : uIsCube    ? texture(uCube, vTexCoord.xyz)
                            : texture(uTexture, vTexCoord.xy);
    vec4 result = vDiffuse;
    if (uColor.x != 1) {
        result.rgb = Op(uColor.x, Arg(uColor.y, tex), Arg(uColor.z, tex)).rgb;
        if (uAlpha.x != 1) {
            int op = uAlpha.x == 18 ? 2 : uAlpha.x;
            result.a = Op(op, Arg(uAlpha.y, tex), Arg(uAlpha.z, tex)).a;
        }
    }
    if (uAlphaTest && !Passes(result.a)) discard;
    // 16-bit targets get the nearest level, whatever rounding the driver's store would use.
    if (uLevels.r > 0.0) result = floor(result * uLevels + 0.5) / uLevels;
    fragColor = result;
}
)";

// Alpha is tested after the multiplication and rounded to 8 bits first, as Passes does in the
// general shader. A product of 0.001 gives floor(0.755) = 0 and is discarded, while 0.002 gives
// floor(1.01) = 1 and is drawn. There is no uHasTexture switch and no uLevels step, so a 2D
// texture must be bound, and a change to the general shader's arithmetic has to be repeated here.
const char* const kGlModulateFragmentShader = R"(#version 330 core
in vec4 vDiffuse;
in vec4 vTexCoord;
uniform sampler2D uTexture;
out vec4 fragColor;
void main() {
    vec4 result = texture(uTexture, vTexCoord.xy) * vDiffuse;
    if (floor(result.a * 255.0 + 0.5) <= 0.0) discard;
    fragColor = result;
}
)";

// The general shader reads white when no texture is set, and white times the diffuse colour is the
// diffuse colour, so the sample and the product can both go. The rounding in the alpha test has to
// stay the same as in the modulate shader, or faint pixels would appear in one and vanish in the
// other. vTexCoord is not declared because nothing reads it; GLSL lets the vertex shader write an
// output that goes unused.
const char* const kGlDiffuseFragmentShader = R"(#version 330 core
in vec4 vDiffuse;
out vec4 fragColor;
void main() {
    if (floor(vDiffuse.a * 255.0 + 0.5) <= 0.0) discard;
    fragColor = vDiffuse;
}
)";

}  // namespace kivo::d3d

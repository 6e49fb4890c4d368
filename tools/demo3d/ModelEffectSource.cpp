// Model effect text. Names map onto a few shared techniques (textured or surface colour, with or
// without vertex colours, billboards) so that only those compile shader programs; the named
// groups add one trivial pass each.
#include "tools/demo3d/ModelEffectSource.h"

namespace demo3d {
namespace {

const char kParameters[] = R"(float4x4 WorldViewProj : WORLDVIEWPROJ;
float4x4 World : WORLD;
float4 SurfaceColor : COLOR = {1, 1, 1, 1};
float4 BlendColor : BLENDFACTOR = {1, 1, 1, 1};
float4 SkyColor : LIGHTDIFFUSECOLOR = {1, 1, 1, 1};
float4 PointPosition : LIGHTPOSITION = {0, 0, 0, 1};
float PointRange : LIGHTRANGE = 1;
texture ColorTexture : COLORMAP;
sampler ColorSampler <int SamplerID = 0; string TextureType = "ColorMap"; int TextureFilter = 2;> =
    sampler_state { Texture = <ColorTexture>; MinFilter = Linear; MagFilter = Linear; };
)";

// One shared technique kind: how its vertices carry colour and texture.
struct Kind {
    const char* name;
    bool textured;
    bool vertexColor;
    bool additive;  // billboards: no Z-fill
    // Sprites arrive pre-transformed: the device's built-in vertex stage places them and passes
    // their colour and texture coordinates on as vDiffuse and vTexCoord.
    bool preTransformed = false;
};

const Kind kKinds[] = {{"Textured", true, false, false},
                       {"TexturedVC", true, true, false},
                       {"Surface", false, false, false},
                       {"SurfaceVC", false, true, false},
                       {"Billboard", true, true, true, true}};

const char* const kLevelSuffix[3] = {"FX", "PS11", "PS20"};
const char* const kPixelProfile[3] = {"ps_1_1", "ps_1_1", "ps_2_0"};
const char* const kVertexProfile[3] = {"vs_1_1", "vs_1_1", "vs_2_0"};

std::string Shaders(const Kind& k, int level) {
    const std::string id = std::string(k.name) + kLevelSuffix[level];
    if (k.preTransformed)
        return std::string("shader ") + kPixelProfile[level] + " PSSprite_" + id +
               " { in vec4 vDiffuse; in vec4 vTexCoord; out vec4 c; void main() {"
               " c = texture(ColorSampler, vTexCoord.xy) * vDiffuse; } }\n";
    std::string in = "in vec4 POSITION;";
    if (k.textured) in += " in vec2 TEXCOORD0;";
    if (k.vertexColor) in += " in vec4 COLOR0;";
    const std::string vs = std::string("shader ") + kVertexProfile[level] + " VS_" + id + " { " + in +
                           " out vec2 uv; out vec4 tint; out vec3 worldPos; void main() {"
                           " gl_Position = WorldViewProj * POSITION; worldPos = (World * POSITION).xyz;" +
                           (k.textured ? " uv = TEXCOORD0;" : " uv = vec2(0.0);") +
                           (k.vertexColor ? " tint = COLOR0;" : " tint = vec4(1.0);") + " } }\n";
    const std::string base = k.textured ? "texture(ColorSampler, uv) * tint" : "SurfaceColor * tint";
    const std::string ps = std::string("shader ") + kPixelProfile[level];
    std::string out = vs;
    // Lit by the hemisphere light's sky colour, or unlit; alpha from the surface and the object.
    out += ps + " PSLit_" + id + " { in vec2 uv; in vec4 tint; in vec3 worldPos; out vec4 c; void main() {"
           " vec4 b = " + base + "; c = vec4(b.rgb * SkyColor.rgb * BlendColor.rgb, b.a * BlendColor.a); } }\n";
    out += ps + " PSUnlit_" + id + " { in vec2 uv; in vec4 tint; in vec3 worldPos; out vec4 c; void main() {"
           " vec4 b = " + base + "; c = vec4(b.rgb * BlendColor.rgb, b.a * BlendColor.a); } }\n";
    // One point light per draw, fading to nothing at its range; added over the lit surface.
    out += ps + " PSPoint_" + id + " { in vec2 uv; in vec4 tint; in vec3 worldPos; out vec4 c; void main() {"
           " vec4 b = " + base + "; float f = clamp(1.0 - distance(worldPos, PointPosition.xyz) / PointRange, 0.0, 1.0);"
           " c = vec4(b.rgb * SkyColor.rgb * BlendColor.rgb * f, b.a * BlendColor.a); } }\n";
    return out;
}

// Pass flags: 0x01 Z-fill, 0x02 after Z-fill, 0x04 split point lights, 0x08 without the
// hemisphere light, 0x10 / 0x20 / 0x40 used in the opacity / transparency / additive phases.
std::string Technique(const Kind& k, int level) {
    const std::string id = std::string(k.name) + kLevelSuffix[level];
    const std::string vs = "VertexShader = VS_" + id + "; ";
    std::string t = "technique " + id + " <int ProfileLevel = " + std::to_string(level) + ";> {\n";
    if (k.preTransformed) {
        const std::string ps = "PixelShader = PSSprite_" + id + "; ";
        t += "    pass Lit <int PassFlags = 0x70; int LightCountHemisphere = 1;> { " + ps + "}\n";
        t += "    pass Unlit <int PassFlags = 0x78;> { " + ps + "}\n";
        return t + "}\n";
    }
    if (!k.additive)
        t += "    pass ZFill <int PassFlags = 1;> { " + vs + "PixelShader = PSUnlit_" + id + "; }\n";
    t += "    pass Lit <int PassFlags = 0x70; int LightCountHemisphere = 1;> { " + vs +
         "PixelShader = PSLit_" + id + "; }\n";
    t += "    pass Unlit <int PassFlags = 0x78;> { " + vs + "PixelShader = PSUnlit_" + id + "; }\n";
    if (!k.additive)
        t += "    pass Point <int PassFlags = 0x76; int LightCountPoint = 1;> { " + vs +
             "PixelShader = PSPoint_" + id + "; }\n";
    return t + "}\n";
}

std::string Group(const std::string& name, const Kind& k, int profileLevel) {
    std::string members;
    int count = 0;
    for (int level = profileLevel; level >= 0; --level) {
        members += std::string(count ? ", " : "") + "\"" + k.name + kLevelSuffix[level] + "\"";
        ++count;
    }
    return "technique " + name + " <string TechniqueGroup[" + std::to_string(count) + "] = {" +
           members + "};> { pass P0 { } }\n";
}

}  // namespace

std::vector<std::string> AutomaticTechniqueNames() {
    std::vector<std::string> names;
    for (const char* base : {"ColorMap", "SurfaceColor"})
        for (const char* lum : {"", "_LuminosityMap", "_Luminosity"})
            for (const char* shine : {"", "_ReflectionMap", "_Reflection", "_SpecularMap", "_Specularity"})
                for (const char* bump : {"", "_BumpMap"})
                    for (const char* vc : {"", "_VertexColor"})
                        names.push_back(std::string(base) + lum + shine + bump + vc);
    return names;
}

std::string ModelEffectSource(int profileLevel) {
    if (profileLevel < 0) profileLevel = 0;
    if (profileLevel > 2) profileLevel = 2;
    std::string out = "// Generated by demo3d_make: the model techniques, profile level " +
                      std::to_string(profileLevel) + ".\n" + kParameters;
    for (int level = 0; level <= profileLevel; ++level)
        for (const Kind& k : kKinds) out += Shaders(k, level) + Technique(k, level);
    for (const std::string& name : AutomaticTechniqueNames()) {
        const bool textured = name.rfind("ColorMap", 0) == 0;
        const bool vertexColor = name.find("_VertexColor") != std::string::npos;
        const Kind& k = kKinds[(textured ? 0 : 2) + (vertexColor ? 1 : 0)];
        out += Group(name, k, profileLevel);
        out += Group(name + "_RGBE", k, profileLevel);
    }
    out += Group("Billboard", kKinds[4], profileLevel);
    out += Group("Billboard_Additive", kKinds[4], profileLevel);
    return out;
}

}  // namespace demo3d

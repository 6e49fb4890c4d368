// The state every camera starts from: depth test and writes on, no blending, colour writes on.
technique Global_NoEffect {
    pass P0 {
        ZEnable = true; ZWriteEnable = true; ZFunc = LessEqual;
        AlphaBlendEnable = false; AlphaTestEnable = false; ColorWriteEnable = 15;
        CullMode = CCW; Lighting = false;
    }
}

// The glare chain's full-screen passes. Textures come on the device's stages; every pass draws
// a screen quad of pre-transformed vertices, so only pixel shaders are given.
float2 g_avSampleOffsets[16];
float4 g_avSampleWeights[16];
float4 g_vGlareParams;  // x bloom scale, y star scale
bool g_bCompleteFinalScene;
sampler s0 : register(s0);
sampler s1 : register(s1);
sampler s2 : register(s2);
sampler s3 : register(s3);
sampler s4 : register(s4);
sampler s5 : register(s5);
sampler s6 : register(s6);
sampler s7 : register(s7);

shader ps_2_0 PS_DownScale4x4 { in vec4 vTexCoord; out vec4 c; void main() {
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 16; ++i) sum += texture(s0, vTexCoord.xy + g_avSampleOffsets[i]);
    c = sum / 16.0; } }
// What is brighter than the threshold, stretched back to the full range.
shader ps_2_0 PS_BrightPassFilter { in vec4 vTexCoord; out vec4 c; void main() {
    vec4 s = texture(s0, vTexCoord.xy);
    c = vec4(max(s.rgb - 0.7, 0.0) / 0.3, 1.0); } }
shader ps_2_0 PS_GaussBlur5x5 { in vec4 vTexCoord; out vec4 c; void main() {
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 13; ++i)
        sum += g_avSampleWeights[i] * texture(s0, vTexCoord.xy + g_avSampleOffsets[i]);
    c = sum; } }
shader ps_2_0 PS_DownScale2x2 { in vec4 vTexCoord; out vec4 c; void main() {
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 4; ++i) sum += texture(s0, vTexCoord.xy + g_avSampleOffsets[i]);
    c = sum / 4.0; } }
shader ps_2_0 PS_Bloom { in vec4 vTexCoord; out vec4 c; void main() {
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 15; ++i)
        sum += g_avSampleWeights[i] * texture(s0, vTexCoord.xy + g_avSampleOffsets[i]);
    c = vec4(sum.rgb, 1.0); } }
shader ps_2_0 PS_Star { in vec4 vTexCoord; out vec4 c; void main() {
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 8; ++i)
        sum += g_avSampleWeights[i] * texture(s0, vTexCoord.xy + g_avSampleOffsets[i]);
    c = vec4(sum.rgb, 1.0); } }
shader ps_2_0 PS_Merge2 { in vec4 vTexCoord; out vec4 c; void main() { vec2 t = vTexCoord.xy;
    c = g_avSampleWeights[0] * texture(s0, t) + g_avSampleWeights[1] * texture(s1, t); } }
shader ps_2_0 PS_Merge4 { in vec4 vTexCoord; out vec4 c; void main() { vec2 t = vTexCoord.xy;
    c = g_avSampleWeights[0] * texture(s0, t) + g_avSampleWeights[1] * texture(s1, t)
      + g_avSampleWeights[2] * texture(s2, t) + g_avSampleWeights[3] * texture(s3, t); } }
shader ps_2_0 PS_Merge6 { in vec4 vTexCoord; out vec4 c; void main() { vec2 t = vTexCoord.xy;
    c = g_avSampleWeights[0] * texture(s0, t) + g_avSampleWeights[1] * texture(s1, t)
      + g_avSampleWeights[2] * texture(s2, t) + g_avSampleWeights[3] * texture(s3, t)
      + g_avSampleWeights[4] * texture(s4, t) + g_avSampleWeights[5] * texture(s5, t); } }
shader ps_2_0 PS_Merge8 { in vec4 vTexCoord; out vec4 c; void main() { vec2 t = vTexCoord.xy;
    c = g_avSampleWeights[0] * texture(s0, t) + g_avSampleWeights[1] * texture(s1, t)
      + g_avSampleWeights[2] * texture(s2, t) + g_avSampleWeights[3] * texture(s3, t)
      + g_avSampleWeights[4] * texture(s4, t) + g_avSampleWeights[5] * texture(s5, t)
      + g_avSampleWeights[6] * texture(s6, t) + g_avSampleWeights[7] * texture(s7, t); } }
// The scene with bloom and star added; any other final-out choice shows stage 0 alone.
shader ps_2_0 PS_FinalScenePass { in vec4 vTexCoord; out vec4 c; void main() {
    vec2 t = vTexCoord.xy;
    vec4 s = texture(s0, t);
    if (g_bCompleteFinalScene)
        s.rgb += g_vGlareParams.x * texture(s1, t).rgb + g_vGlareParams.y * texture(s2, t).rgb;
    c = vec4(min(s.rgb, vec3(1.0)), 1.0); } }

technique DownScale4x4 { pass P0 { PixelShader = PS_DownScale4x4; CullMode = None; ZEnable = false; AlphaBlendEnable = false; } }
technique BrightPassFilter { pass P0 { PixelShader = PS_BrightPassFilter; CullMode = None; ZEnable = false; AlphaBlendEnable = false; } }
technique GaussBlur5x5 { pass P0 { PixelShader = PS_GaussBlur5x5; CullMode = None; ZEnable = false; AlphaBlendEnable = false; } }
technique DownScale2x2 { pass P0 { PixelShader = PS_DownScale2x2; CullMode = None; ZEnable = false; AlphaBlendEnable = false; } }
technique Bloom { pass P0 { PixelShader = PS_Bloom; CullMode = None; ZEnable = false; AlphaBlendEnable = false; } }
technique Star { pass P0 { PixelShader = PS_Star; CullMode = None; ZEnable = false; AlphaBlendEnable = false; } }
technique MergeTextures_2 { pass P0 { PixelShader = PS_Merge2; CullMode = None; ZEnable = false; AlphaBlendEnable = false; } }
technique MergeTextures_4 { pass P0 { PixelShader = PS_Merge4; CullMode = None; ZEnable = false; AlphaBlendEnable = false; } }
technique MergeTextures_6 { pass P0 { PixelShader = PS_Merge6; CullMode = None; ZEnable = false; AlphaBlendEnable = false; } }
technique MergeTextures_8 { pass P0 { PixelShader = PS_Merge8; CullMode = None; ZEnable = false; AlphaBlendEnable = false; } }
technique FinalScenePass { pass P0 { PixelShader = PS_FinalScenePass; CullMode = None; ZEnable = false; AlphaBlendEnable = false; } }

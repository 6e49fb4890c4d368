
// Colour of pass 0, and what pass 1 adds.
float4 Fill : DIFFUSE <string UIName = "fill"; int Order = 2;> = {0.25, 0.5, 0.75, 1};
float4 Add = {0.25, 0.25, 0.25, 0};
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4 Tint : register(ps, c3) = {1, 2, 3, 4};
int Unused = 7;
texture BaseTexture;
sampler Base = sampler_state { Texture = <BaseTexture>; MinFilter = Linear; AddressU = Clamp; };
sampler2D Detail : register(s2);
int RefValue = 128;

shader vs_2_0 Transform {
    in vec4 POSITION;
    void main() { gl_Position = WorldViewProj * POSITION; }
}
shader ps_2_0 Flat {
    out vec4 color;
    void main() { color = Fill + Tint; }
}
shader ps_2_0 Plus {
    out vec4 color;
    void main() { color = Add * texture(Base, vec2(0.5)) * texture(Detail, vec2(0.5)); }
}
shader ps_1_1 Simple {
    out vec4 color;
    void main() { color = Add; }  /* { braces in comments } */
}

technique Draw <string TechniqueGroup[2] = {"Draw_PS20", "Draw_PS11"}; int ProfileLevel = 2;> {
    pass Fill <int PassFlags = 16;> {
        VertexShader = Transform; PixelShader = Flat;
        AlphaBlendEnable = false; ZEnable = FALSE; CullMode = None;
    }
    pass Add {
        PixelShader = Plus;
        AlphaBlendEnable = TRUE; SrcBlend = One; DestBlend = One; AlphaRef = <RefValue>;
    }
}
technique Old <int ProfileLevel = 1;> {
    pass { PixelShader = Simple; }
}

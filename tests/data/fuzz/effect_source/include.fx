#include "common.fxh"
float4 Colour : DIFFUSE = {1, 0, 0, 1};
shader ps_2_0 P { out vec4 c; void main() { c = Colour + Included; } }
technique T <int ProfileLevel = 1;> { pass P0 <int PassFlags = 3;> { PixelShader = P; ZWriteEnable = false; } }

float4x4 Bones[2] : register(vs, c8);
float3 Light : register(vs, c4);
sampler s : register(s1);
shader vs_1_1 V { in vec4 POSITION; void main() { gl_Position = mat4(vs_c[8], vs_c[9], vs_c[10], vs_c[11]) * POSITION + vec4(Light, 0); } }
shader ps_2_0 P { out vec4 c; void main() { c = texture(s, vec2(0)); } }
technique T { pass { VertexShader = V; PixelShader = P; MinFilter[1] = Point; } }

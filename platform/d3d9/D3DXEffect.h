// Effects: programs of vertex and pixel shaders with techniques, passes, parameters and
// annotations, in our own text format, compiled without a device and run on either device.
//
// Source format (.fx), C-style comments allowed:
//   #include "name"                                  top level only, served by the include
//                                                    handler; an included file may not include
//   float4 Color : DIFFUSE <int Tag = 1;> = {1, 0, 0, 1};
//   float4x4 Bones[4] : register(vs, c8);            register-bound: vs_c[8..] / ps_c[n..]
//   sampler Base : register(s1) = sampler_state { Texture = <Tex>; MinFilter = Linear; };
//   shader ps_2_0 Name { ... GLSL 330 ... }           the body of a GLSL 3.30 shader
//   technique T <string TechniqueGroup[2] = {"A", "B"};> {
//       pass P0 <int PassFlags = 1;> { VertexShader = V; PixelShader = Name; ZEnable = false; }
//   }
// Types: bool, int, int2..int4, float, float2..float4, floatRxC, string, texture, texture2D,
// textureCUBE, sampler (plain), sampler2D, samplerCUBE; any of them may be an array [n].
//
// In the GLSL of a shader, every parameter it names is a uniform of that name (declared by the
// runtime; matrices are uploaded as stored, so `M * v` is Direct3D's mul(v, M)); register-bound
// parameters are rows of `vs_c[256]` / `ps_c[224]`, the arrays Set*ShaderConstantF writes;
// samplers are texture units (their stage: register(sN), else declaration order among the
// samplers a pass uses). Vertex inputs are named by usage (POSITION, COLOR0, TEXCOORD0, NORMAL,
// COLOR1, TEXCOORD1..7, TANGENT, BINORMAL, BLENDWEIGHT, BLENDINDICES). A vertex shader writes
// gl_Position in Direct3D's clip space. A pass without a vertex shader takes the built-in stage,
// which hands `vec4 vDiffuse` and `vec4 vTexCoord` to the pixel shader; a pass without a pixel
// shader takes the fixed texture stage 0. The runtime reserves the uniform names uViewport,
// uDepthRange and uTarget, and kivoEffectVertexMain.
//
// Objects are reference counted like the device's. D3DXHANDLE values are handles given by the
// effect, or names of top-level parameters and techniques.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/D3DXTransforms.h"

using D3DXHANDLE = const char*;

// Begin flags: states are never saved or restored by this runtime (they persist after End);
// the flags are accepted for the callers that pass them.
constexpr DWORD D3DXFX_DONOTSAVESTATE = 1, D3DXFX_DONOTSAVESHADERSTATE = 2;

constexpr DWORD D3DVS_VERSION(unsigned major, unsigned minor) {
    return 0xFFFE0000u | (major << 8) | minor;
}
constexpr DWORD D3DPS_VERSION(unsigned major, unsigned minor) {
    return 0xFFFF0000u | (major << 8) | minor;
}

enum D3DXPARAMETER_CLASS : uint32_t {
    D3DXPC_SCALAR,
    D3DXPC_VECTOR,
    D3DXPC_MATRIX_ROWS,
    D3DXPC_MATRIX_COLUMNS,
    D3DXPC_OBJECT,
    D3DXPC_STRUCT,
};
enum D3DXPARAMETER_TYPE : uint32_t {
    D3DXPT_VOID,
    D3DXPT_BOOL,
    D3DXPT_INT,
    D3DXPT_FLOAT,
    D3DXPT_STRING,
    D3DXPT_TEXTURE,
    D3DXPT_TEXTURE1D,
    D3DXPT_TEXTURE2D,
    D3DXPT_TEXTURE3D,
    D3DXPT_TEXTURECUBE,
    D3DXPT_SAMPLER,
    D3DXPT_SAMPLER1D,
    D3DXPT_SAMPLER2D,
    D3DXPT_SAMPLER3D,
    D3DXPT_SAMPLERCUBE,
};

struct D3DXMACRO {
    const char* Name;
    const char* Definition;
};

// Names stay valid as long as the effect.
struct D3DXEFFECT_DESC {
    const char* Creator;
    UINT Parameters, Techniques, Functions;
};
struct D3DXPARAMETER_DESC {
    const char* Name;
    const char* Semantic;  // null when none
    D3DXPARAMETER_CLASS Class;
    D3DXPARAMETER_TYPE Type;
    UINT Rows, Columns, Elements, Annotations, StructMembers;
    DWORD Flags;
    UINT Bytes;
};
struct D3DXTECHNIQUE_DESC {
    const char* Name;
    UINT Passes, Annotations;
};
struct D3DXPASS_DESC {
    const char* Name;
    UINT Annotations;
};

struct ID3DXBuffer : IDirect3DUnknown9 {
    virtual void* GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
};
HRESULT D3DXCreateBuffer(DWORD bytes, ID3DXBuffer** buffer);

enum D3DXINCLUDE_TYPE : uint32_t { D3DXINC_LOCAL, D3DXINC_SYSTEM };
// Serves #include: Open hands out bytes that stay valid until Close; the compiler copies them
// and closes at once.
struct ID3DXInclude {
    virtual HRESULT Open(D3DXINCLUDE_TYPE type, const char* name, const void* parentData,
                         const void** data, UINT* bytes) = 0;
    virtual HRESULT Close(const void* data) = 0;

  protected:
    ~ID3DXInclude() = default;
};

struct ID3DXEffectCompiler : IDirect3DUnknown9 {
    // The compiled effect (our payload). Errors, when asked, get the message text.
    virtual HRESULT CompileEffect(DWORD flags, ID3DXBuffer** effect, ID3DXBuffer** errors) = 0;
};

// Parses and checks the source; E_FAIL with the messages in errors (when asked) if it is wrong.
HRESULT D3DXCreateEffectCompiler(const char* source, UINT length, const D3DXMACRO* defines,
                                 ID3DXInclude* include, DWORD flags,
                                 ID3DXEffectCompiler** compiler, ID3DXBuffer** errors);

struct ID3DXEffect : IDirect3DUnknown9 {
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual HRESULT GetDesc(D3DXEFFECT_DESC* desc) = 0;
    virtual HRESULT GetParameterDesc(D3DXHANDLE parameter, D3DXPARAMETER_DESC* desc) = 0;
    virtual HRESULT GetTechniqueDesc(D3DXHANDLE technique, D3DXTECHNIQUE_DESC* desc) = 0;
    virtual HRESULT GetPassDesc(D3DXHANDLE pass, D3DXPASS_DESC* desc) = 0;

    // parent null: top-level parameters.
    virtual D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT index) = 0;
    virtual D3DXHANDLE GetParameterByName(D3DXHANDLE parent, const char* name) = 0;
    virtual D3DXHANDLE GetParameterBySemantic(D3DXHANDLE parent, const char* semantic) = 0;
    virtual D3DXHANDLE GetParameterElement(D3DXHANDLE parameter, UINT element) = 0;
    virtual D3DXHANDLE GetTechnique(UINT index) = 0;
    virtual D3DXHANDLE GetTechniqueByName(const char* name) = 0;
    virtual D3DXHANDLE GetPass(D3DXHANDLE technique, UINT index) = 0;
    virtual D3DXHANDLE GetPassByName(D3DXHANDLE technique, const char* name) = 0;
    // Annotations of a parameter, technique or pass; they read like parameters.
    virtual D3DXHANDLE GetAnnotation(D3DXHANDLE object, UINT index) = 0;
    virtual D3DXHANDLE GetAnnotationByName(D3DXHANDLE object, const char* name) = 0;

    // Values: whole parameters (or elements) as bytes, or converted between bool, int and float.
    virtual HRESULT SetValue(D3DXHANDLE parameter, const void* data, UINT bytes) = 0;
    virtual HRESULT GetValue(D3DXHANDLE parameter, void* data, UINT bytes) = 0;
    virtual HRESULT SetBool(D3DXHANDLE parameter, BOOL value) = 0;
    virtual HRESULT GetBool(D3DXHANDLE parameter, BOOL* value) = 0;
    virtual HRESULT SetInt(D3DXHANDLE parameter, int value) = 0;
    virtual HRESULT GetInt(D3DXHANDLE parameter, int* value) = 0;
    virtual HRESULT SetFloat(D3DXHANDLE parameter, float value) = 0;
    virtual HRESULT GetFloat(D3DXHANDLE parameter, float* value) = 0;
    virtual HRESULT SetFloatArray(D3DXHANDLE parameter, const float* values, UINT count) = 0;
    virtual HRESULT GetFloatArray(D3DXHANDLE parameter, float* values, UINT count) = 0;
    virtual HRESULT SetVector(D3DXHANDLE parameter, const D3DXVECTOR4* vector) = 0;
    virtual HRESULT GetVector(D3DXHANDLE parameter, D3DXVECTOR4* vector) = 0;
    virtual HRESULT SetVectorArray(D3DXHANDLE parameter, const D3DXVECTOR4* vectors,
                                   UINT count) = 0;
    virtual HRESULT SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* matrix) = 0;
    virtual HRESULT GetMatrix(D3DXHANDLE parameter, D3DXMATRIX* matrix) = 0;
    virtual HRESULT SetMatrixArray(D3DXHANDLE parameter, const D3DXMATRIX* matrices,
                                   UINT count) = 0;
    // The string stays valid until the parameter is set again or the effect goes.
    virtual HRESULT SetString(D3DXHANDLE parameter, const char* string) = 0;
    virtual HRESULT GetString(D3DXHANDLE parameter, const char** string) = 0;
    // The effect holds a reference on the texture.
    virtual HRESULT SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture) = 0;
    virtual HRESULT GetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9** texture) = 0;

    virtual HRESULT SetTechnique(D3DXHANDLE technique) = 0;
    virtual D3DXHANDLE GetCurrentTechnique() = 0;
    // E_FAIL when a pass's shader profile is above the device's, or its programs did not link.
    virtual HRESULT ValidateTechnique(D3DXHANDLE technique) = 0;
    // Whether a shader or a state of the technique names the parameter (a sampler also uses the
    // texture its sampler_state names).
    virtual BOOL IsParameterUsed(D3DXHANDLE parameter, D3DXHANDLE technique) = 0;

    virtual HRESULT Begin(UINT* passes, DWORD flags) = 0;
    // Applies the pass: its states through the device's calls and its programs in place of the
    // fixed pipeline. Values written later reach the device at its next draw.
    virtual HRESULT Pass(UINT pass) = 0;
    virtual HRESULT BeginPass(UINT pass) = 0;
    virtual HRESULT CommitChanges() = 0;
    virtual HRESULT EndPass() = 0;
    // Returns the device to the fixed pipeline; the states the passes set stay.
    virtual HRESULT End() = 0;

    virtual HRESULT OnLostDevice() = 0;
    virtual HRESULT OnResetDevice() = 0;
};

// From a compiled effect (CompileEffect's payload) or from source text. The pool is not
// supported and must be null. E_FAIL with messages in errors for a source that does not compile,
// a payload that does not read, or programs that do not link.
HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, UINT length,
                         const D3DXMACRO* defines, ID3DXInclude* include, DWORD flags,
                         void* pool, ID3DXEffect** effect, ID3DXBuffer** errors);

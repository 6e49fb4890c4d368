// What an effect is, between the parser, the payload and the runtimes: parameters with their
// values and annotations, shaders with their GLSL, techniques with passes and states.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/D3DXEffect.h"

namespace kivo::d3d::fx {

// A value of a parameter or an annotation. Numbers are 32-bit words (float bits, int, or 0/1
// for bool), rows x columns per element, max(1, elements) elements; strings one per element;
// textures and samplers have no stored value.
struct Value {
    D3DXPARAMETER_TYPE type = D3DXPT_VOID;
    uint32_t rows = 1, columns = 1, elements = 0;
    std::vector<uint32_t> words;
    std::vector<std::string> strings;

    uint32_t Count() const { return elements ? elements : 1; }
    uint32_t WordsPerElement() const { return rows * columns; }
    bool IsNumeric() const {
        return type == D3DXPT_BOOL || type == D3DXPT_INT || type == D3DXPT_FLOAT;
    }
    bool IsSampler() const { return type >= D3DXPT_SAMPLER && type <= D3DXPT_SAMPLERCUBE; }
    bool IsTexture() const { return type >= D3DXPT_TEXTURE && type <= D3DXPT_TEXTURECUBE; }
};

struct Annotation {
    std::string name;
    Value value;
};

enum RegisterSet : uint32_t { kNoRegister = 0, kVertexConstants = 1, kPixelConstants = 2,
                              kSamplerRegister = 3 };

// One state of a sampler_state block or a pass. A state whose parameter is not -1 takes its
// value from that parameter when applied (Texture = <T>, AlphaRef = <Ref>).
struct State {
    enum Kind : uint32_t { kRender = 0, kSampler = 1, kTexture = 2 };
    Kind kind = kRender;
    uint32_t stage = 0;  // sampler and texture states of passes
    uint32_t type = 0;   // D3DRENDERSTATETYPE or D3DSAMPLERSTATETYPE; unused for kTexture
    uint32_t value = 0;
    int32_t parameter = -1;
};

struct Parameter {
    std::string name, semantic;
    Value value;
    RegisterSet registerSet = kNoRegister;
    uint32_t registerIndex = 0;
    std::vector<Annotation> annotations;
    std::vector<State> samplerStates;  // a sampler's sampler_state (kSampler or kTexture)
};

struct Shader {
    std::string name;
    DWORD version = 0;  // D3DVS_VERSION / D3DPS_VERSION of its profile
    std::string glsl;
    std::vector<uint32_t> parameters;  // the parameters its code names, ascending

    bool IsPixel() const { return (version & 0xFFFF0000u) == 0xFFFF0000u; }
};

struct Pass {
    std::string name;
    std::vector<Annotation> annotations;
    int32_t vertexShader = -1, pixelShader = -1;  // indices of shaders, -1: built-in
    std::vector<State> states;
};

struct Technique {
    std::string name;
    std::vector<Annotation> annotations;
    std::vector<Pass> passes;
    std::vector<uint32_t> usedParameters;  // ascending
};

struct Model {
    std::vector<Parameter> parameters;
    std::vector<Shader> shaders;
    std::vector<Technique> techniques;
};

// Parses and checks source text; false with messages ("name(line): text", one a line) appended
// to errors. #include lines at top level are read through include (null: refused).
bool ParseEffect(const char* source, size_t length, ID3DXInclude* include, Model* model,
                 std::string* errors);

// Fills what each shader names and each technique uses; false with a message when a shader
// names a parameter GLSL cannot have there (strings, textures, the other stage's registers).
bool NoteUses(Model* model, std::string* errors);
// The same check for a model read from a payload.
bool UsesAreValid(const Model& model);

// The payload that CompileEffect produces and D3DXCreateEffect reads, little-endian.
std::vector<uint8_t> WritePayload(const Model& model);
// True when the bytes start like a payload.
bool IsPayload(const void* data, size_t length);
// Reads with every size and index checked against what is left; false with a message.
bool ReadPayload(const void* data, size_t length, Model* model, std::string* error);

// Messages as a buffer of text with its terminating zero (nothing when errors is null).
void SetErrors(const std::string& text, ID3DXBuffer** errors);

// The sampler stages of a pass's shaders: per parameter index, the stage or -1.
std::vector<int32_t> SamplerStages(const Model& model, const Pass& pass);

}  // namespace kivo::d3d::fx

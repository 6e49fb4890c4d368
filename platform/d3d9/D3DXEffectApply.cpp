// Values of parameters as numbers, and a pass's states and constants sent to the device.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/d3d9/D3DXEffectRuntime.h"

namespace kivo::d3d::fx {

namespace {

// A float as an integer, truncated; one beyond the integers (or not a number, 0) is held to
// the nearest: converting it as it is would be undefined.
int32_t TruncatedInt(float f) {
    if (!(f == f)) return 0;
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f < -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(f);
}

}  // namespace

float WordToFloat(D3DXPARAMETER_TYPE type, uint32_t w) {
    if (type == D3DXPT_FLOAT) {
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
    return type == D3DXPT_BOOL ? (w ? 1.0f : 0.0f) : static_cast<float>(static_cast<int32_t>(w));
}

uint32_t FloatToWord(D3DXPARAMETER_TYPE type, float f) {
    if (type == D3DXPT_FLOAT) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return w;
    }
    if (type == D3DXPT_BOOL) return f != 0.0f;
    return static_cast<uint32_t>(TruncatedInt(f));
}

std::vector<float> FloatsOf(const Value& value) {
    std::vector<float> floats;
    floats.reserve(value.words.size());
    for (uint32_t w : value.words) floats.push_back(WordToFloat(value.type, w));
    return floats;
}

std::string FormatValue(const Value& value) {
    // The text of printf's %g, by the standard's own rule for a precision of 6, at a fraction of
    // printf's cost: the recording device formats every matrix it is given.
    std::string text;
    char number[32];
    for (float f : FloatsOf(value)) {
        const auto end = std::to_chars(number, number + sizeof number, static_cast<double>(f),
                                       std::chars_format::general, 6).ptr;
        if (!text.empty()) text += ", ";
        text.append(number, end);
    }
    return text;
}

void ApplyPass(IDirect3DDevice9* device, const Model& model, const PassValues& values,
               int32_t technique, int32_t passIndex, uint64_t since) {
    const Pass& pass = model.techniques[technique].passes[passIndex];
    auto changed = [&](int32_t p) { return p >= 0 && values.changed[p] > since; };
    auto apply = [&](const State& s, DWORD stage) {
        if (since && !changed(s.parameter)) return;
        if (s.kind == State::kTexture) {
            device->SetTexture(stage, values.textures[s.parameter][0]);
            return;
        }
        DWORD value = s.value;
        if (s.parameter >= 0) {
            const Value& v = values.values[s.parameter];
            value = v.type == D3DXPT_FLOAT
                        ? static_cast<DWORD>(TruncatedInt(WordToFloat(v.type, v.words[0])))
                        : v.words[0];
        }
        if (s.kind == State::kRender)
            device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(s.type), value);
        else
            device->SetSamplerState(stage, static_cast<D3DSAMPLERSTATETYPE>(s.type), value);
    };
    for (const State& s : pass.states) apply(s, s.stage);
    const std::vector<int32_t> stages = SamplerStages(model, pass);
    for (uint32_t p = 0; p < stages.size(); ++p)
        if (stages[p] >= 0)
            for (const State& s : model.parameters[p].samplerStates)
                apply(s, static_cast<DWORD>(stages[p]));
    for (int32_t shader : {pass.vertexShader, pass.pixelShader}) {
        if (shader < 0) continue;
        for (uint32_t p : model.shaders[shader].parameters) {
            const Parameter& parameter = model.parameters[p];
            if (parameter.registerSet != kVertexConstants &&
                parameter.registerSet != kPixelConstants)
                continue;
            if (since && !changed(static_cast<int32_t>(p))) continue;
            // Each row fills one register; missing columns are 0.
            const Value& v = values.values[p];
            const std::vector<float> f = FloatsOf(v);
            const uint32_t rows = v.rows * v.Count();
            std::vector<float> registers(size_t{rows} * 4, 0.0f);
            for (uint32_t r = 0; r < rows; ++r)
                for (uint32_t c = 0; c < v.columns; ++c)
                    registers[size_t{r} * 4 + c] = f[size_t{r} * v.columns + c];
            if (parameter.registerSet == kVertexConstants)
                device->SetVertexShaderConstantF(parameter.registerIndex, registers.data(), rows);
            else
                device->SetPixelShaderConstantF(parameter.registerIndex, registers.data(), rows);
        }
    }
}

}  // namespace kivo::d3d::fx

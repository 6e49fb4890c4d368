// What the shaders of an effect name, what each technique therefore uses, and the texture unit of
// each sampler a pass uses.
#include <cctype>
#include <set>
#include <map>

#include "platform/d3d9/D3DXEffectModel.h"

namespace kivo::d3d::fx {
namespace {

// The parameters whose names appear as identifiers in GLSL code (comments skipped).
std::vector<uint32_t> NamedParameters(const std::string& code,
                                      const std::map<std::string, uint32_t>& names) {
    std::set<uint32_t> named;
    size_t i = 0;
    while (i < code.size()) {
        if (code.compare(i, 2, "//") == 0) {
            i = code.find('\n', i);
            if (i == std::string::npos) break;
        } else if (code.compare(i, 2, "/*") == 0) {
            i = code.find("*/", i + 2);
            if (i == std::string::npos) break;
            i += 2;
        } else if (std::isalpha(static_cast<unsigned char>(code[i])) || code[i] == '_') {
            const size_t start = i;
            while (i < code.size() &&
                   (std::isalnum(static_cast<unsigned char>(code[i])) || code[i] == '_'))
                ++i;
            const auto found = names.find(code.substr(start, i - start));
            if (found != names.end()) named.insert(found->second);
        } else if (std::isdigit(static_cast<unsigned char>(code[i]))) {
            // 1e5, 0x1F, 2.0f: no identifier starts inside a number
            while (i < code.size() &&
                   (std::isalnum(static_cast<unsigned char>(code[i])) || code[i] == '.'))
                ++i;
        } else {
            ++i;
        }
    }
    return std::vector<uint32_t>(named.begin(), named.end());
}

// Whether GLSL has a uniform (or a row of the constant arrays) for the parameter in this shader.
bool UsableIn(const Parameter& p, const Shader& s) {
    const Value& v = p.value;
    if (v.type == D3DXPT_STRING || v.IsTexture()) return false;
    if (v.rows > 1 && (v.type != D3DXPT_FLOAT || v.columns == 1)) return false;
    if (p.registerSet == kVertexConstants) return !s.IsPixel();
    if (p.registerSet == kPixelConstants) return s.IsPixel();
    return true;
}

}  // namespace

bool UsesAreValid(const Model& model) {
    for (const Shader& s : model.shaders)
        for (uint32_t p : s.parameters)
            if (p >= model.parameters.size() || !UsableIn(model.parameters[p], s)) return false;
    return true;
}

bool NoteUses(Model* model, std::string* errors) {
    // A map, not a hash table: libFundara.so exports its own copy of that hash table's rehash,
    // which allocates from its pool, and this library would bind to it.
    std::map<std::string, uint32_t> names;
    for (uint32_t i = 0; i < model->parameters.size(); ++i) names.emplace(model->parameters[i].name, i);
    for (Shader& s : model->shaders) {
        s.parameters = NamedParameters(s.glsl, names);
        for (uint32_t p : s.parameters)
            if (!UsableIn(model->parameters[p], s)) {
                if (errors)
                    *errors += "shader " + s.name + ": cannot use parameter " +
                               model->parameters[p].name + " here\n";
                return false;
            }
    }
    for (Technique& t : model->techniques) {
        std::set<uint32_t> used;
        for (const Pass& pass : t.passes) {
            for (int32_t shader : {pass.vertexShader, pass.pixelShader})
                if (shader >= 0)
                    used.insert(model->shaders[shader].parameters.begin(),
                                model->shaders[shader].parameters.end());
            for (const State& state : pass.states)
                if (state.parameter >= 0) used.insert(static_cast<uint32_t>(state.parameter));
        }
        // A sampler also uses what its sampler_state names.
        for (uint32_t p : std::vector<uint32_t>(used.begin(), used.end()))
            for (const State& state : model->parameters[p].samplerStates)
                if (state.parameter >= 0) used.insert(static_cast<uint32_t>(state.parameter));
        t.usedParameters.assign(used.begin(), used.end());
    }
    return true;
}

std::vector<int32_t> SamplerStages(const Model& model, const Pass& pass) {
    std::vector<int32_t> stages(model.parameters.size(), -1);
    std::set<uint32_t> samplers;
    for (int32_t shader : {pass.vertexShader, pass.pixelShader})
        if (shader >= 0 && static_cast<size_t>(shader) < model.shaders.size())
            for (uint32_t p : model.shaders[shader].parameters)
                if (p < model.parameters.size() && model.parameters[p].value.IsSampler())
                    samplers.insert(p);
    std::set<int32_t> taken;
    for (uint32_t p : samplers)
        if (model.parameters[p].registerSet == kSamplerRegister) {
            stages[p] = static_cast<int32_t>(model.parameters[p].registerIndex);
            taken.insert(stages[p]);
        }
    int32_t next = 0;
    for (uint32_t p : samplers) {
        if (stages[p] >= 0) continue;
        while (taken.count(next)) ++next;
        stages[p] = next;
        taken.insert(next);
    }
    return stages;
}

}  // namespace kivo::d3d::fx

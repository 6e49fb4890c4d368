// Technique groups from the annotations of effects: passes with their flags and light counts,
// parameters sorted by semantic group, samplers, profile level, validity and members.
#include <strings.h>

#include "engine/graphics3d/effect/SemanticTable.h"
#include "engine/graphics3d/effect/Shader.h"

namespace Farhollow {
namespace {

// The comparison ignores case, and a description without a name matches nothing.
bool Named(const D3DXPARAMETER_DESC& desc, const char* name) {
    return desc.Name && strcasecmp(desc.Name, name) == 0;
}

// The result of GetInt is not checked; value starts at 0 so that a read that stores nothing yields
// 0 rather than an indeterminate number.
int ReadInt(ID3DXEffect* effect, D3DXHANDLE handle) {
    int value = 0;
    effect->GetInt(handle, &value);
    return value;
}

// The text is copied into a std::string, so callers do not depend on how long the effect keeps its
// own. A failed read and a null pointer both give an empty string.
std::string ReadString(ID3DXEffect* effect, D3DXHANDLE handle) {
    const char* text = nullptr;
    return SUCCEEDED(effect->GetString(handle, &text)) && text ? std::string(text) : std::string();
}

// Adds to the group instead of replacing: a second "TechniqueGroup" annotation appends more
// members, while the last "ProfileLevel" wins. An annotation whose description cannot be read is
// skipped and the rest still count.
void ReadTechniqueAnnotations(ID3DXEffect* effect, D3DXHANDLE technique, UINT count,
                              TechniqueGroup* group) {
    for (UINT a = 0; a < count; ++a) {
        const D3DXHANDLE h = effect->GetAnnotation(technique, a);
        D3DXPARAMETER_DESC desc{};
        if (FAILED(effect->GetParameterDesc(h, &desc))) continue;
        if (Named(desc, "TechniqueGroup")) {
            // Elements is 0 for a plain string and the length for an array, so a single name gives
            // one member and an array of three gives three. The -1 is a placeholder that
            // ReadEffectAnnotations overwrites once all groups are in place.
            if (desc.Elements == 0) {
                group->members.push_back({ReadString(effect, h), -1});
                continue;
            }
            for (UINT i = 0; i < desc.Elements; ++i)
                group->members.push_back({ReadString(effect, effect->GetParameterElement(h, i)), -1});
        } else if (Named(desc, "ProfileLevel")) {
            group->profileLevel = static_cast<uint32_t>(ReadInt(effect, h));
        }
    }
}

// Fields without a matching annotation keep the values PassInfo was created with; nothing carries
// over from the previous pass, unlike the parameters below.
void ReadPassAnnotations(ID3DXEffect* effect, D3DXHANDLE pass, PassInfo* info) {
    D3DXPASS_DESC passDesc{};
    if (FAILED(effect->GetPassDesc(pass, &passDesc))) return;
    for (UINT a = 0; a < passDesc.Annotations; ++a) {
        const D3DXHANDLE h = effect->GetAnnotation(pass, a);
        D3DXPARAMETER_DESC desc{};
        if (FAILED(effect->GetParameterDesc(h, &desc))) continue;
        if (Named(desc, "PassFlags")) info->flags = ReadInt(effect, h);
        else if (Named(desc, "LightCountDirectional")) info->directionalLights = ReadInt(effect, h);
        else if (Named(desc, "LightCountPoint")) info->pointLights = ReadInt(effect, h);
        else if (Named(desc, "LightCountHemisphere")) info->hemisphereLights = ReadInt(effect, h);
        else if (Named(desc, "LightCountAmbient")) info->ambientLights = ReadInt(effect, h);
    }
}

// What the annotation reader keeps from one parameter to the next of a technique: a sampler
// without "SamplerID" or "TextureType", or a parameter without "ProgramType" or "RegisterID",
// takes the value the previous one left.
struct CarriedValues {
    // Before any annotation has been seen the carried numbers are 0, which differs from the -1
    // that ReadParameter stores for parameters with a semantic of their own.
    int samplerId = 0;
    std::string textureType;
    int programType = 0, registerId = 0;
};

// Files one parameter under the group's samplers or under one of its four binding lists. The order
// of calls matters, because each call may change what later ones inherit through carried: if one
// parameter has "RegisterID" 3 and the next annotated one has none, the second is bound with 3 as
// well.
void ReadParameter(ID3DXEffect* effect, D3DXHANDLE parameter, const D3DXPARAMETER_DESC& desc,
                   CarriedValues* carried, TechniqueGroup* group) {
    if (desc.Type == D3DXPT_SAMPLER) {
        SamplerBinding sampler;
        sampler.parameter = parameter;
        for (UINT a = 0; a < desc.Annotations; ++a) {
            const D3DXHANDLE h = effect->GetAnnotation(parameter, a);
            D3DXPARAMETER_DESC ad{};
            if (FAILED(effect->GetParameterDesc(h, &ad))) continue;
            if (Named(ad, "TextureFilter")) sampler.filter = ReadInt(effect, h);
            else if (Named(ad, "SamplerID")) carried->samplerId = ReadInt(effect, h);
            else if (Named(ad, "TextureType")) carried->textureType = ReadString(effect, h);
        }
        // Copied only after the loop, since the annotations may come in any order, and not moved,
        // since the next sampler may need the same values. The filter is not carried.
        sampler.samplerId = carried->samplerId;
        sampler.textureType = carried->textureType;
        group->samplers.push_back(std::move(sampler));
        return;
    }
    // A parameter with its own semantic keeps -1 for both numbers: its annotations are not read,
    // and the carried values stay as they were.
    int semanticId = 0, programType = -1, registerId = -1;
    if (desc.Semantic && *desc.Semantic) {
        semanticId = FindSemantic(desc.Semantic);
    } else {
        if (desc.Annotations == 0) return;
        for (UINT a = 0; a < desc.Annotations; ++a) {
            const D3DXHANDLE h = effect->GetAnnotation(parameter, a);
            D3DXPARAMETER_DESC ad{};
            if (FAILED(effect->GetParameterDesc(h, &ad))) continue;
            // Without a "Semantic" annotation, or with a name the table lacks, semanticId is 0 and
            // the switch below binds nothing. The other annotations still update the carried
            // values for the parameters that follow.
            if (Named(ad, "Semantic")) semanticId = FindSemantic(ReadString(effect, h).c_str());
            else if (Named(ad, "ProgramType")) carried->programType = ReadInt(effect, h);
            else if (Named(ad, "RegisterID") || Named(ad, "nSampler"))
                carried->registerId = ReadInt(effect, h);
        }
        programType = carried->programType;
        registerId = carried->registerId;
    }
    const ParameterBinding binding{semanticId, parameter, static_cast<int>(desc.Elements),
                                   programType, registerId};
    switch (GetSemanticCategory(semanticId)) {
        case SemanticCategory_Transform: group->transformBindings.push_back(binding); break;
        case SemanticCategory_Material: group->materialBindings.push_back(binding); break;
        case SemanticCategory_Light: group->lightBindings.push_back(binding); break;
        case SemanticCategory_Object: group->objectBindings.push_back(binding); break;
        default: break;  // not in the table: not bound
    }
}

// Builds the group of one technique: name and annotations first, then passes in order, then the
// parameters. If the technique's description cannot be read, the group comes back with only its
// effect index and handle set, and the caller still adds it.
TechniqueGroup ReadGroup(ID3DXEffect* effect, int effectIndex, UINT techniqueIndex,
                         const D3DXEFFECT_DESC& effectDesc) {
    TechniqueGroup group;
    group.effectIndex = effectIndex;
    group.technique = effect->GetTechnique(techniqueIndex);
    D3DXTECHNIQUE_DESC desc{};
    if (FAILED(effect->GetTechniqueDesc(group.technique, &desc))) return group;
    group.name = desc.Name ? desc.Name : "";
    ReadTechniqueAnnotations(effect, group.technique, desc.Annotations, &group);
    for (UINT p = 0; p < desc.Passes; ++p) {
        PassInfo info;
        info.pass = effect->GetPass(group.technique, p);
        info.index = static_cast<int>(p);
        ReadPassAnnotations(effect, info.pass, &info);
        group.passes.push_back(info);
    }
    // Fresh for each technique, so nothing leaks from one to the next. Parameters the technique
    // does not use are skipped before they can change it, so the same parameter may inherit
    // different values in two techniques.
    CarriedValues carried;
    for (UINT i = 0; i < effectDesc.Parameters; ++i) {
        const D3DXHANDLE parameter = effect->GetParameter(nullptr, i);
        if (!effect->IsParameterUsed(parameter, group.technique)) continue;
        D3DXPARAMETER_DESC pd{};
        if (FAILED(effect->GetParameterDesc(parameter, &pd))) continue;
        ReadParameter(effect, parameter, pd, &carried, &group);
    }
    // A technique that fails validation is kept and only marked, with its passes and bindings
    // filled in.
    group.valid = SUCCEEDED(effect->ValidateTechnique(group.technique));
    return group;
}

}  // namespace

// May be called again after more effects were appended: entries already read are skipped, and new
// groups go behind the existing ones, so earlier group indices stay valid.
bool ReadEffectAnnotations(Shader* shader) {
    std::vector<TechniqueGroup> added;
    for (size_t e = 0; e < shader->effects_.size(); ++e) {
        Shader::EffectEntry& entry = shader->effects_[e];
        if (entry.annotationsRead) continue;
        D3DXEFFECT_DESC desc{};
        if (SUCCEEDED(entry.effect->GetDesc(&desc)))
            for (UINT t = 0; t < desc.Techniques; ++t)
                added.push_back(ReadGroup(entry.effect, static_cast<int>(e), t, desc));
        // Set even when GetDesc failed, so such an effect adds no groups and is not tried again.
        entry.annotationsRead = true;
    }
    for (TechniqueGroup& group : added) shader->techniqueGroups_.push_back(std::move(group));
    // Runs over old and new groups alike, and only after the append, because a member may name a
    // technique from another effect or one that comes later.
    for (TechniqueGroup& group : shader->techniqueGroups_)
        for (TechniqueGroupMember& member : group.members)
            member.groupIndex = shader->FindTechniqueGroup(member.techniqueName.c_str());
    return true;
}

}  // namespace Farhollow

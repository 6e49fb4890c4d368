// The shader resource: loaded effects and the technique groups read from their annotations.
//
// Effects are appended in load order (their position is the effect index) by
// LoadCompiledEffect; ReadEffectAnnotations turns every technique of the effects not read yet
// into a technique group. Groups are selected, begun and ended one at a time. Around a device
// reset the render device calls Invalidate (OnLostDevice on every effect) and Restore
// (OnResetDevice). Release at reference count 0 releases the effects but keeps the groups; from
// then on selecting or beginning a group answers E_FAIL.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/graphics3d/TessarineApi.h"
#include "engine/graphics3d/render/Resource.h"
#include "platform/d3d9/d3dx9.h"

namespace Farhollow {

enum PassFlags : int {
    PassFlag_ZFill = 0x01,                 // depth-fill and occlusion-test pass
    PassFlag_AfterZFill = 0x02,            // follows a depth-fill pass
    PassFlag_SplitPointLights = 0x04,      // point lights beyond the count go to further draws
    PassFlag_NoHemisphereLight = 0x08,     // for materials without the hemisphere light
    PassFlag_Opacity = 0x10,               // allowed in the opacity phase
    PassFlag_Transparency = 0x20,          // allowed in the transparency phase
    PassFlag_AdditiveTransparency = 0x40,  // allowed in the additive transparency phase
};

struct PassInfo {
    D3DXHANDLE pass = nullptr;
    int index = 0;
    int flags = 0;  // PassFlags
    int ambientLights = 0, directionalLights = 0, hemisphereLights = 0, pointLights = 0;
};

struct ParameterBinding {
    int semanticId = 0;  // 1 to 73 (SemanticTable.h)
    D3DXHANDLE parameter = nullptr;
    int elements = 0;      // array element count, 0 when not an array
    int programType = -1;  // -1 for a parameter with its own semantic
    int registerId = -1;
};

struct SamplerBinding {
    int samplerId = 0;  // the sampler stage
    D3DXHANDLE parameter = nullptr;
    int filter = 2;
    // The material map whose address modes the sampler takes ("ColorMap", "NormalMap" ...).
    std::string textureType;
};

struct TechniqueGroupMember {
    std::string techniqueName;
    int groupIndex = -1;  // the group of that name in the same shader, -1 when none
};

struct TechniqueGroup {
    int effectIndex = 0;
    D3DXHANDLE technique = nullptr;
    std::vector<PassInfo> passes;
    std::vector<ParameterBinding> transformBindings, materialBindings, lightBindings,
        objectBindings;
    std::vector<SamplerBinding> samplers;
    std::string name;
    uint32_t profileLevel = 0;
    bool valid = false;  // the device validated the technique when it was read
    std::vector<TechniqueGroupMember> members;
};

class TESSARINE_API Shader final : public Resource {
  public:
    struct EffectEntry {
        ID3DXEffect* effect;  // one reference owned
        bool annotationsRead;
    };

    // Registers with the owner; no effects, no groups, no current group.
    explicit Shader(RenderDevice* owner);
    // Releases every effect and leaves the owner's list.
    ~Shader();

    // At 0 ends a begun technique and releases every effect; the groups stay. The new count.
    int Release() override;
    void Restore() override;
    void Invalidate() override;

    // Takes over the caller's reference; annotations not read yet.
    void AppendEffect(ID3DXEffect* effect);

    // First group whose name equals name without regard to case; -1 when none.
    int FindTechniqueGroup(const char* name) const;
    // The group that draws group index at this profile level (through its members when it has
    // any, the first usable one), or -1.
    int ResolveTechniqueGroup(int index, unsigned profileLevel) const;
    // The group's profile level is not above the given one and the device validated it.
    bool IsTechniqueGroupUsable(int index, unsigned profileLevel) const;
    // Ends a begun technique, makes the group (or its first valid member) current and sets its
    // technique. E_FAIL for an index out of range (then no group is current), a group without a
    // valid stand-in, or a group whose effect was released.
    HRESULT SelectTechniqueGroup(int index);
    // Begins the current group's technique without saving states; E_FAIL without one.
    HRESULT BeginTechnique();
    void EndTechnique();
    static uint32_t GetPassCount(const TechniqueGroup& group);

    uint32_t GetEffectCount() const;
    const EffectEntry& GetEffectEntry(uint32_t index) const;
    uint32_t GetTechniqueGroupCount() const;
    const TechniqueGroup& GetTechniqueGroup(uint32_t index) const;
    int GetCurrentGroup() const { return currentGroup_; }
    bool IsActive() const { return active_; }

  private:
    friend TESSARINE_API bool ReadEffectAnnotations(Shader* shader);

    void ReleaseEffects();
    bool ValidIndex(int index) const;
    HRESULT SetGroupTechnique(int index);

    std::vector<EffectEntry> effects_;
    std::vector<TechniqueGroup> techniqueGroups_;
    int currentGroup_ = -1;
    bool active_ = false;
};

// Builds the groups of every effect not read yet, appends them, marks those effects read and
// resolves the members of all groups by name. Always true.
TESSARINE_API bool ReadEffectAnnotations(Shader* shader);

}  // namespace Farhollow

// The shader resource's life and the selection of technique groups.
#include "engine/graphics3d/effect/Shader.h"

#include <strings.h>

namespace Farhollow {

// Keeps a list of D3DX effects and a list of technique groups that point into it by effect index,
// and drives one group at a time. SelectTechniqueGroup picks the group and sets its technique,
// BeginTechnique starts it and EndTechnique closes it; the first two also end one that is still
// begun. currentGroup_ and active_ carry that state between calls. Groups outlive the effects, so
// the effect index is checked against the list before a technique is set, begun or ended.
Shader::Shader(RenderDevice* owner) : Resource(owner, "Shader") {}

Shader::~Shader() { ReleaseEffects(); }

void Shader::ReleaseEffects() {
    // Ending needs the effect and its list entry, so it comes before the references go and the
    // list is emptied.
    if (active_) EndTechnique();
    for (EffectEntry& entry : effects_)
        if (entry.effect) entry.effect->Release();
    effects_.clear();
}

int Shader::Release() {
    // The count stops at 0, so a further call does not release again.
    if (referenceCount_ > 0 && --referenceCount_ == 0) ReleaseEffects();
    return referenceCount_;
}

void Shader::Restore() {
    for (EffectEntry& entry : effects_) entry.effect->OnResetDevice();
}

void Shader::Invalidate() {
    for (EffectEntry& entry : effects_) entry.effect->OnLostDevice();
}

void Shader::AppendEffect(ID3DXEffect* effect) { effects_.push_back({effect, false}); }

uint32_t Shader::GetEffectCount() const { return static_cast<uint32_t>(effects_.size()); }
const Shader::EffectEntry& Shader::GetEffectEntry(uint32_t index) const { return effects_[index]; }
uint32_t Shader::GetTechniqueGroupCount() const {
    return static_cast<uint32_t>(techniqueGroups_.size());
}
const TechniqueGroup& Shader::GetTechniqueGroup(uint32_t index) const {
    return techniqueGroups_[index];
}
uint32_t Shader::GetPassCount(const TechniqueGroup& group) {
    return static_cast<uint32_t>(group.passes.size());
}

bool Shader::ValidIndex(int index) const {
    return index >= 0 && static_cast<size_t>(index) < techniqueGroups_.size();
}

int Shader::FindTechniqueGroup(const char* name) const {
    if (!name) return -1;
    for (size_t i = 0; i < techniqueGroups_.size(); ++i)
        if (strcasecmp(techniqueGroups_[i].name.c_str(), name) == 0) return static_cast<int>(i);
    return -1;
}

bool Shader::IsTechniqueGroupUsable(int index, unsigned profileLevel) const {
    return ValidIndex(index) && techniqueGroups_[index].profileLevel <= profileLevel &&
           techniqueGroups_[index].valid;
}

int Shader::ResolveTechniqueGroup(int index, unsigned profileLevel) const {
    if (!ValidIndex(index)) return -1;
    const TechniqueGroup& group = techniqueGroups_[index];
    // A group with members never answers with itself. With members 4 (level 3) and 7 (level 2),
    // both valid, profile level 2 passes over 4 and returns 7.
    if (group.members.empty()) return IsTechniqueGroupUsable(index, profileLevel) ? index : -1;
    // Members stand for the group as the techniques they are, never through their own members.
    for (const TechniqueGroupMember& member : group.members)
        if (member.groupIndex != -1 && IsTechniqueGroupUsable(member.groupIndex, profileLevel))
            return member.groupIndex;
    return -1;
}

HRESULT Shader::SetGroupTechnique(int index) {
    const TechniqueGroup& group = techniqueGroups_[index];
    // The effects of a released shader are gone while its groups stay.
    if (group.effectIndex < 0 || static_cast<size_t>(group.effectIndex) >= effects_.size())
        return E_FAIL;
    currentGroup_ = index;
    return effects_[group.effectIndex].effect->SetTechnique(group.technique);
}

HRESULT Shader::SelectTechniqueGroup(int index) {
    // EndTechnique finds the effect through currentGroup_, so it must run before that index
    // changes.
    if (active_) EndTechnique();
    if (!ValidIndex(index)) {
        currentGroup_ = -1;
        return E_FAIL;
    }
    const TechniqueGroup& group = techniqueGroups_[index];
    if (!group.members.empty()) {
        // The profile level is not considered here: a valid stand-in is enough.
        for (const TechniqueGroupMember& member : group.members)
            if (member.groupIndex != -1 && techniqueGroups_[member.groupIndex].valid)
                return SetGroupTechnique(member.groupIndex);
        // The group selected before stays current here, unlike after an index out of range.
        return E_FAIL;
    }
    if (!group.valid) return E_FAIL;
    return SetGroupTechnique(index);
}

HRESULT Shader::BeginTechnique() {
    if (active_) EndTechnique();
    if (currentGroup_ == -1) return E_FAIL;
    const TechniqueGroup& group = techniqueGroups_[currentGroup_];
    // Once the effects are released the list is empty and no index passes.
    if (static_cast<size_t>(group.effectIndex) >= effects_.size()) return E_FAIL;
    active_ = true;
    UINT passes = 0;
    // No state is saved, so End restores none: later drawing must set the states it depends on.
    // The pass count is dropped, as group.passes already lists the passes.
    return effects_[group.effectIndex].effect->Begin(
        &passes, D3DXFX_DONOTSAVESTATE | D3DXFX_DONOTSAVESHADERSTATE);
}

void Shader::EndTechnique() {
    if (!active_) return;
    active_ = false;
    const TechniqueGroup& group = techniqueGroups_[currentGroup_];
    if (static_cast<size_t>(group.effectIndex) < effects_.size())
        effects_[group.effectIndex].effect->End();
}

}  // namespace Farhollow

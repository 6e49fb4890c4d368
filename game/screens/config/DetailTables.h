// The graphics options of the Video page as the page table describes them: which rows exist
// (their requirement, the engine parameter they test, the Ultra level) and how the game's chosen
// levels become engine options. The engine is reached through EngineOptions, so these rules run
// the same on the 3D core and on a stand-in that refuses what a device would accept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/table/IdxRead.h"
#include "game/core/IdMap.h"

namespace kivo::game::zu_config {

// The option calls of the 3D engine the configuration screen makes.
class EngineOptions {
  public:
    virtual ~EngineOptions() = default;
    // The values the device allows, in the engine's order; empty for an unknown option.
    virtual std::vector<std::string> GetValidParameters(const std::string& option) = 0;
    // Empty when the option is unknown or has no value yet.
    virtual std::string GetCurrentParameter(const std::string& option) = 0;
    // Negative when the value is refused.
    virtual long SetOptionParameter(const std::string& option, const std::string& value) = 0;
    virtual long ApplyOptions() = 0;
};

// The only section names of "DETAILS" that make a row; each is also its setting's name.
extern const char* const kDetailRowNames[7];
bool IsDetailRowName(const char* name);

// The section names "DETAILS" lists, in index order (empty without the section).
std::vector<std::string> ListDetailSections(const CIdxRead& pageTable);

// Whether some value of the comma-separated list is among valid.
bool AnyValid(const char* list, const std::vector<std::string>& valid);

// Whether the row section `name` may exist: its REQUIREMENT ("Setting:number", number read as C
// strtoul base 0, compared signed) against the edited settings (a missing setting is inserted as
// 0), then its TEST value among the valid parameters of its OPTION. Leaves `name` the current
// section.
bool CheckDetailRequirement(const CIdxRead& pageTable, IdMap& edit, EngineOptions& engine,
                            const char* name);
// As above, and false while the Ultra choice is off for a row marked ULTRA.
bool CheckDetailAvailable(const CIdxRead& pageTable, IdMap& edit, EngineOptions& engine,
                          const char* name);
// Whether every row marked with a non-empty ULTRA passes its requirement.
bool AnyUltraAvailable(const CIdxRead& pageTable, IdMap& edit, EngineOptions& engine);

// Sets each row's OPTION to the first parameter of its level's list (the live setting of the
// row's name) that the engine takes, then "Max Anisotropy" from the configuration file's
// SCREEN_SLG / MAX_ANISOTROPY, lowered one by one until taken (not below 0), then applies.
void ApplyDetailOptions(const CIdxRead& pageTable, const IdMap& live, const CIdxRead& config,
                        EngineOptions& engine);

}  // namespace kivo::game::zu_config

// Start-up steps that belong to screens built apart from the application core: the configuration
// pages' defaults and voice check, and the quick-save slot. Each screen's library registers its
// step; a step without a hook is left out (built-in setting defaults, voice left as stored, no
// quick save read).
#pragma once

#include <string>

#include "engine/base/table/IdxRead.h"

namespace kivo::game {

class GameFrame;

struct StartupHooks {
    // After the system data file could not be read: apply the pages' "Def_General" and
    // "Def_Video" defaults over the built-in ones.
    void (*loadDefaults)(GameFrame& frame) = nullptr;
    // Reads the quick-save file (folder + the base table's "QSAVE") into the quick-save slot.
    void (*loadQuickSave)(GameFrame& frame, const std::string& file) = nullptr;
    // Whether voice data is present for this base table and folder.
    bool (*isVoiceAvailable)(const CIdxRead& base, const std::string& folder) = nullptr;
};

void SetStartupHooks(const StartupHooks& hooks);
const StartupHooks& GetStartupHooks();

}  // namespace kivo::game

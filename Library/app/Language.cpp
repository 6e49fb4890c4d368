/*
 * Keeps the interface language identifier in one process-wide atomic, loads it from the settings
 * file and writes it back when it is set. InitializeLanguage and SetLanguageID resolve the
 * settings path and hand over to the variants that take one.
 */
#include "Library/app/Language.h"

#include <atomic>

#include "Library/app/IniFileEx.h"
#include "Library/app/ProgramFiles.h"
#include "platform/win32/Locale.h"

namespace {

std::atomic<uint16_t> gLanguageID{0};

}  // namespace

void InitializeLanguageFrom(const std::string& settingsFileName) {
    try {
        TMemIniFileEx ini(settingsFileName);
        // The cast keeps the low 16 bits, so a stored 65537 becomes 1.
        const auto id = static_cast<uint16_t>(ini.ReadInteger("System", "LanguageID", 0));
        gLanguageID = id;
        SetThreadLocale(id);
    } catch (const std::exception&) {
        // A settings file that cannot be read leaves the built-in language.
    }
}

void InitializeLanguage() {
    try {
        InitializeLanguageFrom(GetProgramSideFileName(".ini"));
    } catch (const std::exception&) {
    }
}

uint16_t GetLanguageID() { return gLanguageID; }

void SetLanguageIDIn(const std::string& settingsFileName, uint16_t id) {
    // Set before the file is touched, so GetLanguageID returns the new value even when saving
    // fails.
    gLanguageID = id;
    try {
        TMemIniFileEx ini(settingsFileName);
        ini.WriteInteger("System", "LanguageID", id);
        ini.UpdateFile();
    } catch (const std::exception&) {
    }
}

void SetLanguageID(uint16_t id) {
    std::string fileName;
    try {
        fileName = GetProgramSideFileName(".ini");
    } catch (const std::exception&) {
        // Without a settings path the choice still holds for this run, but is not saved.
        gLanguageID = id;
        return;
    }
    SetLanguageIDIn(fileName, id);
}

bool ResetThreadLocale() { return SetThreadLocale(GetThreadLocale()) != FALSE; }

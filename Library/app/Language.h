// The interface language: a 16-bit language identifier kept as LanguageID in section System of
// the settings file, applied as the thread locale (and so as the resource-string language) before
// any window is created. 0 means that none was chosen.
#pragma once

#include <cstdint>
#include <string>

// Reads LanguageID from the settings file (GetProgramSideFileName(".ini")) and passes it to
// SetThreadLocale. Any failure (no file, unreadable value) is ignored: the identifier stays 0
// and the locale unchanged. The program calls this first thing in its main routine.
void InitializeLanguage();
// The same from a given settings file.
void InitializeLanguageFrom(const std::string& settingsFileName);

uint16_t GetLanguageID();
// Keeps id and writes it into the settings file at once; errors are ignored. The language takes
// effect at the next start.
void SetLanguageID(uint16_t id);
void SetLanguageIDIn(const std::string& settingsFileName, uint16_t id);
// SetThreadLocale(GetThreadLocale()); true when it succeeded.
bool ResetThreadLocale();

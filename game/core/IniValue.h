// Rewriting one value of the configuration file in place: the text around the value, comments and
// letter case included, stays as it was. Sections are "[name]" lines (matched case-sensitively),
// keys "name = value" lines; a value is either a double-quoted text (up to the next quote not
// escaped by a backslash, both quotes included) or runs to the first blank, tab, line break, ';'
// or '/'. The new value is written as given. Nothing is written when the value is unchanged.
//
// Codes: 0; LoadToCMem's code when the file cannot be read; 0xF1FFFFFF section or key missing
// (file unchanged); 0x41FFFFFD the file cannot be written (the old file stays).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kivo::game {

uint32_t WriteIniValue(const char* file, const char* section, const char* key, const char* value);
uint32_t WriteIniInt(const char* file, const char* section, const char* key, int value);

// The text with the value replaced, or nothing when the section or key is missing. For tests and
// for WriteIniValue.
std::optional<std::string> ReplaceIniValue(const std::string& text, const std::string& section,
                                           const std::string& key, const std::string& value);

}  // namespace kivo::game

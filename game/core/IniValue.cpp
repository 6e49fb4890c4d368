/*
 * Replaces one value in a configuration text by finding the section, then the key at the start of
 * a line, then the extent of the old value. The search works on a string and touches no file;
 * WriteIniValue loads the file, runs the search and writes the whole text back if it changed.
 */
#include "game/core/IniValue.h"

#include <string>

#include "engine/base/archive/FileAccess.h"
#include "game/core/FileWrite.h"
#include "game/core/SaveFiles.h"
#include "platform/kivo/GameNames.h"

namespace kivo::game {

namespace {
bool IsSpace(char c) { return c == '\r' || c == '\n' || c == '\t' || c == ' '; }
bool EndsUnquoted(char c) { return IsSpace(c) || c == ';' || c == '/'; }
}  // namespace

std::optional<std::string> ReplaceIniValue(const std::string& text, const std::string& section,
                                           const std::string& key, const std::string& value) {
    // An empty key would compare equal at every line.
    if (key.empty()) return std::nullopt;
    const std::string header = "[" + section + "]";
    const size_t sectionAt = text.find(header);
    if (sectionAt == std::string::npos) return std::nullopt;
    // The section runs to the next '[' or, for the last section, to the end of the text.
    size_t sectionEnd = text.find('[', sectionAt + header.size());
    if (sectionEnd == std::string::npos) sectionEnd = text.size();

    // The header's own line is skipped first: keys start on the lines after it.
    size_t pos = sectionAt;
    size_t valueAt = std::string::npos;
    for (;;) {
        const size_t lf = text.find('\n', pos);
        if (lf == std::string::npos) return std::nullopt;
        // Starting at the line break itself, this skips it together with blank lines and
        // indentation, so p lands on the next visible character.
        size_t p = lf;
        while (p < text.size() && IsSpace(text[p])) ++p;
        if (p >= sectionEnd) return std::nullopt;
        if (text.compare(p, key.size(), key) == 0) {
            size_t q = p + key.size();
            while (q < text.size() && IsSpace(text[q])) ++q;
            // Requiring '=' after the name keeps the key "Width" from matching a line "WidthMax =
            // 3".
            if (q < text.size() && text[q] == '=') {
                valueAt = q + 1;
                break;
            }
        }
        pos = lf + 1;
    }

    size_t begin = valueAt;
    while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    // With nothing but blanks up to the end of the text, the new value goes directly after '='.
    if (begin >= text.size()) begin = valueAt;
    size_t end = begin;
    if (begin < text.size() && text[begin] == '"') {
        end = begin + 1;
        while (end < text.size() && !(text[end] == '"' && text[end - 1] != '\\')) ++end;
        if (end < text.size()) ++end;  // the closing quote belongs to the value
    } else if (begin < text.size() && !EndsUnquoted(text[begin])) {
        // A line break or comment right after '=' is an empty value, not part of it.
        end = begin + 1;
        while (end < text.size() && !EndsUnquoted(text[end])) ++end;
    }
    std::string out = text;
    // For "size = 5 ; note" and the value 10, the range covers just the 5, giving "size = 10 ;
    // note". An empty old value has an empty range, so the new one is simply inserted.
    out.replace(begin, end - begin, value);
    return out;
}

uint32_t WriteIniValue(const char* file, const char* section, const char* key, const char* value) {
    if (!file || !section || !key || !value) return code::kBadArgument;
    CMem data;
    if (const uint32_t r = LoadToCMem(file, &data)) return r;
    // Built with an explicit size because the loaded bytes need not end in a zero.
    const std::string text(static_cast<const char*>(data.GetPtr()), data.GetSize());
    const std::optional<std::string> replaced = ReplaceIniValue(text, section, key, value);
    if (!replaced) return code::kBadArgument;
    if (*replaced == text) return 0;
    return ReplaceFile(ResolveGameName(file), replaced->data(), replaced->size())
               ? 0
               : code::kWriteFailed;
}

uint32_t WriteIniInt(const char* file, const char* section, const char* key, int value) {
    return WriteIniValue(file, section, key, std::to_string(value).c_str());
}

}  // namespace kivo::game

/*
 * Converts typed settings to and from text, and keeps an ini file in memory as an ordered list of
 * sections, each with its lines. The typed calls go through the virtual ReadString and
 * WriteString, so an ini class supplies only the string storage. In memory a key and its value
 * stay together as one "key=value" string, found by scanning the sections and then the lines. Text
 * comes in through SetStrings, which normalizes it, and leaves through GetStrings. Edits are lost
 * unless UpdateFile is called, since destruction does not save.
 */
#include "platform/vcl/IniFiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/vcl/IniFilesLocal.h"

using ini_detail::SameTextAscii;
using ini_detail::TrimView;

// ---- TCustomIniFile -------------------------------------------------------------------------

bool TCustomIniFile::SectionExists(std::string_view section) {
    TStringList names;
    ReadSections(names);
    return names.IndexOf(section) >= 0;
}

// Goes by the key names ReadSection lists, so a key with an empty value counts as present,
// although ReadInteger and ReadFloat would give the default for it.
bool TCustomIniFile::ValueExists(std::string_view section, std::string_view ident) {
    TStringList names;
    ReadSection(section, names);
    return names.IndexOf(ident) >= 0;
}

int32_t TCustomIniFile::ReadInteger(std::string_view section, std::string_view ident,
                                    int32_t defaultValue) {
    // Passing "" as the string default makes a missing key and an empty value look alike; both end
    // in defaultValue.
    return ini_detail::TextToInt32(ReadString(section, ident, ""), defaultValue);
}

void TCustomIniFile::WriteInteger(std::string_view section, std::string_view ident, int32_t value) {
    WriteString(section, ident, IntToStr(value));
}

bool TCustomIniFile::ReadBool(std::string_view section, std::string_view ident, bool defaultValue) {
    // The default travels through as 1 or 0. Text that is no integer, such as "true", gives the
    // default rather than true.
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
    WriteString(section, ident, value ? "1" : "0");
}

double TCustomIniFile::ReadFloat(std::string_view section, std::string_view ident,
                                 double defaultValue) {
    const std::string text = ReadString(section, ident, "");
    std::string_view s = TrimView(text);
    // std::from_chars takes a leading minus but no plus, so "+1.5" has to lose its sign first. A
    // lone "+" is then empty and gives the default.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return defaultValue;
    double value = 0;
    // from_chars ignores the locale: a settings file reads the same in every language.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole text must be used up: "1.5x" stops at the x and gives the default. So do "1e999",
    // which is out of range, and "inf" or "nan", which from_chars itself accepts.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value))
        return defaultValue;
    return value;
}

void TCustomIniFile::WriteFloat(std::string_view section, std::string_view ident, double value) {
    char buffer[64];
    // Without a format argument to_chars picks the shortest text that restores the value, 0.1
    // becoming "0.1". That needs far less than 64 characters.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    WriteString(section, ident, std::string_view(buffer, ec == std::errc() ? end - buffer : 0));
}

// ---- TMemIniFile ----------------------------------------------------------------------------

TMemIniFile::TMemIniFile(std::string fileName) : TCustomIniFile(std::move(fileName)) {
    struct stat st {};
    // Uses FileName() because the parameter has already been moved into the base. An empty name, a
    // missing file or a directory leaves the object with no sections instead of raising.
    if (!FileName().empty() && ::stat(FileName().c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        TStringList lines;
        lines.LoadFromFile(FileName());
        SetStrings(lines);
    }
}

// The pointer goes into sections_, so adding or erasing a section can invalidate it.
TMemIniFile::Section* TMemIniFile::FindSection(std::string_view name) {
    for (Section& s : sections_)
        if (SameTextAscii(s.name, name)) return &s;
    return nullptr;
}

// Looks before adding, which keeps section names unique ignoring case; EraseSection relies on that
// when it stops at the first match. The reference holds only until sections_ next changes.
TMemIniFile::Section& TMemIniFile::AddSection(std::string_view name) {
    if (Section* s = FindSection(name)) return *s;
    sections_.push_back(Section{std::string(name), {}});
    return sections_.back();
}

// Gives the position of the first line whose text before the first "=" matches, or -1. Lines
// without "=" are passed over. The key is compared untrimmed, since SetStrings has already removed
// the blanks around it.
int TMemIniFile::IndexOfKey(const Section& section, std::string_view ident) {
    for (size_t i = 0; i < section.lines.size(); ++i) {
        const std::string& line = section.lines[i];
        const size_t eq = line.find('=');
        if (eq != std::string::npos && SameTextAscii(std::string_view(line).substr(0, eq), ident))
            return static_cast<int>(i);
    }
    return -1;
}

std::string TMemIniFile::ReadString(std::string_view section, std::string_view ident,
                                    std::string_view defaultValue) {
    if (Section* s = FindSection(section)) {
        const int i = IndexOfKey(*s, ident);
        if (i >= 0) {
            const std::string& line = s->lines[static_cast<size_t>(i)];
            // IndexOfKey returns only lines that contain "=", so find succeeds here. Splitting at
            // the first one gives "b=c" for "a=b=c", and an empty string for "a=".
            return line.substr(line.find('=') + 1);
        }
    }
    return std::string(defaultValue);
}

void TMemIniFile::WriteString(std::string_view section, std::string_view ident,
                              std::string_view value) {
    std::string line(ident);
    line += '=';
    for (const char c : value) line += (c == '\r' || c == '\n') ? ' ' : c;
    // Creates the section if needed, so writing to an unknown section appends it at the end. An
    // existing key keeps its position among the lines.
    Section& s = AddSection(section);
    const int i = IndexOfKey(s, ident);
    if (i >= 0)
        s.lines[static_cast<size_t>(i)] = std::move(line);
    else
        s.lines.push_back(std::move(line));
}

void TMemIniFile::ReadSection(std::string_view section, TStringList& names) {
    names.Clear();
    if (Section* s = FindSection(section)) {
        for (const std::string& line : s->lines) {
            const size_t eq = line.find('=');
            // A key that occurs twice in the section is listed twice, while ReadString sees only
            // the first.
            if (eq != std::string::npos) names.Add(line.substr(0, eq));
        }
    }
}

void TMemIniFile::ReadSections(TStringList& sections) {
    sections.Clear();
    for (const Section& s : sections_) sections.Add(s.name);
}

void TMemIniFile::ReadSectionValues(std::string_view section, TStringList& lines) {
    lines.Clear();
    if (Section* s = FindSection(section))
        for (const std::string& line : s->lines) lines.Add(line);
}

void TMemIniFile::EraseSection(std::string_view section) {
    for (auto it = sections_.begin(); it != sections_.end(); ++it) {
        if (SameTextAscii(it->name, section)) {
            sections_.erase(it);
            // Must leave at once: erase has invalidated the iterator the loop would advance.
            return;
        }
    }
}

void TMemIniFile::DeleteKey(std::string_view section, std::string_view ident) {
    if (Section* s = FindSection(section)) {
        const int i = IndexOfKey(*s, ident);
        // Removes only the first match, so a later duplicate of the key becomes the one ReadString
        // finds. The section stays even when its last line goes.
        if (i >= 0) s->lines.erase(s->lines.begin() + i);
    }
}

void TMemIniFile::Clear() { sections_.clear(); }

void TMemIniFile::GetStrings(TStringList& lines) const {
    lines.Clear();
    for (const Section& s : sections_) {
        lines.Add("[" + s.name + "]");
        for (const std::string& line : s.lines) lines.Add(line);
        // SetStrings drops blank lines, so these separators do not pile up over repeated loads and
        // saves.
        lines.Add("");
    }
}

void TMemIniFile::SetStrings(const TStringList& lines) {
    sections_.clear();
    // Points into sections_, which may reallocate when a section is added. It is set anew at each
    // header, the only place that adds one, so it does not go stale. While null, lines are
    // dropped.
    Section* current = nullptr;
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string_view s = TrimView(lines[i]);
        // Only a leading ";" marks a comment; in "a=1 ; note" the value is "1 ; note".
        if (s.empty() || s[0] == ';') continue;
        // "[ Video ]" opens "Video" and "[]" opens a section with an empty name. "[Video" without
        // the closing bracket is treated as an ordinary line.
        if (s.size() >= 2 && s.front() == '[' && s.back() == ']') {
            current = &AddSection(TrimView(s.substr(1, s.size() - 2)));
        } else if (current) {
            const size_t eq = s.find('=');
            if (eq == std::string_view::npos) {
                current->lines.emplace_back(s);
            } else {
                // Trims each side of the first "=" separately: "Width = 640" is stored as
                // "Width=640", the form IndexOfKey and ReadString expect.
                std::string line(TrimView(s.substr(0, eq)));
                line += '=';
                line += TrimView(s.substr(eq + 1));
                current->lines.push_back(std::move(line));
            }
        }
    }
}

void TMemIniFile::SetText(std::string_view text) {
    // The mark has to go before parsing, or the first line would not begin with "[" and its
    // section header would be missed.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    TStringList lines;
    lines.SetText(text);
    SetStrings(lines);
}

void TMemIniFile::UpdateFile() {
    TStringList lines;
    GetStrings(lines);
    // Has to come before SaveToFile, so that the line ends are the same on every platform.
    lines.SetLineBreak("\n");
    lines.SaveToFile(FileName());
}

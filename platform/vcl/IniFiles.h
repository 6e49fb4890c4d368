// The class library's ini files: the typed reading and writing shared by every ini class, and
// TMemIniFile, which holds a whole file in memory and writes it back on UpdateFile.
//
// Sections and keys compare ignoring ASCII case; the first spelling seen is kept. Files are UTF-8
// (a leading byte-order mark is skipped) and are written with "\n" line ends. Values are the text
// after the first "=" of a line, trimmed; a key that is present with an empty value reads as
// empty, not as the default.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/Classes.h"

// The typed layer over ReadString / WriteString that every ini class shares.
class TCustomIniFile {
  public:
    explicit TCustomIniFile(std::string fileName) : fileName_(std::move(fileName)) {}
    virtual ~TCustomIniFile() = default;
    TCustomIniFile(const TCustomIniFile&) = delete;
    TCustomIniFile& operator=(const TCustomIniFile&) = delete;

    const std::string& FileName() const { return fileName_; }

    virtual std::string ReadString(std::string_view section, std::string_view ident,
                                   std::string_view defaultValue) = 0;
    virtual void WriteString(std::string_view section, std::string_view ident,
                             std::string_view value) = 0;
    // Key names of a section, in file order; sections and their lines (name=value) likewise.
    // Each list is cleared first.
    virtual void ReadSection(std::string_view section, TStringList& names) = 0;
    virtual void ReadSections(TStringList& sections) = 0;
    virtual void ReadSectionValues(std::string_view section, TStringList& lines) = 0;
    virtual void EraseSection(std::string_view section) = 0;
    virtual void DeleteKey(std::string_view section, std::string_view ident) = 0;
    virtual void UpdateFile() = 0;

    bool SectionExists(std::string_view section);
    bool ValueExists(std::string_view section, std::string_view ident);

    // Decimal, "$hex" or "0xhex"; text that is no 32-bit integer gives the default.
    int32_t ReadInteger(std::string_view section, std::string_view ident, int32_t defaultValue);
    void WriteInteger(std::string_view section, std::string_view ident, int32_t value);
    // Any integer other than 0 is true; written as "1" or "0".
    bool ReadBool(std::string_view section, std::string_view ident, bool defaultValue);
    void WriteBool(std::string_view section, std::string_view ident, bool value);
    // "." is the decimal separator whatever the locale; written as the shortest text that reads
    // back to the same double. Text that is no number gives the default.
    double ReadFloat(std::string_view section, std::string_view ident, double defaultValue);
    void WriteFloat(std::string_view section, std::string_view ident, double value);

  private:
    std::string fileName_;
};

// The whole file in memory. The constructor reads it when it exists (an unreadable file raises
// EFOpenError); nothing is written until UpdateFile, which raises EFCreateError / EWriteError.
//
// Reading rules: lines are trimmed; blank lines and lines beginning with ";" are dropped; "[name]"
// starts a section (a repeated name continues the earlier one); lines before the first section
// are dropped; "key = value" is kept as "key=value"; a line without "=" is kept as it is and has
// no key.
class TMemIniFile : public TCustomIniFile {
  public:
    explicit TMemIniFile(std::string fileName);

    std::string ReadString(std::string_view section, std::string_view ident,
                           std::string_view defaultValue) override;
    // Line breaks inside a value become blanks: a value cannot add lines to the file.
    void WriteString(std::string_view section, std::string_view ident,
                     std::string_view value) override;
    void ReadSection(std::string_view section, TStringList& names) override;
    void ReadSections(TStringList& sections) override;
    void ReadSectionValues(std::string_view section, TStringList& lines) override;
    void EraseSection(std::string_view section) override;
    void DeleteKey(std::string_view section, std::string_view ident) override;
    void UpdateFile() override;

    void Clear();
    // The file's lines as UpdateFile writes them: "[section]", its lines, a blank line.
    void GetStrings(TStringList& lines) const;
    // Replaces the contents by the given lines, parsed as a file is.
    void SetStrings(const TStringList& lines);
    void SetText(std::string_view text);

  private:
    struct Section {
        std::string name;
        std::vector<std::string> lines;
    };
    Section* FindSection(std::string_view name);
    Section& AddSection(std::string_view name);
    static int IndexOfKey(const Section& section, std::string_view ident);

    std::vector<Section> sections_;
};

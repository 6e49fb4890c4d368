// The class library's registry classes over the registry calls of platform/win32/Registry.h:
// TRegistry (one open key at a time, typed values) and TRegIniFile, which reads and writes a key
// as if it were an ini file: sections are its subkeys, idents their values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/vcl/Classes.h"
#include "platform/win32/Registry.h"

VR_DECLARE_EXCEPTION(ERegistryException, Exception);

class TRegistry {
  public:
    TRegistry() = default;
    virtual ~TRegistry() { CloseKey(); }
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    HKEY RootKey() const { return rootKey_; }
    void SetRootKey(HKEY root);  // closes the open key
    HKEY CurrentKey() const { return currentKey_; }
    const std::string& CurrentPath() const { return currentPath_; }

    // A key beginning with "\" is taken from the root, any other from the open key (or the root
    // when none is open). False when it does not exist and canCreate is off, or on failure.
    bool OpenKey(std::string_view key, bool canCreate);
    bool OpenKeyReadOnly(std::string_view key);
    void CloseKey();
    bool KeyExists(std::string_view key);
    // Removes the key (relative as for OpenKey), with its subkeys and values.
    bool DeleteKey(std::string_view key);

    bool ValueExists(std::string_view name);
    bool DeleteValue(std::string_view name);
    // Value names of the open key in stored order; subkey names in name order.
    void GetValueNames(TStringList& names);
    void GetKeyNames(TStringList& names);

    // A missing value reads as empty text; a value of another type raises ERegistryException
    // "Invalid data type for '%s'". A failed write raises "Failed to set data for '%s'".
    std::string ReadString(std::string_view name);
    void WriteString(std::string_view name, std::string_view value);
    // A missing value raises "Invalid data type for '%s'", as any value that is no 32-bit number.
    int32_t ReadInteger(std::string_view name);
    void WriteInteger(std::string_view name, int32_t value);
    bool ReadBool(std::string_view name) { return ReadInteger(name) != 0; }
    void WriteBool(std::string_view name, bool value) { WriteInteger(name, value ? 1 : 0); }
    // The stored type of a value, or REG_NONE when missing.
    DWORD GetDataType(std::string_view name);

  private:
    HKEY OpenRelative(std::string_view key, bool create, std::string& path);

    HKEY rootKey_ = HKEY_CURRENT_USER;
    HKEY currentKey_ = nullptr;
    std::string currentPath_;
};

// A registry key used like an ini file. The constructor opens (creating it when missing) the key
// named fileName under the current user's root. Sections are subkeys of it; an empty section is
// the key itself. Values are stored as strings (integers as their decimal text, Booleans as "1"
// or "0"); reading also accepts numbers stored as 32-bit values. Reading never raises: missing or
// unreadable values give the default. Writes raise ERegistryException on failure.
class TRegIniFile : public TRegistry {
  public:
    explicit TRegIniFile(std::string fileName);

    const std::string& FileName() const { return fileName_; }

    using TRegistry::DeleteKey;
    using TRegistry::ReadBool;
    using TRegistry::ReadInteger;
    using TRegistry::ReadString;
    using TRegistry::WriteBool;
    using TRegistry::WriteInteger;
    using TRegistry::WriteString;

    std::string ReadString(std::string_view section, std::string_view ident,
                           std::string_view defaultValue);
    void WriteString(std::string_view section, std::string_view ident, std::string_view value);
    int32_t ReadInteger(std::string_view section, std::string_view ident, int32_t defaultValue);
    void WriteInteger(std::string_view section, std::string_view ident, int32_t value);
    bool ReadBool(std::string_view section, std::string_view ident, bool defaultValue);
    void WriteBool(std::string_view section, std::string_view ident, bool value);

    void ReadSection(std::string_view section, TStringList& names);
    void ReadSections(TStringList& sections);
    void ReadSectionValues(std::string_view section, TStringList& lines);
    void EraseSection(std::string_view section);
    void DeleteKey(std::string_view section, std::string_view ident);

  private:
    // Opens the section's key for the call; false when it is missing and create is off.
    bool OpenSection(std::string_view section, bool create, HKEY& key);

    std::string fileName_;
};

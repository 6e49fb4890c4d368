// The settings file classes of the encoder's interface: the in-memory ini file with quote
// stripping and hex-coded binary values, and the registry ini file used for the main window's key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/vcl/IniFiles.h"
#include "platform/vcl/Registry.h"

class TMemIniFileEx : public TMemIniFile {
  public:
    using TMemIniFile::TMemIniFile;

    // The stored value; when it begins and ends with a double quote, both are removed (a value
    // of one double quote becomes empty). The typed reads go through this too.
    std::string ReadString(std::string_view section, std::string_view ident,
                           std::string_view defaultValue) override;
    // Decodes the value two characters at a time as hexadecimal bytes into buffer, stopping at
    // the first pair that is not hexadecimal, after length / 2 pairs or when bufSize bytes are
    // stored; bytes after those are left as they were. Returns the bytes stored.
    int32_t ReadBinaryData(std::string_view section, std::string_view ident, void* buffer,
                           int32_t bufSize);
    // Writes count bytes as two upper-case hexadecimal digits each.
    void WriteBinaryData(std::string_view section, std::string_view ident, const void* buffer,
                         int32_t count);
};

class TRegIniFileEx : public TRegIniFile {
  public:
    using TRegIniFile::TRegIniFile;
};

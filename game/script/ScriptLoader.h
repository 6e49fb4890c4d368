// The compiled scenario: its index table (sections FILE and OFFSET keyed by script number) and a
// cache of the script files it names.
//
// A script file is the entries (prologues and instructions, 4-byte aligned), an offset table of N
// words and N, all little-endian. Files are checked when loaded: a size that is a multiple of 4,
// a table inside the file, every offset aligned and inside the entries; a script's OFFSET must be
// at most N and its prologue (two words before the first instruction) inside the file. A file that
// fails is not loadable (GetScript false) and is tried again next time. Script numbers above
// 0x7FFFFFFF are looked up by their 32-bit pattern.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/base/memory/CMem.h"
#include "engine/base/table/IdxRead.h"

namespace kivo::game {

struct LoadedScriptFile {
    CMem data;
    const uint32_t* table = nullptr;  // the file's offset table
    uint32_t count = 0;               // N
};

struct ScriptLocation {
    const uint8_t* codeBase = nullptr;  // first byte of the file
    size_t fileSize = 0;                // bytes up to the offset table (what operands may read)
    const uint32_t* table = nullptr;    // the script's window of the offset table
    uint32_t count = 0;                 // entries from the window's start to the table's end
};

class ScriptLoader : public CIdxRead {
  public:
    // Clears the cache and opens folder + table name; a separator is put between them unless the
    // folder ends in '\\', '/' or the archive separator '+'.
    bool Open(const std::string& folder, const std::string& tableName);
    bool GetScript(uint32_t scriptNumber, ScriptLocation& out);

    const std::string& Folder() const { return folder_; }
    size_t CachedFiles() const { return files_.size(); }

  private:
    std::string folder_;
    std::map<uint32_t, LoadedScriptFile> files_;
};

// Parses an unsigned base-36 number (0-9, a-z in either case); false for empty or bad text or
// a value beyond 32 bits.
bool ParseBase36(const char* text, uint32_t& out);

}  // namespace kivo::game

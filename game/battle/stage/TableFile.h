// TableFile: a table reader that the loader and the world keep by pointer and release through
// its virtual destructor. OpenFile answers whether the table is usable: a file that is missing,
// malformed or of a refused old binary form all count as not opened.
#pragma once

#include "engine/base/table/IdxRead.h"
#include "game/battle/actors/SlgObject.h"

namespace kivo::game {

class TableFile : public CIdxRead {
  public:
    TableFile() = default;
    ~TableFile() override = default;
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;

    // 1 when the table opened, else 0 (no exception).
    int OpenFile(const char* path);
    [[nodiscard]] bool IsOpen() const { return open_; }

  private:
    bool open_ = false;
};

// The same refusal rules for a reader on the stack.
int OpenTable(CIdxRead& table, const char* path);

}  // namespace kivo::game

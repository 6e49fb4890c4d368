// The registry's text store: parsing and writing one root's file, and the locked
// read-modify-replace cycle.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/Windows.h"

namespace reg_detail {

struct Value {
    std::string name;
    DWORD type = 0;
    std::vector<uint8_t> data;
};

struct Key {
    std::string path;  // "A\B\C", without leading or trailing "\"
    std::vector<Value> values;
};

struct Store {
    std::vector<Key> keys;

    Key* Find(std::string_view path);
    // True when the key was written or a key below it exists.
    bool Exists(std::string_view path) const;
    // Adds the key and every key above it that is missing; true when the key itself was new.
    bool Create(std::string_view path);
    // Direct subkey names, sorted ignoring case.
    std::vector<std::string> SubKeys(std::string_view path) const;
};

// "a\\b\" -> "a\b"; false for an invalid path ("[" or "]" or a control character in it).
bool NormalizePath(std::string_view path, std::string& out);
std::string JoinPath(std::string_view base, std::string_view sub);

// The text form. Unreadable lines are skipped, so a damaged file loses only what is damaged.
Store ParseStore(std::string_view text);
std::string FormatStore(const Store& store);

// Reads the root's file (missing: empty store).
DWORD ReadStore(const std::string& rootName, Store& store);
// Under the root's lock: reads the file, calls change, and when change returns ERROR_SUCCESS and
// reports a modification, replaces the file. Returns change's result or a file error.
DWORD ModifyStore(const std::string& rootName,
                  const std::function<DWORD(Store&, bool& modified)>& change);

}  // namespace reg_detail

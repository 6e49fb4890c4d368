// The listing logic of the save and load screen, apart from any window: which file is the
// newest, which file a save goes to, the text of a list row, the cut of a save's detail text and
// the layout records read from the screen table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "game/core/SaveFiles.h"

namespace kivo::game {

constexpr int kSaveFileCount = 100, kRowsPerPage = 10;
// The detail text is cut after this many bytes, never inside a double-byte character.
constexpr size_t kDetailCutBytes = 24;

struct SaveFileEntry {
    SaveTime time;
    int32_t icon = 0;  // header word 1 of the saved play: the route
    void* rowText = nullptr;
    void* rowIcon = nullptr;
    int32_t valid = 0;
};

// Five decimal numbers separated by commas, read from one table key.
struct SaveLayout {
    int x = 0, y = 0, step = 0, count = 0, font = 0;
};
// False (layout unchanged) unless text holds five numbers.
bool ParseSaveLayout(const char* text, SaveLayout& layout);

// Whether a comes before b: a empty and b valid, or both valid and a saved earlier.
bool SavedBefore(const SaveFileEntry& a, const SaveFileEntry& b);
// The newest valid file (ties keep the lower number), or -1 when none is valid.
int NewestFile(const SaveFileEntry* entries, int count);
// Where a save goes by default: the first empty file after the newest one up to the end of its
// page, else the first empty file of that page before it; -1 when the page is full. With no
// valid file at all, file 0.
int SaveTarget(const SaveFileEntry* entries, int count, int newest, int rows);

// "NN YYYY/MM/DD hh:mm" for a valid file, "NN ----/--/-- --:--" for an empty one.
std::string SaveRowText(int n, const SaveFileEntry& entry);

// The first byte of a double-byte character in code page 932.
bool IsLeadByte932(uint8_t byte);
// Splits text after `limit` bytes without splitting a double-byte character; the first part
// then holds limit + 1 bytes.
void CutDetailText(const std::string& text, size_t limit, std::string& first, std::string& rest);

}  // namespace kivo::game

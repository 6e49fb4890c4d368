/*
 * Orders save files by time, picks the default one and formats what the list shows. The functions
 * keep no state; NewestFile relies on SavedBefore, and its result is the newest argument of
 * SaveTarget.
 */
#include "game/screens/SaveList.h"

#include <cstdio>
#include <cstdlib>
#include <tuple>

namespace kivo::game {

namespace {

// The order of FILETIME for the calendar fields the file keeps (the day of the week, field 2,
// follows from the date and takes no part).
auto TimeKey(const SaveTime& t) {
    const uint16_t* f = t.fields;
    return std::make_tuple(f[0], f[1], f[3], f[4], f[5], f[6], f[7]);
}

}  // namespace

bool ParseSaveLayout(const char* text, SaveLayout& layout) {
    if (!text) return false;
    int values[5];
    // strtol skips blanks before a number, and the loop skips those before a comma, so "10 ,
    // 20,5,3,1" is accepted. Anything after the fifth number is ignored.
    const char* p = text;
    for (int i = 0; i < 5; ++i) {
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        if (end == p) return false;
        values[i] = static_cast<int>(v);
        p = end;
        while (*p == ' ' || *p == '\t') ++p;
        if (i < 4) {
            if (*p != ',') return false;
            ++p;
        }
    }
    layout = SaveLayout{values[0], values[1], values[2], values[3], values[4]};
    return true;
}

bool SavedBefore(const SaveFileEntry& a, const SaveFileEntry& b) {
    if (!b.valid) return false;
    if (!a.valid) return true;
    return TimeKey(a.time) < TimeKey(b.time);
}

int NewestFile(const SaveFileEntry* entries, int count) {
    // File 0 may be empty, but an empty entry counts as before any valid one, so the first valid
    // file replaces it.
    int best = 0;
    for (int i = 1; i < count; ++i)
        if (SavedBefore(entries[best], entries[i])) best = i;
    return count > 0 && entries[best].valid ? best : -1;
}

int SaveTarget(const SaveFileEntry* entries, int count, int newest, int rows) {
    if (newest < 0) return 0;
    // With newest 37 and 10 rows the page is 30 to 39: 38 and 39 are tried first, then 30 to 36.
    const int pageStart = newest / rows * rows;
    const int pageEnd = pageStart + rows < count ? pageStart + rows : count;
    for (int i = newest + 1; i < pageEnd; ++i)
        if (!entries[i].valid) return i;
    for (int i = pageStart; i < newest; ++i)
        if (!entries[i].valid) return i;
    return -1;
}

std::string SaveRowText(int n, const SaveFileEntry& entry) {
    char text[64];
    if (!entry.valid) {
        std::snprintf(text, sizeof text, "%02d ----/--/-- --:--", n);
    } else {
        const uint16_t* f = entry.time.fields;
        std::snprintf(text, sizeof text, "%02d %4d/%02d/%02d %02d:%02d", n, f[0], f[1], f[3],
                      f[4], f[5]);
    }
    return text;
}

bool IsLeadByte932(uint8_t byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

void CutDetailText(const std::string& text, size_t limit, std::string& first, std::string& rest) {
    // Steps by whole characters: with limit 24, a double-byte character starting at byte 23 moves
    // the cut to 25. A lone lead byte at the end can step past the text, hence the clamp.
    size_t i = 0;
    while (i < limit && i < text.size()) i += IsLeadByte932(static_cast<uint8_t>(text[i])) ? 2 : 1;
    if (i > text.size()) i = text.size();
    first = text.substr(0, i);
    rest = text.substr(i);
}

}  // namespace kivo::game

// The battle demo's two table files: the face set ("DemoFaceSet": a count in row 1, face picture
// names in rows 100 ..) and the demo table (speaker names in "Name", one section per event with
// its sound, its records and its event time). Both are index tables; the reader validates every
// count and text length, so truncated or corrupt tables give a clear failure or an empty row,
// never an overrun.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CIdxRead;
class CMem;

namespace kivo::game {

constexpr int kDemoEvents = 8;
constexpr size_t kDemoLineChars = 48;
// Section names of the events 0 .. 7.
extern const std::array<const char*, kDemoEvents> kDemoEventSections;

struct DemoRecord {
    uint16_t speakerId = 0xFFFF;  // 0xFFFF: nobody speaks (a narrator line)
    uint16_t faceIndex = 0;
    uint32_t voiceChannel = 0;
    std::string voiceFile = "NULL";
    float pitch = 0.0f, yaw = 0.0f;  // radians
    float distance = 0.0f;
    std::array<std::string, 4> lines;  // at most 48 characters each, name prefix included
    float holdTime = 0.0f, speakerTime = 0.0f;  // seconds
    uint32_t colour = 0xFF000000;
};

struct DemoEvent {
    std::string soundPath = "NULL";  // "NULL": no event sound
    float eventTime = 0.0f;          // seconds
    std::vector<DemoRecord> records;
};

struct DemoTables {
    std::vector<std::string> facePaths;  // "" for a missing row
    std::array<DemoEvent, kDemoEvents> events;
};

// Where the names of the tables point: each name becomes dataRoot + subdirectory + name.
struct DemoPathBase {
    std::string dataRoot;
    std::string faceDirectory;   // the HUD layout's "Message" subdirectory
    std::string soundDirectory;  // the HUD layout's "Paths" row 24
};

// Limits that keep a corrupt count from allocating without bound.
constexpr int32_t kMaxDemoFaces = 4096;
constexpr int32_t kMaxDemoRecords = 1024;

// Opens one of the demo's tables; the number of sections, 0 when it cannot be read. A table in
// one of the old binary forms counts as unreadable here instead of escaping as an exception.
int OpenDemoTable(CIdxRead* table, const char* path);
int OpenDemoTable(CIdxRead* table, const CMem& data);

// Reads both open tables. False when a section or a required row is missing (or a count is out
// of range); `missing` then names what was missing. Sections are left closed either way.
bool ReadDemoTables(const CIdxRead& faces, const CIdxRead& demo, const DemoPathBase& base,
                    DemoTables* out, std::string* missing);

// The "0x" and up to four hexadecimal digits of a speaker id; 0xFFFF when there are none.
[[nodiscard]] uint16_t ParseSpeakerId(const char* text);

}  // namespace kivo::game

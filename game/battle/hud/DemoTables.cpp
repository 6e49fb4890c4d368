/*
 * Turns the two index tables of the battle demo into plain structures with full paths, radians,
 * seconds and packed colours. OpenDemoTable opens a table, and ReadDemoTables then walks the
 * faces, the speaker names and the eight event sections in that order. Names come before events
 * because the text lines of each record are prefixed with them. Optional rows fall back to
 * defaults, while a missing required row or a count out of range ends the whole read.
 */
#include "game/battle/hud/DemoTables.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "engine/base/table/IdxRead.h"
#include "game/battle/world/BattleMath.h"

namespace kivo::game {

const std::array<const char*, kDemoEvents> kDemoEventSections = {
    "DEMO_START",  "DEMO_GENOCIDE", "DEMO_DESTROY",  "DEMO_DESTROY_NUM",
    "DEMO_ARRIVAL", "DEMO_PASSTIME", "DEMO_TIMEOVER", "DEMO_LOSE"};

namespace {

constexpr int kMaxNames = 32;

// A text row of at most `limit` characters; false when missing or longer.
bool ReadText(const CIdxRead& t, int row, size_t limit, std::string* out) {
    // Must hold limit + 1 characters; the largest limit passed here is 259, which needs 260.
    char buffer[272];
    if (t.GetStrFromIdx(row, buffer, static_cast<uint32_t>(limit + 1)) == 0) return false;
    *out = buffer;
    return true;
}

std::string DataPath(const DemoPathBase& base, const std::string& directory,
                     const std::string& name) {
    // The bit 0x20 folds letter case, so "Null" and "NULL" both give the bare marker with no
    // directory in front.
    if (name.size() == 4 && (name[0] | 0x20) == 'n' && (name[1] | 0x20) == 'u' &&
        (name[2] | 0x20) == 'l' && (name[3] | 0x20) == 'l') {
        return "NULL";
    }
    return base.dataRoot + directory + name;
}

std::string Joined(const std::string& name, const std::string& text) {
    std::string line = name + text;
    // A name of 15 characters and a text of 49 make 64, of which the last 16 are cut.
    if (line.size() > kDemoLineChars) line.resize(kDemoLineChars);
    return line;
}

bool Fail(std::string* missing, std::string what) {
    if (missing != nullptr) *missing = std::move(what);
    return false;
}

}  // namespace

int OpenDemoTable(CIdxRead* table, const char* path) {
    try {
        // Only std::logic_error and types derived from it become 0; others, such as
        // std::bad_alloc, still reach the caller.
        return table->Open(path);
    } catch (const std::logic_error&) {
        table->Close();
        return 0;
    }
}

int OpenDemoTable(CIdxRead* table, const CMem& data) {
    try {
        return table->Open(data);
    } catch (const std::logic_error&) {
        table->Close();
        return 0;
    }
}

uint16_t ParseSpeakerId(const char* text) {
    // The order of the tests matters: text[1] is read only once text[0] is known to be '0', so an
    // empty string is not read past its end.
    if (text == nullptr || text[0] != '0' || (text[1] | 0x20) != 'x') return 0xFFFF;
    uint32_t value = 0;
    int digits = 0;
    // Stops at the first character that is not a hexadecimal digit or after four digits: "0x1A2B3"
    // gives 0x1A2B.
    for (const char* p = text + 2; digits < 4 && std::isxdigit(static_cast<unsigned char>(*p)); ++p) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        value = value * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        ++digits;
    }
    return digits == 0 ? 0xFFFF : static_cast<uint16_t>(value);
}

// Both tables must be open already. The output is reset first, so after a failure it holds only
// what was read up to that point.
bool ReadDemoTables(const CIdxRead& faces, const CIdxRead& demo, const DemoPathBase& base,
                    DemoTables* out, std::string* missing) {
    *out = DemoTables{};
    if (faces.OpenSection("DemoFaceSet") == 0) return Fail(missing, "section DemoFaceSet");
    const int32_t faceCount = faces.GetIntFromIdx(1);
    if (faceCount < 0 || faceCount > kMaxDemoFaces) {
        faces.CloseSection();
        return Fail(missing, "a face count within 0 .. 4096");
    }
    out->facePaths.resize(static_cast<size_t>(faceCount));
    for (int32_t i = 0; i < faceCount; ++i) {
        std::string name;
        // A missing row keeps its empty slot, so the later faces stay at the index the records
        // use.
        if (ReadText(faces, 100 + i, 259, &name)) {
            out->facePaths[static_cast<size_t>(i)] = DataPath(base, base.faceDirectory, name);
        }
    }
    faces.CloseSection();

    if (demo.OpenSection("Name") == 0) return Fail(missing, "section Name");
    std::vector<std::string> names;
    for (int row = 0; row < kMaxNames; ++row) {
        std::string name;
        // The first missing row ends the list, so a name after a gap is not read.
        if (!ReadText(demo, row, 15, &name)) break;
        names.push_back(name);
    }
    demo.CloseSection();
    // Without names the lines have no prefix; an index past the names read takes name 1.
    auto nameOf = [&names](uint32_t index) -> std::string {
        // A negative index arrives here as a huge unsigned value and also takes name 1. With fewer
        // than two names, that falls through to an empty prefix.
        if (index >= names.size()) index = 1;
        return index < names.size() ? names[index] : std::string();
    };

    for (int e = 0; e < kDemoEvents; ++e) {
        const char* section = kDemoEventSections[e];
        if (demo.OpenSection(section) == 0) return Fail(missing, std::string("section ") + section);
        DemoEvent& event = out->events[e];
        std::string sound;
        event.soundPath = ReadText(demo, 1, 259, &sound) ? DataPath(base, base.soundDirectory, sound)
                                                         : "NULL";
        const int32_t count = demo.GetIntFromIdx(10);
        event.eventTime = static_cast<float>(demo.GetIntFromIdx(20)) * 0.001f;
        if (count < 0 || count > kMaxDemoRecords) {
            demo.CloseSection();
            return Fail(missing, std::string(section) + " record count within 0 .. 1024");
        }
        event.records.resize(static_cast<size_t>(count));
        for (int32_t j = 0; j < count; ++j) {
            DemoRecord& r = event.records[static_cast<size_t>(j)];
            // Each record owns ten rows: record 0 has 100 .. 109, record 2 has 120 .. 129.
            const int k = 100 + 10 * j;
            std::string text;
            // Closes the section before failing, so that an early exit leaves the table ready for
            // another OpenSection.
            auto required = [&](int n) {
                demo.CloseSection();
                return Fail(missing, std::string(section) + " row " + std::to_string(k + n));
            };
            if (!ReadText(demo, k, 15, &text)) return required(0);
            r.speakerId = ParseSpeakerId(text.c_str());
            int yaw = 0, pitch = 0, distance = 0;
            // sscanf may fill some values before it stops: "30,10" sets yaw and pitch but returns
            // 2, so all three go back to zero.
            if (ReadText(demo, k + 1, 259, &text) &&
                std::sscanf(text.c_str(), "%d,%d,%d", &yaw, &pitch, &distance) != 3) {
                yaw = pitch = distance = 0;
            }
            r.yaw = static_cast<float>(yaw) * kDegToRad;
            r.pitch = static_cast<float>(pitch) * kDegToRad;
            r.distance = static_cast<float>(distance);
            r.faceIndex = static_cast<uint16_t>(demo.GetIntFromIdx(k + 2));
            r.voiceFile = ReadText(demo, k + 3, 31, &text) ? text : "NULL";
            int red = 0, green = 0, blue = 0;
            if (!ReadText(demo, k + 4, 259, &text) ||
                std::sscanf(text.c_str(), "%d,%d,%d", &red, &green, &blue) != 3) {
                return required(4);
            }
            // Alpha is fixed at 0xFF and each channel keeps its low 8 bits: "255,128,0" gives
            // 0xFFFF8000.
            r.colour = 0xFF000000u + (static_cast<uint32_t>(red) & 0xFF) * 0x10000u +
                       (static_cast<uint32_t>(green) & 0xFF) * 0x100u +
                       (static_cast<uint32_t>(blue) & 0xFF);
            int hold = 0, speaker = 0, channel = 0, nameIndex = 1;
            // Read ahead of the text rows because the first line needs nameIndex. Times are in
            // milliseconds, so a hold of 1500 becomes 1.5 s.
            if (ReadText(demo, k + 9, 259, &text) &&
                std::sscanf(text.c_str(), "%d,%d,%d,%d", &hold, &speaker, &channel, &nameIndex) != 4) {
                hold = speaker = channel = 0;
                nameIndex = 1;
            }
            r.holdTime = static_cast<float>(hold) * 0.001f;
            r.speakerTime = static_cast<float>(speaker) * 0.001f;
            r.voiceChannel = static_cast<uint32_t>(channel);
            if (!ReadText(demo, k + 5, 49, &text)) return required(5);
            r.lines[0] = Joined(nameOf(static_cast<uint32_t>(nameIndex)), text);
            for (int n = 1; n < 4; ++n) {
                r.lines[n] = ReadText(demo, k + 5 + n, 49, &text) && !text.empty()
                                 ? Joined(names.empty() ? std::string() : names[0], text)
                                 : std::string();
            }
        }
        demo.CloseSection();
    }
    return true;
}

}  // namespace kivo::game

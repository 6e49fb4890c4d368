// Feeds arbitrary bytes to the ini reader and exercises every reading call on what it made.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/vcl/IniFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemIniFile ini("");
    ini.SetText(std::string(reinterpret_cast<const char*>(data), size));
    TStringList sections, names, lines;
    ini.ReadSections(sections);
    for (int i = 0; i < sections.Count(); ++i) {
        ini.ReadSection(sections[i], names);
        ini.ReadSectionValues(sections[i], lines);
        for (int j = 0; j < names.Count(); ++j) {
            ini.ReadString(sections[i], names[j], "");
            ini.ReadInteger(sections[i], names[j], 0);
            ini.ReadFloat(sections[i], names[j], 0);
        }
    }
    // What is written back must read back the same.
    ini.GetStrings(lines);
    TMemIniFile copy("");
    copy.SetStrings(lines);
    TStringList again;
    copy.GetStrings(again);
    if (again.Text() != lines.Text()) __builtin_trap();
    return 0;
}

// The system data file as an independent reader sees it: Python's zlib unpacks the container
// (size and CRC-32 checked) and a reader of its own parses the body.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "game/core/SaveFiles.h"
#include "game/core/Settings.h"

namespace kivo::game {
namespace {

std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0) out.append(buffer.data(), n);
    EXPECT_EQ(pclose(p), 0) << out;
    return out;
}

TEST(SystemDataInteropTest, PythonReadsWhatTheGameWrites) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kivo-sysdata-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string file = (dir / "system.dat").string();

    PersistentState s;
    Settings::SetDefaults(s.settings);
    Settings(s.settings)["SeVolume"] = 300;
    s.variables.FindOrInsert(0x10, 4);
    s.variables.FindOrInsert(0x08, 2);
    s.flags.Insert(kEventFlagBase + 7);
    s.heroineRecords.resize(2);
    InsertOrdered(s.heroineRecords[0].second, {1, 2, 3, 4});
    ASSERT_EQ(SaveSystemFile(file.c_str(), s), 0u);

    const std::string script = std::string(VR_SOURCE_DIR) + "/tests/game/core/read_system_data.py";
    const std::string out = RunCommand("python3 " + script + " " + file);
    // Defaults that are not zero (five of them) and the one changed here.
    EXPECT_EQ(out,
              "magic GBS0\n"
              "tags GSDAGSCB\n"
              "settings 45 0f4a7c0a=1 30e079ff=300 9473e384=1 96301e68=1 9a7aea41=1 f464a53c=32\n"
              "variables 00000008=2 00000010=4\n"
              "flags 80010007\n"
              "records 0/1 0/0\n");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kivo::game

// Rewriting single values of the configuration file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "game/core/IniValue.h"
#include "game/core/SaveFiles.h"

namespace kivo::game {
namespace {

// Checks how a single ini value is changed, first as text and then in a file. ReplaceIniValue
// returns the edited text, or nothing when the section or key is not found. WriteIniInt works on a
// file, leaves it alone when the value is already right, and reports a missing place as an error
// instead of adding it.
TEST(IniValueTest, ReplacesTheValueOfTheKeyInItsSection) {
    struct Case {
        const char* name;
        std::string text, section, key, value;
        std::optional<std::string> expected;
    };
    // Only the old value is exchanged; spacing and comments around it stay. It ends before a
    // comment or the line's end, so "CX = 800//x" becomes "CX = 9//x". In the quoted row the
    // escaped quote does not end the value, and the new one goes in without quotes.
    const Case cases[] = {
        {"plain", "[SCREEN_SLG]\r\nCX = 800\r\nCY = 600\r\n", "SCREEN_SLG", "CX", "1024",
         "[SCREEN_SLG]\r\nCX = 1024\r\nCY = 600\r\n"},
        {"longer key first", "[S]\nCXY = 5\nCX = 800\n", "S", "CX", "1",
         "[S]\nCXY = 5\nCX = 1\n"},
        {"comment kept", "[S]\n\tCX=800;wide\n", "S", "CX", "2", "[S]\n\tCX=2;wide\n"},
        {"slash ends", "[S]\nCX = 800//x\n", "S", "CX", "9", "[S]\nCX = 9//x\n"},
        {"quoted with escape", "[S]\nT = \"a\\\"b\" ; c\n", "S", "T", "x", "[S]\nT = x ; c\n"},
        {"end of text", "[S]\nCX = 800", "S", "CX", "7", "[S]\nCX = 7"},
        {"empty value", "[S]\nCX =\n", "S", "CX", "7", "[S]\nCX =7\n"},
        {"section case matters", "[s]\nCX = 1\n", "S", "CX", "7", std::nullopt},
        {"key in the next section", "[S]\nA = 1\n[T]\nCX = 1\n", "S", "CX", "7", std::nullopt},
        {"key without equals", "[S]\nCX 1\n", "S", "CX", "7", std::nullopt},
        {"no line after the header", "[S]", "S", "CX", "7", std::nullopt},
        {"second section", "[A]\nCX = 1\n[B]\nCX = 2\n", "B", "CX", "3",
         "[A]\nCX = 1\n[B]\nCX = 3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReplaceIniValue(c.text, c.section, c.key, c.value), c.expected);
    }
}

TEST(IniValueTest, WritesOnlyWhenTheValueChanges) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kivo-ini-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "Zu_config.ini";
    { std::ofstream(file) << "[SCREEN_SLG]\nCX = 800\n"; }
    // Opens the file anew on each call, so it sees a file that was replaced as well as one
    // rewritten in place.
    const auto read = [&] {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    // An unchanged value leaves the file alone: a read-only file shows it.
    fs::permissions(file, fs::perms::owner_read);
    const fs::file_time_type before = fs::last_write_time(file);
    EXPECT_EQ(WriteIniInt(file.c_str(), "SCREEN_SLG", "CX", 800), 0u);
    EXPECT_EQ(fs::last_write_time(file), before);
    // The file is still read-only here, yet a changed value must get through.
    EXPECT_EQ(WriteIniInt(file.c_str(), "SCREEN_SLG", "CX", 1024), 0u);
    EXPECT_EQ(read(), "[SCREEN_SLG]\nCX = 1024\n");
    EXPECT_EQ(WriteIniInt(file.c_str(), "SCREEN_SLG", "CY", 1), code::kBadArgument);
    EXPECT_EQ(WriteIniInt(file.c_str(), "NONE", "CX", 1), code::kBadArgument);
    EXPECT_EQ(read(), "[SCREEN_SLG]\nCX = 1024\n");
    // Only failure is required for a missing file, not a particular code.
    EXPECT_NE(WriteIniInt((dir / "missing.ini").c_str(), "S", "K", 1), 0u);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kivo::game

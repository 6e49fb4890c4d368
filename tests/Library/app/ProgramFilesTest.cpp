#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../../platform/win32/TempFolder.h"
#include "Library/app/ProgramFiles.h"
#include "Library/stream/FileUtils.h"

namespace {

TEST(ProgramFilesTest, BesideTheProgramOrInTheUsersConfigFolder) {
    EXPECT_EQ("/vr_app_test", GetProgramFileName().substr(GetProgramFileName().rfind('/')));
    TempFolder program, config;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    struct Case {
        std::string program;
        const char* extension;
        std::string expected;
    };
    const Case cases[] = {
        {program.File("vidrune"), ".ini", program.File("vidrune.ini")},
        {program.File("vidrune.exe"), ".acf", program.File("vidrune.acf")},
        // A folder that cannot be written (here: one that does not exist) gives the fallback.
        {"/no/such/folder/vidrune", ".ini", config.File("vidrune/vidrune.ini")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        SetProgramFileName(c.program);
        EXPECT_EQ(c.expected, GetProgramSideFileName(c.extension));
    }
    EXPECT_TRUE(DirExists(config.File("vidrune")));  // made when chosen
    SetProgramFileName("");
    EXPECT_EQ("/vr_app_test", GetProgramFileName().substr(GetProgramFileName().rfind('/')));
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace

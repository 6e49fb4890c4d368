/*
 * Checks how DLL-style names and calls map onto shared libraries: translating the name, loading,
 * looking up symbols, and finding the file a module or address came from. Most tests load one
 * small test library, by its DLL name or by the path in VR_TEST_LIBRARY_FILE, and release it at
 * the end. Failures are judged by the null result together with the last error.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "TempFolder.h"
#include "platform/win32/Windows.h"

namespace {

using AddFunction = int (*)(int, int);

TEST(SharedLibraryFileNameTest, MapsDllNamesOnly) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"Resample.dll", "libResample.so"},     {"Velquad.DLL", "libVelquad.so"},
        {"Vidrune.fsp", "Vidrune.fsp"},         {"libz.so.1", "libz.so.1"},
        {"/opt/x/Name.dll", "/opt/x/Name.dll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(c.out, SharedLibraryFileName(c.in));
    }
}

TEST(LoadLibraryTest, FindsALibraryBesideTheProgram) {
    // By the mapping tested above, this name stands for libVrPlatformTestLib.so.
    HMODULE module = LoadLibraryA("VrPlatformTestLib.dll");
    ASSERT_NE(nullptr, module);
    auto add = reinterpret_cast<AddFunction>(GetProcAddress(module, "VrTestAdd"));
    ASSERT_NE(nullptr, add);
    EXPECT_EQ(5, add(2, 3));
    // The lookup also finds data: this symbol is the address of an int, not of a function.
    EXPECT_EQ(42, *static_cast<int*>(GetProcAddress(module, "VrTestAnswer")));

    EXPECT_EQ(nullptr, GetProcAddress(module, "_VrTestAdd@8"));  // no decorated names
    EXPECT_EQ(ERROR_PROC_NOT_FOUND, GetLastError());
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST(LoadLibraryTest, LoadsAPathAsGivenAndSystemLibrariesByName) {
    HMODULE module = LoadLibraryA(VR_TEST_LIBRARY_FILE);
    ASSERT_NE(nullptr, module);
    EXPECT_NE(nullptr, GetProcAddress(module, "VrTestAdd"));
    FreeLibrary(module);

    HMODULE system = LoadLibraryA("libm.so.6");  // through the system's library path
    ASSERT_NE(nullptr, system);
    EXPECT_NE(nullptr, GetProcAddress(system, "cos"));
    FreeLibrary(system);
}

TEST(LoadLibraryTest, MissingOrBrokenLibrariesFailWithTheLastErrorSet) {
    // Cleared first so that an error left by an earlier call cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(nullptr, LoadLibraryA("NoSuchLibraryAnywhere.dll"));
    EXPECT_EQ(ERROR_MOD_NOT_FOUND, GetLastError());
    SetLastError(0);
    EXPECT_EQ(nullptr, LoadLibraryA("/nonexistent/libX.so"));
    EXPECT_EQ(ERROR_MOD_NOT_FOUND, GetLastError());

    TempFolder folder;
    // A file that exists but is no library must give a different error from a missing one.
    WriteWholeFile(folder.File("libBroken.so"), "not an ELF file");
    EXPECT_EQ(nullptr, LoadLibraryA(folder.File("libBroken.so").c_str()));
    EXPECT_EQ(ERROR_BAD_EXE_FORMAT, GetLastError());
    EXPECT_EQ(nullptr, LoadLibraryA(""));
    EXPECT_EQ(nullptr, GetProcAddress(nullptr, "x"));
}

TEST(ModuleFileNameTest, NamesTheProgramAndLoadedLibraries) {
    // The reported name must be absolute with links resolved, which is the form canonical returns.
    const std::string library = std::filesystem::canonical(VR_TEST_LIBRARY_FILE).string();
    HMODULE module = LoadLibraryA("VrPlatformTestLib.dll");
    ASSERT_NE(nullptr, module);
    char name[4096];
    // The length returned does not count the terminating zero.
    EXPECT_EQ(library.size(), GetModuleFileNameA(module, name, sizeof name));
    EXPECT_EQ(library, name);
    EXPECT_EQ(library, GetModuleFileNameOfAddress(GetProcAddress(module, "VrTestAdd")));

    const std::string program = GetProgramFolder() + "vr_platform_win32_test";
    EXPECT_EQ(program.size(), GetModuleFileNameA(nullptr, name, sizeof name));
    EXPECT_EQ(program, name);
    // Static, so that it lies in the program's own image; a variable on the stack would belong to
    // no module file.
    static int local = 0;
    EXPECT_EQ(program, GetModuleFileNameOfAddress(&local));
    EXPECT_EQ("", GetModuleFileNameOfAddress(nullptr));

    char small[5];
    // Four characters and the zero fill the buffer, and the return value is the buffer size 5, not
    // the text length 4.
    EXPECT_EQ(5u, GetModuleFileNameA(module, small, sizeof small));  // cut and terminated
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    EXPECT_EQ(library.substr(0, 4), small);
    FreeLibrary(module);
}

TEST(LoadLibraryTest, NeverSearchesTheCurrentFolder) {
    TempFolder folder;
    std::filesystem::copy_file(VR_TEST_LIBRARY_FILE, folder.File("libVrCwdOnly.so"));
    char* saved = getcwd(nullptr, 0);
    ASSERT_EQ(0, chdir(folder.Path().c_str()));
    HMODULE module = LoadLibraryA("VrCwdOnly.dll");
    // Taken at once, before the calls that restore the folder can disturb it.
    const DWORD error = GetLastError();
    ASSERT_EQ(0, chdir(saved));
    free(saved);
    EXPECT_EQ(nullptr, module);
    EXPECT_EQ(ERROR_MOD_NOT_FOUND, error);
    if (module) FreeLibrary(module);
}

}  // namespace

/*
 * Checks starting child programs: arguments, working folder, open files, exit codes and failures
 * to start. Most tests run a helper program that writes what it received to a dump file, which
 * ReadDump turns back into a list for comparison. The helper's first argument is the dump file and
 * its second the exit code to return.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ArgList.h"
#include "TempFolder.h"
#include "platform/win32/CommandLine.h"
#include "platform/win32/Process.h"

using win32_test::Args;

namespace {

const std::string kArgDump = VR_ARGDUMP_PROGRAM;

// Splits the dump at its zero bytes, so empty arguments survive: "a", zero, zero, "b", zero gives
// "a", "" and "b". Every entry must end with a zero.
Args ReadDump(const std::string& file) {
    const std::string text = ReadWholeFile(file);
    Args args;
    size_t start = 0;
    while (start < text.size()) {
        const size_t zero = text.find('\0', start);
        args.push_back(text.substr(start, zero - start));
        start = zero + 1;
    }
    return args;
}

TEST(TSpawnedProcessTest, ArgumentsReachTheChildUnchanged) {
    TempFolder folder;
    const std::string dump = folder.File("args");
    // Arguments that a shell or careless quoting would change, split or drop. The touch commands
    // would leave files behind if a shell ever ran them.
    const Args hard = {"",
                       "two words",
                       "quote\"inside",
                       "back\\slash\\",
                       "$(touch " + folder.File("pwned") + ")",
                       "; touch " + folder.File("pwned2"),
                       "`id` | cat > x &",
                       "*",
                       "new\nline",
                       "\xC3\xA9"};
    Args argv = {dump, "0"};
    argv.insert(argv.end(), hard.begin(), hard.end());
    EXPECT_EQ(0, RunProgram(kArgDump, argv, folder.Path()));
    // The helper leaves out its own two leading arguments and adds its working folder as the last
    // entry.
    Args expected = hard;
    expected.push_back(folder.Path());  // the working folder was applied
    EXPECT_EQ(expected, ReadDump(dump));
    // Nothing was interpreted by a shell.
    EXPECT_FALSE(FileExists(folder.File("pwned")));
    EXPECT_FALSE(FileExists(folder.File("pwned2")));
}

TEST(TSpawnedProcessTest, ParameterTextSplitAndRunRoundTrip) {
    TempFolder folder;
    const std::string dump = folder.File("args");
    // Blanks and quotes in the name force the quoting to do real work.
    const std::string source = folder.File("my \"song\" 1.wav");
    // The trailing backslash of "out dir\" would escape the closing quote if it were not treated
    // specially, and the split would then go wrong.
    const std::string text = "-b 192 " + QuoteCommandLineArgument(source, true) + " -o " +
                             QuoteCommandLineArgument("out dir\\", true);
    Args argv = {dump, "0"};
    for (const std::string& a : SplitCommandLine(text)) argv.push_back(a);
    EXPECT_EQ(0, RunProgram(kArgDump, argv));
    const Args got = ReadDump(dump);
    // Five arguments and the working folder, which the comparison below drops.
    ASSERT_EQ(6u, got.size());
    EXPECT_EQ((Args{"-b", "192", source, "-o", "out dir\\"}), Args(got.begin(), got.end() - 1));
}

TEST(TSpawnedProcessTest, ChildInheritsNoOpenFiles) {
    TempFolder folder;
    const std::string dump = folder.File("args");
    // Opened without O_CLOEXEC, so an ordinary fork and exec would pass it on to the child.
    const int fd = ::open(folder.File("held").c_str(), O_CREAT | O_RDWR, 0600);  // inheritable
    ASSERT_GE(fd, 0);
    ::setenv("VR_ARGDUMP_FD", std::to_string(fd).c_str(), 1);
    EXPECT_EQ(0, RunProgram(kArgDump, {dump, "0"}, folder.Path()));
    ::unsetenv("VR_ARGDUMP_FD");
    ::close(fd);
    EXPECT_EQ((Args{"closed", folder.Path()}), ReadDump(dump));
}

TEST(TSpawnedProcessTest, ExitCodesAndWaiting) {
    TempFolder folder;
    // 255 is the largest exit code that a POSIX process can report.
    for (const int code : {0, 1, 3, 255}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(code, RunProgram(kArgDump, {folder.File("a"), std::to_string(code)}));
    }
    TSpawnedProcess sleeper;
    // Nothing has been started yet, so there is nothing to wait for.
    EXPECT_EQ(WAIT_FAILED, sleeper.Wait(0));
    ASSERT_TRUE(sleeper.Start("sleep", {"30"}));  // found through PATH
    EXPECT_TRUE(sleeper.Running());
    EXPECT_EQ(WAIT_TIMEOUT, sleeper.Wait(0));
    EXPECT_EQ(STILL_ACTIVE, sleeper.ExitCode());
    EXPECT_TRUE(sleeper.Terminate());
    EXPECT_EQ(WAIT_OBJECT_0, sleeper.Wait(INFINITE));
    // A child ended by a signal reports 128 plus the signal number, here 143.
    EXPECT_EQ(128u + 15u, sleeper.ExitCode());  // ended by SIGTERM
    EXPECT_FALSE(sleeper.Running());
    // The system hands out a child's status once, so a repeated wait must answer from the result
    // already kept.
    EXPECT_EQ(WAIT_OBJECT_0, sleeper.Wait(0));
}

TEST(TSpawnedProcessTest, FailuresToStart) {
    TempFolder folder;
    TSpawnedProcess process;
    EXPECT_FALSE(process.Start(folder.File("missing-program"), {}));
    // The last error carries the errno value itself here, not a Win32 code.
    EXPECT_EQ(static_cast<DWORD>(ENOENT), GetLastError());
    EXPECT_FALSE(process.Start("vr-no-such-program-anywhere", {}));
    EXPECT_FALSE(process.Start(kArgDump, {folder.File("a"), "0"}, folder.File("no-folder")));
    const std::string notExecutable = folder.File("data.txt");
    WriteWholeFile(notExecutable, "text");
    EXPECT_FALSE(process.Start(notExecutable, {}));
    EXPECT_EQ(static_cast<DWORD>(EACCES), GetLastError());
    // -1 lies outside 0 to 255, so a failure to start cannot be mistaken for an exit code.
    EXPECT_EQ(-1, RunProgram(notExecutable, {}));
}

}  // namespace

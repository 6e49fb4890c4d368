/*
 * Drives the log objects and the process-wide log against real files, reading each file back to
 * compare its bytes. CLog objects share one open file: once a name is set, another is refused
 * until the last object is gone. The tests therefore let their objects die before they end, and
 * use file names of their own. The process-wide object keeps its file, so its test has to run
 * after the rest.
 */
#include "engine/base/Log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/win32/Windows.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(LogTest, SecondNameIsRefusedWhileOpen) {
    const std::string folder = GetProgramFolder();
    CLog log;
    ASSERT_EQ(log.SetLogFileName("logtest-first.log"), 0);
    EXPECT_EQ(log.SetLogFileName("logtest-second.log"), static_cast<int32_t>(0xF1210201u));
    log.Logging("kept");
    // The file is still open, so its text has to be flushed before it is read back.
    CLog::Flush();
    EXPECT_EQ(ReadAll(folder + "logtest-first.log"), "kept");
    EXPECT_EQ(GetFileAttributesA((folder + "logtest-second.log").c_str()), INVALID_FILE_ATTRIBUTES);
    std::remove((folder + "logtest-first.log").c_str());
}

TEST(LogTest, LastObjectClosesAndReopeningTruncates) {
    const std::string path = GetProgramFolder() + "logtest-reopen.log";
    {
        CLog outer;
        {
            CLog inner;
            ASSERT_EQ(inner.SetLogFileName("logtest-reopen.log"), 0);
            inner.Logging("first run\n");
        }
        // The outer object still holds the file open.
        EXPECT_EQ(outer.SetLogFileName("logtest-reopen.log"), static_cast<int32_t>(0xF1210201u));
    }
    EXPECT_EQ(ReadAll(path), "first run\n");
    {
        CLog again;
        ASSERT_EQ(again.SetLogFileName("logtest-reopen.log"), 0);
        // The new text is shorter than the old, 6 bytes against 10, so old bytes left in the file
        // would show.
        again.Logging("second");
    }
    EXPECT_EQ(ReadAll(path), "second");
    std::remove(path.c_str());
}

TEST(LogTest, UnopenableNameFails) {
    CLog log;
    EXPECT_EQ(log.SetLogFileName("no-such-folder/x.log"), 0x41210101);
    // A name of 300 characters is over the usual limit of 255. Getting the same code again, not
    // the one for a file already open, shows that the failed try opened nothing.
    EXPECT_EQ(log.SetLogFileName(std::string(300, 'n').c_str()), 0x41210101);
}

// A program in a folder it cannot write logs under $XDG_CONFIG_HOME/<program>/ instead. The
// probe runs as an unprivileged user when the tests run as root, who may write anywhere.
TEST(LogTest, UnwritableProgramFolderLogsUnderTheConfigFolder) {
    char pattern[] = "/tmp/logtest-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    const std::string bin = root + "/bin", config = root + "/config";
    ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
    // mkdir applies the umask, and mkdtemp gives the root mode 0700; the chmod calls below let
    // another user enter the root and write in the config folder.
    ASSERT_EQ(::mkdir(config.c_str(), 0777), 0);
    ::chmod(root.c_str(), 0755);
    ::chmod(config.c_str(), 0777);
    const std::string copy = "cp '" + std::string(LOG_PROBE_FILE) + "' '" + bin + "/logprobe'";
    ASSERT_EQ(std::system(copy.c_str()), 0);
    // Mode 0555 lets the copy run but keeps an ordinary user from creating a file beside it.
    ASSERT_EQ(::chmod(bin.c_str(), 0555), 0);
    const std::string asUser =
        ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    const std::string run = "XDG_CONFIG_HOME='" + config + "' " + asUser + bin + "/logprobe";
    ASSERT_EQ(std::system(run.c_str()), 0);
    EXPECT_EQ(ReadAll(config + "/logprobe/appstate.log"), "probe\r\n");
    EXPECT_EQ(GetFileAttributesA((bin + "/appstate.log").c_str()), INVALID_FILE_ATTRIBUTES);
    ::chmod(bin.c_str(), 0755);
    const std::string clean = "rm -rf '" + root + "'";
    std::system(clean.c_str());
}

// Last: the process-wide log object keeps its file open to the end of the process.
TEST(LogTest, AppStateLogHoldsExactlyTheTexts) {
    const std::string log = GetProgramFolder() + "appstate.log";
    // These old bytes show that opening the log empties it.
    WriteAll(log, "left from an earlier run\r\n");
    Logging("a\r\n");
    Logging("b\r\n");
    FlushDebugStr();
    const std::string expected = GetProgramFolder() + "appstate.expected";
    WriteAll(expected, "a\r\nb\r\n");
    const std::string cmp = "cmp '" + log + "' '" + expected + "'";
    EXPECT_EQ(std::system(cmp.c_str()), 0);
    std::remove(expected.c_str());
}

}  // namespace

// The stream conversion tool, run as a program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "platform/vcl/ComponentText.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

// Runs the tool through the shell and returns its exit status, or -1 when it did not exit
// normally. Its error output is dropped.
int StreamConv(const std::string& arguments) {
    // Fixed arguments and the test's own scratch paths.
    const int raw = std::system((std::string(VR_STREAMCONV) + " " + arguments + " 2>/dev/null").c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(StreamConv, ConvertsBothWays) {
    TempFolder dir;
    // The lines end in CR LF because the text converted back is compared byte for byte with this
    // one.
    const std::string text =
        "object TVidruneMPEGConfigList\r\n"
        "  List = <\r\n"
        "    item\r\n"
        "      FileName = 'DVD\\NTSC.mcf'\r\n"
        "      MPEGConfig.Video.Width = 720\r\n"
        "    end>\r\n"
        "end\r\n";
    WriteWholeFile(dir.File("list.txt"), text);
    ASSERT_EQ(StreamConv("text2bin " + dir.File("list.txt") + " " + dir.File("list.bin") +
                         " --name mpeglist"),
              0);
    TMemoryStream binary;
    binary.LoadFromFile(dir.File("list.bin"));
    // The resource name is stored in upper case, whatever the case given to --name.
    EXPECT_EQ(ReadResHeader(binary).Name, "MPEGLIST");
    // Reading the header moved the position, and ReadObjectResource starts with the header again.
    binary.SetPosition(0);
    EXPECT_EQ(ReadObjectResource(binary), ParseObjectText(text));

    ASSERT_EQ(StreamConv("bin2text " + dir.File("list.bin") + " " + dir.File("back.txt")), 0);
    EXPECT_EQ(ReadWholeFile(dir.File("back.txt")), text);

    // Without a name the class name names the resource.
    ASSERT_EQ(StreamConv("text2bin " + dir.File("list.txt") + " " + dir.File("named.bin")), 0);
    TMemoryStream named;
    named.LoadFromFile(dir.File("named.bin"));
    EXPECT_EQ(ReadResHeader(named).Name, "TVIDRUNEMPEGCONFIGLIST");
}

TEST(StreamConv, FailuresWriteNothing) {
    TempFolder dir;
    // The property A has no value, so the text cannot be parsed; it is no binary resource either,
    // which lets one file serve both directions.
    WriteWholeFile(dir.File("bad.txt"), "object T\n  A = \nend\n");
    // Status 1 stands for a conversion that failed and 2 for a wrong command line: a missing
    // output name, an unknown command, or --name with bin2text.
    const struct {
        std::string arguments;
        int status;
    } cases[] = {
        {"text2bin " + dir.File("bad.txt") + " " + dir.File("out"), 1},
        {"bin2text " + dir.File("bad.txt") + " " + dir.File("out"), 1},
        {"text2bin " + dir.File("missing.txt") + " " + dir.File("out"), 1},
        {"bin2text " + dir.File("bad.txt"), 2},
        {"convert " + dir.File("bad.txt") + " " + dir.File("out"), 2},
        {"bin2text " + dir.File("bad.txt") + " " + dir.File("out") + " --name X", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(StreamConv(c.arguments), c.status);
        // All rows share the name out, so a file left by one row would fail the later rows as
        // well.
        EXPECT_FALSE(FileExists(dir.File("out")));
    }
}

}  // namespace

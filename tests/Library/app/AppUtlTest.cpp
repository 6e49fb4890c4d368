/*
 * Checks the application helpers: time text, history and name/value lists, component file headers,
 * file dialog folders and the help viewer. Most tests walk a table of inputs and expected results,
 * and a trace names the row that failed. The help tests go from a registered resource text through
 * the help name and page URL to a viewer script or an opener callback. Viewer, opener, language
 * and working directory belong to the whole process, so the tests that change them put them back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../../platform/win32/TempFolder.h"
#include "Library/app/AppUtl.h"
#include "Library/app/ProgramFiles.h"
#include "platform/win32/Windows.h"

namespace {

using Strings = std::vector<std::string>;

// The larger of reference and value, both taken by size, decides how many fields are shown, so
// spans set beside a long reference line up. With reference 3600, 75 seconds becomes 00:01:15
// instead of 01:15. The minus sign stands once in front of the whole text, and hours grow past two
// digits instead of wrapping.
TEST(TimeSpanTest, Format) {
    struct Case {
        long double reference, seconds;
        const char* whole;
        const char* frac;
    };
    const Case cases[] = {
        {0, 75, "01:15", "01:15.00"},
        {3600, 75, "00:01:15", "00:01:15.00"},
        {0, -5, "-05", "-05.00"},
        {0, 5.25, "05", "05.25"},
        {0, 65.5, "01:05", "01:05.50"},
        {0, 0, "00", "00.00"},
        {0, 59.999, "59", "60.00"},  // whole seconds truncate; two decimals round
        {60, 3, "00:03", "00:03.00"},
        {-3600, 3, "00:00:03", "00:00:03.00"},  // the reference counts by its size
        {0, 3723.5, "01:02:03", "01:02:03.50"},
        {0, 360000, "100:00:00", "100:00:00.00"},
        {0, -3661, "-01:01:01", "-01:01:01.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<double>(c.reference)) + ", " +
                     std::to_string(static_cast<double>(c.seconds)));
        EXPECT_EQ(c.whole, FormatTimeSpan(c.reference, c.seconds));
        EXPECT_EQ(c.frac, FormatTimeSpanFrac(c.reference, c.seconds));
    }
}

// Fields are taken from the right, with ";" as good as ":", and a field that is not a number
// counts 0. In "1:2:3:4" the seconds are 4 and the minutes 3, and the rest "1:2" is no number, so
// the result is 3 * 60 + 4 = 184.
TEST(TimeSpanTest, Parse) {
    struct Case {
        const char* text;
        long double expected;
    };
    const Case
        cases[] =
            {
                {"1:02:03.5", 3723.5}, {"90", 90},      {"-0:30", -30},    {"x:10", 10},
                {"1;30", 90},          {" 2:00 ", 120}, {"", 0},           {"::", 0},
                {"1:2:3:4", 184},  // a fourth field stays in the hours text, which is no number
                {"0:-5", 0},       // a negative field counts 0 ...
                {"-1:30", -30},    // ... and any "-" makes the result negative
                {"1e1", 10},           {"+5", 5},       {"1:00:00", 3600}, {"abc", 0},
            };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.expected, ParseTimeSpan(c.text));
    }
    // The fractions .5, .25 and .75 are exact both in binary and in two decimals, so the trip
    // through text can be compared for equality. Reference 3600 adds leading zero fields, which
    // must not change the parsed value.
    for (const long double s : {0.0L, 12.5L, 75.25L, 3723.5L, 360000.75L}) {
        SCOPED_TRACE(static_cast<double>(s));
        EXPECT_EQ(s, ParseTimeSpan(FormatTimeSpanFrac(0, s)));
        EXPECT_EQ(s, ParseTimeSpan(FormatTimeSpanFrac(3600, s)));
    }
}

// The new item goes to the front, an equal older entry is dropped, and the tail is cut to
// maxCount. Adding "b" to a, b, c gives b, a, c, and a limit of 2 leaves b, a. A limit of -1 cuts
// nothing, an empty item leaves the list as it was, even when it is over the limit, and a limit of
// 0 still keeps an item added to an empty list.
TEST(HistoryListTest, AddHistory) {
    struct Case {
        Strings before;
        const char* item;
        int32_t maxCount;
        Strings after;
    };
    const Case cases[] = {
        {{"a", "b", "c"}, "b", 2, {"b", "a"}},
        {{"a", "b", "c"}, "b", -1, {"b", "a", "c"}},
        {{"a", "b", "c"}, "", 2, {"a", "b", "c"}},
        {{"a", "b", "c"}, "d", 3, {"d", "a", "b"}},
        {{"a", "B", "b"}, "b", 5, {"b", "a", "B"}},  // exact comparison
        {{}, "a", 0, {"a"}},
        {{"a", "a", "c"}, "c", 10, {"c", "a", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " max " + std::to_string(c.maxCount));
        THistoryList list = c.before;
        AddHistory(list, c.item, c.maxCount);
        EXPECT_EQ(c.after, list);
        // The first call changed the list, so the second helper starts again from the same input.
        list = c.before;
        AddFileHistory(list, c.item, c.maxCount);  // file names are case-sensitive here too
        EXPECT_EQ(c.after, list);
    }
}

// Keys are matched without regard to case: storing "WIDTH" replaces the value under "Width" and
// adds no third entry. A key that is not there reads as an empty string.
TEST(AssociateListTest, StoreAndGet) {
    TAssociateList list;
    StoreAssociateValue(list, "Width", "720");
    StoreAssociateValue(list, "Height", "480");
    StoreAssociateValue(list, "WIDTH", "352");
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ("Width", list[0].first);  // the key keeps its first spelling
    EXPECT_EQ("352", GetAssociateValue(list, "width"));
    EXPECT_EQ("480", GetAssociateValue(list, "Height"));
    EXPECT_EQ("", GetAssociateValue(list, "Depth"));
}

TEST(TextHelpersTest, StripQuotesAndCommaLists) {
    // Quotes go only as a pair around the text. A single quote character cannot be both the
    // opening and the closing one, so it stays.
    EXPECT_EQ("a b", StripQuotes("\"a b\""));
    EXPECT_EQ("\"a", StripQuotes("\"a"));
    EXPECT_EQ("", StripQuotes("\"\""));
    EXPECT_EQ("\"", StripQuotes("\""));
    struct Case {
        const char* list;
        const char* item;
        bool contains;
    };
    // Items are split at commas, trimmed of blanks and compared without regard to case. "All"
    // matches whatever is asked, but only as a whole item, so "allx" does not contain "x". An
    // empty list contains just the empty item.
    for (const Case& c :
         {Case{"encode, resample", "RESAMPLE", true}, Case{"layer1,layer2", "layer3", false},
          Case{" All ", "anything", true}, Case{"44100, 48000", "48000", true},
          Case{"", "x", false}, Case{"", "", true}, Case{"allx", "x", false}}) {
        SCOPED_TRACE(std::string(c.list) + " / " + c.item);
        EXPECT_EQ(c.contains, ListContainsItem(c.list, c.item));
    }
}

// Builds the start of a binary component file: a three-byte mark, the resource name ended by a
// zero, six bytes, "TPF0", then the class name behind a length byte. The class name must therefore
// fit in one byte of length.
std::string BinaryComponent(const std::string& resName, const std::string& className) {
    // The length is passed because the text holds a zero byte, at which a plain C string would
    // end. The six bytes further down need the same.
    std::string s("\xFF\x0A\x00", 3);
    s += resName;
    s += '\0';
    s += std::string("\x30\x10\x20\x00\x00\x00", 6);  // flags and data size
    s += "TPF0";
    s += static_cast<char>(className.size());
    s += className;
    s += "\x04rest";
    return s;
}

// Names are compared without regard to case in both forms. The text form looks only at as many
// class name letters as expected, so TMPEGConfigX passes, while the binary form has a length byte
// that must agree. An accepted stream is back at position 0, ready for the real read; a refused
// one raises EInvalidImage.
TEST(CheckComponentFileHeaderTest, AcceptsBothFormsAndRewinds) {
    struct Case {
        const char* name;
        std::string data;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"text", "  object TMPEGConfig\r\n  Left = 0\r\nend\r\n", true},
        {"text, other case", "OBJECT tmpegconfig: TForm\r\n", true},
        {"text, class name cut to its length", "object TMPEGConfigX\r\n", true},
        {"text, another class", "object TOther\r\n", false},
        {"text, not an object", "inherited TMPEGConfig\r\n", false},
        {"text, no blank", "objectTMPEGConfig", false},
        {"empty", "", false},
        {"binary", BinaryComponent("TMPEGCONFIG", "TMPEGConfig"), true},
        {"binary, header in other case", BinaryComponent("tmpegconfig", "tmpegCONFIG"), true},
        {"binary, other header", BinaryComponent("TOTHER", "TMPEGConfig"), false},
        {"binary, class name length differs", BinaryComponent("TMPEGCONFIG", "TMPEGConfig2"),
         false},
        {"binary, no TPF0",
         [] {
             std::string s = BinaryComponent("TMPEGCONFIG", "TMPEGConfig");
             // Index 21 is the T of "TPF0": 3 bytes of mark, 11 letters of name with their zero,
             // and 6 bytes come before it. The truncated row below keeps 25 bytes and so ends
             // right after "TPF0", before the class name length.
             s[3 + 12 + 6] = 'X';
             return s;
         }(),
         false},
        {"binary, name without end", std::string("\xFF\x0A\x00", 3) + std::string(100, 'A'), false},
        {"binary, truncated", BinaryComponent("TMPEGCONFIG", "TMPEGConfig").substr(0, 25), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream stream;
        if (!c.data.empty()) stream.WriteBuffer(c.data.data(), static_cast<int32_t>(c.data.size()));
        stream.SetPosition(0);
        if (c.valid) {
            EXPECT_NO_THROW(CheckComponentFileHeader(stream, "TMPEGCONFIG", "TMPEGConfig"));
            EXPECT_EQ(0, stream.Position());
        } else {
            try {
                CheckComponentFileHeader(stream, "TMPEGCONFIG", "TMPEGConfig");
                // Reached only when nothing was raised. An exception of another type is not caught
                // here and fails the test as well.
                ADD_FAILURE() << "accepted";
            } catch (const EInvalidImage& e) {
                EXPECT_EQ("The image is invalid", e.Message());
            }
        }
    }
}

// The folder comes back without its closing slash, except for the root, where the slash is the
// whole path. With no file chosen the initial folder is returned.
TEST(DialogFolderTest, ChosenFileOrInitialFolder) {
    EXPECT_EQ("/home/u/clips", GetDialogFolder("/home/u/clips/a.mpg", "/tmp"));
    EXPECT_EQ("/tmp", GetDialogFolder("", "/tmp"));
    EXPECT_EQ("/", GetDialogFolder("/a.mpg", "/tmp"));

    // This type has no base class, so ExecuteFileDialog has to work with whatever offers these
    // four members. The answer field plays the user: true accepts the file, false cancels.
    struct FakeDialog {
        std::string fileName, initialDir;
        bool answer;
        const std::string& FileName() const { return fileName; }
        const std::string& InitialDir() const { return initialDir; }
        void SetInitialDir(const std::string& dir) { initialDir = dir; }
        bool Execute() { return answer; }
    };
    TempFolder folder;
    char before[4096];
    // The dialog call changes the working directory of the whole process. It is saved here and
    // restored at the end, so later tests do not run inside the temporary folder.
    ASSERT_NE(nullptr, ::getcwd(before, sizeof before));
    FakeDialog cancelled{folder.File("x.mpg"), folder.Path(), false};
    EXPECT_FALSE(ExecuteFileDialog(cancelled));
    EXPECT_EQ(folder.Path(), cancelled.initialDir);
    char now[4096];
    ASSERT_NE(nullptr, ::getcwd(now, sizeof now));
    // getcwd gives a path with links resolved, so this comparison needs a temporary folder path
    // without links.
    EXPECT_EQ(folder.Path(), std::string(now));  // the dialog opened in its folder
    FakeDialog chosen{"/srv/media/y.mpg", "/no/such/folder", true};
    EXPECT_TRUE(ExecuteFileDialog(chosen));
    // After an accepted dialog the initial folder moves to that of the chosen file, ready for the
    // next opening. The working directory does not follow it.
    EXPECT_EQ("/srv/media", chosen.initialDir);
    ASSERT_NE(nullptr, ::getcwd(now, sizeof now));
    EXPECT_EQ(folder.Path(), std::string(now));  // a missing folder is not entered
    ASSERT_EQ(0, ::chdir(before));
}

// Everything special in the path is percent-encoded byte by byte, so the two UTF-8 bytes of one
// accented letter give %C3%A9, while slashes stay. The anchor is encoded too and gets its "#" if
// the caller left it out.
TEST(HtmlHelpTest, FileURLs) {
    EXPECT_EQ("file:///opt/vidrune/help/0032.html#framerate",
              FileNameToURL("/opt/vidrune/help/0032.html", "#framerate"));
    EXPECT_EQ("file:///a%20b/%22q%22%23%25%3F%C3%A9.html",
              FileNameToURL("/a b/\"q\"#%?\xC3\xA9.html"));
    EXPECT_EQ("file:///x.html#a%20b", FileNameToURL("/x.html", "a b"));
}

class ShowHtmlHelpTest : public ::testing::Test {
  protected:
    // Runs even when an assertion ended the test early, so the next test starts with the usual
    // viewer, no opener and language 0.
    void TearDown() override {
        SetHtmlHelpViewer("xdg-open");
        SetHtmlHelpOpener(nullptr);
        SetResourceLanguage(0);
    }

    // A viewer that writes its argument count and arguments into a file.
    std::string MakeViewer() {
        const std::string script = folder_.File("viewer");
        // The report is written under another name and then renamed. Seen waits for the final name
        // to appear, so it can never read a half-written report.
        WriteWholeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" +
                                   folder_.File("seen.tmp") + "\"\nmv \"" +
                                   folder_.File("seen.tmp") + "\" \"" + folder_.File("seen") +
                                   "\"\n");
        ::chmod(script.c_str(), 0755);
        return script;
    }
    // Waits for the viewer, which runs on its own, to leave its report.
    std::string Seen() {
        // Waits at most 3000 * 10 ms, about 30 seconds, and ends as soon as the report is there.
        for (int i = 0; i < 3000 && !FileExists(folder_.File("seen")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The report is removed once read. Otherwise the next table row would find the old file at
        // once and compare the wrong URL.
        std::string text = ReadWholeFile(folder_.File("seen"));
        ::unlink(folder_.File("seen").c_str());
        return text;
    }
    TempFolder folder_;
};

TEST_F(ShowHtmlHelpTest, OpensTheTopicPageAsOneURL) {
    // The shipped program names no help pages; a translation that brings some names their folder.
    RegisterResourceTable(0x0407, {{4706, u" help "}});
    SetResourceLanguage(0x0407);
    // The registered name has blanks on both sides, which the lookup trims off.
    ASSERT_EQ(GetHelpFileName(), "help");
    SetHtmlHelpViewer(MakeViewer());
    const std::string program = GetProgramFileName();
    // Help pages are expected in a folder beside the running program. The + 1 keeps the slash that
    // ends the program's own folder.
    const std::string base = FileNameToURL(program.substr(0, program.rfind('/') + 1) + "help/");
    struct Case {
        const char* anchor;
        int16_t command;
        int32_t topic;
        std::string page;
    };
    // Commands 1 and 15 open a page named after the topic, padded to at least four digits: 32
    // gives 0032.html and 12345 stays as it is. Topic 0 falls back to page 0001. Command 3 opens
    // the index and drops the anchor.
    for (const Case& c :
         {Case{"#framerate", 15, 32, "0032.html#framerate"}, Case{"", 15, 0, "0001.html"},
          Case{"#x", 3, 32, "index.html"}, Case{"", 1, 12345, "12345.html"}}) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(1, ShowHtmlHelp(c.anchor, c.command, c.topic));
        // The leading 1 is the argument count the script saw, which proves that the URL arrived as
        // a single argument.
        EXPECT_EQ("1\n" + base + c.page + "\n", Seen());
    }
}

TEST_F(ShowHtmlHelpTest, ViewerThatCannotStartRaisesTheHelpMessage) {
    RegisterResourceTable(0x0407, {{4706, u"help"}});
    SetResourceLanguage(0x0407);
    // No file of this name is created in the temporary folder, so starting the viewer must fail.
    SetHtmlHelpViewer(folder_.File("no-such-viewer"));
    try {
        ShowHtmlHelp("", 3, 0);
        ADD_FAILURE() << "nothing raised";
    } catch (const Exception& e) {
        EXPECT_EQ(
            "Could not display HTML Help.\r\rTo display HTML help, you need Internet Explorer 4.0 "
            "or higher.",
            e.Message());
    }
}

// With an empty or blank help name the call still returns 1 but opens nothing. The opener takes
// the place of the viewer process and records each URL it is given.
TEST_F(ShowHtmlHelpTest, WithoutAHelpNameNothingIsOpened) {
    std::vector<std::string> opened;
    SetHtmlHelpOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    // The program as shipped, and a translation whose name is blank.
    RegisterResourceTable(0x0411, {{4706, u"  "}});
    for (const uint16_t language : {uint16_t{0}, uint16_t{0x0411}}) {
        SCOPED_TRACE(language);
        SetResourceLanguage(language);
        EXPECT_EQ(GetHelpFileName(), "");
        for (const int16_t command : {int16_t{3}, int16_t{1}, int16_t{15}})
            EXPECT_EQ(1, ShowHtmlHelp("#framerate", command, 32));
    }
    EXPECT_TRUE(opened.empty());
    // The opener does stand in for the viewer once a name is set.
    RegisterResourceTable(0x0407, {{4706, u"help"}});
    SetResourceLanguage(0x0407);
    ShowHtmlHelp("", 3, 0);
    // Must stop the test when it fails, because the next line reads the first element. That line
    // compares the last 16 characters, the length of "/help/index.html", as the folder before them
    // depends on where the test program lies.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].substr(opened[0].size() - 16), "/help/index.html");
    // The opener holds a reference to the local list, so it is removed while the list still
    // exists. TearDown would come too late for that.
    SetHtmlHelpOpener(nullptr);
}

}  // namespace

/*
 * Tests the file helpers in two ways: the mask and path functions are pure, so tables and literals
 * give their expected results, while the folder, time and enumeration functions run on real
 * entries inside a ScratchDir. Each disk test builds its own tree first, with ForceDirectories
 * making the parents that Touch needs, and then looks at the result through DirExists,
 * GetFileTimes or EnumerateFiles. Enumeration results travel through the untyped user pointer to
 * Collect, which appends each path to a Visit, so both the set and the order of the callbacks can
 * be compared.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>

#include "Library/stream/FileUtils.h"
#include "StreamTestUtil.h"

using stream_test::ScratchDir;

namespace {

// The temporary stream is destroyed at the end of the statement, so the one-byte file is closed
// before the caller goes on. The parent folder must exist already, because a failed open goes
// unreported here.
void Touch(const std::string& path) { std::ofstream(path) << "x"; }

// A star may stand for nothing ("ab*" matches "ab"), and a question mark needs exactly one
// character. The case "a*z" against "abc" fixes that text after a star is not compared. Letter
// case counts here, unlike in MatchesFileMask.
TEST(WildcardMatch, CharactersQuestionMarksAndTrailingStar) {
    struct Case {
        const char16_t* mask;
        const char16_t* name;
        bool match;
    } const cases[] = {
        {u"ab*", u"abcdef", true}, {u"a?c", u"abc", true}, {u"abc", u"ab", false},
        {u"ab", u"abc", false},    {u"ab*", u"ab", true},  {u"*", u"", true},
        {u"", u"", true},          {u"?", u"", false},     {u"a*z", u"abc", true},
        {u"A", u"a", false},       {u"??", u"xy", true},   {u"x?", u"yx", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.mask) + " / " + WideToUtf8(c.name));
        EXPECT_EQ(WildcardMatch(c.mask, c.name), c.match);
    }
}

// A mask without an extension accepts any extension, so "tool" matches "tool.exe", and "*.*"
// accepts "README" although it has no dot. A named extension is still required: "*.exe" rejects
// "noext". For "a.b.mcf" the extension is the part after the last dot.
TEST(MatchesFileMask, BaseNameAndExtensionIgnoringCase) {
    struct Case {
        const char* mask;
        const char* name;
        bool match;
    } const cases[] = {
        {"LAME.EXE", "lame.exe", true}, {"*.exe", "tool.EXE", true}, {"enc*", "encoder.exe", true},
        {"*.exe", "tool.bat", false},   {"*.*", "README", true},     {"*.mcf", "a.b.mcf", true},
        {"*.exe", "noext", false},      {"tool", "tool.exe", true},  {"t?ol.*", "tool.x", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mask) + " / " + c.name);
        EXPECT_EQ(MatchesFileMask(c.mask, c.name), c.match);
    }
}

TEST(PathDelimiter, AppendAndRemove) {
    EXPECT_EQ(AppendPathDelimiter("/tmp"), "/tmp/");
    EXPECT_EQ(AppendPathDelimiter("/tmp/"), "/tmp/");
    // An empty path must stay empty, since a delimiter added to it would turn it into the root
    // folder.
    EXPECT_EQ(AppendPathDelimiter(""), "");
    EXPECT_EQ(RemovePathDelimiter("/tmp/"), "/tmp");
    EXPECT_EQ(RemovePathDelimiter("/tmp"), "/tmp");
    // The root loses its only character, so removing and then appending a delimiter does not
    // restore "/".
    EXPECT_EQ(RemovePathDelimiter("/"), "");
}

TEST(FileUtils, ShortNameAndSystemFolder) {
    // The explicit length of 12 keeps the two trailing NULs after the ten visible characters; a
    // string built from the bare literal would stop at the first NUL. The expected result has them
    // stripped.
    EXPECT_EQ(GetShortFileName(std::string("/tmp/a.txt\0\0", 12)), "/tmp/a.txt");
    EXPECT_EQ(GetShortFileName("/no/such/file"), "/no/such/file");
    EXPECT_TRUE(DirExists(GetWindowsDir()));
}

TEST(ForceDirectories, MakesEveryMissingParent) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    ForceDirectories(dir.File("a/b/c/"));
    EXPECT_TRUE(DirExists(dir.File("a")));
    EXPECT_TRUE(DirExists(dir.File("a/b/c")));
    ForceDirectories(dir.File("a/b/c"));  // existing: nothing happens
    Touch(dir.File("file"));
    ForceDirectories(dir.File("file/sub"));  // a file in the way: silently nothing
    EXPECT_FALSE(DirExists(dir.File("file/sub")));
    // The root and the empty path have no parent left to create. An exception from either call
    // would fail the test.
    ForceDirectories("/");
    ForceDirectories("");
    EXPECT_FALSE(DirExists(dir.File("file")));
    EXPECT_TRUE(DirExists(dir.Path()));
}

TEST(GetFileTimes, ReadsTheTimesOrRaises) {
    ScratchDir dir;
    const std::string name = dir.File("t.txt");
    Touch(name);
    // Set a known access and write time: 2001-09-09 01:46:40 UTC and 10 s later.
    struct timespec times[2] = {{1000000000, 0}, {1000000010, 500}};
    // This has to follow Touch, because writing to the file would replace the write time. Entry 0
    // of the array is the access time and entry 1 the write time.
    ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
    TFileTime creation = 0, access = 0, write = 0;
    EXPECT_TRUE(GetFileTimes(name, creation, access, write));
    constexpr uint64_t kEpoch = 116444736000000000ULL;  // 1970-01-01 in FILETIME units
    // FILETIME counts units of 100 ns, so 1,000,000,000 s become 10^16 units. The write time adds
    // 10 s, which is 10^8 units, and 500 ns, which is 5 units.
    EXPECT_EQ(access, kEpoch + 10000000000000000ULL);
    EXPECT_EQ(write, kEpoch + 10000000100000000ULL + 5);
    // utimensat cannot set a creation time, so only a lower bound can be checked.
    EXPECT_GT(creation, kEpoch);
    try {
        GetFileTimes(dir.File("missing"), creation, access, write);
        FAIL() << "no exception";
    } catch (const EFOpenError& e) {
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and leaves the text that follows it open.
        EXPECT_EQ(
            std::string(e.what()).rfind("Cannot open file \"" + dir.File("missing") + "\".", 0), 0u)
            << e.what();
    }
}

struct Visit {
    std::vector<std::string> paths;
};

// No separator is inserted, so the folder must arrive with its trailing delimiter for the paths to
// equal those of dir.File. The user pointer must be a Visit.
void Collect(const std::string& folder, const TFileSearchRecord& record, void* userData) {
    static_cast<Visit*>(userData)->paths.push_back(folder + record.Name);
}

TEST(EnumerateFiles, DeepestFoldersFirstAndFolderItselfLast) {
    ScratchDir dir;
    ForceDirectories(dir.File("x/deep"));
    ForceDirectories(dir.File("y"));
    Touch(dir.File("top.mcf"));
    Touch(dir.File("x/mid.mcf"));
    Touch(dir.File("x/deep/low.mcf"));
    Touch(dir.File("y/other.txt"));
    Touch(dir.File(".hidden.mcf"));
    // The link points to a folder that holds matching files. If the enumeration entered it,
    // mid.mcf and low.mcf would be reported a second time under "loop".
    ASSERT_EQ(::symlink(dir.File("x").c_str(), dir.File("loop").c_str()), 0);

    Visit visit;
    EnumerateFiles(dir.Path(), "*.mcf", file_attr::kReadOnly | file_attr::kArchive, &visit, Collect,
                   true);
    const std::vector<std::string> expected = {dir.File("x/deep/low.mcf"), dir.File("x/mid.mcf"),
                                               dir.File("top.mcf")};
    EXPECT_EQ(visit.paths, expected) << "hidden entries need the hidden mark; links to folders "
                                        "are not entered";

    Visit withFolders;
    // Without recursion the folders x and y are reported as entries but their contents are not.
    // The vectors are compared element by element, so the order by name is part of the
    // expectation.
    EnumerateFiles(dir.Path(), "*.*", file_attr::kAnyFile, &withFolders, Collect, false);
    const std::vector<std::string> all = {dir.File(".hidden.mcf"), dir.File("loop"),
                                          dir.File("top.mcf"), dir.File("x"), dir.File("y")};
    EXPECT_EQ(withFolders.paths, all);
}

}  // namespace

/*
 * Checks the wide text helpers: the formatter and its errors, conversion between UTF-8 and UTF-16,
 * translated resource strings, and path and file queries. The formatter tests are tables that go
 * through one helper, which turns a vector of arguments into the initializer list the formatter
 * takes. Expected values are mostly compared as UTF-8. The resource tests share the active
 * language, so the one that changes it sets it back to 0 at its end.
 */
#include "Library/base/WideText.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

struct FormatCase {
    const char16_t* format;
    std::vector<TVarRec> args;
    const char16_t* expected;
};

// An initializer list cannot be built with a length known only at run time, hence one branch per
// count. The last branch passes the first four arguments, so a table row with more needs a branch
// of its own.
WideString FormatWith(const char16_t* format, const std::vector<TVarRec>& args) {
    // The formatter takes an initializer list; rebuild one of the right length.
    switch (args.size()) {
        case 0: return WideFormat(format, {});
        case 1: return WideFormat(format, {args[0]});
        case 2: return WideFormat(format, {args[0], args[1]});
        case 3: return WideFormat(format, {args[0], args[1], args[2]});
        default: return WideFormat(format, {args[0], args[1], args[2], args[3]});
    }
}

TEST(WideFormatTest, DirectivesFollowTheRunTimeLibraryRules) {
    const std::string narrow = "narrow";
    const WideString wide = u"wide";
    // An explicit index moves the position for what follows: "%1:s %s" takes b and then c. For %e
    // the precision counts significant digits, so -1234.5 with 3 gives -1.23E+003. Currency values
    // are scaled by 10000, which turns 12345000 into $1,234.50. A value that rounds to zero loses
    // its sign, as -0.001 does.
    const FormatCase cases[] = {
        {u"%s_%d.%s", {"vbr", 3, "tmp"}, u"vbr_3.tmp"},
        {u"%.8x", {0xD0613029u}, u"D0613029"},
        {u"%x", {255}, u"FF"},
        {u"%X", {-1}, u"FFFFFFFF"},  // a 32-bit argument of x is unsigned
        {u"%u", {-1}, u"4294967295"},
        {u"%x", {int64_t{-1}}, u"FFFFFFFFFFFFFFFF"},
        {u"%d", {int64_t{-9000000000}}, u"-9000000000"},
        {u"%.5d", {-42}, u"-00042"},
        {u"%.20d", {7}, u"7"},  // precision beyond 16 for 32-bit counts as 0
        {u"%.20d", {int64_t{7}}, u"00000000000000000007"},
        {u"%5d|%-5d|", {42, 42}, u"   42|42   |"},
        {u"%.3s", {"abcdef"}, u"abc"},
        {u"%1:s %0:s", {"a", "b"}, u"b a"},
        {u"%1:s %s", {"a", "b", "c"}, u"b c"},  // an index sets where the next one comes from
        {u"%*d", {4, 7}, u"   7"},
        {u"%-*d|", {4, 7}, u"7   |"},
        {u"%.*d", {3, 7}, u"007"},
        {u"100%%", {}, u"100%"},
        {u"%f", {1.5}, u"1.50"},
        {u"%.3f", {2.0}, u"2.000"},
        {u"%f", {-0.001}, u"0.00"},
        {u"%.5g", {29.97}, u"29.97"},
        {u"%.5g", {23.976023976}, u"23.976"},
        {u"%.5g", {30.0}, u"30"},
        {u"%g", {0.1}, u"0.1"},
        {u"%e", {1.0}, u"1.00000000000000E+000"},
        {u"%.3e", {-1234.5}, u"-1.23E+003"},
        {u"%n", {1234567.891}, u"1,234,567.89"},
        {u"%.0n", {999.0}, u"999"},
        {u"%m", {TVarRec::Currency(12345000)}, u"$1,234.50"},
        {u"%s", {narrow}, u"narrow"},
        {u"%s", {wide}, u"wide"},
        {u"%s", {'c'}, u"c"},
        {u"%s", {u'\u00e9'}, u"\u00e9"},
        {u"%s", {"Gr\xc3\xbc\xc3\x9f" "e"}, u"Gr\u00fc\u00dfe"},
        {u"%8s|%-8s|", {"ab", "cd"}, u"      ab|cd      |"},
        {u"%D", {5}, u"5"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.format));
        // Both sides are converted so that a mismatch prints as readable text.
        EXPECT_EQ(WideToUtf8(FormatWith(c.format, c.args)), WideToUtf8(c.expected));
    }
}

TEST(WideFormatTest, PointerHasAllItsDigits) {
    const void* p = reinterpret_cast<const void*>(uintptr_t{0xABC});
    // Padded to the 16 digits of a 64-bit pointer, whatever the value.
    EXPECT_EQ(WideFormat(u"%p", {p}), u"0000000000000ABC");
}

TEST(WideFormatTest, ErrorsNameTheDirective) {
    struct ErrorCase {
        const char16_t* format;
        std::vector<TVarRec> args;
        const char* message;
    };
    // Two kinds of failure: the argument is missing or of the wrong type, or the directive itself
    // is malformed or cut off. The text quotes the directive as far as it was read, so a bad width
    // argument for "%*d" is reported as '%*'. With "%d %d" and one argument the first directive
    // succeeds and the second fails.
    const ErrorCase cases[] = {
        {u"%d", {"text"}, "There is no quoted number of Character-string '%d'."},
        {u"%d %d", {1}, "There is no quoted number of Character-string '%d'."},
        {u"%5:d", {1}, "There is no quoted number of Character-string '%5:d'."},
        {u"%s", {true}, "There is no quoted number of Character-string '%s'."},
        {u"%s", {TVarRec::Object(nullptr)}, "There is no quoted number of Character-string '%s'."},
        {u"%f", {3}, "There is no quoted number of Character-string '%f'."},
        {u"%*d", {"x", 3}, "There is no quoted number of Character-string '%*'."},
        {u"ab %q", {1}, "Character-string '%q' is not correct or does not equal to quoted number."},
        {u"%", {}, "Character-string '%' is not correct or does not equal to quoted number."},
        {u"%5", {1}, "Character-string '%5' is not correct or does not equal to quoted number."},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.format));
        try {
            FormatWith(c.format, c.args);
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

TEST(WideTextTest, ConversionsRoundTripNonAsciiText) {
    const WideString samples[] = {
        u"",
        u"plain",
        u"\u00e9t\u00e9 \u65e5\u672c\u8a9e \u0416",
        u"\U0001F3AC clapper",  // outside the basic plane: a surrogate pair
    };
    for (const WideString& s : samples) {
        // Starting from UTF-16, the trip must give back the same units, for the clapper both
        // halves of its surrogate pair.
        EXPECT_EQ(Utf8ToWide(WideToUtf8(s)), s);
    }
    EXPECT_EQ(WideToUtf8(u"\u65e5"), "\xe6\x97\xa5");
    // Damaged input is replaced, never dropped silently or read past.
    EXPECT_EQ(Utf8ToWide("a\xff" "b"), u"a\uFFFDb");
    // A three-byte sequence cut off after two bytes gives one replacement character for each byte.
    EXPECT_EQ(Utf8ToWide("\xe6\x97"), u"\uFFFD\uFFFD");
    // Half of a surrogate pair has no UTF-8 form, so it becomes the three bytes of U+FFFD.
    EXPECT_EQ(WideToUtf8(WideString(1, char16_t{0xD800})), "\xef\xbf\xbd");
}

// Each record pairs a number with built-in text. The first gets a translation below and the second
// does not, which covers both the lookup and the fallback.
VR_RESOURCESTRING(STestGreeting, 9001, u"Hello %s");
VR_RESOURCESTRING(STestUntranslated, 9002, u"Only built in");

TEST(WideTextTest, ResourceStringsFollowTheActiveLanguage) {
    EXPECT_EQ(LoadResWideString(nullptr), u"");
    // The number 0x10000 lies just past the 16-bit range, and the text comes from the record
    // itself.
    const TResStringRec carried{0x10000, u"carried text"};
    EXPECT_EQ(LoadResWideString(&carried), u"carried text");
    EXPECT_EQ(LoadResStringA(STestGreeting), "Hello %s");

    RegisterResourceTable(0x0411, {{9001, u"\u3053\u3093\u306b\u3061\u306f %s"}});
    SetResourceLanguage(0x0411);
    // The translation is looked up first and its %s is filled afterwards, so the argument ends up
    // in the translated sentence.
    EXPECT_EQ(WideFmtLoadStr(STestGreeting, {"x"}), u"\u3053\u3093\u306b\u3061\u306f x");
    EXPECT_EQ(LoadResWideString(STestUntranslated), u"Only built in");
    // Without this reset, later tests in the same process would load strings in the other
    // language.
    SetResourceLanguage(0);
    EXPECT_EQ(WideFmtLoadStr(STestGreeting, {"x"}), u"Hello x");
}

TEST(WideTextTest, ResourceStringsAreCutAt1024Characters) {
    // The record holds a bare pointer into this string, so the string must be defined first and
    // live as long as the record. Its 2000 characters are well past the limit.
    static const WideString longText(2000, u'a');
    static const TResStringRec rec{9003, longText.c_str()};
    EXPECT_EQ(LoadResWideString(&rec).size(), 1024u);
}

TEST(WideTextTest, PathHelpers) {
    EXPECT_EQ(WideExtractFileDrive(u"C:\\dir\\name.txt"), u"C:");
    // For a network path the drive is the server and share together, and the separators come back
    // as they were written.
    EXPECT_EQ(WideExtractFileDrive(u"\\\\server\\share\\dir\\name"), u"\\\\server\\share");
    EXPECT_EQ(WideExtractFileDrive(u"//server/share/dir/name"), u"//server/share");
    EXPECT_EQ(WideExtractFileDrive(u"name.txt"), u"");
    // An absolute path's drive is the mount point that holds it.
    const WideString rootDrive = WideExtractFileDrive(u"/");
    EXPECT_EQ(rootDrive, u"/");
    const WideString procDrive = WideExtractFileDrive(u"/proc/self/status");
    // Relies on /proc being mounted: the nearest mount point wins over the root.
    EXPECT_EQ(procDrive, u"/proc");

    // An empty path stays empty, where an added separator would have turned it into the root.
    // Otherwise a forward slash is added, unless one is already there.
    EXPECT_EQ(WideIncludeTrailingBackslash(u""), u"");
    EXPECT_EQ(WideIncludeTrailingBackslash(u"/tmp"), u"/tmp/");
    EXPECT_EQ(WideIncludeTrailingBackslash(u"/tmp/"), u"/tmp/");
}

TEST(WideTextTest, FileAndFolderQueries) {
    // The process id keeps test runs going on at the same time out of each other's folders.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("widetext_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The accented name makes the queries depend on a correct conversion to UTF-8.
    const std::filesystem::path file = dir / "\u00e9t\u00e9.txt";
    // The stream is a temporary, so the file is closed, and its content written, by the end of
    // this statement.
    std::ofstream(file) << "x";
    const WideString wideDir = Utf8ToWide(dir.string());
    const WideString wideFile = Utf8ToWide(file.string());

    EXPECT_TRUE(WideFileExists(wideFile));
    // Each query must refuse the other kind: a file is not a folder, and below a folder does not
    // count as a file.
    EXPECT_FALSE(WideDirectoryExists(wideFile));
    EXPECT_TRUE(WideDirectoryExists(wideDir));
    EXPECT_FALSE(WideFileExists(wideDir));
    EXPECT_FALSE(WideFileExists(wideDir + u"/missing"));
    EXPECT_FALSE(WideFileExists(u""));
    std::filesystem::remove_all(dir);

    const WideString temp = WideGetTempPath();
    // Fatal on failure, because back() on an empty string is undefined.
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), u'/');
    EXPECT_TRUE(WideDirectoryExists(temp));
}

}  // namespace

/*
 * Checks how TMemIniFile turns ini text into sections and keys and back again. The tests load text
 * with SetText or build it with the Write calls, then read the result through ReadString, the
 * typed readers and the listing calls. Changes stay in memory until UpdateFile, so only the last
 * two tests need a scratch folder with real files. Lines from the helpers turns a TStringList into
 * something that compares with a Strings literal, order included.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <string>
#include <vector>

#include "../win32/TempFolder.h"
#include "VclTestHelpers.h"
#include "platform/vcl/IniFiles.h"

using vcl_test::Lines;
using vcl_test::Strings;

namespace {

TEST(TMemIniFileTest, ReadingRulesOfTheFileText) {
    struct Case {
        const char* text;
        const char* section;
        const char* key;
        // The text "<default>" means the key was not found, which keeps a missing key apart from
        // one that is present with an empty value.
        const char* expected;
    };
    const Case cases[] = {
        {"[A]\nk=v\n", "A", "k", "v"},
        {"[A]\nk=v\n", "a", "K", "v"},                    // case-insensitive names
        {"  [ A ]  \n  k  =  v w  \n", "A", "k", "v w"},  // trimmed around "=" and line
        {"[A]\nk=a=b\n", "A", "k", "a=b"},                // first "=" splits
        {"[A]\nk=\n", "A", "k", ""},                      // present and empty: not default
        {"[A]\n;k=v\n", "A", "k", "<default>"},           // comment
        {"k=v\n[A]\n", "A", "k", "<default>"},            // before the first section
        {"[A]\nk=1\n[B]\n[a]\nj=2\n", "A", "j", "2"},     // a repeated section continues
        {"[A]\nk=1\nk=2\n", "A", "k", "1"},               // the first of twin keys
        {"\xEF\xBB\xBF[A]\r\nk=v\r\n", "A", "k", "v"},    // byte-order mark, CR LF
        {"[A]\nk=\xC3\xA9t\xC3\xA9\n", "A", "k", "\xC3\xA9t\xC3\xA9"},  // UTF-8 kept
        {"[A]\nnokey\n", "A", "nokey", "<default>"},  // a line without "=" has no key
        {"[]\nk=v\n", "", "k", "v"},
    };
    for (const Case& c : cases) {
        // Puts the row's text into a failure message, since the rows share one EXPECT line.
        SCOPED_TRACE(c.text);
        TMemIniFile ini("");
        ini.SetText(c.text);
        EXPECT_EQ(c.expected, ini.ReadString(c.section, c.key, "<default>"));
    }
}

TEST(TMemIniFileTest, TypedReadsAndTheirDefaults) {
    TMemIniFile ini("");
    // The value of big is 2^32, one more than 32 bits can hold; cutting it to 32 bits would give
    // 0, so the test can tell a refused number from a truncated one.
    ini.SetText(
        "[N]\ndec=-42\nhex=$1F\nhex0x=0x10\nbad=12a\nbig=4294967296\nempty=\n"
        "f1=2.5\nf2=-1e3\nf3= 7 \nfbad=1,5\nzero=0\n");
    struct IntCase {
        const char* key;
        int32_t expected;
    };
    // No good key holds 99, so a result of 99 proves that the default was used. The text 12a is
    // refused as a whole and does not read as 12.
    for (const IntCase& c :
         {IntCase{"dec", -42}, IntCase{"hex", 31}, IntCase{"hex0x", 16}, IntCase{"bad", 99},
          IntCase{"big", 99}, IntCase{"empty", 99}, IntCase{"missing", 99}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.expected, ini.ReadInteger("N", c.key, 99));
    }
    // Any number but zero counts as true, here -42. The defaults in this line and the next are the
    // opposite of the expected results, so they cannot produce them.
    EXPECT_TRUE(ini.ReadBool("N", "dec", false));
    EXPECT_FALSE(ini.ReadBool("N", "zero", true));
    EXPECT_TRUE(ini.ReadBool("N", "bad", true));  // not a number: the default
    EXPECT_DOUBLE_EQ(2.5, ini.ReadFloat("N", "f1", 0));
    EXPECT_DOUBLE_EQ(-1000, ini.ReadFloat("N", "f2", 0));
    EXPECT_DOUBLE_EQ(7, ini.ReadFloat("N", "f3", 0));
    // A comma is no decimal separator here: 1,5 gives the default 9, neither 1 nor 1.5.
    EXPECT_DOUBLE_EQ(9, ini.ReadFloat("N", "fbad", 9));
}

TEST(TMemIniFileTest, FloatsIgnoreTheLocale) {
    // German writes a decimal comma, so formatting that followed the locale would store 0,1.
    // setlocale returns null when this locale is not installed; the test then runs under the
    // current one.
    const char* changed = std::setlocale(LC_ALL, "de_DE.UTF-8");
    TMemIniFile ini("");
    ini.WriteFloat("F", "v", 0.1);
    ini.WriteFloat("F", "w", 1e300);
    EXPECT_EQ("0.1", ini.ReadString("F", "v", ""));
    EXPECT_DOUBLE_EQ(0.1, ini.ReadFloat("F", "v", 0));
    EXPECT_DOUBLE_EQ(1e300, ini.ReadFloat("F", "w", 0));
    // The locale belongs to the whole process and would otherwise leak into later tests.
    if (changed) std::setlocale(LC_ALL, "C");
}

TEST(TMemIniFileTest, WritingReplacesInPlaceAndAppendsNew) {
    TMemIniFile ini("");
    ini.SetText("[A]\nx=1\ny=2\n");
    // The names match without regard to case, but the key takes the spelling of the latest write:
    // x=1 becomes X=10 and stays ahead of y. The section keeps its first spelling, A.
    ini.WriteString("a", "X", "10");
    ini.WriteInteger("A", "z", 3);
    ini.WriteBool("B", "on", true);
    TStringList lines;
    ini.ReadSectionValues("A", lines);
    EXPECT_EQ((Strings{"X=10", "y=2", "z=3"}), Lines(lines));
    ini.ReadSections(lines);
    EXPECT_EQ((Strings{"A", "B"}), Lines(lines));
    ini.ReadSection("A", lines);
    EXPECT_EQ((Strings{"X", "y", "z"}), Lines(lines));
    EXPECT_EQ("1", ini.ReadString("B", "on", ""));
}

TEST(TMemIniFileTest, ValueCannotAddLines) {
    TMemIniFile ini("");
    // A line break inside a value would start a new line in the file, and [System] would then read
    // back as a section. Each CR or LF becomes one space, so the LF leaves one space and the CR LF
    // two.
    ini.WriteString("A", "name", "x\n[System]\r\nLanguageID=17");
    TStringList lines;
    ini.GetStrings(lines);
    // The empty last entry is the blank line that follows a section.
    EXPECT_EQ((Strings{"[A]", "name=x [System]  LanguageID=17", ""}), Lines(lines));
    EXPECT_FALSE(ini.SectionExists("System"));
}

TEST(TMemIniFileTest, EraseDeleteAndExistence) {
    TMemIniFile ini("");
    ini.SetText("[A]\nx=1\ny=\n[B]\nz=2\n");
    // The key y has no text after its "=", yet it exists.
    EXPECT_TRUE(ini.ValueExists("a", "Y"));
    EXPECT_FALSE(ini.ValueExists("A", "q"));
    EXPECT_TRUE(ini.SectionExists("b"));
    ini.DeleteKey("A", "X");
    EXPECT_FALSE(ini.ValueExists("A", "x"));
    EXPECT_TRUE(ini.ValueExists("A", "y"));
    // Deleting an absent key, like erasing an absent section below, does nothing and raises
    // nothing.
    ini.DeleteKey("A", "absent");
    ini.EraseSection("b");
    EXPECT_FALSE(ini.SectionExists("B"));
    EXPECT_EQ("def", ini.ReadString("B", "z", "def"));
    ini.EraseSection("none");
    TStringList sections;
    ini.ReadSections(sections);
    EXPECT_EQ((Strings{"A"}), Lines(sections));
}

TEST(TMemIniFileTest, UpdateFileWritesWhatTheNextInstanceReads) {
    TempFolder folder;
    const std::string name = folder.File("settings.ini");
    {
        TMemIniFile ini(name);  // no file yet: empty
        TStringList sections;
        ini.ReadSections(sections);
        EXPECT_EQ(0, sections.Count());
        ini.WriteString("Option", "Folder", "/tmp/a b");
        ini.WriteInteger("Option", "Count", 5);
        ini.WriteString("System", "LanguageID", "1041");
        EXPECT_FALSE(FileExists(name));  // nothing until UpdateFile
        ini.UpdateFile();
    }
    // Sections and keys keep the order in which they were first written, and a blank line follows
    // each section, the last one too.
    EXPECT_EQ("[Option]\nFolder=/tmp/a b\nCount=5\n\n[System]\nLanguageID=1041\n\n",
              ReadWholeFile(name));
    TMemIniFile again(name);
    EXPECT_EQ("/tmp/a b", again.ReadString("option", "folder", ""));
    EXPECT_EQ(5, again.ReadInteger("Option", "Count", 0));
    EXPECT_EQ(1041, again.ReadInteger("System", "LanguageID", 0));
}

TEST(TMemIniFileTest, FileErrorsRaise) {
    TempFolder folder;
    TMemIniFile ini(folder.File("missing/settings.ini"));
    ini.WriteString("A", "k", "v");
    // The parent folder does not exist, so the file cannot be created. The constructor and
    // WriteString accept such a name; the error comes only from UpdateFile.
    EXPECT_THROW(ini.UpdateFile(), EFCreateError);
    const std::string unreadable = folder.File("locked.ini");
    WriteWholeFile(unreadable, "[A]\nk=v\n");
    ::chmod(unreadable.c_str(), 0);
    if (::access(unreadable.c_str(), R_OK) != 0) {  // not when running with full privileges
        // The braces matter: with parentheses the statement would declare a new variable called
        // unreadable instead of opening the file.
        EXPECT_THROW(TMemIniFile{unreadable}, EFOpenError);
    }
}

}  // namespace

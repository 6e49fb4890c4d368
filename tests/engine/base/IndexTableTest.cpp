// Index tables: the text syntax, the compiled form, lookups, enumeration and the errors.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <stdexcept>

#include "engine/base/archive/FileAccess.h"
#include "engine/base/archive/FileNameHash.h"
#include "engine/base/archive/ZContainer.h"
#include "engine/base/table/IdxRead.h"
#include "engine/base/table/IndexAnalyzer.h"
#include "tests/engine/base/ArchiveFixture.h"

using fundara_test::FromMem;
using fundara_test::Packed;
using fundara_test::TempFolder;
using fundara_test::WriteArchive;

namespace {

// An empty string gives a block on which Alloc was never called, the form that Open has to report
// as empty.
CMem Mem(const std::string& bytes) {
    CMem m;
    if (!bytes.empty())
        std::memcpy(m.Alloc(static_cast<unsigned>(bytes.size())), bytes.data(), bytes.size());
    return m;
}
// The source holds its literals in UTF-8 while the tables are read as CP932, so Japanese text
// passes through here before it is used or compared.
std::string ToCP932(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    // A CP932 character takes at most two bytes and a UTF-8 one at least one, so twice the length
    // is enough.
    std::string out(utf8.size() * 2 + 4, '\0');
    // iconv wants a pointer to non-const text but does not change the input.
    char* in = const_cast<char*>(utf8.data());
    char* to = out.data();
    size_t inLeft = utf8.size(), outLeft = out.size();
    EXPECT_NE(iconv(cd, &in, &inLeft, &to, &outLeft), static_cast<size_t>(-1));
    iconv_close(cd);
    // iconv counts outLeft down as it writes, so the difference is the number of bytes produced.
    out.resize(out.size() - outLeft);
    return out;
}

// Runs the compiler alone, without a reader; a syntax error leaves it as a std::runtime_error.
std::string Compiled(const std::string& text) {
    CMem out;
    FundaraImpl::CompileIndexTable(text.data(), static_cast<unsigned>(text.size()), out);
    return FromMem(out);
}

// Everything a reader answers, as text, for comparing two forms of one table.
std::string Dump(const CIdxRead& r) {
    // Checks while it collects: each enumerated value is looked up again by its number or name and
    // must be the same text. The integer reading goes into the dump too, so two forms that differ
    // there do not compare equal.
    std::string out;
    for (unsigned s = 0; const char* section = r.EnumSections(s); ++s) {
        out += std::string("[") + section + "]\n";
        EXPECT_EQ(r.OpenSection(section), 1);
        int n;
        for (unsigned i = 0; const char* value = r.EnumIndexes(i, n); ++i) {
            out += '#';
            out +=
                std::to_string(n) + "=" + value + "|" + std::to_string(r.GetIntFromIdx(n)) + "\n";
            EXPECT_STREQ(r.GetStrFromIdx(n), value);
        }
        const char* name;
        for (unsigned i = 0; const char* value = r.EnumKeys(i, name); ++i) {
            out += std::string(name) + "=" + value + "|" + std::to_string(r.GetIntFromKey(name)) +
                   "\n";
            EXPECT_STREQ(r.GetStrFromKey(name), value);
        }
    }
    return out;
}

// Covers the syntax in one table: numbers in decimal and hexadecimal, a negative number, quoted
// names and values, a key without a value, comments, and two sections whose names differ only in
// case. The numbered keys are out of order on purpose, to show the sorting.
const char kSample[] =
    "; 設定の見本\r\n"
    "[Main]\r\n"
    "Width=640\r\n"
    "Title = \"Two words\" ; comment\r\n"
    "#3 = 0x10\r\n"
    "#-1 = last\r\n"
    "#2 = \"two\"\r\n"
    "#10 = ten\r\n"
    "\"名前 付き\" = \"日本語の値\"\r\n"
    "Path=data/map.tga\r\n"
    "Quoted=\"data/map.tga\"\r\n"
    "Escaped=\"say \\\"hi\\\" \\n\"\r\n"
    "Empty\r\n"
    "Commented ; x=5\r\n"
    "[フォント]\r\n"
    "Folder=dat\\font\\\r\n"
    "#0=0xFF00FF\r\n"
    "[main]\r\n"
    "Other=1   \r\n";

}  // namespace

TEST(IndexTable, TextAndCompiledFormsAnswerAlike) {
    const std::string text = ToCP932(kSample);
    CIdxRead fromText, fromCompiled, fromPacked, fromPackedText;
    // The result 3 counts "Main", the Japanese section and "main". The four readers get the same
    // table as text, compiled, compiled and packed, and packed text.
    ASSERT_EQ(fromText.Open(Mem(text)), 3);
    ASSERT_EQ(fromCompiled.Open(Mem(Compiled(text))), 3);
    ASSERT_EQ(fromPacked.Open(Mem(Packed(Compiled(text)))), 3);
    ASSERT_EQ(fromPackedText.Open(Mem(Packed(text))), 3);
    const std::string expected = Dump(fromText);
    EXPECT_EQ(Dump(fromCompiled), expected);
    EXPECT_EQ(Dump(fromPacked), expected);
    EXPECT_EQ(Dump(fromPackedText), expected);

    ASSERT_EQ(fromText.OpenSection("Main"), 1);
    int n;
    // Numbers are enumerated in unsigned order and not in the order of the text: -1 has the
    // pattern 0xFFFFFFFF and comes last.
    const int order[] = {2, 3, 10, -1};
    for (unsigned i = 0; i < 4; ++i) {
        ASSERT_NE(fromText.EnumIndexes(i, n), nullptr);
        EXPECT_EQ(n, order[i]);
    }
    // The null result is the end mark. n cannot serve as one, because -1 is also the number of a
    // real entry.
    EXPECT_EQ(fromText.EnumIndexes(4, n), nullptr);
    EXPECT_EQ(n, -1);
    // An unquoted value stops at '/', so Path is cut to "data", while quotes keep the whole name.
    // In quotes \" becomes a quotation mark, but \n stays a backslash and a letter. For Commented
    // the value after '=' is still found behind the ';'.
    const struct {
        const char* key;
        const char* value;
    } values[] = {{"Width", "640"},           {"Title", "Two words"},        {"Path", "data"},
                  {"Quoted", "data/map.tga"}, {"Escaped", "say \"hi\" \\n"}, {"Empty", ""},
                  {"Commented", "5"}};
    for (const auto& v : values) {
        SCOPED_TRACE(v.key);
        EXPECT_STREQ(fromText.GetStrFromKey(v.key), v.value);
    }
    EXPECT_STREQ(fromText.GetStrFromKey(ToCP932("名前 付き").c_str()),
                 ToCP932("日本語の値").c_str());
    EXPECT_STREQ(fromText.GetStrFromIdx(-1), "last");
    ASSERT_EQ(fromText.OpenSection(ToCP932("フォント").c_str()), 1);
    // Outside quotes a backslash is an ordinary character, even as the last one of the line.
    EXPECT_STREQ(fromText.GetStrFromKey("Folder"), "dat\\font\\");
    EXPECT_EQ(fromText.GetIntFromIdx(0), 0xFF00FF);
    ASSERT_EQ(fromText.OpenSection("main"), 1);  // names differ in case: another section
    EXPECT_STREQ(fromText.GetStrFromKey("Other"), "1");
}

// A number keeps its 32-bit pattern: beyond 32 bits reads 0xFFFFFFFF, '-' negates modulo 2^32.
TEST(IndexTable, NumbersKeepTheir32BitPattern) {
    CIdxRead r;
    // Some values are quoted so that their leading blank reaches the number reader.
    ASSERT_EQ(r.Open(Mem("[N]\na=0x1F\nb=0X1f\nc=010\nd=-5\ne=4294967296\nf=abc\ng=\" 0x10\"\n"
                         "h=2147483647\ni=-2147483649\nj=\" 42\"\nk=0xFF808080\nl=4294967295\n"
                         "m=0x80000000\nn=-4294967297\no=-1\n")),
              1);
    ASSERT_EQ(r.OpenSection("N"), 1);
    // 010 is decimal 10, not octal. -2147483649 wraps to 0x7FFFFFFF, while 4294967297 is beyond 32
    // bits and reads as 0xFFFFFFFF even with a '-' in front. A leading blank is skipped before 42,
    // but " 0x10" gives 0. Text that is no number and a missing key also give 0, so the integer
    // alone cannot tell these cases apart.
    const struct {
        const char* key;
        int value;
    } cases[] = {{"a", 31},
                 {"b", 31},
                 {"c", 10},
                 {"d", -5},
                 {"e", -1},
                 {"f", 0},
                 {"g", 0},
                 {"h", 2147483647},
                 {"i", 2147483647},
                 {"j", 42},
                 {"k", static_cast<int>(0xFF808080u)},
                 {"l", -1},
                 {"m", -2147483647 - 1},
                 {"n", -1},
                 {"o", -1},
                 {"missing", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(r.GetIntFromKey(c.key), c.value);
    }
}

TEST(IndexTable, LookupErrors) {
    CIdxRead r;
    // With no table open, choosing a section fails with a code ending in 01; an empty name ends in
    // 02 and an unknown one in 03, as shown further down.
    EXPECT_EQ(r.OpenSection("Main"), 0);
    EXPECT_EQ(r.GetLastError(), 0xF1100E01u);
    EXPECT_EQ(r.EnumSections(0), nullptr);
    ASSERT_EQ(r.Open(Mem("[Main]\nKey=value\n#1=one\n[Other]\n")), 2);
    // Opening a table selects no section, so lookups fail until OpenSection succeeds, even for
    // entries that exist.
    EXPECT_EQ(r.GetStrFromIdx(1), nullptr);
    EXPECT_EQ(r.GetLastError(), 0xF1101701u);
    EXPECT_EQ(r.GetStrFromKey("Key"), nullptr);
    EXPECT_EQ(r.GetLastError(), 0xF1101801u);
    ASSERT_EQ(r.OpenSection("Main"), 1);
    EXPECT_EQ(r.GetStrFromIdx(2), nullptr);
    EXPECT_EQ(r.GetLastError(), 0xF1101702u);
    EXPECT_EQ(r.GetStrFromKey(nullptr), nullptr);
    EXPECT_EQ(r.GetLastError(), 0xF1101802u);
    // Key names are compared with their case: "key" does not find "Key".
    EXPECT_EQ(r.GetStrFromKey("key"), nullptr);
    EXPECT_EQ(r.GetLastError(), 0xF1101803u);

    // Filled beforehand so that the check after the failed copy shows the buffer being emptied,
    // not left with old text.
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(r.GetStrFromKey("Key", buffer, 5), 0);  // "value" needs 6 bytes
    EXPECT_EQ(r.GetLastError(), 0xF1100A01u);
    EXPECT_STREQ(buffer, "");
    // "one" needs 4 bytes with its terminating zero, so a size of 3 is refused. The codes differ
    // between copies by number and by key.
    EXPECT_EQ(r.GetStrFromIdx(1, buffer, 3), 0);
    EXPECT_EQ(r.GetLastError(), 0xF1100901u);
    EXPECT_EQ(r.GetStrFromKey("Key", buffer, 6), 1);
    EXPECT_STREQ(buffer, "value");
    EXPECT_EQ(r.GetStrFromIdx(1, nullptr, 10), 0);

    EXPECT_EQ(r.OpenSection(""), 0);  // keeps the selection
    EXPECT_EQ(r.GetLastError(), 0xF1100E02u);
    EXPECT_STREQ(r.GetStrFromKey("Key"), "value");
    // Unlike the empty name, an unknown name drops the selection: the next lookup fails as if no
    // section had been chosen.
    EXPECT_EQ(r.OpenSection("Nothing"), 0);
    EXPECT_EQ(r.GetLastError(), 0xF1100E03u);
    EXPECT_EQ(r.GetStrFromKey("Key"), nullptr);
    EXPECT_EQ(r.GetLastError(), 0xF1101801u);

    // The copy is taken while no section is selected, so it has to open one itself.
    CIdxRead copy(r);
    ASSERT_EQ(copy.OpenSection("Main"), 1);
    r.Close();
    EXPECT_STREQ(copy.GetStrFromKey("Key"), "value");  // the pool is shared, not dropped
    CIdxRead assigned;
    // Assignment carries the selected section along: the lookup works without another OpenSection.
    assigned = copy;
    EXPECT_STREQ(assigned.GetStrFromKey("Key"), "value");
}

TEST(IndexTable, SyntaxErrorsCarryTheTableTexts) {
    // The part that the messages have in common, between the name of the step and the detail.
    const std::string bad = ToCP932(" - 不正なテーブル記述。") + "\r\n";
    // Each case gives the text, the step that refuses it, the detail and the line quoted in the
    // message. The line is quoted without its line end but with trailing blanks, as the last case
    // shows. Numbered keys are compared by value, so #0x1 repeats #1.
    const struct {
        const char* text;
        const char* step;
        const char* detail;
        const char* line;
    } cases[] = {
        {"[Main\n", "EnterSection", "セクション名が閉じられていない。", "[Main"},
        {"[A]\n[A]\n", "EnterSection", "セクション名の重複。", "[A]"},
        {"[A] [B]\n", "CheckLeftStr", "トークンの後に不正な文字列が存在。", "[A] [B]"},
        {"[A]\nName=a=b\n", "CheckLeftStr", "トークンの後に不正な文字列が存在。", "Name=a=b"},
        {"[A]\nName x\n", "CheckLeftStr", "トークンの後に不正な文字列が存在。", "Name x"},
        {"[A]\nName=\"open\n", "ParseQuatedStr", "文字列を囲む '\"' の対応が異常。", "Name=\"open"},
        {"#1=a\n", "Line_NumKey", "セクション外でのキー定義。", "#1=a"},
        {"[A]\n#1=a\n#0x1=b\n", "Line_NumKey", "重複数値キー定義", "#0x1=b"},
        {"Key=1\n", "Line_NormalStrKey", "セクション外でのキー定義。", "Key=1"},
        {"[A]\nKey=1\nKey=2\n", "Line_NormalStrKey", "重複文字列キー定義", "Key=2"},
        {"\"Key\"=1\n", "Line_QuatedStrKey", "セクション外でのキー定義。", "\"Key\"=1"},
        {"[A]\n\"K\"=1\n\"K\" = 2  \r\n", "Line_QuatedStrKey", "重複文字列キー定義", "\"K\" = 2  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The message is CP932, so the Japanese parts are converted before they are joined; the
        // step names are plain ASCII.
        const std::string expected = std::string("FundaraImpl::IndexAnalyzer::") + c.step + bad +
                                     ToCP932(c.detail) + "\r\n'" + c.line + "'";
        const std::string text = c.text;
        CMem out;
        try {
            FundaraImpl::CompileIndexTable(text.data(), static_cast<unsigned>(text.size()), out);
            // Reached only when the compiler accepts the text, which would otherwise pass
            // unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
        CIdxRead r;
        // Open turns the same error into a result of 0 and a code instead of letting the exception
        // out, and the reader is left without a section to open.
        EXPECT_EQ(r.Open(Mem(text)), 0);
        EXPECT_EQ(r.GetLastError(), 0x41100D02u);
        EXPECT_EQ(r.OpenSection("A"), 0);
    }
    CIdxRead r;
    // A comment after a section name or after a key without a value is not a stray text, unlike
    // the cases above.
    ASSERT_EQ(r.Open(Mem("[A] ; comment\nKey ; value\n")), 1);
}

TEST(IndexTable, CompiledTablesAreTakenOnlyWithTheirTagAndOnlyWhenWhole) {
    const std::string compiled = Compiled("[A]\nKey=value\n#7=seven\n");
    CIdxRead r;
    ASSERT_EQ(r.Open(Mem(compiled)), 1);
    ASSERT_EQ(r.OpenSection("A"), 1);
    EXPECT_STREQ(r.GetStrFromIdx(7), "seven");
    // Cuts the table at 0, 3, 6 and so on, short of its full length. Each piece must be refused as
    // a whole, with none of its sections left reachable.
    for (std::size_t cut = 0; cut < compiled.size(); cut += 3) {
        SCOPED_TRACE(cut);
        CIdxRead partial;
        EXPECT_EQ(partial.Open(Mem(compiled.substr(0, cut))), 0);
        EXPECT_EQ(partial.OpenSection("A"), 0);
    }
    // No sections and an empty pool: refused; no sections and a pool: open with no sections.
    CIdxRead empty;
    // The lengths are given because the tables contain zero bytes. Both return 0, so only the
    // error code tells a refused table from an open one without sections. In the second, the last
    // four header bytes hold the pool size 1, lowest byte first, and one pool byte follows.
    EXPECT_EQ(empty.Open(Mem(std::string("IDXC\0\0\0\0\0\0\0\0\0\0\0\0", 16))), 0);
    EXPECT_EQ(empty.GetLastError(), 0x31101604u);
    EXPECT_EQ(empty.Open(Mem(std::string("IDXC\0\0\0\0\0\0\0\0\1\0\0\0\0", 17))), 0);
    EXPECT_EQ(empty.GetLastError(), 0u);
    EXPECT_EQ(empty.OpenSection("A"), 0);
    // The code for an unknown section, not the one for a missing table: this reader does have a
    // table open.
    EXPECT_EQ(empty.GetLastError(), 0xF1100E03u);

    CIdxRead comments;
    // Text with comments alone is no error either, but it leaves no table open, so the section
    // lookup gives the other code.
    EXPECT_EQ(comments.Open(Mem("; only\n// comments\n")), 0);
    EXPECT_EQ(comments.GetLastError(), 0u);
    EXPECT_EQ(comments.OpenSection("A"), 0);
    EXPECT_EQ(comments.GetLastError(), 0xF1100E01u);
    EXPECT_EQ(comments.Open(CMem()), 0);
    EXPECT_EQ(comments.GetLastError(), 0x01100D01u);

    for (const char* old : {"IDX2", "IDX3", "IIDX"}) {
        SCOPED_TRACE(old);
        CIdxRead o;
        // The tags of older forms are the case where Open throws instead of returning 0, so a
        // caller that may meet such tables has to catch std::logic_error.
        try {
            o.Open(Mem(std::string(old) + "rest of an old table"));
            ADD_FAILURE() << "no error";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "Old virsion binary table. Not supported.");
        }
    }
}

TEST(IndexTable, OpensFilesAndMembersByName) {
    TempFolder dir;
    const std::string text = "[Font]\nSize=24\n";
    // One table in three forms, plain text, packed and compiled, and compiled only; with the loose
    // packed text below, the four names must read alike.
    WriteArchive(dir, "fonts.pak",
                 {{"a.tbl", text}, {"b.tbl", Packed(Compiled(text))}, {"c.tbl", Compiled(text)}});
    dir.Write("loose.tbl", Packed(text));
    for (const std::string& name :
         {dir.File("fonts.pak") + "+a.tbl", dir.File("fonts.pak") + "+B.TBL",
          dir.File("fonts.pak") + "+c.tbl", dir.File("loose.tbl")}) {
        SCOPED_TRACE(name);
        CIdxRead r;
        ASSERT_EQ(r.Open(name.c_str()), 1);
        ASSERT_EQ(r.OpenSection("Font"), 1);
        EXPECT_EQ(r.GetIntFromKey("Size"), 24);
    }
    CIdxRead missing;
    EXPECT_EQ(missing.Open(dir.File("none.tbl").c_str()), 0);
    // A file that cannot be loaded gives a code of its own, different from the codes for an empty
    // block and for bad syntax.
    EXPECT_EQ(missing.GetLastError(), 0x41110DFFu);
}

// Sections and keys are found by their MakeStrID value and not by comparing text, so a different
// name with the same identifier finds the entry.
TEST(IndexTable, NamesWithOneIdentifierAreOneName) {
    // Two names that share their identifier.
    ASSERT_EQ(MakeStrID("ahaagA"), MakeStrID("baacaK"));
    CIdxRead r;
    ASSERT_EQ(r.Open(Mem("[ahaagA]\nahaagA=first\n")), 1);
    ASSERT_EQ(r.OpenSection("baacaK"), 1);
    EXPECT_STREQ(r.GetStrFromKey("baacaK"), "first");

    // For the same reason the compiler reports two such names in one place as duplicates. The
    // steps are those that report names repeated letter by letter.
    const struct {
        const char* text;
        const char* step;
    } clashes[] = {{"[ahaagA]\n[baacaK]\n", "EnterSection"},
                   {"[S]\nahaagA=1\nbaacaK=2\n", "Line_NormalStrKey"},
                   {"[S]\n\"ahaagA\"=1\n\"baacaK\"=2\n", "Line_QuatedStrKey"}};
    for (const auto& c : clashes) {
        SCOPED_TRACE(c.text);
        CMem out;
        try {
            // strlen gives the whole text here because these tables contain no zero bytes.
            FundaraImpl::CompileIndexTable(c.text, static_cast<unsigned>(std::strlen(c.text)), out);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // rfind with position 0 tests only the start of the message, so this checks the step
            // and leaves the detail open.
            EXPECT_EQ(std::string(e.what()).rfind(std::string("FundaraImpl::IndexAnalyzer::") + c.step, 0), 0u);
        }
    }
}

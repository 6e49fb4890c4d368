#include <gtest/gtest.h>

#include <string>

#include "../../platform/win32/TempFolder.h"
#include "Library/app/AppUtl.h"
#include "Library/app/IniFileEx.h"
#include "Library/app/Language.h"
#include "platform/win32/Locale.h"

namespace {

class LanguageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterResourceTable(1041, {{4707, u"\u306A\u3057"}});  // "None" in Japanese
        SetResourceLanguage(0);
        SetLanguageIDIn(folder_.File("unused.ini"), 0);
    }
    void TearDown() override { SetResourceLanguage(0); }
    TempFolder folder_;
};

TEST_F(LanguageTest, ChosenLanguageBecomesTheResourceLanguage) {
    const std::string ini = folder_.File("vidrune.ini");
    WriteWholeFile(ini, "[System]\nLanguageID=1041\n");
    EXPECT_EQ("None", GetNoneText());
    InitializeLanguageFrom(ini);
    EXPECT_EQ(1041, GetLanguageID());
    EXPECT_EQ(1041u, GetThreadLocale());
    EXPECT_EQ("\xE3\x81\xAA\xE3\x81\x97", GetNoneText());
    EXPECT_EQ("Batch encode", GetBatchEncodeText());  // not translated: the built-in text
    EXPECT_TRUE(ResetThreadLocale());
    EXPECT_EQ(1041u, GetThreadLocale());
}

TEST_F(LanguageTest, MissingOrUnreadableSettingsChangeNothing) {
    SetThreadLocale(0x0407);
    for (const char* text : {static_cast<const char*>(nullptr), "[System]\nLanguageID=abc\n",
                             "[Other]\nLanguageID=1041\n", "[System]\nLanguageID=0\n"}) {
        SCOPED_TRACE(text ? text : "no file");
        const std::string ini = folder_.File("settings.ini");
        if (text) WriteWholeFile(ini, text);
        InitializeLanguageFrom(text ? ini : folder_.File("missing.ini"));
        EXPECT_EQ(0, GetLanguageID());
        EXPECT_EQ(0x0407u, GetThreadLocale());
    }
}

TEST_F(LanguageTest, SetLanguageIDWritesAtOnceAndAppliesNextStart) {
    const std::string ini = folder_.File("vidrune.ini");
    WriteWholeFile(ini, "[Option]\nTempFolderName=\"/tmp\"\n");
    SetLanguageIDIn(ini, 1041);
    EXPECT_EQ(1041, GetLanguageID());
    EXPECT_EQ(LOCALE_DEFAULT_LCID, GetThreadLocale());  // not before the next start
    TMemIniFileEx check(ini);
    EXPECT_EQ(1041, check.ReadInteger("System", "LanguageID", 0));
    EXPECT_EQ("/tmp", check.ReadString("Option", "TempFolderName", ""));  // the rest kept
    // A file that cannot be written is ignored; the identifier is still kept.
    SetLanguageIDIn(folder_.File("no/folder/x.ini"), 7);
    EXPECT_EQ(7, GetLanguageID());
}

TEST(LocaleInfo, LanguageNamesAndBufferRules) {
    struct Case {
        LCID locale;
        LCTYPE type;
        int size;
        int result;
        const char* text;
        DWORD error;
    };
    const Case cases[] = {
        {0x0411, LOCALE_SLANGUAGE, 64, 17, "Japanese (Japan)", 0},
        {0x0407, LOCALE_SLANGUAGE, 17, 17, "German (Germany)", 0},  // exactly fits
        {0x0407, LOCALE_SLANGUAGE, 0, 17, "", 0},                     // size query
        {0x0407, LOCALE_SLANGUAGE, 16, 0, "", ERROR_INSUFFICIENT_BUFFER},
        {0x7F01, LOCALE_SLANGUAGE, 64, 0, "", ERROR_INVALID_PARAMETER},
        {0x0411, 0x1001, 64, 0, "", ERROR_INVALID_PARAMETER},  // another kind of information
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.locale << " size " << std::dec << c.size);
        char data[64] = {};
        SetLastError(0);
        EXPECT_EQ(GetLocaleInfoA(c.locale, c.type, c.size ? data : nullptr, c.size), c.result);
        if (c.result > 0 && c.size > 0) {
            EXPECT_STREQ(data, c.text);
        }
        EXPECT_EQ(GetLastError(), c.error);
    }
}

}  // namespace

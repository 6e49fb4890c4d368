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

}  // namespace

// The kivo program's start-up: the single instance, the fixed messages of the early failures and
// their exit status, the environment report and the final-code texts.
#include <sys/file.h>

#include "game/core/Startup.h"
#include "tests/game/core/KivoProgram.h"

namespace kivo::game::testing {
namespace {

const std::string kCaption = "Corvanel - 続行不能なエラー\n";
const std::string kConfig = "[CONFIG]\nUSE_MULTIMEDIA_TIMER = no\n[SCREEN_ADV]\nREFRESH_RATE = 60\n";

TEST(StartupTest, SecondInstanceEndsAtOnceWithoutAWord) {
    KivoFolder folder("second");
    folder.Write("Zu_config.ini", kConfig);
    // The first instance: the lock it would hold.
    const std::string lock = folder.LockFolder() + "/" + kFrameClassName;
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const ProgramResult r = folder.Run({"-w"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    ::close(fd);
}

TEST(StartupTest, EarlyFailuresShowTheirFixedMessage) {
    const struct {
        const char* name;
        bool config;
        std::string baseTable;  // loose dat\zu_base.tbl, empty for none
        std::string message;
    } cases[] = {
        {"no configuration file", false, "", "設定ファイルの読み込みに失敗しました。"},
        {"no base table", true, "", "ベーステーブルの読み込みに失敗しました。"},
        {"no SYSDATA key", true, "[BASE]\nSYS_SND = x.tbl\n",
         "ベーステーブルへのアクセス中に何らかのエラーが発生しました。\r\nファイルの破損、メモリの不足などの原因が考えられます。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KivoFolder folder(std::string("early-") + std::to_string(&c - cases));
        if (c.config) folder.Write("Zu_config.ini", kConfig);
        if (!c.baseTable.empty()) folder.Write("dat/zu_base.tbl", c.baseTable);
        const ProgramResult r = folder.Run({"-w"});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, kCaption + c.message + "\n");
    }
}

TEST(StartupTest, EnvironmentWarningSwitchesToTheMultimediaTimer) {
    const struct {
        const char* name;
        const char* report;  // written by the probe; null: no probe
        const char* expected;
    } cases[] = {
        {"no probe", nullptr, "no"},
        {"clean report", "CPU: fine\n", "no"},
        {"warning", "CPU: fine\nWARNING(timer): unstable\n", "yes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KivoFolder folder(std::string("env-") + std::to_string(&c - cases));
        folder.Write("Zu_config.ini", kConfig);
        if (c.report) {
            folder.Write("report.txt", c.report);
            folder.Write("Rigprobe", "#!/bin/sh\ncp report.txt Environment.txt\n");
            std::filesystem::permissions(folder.Dir() / "Rigprobe", std::filesystem::perms::owner_all);
        }
        const ProgramResult r = folder.Run({"-w"});
        EXPECT_EQ(r.status, 255);  // no base table in this folder
        EXPECT_NE(folder.Read("Zu_config.ini").find(std::string("USE_MULTIMEDIA_TIMER = ") + c.expected),
                  std::string::npos);
    }
}

TEST(StartupTest, FinalCodesPickTheirTexts) {
    const struct {
        uint32_t code;
        std::string text;
    } cases[] = {
        {0, ""},
        {0xF11F0001, "要求されたタスクは現時点では実装されていません。"},
        {0xF11FFFFA, "what was thrown"},
        {0x41234567,
         "ファイルの読み込みに失敗しました。\r\nファイルの破損、メモリの不足などの原因が考えられます。\r\nエラーコード = 0x41234567"},
        {0x30000001,
         "メモリの不足によりゲームの続行が不可能になりました。\r\n常駐アプリケーションを終了させる等の措置で\r\n改善が見られる場合があります。\r\nエラーコード = 0x30000001"},
        {0x61000000, "続行不能な内部エラーによりCorvanelは終了します。\r\nエラーコード = 0x61000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(FinalMessage(c.code, "what was thrown"), c.text);
    }
}

TEST(StartupTest, BattleSizeIsWrittenBackOnlyWhenChanged) {
    const struct {
        const char* name;
        UINT width, height;
        std::string expected;
    } cases[] = {
        {"unchanged", 800, 600, "[SCREEN_SLG]\nCX = 800\nCY = 600 ; edited\n"},
        {"wider", 1024, 600, "[SCREEN_SLG]\nCX = 1024\nCY = 600 ; edited\n"},
        {"both", 640, 480, "[SCREEN_SLG]\nCX = 640\nCY = 480 ; edited\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KivoFolder folder(std::string("battle-") + std::to_string(&c - cases));
        folder.Write("Zu_config.ini", "[SCREEN_SLG]\nCX = 800\nCY = 600\n");
        CIdxRead config;
        ASSERT_NE(config.Open((folder.Dir() / "Zu_config.ini").c_str()), 0);
        // The file changed during the run: only the differences to the start are written.
        folder.Write("Zu_config.ini", "[SCREEN_SLG]\nCX = 800\nCY = 600 ; edited\n");
        WriteBackBattleSize(config, D3DDISPLAYMODE{c.width, c.height, 0, D3DFMT_X8R8G8B8},
                            (folder.Dir() / "Zu_config.ini").string());
        EXPECT_EQ(folder.Read("Zu_config.ini"), c.expected);
    }
}

TEST(StartupTest, CommandLineChoosesWindowOrFullScreen) {
    const std::pair<const char*, BOOL> cases[] = {
        {"", TRUE}, {"-w", FALSE}, {"/w", FALSE}, {"--window", FALSE}, {"-x /wide", FALSE}, {"-W", TRUE}};
    for (auto [line, fullScreen] : cases) {
        SCOPED_TRACE(line);
        tagD3DAppCreateState state;
        FillCreateState(line, &state);
        EXPECT_EQ(state.bFullScreen, fullScreen);
        EXPECT_STREQ(state.WndClass.lpszClassName, kFrameClassName);
        EXPECT_STREQ(state.lpszTitle, kWindowTitle);
        EXPECT_EQ(state.WndClass.style, 8u);
    }
}

}  // namespace
}  // namespace kivo::game::testing

// The kivo program's start-up: the single instance, the fixed messages of the early failures and
// their exit status, the environment report and the final-code texts.
#include <sys/file.h>

#include "game/core/SaveFiles.h"
#include "game/core/Startup.h"
#include "tests/game/core/KivoProgram.h"

namespace kivo::game::testing {
namespace {

const std::string kCaption = "Corvanel - 続行不能なエラー\n";
const std::string kConfig = "[CONFIG]\nUSE_MULTIMEDIA_TIMER = no\n[SCREEN_ADV]\nREFRESH_RATE = 60\n";

// The first copy's lock: an exclusive flock on its folder's save folder.
int HoldSaveFolder(const KivoFolder& folder) {
    std::filesystem::create_directories(folder.Dir() / "save");
    const int fd = ::open((folder.Dir() / "save").c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(StartupTest, SecondInstanceSaysTheGameRuns) {
    KivoFolder folder("second");
    folder.Write("Zu_config.ini", kConfig);
    const int fd = HoldSaveFolder(folder);
    ASSERT_GE(fd, 0);
    const ProgramResult r = folder.Run({"-w"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, std::string(kWindowTitle) + "\n" + kAlreadyRunningText + "\n");
    ::close(fd);
}

// Started by hand where no message box can be shown (here: a display that does not exist), the
// second copy still says why it ends, and its status says that it did not start.
TEST(StartupTest, SecondInstanceWithoutAMessageBoxEndsWithAFailingStatus) {
    KivoFolder folder("second-nobox");
    folder.Write("Zu_config.ini", kConfig);
    folder.Attended(":65533");
    const int fd = HoldSaveFolder(folder);
    ASSERT_GE(fd, 0);
    const ProgramResult r = folder.Run({"-w"});
    ::close(fd);
    EXPECT_EQ(r.status, 255);
    const std::string notice = std::string(kWindowTitle) + "\n" + kAlreadyRunningText + "\n";
    EXPECT_EQ(r.err.substr(0, notice.size()), notice) << r.err;
    EXPECT_NE(r.err.find("(no message box could be shown: ", notice.size()), std::string::npos)
        << r.err;
}

TEST(StartupTest, CopiesInOtherFoldersDoNotBlockEachOther) {
    // Both copies share one runtime folder (one desktop login); only the save folder counts.
    KivoFolder first("lock-first"), second("lock-second");
    second.Write("Zu_config.ini", kConfig);
    second.ShareRuntimeFolder(first);
    const int fd = HoldSaveFolder(first);
    ASSERT_GE(fd, 0);
    // Whatever the first copy keeps in the shared runtime folder does not count either.
    const std::string marker = first.LockFolder() + "/" + kFrameClassName;
    const int runFd = ::open(marker.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(runFd, 0);
    ASSERT_EQ(::flock(runFd, LOCK_EX | LOCK_NB), 0);
    const ProgramResult r = second.Run({"-w"});
    ::close(runFd);
    ::close(fd);
    EXPECT_EQ(r.status, 255);  // it went on to its own files: no base table in that folder
    EXPECT_EQ(r.err, kCaption + "ベーステーブルの読み込みに失敗しました。\n");
}

TEST(StartupTest, AnUnwritableSaveFolderIsStillLocked) {
    KivoFolder folder("lock-readonly");
    std::filesystem::create_directories(folder.Dir() / "save");
    std::filesystem::permissions(folder.Dir() / "save", std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::owner_exec);
    const int held = AcquireSingleInstance(folder.Dir().string() + "/");
    EXPECT_GE(held, 0);
    EXPECT_EQ(AcquireSingleInstance(folder.Dir().string() + "/"), kAlreadyRunning);
    if (held >= 0) ::close(held);
    const int again = AcquireSingleInstance(folder.Dir().string() + "/");
    EXPECT_GE(again, 0);  // released with its descriptor
    if (again >= 0) ::close(again);
    std::filesystem::permissions(folder.Dir() / "save", std::filesystem::perms::owner_all);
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

// The real probe beside the program: the game starts it, which writes a fresh report in the
// game's folder, and the game reads the clock check's mark from it before the configuration.
TEST(StartupTest, TheRealRigprobeWritesTheReportTheGameReads) {
    KivoFolder folder("env-rigprobe");
    folder.Write("Zu_config.ini", kConfig);
    folder.Write("Environment.txt", "WARNING(stale): left by an earlier start\n");
    std::filesystem::copy_file(std::string(VR_BIN_DIR) + "/Rigprobe", folder.Dir() / "Rigprobe");
    const ProgramResult r = folder.Run({"-w"});
    EXPECT_EQ(r.status, 255);  // no base table in this folder
    const std::string report = folder.Read("Environment.txt");
    EXPECT_EQ(report.find("stale"), std::string::npos) << report;
    ASSERT_NE(report.find("[Processor clock]\n"), std::string::npos) << report;
    const bool warns = report.find("WARNING(") != std::string::npos;
    EXPECT_NE(folder.Read("Zu_config.ini")
                  .find(std::string("USE_MULTIMEDIA_TIMER = ") + (warns ? "yes" : "no")),
              std::string::npos)
        << report;
}

// Runs a case without any display, whatever the test's own environment has.
ProgramResult RunWithoutDisplay(const KivoFolder& folder) {
    const char* x = std::getenv("DISPLAY");
    const std::string saved = x ? x : "";
    ::unsetenv("DISPLAY");
    const ProgramResult r = folder.Run({"-w"});
    if (x) ::setenv("DISPLAY", saved.c_str(), 1);
    return r;
}

const std::string kNoDisplayText =
    "画面に接続できません。\r\nデスクトップの中から起動するか、環境変数 DISPLAY を確かめてください。";

// The demo data reaches the window's creation: the system data has been read by then.
TEST(StartupTest, WithoutADisplayTheMessageSaysSo) {
    KivoFolder folder("no-display");
    folder.Write("Zu_config.ini", kConfig);
    folder.LinkDemoData(true);
    const ProgramResult r = RunWithoutDisplay(folder);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find(kCaption + kNoDisplayText + "\n"), std::string::npos) << r.err;
}

// A system data file that cannot be read is kept beside as system.dat.bad, said once, and the
// game starts with the defaults; the play files beside it are not touched.
TEST(StartupTest, DamagedSystemDataIsKeptAsBadAndSaidOnce) {
    std::string good;
    {
        KivoFolder source("sysdata-source");
        source.Write("Zu_config.ini", kConfig);
        source.LinkDemoData(true);
        // Made by the same writer the game uses.
        std::filesystem::create_directories(source.Dir() / "save");
        PersistentState state;
        state.settings.FindOrInsert(0x8ebd77f5u, 0).first->value = 2651;
        ASSERT_EQ(SaveSystemFile((source.Dir() / "save" / "system.dat").c_str(), state), 0u);
        good = source.Read("save/system.dat");
    }
    ASSERT_GT(good.size(), 8u);
    std::string flipped = good;
    for (size_t i = 6; i < flipped.size(); i += 5) flipped[i] = static_cast<char>(flipped[i] ^ 0x33);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"truncated", good.substr(0, good.size() / 2)},
        {"bytes flipped", flipped},
        {"not a container", "GBS0 this is no system data"},
    };
    const std::string said = "システムデータを読み込めなかったため、初期設定で始めます。";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KivoFolder folder(std::string("sysdata-") + std::to_string(&c - cases));
        folder.Write("Zu_config.ini", kConfig);
        folder.LinkDemoData(true);
        folder.Write("save/system.dat", c.bytes);
        folder.Write("save/save00.dat", "slot zero's bytes");
        folder.Write("save/save07.dat", std::string("\0\1slot seven", 12));
        const ProgramResult r = RunWithoutDisplay(folder);
        EXPECT_EQ(r.status, 255);  // no display: it ends at the window
        const size_t at = r.err.find(said);
        EXPECT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(said, at + 1), std::string::npos) << "said once";
        EXPECT_NE(r.err.find("system.dat.bad"), std::string::npos) << r.err;
        EXPECT_EQ(folder.Read("save/system.dat.bad"), c.bytes);
        EXPECT_FALSE(std::filesystem::exists(folder.Dir() / "save" / "system.dat"));
        EXPECT_EQ(folder.Read("save/save00.dat"), "slot zero's bytes");
        EXPECT_EQ(folder.Read("save/save07.dat"), std::string("\0\1slot seven", 12));
    }
    // A good file is read as it is: nothing is renamed and nothing is said.
    KivoFolder folder("sysdata-good");
    folder.Write("Zu_config.ini", kConfig);
    folder.LinkDemoData(true);
    folder.Write("save/system.dat", good);
    const ProgramResult r = RunWithoutDisplay(folder);
    EXPECT_EQ(r.err.find(said), std::string::npos) << r.err;
    EXPECT_EQ(folder.Read("save/system.dat"), good);
    EXPECT_FALSE(std::filesystem::exists(folder.Dir() / "save" / "system.dat.bad"));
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

#include "game/core/Startup.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "engine/base/Log.h"
#include "engine/base/archive/FileAccess.h"
#include "engine/base/table/IdxRead.h"
#include "game/core/CrashReport.h"
#include "game/core/GameCodes.h"
#include "game/core/GameFrame.h"
#include "game/core/IniValue.h"
#include "game/core/MessageBox.h"

extern char** environ;

namespace kivo::game {

namespace {

constexpr const char* kNoDirectX = "DirectX9がインストールされていません。";
constexpr const char* kNoConfig = "設定ファイルの読み込みに失敗しました。";
constexpr const char* kNoBaseTable = "ベーステーブルの読み込みに失敗しました。";
constexpr UINT kFatalStyle = kMbIconError | kMbTaskModal | kMbTopmost;

void ShowFatal(const std::string& text) {
    MessageBoxA(nullptr, text.c_str(), kFatalCaption, kFatalStyle);
}

// Starts the environment probe beside the program when there is one, and waits for it.
void RunRigprobe(const std::string& folder) {
    const std::string probe = folder + "Rigprobe";
    if (::access(probe.c_str(), X_OK) != 0) return;
    char* argv[] = {const_cast<char*>(probe.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, probe.c_str(), nullptr, nullptr, argv, environ) != 0) return;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

constexpr const char* kNoDisplay =
    "画面に接続できません。\r\nデスクトップの中から起動するか、環境変数 DISPLAY を確かめてください。";

// A device that could not be made for want of any display says so, rather than blame the driver.
bool NoDisplay(uint32_t c) {
    if (c != 0x51FFFFFB && c != 0x51FFFFFC && c != 0x51FFFFFD) return false;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x || !*x) && (!wayland || !*wayland)) return true;
    if (SDL_WasInit(SDL_INIT_VIDEO)) return false;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return true;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
}

std::string CodeText(const char* format, uint32_t code) {
    char buffer[260];
    std::snprintf(buffer, sizeof buffer, format, code);
    return buffer;
}

}  // namespace

int AcquireSingleInstance(const std::string& folder) {
    // The lock belongs to the save folder that a copy writes into, so that copies started from
    // other folders run side by side while two sessions never share one save folder. The folder
    // itself is locked: that needs no file in it and works when it cannot be written to.
    const std::string saves = folder + "save";
    ::mkdir(saves.c_str(), 0777);
    int fd = ::open(saves.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return kNoInstanceLock;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? kAlreadyRunning : kNoInstanceLock;
    }
    return fd;
}

void FillCreateState(const std::string& commandLine, tagD3DAppCreateState* state) {
    state->WndClass.style = 8;  // CS_DBLCLKS
    state->WndClass.lpszMenuName = nullptr;
    state->WndClass.lpszClassName = kFrameClassName;
    state->lpszTitle = kWindowTitle;
    // No accelerator table here: the frame makes Alt+Enter and Alt+I into commands itself.
    state->lpszAccelName = nullptr;
    const bool windowed = commandLine.find("-w") != std::string::npos ||
                          commandLine.find("/w") != std::string::npos;
    state->bFullScreen = windowed ? FALSE : TRUE;
}

void CheckEnvironmentReport(const std::string& folder) {
    CMem report;
    if (LoadToCMem("Environment.txt", &report) != 0) return;
    const std::string text(static_cast<const char*>(report.GetPtr()), report.GetSize());
    if (text.find("WARNING(") != std::string::npos)
        WriteIniValue((folder + "Zu_config.ini").c_str(), "CONFIG", "USE_MULTIMEDIA_TIMER", "yes");
}

std::string FinalMessage(uint32_t c, const std::string& exceptionText) {
    switch (c) {
        case 0: return {};
        case 0x31FFFFFE:
            return "メモリの不足によりゲームの続行が不可能になりました。\r\n常駐アプリケーションを終了させる等の措置で\r\n改善が見られる場合があります。";
        case 0x411FFFFC:
            return "ベーステーブルへのアクセス中に何らかのエラーが発生しました。\r\nファイルの破損、メモリの不足などの原因が考えられます。";
        case 0x511FFFFB:
            return "DirectSoundの初期化に失敗しました。\r\nサウンドドライバの更新、アクセラレーションレベルの変更等により\r\n問題を解決できる場合があります。";
        case 0x51FF0000: return "DirectXが仕様外のエラー値を返す等の不測のエラーが発生しました。";
        case 0x51FFFFF8:
            return "デバイスの参照カウントが異常です。\r\n適切なReleaseが行われていない可能性があります。";
        case 0x51FFFFF9: return "DirectXが必要とするメモリを確保できませんでした。";
        case 0x51FFFFFA: return "ビデオメモリの不足によりアプリケーションの続行が不可能になりました。";
        case 0x51FFFFFB:
            return "DirectXデバイスの作成に失敗しました。\r\n解像度・カラーモードの変更、ドライバの更新などにより問題を解決できる場合があります。";
        case 0x51FFFFFC:
            return "動作要求を満たすビデオデバイスを検出できませんでした。\r\n解像度・カラーモードの変更、ドライバの更新などにより問題を解決できる場合があります。";
        case 0x51FFFFFD:
            return "DirectXの初期化に失敗しました。\r\nCorvanelの動作にはDirectX9以降が必要です。";
        case 0xF11F0001: return "要求されたタスクは現時点では実装されていません。";
        case 0xF11F0002: return "未定義のタスクが要求されました。";
        case 0xF1FFFFFF: return "ゲームステータスの異常により、ゲームの続行が不可能になりました。";
        case 0xF11FFFFA: return exceptionText;
        default: break;
    }
    switch (c >> 28) {
        case 3:
            return CodeText("メモリの不足によりゲームの続行が不可能になりました。\r\n常駐アプリケーションを終了させる等の措置で\r\n改善が見られる場合があります。\r\nエラーコード = %#08x", c);
        case 4:
            return CodeText("ファイルの読み込みに失敗しました。\r\nファイルの破損、メモリの不足などの原因が考えられます。\r\nエラーコード = %#08x", c);
        default:
            return CodeText("続行不能な内部エラーによりCorvanelは終了します。\r\nエラーコード = %#08x", c);
    }
}

void WriteBackBattleSize(const CIdxRead& config, const D3DDISPLAYMODE& battle, const std::string& file) {
    // Compared with the values read at start, not with the file as it is now.
    if (!config.OpenSection("SCREEN_SLG")) return;
    if (uint32_t(config.GetIntFromKey("CX")) != battle.Width)
        WriteIniInt(file.c_str(), "SCREEN_SLG", "CX", int(battle.Width));
    if (uint32_t(config.GetIntFromKey("CY")) != battle.Height)
        WriteIniInt(file.c_str(), "SCREEN_SLG", "CY", int(battle.Height));
}

int KivoMain(const std::string& commandLine) {
    char folderBuffer[4096];
    const uint32_t folderLength = Fundara::GetModuleFilePath(nullptr, folderBuffer, sizeof folderBuffer);
    const std::string folder(folderBuffer, folderLength);

    const int instance = AcquireSingleInstance(folder);
    if (instance == kAlreadyRunning) {
        // Another copy plays from this folder: say so rather than end without a word. When no
        // box could say it, the status tells a script or launcher that this copy did not start.
        if (MessageBoxA(nullptr, kAlreadyRunningText, kWindowTitle,
                        kMbIconInformation | kMbTopmost) == 0)
            return -1;
        return 0;
    }
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) folderBuffer[0] = '\0';
    // The data text is in the Japanese code page; the C library only needs a Japanese locale
    // where one is installed.
    if (!std::setlocale(LC_ALL, "ja_JP.UTF-8")) std::setlocale(LC_ALL, "C.UTF-8");
    RunRigprobe(folder);
    InstallCrashFilter(ShowCrashReport);

    // The device is drawn with OpenGL: without its library there is no device to make.
    void* gl = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!gl) {
        ShowFatal(kNoDirectX);
        if (instance >= 0) ::close(instance);
        return -1;
    }
    CheckEnvironmentReport(folder);
    InstallIPFProc();

    const auto release = [&] {
        UnInstallIPFProc();
        dlclose(gl);
        if (instance >= 0) ::close(instance);
    };

    CIdxRead config, base;
    try {
        if (!config.Open((folder + "Zu_config.ini").c_str())) {
            ShowFatal(kNoConfig);
            release();
            return -1;
        }
    } catch (const std::exception& e) {
        ShowFatal(e.what());
        release();
        return -1;
    }
    try {
        if (!base.Open((folder + "dat\\zu_base.tbl").c_str()) &&
            !base.Open((folder + "dat\\zudat000.pak+zu_base.tbl").c_str())) {
            ShowFatal(kNoBaseTable);
            config.Close();
            release();
            return -1;
        }
    } catch (const std::exception& e) {
        ShowFatal(e.what());
        config.Close();
        release();
        return -1;
    }

    tagD3DAppCreateState state;
    FillCreateState(commandLine, &state);
    uint32_t code = 0;
    std::string exceptionText;
    try {
        GameFrame* frame = GameFrame::CreateInstance();
        struct Holder {
            ~Holder() {
                if (std::uncaught_exceptions()) GameFrame::ReleaseInstance();
            }
        } holder;
        frame->SetDataFolder(folder);
        code = frame->Init(&state, config, base);
        if (code == 0) code = static_cast<uint32_t>(frame->Run());

        WriteBackBattleSize(config, frame->GetScreenMode(1), folder + "Zu_config.ini");
        GameFrame::ReleaseInstance();
    } catch (const std::bad_alloc&) {
        code = code::kNoMemory;
    } catch (const std::exception& e) {
        code = code::kException;
        exceptionText = e.what();
    }

    FlushDebugStr();
    if (code != 0) ShowFatal(NoDisplay(code) ? kNoDisplay : FinalMessage(code, exceptionText));
    base.Close();
    config.Close();
    release();
    RestoreCrashFilter();
    return code == 0 ? 0 : -1;
}

}  // namespace kivo::game

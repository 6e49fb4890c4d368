// The demo button set in a real window under Xvfb, driven by xdotool: moving onto a button and
// clicking it posts the focus sound, the click sound and the click in that order; Tab glides the
// real pointer onto the next button over 100 ms of frame time.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/archive/FileAccess.h"
#include "engine/graphics2d/buttonset/CRat.h"
#include "engine/graphics2d/buttonset/IRat.h"
#include "engine/graphics2d/input/CGInputMan.h"
#include "platform/win32/WindowBackend.h"
#include "tests/support/Poll.h"

extern char** environ;

namespace {

// Runs a program with its arguments (no shell); its standard output, or "" when it failed.
std::string RunProgram(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || status != 0) return "";
    return text.empty() ? " " : text;
}

POINT Pointer() {
    const std::string where = RunProgram({"xdotool", "getmouselocation"});
    int x = -1, y = -1;
    std::sscanf(where.c_str(), "x:%d y:%d", &x, &y);
    return POINT{x, y};
}

class ButtonSetInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
        ASSERT_EQ(::chdir(VR_BIN_DIR), 0);
        InstallIPFProc();
        ASSERT_TRUE(kivo::SelectWindowBackend(kivo::WindowBackendKind::Sdl));
        WNDCLASSEXA wc{sizeof wc, 0,       DefWindowProcA, 0,       0,          nullptr,
                       nullptr,   nullptr, nullptr,        nullptr, "RatInput", nullptr};
        RegisterClassExA(&wc);
        window_ = CreateWindowExA(0, "RatInput", "ratinput", WS_POPUP, 0, 0, 640, 480, nullptr,
                                  nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        ShowWindow(window_, SW_SHOWNORMAL);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 640;
        pp.BackBufferHeight = 480;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window_;
        pp.Windowed = TRUE;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, 0, &pp, &device_), D3D_OK);
        man_ = std::make_unique<CGMan>();
        ASSERT_EQ(man_->Init(window_, device_, 0, nullptr, false), 0);
        SetFocus(window_);
    }
    void TearDown() override {
        man_.reset();
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        if (window_) DestroyWindow(window_);
    }

    // One frame of 20 ms: input messages reach the library, its messages are recorded.
    void Frame() {
        MSG m{};
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            const POINT p{static_cast<int16_t>(m.lParam & 0xFFFF),
                          static_cast<int16_t>(m.lParam >> 16)};
            switch (m.message) {
                case WM_MOUSEMOVE:
                    CGMan::OnMouseMove(static_cast<UINT>(m.wParam), p);
                    lastMove_ = p;
                    break;
                case WM_LBUTTONDOWN:
                    CGMan::OnLButtonDown(static_cast<UINT>(m.wParam), p);
                    break;
                case WM_LBUTTONUP:
                    CGMan::OnLButtonUp(static_cast<UINT>(m.wParam), p);
                    ++buttonUps_;
                    break;
                case WM_KEYDOWN:
                    CGMan::OnKeyDown(static_cast<int>(m.wParam), static_cast<long>(m.lParam));
                    break;
                case WM_KEYUP:
                    CGMan::OnKeyUp(static_cast<int>(m.wParam), static_cast<long>(m.lParam));
                    break;
                case 0x484A:
                case 0x48AB:
                case 0x4845:
                    posted_.push_back({static_cast<intptr_t>(m.message),
                                       static_cast<intptr_t>(m.wParam),
                                       static_cast<intptr_t>(m.lParam)});
                    break;
                default:
                    DispatchMessageA(&m);
                    break;
            }
        }
        CGMan::OnUpdateFrame(0.02f);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device_->BeginScene();
        man_->UpdateObjects(20);
        man_->Render();
        device_->EndScene();
        device_->Present(nullptr, nullptr, nullptr, nullptr);
    }

    // Frames until the posted messages hold one of the kind (with that wParam unless it is -1),
    // at most n.
    bool FramesUntil(intptr_t message, int n, intptr_t wParam = -1) {
        for (int i = 0; i < n; ++i) {
            Frame();
            for (const auto& m : posted_)
                if (m[0] == message && (wParam == -1 || m[1] == wParam)) return true;
        }
        return false;
    }

    // Frames, each after a short wait, until the window has had an input event that xdotool sent
    // (the X server delivers it a moment after xdotool returns; a fast machine runs its frames
    // sooner than that). The bound only ends a run where it never comes.
    bool FramesUntilSeen(const std::function<bool()>& seen) {
        return PollUntil(
            [&] {
                Frame();
                return seen();
            },
            std::chrono::minutes(2), std::chrono::milliseconds(10));
    }

    POINT ScreenCentre(IRat* rat, long id) {
        auto* image = static_cast<CGTexObj*>(rat->QueryButtonHandle(id));
        float r[4] = {};
        if (image) image->GetRect(r, 0);
        POINT p{static_cast<LONG>((r[0] + r[2]) / 2), static_cast<LONG>((r[1] + r[3]) / 2)};
        ClientToScreen(window_, &p);
        return p;
    }

    HWND window_ = nullptr;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    std::unique_ptr<CGMan> man_;
    std::vector<std::array<intptr_t, 3>> posted_;
    POINT lastMove_{-1, -1};  // client coordinates of the last pointer move the window had
    int buttonUps_ = 0;
};

TEST_F(ButtonSetInputTest, XdotoolClickAndTabGlide) {
    ASSERT_NE(RunProgram({"xdotool", "version"}), "") << "xdotool is needed";
    void* set = man_->OpenGObj("dat\\zudat001.pak+menu.rat", 1);
    ASSERT_NE(set, nullptr) << std::hex << man_->GetLastError();
    IRat* rat = man_->GetRatInterface(set);
    ASSERT_NE(rat, nullptr);
    // The set's wait position (its child set posts its own): the buttons take input.
    ASSERT_TRUE(FramesUntil(0x4845, 200, reinterpret_cast<intptr_t>(set)));
    posted_.clear();

    const POINT start = ScreenCentre(rat, 1);
    ASSERT_NE(
        RunProgram({"xdotool", "mousemove", std::to_string(start.x), std::to_string(start.y)}), "");
    POINT startClient = start;
    ScreenToClient(window_, &startClient);
    ASSERT_TRUE(FramesUntilSeen(
        [&] { return lastMove_.x == startClient.x && lastMove_.y == startClient.y; }))
        << "the window never had the pointer at " << startClient.x << "," << startClient.y;
    for (int i = 0; i < 10; ++i) Frame();
    ASSERT_NE(RunProgram({"xdotool", "click", "1"}), "");
    ASSERT_TRUE(FramesUntilSeen([&] { return buttonUps_ == 1; })) << "the click never arrived";
    for (int i = 0; i < 10; ++i) Frame();
    const auto handle = reinterpret_cast<intptr_t>(set);
    const std::vector<std::array<intptr_t, 3>> expected = {
        {0x484A, 0, 0}, {0x484A, 1, 1}, {0x48AB, 1, handle}};
    EXPECT_EQ(posted_, expected);
    EXPECT_EQ(rat->GetFocus(), 1);

    // Tab: the pointer glides onto button 2, reaching it after 100 ms of frame time.
    posted_.clear();
    const POINT from = Pointer();
    POINT target{};
    ASSERT_TRUE(static_cast<CGTexObj*>(rat->QueryButtonHandle(2))->GetFocusPoint(&target));
    ClientToScreen(window_, &target);
    CGMan::OnKeyDown(VK_TAB, 0);
    CGMan::OnKeyUp(VK_TAB, 0);
    std::vector<POINT> path;
    for (int i = 0; i < 6; ++i) {
        CGMan::OnUpdateFrame(0.02f);
        path.push_back(Pointer());
    }
    // Each 20 ms frame moves a fifth of the way; at 100 ms the pointer is on the focus point of
    // button 2 and stays.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const float f = static_cast<float>((i + 1) * 20) * 0.01f;
        EXPECT_EQ(path[i].x, std::lround(static_cast<float>(from.x) +
                                         static_cast<float>(target.x - from.x) * f));
        EXPECT_EQ(path[i].y, std::lround(static_cast<float>(from.y) +
                                         static_cast<float>(target.y - from.y) * f));
    }
    EXPECT_EQ(path[4].x, target.x);
    EXPECT_EQ(path[4].y, target.y);
    EXPECT_EQ(path[5].x, target.x);
    EXPECT_EQ(path[5].y, target.y);
    // The mouse move that follows puts the focus on button 2 with its focus sound.
    ASSERT_TRUE(FramesUntil(0x484A, 20));
    EXPECT_EQ(posted_.front(), (std::array<intptr_t, 3>{0x484A, 0, 0}));
    EXPECT_EQ(rat->GetFocus(), 2);
    rat->Release();
}

}  // namespace

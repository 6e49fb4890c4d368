// The frame on a real window: input sent through the X server reaches the handlers.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/frame/Casemont.h"
#include "platform/win32/WindowBackend.h"
#include "tests/support/Poll.h"

namespace {

using namespace std::chrono_literals;

constexpr int kQuitCode = 77;
// How long a step may take to reach the window; the bound only ends a broken run.
constexpr auto kStepBound = 30s;

class InputFrame : public CCasemont {
  public:
    InputFrame() { RegisterMessageCallback(WM_DESTROY, QuitWithCode); }
    void OnMouseMove(UINT, POINT p) override {
        if (p.x == 37 && p.y == 45) pointerArrived = true;
    }
    void OnLButtonDown(UINT buttons, POINT p) override {
        clicks.push_back(p);
        clickKeys = buttons;
        clickCount = static_cast<int>(clicks.size());
    }
    void OnKeyDown(int key, LPARAM) override { keys.push_back(key); }
    void OnSysKeyDown(int key, LPARAM lParam) override {
        if (key == VK_F4) altF4 = (lParam & KF_ALTDOWN_BIT) != 0;
    }
    void OnChar(char c, LPARAM) override {
        chars.push_back(c);
        charCount = static_cast<int>(chars.size());
    }

    static LRESULT QuitWithCode(CCasemont*, HWND, WPARAM, LPARAM) {
        PostQuitMessage(kQuitCode);
        return 1;
    }

    std::vector<POINT> clicks;
    UINT clickKeys = 0;
    std::vector<int> keys;
    std::string chars;
    bool altF4 = false;
    // What the driver thread may read while the loop runs.
    std::atomic<bool> pointerArrived{false};
    std::atomic<int> clickCount{0};
    std::atomic<int> charCount{0};
};

TEST(CasemontWindowTest, InputReachesHandlersAndClosingEndsRun) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
    ASSERT_TRUE(kivo::SelectWindowBackend(kivo::WindowBackendKind::Sdl));
    InputFrame frame;
    const std::string title = "casemont-input-" + std::to_string(::getpid());
    tagAppCreateState state;
    state.WndClass.lpszClassName = "CasemontWindowTest";
    state.lpszTitle = title.c_str();
    state.dwWidth = 320;
    state.dwHeight = 240;
    state.bFullScreen = 0;
    ASSERT_EQ(frame.Create(&state), 0);

    std::mutex mutex;
    std::condition_variable ended;
    bool runEnded = false;
    int driverStatus = -1;
    std::thread driver([&] {
        // Each step waits until the window has reported the previous one: an input sent before
        // the window takes the pointer or the focus is lost, and a fast machine sends it sooner.
        const std::string find = "xdotool search --sync --onlyvisible --name '" + title + "'";
        const auto run = [&](const std::string& actions) {
            return std::system((find + " " + actions + " >/dev/null").c_str());
        };
        driverStatus = run("windowfocus --sync %1 mousemove --sync --window %1 37 45");
        // Should the window not see the pointer arrive, move it off and back again.
        for (int attempt = 0; driverStatus == 0 && attempt < 50 && !frame.pointerArrived; ++attempt) {
            if (PollUntil([&] { return frame.pointerArrived.load(); }, 1s, 20ms)) break;
            driverStatus = run("mousemove --window %1 10 10 mousemove --sync --window %1 37 45");
        }
        if (driverStatus == 0 && frame.pointerArrived) {
            driverStatus = std::system("xdotool click 1");
            if (driverStatus == 0 &&
                PollUntil([&] { return frame.clickCount.load() >= 1; }, kStepBound, 20ms)) {
                driverStatus = run("windowfocus --sync %1 key b");
                if (driverStatus == 0 &&
                    PollUntil([&] { return frame.charCount.load() >= 1; }, kStepBound, 20ms))
                    driverStatus = std::system("xdotool key alt+F4");
            }
        }
        // Should the close never arrive, end the loop anyway so that the checks below report it.
        std::unique_lock lock(mutex);
        if (!ended.wait_for(lock, std::chrono::seconds(60), [&] { return runEnded; }))
            PostMessageA(frame, WM_CLOSE, 0, 0);
    });
    const int code = frame.Run();
    {
        std::lock_guard lock(mutex);
        runEnded = true;
    }
    ended.notify_all();
    driver.join();

    EXPECT_EQ(driverStatus, 0);
    EXPECT_TRUE(frame.pointerArrived) << "the window never reported the pointer at 37,45";
    ASSERT_EQ(frame.clicks.size(), 1u);
    EXPECT_EQ(frame.clicks[0].x, 37);
    EXPECT_EQ(frame.clicks[0].y, 45);
    EXPECT_EQ(frame.clickKeys & MK_LBUTTON, MK_LBUTTON);
    EXPECT_EQ(frame.keys, std::vector<int>{'B'});
    EXPECT_EQ(frame.chars, "b");
    EXPECT_TRUE(frame.altF4);
    EXPECT_EQ(code, kQuitCode);
    EXPECT_FALSE(IsWindow(frame));
}

// Text the input method delivers arrives as CP932 bytes, one WM_CHAR each. (Typing characters
// outside the X server's keymap through xdotool races with its keymap changes, so the text event
// is put in SDL's queue directly.)
TEST(CasemontWindowTest, TextArrivesAsCp932Characters) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
    ASSERT_TRUE(kivo::SelectWindowBackend(kivo::WindowBackendKind::Sdl));
    InputFrame frame;
    tagAppCreateState state;
    state.WndClass.lpszClassName = "CasemontTextTest";
    state.lpszTitle = "casemont-text";
    state.dwWidth = 64;
    state.dwHeight = 64;
    ASSERT_EQ(frame.Create(&state), 0);
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = SDL_GetWindowID(kivo::GetSdlWindow(frame));
    std::snprintf(event.text.text, sizeof event.text.text, "a\xe3\x81\x82\xef\xbd\xb1");
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    frame.PostClose();
    EXPECT_EQ(frame.Run(), kQuitCode);
    // a, hiragana a (two bytes), half-width katakana a (one byte)
    EXPECT_EQ(frame.chars, "a\x82\xa0\xb1");
}

}  // namespace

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

namespace {

constexpr int kQuitCode = 77;

class InputFrame : public CCasemont {
  public:
    InputFrame() { RegisterMessageCallback(WM_DESTROY, QuitWithCode); }
    void OnLButtonDown(UINT buttons, POINT p) override {
        clicks.push_back(p);
        clickKeys = buttons;
    }
    void OnKeyDown(int key, LPARAM) override { keys.push_back(key); }
    void OnSysKeyDown(int key, LPARAM lParam) override {
        if (key == VK_F4) altF4 = (lParam & KF_ALTDOWN_BIT) != 0;
    }
    void OnChar(char c, LPARAM) override { chars.push_back(c); }

    static LRESULT QuitWithCode(CCasemont*, HWND, WPARAM, LPARAM) {
        PostQuitMessage(kQuitCode);
        return 1;
    }

    std::vector<POINT> clicks;
    UINT clickKeys = 0;
    std::vector<int> keys;
    std::string chars;
    bool altF4 = false;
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
        const std::string command = "xdotool search --sync --onlyvisible --name '" + title +
                                    "' windowfocus --sync %1 mousemove --sync --window %1 37 45"
                                    " click 1 && xdotool key b alt+F4";
        driverStatus = std::system(command.c_str());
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

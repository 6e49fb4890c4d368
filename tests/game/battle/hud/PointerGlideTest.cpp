#include "game/battle/hud/PointerGlide.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/win32/WindowBackend.h"
#include "platform/win32/WinUser.h"
#include "platform/win32/Windows.h"

namespace kivo::game {
namespace {

LRESULT PlainProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    return DefWindowProcA(window, message, w, l);
}

class PointerGlideTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Without a display the pointer stays wherever the program puts it.
        kivo::SelectWindowBackend(kivo::WindowBackendKind::Headless);
        WNDCLASSEXA wc{sizeof wc, 0, PlainProc, 0, 0, nullptr, nullptr, nullptr, nullptr,
                       nullptr, "GlideTest", nullptr};
        RegisterClassExA(&wc);
    }
    void SetUp() override {
        window_ = CreateWindowExA(0, "GlideTest", "t", WS_POPUP, 40, 30, 640, 480, nullptr,
                                  nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        if (window_ != nullptr) DestroyWindow(window_);
    }
    void PutPointer(int x, int y) {
        POINT p{x, y};
        ClientToScreen(window_, &p);
        SetCursorPos(p.x, p.y);
    }
    POINT Pointer() const {
        POINT p{0, 0};
        GetCursorPos(&p);
        ScreenToClient(window_, &p);
        return p;
    }
    HWND window_ = nullptr;
};

TEST_F(PointerGlideTest, AimsInsideTheButtonScaledToTheClient) {
    PointerGlide glide;
    glide.Aim(RECT{100, 200, 200, 240}, 1.0f, 1.0f);
    EXPECT_EQ(glide.warpX, 165);
    EXPECT_EQ(glide.warpY, 226);
    EXPECT_EQ(glide.warpPending, 1u);
    // Scaled after the 0.65 point is taken, then truncated: 165 x 1.5, 226 x 1.25.
    glide.Aim(RECT{100, 200, 200, 240}, 1.5f, 1.25f);
    EXPECT_EQ(glide.warpX, 247);
    EXPECT_EQ(glide.warpY, 282);
}

TEST_F(PointerGlideTest, GlidesAQuarterOfTheWayEachFrameAndStopsWithinFivePixels) {
    PutPointer(0, 400);
    PointerGlide glide;
    glide.warpX = 100;
    glide.warpY = 0;
    glide.warpPending = 1;
    std::vector<POINT> path;
    for (int frame = 0; frame < 64 && glide.warpPending != 0; ++frame) {
        glide.Step(window_);
        path.push_back(Pointer());
    }
    ASSERT_EQ(glide.warpPending, 0u);
    // Quarter steps with the remainder truncated, in client coordinates.
    ASSERT_GE(path.size(), 2u);
    EXPECT_EQ(path[0].x, 25);
    EXPECT_EQ(path[0].y, 300);
    EXPECT_EQ(path[1].x, 43);
    EXPECT_EQ(path[1].y, 225);
    const POINT last = path.back();
    EXPECT_LT(std::abs(100 - last.x), 5);
    EXPECT_LT(std::abs(0 - last.y), 5);
    // The frame before the last was still 5 pixels or more away on some axis.
    const POINT before = path[path.size() - 2];
    EXPECT_TRUE(std::abs(100 - before.x) >= 5 || std::abs(before.y) >= 5);
    // Once the glide ended the pointer is left alone.
    PutPointer(7, 9);
    glide.Step(window_);
    EXPECT_EQ(Pointer().x, 7);
    EXPECT_EQ(Pointer().y, 9);
}

}  // namespace
}  // namespace kivo::game

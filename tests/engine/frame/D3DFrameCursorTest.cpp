// The Direct3D frame in a real window with the demo's animated cursor: the drawn cursor follows
// the pointer moved by xdotool; outside the client area the system cursor shows and nothing is
// drawn. The screen is grabbed with ImageMagick's import.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/frame/D3DFrame.h"
#include "engine/graphics2d/cursor/CD3DCursor.h"
#include "platform/win32/WindowBackend.h"

namespace {

constexpr D3DCOLOR kBackground = 0xFF204060;

struct Rgb {
    int width = 0, height = 0;
    std::vector<uint8_t> px;
};

// Where the frame's client area is on the screen.
POINT g_origin{0, 0};

// The client area's 640 x 480 pixels as the screen shows them.
Rgb GrabScreen() {
    Rgb out;
    const std::string command = "import -window root -crop 640x480+" + std::to_string(g_origin.x) +
                                "+" + std::to_string(g_origin.y) + " +repage -depth 8 rgb:-";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    out.px.resize(640 * 480 * 3);
    if (std::fread(out.px.data(), 1, out.px.size(), p) == out.px.size()) {
        out.width = 640;
        out.height = 480;
    }
    pclose(p);
    return out;
}

// The smallest rectangle holding every pixel that is not the background; empty when none.
RECT Drawn(const Rgb& screen) {
    RECT r{screen.width, screen.height, -1, -1};
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x) {
            const uint8_t* p = &screen.px[(static_cast<size_t>(y) * screen.width + x) * 3];
            if (p[0] == 0x20 && p[1] == 0x40 && p[2] == 0x60) continue;
            r.left = std::min<LONG>(r.left, x);
            r.top = std::min<LONG>(r.top, y);
            r.right = std::max<LONG>(r.right, x + 1);
            r.bottom = std::max<LONG>(r.bottom, y + 1);
        }
    return r;
}

// xdotool warps the pointer: the window gets ordinary motion events and no raw device motion,
// as from a remote or tablet pointer. With click set, a click there first.
void MovePointer(int x, int y, bool click = false) {
    const std::string command = "xdotool mousemove " + std::to_string(g_origin.x + x) + " " +
                                std::to_string(g_origin.y + y) + (click ? " click 1" : "");
    ASSERT_EQ(std::system(command.c_str()), 0);
}

// Whether the frame reads the pointer at the client point (x, y), as it does for its cursor.
bool PointerAt(HWND window, int x, int y) {
    POINT p{};
    GetCursorPos(&p);
    ::ScreenToClient(window, &p);
    return p.x == x && p.y == y;
}

class CursorFrame : public CD3DFrame {
  public:
    int32_t OnUpdateFrame(float) override {
        ++passes;
        if (script) script(*this, passes);
        return 0;
    }
    std::function<void(CursorFrame&, int)> script;
    int passes = 0;
};

TEST(D3DFrameCursorTest, DrawnCursorFollowsThePointerInsideTheClientArea) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
    kivo::SelectWindowBackend(kivo::WindowBackendKind::Sdl);
    CursorFrame frame;
    tagD3DAppCreateState state;
    state.WndClass.lpszClassName = "D3DFrameCursorTest";
    state.dwWidth = 640;
    state.dwHeight = 480;
    state.dwBitDepth = 32;
    state.dwRefreshRate = 60;
    // In a window: a full screen covers the whole monitor, which leaves no outside to go to.
    state.bFullScreen = FALSE;
    ASSERT_EQ(frame.Create(&state), 0);
    ASSERT_EQ(frame.SetDeviceClearParam(D3DCLEAR_TARGET, kBackground, 1.0f, 0), 0);
    ASSERT_EQ(frame.LoadCursorA("dat\\zudat000.pak+cursor.tan"), 0);

    Rgb inside, outside;
    uint32_t insideState = 0, outsideState = 0;
    int systemCursorInside = -1, systemCursorOutside = -1;
    // Each move is followed by frames until the frame has seen the pointer arrive (or leave),
    // then a few more so that the picture shows it: the X server delivers a move a moment after
    // xdotool returns, and a fast machine draws its frames sooner than that. The wall-clock bound
    // only ends a run where the move never arrives.
    int phase = 0, seenAt = 0;
    std::chrono::steady_clock::time_point movedAt;
    const auto waited = [&](bool arrived, int pass) {
        if (arrived || std::chrono::steady_clock::now() - movedAt > std::chrono::seconds(30)) {
            seenAt = pass;
            return true;
        }
        return false;
    };
    frame.script = [&](CursorFrame& f, int pass) {
        switch (phase) {
            case 0:
                if (pass < 5) break;
                {
                    int x = 0, y = 0;
                    SDL_GetWindowPosition(kivo::GetSdlWindow(f), &x, &y);
                    g_origin = POINT{x, y};
                }
                // A click elsewhere first: the drawn cursor must not stay where it was.
                MovePointer(300, 200, true);
                movedAt = std::chrono::steady_clock::now();
                phase = 10;
                break;
            case 10:
                if (waited(PointerAt(HWND(f), 300, 200), pass)) {
                    MovePointer(100, 120);
                    movedAt = std::chrono::steady_clock::now();
                    phase = 1;
                }
                break;
            case 1:
                if (waited((CD3DCursor::State() & 0xF) == 0xF && PointerAt(HWND(f), 100, 120),
                           pass))
                    phase = 2;
                break;
            case 2:
                if (pass < seenAt + 5) break;
                insideState = CD3DCursor::State();
                systemCursorInside = SDL_ShowCursor(SDL_QUERY);
                inside = GrabScreen();
                MovePointer(700, 500);
                movedAt = std::chrono::steady_clock::now();
                phase = 3;
                break;
            case 3:
                if (waited((CD3DCursor::State() & CD3DCursor::kInside) == 0, pass)) phase = 4;
                break;
            case 4:
                if (pass < seenAt + 5) break;
                outsideState = CD3DCursor::State();
                systemCursorOutside = SDL_ShowCursor(SDL_QUERY);
                outside = GrabScreen();
                f.PostClose();
                phase = 5;
                break;
            default: break;
        }
    };
    ASSERT_EQ(frame.Run(), 0);

    EXPECT_EQ(insideState & 0xF, 0xFu);
    EXPECT_EQ(systemCursorInside, SDL_DISABLE);
    ASSERT_EQ(inside.width, 640);
    const RECT cursor = Drawn(inside);
    EXPECT_GE(cursor.left, 100);
    EXPECT_GE(cursor.top, 120);
    EXPECT_LE(cursor.right, 132);
    EXPECT_LE(cursor.bottom, 152);
    EXPECT_LT(cursor.left, cursor.right) << "no cursor drawn";

    EXPECT_EQ(outsideState & CD3DCursor::kInside, 0u);
    EXPECT_EQ(systemCursorOutside, SDL_ENABLE);
    ASSERT_EQ(outside.width, 640);
    const RECT none = Drawn(outside);
    EXPECT_GE(none.left, none.right) << "something drawn at " << none.left << "," << none.top;
}

}  // namespace

/*
 * Drives a window frame class through real message calls and checks which handlers run, in what
 * order and with which arguments. RecordingFrame overrides the handlers and turns each call into a
 * line of text, which the tests compare. The fixture selects the headless backend once, then
 * creates a 640 x 480 frame for each test and drops the records that creation left. As the tests
 * show, a message goes first to a callback registered for it; 0 ends the dispatch there, while
 * another result passes it on to the virtual handler and default processing.
 */
#include "engine/frame/Casemont.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/WindowBackend.h"

namespace {

// A frame that writes down every handler call.
class RecordingFrame : public CCasemont {
  public:
    RecordingFrame() = default;
    using CCasemont::RegisterMessageCallback;

    void OnApp(UINT m, WPARAM w, LPARAM l) override { Note("App", m, w, l); }
    void OnUser(UINT m, WPARAM w, LPARAM l) override { Note("User", m, w, l); }
    // The cast keeps lead bytes positive: 0x82 is recorded as 130 even where char is signed.
    void OnChar(char c, LPARAM l) override { Note("Char", static_cast<unsigned char>(c), 0, l); }
    // The result decides the window's fate: with the default -1 the close goes on to destroy it,
    // and with 0 the window stays.
    int OnClose() override {
        Note("Close");
        return closeResult;
    }
    int OnCreate(HWND window, CREATESTRUCTA* cs) override {
        Note("Create");
        createdWindow = window;
        createParam = cs->lpCreateParams;
        return 0;
    }
    void OnDestroy() override { Note("Destroy"); }
    void OnDisplayChange(DWORD b, DWORD w, DWORD h) override { Note("DisplayChange", b, w, h); }
    void OnKeyDown(int k, LPARAM l) override { Note("KeyDown", static_cast<UINT>(k), 0, l); }
    void OnKeyUp(int k, LPARAM l) override { Note("KeyUp", static_cast<UINT>(k), 0, l); }
    void OnSysKeyDown(int k, LPARAM l) override { Note("SysKeyDown", static_cast<UINT>(k), 0, l); }
    void OnSysKeyUp(int k, LPARAM l) override { Note("SysKeyUp", static_cast<UINT>(k), 0, l); }
    void OnLButtonDown(UINT k, POINT p) override { Note("LButtonDown", k, p.x, p.y); }
    void OnRButtonDblClk(UINT k, POINT p) override { Note("RButtonDblClk", k, p.x, p.y); }
    void OnMButtonUp(UINT k, POINT p) override { Note("MButtonUp", k, p.x, p.y); }
    // A note has room for three numbers, so p.y is left out.
    void OnMouseWheel(UINT k, short d, POINT p) override {
        Note("MouseWheel", k, d, p.x);
    }
    void OnPaint() override { Note("Paint"); }

    // The first number is unsigned and the other two are signed, so negative coordinates stay
    // readable. Left-out arguments are written as 0, as in "Close 0 0 0".
    void Note(const char* what, UINT a = 0, intptr_t b = 0, intptr_t c = 0) {
        calls.push_back(std::string(what) + " " + std::to_string(a) + " " + std::to_string(b) +
                        " " + std::to_string(c));
    }

    std::vector<std::string> calls;
    int closeResult = -1;
    HWND createdWindow = nullptr;
    void* createParam = nullptr;
};

tagAppCreateState Windowed(DWORD width, DWORD height) {
    tagAppCreateState state;
    state.WndClass.lpszClassName = "CasemontTest";
    state.lpszTitle = "frame";
    state.dwWidth = width;
    state.dwHeight = height;
    state.bFullScreen = 0;
    return state;
}

class CasemontTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { kivo::SelectWindowBackend(kivo::WindowBackendKind::Headless); }
    void SetUp() override {
        tagAppCreateState state = Windowed(640, 480);
        ASSERT_EQ(frame.Create(&state), 0);
        // Keeps the handle itself, so that tests can still ask IsWindow about it after the window
        // is gone.
        window = frame;
        // Creation calls handlers too; without this the tests would find those calls in front of
        // their own.
        frame.calls.clear();
    }
    RecordingFrame frame;
    HWND window = nullptr;
};

TEST_F(CasemontTest, CreateStoresTheWindowAndChecksAgainLater) {
    RecordingFrame other;
    tagAppCreateState state = Windowed(640, 480);
    ASSERT_EQ(other.Create(&state), 0);
    EXPECT_EQ(other.createdWindow, static_cast<HWND>(other));
    EXPECT_EQ(other.createParam, &other);
    other.calls.clear();
    // A second Create on a frame that has its window succeeds without calling a handler.
    EXPECT_EQ(other.Create(&state), 0);
    EXPECT_TRUE(other.calls.empty());
    // Windowed 640 x 480 with the frame's style and a menu bar.
    RECT expected{0, 0, 640, 480};
    // TRUE adds room for a menu bar. The width grows by a border of 3 on both sides, 640 + 6 =
    // 646, and the height by the borders, caption and menu bar to 524.
    AdjustWindowRect(&expected, 0x80CA0000u, TRUE);
    RECT outer{};
    other.GetWindowRect(&outer);
    EXPECT_EQ(outer.right - outer.left, expected.right - expected.left);
    EXPECT_EQ(outer.bottom - outer.top, expected.bottom - expected.top);
    EXPECT_EQ(expected.right - expected.left, 646);
    EXPECT_EQ(expected.bottom - expected.top, 480 + 3 + 19 + 19 + 3);
}

TEST_F(CasemontTest, FullScreenWindowHasTheClientSize) {
    RecordingFrame other;
    tagAppCreateState state = Windowed(800, 600);
    state.bFullScreen = 1;
    ASSERT_EQ(other.Create(&state), 0);
    RECT client{};
    other.GetClientRect(&client);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    // The visible bit is masked out, so the check does not depend on whether the window has been
    // shown.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(other, GWL_STYLE)) & ~WS_VISIBLE, 0x80080000u);
}

TEST_F(CasemontTest, MessagesReachTheirHandlers) {
    // The rows cover the special routes. F10 arrives as a system key but goes to the plain key
    // handlers, while other system keys go to the OnSysKey pair. Messages from WM_USER up to
    // 0x7FFF reach OnUser, and those from WM_APP up to 0xBFFF reach OnApp.
    struct Case {
        UINT message;
        // For the wheel, the upper half is the signed distance, 0xFF88 = -120. The handler gets
        // the whole value as its key argument: 0xFF880004 = 4287102980.
        WPARAM wParam;
        // Mouse positions are two signed 16-bit halves, so -5 must come back as -5 and not as
        // 65531.
        LPARAM lParam;
        const char* expected;
    } const cases[] = {
        {WM_CHAR, 0x82, 1, "Char 130 0 1"},
        {WM_KEYDOWN, VK_LEFT, 0x14B0001, "KeyDown 37 0 21692417"},
        {WM_KEYUP, 'A', 1, "KeyUp 65 0 1"},
        {WM_SYSKEYDOWN, VK_F10, 7, "KeyDown 121 0 7"},
        {WM_SYSKEYUP, VK_F10, 7, "KeyUp 121 0 7"},
        {WM_SYSKEYDOWN, VK_RETURN, KF_ALTDOWN_BIT, "SysKeyDown 13 0 536870912"},
        {WM_SYSKEYUP, 'X', 3, "SysKeyUp 88 0 3"},
        {WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(-5, 300), "LButtonDown 1 -5 300"},
        {WM_RBUTTONDBLCLK, MK_RBUTTON, MAKELPARAM(10, -2), "RButtonDblClk 2 10 -2"},
        {WM_MBUTTONUP, 0, MAKELPARAM(32767, -32768), "MButtonUp 0 32767 -32768"},
        {WM_MOUSEWHEEL, (WPARAM{0xFF88} << 16) | MK_SHIFT, MAKELPARAM(40, 50),
         "MouseWheel 4287102980 -120 40"},
        {WM_DISPLAYCHANGE, 16, MAKELPARAM(1024, 768), "DisplayChange 16 1024 768"},
        {WM_USER + 3, 5, 6, "User 1027 5 6"},
        {WM_APP + 1, 7, -8, "App 32769 7 -8"},
        {0x7FFF, 1, 2, "User 32767 1 2"},
        {0xBFFF, 1, 2, "App 49151 1 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        frame.calls.clear();
        SendMessageA(window, c.message, c.wParam, c.lParam);
        ASSERT_EQ(frame.calls.size(), 1u);
        EXPECT_EQ(frame.calls[0], c.expected);
    }
    frame.calls.clear();
    SendMessageA(window, 0xC000, 0, 0);  // registered messages belong to neither range
    SendMessageA(window, WM_USER - 1, 0, 0);
    EXPECT_TRUE(frame.calls.empty());
}

LRESULT Consume(CCasemont*, HWND, WPARAM, LPARAM) { return 0; }
// The cast requires that this callback is registered on a RecordingFrame and on no other kind of
// frame.
LRESULT PassOn(CCasemont* f, HWND, WPARAM, LPARAM) {
    static_cast<RecordingFrame*>(f)->Note("Handler");
    return 5;
}

TEST_F(CasemontTest, ZeroFromAHandlerEndsTheDispatch) {
    EXPECT_EQ(frame.RegisterMessageCallback(WM_USER + 9, Consume), nullptr);
    EXPECT_EQ(SendMessageA(window, WM_USER + 9, 0, 0), 0);
    // OnUser was not reached, although the message lies in its range.
    EXPECT_TRUE(frame.calls.empty());
    // WM_CLOSE consumed: the window stays.
    frame.RegisterMessageCallback(WM_CLOSE, Consume);
    // OnClose would have answered -1 and let the window go, so the callback alone keeps it.
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(window));
}

TEST_F(CasemontTest, NonzeroFromAHandlerGoesOnToOnAppAndDefaultProcessing) {
    frame.RegisterMessageCallback(WM_APP + 2, PassOn);
    // Default processing answers 0 for an application message, not the handler's 5.
    EXPECT_EQ(SendMessageA(window, WM_APP + 2, 3, 4), 0);
    ASSERT_EQ(frame.calls.size(), 2u);
    EXPECT_EQ(frame.calls[0], "Handler 0 0 0");
    EXPECT_EQ(frame.calls[1], "App 32770 3 4");
}

TEST_F(CasemontTest, RegisteringAgainReturnsThePreviousHandler) {
    EXPECT_EQ(frame.RegisterMessageCallback(WM_APP + 3, PassOn), nullptr);
    // Returns the handler being replaced, so a caller could put it back later.
    EXPECT_EQ(frame.RegisterMessageCallback(WM_APP + 3, Consume), &PassOn);
    EXPECT_EQ(frame.RegisterMessageCallback(WM_APP + 3, nullptr), &Consume);
    // A null handler counts as none: the message goes straight on.
    SendMessageA(window, WM_APP + 3, 0, 0);
    EXPECT_EQ(frame.calls, std::vector<std::string>{"App 32771 0 0"});
}

TEST_F(CasemontTest, AltF4GetsDefaultProcessingAfterOnSysKeyDown) {
    // Default processing turns Alt+F4 into a close request, so OnClose follows, and its -1 leads
    // on to OnDestroy. The order of the three records shows that chain.
    SendMessageA(window, WM_SYSKEYDOWN, VK_F4, KF_ALTDOWN_BIT);
    ASSERT_GE(frame.calls.size(), 3u);
    EXPECT_EQ(frame.calls[0], "SysKeyDown 115 0 536870912");
    EXPECT_EQ(frame.calls[1], "Close 0 0 0");
    EXPECT_EQ(frame.calls[2], "Destroy 0 0 0");
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(CasemontTest, CloseRunsUntilQuit) {
    // Posted before the close, so Run has to deliver it first; destroying the window then posts
    // the quit that ends the loop.
    frame.PostMessageA(WM_APP + 5, 1, 2);
    frame.PostClose();
    EXPECT_EQ(frame.Run(), 0);
    EXPECT_FALSE(IsWindow(window));
    // Compares just the last three records, as the loop may deliver other messages, such as a
    // paint, before them.
    const std::vector<std::string> tail(frame.calls.end() - 3, frame.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"App 32773 1 2", "Close 0 0 0", "Destroy 0 0 0"}));
}

LRESULT QuitWithCode(CCasemont*, HWND window, WPARAM, LPARAM) {
    DestroyWindow(window);  // its WM_DESTROY posts quit 0; the later code replaces it
    PostQuitMessage(42);
    // 0 ends the dispatch, so the destroyed window gets no further processing for this message.
    return 0;
}

TEST_F(CasemontTest, RunReturnsTheQuitCode) {
    frame.RegisterMessageCallback(WM_APP + 6, QuitWithCode);
    frame.PostMessageA(WM_APP + 6, 0, 0);
    EXPECT_EQ(frame.Run(), 42);
}

TEST_F(CasemontTest, RefusedCloseKeepsTheWindow) {
    frame.closeResult = 0;
    frame.PostClose();
    // A message behind the close, so the queue is not empty and GetMessageA does not block.
    frame.PostMessageA(WM_APP + 1, 0, 0);
    MSG msg{};
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    DispatchMessageA(&msg);
    EXPECT_TRUE(IsWindow(window));
}

TEST_F(CasemontTest, DestructorDestroysTheWindowAndEmptiesTheQueue) {
    HWND other;
    {
        RecordingFrame temporary;
        tagAppCreateState state = Windowed(100, 100);
        ASSERT_EQ(temporary.Create(&state), 0);
        // Copied out while the frame lives, since the frame cannot be asked after the braces.
        other = temporary;
        temporary.PostMessageA(WM_APP, 0, 0);
    }
    EXPECT_FALSE(IsWindow(other));
    MSG msg{};
    // The null window makes this look at the thread's whole queue. Neither the posted message nor
    // a quit from the destroyed window may remain, or the loop of a later frame would pick it up.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(CasemontTest, WrappersActOnTheFramesWindow) {
    EXPECT_EQ(frame.SetWindowTextA("renamed"), TRUE);
    char title[16];
    EXPECT_EQ(frame.GetWindowTextA(title, sizeof title), 7);
    EXPECT_STREQ(title, "renamed");
    int big = 0, small = 0;
    // The addresses merely serve as two distinct handles. SetIcon returns the previous icon of the
    // same kind, so getting &big back at the end shows that kinds 1 and 0 are stored apart.
    EXPECT_EQ(frame.SetIcon(&big, 1), nullptr);
    EXPECT_EQ(frame.SetIcon(&small, 0), nullptr);
    EXPECT_EQ(frame.SetIcon(nullptr, 1), &big);
    RECT before{};
    frame.GetClientRect(&before);
    EXPECT_TRUE(frame.SetWindowPos(nullptr, 30, 40, SWP_NOZORDER));
    RECT client{};
    frame.GetClientRect(&client);
    EXPECT_EQ(client.right, before.right);  // moved, not resized
    POINT p{0, 0};
    frame.ClientToScreen(&p);
    // The client area starts inside the border and below the caption: x = 30 + 3 = 33 and y = 40 +
    // 3 + 19 = 62.
    EXPECT_EQ(p.x, 30 + 3);
    EXPECT_EQ(p.y, 40 + 3 + 19);  // the frame window has no menu handle: caption only
    frame.ScreenToClient(&p);
    EXPECT_EQ(p.x, 0);
    // Returns the window that held the capture before, here none.
    EXPECT_EQ(frame.SetCapture(), nullptr);
    EXPECT_EQ(GetCapture(), window);
    EXPECT_TRUE(frame.ReleaseCapture());
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(std::string(frame.GetModulePath()), GetProgramFolder());
}

}  // namespace

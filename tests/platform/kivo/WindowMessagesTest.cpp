/*
 * Runs the Win32 message calls against the headless window backend, from class registration and
 * window creation to posting, filtering, painting, waiting and frame geometry. The window
 * procedure appends each message it is given to g_seen and passes it on to DefWindowProcA unless
 * it refuses creation, so tests either compare that list or look at the MSG records they take from
 * the queue. The class is registered once for the suite, while each test gets a new window and
 * starts with the list cleared of its creation messages. Window and test share one thread and its
 * queue, which teardown empties.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/win32/WindowBackend.h"
#include "platform/win32/WinUser.h"

namespace {

std::vector<UINT> g_seen;

LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    g_seen.push_back(message);
    // A non-null lpCreateParams is the tests' switch for refusal, and -1 from WM_CREATE makes
    // CreateWindowExA fail. The message is recorded first, so a refused creation still shows up in
    // g_seen.
    if (message == WM_CREATE && reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams)
        return -1;  // asked to refuse
    return DefWindowProcA(window, message, wParam, lParam);
}

class WindowMessagesTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        kivo::SelectWindowBackend(kivo::WindowBackendKind::Headless);
        WNDCLASSEXA wc{sizeof wc, 0, RecordingProc, 0, 0, nullptr, nullptr, nullptr, nullptr,
                       nullptr, "MessagesTest", nullptr};
        RegisterClassExA(&wc);
    }
    void SetUp() override {
        window = CreateWindowExA(0, "MessagesTest", "t", WS_OVERLAPPEDWINDOW, 10, 20, 200, 100,
                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        g_seen.clear();
    }
    void TearDown() override {
        if (IsWindow(window)) DestroyWindow(window);
        MSG msg;
        // The queue belongs to the thread, not to the window, so a message or a WM_QUIT left
        // behind would reach the next test.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    HWND window = nullptr;
};

TEST_F(WindowMessagesTest, ClassNamesAreUniqueWithoutRegardToCase) {
    WNDCLASSEXA wc{sizeof wc, 0, RecordingProc, 0, 0, nullptr, nullptr, nullptr, nullptr,
                   nullptr, "MESSAGEStest", nullptr};
    EXPECT_EQ(RegisterClassExA(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
}

TEST_F(WindowMessagesTest, CreationSendsNcCreateThenCreateAndRefusalDestroys) {
    g_seen.clear();
    int refuse = 1;
    EXPECT_EQ(CreateWindowExA(0, "MessagesTest", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                              &refuse),
              nullptr);
    EXPECT_EQ(g_seen, (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
}

TEST_F(WindowMessagesTest, PostedMessagesComeInOrderThenQuit) {
    // The quit request comes first but arrives last: PostQuitMessage sets a state that is reported
    // only once no posted message waits.
    PostQuitMessage(3);
    PostMessageA(window, WM_APP + 1, 1, 0);
    PostMessageA(nullptr, WM_APP + 2, 2, 0);  // a thread message
    MSG msg{};
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_APP + 1);
    EXPECT_EQ(msg.hwnd, window);
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_APP + 2);
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_FALSE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(WindowMessagesTest, FiltersLeaveOtherMessagesQueued) {
    PostMessageA(window, WM_USER, 0, 0);
    PostMessageA(window, WM_APP, 0, 0);
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_APP, WM_APP, PM_NOREMOVE));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_APP);
    // WM_USER is still at the head of the queue, but the range from WM_APP to WM_APP does not let
    // it through.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));
    ASSERT_TRUE(PeekMessageA(&msg, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER);
}

TEST_F(WindowMessagesTest, PaintComesWhenNothingElseWaitsAndUntilValidated) {
    InvalidateRect(window, nullptr, TRUE);
    PostMessageA(window, WM_APP, 0, 0);
    MSG msg{};
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_APP);
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_PAINT);
    // WM_PAINT is made up from the invalid region rather than stored in the queue, so PM_REMOVE
    // does not get rid of it.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_PAINT);  // still invalid
    DispatchMessageA(&msg);            // the default procedure validates
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowMessagesTest, PostFromAnotherThreadWakesTheWait) {
    const HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread poster([this] { PostMessageA(window, WM_APP + 9, 9, 0); });
    // Input is reported as the index after the last handle, so with one handle it is WAIT_OBJECT_0
    // + 1. A post that comes before the wait begins must end it too, since the threads are not
    // ordered.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &never, FALSE, INFINITE, QS_ALLINPUT),
              WAIT_OBJECT_0 + 1);
    poster.join();
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_APP + 9);
    // The queue is empty again: the event decides.
    std::thread setter([never] { SetEvent(never); });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &never, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
    setter.join();
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
    // The event is manual-reset and still signaled, so the failure comes from asking to wait for
    // all.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &never, TRUE, 0, QS_ALLINPUT), WAIT_FAILED);
    CloseHandle(never);
}

TEST_F(WindowMessagesTest, SendingFromAnotherThreadIsRefused) {
    LRESULT result = 1;
    std::thread other([&] { result = SendMessageA(window, WM_APP, 0, 0); });
    other.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_FALSE(PostThreadMessageA(0x7FFFFFF0, WM_APP, 0, 0));
}

TEST_F(WindowMessagesTest, DefaultProcessingCarriesOutSystemCommands) {
    SendMessageA(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(IsIconic(window));
    SendMessageA(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(IsIconic(window));
    g_seen.clear();
    SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(g_seen, (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(WindowMessagesTest, GeometryFollowsTheFixedFrame) {
    RECT outer{}, client{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    EXPECT_EQ(outer.left, 10);
    EXPECT_EQ(outer.top, 20);
    EXPECT_EQ(client.right, 200 - 2 * kSizeFrame);
    EXPECT_EQ(client.bottom, 100 - 2 * kSizeFrame - kCaptionHeight);
    POINT p{0, 0};
    ClientToScreen(window, &p);
    EXPECT_EQ(p.x, 10 + kSizeFrame);
    EXPECT_EQ(p.y, 20 + kSizeFrame + kCaptionHeight);
    g_seen.clear();
    // SWP_NOSIZE makes the 0 by 0 size ignored, so the list holds WM_MOVE without a WM_SIZE.
    SetWindowPos(window, nullptr, 50, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(g_seen, std::vector<UINT>{WM_MOVE});
    // The high word must be read back as signed, because positions above or left of the primary
    // screen are negative.
    EXPECT_EQ(GET_Y_LPARAM(MAKELPARAM(-3, -4)), -4);
}

}  // namespace

// The application window: one object owns one top-level window and dispatches its messages.
//
// Every message goes through the frame's message map (message number -> handler); a handler's
// result of 0 ends the dispatch. Otherwise messages in the WM_USER range go to OnUser, those in
// the WM_APP range to OnApp, and the message then gets default processing (DefWindowProcA). The
// constructor maps the common messages to the virtual On... handlers; a derived class replaces
// entries with RegisterMessageCallback. Everything runs on the thread that created the window.
// Message parameters are pointer-sized (messages may carry object addresses).
#pragma once

#include <cstdint>
#include <string>

#include "engine/frame/CasemontApi.h"
#include "platform/win32/WinUser.h"

// What the caller fills before Create. The constructor zeroes it, sets WndClass.cbSize and
// bFullScreen = 1.
struct CASEMONT_API tagAppCreateState {
    tagAppCreateState();

    WNDCLASSEXA WndClass;  // Create sets the procedure and zeroes the extra-byte counts
    const char* lpszTitle;
    const char* lpszAccelName;  // accelerator table name or null (no resources: loads as null)
    DWORD dwWidth;              // client size in pixels
    DWORD dwHeight;
    DWORD dwBitDepth;     // full-screen colour depth, 16 or 32 (the Direct3D frame reads it)
    BOOL bFullScreen;     // nonzero: popup window without caption
    DWORD dwRefreshRate;  // full-screen refresh rate in Hz (the Direct3D frame reads it)
    DWORD dwIntervalRate;  // interval events per second of the Direct3D frame, 0 for none
};

class CASEMONT_API CCasemont {
  public:
    // A map entry; its result decides whether dispatch goes on (nonzero) or ends (0).
    using MessageHandler = LRESULT (*)(CCasemont* frame, HWND window, WPARAM wParam,
                                       LPARAM lParam);

    // Destroys a window that still exists and empties the thread's queue.
    virtual ~CCasemont();
    CCasemont(const CCasemont&) = delete;
    CCasemont& operator=(const CCasemont&) = delete;

    virtual void OnApp(UINT message, WPARAM wParam, LPARAM lParam);
    virtual void OnChar(char character, LPARAM lParam);
    virtual int OnClose();  // -1: the window closes
    virtual void OnCommand(WPARAM wParam, LPARAM lParam);
    virtual int OnCreate(HWND window, CREATESTRUCTA* create);  // -1 refuses the window
    virtual void OnDestroy();
    virtual void OnDisplayChange(DWORD bitsPerPixel, DWORD width, DWORD height);
    virtual void OnDropFiles(WPARAM drop);
    virtual void OnEndSession(BOOL ending);
    virtual void OnKeyDown(int key, LPARAM lParam);
    virtual void OnKeyUp(int key, LPARAM lParam);
    virtual void OnLButtonDblClk(UINT keys, POINT point);
    virtual void OnLButtonDown(UINT keys, POINT point);
    virtual void OnLButtonUp(UINT keys, POINT point);
    virtual void OnMButtonUp(UINT keys, POINT point);
    virtual void OnMButtonDblClk(UINT keys, POINT point);
    virtual void OnMButtonDown(UINT keys, POINT point);
    virtual void OnMouseWheel(UINT keys, short delta, POINT point);
    virtual void OnMouseMove(UINT keys, POINT point);
    virtual void OnPaint();
    virtual int OnQueryEndSession();  // 0 refuses the end of the session
    virtual int OnQueryOpen();
    virtual void OnRButtonDblClk(UINT keys, POINT point);
    virtual void OnRButtonDown(UINT keys, POINT point);
    virtual void OnRButtonUp(UINT keys, POINT point);
    virtual void OnSysKeyDown(int key, LPARAM lParam);
    virtual void OnSysKeyUp(int key, LPARAM lParam);
    virtual void OnUser(UINT message, WPARAM wParam, LPARAM lParam);

    // Registers the class and creates the window; 0 when the window exists afterwards, else
    // 0x61000000. A frame that has a window only checks it again.
    virtual int32_t Create(tagAppCreateState* state);
    // Shows the window and runs the message loop; returns WM_QUIT's wParam.
    virtual int32_t Run();
    virtual void PostClose() const;

    // The program's folder, with its trailing separator.
    const char* GetModulePath() const;
    DWORD GetLastError() const { return lastError_; }
    void SetLastError(DWORD error) const { lastError_ = error; }

    // The window handle; null on a null frame pointer.
    operator HWND() const;
    HWND SetActiveWindow() const;
    BOOL GetClientRect(RECT* rect) const;
    BOOL GetWindowRect(RECT* rect) const;
    int GetWindowTextA(char* text, int maxCount) const;
    BOOL SetWindowTextA(const char* text) const;
    BOOL IsIconic() const;
    // Moves or reorders without resizing (SWP_NOSIZE is added).
    BOOL SetWindowPos(HWND insertAfter, int x, int y, UINT flags) const;
    BOOL PostMessageA(UINT message, WPARAM wParam, LPARAM lParam) const;
    LRESULT SendMessageA(UINT message, WPARAM wParam, LPARAM lParam) const;
    HICON SetIcon(HICON icon, int big) const;
    BOOL DrawMenuBar() const;
    HMENU GetMenu() const;
    HMENU GetSystemMenu(int revert) const;
    BOOL SetMenu(HMENU menu) const;
    HWND SetCapture() const;
    BOOL ReleaseCapture() const;
    BOOL ClientToScreen(POINT* point) const;
    BOOL ScreenToClient(POINT* point) const;
    HDC GetDC() const;
    int ReleaseDC(HDC dc) const;

  protected:
    CCasemont();
    // Returns the handler registered for message before (null when none); fn replaces it.
    MessageHandler RegisterMessageCallback(UINT message, MessageHandler fn);

    struct Private;
    Private* private_;
    mutable DWORD lastError_ = 0;
    UINT wheelMessage_ = 0;
    HWND window_ = nullptr;
    HACCEL accelerators_ = nullptr;
    DWORD windowedStyle_ = 0x80CA0000u;    // WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX
    DWORD fullScreenStyle_ = 0x80080000u;  // WS_POPUP | WS_SYSMENU
    DWORD intervalRate_ = 0;
    DWORD clientWidth_ = 0, clientHeight_ = 0;
    int windowLeft_ = 0, windowTop_ = 0;

  private:
    static LRESULT WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    friend struct CasemontHandlers;
};

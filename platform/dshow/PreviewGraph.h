// The playback graph: plays the first video stream of a file into a window of the caller's,
// pictures only (a preview to choose a range needs no sound).
//
// CoCreateInstance(CLSID_PreviewGraph, ..., IID_IGraphBuilder) gives the graph; it answers
// IGraphBuilder (RenderFile opens the file through FFmpeg's libraries; the other builder
// methods answer E_NOTIMPL), IMediaControl, IMediaPosition (seconds from the file's start; a
// seek lands exactly on the frame that shows at that time, decoding on from the key frame
// before), IMediaEvent, IMediaEventEx and IVideoWindow.
//
// Windows are our own: an OAHWND is the address of an IPreviewWindowHost. The owner receives
// each picture (put_Owner), the notify window the event message (SetNotifyWindow); both may be
// called from the graph's playing thread and must hand the work to the interface thread. While
// running, a thread of the graph shows the frames at their times; at the end it queues
// EC_COMPLETE and stops in the paused state. Run, Pause, Stop and seeks are called from one
// thread (the interface thread).
//
// Failures: RenderFile answers VFW_E_UNKNOWN_FILE_TYPE when the file does not open and
// VFW_E_CANNOT_RENDER when it has no decodable video; LastPreviewErrorText then holds FFmpeg's
// description.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dshow/DShow.h"

using OAHWND = intptr_t;
using OAEVENT = intptr_t;

struct IMediaEvent : IUnknown {
    virtual HRESULT GetEventHandle(OAEVENT* event) = 0;
    // E_ABORT when no event arrives within the timeout.
    virtual HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) = 0;
    virtual HRESULT WaitForCompletion(LONG timeoutMs, LONG* code) = 0;
    virtual HRESULT CancelDefaultHandling(LONG code) = 0;
    virtual HRESULT RestoreDefaultHandling(LONG code) = 0;
    virtual HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};
struct IMediaEventEx : IMediaEvent {
    virtual HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData) = 0;
    virtual HRESULT SetNotifyFlags(LONG flags) = 0;
    virtual HRESULT GetNotifyFlags(LONG* flags) = 0;
};
struct IVideoWindow : IUnknown {
    virtual HRESULT put_WindowStyle(LONG style) = 0;
    virtual HRESULT get_WindowStyle(LONG* style) = 0;
    virtual HRESULT put_Left(LONG left) = 0;
    virtual HRESULT put_Width(LONG width) = 0;
    virtual HRESULT put_Top(LONG top) = 0;
    virtual HRESULT put_Height(LONG height) = 0;
    virtual HRESULT put_Owner(OAHWND owner) = 0;
};

// What a window offers the graph.
struct IPreviewWindowHost {
    // A picture of width x height, 32-bit BGRX rows from the top, stride bytes apart.
    virtual void ShowPicture(const uint8_t* pixels, int width, int height, int stride) = 0;
    // The event message of SetNotifyWindow.
    virtual void PostGraphMessage(LONG message, LONG_PTR instanceData) = 0;

  protected:
    ~IPreviewWindowHost() = default;
};

inline constexpr IID IID_IMediaEvent = MakeGUID("{56A868B6-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IMediaEventEx = MakeGUID("{56A868C0-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IVideoWindow = MakeGUID("{56A868B4-0AD4-11CE-B03A-0020AF0BA770}");
// Our own class identifier: the reading graph keeps CLSID_FilterGraph.
inline constexpr CLSID CLSID_PreviewGraph = MakeGUID("{6F1B2E70-58C4-4B8E-9D0A-3C5E7A1D2B40}");

constexpr HRESULT E_ABORT = HRESULT(0x80004004);
constexpr LONG EC_USERABORT = 2;
constexpr LONG WS_CAPTION = 0x00C00000;
constexpr LONG WS_THICKFRAME = 0x00040000;

namespace dshow {
// Registers CLSID_PreviewGraph (once; CoCreateInstance callers call it first).
void RegisterPreviewGraph();
// FFmpeg's description of the last RenderFile failure on this thread; empty when none.
const std::string& LastPreviewErrorText();
}  // namespace dshow

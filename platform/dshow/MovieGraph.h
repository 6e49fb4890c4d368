// The game's movie playback graph: an MPEG-1 program stream read by libavformat, its video
// decoded by libavcodec and scaled by libswscale into a video child window, its MPEG audio
// decoded by libavcodec, converted by libswresample and played through an SDL2 audio device of
// its own. One worker thread reads, decodes and shows; video frames are shown when the audio
// clock (the samples the device has played) reaches them, or the wall clock without sound.
//
// Graph events (complete, error abort) are queued and signal the graph's event handle, a
// manual-reset event set while events wait; each queued event also posts the notification
// message to the notify window with wParam 0 and lParam the instance value. Positions are in
// video frames. All members are called from one thread (the game's window thread); destruction
// stops and joins the worker.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/win32/Windows.h"
#include "platform/win32/WinUser.h"

namespace kivo {

struct VideoChild;

namespace movie {

constexpr int32_t kEventComplete = 1, kEventUserAbort = 2, kEventErrorAbort = 3;

class MovieGraph {
  public:
    // Opens path as an MPEG-1 movie for the video child (may be null: no picture). head, when
    // not empty, replaces the first head.size() bytes of the file as they are read (a scrambled
    // file is read plain without changing it). Null when the file is no movie FFmpeg can play.
    // Frames are scaled to width x height for the child.
    static std::unique_ptr<MovieGraph> Open(const char* path, std::vector<uint8_t> head,
                                            VideoChild* child, int width, int height);
    ~MovieGraph();
    MovieGraph(const MovieGraph&) = delete;
    MovieGraph& operator=(const MovieGraph&) = delete;

    bool Run();
    bool Pause();
    // Stops and returns to the start position.
    bool Stop();
    bool HasAudio() const;
    // Hundredths of a decibel, 0 = full; the gain is 10^(volume / 2000).
    void SetVolume(long volume);
    int64_t FrameCount() const;
    void SetPositions(int64_t startFrame, int64_t stopFrame);

    HANDLE EventHandle() const;
    void SetNotifyWindow(HWND window, UINT message, LPARAM instance);
    // The oldest queued event; false when none waits.
    bool GetEvent(int32_t* code);

    struct State;

  private:
    MovieGraph() = default;
    std::unique_ptr<State> state_;
};

}  // namespace movie
}  // namespace kivo

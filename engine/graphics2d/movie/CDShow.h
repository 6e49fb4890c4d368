// The movie player: one MPEG-1 movie at a time in a video child window over the game window's
// client area, with its sound at a volume in hundredths of a decibel.
//
// Load builds the movie graph for the file; a worker thread (MovieWork) waits for the graph's
// events and posts 0x4846 (wParam 1, lParam 0) to the parent once when the movie has ended. The
// graph itself also posts 0x4846 (wParam 0, lParam 1) for each of its events. Movie files whose
// name ends in ".pak" (from the path's first dot on) are stored with their first 64 KB
// scrambled by the movie keystream; they are un-scrambled in memory as they are read, and the
// file on disk is never changed. Abort, Release and destruction stop and join the worker before
// the graph goes; an aborted movie posts no end message. All calls but the worker's come from
// the game's window thread. Results as the members say; nothing is thrown.
#pragma once

#include <cstdint>

#include "engine/graphics2d/PlaniscaApi.h"
#include "platform/win32/WinUser.h"

namespace kivo {
struct VideoChild;
namespace movie {
class MovieGraph;
}
}  // namespace kivo

class PLANISCA_API CDShow {
  public:
    static constexpr UINT kMovieMessage = 0x4846;
    // Last errors.
    static constexpr uint32_t kNoParent = 0x510B0B00, kLoadWithoutParent = 0x510B0400,
                              kNoPath = 0x410B0401;
    // State bits.
    static constexpr uint32_t kLoaded = 0x10, kUnscrambled = 0x20, kNotPlayed = 0x02;

    CDShow();
    ~CDShow();
    CDShow(const CDShow&) = delete;
    CDShow& operator=(const CDShow&) = delete;

    // 0, or -1 (last error kNoParent) for a null window.
    int SetParentState(HWND parent);
    // 1 when the movie is loaded and stopped at its start; 0 otherwise (also when a movie is
    // loaded already).
    int Load(const char* path);
    // 1 when the graph runs; volume in hundredths of a decibel, 0 = full.
    int Play(int fullScreen, long volume);
    int Pause();
    // Back to the start position, the video window visible.
    int Stop();
    // 0 when nothing is loaded; else stops the worker (no end message), releases and gives 1.
    int Abort();
    void Release();
    void Release_impl(int release);
    int GetMovieLoaded() const { return (state_ & kLoaded) ? 1 : 0; }
    uint32_t GetLastError() const { return lastError_; }

    static long RcWidth(const RECT& r) { return r.right - r.left; }
    static long RcHeight(const RECT& r) { return r.bottom - r.top; }
    // The worker: waits for the graph's events or the abort event.
    static DWORD MovieWork(void* player);

  private:
    uint32_t Is(uint32_t bits) const { return state_ & bits; }
    void Set(uint32_t bits) { state_ |= bits; }
    void Reset(uint32_t bits) { state_ &= ~bits; }
    void EndMovie();
    void StopWorker(DWORD waitMs);

    uint32_t lastError_ = 0;
    uint32_t state_ = 0;
    HWND parent_ = nullptr;
    HANDLE thread_ = nullptr;
    HANDLE abort_ = nullptr;
    kivo::movie::MovieGraph* graph_ = nullptr;
    kivo::VideoChild* child_ = nullptr;
    char path_[261] = {};
    int64_t start_ = 0, stop_ = 0;
};

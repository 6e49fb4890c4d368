// Binding of one motion-search library (Veltrio, the SSE build; Velquad, the SSE2 build) into
// pixel-primitive tables: load on first use, call its Initialize once per process, copy its
// thirteen searches into entries 119..131, and call Finalize and free it at program end.
//
// The library is loaded through LoadLibraryA ("Veltrio.dll" -> libVeltrio.so), which looks in
// the program's own folder and then through the system's library path, never in the current
// folder. Failures raise EMPEGError with the library's code and the text
// "Can't load \"<file looked for>\"":
// - the file cannot be loaded (nothing is retained);
// - a strict library (Velquad) lacks any of its 15 exports: raised on every binding, even when
//   an earlier call loaded the file;
// - a lenient library (Veltrio) lacks Initialize: its searches depend on the tables Initialize
//   builds, so it is not accepted. A missing search of a lenient library leaves its entry empty
//   (the motion search then uses its own code); a missing Finalize is not called.
//
// Thread safety: every member takes the library's lock, so the first load and the first
// Initialize happen exactly once even when several threads bind at the same time.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "Library/Velquad/MotionSearchLib.h"
#include "Library/dsp/PixelPrimitives.h"

namespace dsp {

struct TMotionSearchLibraryInfo {
    const char* fileName;      // as handed to LoadLibraryA: "Veltrio.dll", or a path for tests
    const char* exportPrefix;  // "P3_" or "P4_"
    uint32_t errorCode;        // mpeg_error::kCannotLoadSSELibrary or kCannotLoadSSE2Library
    bool requireAllExports;    // Velquad: every one of the 15 exports must be present
};

class TMotionSearchLibrary {
  public:
    explicit TMotionSearchLibrary(const TMotionSearchLibraryInfo& info);
    ~TMotionSearchLibrary();  // unloads (Finalize first when Initialize was called)
    TMotionSearchLibrary(const TMotionSearchLibrary&) = delete;
    TMotionSearchLibrary& operator=(const TMotionSearchLibrary&) = delete;

    // Loads the file and looks up the exports unless loaded; checks the exports it must have.
    void Load();
    // Loads, calls Initialize the first time, and copies the searches into entries 119..131.
    // With the file name cleared (after finalisation) it leaves Table alone.
    void BindInto(TPixelPrimitives& table);
    // Calls Finalize when Initialize was called, then frees the library; repeatable.
    void Unload();
    // Finalisation: unload and forget the file name, so that later bindings do nothing.
    void Finalize();

    bool Loaded() const;
    bool Initialized() const;
    void* Handle() const;
    // "Can't load" text naming the file LoadLibraryA looked for.
    std::u16string LoadFailureMessage() const;

  private:
    void LoadLocked();
    [[noreturn]] void RaiseLoadError() const;

    mutable std::recursive_mutex lock_;
    std::string fileName_;
    std::string exportPrefix_;
    uint32_t errorCode_;
    bool requireAllExports_;
    void* handle_ = nullptr;
    bool initialized_ = false;
    void* exports_[motionsearch::kExportCount] = {};
};

// The process-wide bindings used by the dispatch. Their exit procedures are registered with
// AddExitProc at the first load.
TMotionSearchLibrary& VeltrioLibrary();
TMotionSearchLibrary& VelquadLibrary();

}  // namespace dsp

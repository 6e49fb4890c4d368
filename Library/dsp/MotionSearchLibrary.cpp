/*
 * Keeps one motion-search library loaded and hands its routines to pixel-primitive tables.
 * BindInto drives the path: LoadLocked opens the file and resolves the exports, the library's
 * Initialize runs on the first bind, and the search addresses are then copied into the caller's
 * table. Unload walks back in reverse, with the library's Finalize before the free. The handle,
 * export array and initialized flag change under one recursive lock. Two process-wide instances
 * are built on first use, and the free functions at the end forward to them.
 */
#include "Library/dsp/MotionSearchLibrary.h"

#include <cstring>

#include "Library/base/CPUFeatures.h"
#include "Library/base/Exceptions.h"
#include "Library/dsp/PixelDispatch.h"
#include "platform/win32/Windows.h"

namespace dsp {
namespace {

// Positions in exports_, which follows the order of motionsearch::kExportNames: Initialize,
// Finalize, then the searches. Reordering that name list would make the wrong routine run as
// Initialize.
constexpr int kInitializeExport = 0;
constexpr int kFinalizeExport = 1;
constexpr int kFirstSearchExport = 2;

using TLibraryProc = void (*)();

TLibraryProc AsProc(void* p) { return reinterpret_cast<TLibraryProc>(p); }

}  // namespace

TMotionSearchLibrary::TMotionSearchLibrary(const TMotionSearchLibraryInfo& info)
    : fileName_(info.fileName),
      exportPrefix_(info.exportPrefix),
      errorCode_(info.errorCode),
      requireAllExports_(info.requireAllExports) {}

TMotionSearchLibrary::~TMotionSearchLibrary() { Unload(); }

std::u16string TMotionSearchLibrary::LoadFailureMessage() const {
    return u"Can't load \"" + Utf8ToWide(SharedLibraryFileName(fileName_)) + u"\"";
}

void TMotionSearchLibrary::RaiseLoadError() const {
    throw EMPEGError(LoadFailureMessage(), errorCode_);
}

void TMotionSearchLibrary::LoadLocked() {
    if (handle_ == nullptr) {
        // LoadLibraryA tries the program's folder first and then the system's search path.
        HMODULE module = LoadLibraryA(fileName_.c_str());
        // Raising before handle_ is assigned leaves the object unloaded, so a later call tries the
        // file again.
        if (module == nullptr) RaiseLoadError();
        handle_ = module;
        for (int i = 0; i < motionsearch::kExportCount; ++i) {
            const std::string name = exportPrefix_ + motionsearch::kExportNames[i];
            // An export that is not found is stored as null; the checks below decide whether that
            // is acceptable.
            exports_[i] = GetProcAddress(module, name.c_str());
        }
    }
    // The check stands outside the load block, so a library that stayed loaded after a failed
    // check is examined again on the next call without being reloaded.
    if (requireAllExports_) {
        for (void* e : exports_) {
            if (e == nullptr) RaiseLoadError();
        }
    } else if (exports_[kInitializeExport] == nullptr) {
        RaiseLoadError();
    }
}

void TMotionSearchLibrary::Load() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    LoadLocked();
}

void TMotionSearchLibrary::BindInto(TPixelPrimitives& table) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (fileName_.empty()) return;
    LoadLocked();
    if (!initialized_) {
        TFPUStateGuard fpu;
        AsProc(exports_[kInitializeExport])();
        // Set after Initialize returns, so later binds skip the call and Unload knows that
        // Finalize is due.
        initialized_ = true;
    }
    auto* cells = reinterpret_cast<unsigned char*>(&table);
    for (int i = 0; i < kLibrarySearchCount; ++i) {
        // The table is addressed as a row of pointer-sized cells. With 8-byte pointers, entry 119
        // starts at byte 952. A null export is copied too and overwrites what a lower layer put
        // there.
        std::memcpy(cells + (kFirstLibrarySearchEntry + i) * sizeof(void*),
                    &exports_[kFirstSearchExport + i], sizeof(void*));
    }
}

void TMotionSearchLibrary::Unload() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (initialized_) {
        // Cleared before the call, so a nested Unload on this thread cannot run Finalize twice.
        initialized_ = false;
        if (exports_[kFinalizeExport] != nullptr) {
            TFPUStateGuard fpu;
            AsProc(exports_[kFinalizeExport])();
        }
    }
    if (handle_ != nullptr) {
        FreeLibrary(handle_);
        handle_ = nullptr;
        // The addresses pointed into the freed library. Tables bound earlier hold their own
        // copies, which are not cleared here.
        for (void*& e : exports_) e = nullptr;
    }
}

void TMotionSearchLibrary::Finalize() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Takes the lock a second time on the same thread, which is why the mutex is recursive.
    Unload();
    fileName_.clear();
}

bool TMotionSearchLibrary::Loaded() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return handle_ != nullptr;
}

bool TMotionSearchLibrary::Initialized() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return initialized_;
}

void* TMotionSearchLibrary::Handle() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return handle_;
}

namespace {

// Created on first use and never destroyed, so that the exit procedures may run after static
// destructors; registration happens with the first construction.
TMotionSearchLibrary& MakeGlobal(const TMotionSearchLibraryInfo& info, TExitProc exitProc) {
    auto* library = new TMotionSearchLibrary(info);
    AddExitProc(exitProc);
    return *library;
}

}  // namespace

TMotionSearchLibrary& VeltrioLibrary() {
    static TMotionSearchLibrary& library = MakeGlobal(
        {kVeltrioLibraryName, "P3_", mpeg_error::kCannotLoadSSELibrary, false}, UnloadVeltrio);
    return library;
}

TMotionSearchLibrary& VelquadLibrary() {
    static TMotionSearchLibrary& library = MakeGlobal(
        {kVelquadLibraryName, "P4_", mpeg_error::kCannotLoadSSE2Library, true}, UnloadVelquad);
    return library;
}

}  // namespace dsp

void LoadVeltrioLibrary() { dsp::VeltrioLibrary().Load(); }
void LoadVelquadLibrary() { dsp::VelquadLibrary().Load(); }
void UnloadVeltrio() { dsp::VeltrioLibrary().Unload(); }
void UnloadVelquad() { dsp::VelquadLibrary().Unload(); }

// Loads one build of the motion-search library by path from the build's bin folder, as the
// encoder does, and binds its fifteen exports into a SearchTable.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "MotionSearchLocal.h"

namespace mstest {

struct LoadedLibrary {
    // Null until dlopen succeeds; LibraryTest uses this to tell whether a build still has to be
    // loaded.
    void* handle = nullptr;
    std::string prefix;
    TMotionSearchLibProc initialize = nullptr;
    TMotionSearchLibProc finalize = nullptr;
    motionsearch::SearchTable table{};

    // Needs a loaded handle. A name the library does not export comes back as null, which Bind
    // turns into a test failure.
    void* Symbol(const std::string& name) const { return dlsym(handle, (prefix + name).c_str()); }
};

// F is deduced from the slot, so the slot's declared type alone decides the signature. dlsym
// carries no type information, and the compiler cannot notice a slot that differs from its export.
template <class F>
void Bind(const LoadedLibrary& lib, const char* name, F& slot) {
    slot = reinterpret_cast<F>(lib.Symbol(name));
    ASSERT_NE(slot, nullptr) << lib.prefix << name;
}

inline void Load(LoadedLibrary& lib, const char* file, const char* prefix) {
    const std::string path = std::string(VR_BIN_DIR) + "/" + file;
    // RTLD_LOCAL keeps the symbols of the two builds apart in one process, and RTLD_NOW makes an
    // unresolved function fail here rather than in the middle of a test.
    lib.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    // Must be set before the first Bind, because Symbol puts it in front of each name.
    lib.prefix = prefix;
    motionsearch::SearchTable& t = lib.table;
    Bind(lib, "Initialize", lib.initialize);
    Bind(lib, "Finalize", lib.finalize);
    Bind(lib, "FastSearch_FrameSearch", t.fastSearchFrame);
    Bind(lib, "FastSearch_FieldSearch_Frame", t.fastSearchFieldFrame);
    Bind(lib, "FastSearch_FieldSearch_Field", t.fastSearchFieldField);
    Bind(lib, "FastZoomSearch_FrameSearch", t.fastZoomSearchFrame);
    Bind(lib, "FastZoomSearch_FieldSearch_Frame", t.fastZoomSearchFieldFrame);
    Bind(lib, "FastZoomSearch_FieldSearch_Field", t.fastZoomSearchFieldField);
    Bind(lib, "ZoomSearch_FrameSearch", t.zoomSearchFrame);
    Bind(lib, "ZoomSearch_FieldSearch_Frame", t.zoomSearchFieldFrame);
    Bind(lib, "ZoomSearch_FieldSearch_Field", t.zoomSearchFieldField);
    Bind(lib, "RGBZoomSearch_FrameSearch", t.rgbZoomSearchFrame);
    Bind(lib, "MotionEstimateSearch_FrameSearch", t.motionEstimateFrame);
    Bind(lib, "MotionEstimateSearch_FieldSearch_Frame", t.motionEstimateFieldFrame);
    Bind(lib, "MotionEstimateSearch_FieldSearch_Field", t.motionEstimateFieldField);
    lib.initialize();
}

// Fixture with both builds, loaded and initialised once per test program and kept loaded.
class LibraryTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Derived fixtures share these static members, and gtest calls this once per suite, so the
        // check keeps a later suite from loading and initialising a build again.
        if (velquad_.handle == nullptr) {
            Load(velquad_, motionsearch::kVelquadFileName, motionsearch::kVelquadPrefix);
        }
        if (veltrio_.handle == nullptr) {
            Load(veltrio_, motionsearch::kVeltrioFileName, motionsearch::kVeltrioPrefix);
        }
    }
    // A failed ASSERT in Load leaves only Load, so the handles are checked again before each test;
    // a fatal failure here skips the test body.
    void SetUp() override {
        ASSERT_NE(velquad_.handle, nullptr);
        ASSERT_NE(veltrio_.handle, nullptr);
    }

    inline static LoadedLibrary velquad_;
    inline static LoadedLibrary veltrio_;
};

}  // namespace mstest

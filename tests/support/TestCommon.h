// Seen by every test program's code before its own first line (cmake/VrTest.cmake): the headers
// nearly every test includes, compiled once per build tree instead of once per test file, and the
// few facts a test asks of the build tree it runs in. Nothing here may depend on the build tree's
// path or on its sanitizer options, so that one compiled test object serves the release and the
// sanitizer trees alike.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <dlfcn.h>

namespace vr_test {

// The build tree's program folder: test programs are built into it beside the programs, plug-ins
// and data they run, so it is the folder of the running test program itself.
inline const char* BinDir() {
    static const std::string dir = [] {
        std::error_code error;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::string(".") : self.parent_path().string();
    }();
    return dir.c_str();
}

// True when the process carries the address or thread sanitizer's run-time (whose address-space
// reservations and interceptors some tests cannot run beside). Asked at run time: the test's own
// code is compiled alike for every tree.
inline bool UnderSanitizer() {
    return dlsym(RTLD_DEFAULT, "__asan_init") != nullptr ||
           dlsym(RTLD_DEFAULT, "__tsan_init") != nullptr;
}

}  // namespace vr_test

#define VR_BIN_DIR (::vr_test::BinDir())

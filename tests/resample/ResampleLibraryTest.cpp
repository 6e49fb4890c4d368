// The shared library as its callers see it: loaded by name from the program's folder, exporting
// exactly the plain entry-point names, and converting through the bound pointers.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/Windows.h"
#include "resample/Resample.h"

namespace {

// Checks the resampling library from outside, through its dynamic symbol table and through
// pointers looked up at run time. One expected set of names drives both the comparison with nm's
// listing and the lookups by dlsym and GetProcAddress. A short stereo conversion then runs init,
// flow until the input is used up, drain until nothing comes back, and stop, all on one handle.
// The last test sets and reads the CPU mode, which takes no handle.
const std::string kLibraryPath = std::string(VR_BIN_DIR) + "/libResample.so";

const std::set<std::string> kExports = {"InitFilter",
                                        "Flow",
                                        "Drain",
                                        "GetBufferPtr",
                                        "GetBuffer",
                                        "Stop",
                                        "SwitchCPUMode",
                                        "GetCPUMode",
                                        "DS_Decode_Init",
                                        "DS_Decode_Run",
                                        "DS_Decode_Pause",
                                        "DS_Decode_Stop",
                                        "DS_Decode_Exit",
                                        "DS_Decode_GetFilterStatus",
                                        "DS_Decode_GetChannels",
                                        "DS_Decode_GetSampleRate",
                                        "DS_Decode_GetSampleBits",
                                        "DS_Decode_PostDataStream",
                                        "DS_Decode_GetPCMData",
                                        "DS_Decode_WaitFor"};

TEST(ResampleLibrary, ExportsExactlyThePlainNames) {
    FILE* pipe = popen(("nm -D --defined-only " + kLibraryPath).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    std::array<char, 512> line{};
    while (fgets(line.data(), static_cast<int>(line.size()), pipe) != nullptr) {
        char address[64], type[8], name[256];
        // Each width is one below its buffer's size, leaving room for the terminator. Lines
        // without all three fields are skipped.
        if (std::sscanf(line.data(), "%63s %7s %255s", address, type, name) == 3)
            names.insert(name);
    }
    // pclose returns the command's exit status, so a failing nm stops the test here instead of
    // showing up as a confusing set mismatch.
    ASSERT_EQ(pclose(pipe), 0);
    // Equality of sets fails on a missing name and equally on an extra one, such as a C++ symbol
    // that became visible.
    EXPECT_EQ(names, kExports);
}

TEST(ResampleLibrary, LoadsFromTheProgramFolderAndConvertsThroughBoundEntries) {
    // RTLD_NOW resolves every undefined function at load, so a missing dependency fails here and
    // not at a first call.
    void* lib = dlopen(kLibraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const std::string& name : kExports) EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;
    // The mangled form of a C++ member function must stay hidden; only the plain names may
    // resolve.
    EXPECT_EQ(dlsym(lib, "_ZN8resample14ResampleFilter4FlowEPKvPiPvS3_"), nullptr);

    // decltype takes each signature from the header without evaluating the function, so the
    // pointers follow any change to the declarations.
    auto init = reinterpret_cast<decltype(&InitFilter)>(dlsym(lib, "InitFilter"));
    auto flow = reinterpret_cast<decltype(&Flow)>(dlsym(lib, "Flow"));
    auto drain = reinterpret_cast<decltype(&Drain)>(dlsym(lib, "Drain"));
    auto getBuffer = reinterpret_cast<decltype(&GetBuffer)>(dlsym(lib, "GetBuffer"));
    auto stop = reinterpret_cast<decltype(&Stop)>(dlsym(lib, "Stop"));
    ASSERT_TRUE(init && flow && drain && getBuffer && stop);

    ResampleFilterHandle handle{};
    const ResampleFormatParams params{48000, 16, 2, 44100, 16, 2, 1};
    ASSERT_EQ(init(&handle, &params, nullptr), 0);
    std::vector<int16_t> in(2 * 4800, 1000);
    std::vector<int16_t> out(2 * 8192);
    size_t produced = 0;
    size_t pos = 0;
    while (pos < in.size()) {
        // Both counts are in-out: they go in as bytes offered and room available, and come back as
        // bytes consumed and written. They must therefore be set again before each call.
        int32_t inBytes = static_cast<int32_t>((in.size() - pos) * 2);
        int32_t outBytes = static_cast<int32_t>(out.size() * 2);
        ASSERT_EQ(flow(&handle, in.data() + pos, &inBytes, out.data(), &outBytes), 0);
        pos += static_cast<size_t>(inBytes) / 2;
        // A stereo 16-bit frame is 4 bytes, so this counts frames, while pos counts single
        // samples.
        produced += static_cast<size_t>(outBytes) / 4;
    }
    for (int round = 0;; ++round) {
        int32_t outBytes = static_cast<int32_t>(out.size() * 2);
        // Drain and GetBuffer are one entry point under two names.
        ASSERT_EQ((round % 2 ? getBuffer : drain)(&handle, out.data(), &outBytes), 0);
        produced += static_cast<size_t>(outBytes) / 4;
        if (outBytes == 0) break;
    }
    // 4800 input frames at 48000 Hz last 0.1 s, which is 4410 frames at 44100 Hz, summed over flow
    // and drain.
    EXPECT_EQ(produced, 4410u);
    EXPECT_EQ(stop(&handle), 0);
    // A handle already stopped is refused with -9.
    EXPECT_EQ(stop(&handle), -9);
    // Not unloaded: some of the decoders' own dependencies leave allocations behind when they
    // are unloaded, which would drown real leaks in the sanitizer build.
}

// The encoder's way: the Windows name, found beside the program, entries bound by plain name.
TEST(ResampleLibrary, LoadLibraryFindsItBesideTheProgram) {
    HMODULE module = LoadLibraryA("Resample.dll");
    ASSERT_NE(module, nullptr);
    for (const std::string& name : kExports) {
        EXPECT_NE(reinterpret_cast<void*>(GetProcAddress(module, name.c_str())), nullptr) << name;
    }
    auto switchMode =
        reinterpret_cast<decltype(&SwitchCPUMode)>(GetProcAddress(module, "SwitchCPUMode"));
    auto getMode = reinterpret_cast<decltype(&GetCPUMode)>(GetProcAddress(module, "GetCPUMode"));
    ASSERT_TRUE(switchMode && getMode);
    EXPECT_EQ(switchMode(2), 0);
    EXPECT_EQ(getMode(), 2);
    // A rejected mode must leave the earlier one in force, so the next read still gives 2.
    EXPECT_EQ(switchMode(5), -9);
    EXPECT_EQ(getMode(), 2);
    EXPECT_EQ(switchMode(0), 0);
}

}  // namespace

// The OpenGL adapter's identifier from the driver's strings: renderer and vendor as they stand,
// the leading numbers of the version as the four parts of the driver version.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/d3d9/GlDevice.h"

namespace {

using kivo::d3d::FillGlAdapterIdentifier;
using kivo::d3d::GlDriverStrings;

// Checks how a driver's strings become the adapter identifier. A helper packs three texts into the
// fixed-size fields, cutting what doesn't fit, and the tests hand the result to the filling
// function and compare names and version numbers. The version is read as up to four leading
// numbers joined by dots, packed two to a 32-bit part with the first in the high half, and a
// missing number counts as 0.
GlDriverStrings Strings(const char* renderer, const char* vendor, const char* version) {
    GlDriverStrings s{};
    std::snprintf(s.renderer, sizeof s.renderer, "%s", renderer);
    std::snprintf(s.vendor, sizeof s.vendor, "%s", vendor);
    std::snprintf(s.version, sizeof s.version, "%s", version);
    return s;
}

TEST(GlAdapterIdentifier, DriverStringsAndVersionParts) {
    struct Case {
        const char* version;
        uint32_t high, low;
    };
    // In "3.3.0 NVIDIA 535.54.03" the reading stops at the space, so the later numbers don't
    // count. A fifth number is dropped, and 70000 keeps its low 16 bits, 4464.
    const Case cases[] = {
        {"4.5 (Core Profile) Mesa 22.3.6", 4u << 16 | 5, 0},
        {"3.3.0 NVIDIA 535.54.03", 3u << 16 | 3, 0},
        {"4.6.14.7 Build", 4u << 16 | 6, 14u << 16 | 7},
        {"1.2.3.4.5", 1u << 16 | 2, 3u << 16 | 4},
        {"no numbers", 0, 0},
        {"", 0, 0},
        {"70000.1", (70000u & 0xFFFF) << 16 | 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        D3DADAPTER_IDENTIFIER9 id;
        // The fill makes a field that was left unwritten show up as something other than 0.
        std::memset(&id, 0xAB, sizeof id);
        FillGlAdapterIdentifier(Strings("llvmpipe (LLVM 15.0.6, 256 bits)", "Mesa", c.version),
                                &id);
        EXPECT_EQ(std::string(id.Description), "llvmpipe (LLVM 15.0.6, 256 bits)");
        EXPECT_EQ(std::string(id.Driver), "Mesa");
        EXPECT_EQ(std::string(id.DeviceName), "DISPLAY1");
        EXPECT_EQ(id.DriverVersionHighPart, c.high);
        EXPECT_EQ(id.DriverVersionLowPart, c.low);
        EXPECT_EQ(id.VendorId, 0u);  // everything else cleared
    }
}

TEST(GlAdapterIdentifier, BeforeAnyDeviceTheNamesAreFixed) {
    D3DADAPTER_IDENTIFIER9 id{};
    // Empty strings are replaced by fixed names, and the version stays 0.
    FillGlAdapterIdentifier(GlDriverStrings{}, &id);
    EXPECT_EQ(std::string(id.Description), "OpenGL display adapter");
    EXPECT_EQ(std::string(id.Driver), "OpenGL 3.3");
    EXPECT_EQ(id.DriverVersionHighPart, 0u);
}

// A renderer string longer than the identifier's field is cut, not overrun.
TEST(GlAdapterIdentifier, LongStringsAreCut) {
    GlDriverStrings s{};
    std::string longName(sizeof s.renderer - 1, 'r');
    std::snprintf(s.renderer, sizeof s.renderer, "%s", longName.c_str());
    D3DADAPTER_IDENTIFIER9 id{};
    FillGlAdapterIdentifier(s, &id);
    // One byte of the field goes to the terminating null. The renderer field has to be at least as
    // large as Description, or nothing would be cut.
    EXPECT_EQ(std::string(id.Description).size(), sizeof id.Description - 1);
}

}  // namespace

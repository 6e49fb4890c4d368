// SelectPixelPrimitives from a program whose folder holds no motion-search library: the SSE2
// and SSE tables fail with the error that names the file looked for, the plain one works.
#include <gtest/gtest.h>

#include "Library/base/CPUFeatures.h"
#include "Library/base/Exceptions.h"
#include "Library/dsp/PixelDispatch.h"

namespace {

TEST(NoLibraryTest, SSE2TableFailsNamingVeltrio) {
    ASSERT_NE(SetCPUFeatures(0xFF) & cpu::kSSE2, 0);
    TPixelPrimitives t;
    try {
        SelectPixelPrimitives(t);
        FAIL() << "no exception";
    } catch (const EMPEGError& e) {
        // Veltrio is bound first (by the SSE layer below SSE2).
        EXPECT_EQ(e.ErrorCode(), mpeg_error::kCannotLoadSSELibrary);
        EXPECT_STREQ(e.what(), "Can't load \"libVeltrio.so\"");
    }
}

TEST(NoLibraryTest, VelquadAloneFailsNamingItsFile) {
    try {
        LoadVelquadLibrary();
        FAIL() << "no exception";
    } catch (const EMPEGError& e) {
        EXPECT_EQ(e.ErrorCode(), mpeg_error::kCannotLoadSSE2Library);
        EXPECT_STREQ(e.what(), "Can't load \"libVelquad.so\"");
    }
}

TEST(NoLibraryTest, MaskedFlagsSelectThePlainLayer) {
    SetCPUFeatures(0);
    TPixelPrimitives t;
    SelectPixelPrimitives(t);
    EXPECT_NE(t.SAD16x16, nullptr);
    EXPECT_EQ(t.FastSearch_FrameSearch, nullptr);
}

}  // namespace

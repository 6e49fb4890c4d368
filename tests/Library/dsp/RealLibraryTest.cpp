// SelectPixelPrimitives with the motion-search libraries this build makes, loaded from the
// program's folder by their real names.
#include <gtest/gtest.h>

#include <cstring>

#include "Library/base/CPUFeatures.h"
#include "Library/dsp/MotionSearchLibrary.h"
#include "Library/dsp/PixelDispatch.h"
#include "platform/win32/Windows.h"

namespace {

// Entry 119 + k of Table holds export k of the library behind Handle.
void ExpectBoundFrom(const TPixelPrimitives& table, void* handle, const char* prefix) {
    ASSERT_NE(handle, nullptr);
    for (int k = 0; k < dsp::kLibrarySearchCount; ++k) {
        const std::string name = std::string(prefix) + motionsearch::kExportNames[2 + k];
        SCOPED_TRACE(name);
        const void* exported = GetProcAddress(handle, name.c_str());
        EXPECT_NE(exported, nullptr);
        EXPECT_EQ(dsp::EntryCell(table, dsp::kFirstLibrarySearchEntry + k), exported);
    }
}

TEST(RealLibraryTest, SSE2TableBindsVelquad) {
    constexpr uint8_t kMask = cpu::kMMX | cpu::kMMXExt | cpu::kSSE | cpu::kSSE2;
    ASSERT_EQ(SetCPUFeatures(kMask), kMask);
    TPixelPrimitives t;
    SelectPixelPrimitives(t);
    EXPECT_TRUE(dsp::VeltrioLibrary().Initialized());
    EXPECT_TRUE(dsp::VelquadLibrary().Initialized());
    ExpectBoundFrom(t, dsp::VelquadLibrary().Handle(), "P4_");
}

TEST(RealLibraryTest, SSETableBindsVeltrio) {
    constexpr uint8_t kMask = cpu::kMMX | cpu::kMMXExt | cpu::kSSE;
    ASSERT_EQ(SetCPUFeatures(kMask), kMask);
    TPixelPrimitives t;
    SelectPixelPrimitives(t);
    ExpectBoundFrom(t, dsp::VeltrioLibrary().Handle(), "P3_");
    EXPECT_FALSE(dsp::VelquadLibrary().Loaded());
}

}  // namespace

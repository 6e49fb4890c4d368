/*
 * Checks the memory calls: that the reported system figures agree with each other, and that page
 * blocks can be allocated, run as code and released. Blocks come from VirtualAlloc and go back
 * through VirtualFree with size 0.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/win32/Windows.h"

namespace {

TEST(GlobalMemoryStatusTest, FiguresAreConsistent) {
    MEMORYSTATUS status{};
    GlobalMemoryStatus(&status);
    EXPECT_EQ(sizeof(MEMORYSTATUS), status.dwLength);
    // A loose lower bound of 16 MiB; the real figure depends on the machine.
    EXPECT_GT(status.dwTotalPhys, size_t{16} << 20);
    EXPECT_GT(status.dwAvailPhys, 0u);
    EXPECT_LE(status.dwAvailPhys, status.dwTotalPhys);
    EXPECT_LE(status.dwMemoryLoad, 100u);
    EXPECT_GE(status.dwTotalPageFile, status.dwTotalPhys);
    EXPECT_GE(status.dwAvailPageFile, status.dwAvailPhys);
    EXPECT_GT(status.dwTotalVirtual, 0u);
}

TEST(VirtualAllocTest, ExecutablePagesRunGeneratedCode) {
    void* code = VirtualAlloc(nullptr, 100, MEM_COMMIT, PAGE_EXECUTE_READWRITE);
    ASSERT_NE(nullptr, code);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(code) % 4096);
    const unsigned char movEax42Ret[] = {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3};
    // Index 99 is the last of the 100 bytes asked for.
    EXPECT_EQ(0, static_cast<unsigned char*>(code)[99]);  // zero-filled
    std::memcpy(code, movEax42Ret, sizeof movEax42Ret);
    // The copy needs writable pages and this call needs executable ones, so both rights must hold
    // at once.
    EXPECT_EQ(42, reinterpret_cast<int (*)()>(code)());
    EXPECT_TRUE(VirtualFree(code, 0, MEM_RELEASE));
    EXPECT_FALSE(VirtualFree(code, 0, MEM_RELEASE));  // released already
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

TEST(VirtualAllocTest, RejectsWhatItCannotDo) {
    int here = 0;
    // A nonnull address asks for a chosen place, which is refused.
    EXPECT_EQ(nullptr, VirtualAlloc(&here, 4096, MEM_COMMIT, PAGE_READWRITE));  // placement
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    EXPECT_EQ(nullptr, VirtualAlloc(nullptr, 0, MEM_COMMIT, PAGE_READWRITE));
    EXPECT_EQ(nullptr, VirtualAlloc(nullptr, 4096, MEM_COMMIT, 0x12345));
    void* block = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(nullptr, block);
    // The failed release must leave the block allocated, since the next call frees it properly.
    EXPECT_FALSE(VirtualFree(block, 4096, MEM_RELEASE));  // release takes size 0
    EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
}

}  // namespace

/*
 * Checks that a ScopedFault makes file and library calls fail, or move fewer bytes than asked,
 * while it is alive. A case builds the fault, often in a block of its own, makes real calls on
 * files in the fixture's temporary folder, and compares results, last error and hit count. Calls
 * after the block show that normal behaviour is back. A fault can be narrowed by a count and by a
 * name.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "TempFolder.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/FaultInjection.h"

namespace {

class FaultInjectionTest : public ::testing::Test {
  protected:
    // Opens without sharing and empties an existing file, so a test can repeat a name once the
    // earlier handle is closed. The caller closes the handle, which may be INVALID_HANDLE_VALUE.
    HANDLE Create(const std::string& name) {
        return CreateFileA(folder_.File(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
    }
    TempFolder folder_;
};

TEST_F(FaultInjectionTest, OpenFailsForTheGivenCountThenRecovers) {
    {
        ScopedFault fault(FaultKind::CreateFile, ERROR_ACCESS_DENIED, 2);
        EXPECT_EQ(INVALID_HANDLE_VALUE, Create("a"));
        EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
        EXPECT_EQ(INVALID_HANDLE_VALUE, Create("a"));
        EXPECT_FALSE(FileExists(folder_.File("a"))) << "a failed open touches nothing";
        HANDLE h = Create("a");
        EXPECT_NE(INVALID_HANDLE_VALUE, h);
        CloseHandle(h);
        EXPECT_EQ(2, fault.Hits());
    }
}

TEST_F(FaultInjectionTest, NameFilterSelectsTheFile) {
    // A count of -1 sets no limit, and the filter matches part of a name, here "victim" in
    // "victim.dat".
    ScopedFault fault(FaultKind::CreateFile, ERROR_FILE_NOT_FOUND, -1, "victim");
    HANDLE other = Create("bystander");
    EXPECT_NE(INVALID_HANDLE_VALUE, other);
    CloseHandle(other);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(INVALID_HANDLE_VALUE, Create("victim.dat"));
    EXPECT_EQ(3, fault.Hits());
}

TEST_F(FaultInjectionTest, FullDiskAndShortWrites) {
    HANDLE h = Create("out");
    // Starts at a value no call here produces, so the 0 below proves that the failing write stored
    // it.
    DWORD done = 99;
    {
        ScopedFault full(FaultKind::WriteFile, ERROR_DISK_FULL);
        EXPECT_FALSE(WriteFile(h, "abcdef", 6, &done, nullptr));
        EXPECT_EQ(ERROR_DISK_FULL, GetLastError());
        EXPECT_EQ(0u, done);
    }
    {
        // A short transfer still reports success; only the byte count tells. Four of the six bytes
        // land, so the later "XY" continues at offset 4.
        auto truncated = ScopedFault::ShortTransfer(FaultKind::WriteFile, 4);
        EXPECT_TRUE(WriteFile(h, "abcdef", 6, &done, nullptr));
        EXPECT_EQ(4u, done);
    }
    EXPECT_TRUE(WriteFile(h, "XY", 2, &done, nullptr));  // fault gone with its scope
    CloseHandle(h);
    EXPECT_EQ("abcdXY", ReadWholeFile(folder_.File("out")));
}

TEST_F(FaultInjectionTest, ShortTransfersOnUnbufferedHandlesStayWholeSectors) {
    const std::string path = folder_.File("unbuffered");
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_FLAG_NO_BUFFERING, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    const DWORD sector = GetDiskSectorSize(Utf8ToWide(path).c_str());
    // Unbuffered transfers need an aligned address and length, and aligned_alloc wants a size that
    // is a multiple of the alignment: 8192 = 2 * 4096.
    void* buffer = aligned_alloc(4096, 8192);
    std::memset(buffer, 'q', 8192);
    DWORD done = 0;
    {
        // The limit is rounded down to whole sectors: with 512-byte sectors 612 becomes 512, and
        // the 511 used for the read below becomes 0.
        auto shortWrite = ScopedFault::ShortTransfer(FaultKind::WriteFile, sector + 100);
        EXPECT_TRUE(WriteFile(h, buffer, 8192, &done, nullptr));
        EXPECT_EQ(sector, done);
    }
    // Without going back, the read would start at the end of the data and return 0 bytes even with
    // no fault.
    SetFilePointerEx(h, 0, nullptr, FILE_BEGIN);
    {
        auto shortRead = ScopedFault::ShortTransfer(FaultKind::ReadFile, sector - 1);
        EXPECT_TRUE(ReadFile(h, buffer, 8192, &done, nullptr));
        EXPECT_EQ(0u, done);
    }
    CloseHandle(h);
    free(buffer);
    EXPECT_EQ(std::string(sector, 'q'), ReadWholeFile(path));
}

TEST_F(FaultInjectionTest, ShortAndFailedReads) {
    WriteWholeFile(folder_.File("in"), "0123456789");
    HANDLE h = CreateFileA(folder_.File("in").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    char buffer[10];
    DWORD done = 0;
    {
        auto shortRead = ScopedFault::ShortTransfer(FaultKind::ReadFile, 3, 1, "in");
        ScopedFault broken(FaultKind::ReadFile, EIO, 1);  // younger: applies after the first
        EXPECT_TRUE(ReadFile(h, buffer, 10, &done, nullptr));
        EXPECT_EQ("012", std::string(buffer, done));
        EXPECT_FALSE(ReadFile(h, buffer, 10, &done, nullptr));
        EXPECT_EQ(static_cast<DWORD>(EIO), GetLastError());
        // Both counts are used up. The failed read left the position at 3, so the remaining seven
        // bytes arrive.
        EXPECT_TRUE(ReadFile(h, buffer, 10, &done, nullptr));
        EXPECT_EQ("3456789", std::string(buffer, done));
    }
    CloseHandle(h);
}

TEST_F(FaultInjectionTest, LoadLibraryFailureAndFaultsFromOtherThreads) {
    ScopedFault missing(FaultKind::LoadLibrary, ERROR_MOD_NOT_FOUND, 1, "VrPlatformTestLib");
    // Starts as a non-null value, so the null seen later must come from the failed load.
    HMODULE module = reinterpret_cast<HMODULE>(1);
    DWORD error = 0;
    std::thread([&] {
        module = LoadLibraryA("VrPlatformTestLib.dll");
        // The last error belongs to the thread that made the call, so it has to be read here,
        // before the thread ends.
        error = GetLastError();
    }).join();
    EXPECT_EQ(nullptr, module);
    EXPECT_EQ(ERROR_MOD_NOT_FOUND, error);
    // The single hit was spent on the other thread, so the fault's count is shared between threads
    // and this load succeeds.
    module = LoadLibraryA("VrPlatformTestLib.dll");
    EXPECT_NE(nullptr, module);
    if (module) FreeLibrary(module);
}

TEST_F(FaultInjectionTest, MovedFaultStaysActiveOnce) {
    auto make = [] { return ScopedFault(FaultKind::CreateFile, EROFS, -1); };
    {
        ScopedFault moved = make();
        // Moving passes the fault on: the source reports no hits, the new owner counts the
        // failure, and the open after the block shows that nothing stays active.
        ScopedFault again(std::move(moved));
        EXPECT_EQ(INVALID_HANDLE_VALUE, Create("x"));
        EXPECT_EQ(static_cast<DWORD>(EROFS), GetLastError());
        EXPECT_EQ(0, moved.Hits());
        EXPECT_EQ(1, again.Hits());
    }
    HANDLE h = Create("x");
    EXPECT_NE(INVALID_HANDLE_VALUE, h);
    CloseHandle(h);
}

}  // namespace

/*
 * Checks the Win32-style file functions on real files in a temporary folder, which POSIX calls
 * such as chmod, mkdir and stat prepare or inspect. A failing call is followed directly by
 * GetLastError, since a later call could change the code. The remaining cases cover the temporary
 * path, disk sizes, the last error of each thread and the program's own folder.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "TempFolder.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/Windows.h"

namespace {

class FileSystemTest : public ::testing::Test {
  protected:
    TempFolder folder_;
};

TEST_F(FileSystemTest, AttributesOfFilesAndFolders) {
    WriteWholeFile(folder_.File("plain"), "x");
    WriteWholeFile(folder_.File("locked"), "x");
    ASSERT_EQ(0, chmod(folder_.File("locked").c_str(), 0444));
    WriteWholeFile(folder_.File(".hidden"), "x");
    ASSERT_EQ(0, mkdir(folder_.File("dir").c_str(), 0755));

    struct Case {
        std::string name;
        DWORD attributes;
    };
    // The values are compared whole, so a hidden file must report the hidden flag alone, without
    // FILE_ATTRIBUTE_NORMAL. A trailing slash on a folder makes no difference.
    const Case cases[] = {
        {"plain", FILE_ATTRIBUTE_NORMAL},   {"locked", FILE_ATTRIBUTE_READONLY},
        {".hidden", FILE_ATTRIBUTE_HIDDEN}, {"dir", FILE_ATTRIBUTE_DIRECTORY},
        {"dir/", FILE_ATTRIBUTE_DIRECTORY}, {"missing", INVALID_FILE_ATTRIBUTES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.attributes, GetFileAttributesA(folder_.File(c.name).c_str()));
        EXPECT_EQ(c.attributes, GetFileAttributesW(folder_.WideFile(c.name).c_str()));
    }
    // Repeated so that the error checked next comes from the narrow call; the loop ended with the
    // wide one.
    GetFileAttributesA(folder_.File("missing").c_str());
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
}

TEST_F(FileSystemTest, DeleteFileRemovesFilesOnly) {
    WriteWholeFile(folder_.File("f"), "x");
    EXPECT_TRUE(DeleteFileA(folder_.File("f").c_str()));
    EXPECT_FALSE(FileExists(folder_.File("f")));
    // The same name a second time, now through the wide call: the file is gone, so this must fail.
    EXPECT_FALSE(DeleteFileW(folder_.WideFile("f").c_str()));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());

    ASSERT_TRUE(CreateDirectoryW(folder_.WideFile("d").c_str(), nullptr));
    // A folder is refused with access denied, not reported as missing, and has to be still there
    // afterwards.
    EXPECT_FALSE(DeleteFileA(folder_.File("d").c_str()));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    EXPECT_TRUE(FileExists(folder_.File("d")));
    EXPECT_FALSE(CreateDirectoryW(folder_.WideFile("d").c_str(), nullptr));
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
}

TEST_F(FileSystemTest, MoveFileNeverReplacesTheTarget) {
    // Different contents show which file survives the refused move.
    WriteWholeFile(folder_.File("a"), "A");
    WriteWholeFile(folder_.File("b"), "B");
    EXPECT_FALSE(MoveFileW(folder_.WideFile("a").c_str(), folder_.WideFile("b").c_str()));
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    EXPECT_EQ("B", ReadWholeFile(folder_.File("b")));
    EXPECT_TRUE(MoveFileW(folder_.WideFile("a").c_str(), folder_.WideFile("c").c_str()));
    EXPECT_EQ("A", ReadWholeFile(folder_.File("c")));
    EXPECT_FALSE(FileExists(folder_.File("a")));
}

TEST_F(FileSystemTest, MoveFileCrossesFileSystems) {
    struct stat shm {
    }, here{};
    // The case needs two different devices, because a plain rename works only within one file
    // system. Equal device numbers would test nothing new, so it is skipped then.
    if (stat("/dev/shm", &shm) != 0 || stat(folder_.Path().c_str(), &here) != 0 ||
        shm.st_dev == here.st_dev)
        GTEST_SKIP() << "no second file system to move to";
    TempFolder other("/dev/shm");
    const std::string data(100000, 'm');
    WriteWholeFile(folder_.File("src"), data);
    // Sets a mode that new files do not usually get, so finding 0640 on the target shows that the
    // move carried it over.
    ASSERT_EQ(0, chmod(folder_.File("src").c_str(), 0640));
    ASSERT_TRUE(MoveFileW(folder_.WideFile("src").c_str(), other.WideFile("dst").c_str()))
        << SysErrorMessage(GetLastError());
    EXPECT_FALSE(FileExists(folder_.File("src")));
    // Compared inside EXPECT_TRUE so that a failure does not print 100000 characters twice.
    EXPECT_TRUE(data == ReadWholeFile(other.File("dst")));
    struct stat moved {};
    ASSERT_EQ(0, stat(other.File("dst").c_str(), &moved));
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(0640u, moved.st_mode & 0777);

    // Not over an existing file, and folders stay where they are.
    WriteWholeFile(folder_.File("again"), "x");
    EXPECT_FALSE(MoveFileW(folder_.WideFile("again").c_str(), other.WideFile("dst").c_str()));
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    EXPECT_TRUE(data == ReadWholeFile(other.File("dst")));
    EXPECT_TRUE(FileExists(folder_.File("again")));
    ASSERT_TRUE(CreateDirectoryW(folder_.WideFile("dir").c_str(), nullptr));
    EXPECT_FALSE(MoveFileW(folder_.WideFile("dir").c_str(), other.WideFile("dir").c_str()));
    EXPECT_EQ(ERROR_NOT_SAME_DEVICE, GetLastError());
}

TEST_F(FileSystemTest, TempPathFollowsTmpdirWithATrailingSlash) {
    const char* saved = getenv("TMPDIR");
    // Copied because the setenv calls below may invalidate the pointer from getenv.
    const std::string old = saved ? saved : "";
    setenv("TMPDIR", folder_.Path().c_str(), 1);
    EXPECT_EQ(folder_.WideFile(""), GetTempPathW());
    setenv("TMPDIR", (folder_.Path() + "/").c_str(), 1);
    // The variable already ends in a slash this time, and no second one may be added.
    EXPECT_EQ(folder_.WideFile(""), GetTempPathW());
    unsetenv("TMPDIR");
    EXPECT_EQ(u"/tmp/", GetTempPathW());
    // If the variable was not set at the start, the unsetenv above has already restored that
    // state.
    if (saved) setenv("TMPDIR", old.c_str(), 1);
}

TEST_F(FileSystemTest, DiskFreeSpaceAndSectorSize) {
    uint64_t available = 0, total = 0, free = 0;
    ASSERT_TRUE(GetDiskFreeSpaceExW(folder_.WideFile("").c_str(), &available, &total, &free));
    EXPECT_GT(total, 0u);
    // A file system may reserve free blocks for privileged users, so the available space can be
    // smaller than the free space.
    EXPECT_LE(available, free);
    EXPECT_LE(free, total);
    EXPECT_FALSE(
        GetDiskFreeSpaceExW(folder_.WideFile("missing/x").c_str(), &available, nullptr, nullptr));
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());

    const DWORD sector = GetDiskSectorSize(folder_.WideFile("").c_str());
    EXPECT_GE(sector, 512u);
    // A power of two shares no bit with the number below it: 512 & 511 is 0, while 768 & 767 is
    // 512.
    EXPECT_EQ(0u, sector & (sector - 1)) << sector;
    EXPECT_EQ(512u, GetDiskSectorSize(u"/proc/self"));  // no block device behind it
    // A file not yet created is on its folder's device.
    EXPECT_EQ(sector, GetDiskSectorSize(folder_.WideFile("missing/deeper.bin").c_str()));
    EXPECT_EQ(512u, GetDiskSectorSize(u""));
}

TEST(LastErrorTest, IsPerThreadAndHasTheSystemText) {
    SetLastError(ERROR_ACCESS_DENIED);
    // Starts at 1 so that the 0 must have come from the new thread, which does not see the error
    // set by this one.
    DWORD other = 1;
    std::thread([&] { other = GetLastError(); }).join();
    EXPECT_EQ(0u, other);
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    EXPECT_EQ("No such file or directory", SysErrorMessage(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(SysErrorMessage(ERROR_DISK_FULL).empty());
}

TEST(ProgramFolderTest, IsTheFolderOfThisTestProgram) {
    const std::string folder = GetProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ('/', folder.back());
    // The folder ends in a slash, so the name is appended directly. It must match the built test
    // program's file name, and renaming the program breaks this check.
    EXPECT_EQ(0, access((folder + "vr_platform_win32_test").c_str(), X_OK));
}

}  // namespace

/*
 * Checks Win32-style file calls on a POSIX system: how files are opened, read, written, sized,
 * closed and removed, and which last error a refusal leaves. The tests open files through Open and
 * then look at the result from outside the handle, by reading the file whole or asking whether it
 * exists. A UniqueHandle owns the handle where the end of a scope may close it; raw handles appear
 * where the moment or number of closes is itself under test. Steps inside a test build on each
 * other, because the file position and the last error carry over from one call to the next.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "TempFolder.h"
#include "platform/win32/FaultInjection.h"
#include "platform/win32/Windows.h"

namespace {

// Closes a handle at the end of a scope.
struct HandleCloser {
    // The unique_ptr skips its deleter only for null. A failed open yields INVALID_HANDLE_VALUE,
    // which is not null, so that value has to be filtered out here.
    void operator()(void* h) const {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// Returns a raw handle that the caller must close. The share mode passed is 0, yet the
// delete-on-close test opens one file twice and expects both opens to work, so these tests count
// on share modes not keeping a second handle out.
HANDLE Open(const std::string& path, DWORD access, DWORD disposition, DWORD flags = 0) {
    return CreateFileA(path.c_str(), access, 0, nullptr, disposition, flags, nullptr);
}

// Zeroed memory whose start lies on an alignment boundary, as unbuffered I/O demands. Tests add a
// small offset to data to get a misaligned address on purpose.
struct AlignedBuffer {
    explicit AlignedBuffer(size_t size, size_t alignment = 4096) {
        // The spare alignment bytes leave room for offset pointers. A size of 8192 allocates 12288
        // bytes, still a multiple of 4096 as aligned_alloc expects; keep size a multiple of the
        // alignment.
        data = static_cast<char*>(aligned_alloc(alignment, size + alignment));
        std::memset(data, 0, size + alignment);
    }
    ~AlignedBuffer() { free(data); }
    char* data;
};

class FilesTest : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture object for each test, so tests can reuse short names such as
    // "x" or "f" without meeting each other's files.
    TempFolder folder_;
};

// Runs each disposition against a missing and an existing file. An existing file starts as "old",
// so the contents afterwards tell whether it was kept or emptied.
TEST_F(FilesTest, CreationDispositionsOnExistingAndMissingFiles) {
    struct Case {
        const char* name;
        DWORD disposition;
        // Whether the file is written before the call.
        bool exists;
        // Whether the call must return a usable handle.
        bool opens;
        DWORD lastError;      // after the call
        // Null means that the file must not exist after the call; otherwise this is its whole
        // expected content.
        const char* content;  // after the call, when the file is there
    };
    const Case cases[] = {
        {"CREATE_NEW on missing", CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {"CREATE_NEW on existing", CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {"CREATE_ALWAYS on missing", CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {"CREATE_ALWAYS on existing", CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {"OPEN_EXISTING on missing", OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {"OPEN_EXISTING on existing", OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {"OPEN_ALWAYS on missing", OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {"OPEN_ALWAYS on existing", OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {"TRUNCATE_EXISTING on missing", TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND,
         nullptr},
        {"TRUNCATE_EXISTING on existing", TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The ten cases use the names d0 to d9, so no case sees a file left by the one before.
        std::string fileName = "d";
        fileName += std::to_string(index++);
        const std::string path = folder_.File(fileName);
        if (c.exists) WriteWholeFile(path, "old");
        // A marker value: a successful open must set ERROR_SUCCESS itself, because a last error
        // left untouched would still read 12345.
        SetLastError(12345);
        UniqueHandle h(Open(path, GENERIC_READ | GENERIC_WRITE, c.disposition));
        EXPECT_EQ(c.opens, h.get() != INVALID_HANDLE_VALUE);
        EXPECT_EQ(c.lastError, GetLastError());
        // Closed only after the last error was read, since closing is another call that may change
        // it.
        h.reset();
        if (c.content) {
            EXPECT_EQ(c.content, ReadWholeFile(path));
        } else {
            EXPECT_FALSE(FileExists(path));
        }
    }
}

// The link dangles, because its target is never created. A plain open that follows links would
// create the target, while CREATE_NEW has to treat the link itself as an existing file.
TEST_F(FilesTest, CreateNewDoesNotFollowASymbolicLink) {
    const std::string target = folder_.File("target");
    const std::string link = folder_.File("link");
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open(link, GENERIC_WRITE, CREATE_NEW));
    EXPECT_EQ(ERROR_FILE_EXISTS, GetLastError());
    EXPECT_FALSE(FileExists(target));
}

TEST_F(FilesTest, RejectsBadArgumentsAndFolders) {
    // The dispositions start at 1, so 0 names none of them.
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open(folder_.File("x"), GENERIC_READ, 0));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    // Truncation needs write access.
    WriteWholeFile(folder_.File("x"), "abc");
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open(folder_.File("x"), GENERIC_READ, TRUNCATE_EXISTING));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    // The refusal must come before anything is cut, so all three bytes remain.
    EXPECT_EQ("abc", ReadWholeFile(folder_.File("x")));
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open(folder_.Path(), GENERIC_READ, OPEN_EXISTING));
    // Only the presence of an error is required here; the test does not fix which code a folder
    // gives.
    EXPECT_NE(ERROR_SUCCESS, GetLastError());
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open("", GENERIC_READ, OPEN_EXISTING));
}

TEST_F(FilesTest, WideNamesAreUtf8OnDisk) {
    // WideFile with an empty name supplies the folder part, and the UTF-16 file name is appended
    // to it.
    const std::u16string name = folder_.WideFile("") + u"\u00e9t\u00e9-\u6620\u50cf.bin";
    UniqueHandle h(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_NE(INVALID_HANDLE_VALUE, h.get());
    // The same name spelled as UTF-8 bytes: U+00E9 becomes C3 A9, U+6620 becomes E6 98 A0 and
    // U+50CF becomes E5 83 8F.
    EXPECT_TRUE(FileExists(folder_.File("\xC3\xA9t\xC3\xA9-\xE6\x98\xA0\xE5\x83\x8F.bin")));
}

// One handle goes through the whole sequence, so each expected position or size follows from the
// steps before it.
TEST_F(FilesTest, ReadWriteSeekAndSize) {
    UniqueHandle h(Open(folder_.File("rw"), GENERIC_READ | GENERIC_WRITE, CREATE_NEW));
    ASSERT_NE(INVALID_HANDLE_VALUE, h.get());
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(h.get(), "0123456789", 10, &done, nullptr));
    EXPECT_EQ(10u, done);

    int64_t position = -1;
    // Four bytes back from the end of a 10-byte file is position 6.
    ASSERT_TRUE(SetFilePointerEx(h.get(), -4, &position, FILE_END));
    EXPECT_EQ(6, position);
    char buffer[16] = {};
    ASSERT_TRUE(ReadFile(h.get(), buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(4u, done);  // the end of the file shortens the read
    // The read adds no terminating zero, so the string is built from the count returned.
    EXPECT_EQ("6789", std::string(buffer, done));
    // Reading at the end succeeds with nothing.
    ASSERT_TRUE(ReadFile(h.get(), buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(0u, done);

    ASSERT_TRUE(SetFilePointerEx(h.get(), 2, &position, FILE_BEGIN));
    // Relative to the 2 set just before: 2 + 3 = 5.
    ASSERT_TRUE(SetFilePointerEx(h.get(), 3, &position, FILE_CURRENT));
    EXPECT_EQ(5, position);
    // A target before the start fails and leaves the position.
    EXPECT_FALSE(SetFilePointerEx(h.get(), -6, &position, FILE_CURRENT));
    // From position 5, a move of -6 would land on -1.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    // A move of 0 from the current position only reports where the handle stands, which proves
    // that the failed seek did not shift it.
    ASSERT_TRUE(SetFilePointerEx(h.get(), 0, &position, FILE_CURRENT));
    EXPECT_EQ(5, position);

    ASSERT_TRUE(SetEndOfFile(h.get()));  // cut at 5
    int64_t size = 0;
    ASSERT_TRUE(GetFileSizeEx(h.get(), &size));
    EXPECT_EQ(5, size);
    // The new position is not wanted, so null is passed. Position 8 lies past the 5-byte file; the
    // seek alone is allowed, and the next call makes the file that long.
    ASSERT_TRUE(SetFilePointerEx(h.get(), 8, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(h.get()));  // extend with zeros
    ASSERT_TRUE(FlushFileBuffers(h.get()));
    // The length 8 is given because the text holds zero bytes; without it the string would stop
    // after "01234".
    EXPECT_EQ(std::string("01234\0\0\0", 8), ReadWholeFile(folder_.File("rw")));
}

TEST_F(FilesTest, SeeksPast4GBOnASparseFile) {
    UniqueHandle h(Open(folder_.File("sparse"), GENERIC_READ | GENERIC_WRITE, CREATE_NEW));
    ASSERT_NE(INVALID_HANDLE_VALUE, h.get());
    // The value is 5368709123. Cut to 32 bits it would be 1073741827, so a narrowed offset shows
    // up in the position and size checks.
    const int64_t far = (int64_t{5} << 30) + 3;  // beyond every 32-bit offset
    int64_t position = 0;
    ASSERT_TRUE(SetFilePointerEx(h.get(), far, &position, FILE_BEGIN));
    EXPECT_EQ(far, position);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(h.get(), "tail", 4, &done, nullptr));
    int64_t size = 0;
    ASSERT_TRUE(GetFileSizeEx(h.get(), &size));
    // The hole before the tail counts towards the size although nothing was written there.
    EXPECT_EQ(far + 4, size);

    // The file ends at far + 4, so five bytes back is far - 1: the last byte of the hole, which
    // must read as zero, followed by "tail".
    ASSERT_TRUE(SetFilePointerEx(h.get(), -5, &position, FILE_END));
    EXPECT_EQ(far - 1, position);
    char buffer[5];
    ASSERT_TRUE(ReadFile(h.get(), buffer, 5, &done, nullptr));
    EXPECT_EQ(std::string("\0tail", 5), std::string(buffer, done));
}

TEST_F(FilesTest, AccessRightsAreChecked) {
    WriteWholeFile(folder_.File("f"), "data");
    char buffer[4];
    // A nonzero start value, so the check for 0 below proves that a refused read clears the count.
    DWORD done = 7;
    {
        UniqueHandle h(Open(folder_.File("f"), GENERIC_WRITE, OPEN_EXISTING));
        EXPECT_FALSE(ReadFile(h.get(), buffer, 4, &done, nullptr));
        EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
        EXPECT_EQ(0u, done);
    }
    {
        UniqueHandle h(Open(folder_.File("f"), GENERIC_READ, OPEN_EXISTING));
        EXPECT_FALSE(WriteFile(h.get(), "x", 1, &done, nullptr));
        EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
        // Changing the length counts as writing, so a read-only handle may not do it.
        EXPECT_FALSE(SetEndOfFile(h.get()));
    }
    {
        // No access at all: the handle only answers questions about the file.
        UniqueHandle h(Open(folder_.File("f"), 0, OPEN_EXISTING));
        int64_t size = 0;
        EXPECT_TRUE(GetFileSizeEx(h.get(), &size));
        EXPECT_EQ(4, size);
        EXPECT_FALSE(ReadFile(h.get(), buffer, 4, &done, nullptr));
    }
    // The refused calls left no trace. Had SetEndOfFile worked at position 0 of the fresh handle,
    // the file would now be empty.
    EXPECT_EQ("data", ReadWholeFile(folder_.File("f")));
}

TEST_F(FilesTest, ReadOnlyAttributeMakesAReadOnlyFile) {
    // The attribute travels in the same argument as the open flags.
    UniqueHandle h(Open(folder_.File("ro"), GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_READONLY));
    ASSERT_NE(INVALID_HANDLE_VALUE, h.get());
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(h.get(), "x", 1, &done, nullptr));  // the creating handle may write
    h.reset();
    EXPECT_NE(0u, GetFileAttributesA(folder_.File("ro").c_str()) & FILE_ATTRIBUTE_READONLY);
}

TEST_F(FilesTest, InvalidHandlesFailCleanly) {
    // The third value is not null but was returned by no open, so a handle has to be checked
    // before it is followed as a pointer.
    const HANDLE bogus[] = {nullptr, INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x1234)};
    for (HANDLE h : bogus) {
        // Set to 9 so that the failing read must visibly reset it to 0.
        DWORD done = 9;
        char c;
        EXPECT_FALSE(ReadFile(h, &c, 1, &done, nullptr));
        EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
        EXPECT_EQ(0u, done);
        EXPECT_FALSE(WriteFile(h, &c, 1, &done, nullptr));
        EXPECT_FALSE(SetFilePointerEx(h, 0, nullptr, FILE_BEGIN));
        EXPECT_FALSE(CloseHandle(h));
        EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
        EXPECT_EQ(-1, GetFileDescriptor(h));
    }
    // Kept raw because the test closes it twice by hand; an owning handle would add a third close.
    HANDLE h = Open(folder_.File("c"), GENERIC_WRITE, CREATE_NEW);
    EXPECT_GE(GetFileDescriptor(h), 0);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(h));  // closed twice
    // An event is not a file.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD done;
    // The event handle is valid, but of the wrong kind, and file calls must answer as they do for
    // an invalid one.
    EXPECT_FALSE(WriteFile(event, "x", 1, &done, nullptr));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    CloseHandle(event);
}

// Removal belongs to the file and not to the handle that carried the flag: the flagged handle
// closes first, and the file goes only with the second, which was opened without the flag.
TEST_F(FilesTest, DeleteOnCloseRemovesTheFileWithTheLastHandle) {
    const std::string path = folder_.File("temp");
    HANDLE first =
        Open(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(INVALID_HANDLE_VALUE, first);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(first, "abc", 3, &done, nullptr));
    EXPECT_TRUE(FileExists(path));  // still there under its name while open

    HANDLE second = Open(path, GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(INVALID_HANDLE_VALUE, second);
    CloseHandle(first);
    EXPECT_TRUE(FileExists(path)) << "removed while another handle is open";
    char buffer[3];
    // The second handle has its own position. It starts at 0 although the first one stands at 3
    // after its write.
    ASSERT_TRUE(ReadFile(second, buffer, 3, &done, nullptr));
    EXPECT_EQ("abc", std::string(buffer, done));
    CloseHandle(second);
    EXPECT_FALSE(FileExists(path));

    // Without the flag nothing is removed.
    CloseHandle(Open(path, GENERIC_WRITE, CREATE_NEW));
    // CREATE_NEW needs a free name, so this file is a new one, and closing its only handle must
    // leave it in place.
    EXPECT_TRUE(FileExists(path));
}

TEST_F(FilesTest, DeleteOnCloseByRelativeNameSurvivesAChangeOfFolder) {
    // With a null buffer getcwd allocates the result, which is freed below once the folder has
    // been restored.
    char* saved = getcwd(nullptr, 0);
    ASSERT_EQ(0, chdir(folder_.Path().c_str()));
    HANDLE h = Open("relative.tmp", GENERIC_WRITE, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
    // From here the bare name would resolve to /relative.tmp, so the close must remember where the
    // file was created.
    ASSERT_EQ(0, chdir("/"));
    CloseHandle(h);
    ASSERT_EQ(0, chdir(saved));
    free(saved);
    EXPECT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_FALSE(FileExists(folder_.File("relative.tmp")));
}

TEST_F(FilesTest, DeleteOnCloseFileIsRemovedWhenTheProcessExitsWithItOpen) {
    const std::string path = folder_.File("leaked");
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // other threads may exist
    // The child exits with 3 only if the file was opened and present, and with 4 otherwise. Since
    // exit does not unwind local variables and h is a raw handle, the file is still open when the
    // process ends.
    EXPECT_EXIT(
        {
            HANDLE h = Open(path, GENERIC_WRITE, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
            exit(h != INVALID_HANDLE_VALUE && FileExists(path) ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_FALSE(FileExists(path));
}

TEST_F(FilesTest, NoBufferingUsesDirectIOWhereTheFileSystemAllowsIt) {
    const std::string path = folder_.File("direct");
    UniqueHandle h(Open(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, FILE_FLAG_NO_BUFFERING));
    ASSERT_NE(INVALID_HANDLE_VALUE, h.get());
    // Support depends on the file system that holds the temporary folder, so a refusal skips the
    // test instead of failing it.
    if (!IsDirectIOHandle(h.get())) GTEST_SKIP() << folder_.Path() << " refuses direct I/O";

    const DWORD sector = GetDiskSectorSize(folder_.WideFile("direct").c_str());
    AlignedBuffer buffer(2 * 4096);
    std::memset(buffer.data, 'a', 4096);
    DWORD done = 0;
    // Address, count and position are all aligned here. The refusals below each break one of the
    // three.
    ASSERT_TRUE(WriteFile(h.get(), buffer.data, 4096, &done, nullptr));
    EXPECT_EQ(4096u, done);
    // Misaligned buffer, count or position: refused before reaching the disk.
    EXPECT_FALSE(WriteFile(h.get(), buffer.data + 1, 4096, &done, nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    // With a sector of 512 this asks for 513 bytes from an aligned address, so the count alone is
    // wrong.
    EXPECT_FALSE(WriteFile(h.get(), buffer.data, sector + 1, &done, nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    // The seek to an odd position succeeds; it is the read from there that must be refused.
    ASSERT_TRUE(SetFilePointerEx(h.get(), 1, nullptr, FILE_BEGIN));
    EXPECT_FALSE(ReadFile(h.get(), buffer.data, 4096, &done, nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());

    // A whole-block read at the end of the file returns what the file holds.
    ASSERT_TRUE(SetFilePointerEx(h.get(), 0, nullptr, FILE_BEGIN));
    // Asks for 8192 bytes while the file holds 4096. The count stays aligned, and the end of the
    // file shortens the result.
    ASSERT_TRUE(ReadFile(h.get(), buffer.data, 2 * 4096, &done, nullptr));
    EXPECT_EQ(4096u, done);
    EXPECT_EQ(std::string(4096, 'a'), std::string(buffer.data, 4096));
}

// Where direct I/O is refused the handle falls back to cached I/O, with the same rules.
void CheckFallback(const std::string& path) {
    UniqueHandle h(Open(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, FILE_FLAG_NO_BUFFERING));
    // A fatal assertion leaves only this function, and it requires the function to return void.
    ASSERT_NE(INVALID_HANDLE_VALUE, h.get());
    EXPECT_FALSE(IsDirectIOHandle(h.get()));
    AlignedBuffer buffer(4096);
    std::memset(buffer.data, 'b', 4096);
    DWORD done = 0;
    // The count of 512 is fine; only the address is off, by 8 bytes.
    EXPECT_FALSE(WriteFile(h.get(), buffer.data + 8, 512, &done, nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    EXPECT_FALSE(WriteFile(h.get(), buffer.data, 100, &done, nullptr));
    ASSERT_TRUE(WriteFile(h.get(), buffer.data, 4096, &done, nullptr));
    // An exact match also proves that the two refused writes stored nothing and did not move the
    // position.
    EXPECT_EQ(std::string(4096, 'b'), ReadWholeFile(path));
}

TEST_F(FilesTest, NoBufferingFallsBackWhenDirectIOIsRefused) {
    // Must be in place before CheckFallback opens its file, because the new handle already shows
    // whether it uses direct I/O.
    ScopedFault refuse(FaultKind::DirectIO, 0, -1);
    CheckFallback(folder_.File("fallback"));
}

// A plain test without the fixture, since its files have to lie under /dev/shm.
TEST(FilesOnTmpfsTest, NoBufferingFallsBackOnTmpfs) {
    struct stat info {};
    if (::stat("/dev/shm", &info) != 0) GTEST_SKIP() << "no /dev/shm";
    TempFolder shm("/dev/shm");
    {
        // The inner scope closes the probe handle but leaves the file, whose name is used for the
        // sector size below.
        UniqueHandle probe(
            Open(shm.File("probe"), GENERIC_WRITE, CREATE_NEW, FILE_FLAG_NO_BUFFERING));
        if (IsDirectIOHandle(probe.get())) GTEST_SKIP() << "this kernel's tmpfs allows direct I/O";
    }
    EXPECT_EQ(512u, GetDiskSectorSize(shm.WideFile("probe").c_str()));
    CheckFallback(shm.File("fallback"));
}

}  // namespace

/*
 * Exercises file-backed streams from creation to removal, the numbering of scratch file names, and
 * the process-wide switch between the cached and the unbuffered class. Results are often checked
 * twice, through the stream and through the file system, and inner scopes close a stream before
 * its file is looked at again. Failures come from missing folders, names already taken, inputs
 * still open, or a ScopedFault. TMPDIR and the cache option are shared by the whole process, so
 * the tests that change them put them back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include "Library/base/WideText.h"
#include "Library/stream/LargeFileStream.h"
#include "Library/stream/LargeNoBufferingFileStream.h"
#include "StreamTestUtil.h"
#include "platform/win32/FaultInjection.h"

using stream_test::Exists;
using stream_test::FileSizeOnDisk;
using stream_test::Pattern;
using stream_test::ScratchDir;

using stream_test::WriteFileBytes;

namespace {

// Points $TMPDIR at a folder for the life of the object.
class ScopedTempDir {
  public:
    explicit ScopedTempDir(const std::string& dir) {
        const char* old = std::getenv("TMPDIR");
        // An unset variable is kept apart from an empty one, so that the destructor can remove it
        // again instead of leaving it set to nothing.
        hadOld_ = old != nullptr;
        // Copies the text, because the pointer from getenv may become invalid with the setenv
        // below.
        if (hadOld_) old_ = old;
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~ScopedTempDir() {
        if (hadOld_)
            ::setenv("TMPDIR", old_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

  private:
    bool hadOld_ = false;
    std::string old_;
};

// The number in "<prefix>_<N>.<ext>".
int NumberOf(const WideString& name, const std::string& prefix) {
    const std::string text = WideToUtf8(name);
    // The last match is taken, so a folder whose name contains the prefix does no harm. The + 1
    // steps over the underscore and atoi stops at the dot: ".../skip_12.tmp" gives 12. The prefix
    // must be present in the name.
    const size_t start = text.rfind(prefix + "_") + prefix.size() + 1;
    return std::atoi(text.c_str() + start);
}

TEST(TLargeFileStream, CreateWriteReopenRead) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const auto data = Pattern(70000, 5);
    {
        // The inner scope closes the file, so the second stream reads what reached it and not the
        // first stream's state.
        TLargeFileStream file(dir.WideFile("a.bin"), 0, kLargeFileCreate);
        file.WriteBuffer(data.data(), 70000);
        EXPECT_EQ(file.GetSize(), 70000);
        EXPECT_EQ(file.FileName(), dir.WideFile("a.bin"));
    }
    TLargeFileStream file(dir.WideFile("a.bin"), 0, 0x20);  // read, others may read
    EXPECT_EQ(stream_test::ReadAll(file), data);
    uint8_t byte;
    EXPECT_EQ(file.Read(&byte, 1), 0) << "end of file reads 0";
    // A negative count is answered with 0 as well, not with an error.
    EXPECT_EQ(file.Read(&byte, -3), 0);
}

TEST(TLargeFileStream, CreateReplacesAnExistingFile) {
    ScratchDir dir;
    WriteFileBytes(dir.File("old.bin"), Pattern(500, 6));
    TLargeFileStream file(dir.WideFile("old.bin"), 0, kLargeFileCreate);
    // The 500 old bytes are gone as soon as the file is created, before anything is written.
    EXPECT_EQ(file.GetSize(), 0);
}

// The lowest hex digit decides the access: 0 reads, 1 writes, 2 does both. The digit above it
// varies between the cases without changing that, so 0x31 still writes and 0x42 still does both.
// Opening succeeds in all six modes; a forbidden transfer is refused when it is tried.
TEST(TLargeFileStream, ModesGiveTheirAccess) {
    ScratchDir dir;
    WriteFileBytes(dir.File("m.bin"), Pattern(16, 7));
    struct Case {
        uint16_t mode;
        bool canRead;
        bool canWrite;
    } const cases[] = {
        {0x00, true, false}, {0x01, false, true}, {0x02, true, true},
        {0x20, true, false}, {0x42, true, true},  {0x31, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << std::hex << c.mode);
        TLargeFileStream file(dir.WideFile("m.bin"), 0, c.mode);
        uint8_t byte = 1;
        if (c.canRead) {
            EXPECT_EQ(file.Read(&byte, 1), 1);
        } else {
            EXPECT_THROW(file.Read(&byte, 1), EOSError);
        }
        // Back to the start after the one-byte read, so that the write replaces the first byte.
        file.SetPosition(0);
        if (c.canWrite) {
            EXPECT_EQ(file.Write(&byte, 1), 1);
        } else {
            EXPECT_THROW(file.Write(&byte, 1), EOSError);
        }
    }
}

TEST(TLargeFileStream, FailuresRaiseWithTheFileName) {
    ScratchDir dir;
    const std::string missing = dir.File("missing.bin");
    try {
        TLargeFileStream file(Utf8ToWide(missing), 0, 0);
        FAIL() << "no exception";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()), "File " + missing + " can not be opened.");
    }
    // Creating a file does not create the folders above it, so the missing parent makes this fail.
    const std::string noFolder = dir.File("no/such/folder.bin");
    try {
        TLargeFileStream file(Utf8ToWide(noFolder), 0, kLargeFileCreate);
        FAIL() << "no exception";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()), "Could not create the file " + noFolder);
    }
}

// Creation would empty the file, so an output that is also an open input must be refused first.
// The check has to go by the file and not by its name: a symbolic link and a hard link lead to the
// same bytes under other names. Both stream classes have to refuse all three names.
TEST(TLargeFileStream, CreatingAFileOpenForReadingIsRefusedAndLeavesItWhole) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string input = dir.File("in.bin");
    const auto data = Pattern(5000, 9);
    WriteFileBytes(input, data);
    ASSERT_EQ(::symlink(input.c_str(), dir.File("soft.bin").c_str()), 0);
    ASSERT_EQ(::link(input.c_str(), dir.File("hard.bin").c_str()), 0);
    // The message gives the input's resolved path, which differs from the scratch path if the
    // temporary folder is itself reached through a link.
    char* resolved = ::realpath(input.c_str(), nullptr);
    const std::string inputPath = resolved;
    // realpath allocates the result when its second argument is null, so it is released here,
    // after the string has copied it.
    std::free(resolved);

    const struct {
        const char* name;
        const TLargeFileStreamClass* cls;
    } cases[] = {
        {"in.bin", &TLargeFileStream::ClassRef()},
        {"soft.bin", &TLargeFileStream::ClassRef()},
        {"hard.bin", &TLargeFileStream::ClassRef()},
        {"in.bin", &TLargeNoBufferingFileStream_NonOverlaped::ClassRef()},
        {"soft.bin", &TLargeNoBufferingFileStream_NonOverlaped::ClassRef()},
        {"hard.bin", &TLargeNoBufferingFileStream_NonOverlaped::ClassRef()},
    };
    for (const auto& c : cases) {
        const bool unbuffered = c.cls == &TLargeNoBufferingFileStream_NonOverlaped::ClassRef();
        SCOPED_TRACE(std::string(c.name) + (unbuffered ? " unbuffered" : " cached"));
        // Opened anew in each round and closed at its end. The refusal depends on this stream
        // being open while Create runs.
        TLargeFileStream reader(Utf8ToWide(input), 0, 0x20);  // read, others may read
        const std::string output = dir.File(c.name);
        try {
            c.cls->Create(Utf8ToWide(output), 0, kLargeFileCreate);
            ADD_FAILURE() << "no exception";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(std::string(e.what()), "Could not create the file " + output + ": " + output +
                                                 " is the same file as the open input " +
                                                 inputPath);
        }
        // Reading all 5000 bytes through the stream opened earlier shows that the refused creation
        // did not cut the file.
        EXPECT_EQ(stream_test::ReadAll(reader), data);
    }
    // With the input closed the name is an ordinary output again.
    auto output = TLargeFileStream::ClassRef().Create(dir.WideFile("hard.bin"), 0, kLargeFileCreate);
    // hard.bin and in.bin are two names of one file, so emptying it through the first shows as
    // size 0 under the second.
    EXPECT_EQ(FileSizeOnDisk(input), 0);
}

TEST(TLargeFileStream, FailedReadAndWriteRaiseTheSystemError) {
    ScratchDir dir;
    TLargeFileStream file(dir.WideFile("e.bin"), 0, kLargeFileCreate);
    uint8_t buffer[16] = {};
    {
        // The fault ends with this block, so the WriteBuffer after it succeeds and gives the later
        // read something to ask for.
        ScopedFault fault(FaultKind::WriteFile, ENOSPC);
        try {
            file.Write(buffer, 16);
            FAIL() << "no exception";
        } catch (const EOSError& e) {
            EXPECT_EQ(e.ErrorCode(), static_cast<uint32_t>(ENOSPC));
            // The text is built from the number, a line break and the system's own message for it.
            EXPECT_EQ(std::string(e.what()), "System error: " + std::to_string(ENOSPC) + ".\r\n" +
                                                 SysErrorMessage(ENOSPC));
        }
    }
    file.WriteBuffer(buffer, 16);
    file.SetPosition(0);
    // Declared after the stream, so it is lifted before the stream closes its file.
    ScopedFault fault(FaultKind::ReadFile, EIO);
    EXPECT_THROW(file.Read(buffer, 16), EOSError);
}

// Unlike the memory stream, a handle stream does not clamp. In an empty file a seek to 5000 gives
// 5000, and a seek before the start returns -1. SetSize both changes the size on disk and leaves
// the position at the new end, here 12345.
TEST(TLargeHandleStream, SeekIsUnclampedAndSetSizeMovesThePointer) {
    ScratchDir dir;
    TLargeFileStream file(dir.WideFile("h.bin"), 0, kLargeFileCreate);
    TLargeHandleStream& stream = file;
    EXPECT_EQ(stream.Seek(TLargeStream::kFromBeginning, 5000), 5000) << "past the end is allowed";
    EXPECT_EQ(stream.Seek(TLargeStream::kFromBeginning, -1), -1) << "before the start fails";
    stream.SetSize(12345);
    EXPECT_EQ(stream.GetPosition(), 12345);
    EXPECT_EQ(FileSizeOnDisk(dir.File("h.bin")), 12345);
    try {
        stream.SetSize(-1);
        FAIL() << "no exception";
    } catch (const ELargeStreamError& e) {
        EXPECT_EQ(e.WideMessage(), u"New size of the stream is not correct.");
    }
}

TEST(TLargeFileStream, TemporaryFileIsPrivateExclusiveAndRemoved) {
    ScratchDir dir;
    const std::string name = dir.File("t.dat");
    {
        auto file = TLargeFileStream::CreateTemporary(Utf8ToWide(name));
        file->WriteBuffer("abc", 3);
        struct stat st {};
        // The file is visible under its name while the stream is open; it goes when the stream is
        // destroyed.
        ASSERT_EQ(::stat(name.c_str(), &st), 0);
        // The mask keeps the permission bits. 0600 lets the owner read and write and gives group
        // and others nothing.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_FALSE(Exists(name));

    SCOPED_TRACE("an existing name or a link is never opened for a scratch file");
    WriteFileBytes(dir.File("taken.dat"), Pattern(10, 8));
    EXPECT_THROW(TLargeFileStream::CreateTemporary(dir.WideFile("taken.dat")), EFCreateError);
    // The refused attempt left the ten bytes in place.
    EXPECT_EQ(FileSizeOnDisk(dir.File("taken.dat")), 10);
    // The link's target does not exist. Following the link would create target.txt, which the last
    // check rules out.
    ASSERT_EQ(::symlink(dir.File("target.txt").c_str(), dir.File("link.dat").c_str()), 0);
    EXPECT_THROW(TLargeFileStream::CreateTemporary(dir.WideFile("link.dat")), EFCreateError);
    EXPECT_FALSE(Exists(dir.File("target.txt")));
}

TEST(MakeUniqueTempFileName, NumbersAdvanceAndSkipTakenNames) {
    ScratchDir dir;
    const WideString folder = Utf8ToWide(dir.Path());
    const WideString first = MakeUniqueTempFileName(folder, u"skip", u"tmp");
    ASSERT_FALSE(first.empty());
    // The starting number is read from the first name and not assumed, since other calls in the
    // process may already have used some.
    const int n = NumberOf(first, "skip");
    EXPECT_EQ(first, folder + u"/skip_" + Utf8ToWide(std::to_string(n)) + u".tmp");

    // The next three numbers are taken by a file, a folder and a dangling link.
    const auto nameFor = [&](int k) { return dir.File("skip_" + std::to_string(k) + ".tmp"); };
    WriteFileBytes(nameFor(n + 1), {1});
    ASSERT_EQ(::mkdir(nameFor(n + 2).c_str(), 0700), 0);
    // A check that follows links would take this name for free, because the link's target is
    // missing.
    ASSERT_EQ(::symlink(dir.File("nowhere").c_str(), nameFor(n + 3).c_str()), 0);
    // With n = 7 the names 8, 9 and 10 are taken, so the answer is 11. This call passes the folder
    // with a slash at its end.
    EXPECT_EQ(NumberOf(MakeUniqueTempFileName(folder + u"/", u"skip", u"tmp"), "skip"), n + 4)
        << "a trailing delimiter is not doubled";
}

TEST(MakeUniqueTempFileName, ThreadsNeverGetTheSameName) {
    ScratchDir dir;
    const WideString folder = Utf8ToWide(dir.Path());
    constexpr int kThreads = 8, kNames = 500;
    // Sized before the threads start, so that each thread appends to its own inner vector and no
    // lock is needed.
    std::vector<std::vector<WideString>> names(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kNames; ++i)
                names[t].push_back(MakeUniqueTempFileName(folder, u"par", u"tmp"));
        });
    }
    // The lists may be read only after all threads have finished.
    for (std::thread& thread : threads) thread.join();
    std::set<WideString> unique;
    for (const auto& list : names) unique.insert(list.begin(), list.end());
    // The set drops duplicates, so a single repeated name would give fewer than 8 * 500 = 4000
    // entries.
    EXPECT_EQ(unique.size(), static_cast<size_t>(kThreads * kNames));
}

TEST(MakeUniqueTempFileName, MissingFolderMeansTheTemporaryFolder) {
    ScratchDir dir;
    // Destroyed before the folder it points to, so the variable is restored first.
    ScopedTempDir tmp(dir.Path());
    // An empty folder name and a folder that does not exist are treated alike: both lead to
    // $TMPDIR.
    for (const WideString& folder : {WideString(), Utf8ToWide(dir.File("absent"))}) {
        SCOPED_TRACE(WideToUtf8(folder));
        const WideString name = MakeUniqueTempFileName(folder, u"vbr", u"tmp");
        EXPECT_EQ(name.rfind(Utf8ToWide(dir.Path()) + u"/vbr_", 0), 0u) << WideToUtf8(name);
    }
}

TEST(TLargeFileStreamClass, UniqueTemporaryFilesAreCreatedAndRemoved) {
    ScratchDir dir;
    // Kept outside the block, since the names are needed after the streams are gone.
    std::string names[2];
    {
        auto a = TLargeFileStream::ClassRef().CreateUniqueTemporary(Utf8ToWide(dir.Path()), u"mplx",
                                                                    u"dat");
        // The first file is still open under the same folder, prefix and extension, so the number
        // alone has to tell the two apart.
        auto b = TLargeFileStream::ClassRef().CreateUniqueTemporary(Utf8ToWide(dir.Path()), u"mplx",
                                                                    u"dat");
        names[0] = WideToUtf8(a->FileName());
        names[1] = WideToUtf8(b->FileName());
        EXPECT_NE(names[0], names[1]);
        EXPECT_TRUE(Exists(names[0]) && Exists(names[1]));
    }
    EXPECT_FALSE(Exists(names[0]));
    EXPECT_FALSE(Exists(names[1]));
}

TEST(GetLargeFileStreamClass, FollowsTheProcessWideOption) {
    ScratchDir dir;
    EXPECT_FALSE(GetDisableOSFileCacheMode()) << "off at start";
    EXPECT_EQ(&GetLargeFileStreamClass(), &TLargeFileStream::ClassRef());
    SetDisableOSFileCacheMode(true);
    auto unbuffered = GetLargeFileStreamClass().Create(dir.WideFile("u.bin"), 0, kLargeFileCreate);
    // The class was chosen when GetLargeFileStreamClass was called, so the option can go back to
    // its default at once for the rest of the process.
    SetDisableOSFileCacheMode(false);
    EXPECT_NE(dynamic_cast<TLargeNoBufferingFileStream_NonOverlaped*>(unbuffered.get()), nullptr);
    auto plain = GetLargeFileStreamClass().Create(dir.WideFile("p.bin"), 0, kLargeFileCreate);
    EXPECT_EQ(dynamic_cast<TLargeNoBufferingFileStream_NonOverlaped*>(plain.get()), nullptr);
}

}  // namespace

/*
 * Checks the file stream that does its I/O in 64 KB blocks past the system's file cache. While
 * such a stream is open its file consists of whole blocks, and closing it writes back what is
 * pending and cuts the file to its true size; many tests therefore compare the disk before and
 * after an inner scope ends. Three of them run in several places, with and without direct I/O, and
 * must give the same results. The others cover access modes, failures and size changes.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <optional>

#include "Library/stream/LargeNoBufferingFileStream.h"
#include "StreamTestUtil.h"
#include "platform/win32/FaultInjection.h"

using stream_test::Exists;
using stream_test::FileSizeOnDisk;
using stream_test::Pattern;
using stream_test::ScratchDir;

using stream_test::WriteFileBytes;

namespace {

using TUnbuffered = TLargeNoBufferingFileStream_NonOverlaped;

// Reads through the standard library, so the check does not depend on the stream under test. A
// file that cannot be opened gives an empty vector.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where the stream runs: direct I/O on a disk, the ordinary-I/O fallback forced on the same disk,
// and tmpfs, which refuses direct I/O by itself.
struct Place {
    const char* name;
    const char* base;  // "" for the default temporary folder
    bool refuseDirectIO;
};

class UnbufferedPlaces : public testing::TestWithParam<Place> {
  protected:
    // A skip returns before dir_ is filled, and the test body is then not run, so Dir() is not
    // called on an empty optional.
    void SetUp() override {
        if (std::string(GetParam().base) == "/dev/shm" && !stream_test::Exists("/dev/shm"))
            GTEST_SKIP() << "no /dev/shm";
        dir_.emplace(GetParam().base);
        ASSERT_TRUE(dir_->Ok());
        // The -1 keeps the fault in force until the fixture is destroyed, so it covers the whole
        // life of the stream in the test body.
        if (GetParam().refuseDirectIO) fault_.emplace(FaultKind::DirectIO, 0, -1);
    }
    const ScratchDir& Dir() const { return *dir_; }

  private:
    std::optional<ScratchDir> dir_;
    std::optional<ScopedFault> fault_;
};

TEST_P(UnbufferedPlaces, FileIsWholeBlocksWhileOpenAndTrueSizeAfter) {
    const std::string name = Dir().File("u.bin");
    const auto data = Pattern(100000, 11);
    {
        TUnbuffered stream(Utf8ToWide(name), 0, kLargeFileCreate);
        EXPECT_EQ(stream.BlockSize(), 65536);
        // Odd-sized writes cross the block boundary inside one call.
        for (size_t done = 0; done < data.size();) {
            // Eight writes end at 62,216, so the ninth runs to 69,993 and crosses the boundary at
            // 65,536.
            const auto n = static_cast<int32_t>(std::min<size_t>(7777, data.size() - done));
            ASSERT_EQ(stream.Write(data.data() + done, n), n);
            done += static_cast<size_t>(n);
        }
        EXPECT_EQ(stream.GetSize(), 100000);
        // 100,000 bytes need two blocks, 2 * 65,536 = 131,072, although the second is only partly
        // used.
        EXPECT_EQ(FileSizeOnDisk(name), 131072);
        EXPECT_EQ(stream_test::ReadAll(stream), data);
    }
    EXPECT_EQ(FileSizeOnDisk(name), 100000);
    EXPECT_EQ(FileBytes(name), data);
}

TEST_P(UnbufferedPlaces, DeleteOnCloseFileIsRemoved) {
    const std::string name = Dir().File("t.dat");
    {
        auto stream = TUnbuffered::CreateTemporary(Utf8ToWide(name));
        const auto data = Pattern(100000, 12);
        stream->WriteBuffer(data.data(), 100000);
        EXPECT_TRUE(Exists(name));
    }
    EXPECT_FALSE(Exists(name));
}

TEST_P(UnbufferedPlaces, RandomOperationsMatchTheModelAndTheFile) {
    const std::string name = Dir().File("r.bin");
    // 150,001 bytes are two blocks and 18,929 bytes, so the run starts with a partly filled last
    // block.
    WriteFileBytes(name, Pattern(150001, 13));
    // Receives the model's final bytes and outlives the stream, because the file has its true size
    // only after closing.
    std::vector<uint8_t> content;
    {
        TUnbuffered stream(Utf8ToWide(name), 0, 2);
        // Transfers up to 70,000 bytes over a file of several hundred KB keep the four blocks
        // evicting and writing back; shrinking exercises SetSize.
        stream_test::RunModelCheck(stream, 14, 250, 70000, true, &content);
    }
    EXPECT_EQ(FileBytes(name), content);
}

// The empty first argument leaves out the prefix of the suite's name. The last one names the runs
// after their place; googletest accepts only letters, digits and underscores there, and the names
// must differ.
INSTANTIATE_TEST_SUITE_P(, UnbufferedPlaces,
                         testing::Values(Place{"Disk", "", false}, Place{"Fallback", "", true},
                                         Place{"Tmpfs", "/dev/shm", false}),
                         [](const testing::TestParamInfo<Place>& place) {
                             return place.param.name;
                         });

TEST(TLargeNoBufferingFileStream, WriteOnlyOpenKeepsTheRestOfEachBlock) {
    ScratchDir dir;
    const std::string name = dir.File("w.bin");
    auto original = Pattern(100000, 15);
    WriteFileBytes(name, original);
    {
        TUnbuffered stream(Utf8ToWide(name), 0, 1);
        EXPECT_EQ(stream.GetSize(), 100000);
        // 70,000 is byte 4,464 of the second block. The other bytes of that block have to be
        // fetched from the file before it can be written back, even though the stream was opened
        // for writing only.
        stream.SetPosition(70000);
        const uint8_t patch[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        stream.WriteBuffer(patch, 10);
        std::copy(patch, patch + 10, original.begin() + 70000);
        uint8_t byte;
        EXPECT_EQ(stream.Read(&byte, 1), 0) << "a write-only stream still reads nothing";
    }
    EXPECT_EQ(FileBytes(name), original);
}

TEST(TLargeNoBufferingFileStream, ReadOnlyStreamRefusesWrites) {
    ScratchDir dir;
    const std::string name = dir.File("ro.bin");
    const auto original = Pattern(3000, 16);
    WriteFileBytes(name, original);
    {
        TUnbuffered stream(Utf8ToWide(name), 0, 0x20);
        // Returns 0, where the cached TLargeFileStream raises EOSError for a write in the same
        // mode.
        EXPECT_EQ(stream.Write(original.data(), 10), 0);
        EXPECT_EQ(stream_test::ReadAll(stream), original);
    }
    EXPECT_EQ(FileBytes(name), original);
}

TEST(TLargeNoBufferingFileStream, OpenAndCreateFailuresNameTheFile) {
    ScratchDir dir;
    const std::string missing = dir.File("missing.bin");
    try {
        TUnbuffered stream(Utf8ToWide(missing), 0, 0);
        FAIL() << "no exception";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()), "File " + missing + " can not be opened.");
    }
    EXPECT_THROW(TUnbuffered(dir.WideFile("x/y.bin"), 0, kLargeFileCreate), EFCreateError);
}

TEST(TLargeNoBufferingFileStream, FailedWriteBackRaisesAndTemporaryIsStillRemoved) {
    ScratchDir dir;
    const std::string name = dir.File("f.dat");
    const auto data = Pattern(65536, 17);
    {
        // Outlives the stream, so that the destructor's write-back fails too.
        ScopedFault diskFull(FaultKind::WriteFile, ENOSPC, -1);
        auto stream = TUnbuffered::CreateTemporary(Utf8ToWide(name));
        // Exactly one block, which stays in memory for now, so the full disk is not noticed yet.
        stream->WriteBuffer(data.data(), 65536);
        // Starting the next block writes the lower dirty one back, so the file grows in order.
        EXPECT_THROW(stream->WriteBuffer(data.data(), 1), EOSError);
    }
    EXPECT_FALSE(Exists(name)) << "the failed destructor write-back must not keep the file";
}

TEST(TLargeNoBufferingFileStream, SetSizeCutsAndExtendsWithZeros) {
    ScratchDir dir;
    const std::string name = dir.File("s.bin");
    const auto data = Pattern(100000, 18);
    {
        TUnbuffered stream(Utf8ToWide(name), 0, kLargeFileCreate);
        stream.WriteBuffer(data.data(), 100000);
        // 70,000 bytes still need two blocks, so the file on disk keeps its 131,072 bytes while
        // the position moves back to the new end.
        stream.SetSize(70000);
        EXPECT_EQ(stream.GetPosition(), 70000);
        EXPECT_EQ(FileSizeOnDisk(name), 131072);
        stream.SetSize(0);
        EXPECT_EQ(FileSizeOnDisk(name), 0);
        // 200,000 bytes need four blocks, 262,144 on disk. Going through size 0 first means that
        // none of the earlier pattern may reappear: all 200,000 bytes must read as zero.
        stream.SetSize(200000);
        EXPECT_EQ(FileSizeOnDisk(name), 262144);
        const auto content = stream_test::ReadAll(stream);
        EXPECT_EQ(content, std::vector<uint8_t>(200000, 0));
    }
    EXPECT_EQ(FileSizeOnDisk(name), 200000);
}

}  // namespace

/*
 * Tests the memory, file and handle streams through their common calls: Read and Write return how
 * much was moved, while ReadBuffer and WriteBuffer raise when that is less than asked. The file
 * tests work in a scratch folder and check the state on disk as well as the stream's own answers.
 * Faults injected below the streams show how system errors turn into stream exceptions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "../win32/TempFolder.h"
#include "VclTestHelpers.h"
#include "platform/vcl/Classes.h"
#include "platform/win32/FaultInjection.h"

using vcl_test::ExpectRaises;

namespace {

// Copies by size and not up to a terminator, so zero bytes in the stream are kept, and leaves the
// position alone.
std::string Contents(TMemoryStream& stream) {
    return std::string(static_cast<const char*>(stream.Memory()),
                       static_cast<size_t>(stream.Size()));
}

TEST(TMemoryStreamTest, ReadWriteSeekAndSize) {
    TMemoryStream stream;
    stream.WriteBuffer("hello world", 11);
    EXPECT_EQ(11, stream.Size());
    EXPECT_EQ(11, stream.Position());
    // Five back from the end at 11 gives 6, the start of "world".
    EXPECT_EQ(6, stream.Seek(-5, soEnd));
    char buffer[8] = {};
    EXPECT_EQ(5, stream.Read(buffer, 8));  // short at the end, no error
    EXPECT_EQ("world", std::string(buffer, 5));
    EXPECT_EQ(0, stream.Read(buffer, 8));

    stream.SetPosition(0);
    stream.WriteBuffer("J", 1);
    EXPECT_EQ("Jello world", Contents(stream));

    // Past the end: reading gives nothing, writing fills the gap with zeros.
    EXPECT_EQ(13, stream.Seek(12, soCurrent));
    EXPECT_EQ(0, stream.Read(buffer, 1));
    stream.WriteBuffer("!", 1);
    // The length must be given because the literal holds zero bytes: 11 old bytes, 2 zeros for the
    // gap and the new one make 14.
    EXPECT_EQ(std::string("Jello world\0\0!", 14), Contents(stream));

    stream.SetSize(5);  // the position follows a shrinking size
    EXPECT_EQ(5, stream.Position());
    EXPECT_EQ("Jello", Contents(stream));
    stream.Clear();
    EXPECT_EQ(0, stream.Size());
    EXPECT_EQ(0, stream.Position());
}

TEST(TMemoryStreamTest, ShortReadBufferRaises) {
    TMemoryStream stream;
    stream.WriteBuffer("abc", 3);
    stream.SetPosition(1);
    char buffer[4];
    // From position 1 only two bytes are left, where Read would return 2 without an error. The
    // position is set again afterwards, so the test does not depend on where the failed call left
    // it.
    ExpectRaises<EReadError>([&] { stream.ReadBuffer(buffer, 3); }, "Stream read error");
    stream.SetPosition(0);
    stream.ReadBuffer(buffer, 0);  // nothing asked, nothing raised
    stream.ReadBuffer(buffer, 3);
    EXPECT_EQ("abc", std::string(buffer, 3));
}

TEST(TMemoryStreamTest, CopyFromWholeAndPart) {
    TMemoryStream source;
    std::string data(200000, '\0');
    // Multiplying by 7 runs through all 256 byte values before repeating, so a shift by anything
    // but a multiple of 256 changes the data.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    source.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));

    TMemoryStream whole;
    // The source stands at its end after the write, so this copy works only because a count of 0
    // rewinds it first.
    EXPECT_EQ(200000, whole.CopyFrom(source, 0));  // 0: everything, from the start
    EXPECT_EQ(data, Contents(whole));

    source.SetPosition(1000);
    TMemoryStream part;
    // A count other than 0 copies from the current position and moves it on: 1000 + 70000 is
    // 71000. The amount exceeds 64 KB, so blocks up to that size would need more than one round.
    EXPECT_EQ(70000, part.CopyFrom(source, 70000));
    EXPECT_EQ(data.substr(1000, 70000), Contents(part));
    EXPECT_EQ(71000, source.Position());

    // Leaves 10 bytes, one fewer than the next call asks for.
    source.SetPosition(199990);
    ExpectRaises<EReadError>([&] { part.CopyFrom(source, 11); }, "Stream read error");
}

class TFileStreamTest : public ::testing::Test {
  protected:
    TempFolder folder_;
};

TEST_F(TFileStreamTest, CreateWriteReopenRead) {
    const std::string name = folder_.File("data.bin");
    // Longer than the ten bytes written next, so a file that was not truncated would show its old
    // tail.
    WriteWholeFile(name, "previous contents that are longer");
    {
        TFileStream out(name, fmCreate);  // truncates
        EXPECT_EQ(name, out.FileName());
        out.WriteBuffer("0123456789", 10);
        EXPECT_EQ(10, out.Size());
    }
    {
        TFileStream in(name, fmOpenRead | fmShareDenyWrite);
        char buffer[10];
        in.Seek(4, soBeginning);
        in.ReadBuffer(buffer, 6);
        EXPECT_EQ("456789", std::string(buffer, 6));
        ExpectRaises<EWriteError>([&] { in.WriteBuffer("x", 1); }, "Stream write error");
        // The read from 4 took six bytes and reached the end at 10, so not even one more is
        // available.
        ExpectRaises<EReadError>([&] { in.ReadBuffer(buffer, 1); }, "Stream read error");
    }
    {
        TFileStream both(Utf8ToWide(name), fmOpenReadWrite | fmShareExclusive);
        both.Seek(0, soEnd);
        both.WriteBuffer("AB", 2);
        // Cuts the file from 12 bytes to 4, dropping the AB just appended along with the digits
        // from 4 on.
        both.SetSize(4);
        EXPECT_EQ(4, both.Size());
    }
    EXPECT_EQ("0123", ReadWholeFile(name));
}

TEST_F(TFileStreamTest, FailuresNameTheFileAndTheReason) {
    const std::string missing = folder_.File("missing.bin");
    const uint16_t openModes[] = {fmOpenRead, fmOpenWrite, fmOpenReadWrite | fmShareDenyNone};
    for (uint16_t mode : openModes) {
        SCOPED_TRACE(mode);
        ExpectRaises<EFOpenError>(
            [&] { TFileStream s(missing, mode); },
            "Cannot open file \"" + missing + "\". No such file or directory");
    }
    // None of the open modes may create the file as a side effect.
    EXPECT_FALSE(FileExists(missing));
    // The path names an existing folder, which cannot be opened as a new file.
    ExpectRaises<EFCreateError>([&] { TFileStream s(folder_.Path(), fmCreate); },
                                "Cannot create file \"" + folder_.Path() + "\". Is a directory");
    // Both are stream errors, so one handler can catch either.
    try {
        TFileStream s(missing, fmOpenRead);
    } catch (const EStreamError&) {
        SUCCEED();
    }
}

TEST_F(TFileStreamTest, SeeksPast4GB) {
    TFileStream stream(folder_.File("big.bin"), fmCreate);
    // The shift has to be done in 64 bits, as 6 * 2^30 does not fit a 32-bit int. The result lies
    // above 4 GB, where a position cut to 32 bits would come out as 2 GB.
    const int64_t far = int64_t{6} << 30;
    EXPECT_EQ(far, stream.Seek(far, soBeginning));
    stream.WriteBuffer("z", 1);
    EXPECT_EQ(far + 1, stream.Size());
    EXPECT_EQ(far + 1, stream.Position());
    // A position before the start is refused with -1.
    EXPECT_EQ(-1, stream.Seek(-1, soBeginning));
}

TEST_F(TFileStreamTest, InjectedFaultsBecomeStreamErrors) {
    TFileStream stream(folder_.File("faulty.bin"), fmCreate);
    {
        // The fault lasts until the end of the block. The failed write must leave the file empty
        // and the position at 0, or the final comparison with "abcd" would not hold.
        ScopedFault full(FaultKind::WriteFile, ERROR_DISK_FULL, 1, "faulty");
        ExpectRaises<EWriteError>([&] { stream.WriteBuffer("abcd", 4); }, "Stream write error");
    }
    {
        auto shortWrite = ScopedFault::ShortTransfer(FaultKind::WriteFile, 2);
        // Write reports the short count without raising; the call after the block supplies the
        // missing "cd".
        EXPECT_EQ(2, stream.Write("abcd", 4));
    }
    stream.WriteBuffer("cd", 2);
    stream.SetPosition(0);
    char buffer[4];
    {
        auto shortRead = ScopedFault::ShortTransfer(FaultKind::ReadFile, 3);
        ExpectRaises<EReadError>([&] { stream.ReadBuffer(buffer, 4); }, "Stream read error");
    }
    // The failed read may have moved the position, so it is set back before the full read.
    stream.SetPosition(0);
    stream.ReadBuffer(buffer, 4);
    EXPECT_EQ("abcd", std::string(buffer, 4));

    // Stays active to the end of the test, which is why it comes last.
    ScopedFault cannotOpen(FaultKind::CreateFile, ERROR_ACCESS_DENIED);
    ExpectRaises<EFOpenError>(
        [&] { TFileStream s(folder_.File("faulty.bin"), fmOpenRead); },
        "Cannot open file \"" + folder_.File("faulty.bin") + "\". Permission denied");
}

TEST_F(TFileStreamTest, MemoryStreamFilesAndHandleStreams) {
    TMemoryStream memory;
    memory.WriteBuffer("payload", 7);
    // The position is at the end here, yet the whole content is saved.
    memory.SaveToFile(folder_.File("m.bin"));
    TMemoryStream loaded;
    loaded.LoadFromFile(folder_.File("m.bin"));
    EXPECT_EQ("payload", Contents(loaded));
    EXPECT_EQ(0, loaded.Position());

    HANDLE h = CreateFileA(folder_.File("m.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           0, nullptr);
    {
        THandleStream stream(h);
        EXPECT_EQ(7, stream.Size());
        char c;
        EXPECT_EQ(0, stream.Write("x", 1));  // a read-only handle: nothing written
        EXPECT_EQ(1, stream.Read(&c, 1));
        EXPECT_EQ('p', c);
        try {
            // Unlike Write, which just returns 0 on this handle, SetSize raises and passes on the
            // system's error code.
            stream.SetSize(2);
            ADD_FAILURE() << "a read-only handle was cut";
        } catch (const EOSError& e) {
            EXPECT_EQ(ERROR_ACCESS_DENIED, e.ErrorCode());
        }
    }
    // The handle stream did not close the handle.
    EXPECT_TRUE(CloseHandle(h));
}

}  // namespace

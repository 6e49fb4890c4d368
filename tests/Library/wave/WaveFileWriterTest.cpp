/*
 * Drives TWaveFileWriter through memory streams and real files and compares the resulting bytes
 * with files put together by the helpers of WaveTestUtil.h. The usual order of calls is to size
 * and fill the format block, set info tags if wanted, write the header, write data, and finish by
 * a call or by destruction. Inner scopes end the writer before the stream is examined, so the
 * sizes patched at the end are in place. Further tests cover short writes, data sent too early, an
 * output that is the open input, and the 32-bit size limit.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "Library/stream/LargeFileStream.h"
#include "Library/stream/LargeMemoryStream.h"
#include "Library/wave/WaveFileReader.h"
#include "Library/wave/WaveFileWriter.h"
#include "tests/Library/wave/WaveTestUtil.h"

using namespace wave_test;

namespace {

// The size is set first so that Format() has room for the bytes copied into it. Call this before
// WriteHeader, which stores the block.
void SetFormat(TWaveFileWriter& writer, const Bytes& format) {
    writer.SetFormatSize(static_cast<int32_t>(format.size()));
    std::memcpy(writer.Format(), format.data(), format.size());
}

// Accepts at most `capacity` bytes in all; writes beyond it are short.
class FullDiskStream : public TLargeMemoryStream {
  public:
    explicit FullDiskStream(int64_t capacity) : capacity_(capacity) {}
    // Room is counted from the current position, not from a total of bytes written, so going back
    // to patch the sizes still works on a full stream. With capacity 56 and position 52, a request
    // for 6 bytes stores 4; past the capacity the clamp to 0 keeps the count from turning
    // negative.
    int32_t Write(const void* buffer, int32_t count) override {
        const int64_t room = capacity_ - GetPosition();
        return TLargeMemoryStream::Write(
            buffer, static_cast<int32_t>(std::min<int64_t>(count, std::max<int64_t>(room, 0))));
    }

  private:
    int64_t capacity_;
};

}  // namespace

TEST(WaveFileWriterTest, WritesTheLayoutAndPatchesSizes) {
    // Format size 17 and data sizes 1 and 7 are odd and need a pad byte; data size 0 checks a data
    // chunk that has a header and nothing else.
    for (const int formatSize : {16, 17, 18, 40}) {
        for (const int dataSize : {0, 1, 6, 7}) {
            SCOPED_TRACE(testing::Message() << "format " << formatSize << " data " << dataSize);
            TLargeMemoryStream stream;
            stream.WriteBuffer("prefix", 6);  // the file starts where the stream stands
            Bytes format(formatSize);
            std::iota(format.begin(), format.end(), 1);
            Bytes data(dataSize);
            std::iota(data.begin(), data.end(), 100);
            {
                TWaveFileWriter writer(stream);
                SetFormat(writer, format);
                writer.WriteHeader();
                // The 20 is 12 bytes of RIFF header plus the 8-byte "fmt " chunk header, and the
                // last 8 is the data chunk header. Format size 17 gives 20 + 17 + 1 + 8 = 46.
                EXPECT_EQ(writer.HeaderLength(), 20 + formatSize + (formatSize & 1) + 8);
                EXPECT_EQ(writer.WriteData(data.data(), dataSize), dataSize);
                writer.Finish();
            }
            const Bytes file = StreamBytes(stream);
            // Offset of the data chunk's id, counted from the start of the stream and so including
            // the 6 prefix bytes. Its size field lies 4 bytes further on.
            const size_t dataHeader = 6 + 20 + formatSize + (formatSize & 1);
            const Bytes expected = Cat({Bytes{'p', 'r', 'e', 'f', 'i', 'x'},
                                        Riff(Cat({Chunk("fmt ", format), Chunk("data", data)}))});
            EXPECT_EQ(file, expected);
            EXPECT_EQ(Get32(file, dataHeader + 4), static_cast<uint32_t>(dataSize));
            // The RIFF size leaves out both the prefix and its own 8-byte header. For format 16
            // and data 1 the stream holds 52 bytes and the field 38.
            EXPECT_EQ(Get32(file, 6 + 4), file.size() - 6 - 8);
        }
    }
}

TEST(WaveFileWriterTest, InfoTagsGoIntoAListChunkInTableOrder) {
    TLargeMemoryStream stream;
    const Bytes format = PcmFormat(1, 8000, 8);
    {
        TWaveFileWriter writer(stream);
        SetFormat(writer, format);
        // The tags are assigned in the opposite order to the one expected in the file, so an order
        // taken from the assignments would fail.
        writer.ContentInfo()[TWaveInfoTag::Technician] = "tech";
        writer.ContentInfo()[TWaveInfoTag::Artist] = "ab";  // 3 bytes with its zero: padded
        writer.WriteHeader();
        writer.WriteData("x", 1);
    }
    Bytes list;
    PutId(list, "INFO");
    list =
        Cat({list, Chunk("IART", Bytes{'a', 'b', 0}), Chunk("ITCH", Bytes{'t', 'e', 'c', 'h', 0})});
    // The LIST chunk has to come before the data chunk, which may still grow after the header is
    // written.
    const Bytes expected =
        Riff(Cat({Chunk("fmt ", format), Chunk("LIST", list), Chunk("data", Bytes{'x'})}));
    EXPECT_EQ(StreamBytes(stream), expected);

    stream.SetPosition(0);
    TWaveFileReader reader(stream);
    EXPECT_EQ(reader.ContentInfo()[TWaveInfoTag::Artist], "ab");
    EXPECT_EQ(reader.ContentInfo()[TWaveInfoTag::Technician], "tech");
    // The pad byte after the single data byte is not counted.
    EXPECT_EQ(reader.DataSize(), 1);
}

TEST(WaveFileWriterTest, FinishIsRepeatableAndDataMayFollowIt) {
    TLargeMemoryStream stream;
    TWaveFileWriter writer(stream);
    SetFormat(writer, PcmFormat(1, 8000, 8));
    writer.WriteHeader();
    writer.WriteHeader();  // acts once
    writer.WriteData("abc", 3);
    writer.Finish();
    const Bytes once = StreamBytes(stream);
    writer.Finish();
    EXPECT_EQ(StreamBytes(stream), once);
    // The 26 is the 8-byte chunk header plus the 18-byte format block.
    EXPECT_EQ(once.size(), 12u + 26 + 8 + 4);  // odd data: one pad byte

    writer.WriteData("d", 1);  // overwrites the pad byte
    writer.Finish();
    // Four data bytes are even, so no new pad byte follows and the file keeps its length of 50
    // bytes.
    EXPECT_EQ(StreamBytes(stream), WaveFile(PcmFormat(1, 8000, 8), Bytes{'a', 'b', 'c', 'd'}));
}

TEST(WaveFileWriterTest, ShortWriteFinishesTheFileAndRaises) {
    // The 46 header bytes leave room for 10 data bytes: the first write takes 6, the second asks
    // for 6 and gets 4.
    const int64_t headerBytes = 12 + 26 + 8;
    FullDiskStream stream(headerBytes + 10);
    TWaveFileWriter writer(stream);
    SetFormat(writer, PcmFormat(1, 8000, 8));
    writer.WriteHeader();
    EXPECT_EQ(writer.WriteData("0123456789", 6), 6);
    try {
        writer.WriteData("0123456789", 6);
        FAIL() << "no exception";
    } catch (const EWaveFileError& e) {
        EXPECT_STREQ(e.what(), "Stream writing error");
    }
    // The 4 bytes that did fit count as data. The file is compared while the writer is still alive
    // and without a Finish call, so the sizes must have been patched before the exception got
    // here.
    EXPECT_EQ(writer.DataSize(), 10);
    const Bytes file = StreamBytes(stream);
    EXPECT_EQ(file, WaveFile(PcmFormat(1, 8000, 8),
                             Bytes{'0', '1', '2', '3', '4', '5', '0', '1', '2', '3'}));
}

TEST(WaveFileWriterTest, DataBeforeTheHeaderIsRefusedAndNothingIsWritten) {
    TLargeMemoryStream stream;
    {
        TWaveFileWriter writer(stream);
        SetFormat(writer, PcmFormat(1, 8000, 8));
        EXPECT_THROW(writer.WriteData("a", 1), EWaveFileError);
        // An empty write is accepted even before the header, as it has nothing to place.
        EXPECT_EQ(writer.WriteData("a", 0), 0);
        // With no header written, neither this call nor the destructor may add anything to the
        // stream.
        writer.Finish();
    }
    EXPECT_EQ(stream.GetSize(), 0);
}

TEST(WaveFileWriterTest, DestructionFinishesTheFile) {
    TLargeMemoryStream stream;
    {
        // No Finish call here: the sizes must be right once the scope ends.
        TWaveFileWriter writer(stream);
        SetFormat(writer, PcmFormat(2, 48000, 16));
        writer.WriteHeader();
        writer.WriteData("abcd", 4);
    }
    EXPECT_EQ(StreamBytes(stream), WaveFile(PcmFormat(2, 48000, 16), Bytes{'a', 'b', 'c', 'd'}));
}

// A writer named after the WAVE being read (directly or through a link) must not truncate it.
TEST(WaveFileWriterTest, OutputThatIsTheOpenInputIsRefusedAndTheInputKept) {
    ScratchDir dir;
    const std::filesystem::path input = dir / "in.wav";
    const Bytes original = WaveFile(PcmFormat(2, 44100, 16), Bytes(64, 7));
    WriteFileBytes(input, original);
    std::filesystem::create_symlink(input, dir / "soft.wav");
    // A hard link has a path of its own that resolves to nothing else, so comparing resolved paths
    // would miss it; the files themselves have to be compared.
    std::filesystem::create_hard_link(input, dir / "hard.wav");
    // The message names the resolved path, which differs from the plain one if the temporary
    // folder is reached through a link.
    const std::string inputPath = std::filesystem::canonical(input).string();

    for (const char* name : {"in.wav", "soft.wav", "hard.wav"}) {
        SCOPED_TRACE(name);
        // The reader stays open through the whole pass, since the refusal concerns a file that is
        // open as input.
        TWaveFileReader reader(Utf8ToWide(input.string()));
        const std::string output = (dir / name).string();
        try {
            TWaveFileWriter writer(Utf8ToWide(output));
            ADD_FAILURE() << "no exception";
        } catch (const EFCreateError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("Could not create the file " + output), std::string::npos)
                << message;
            EXPECT_NE(message.find("the open input " + inputPath), std::string::npos) << message;
        }
        EXPECT_EQ(ReadFileBytes(input), original);
        Bytes samples(64);
        EXPECT_EQ(reader.ReadData(samples.data(), 64, 0), 64);
        EXPECT_EQ(samples, Bytes(64, 7));
    }
}

// The 4 GB RIFF limit on a real (sparse) file: the write that would cross it writes nothing, the
// file is finished and stays readable with its 32-bit sizes intact.
TEST(WaveFileWriterTest, StopsAtTheFourGigabyteLimitOnASparseFile) {
    ScratchDir dir;
    const std::filesystem::path path = dir / "big.wav";
    // The counts passed below go far beyond these 4 bytes. That works only because
    // SparseFileStream does not read the buffer for counts of kHole or more.
    const uint8_t small[4] = {1, 2, 3, 4};
    int64_t written = 0;
    {
        SparseFileStream stream(Utf8ToWide(path.string()), 0, kLargeFileCreate);
        TWaveFileWriter writer(stream);
        SetFormat(writer, PcmFormat(2, 48000, 16));
        writer.WriteHeader();
        ASSERT_EQ(writer.HeaderLength(), 46);
        // Below kHole, so these bytes are really stored, and the reader finds them at the end of
        // the test.
        writer.WriteData(small, 4);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(writer.WriteData(small, 1 << 30), 1 << 30);
        // All but one byte of what the limit allows, leaving an even data size.
        const int64_t room = 0xFFFFFFFFll - writer.HeaderLength() - writer.DataSize();
        ASSERT_EQ(writer.WriteData(small, static_cast<int32_t>(room - 1)), room - 1);
        written = writer.DataSize();
        ASSERT_EQ(written % 2, 0);
        try {
            // One byte of room is left, so two bytes would cross the limit, and not even the first
            // may be written.
            writer.WriteData(small, 2);
            FAIL() << "no exception";
        } catch (const EWaveFileError& e) {
            EXPECT_STREQ(e.what(), "Stream writing error");
        }
        EXPECT_EQ(writer.DataSize(), written);
    }
    const uint64_t fileSize = std::filesystem::file_size(path);
    EXPECT_EQ(fileSize, static_cast<uint64_t>(46 + written));
    Bytes head(46);
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(head.data()), 46);
    EXPECT_EQ(Get32(head, 4), fileSize - 8);
    // The largest RIFF size is the limit less the 8 bytes that the field does not count.
    EXPECT_LE(Get32(head, 4), 0xFFFFFFF7u);
    EXPECT_EQ(Get32(head, 42), static_cast<uint32_t>(written));

    TWaveFileReader reader(Utf8ToWide(path.string()));
    EXPECT_EQ(reader.DataSize(), written);  // read unsigned: above 2^31
    uint8_t buf[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(reader.ReadData(buf, 8, 0), 8);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[4], 0);  // a hole reads as zeros
    // Asking for 8 bytes at the last data byte gives just that one.
    EXPECT_EQ(reader.ReadData(buf, 8, written - 1), 1);
}

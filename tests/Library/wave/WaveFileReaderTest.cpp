/*
 * Checks TWaveFileReader on WAVE files put together in memory from single chunks. The constructor
 * parses the chunks from the stream's current position and throws on a broken file; afterwards the
 * reader gives out the format block, the place and size of the data, the INFO texts and the
 * samples through ReadData. Further tests count seeks and measure how much of a declared data
 * chunk is absent.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "Library/stream/LargeMemoryStream.h"
#include "Library/wave/WaveFileReader.h"
#include "tests/Library/wave/WaveTestUtil.h"

using namespace wave_test;

namespace {

// A memory stream that counts the seeks that move its position.
class CountingStream : public TLargeMemoryStream {
  public:
    int64_t Seek(uint16_t origin, int64_t offset) override {
        // A seek by 0 from the current position asks where the stream stands. Both calls name the
        // base class, so the question itself is not counted, and neither is a seek to the place
        // already reached.
        const int64_t before = TLargeMemoryStream::Seek(kFromCurrent, 0);
        const int64_t after = TLargeMemoryStream::Seek(origin, offset);
        if (after != before) ++moves;
        return after;
    }
    int moves = 0;
};

// Byte i holds start + i modulo 256, so the value read tells its offset, up to the wrap: byte 300
// of a ramp from 0 is 44.
Bytes Ramp(size_t n, uint8_t start = 0) {
    Bytes b(n);
    std::iota(b.begin(), b.end(), start);
    return b;
}

// The list type "INFO" comes first in the payload, and complete sub-chunks follow it.
Bytes InfoList(std::initializer_list<Bytes> subChunks) {
    Bytes payload;
    PutId(payload, "INFO");
    for (const Bytes& s : subChunks) payload.insert(payload.end(), s.begin(), s.end());
    return Chunk("LIST", payload);
}

// Returns the text with the wanted number of zero bytes after it; the default of one is the usual
// terminator.
Bytes Text(const char* s, size_t zeros = 1) {
    Bytes b(s, s + std::strlen(s));
    b.insert(b.end(), zeros, 0);
    return b;
}

}  // namespace

TEST(WaveFileReaderTest, ReadsFormatAndDataOfAPlainFile) {
    const Bytes format = PcmFormat(2, 48000, 16);
    const Bytes samples = Ramp(400);
    TLargeMemoryStream stream;
    Load(stream, WaveFile(format, samples));

    TWaveFileReader reader(stream);
    ASSERT_EQ(reader.FormatSize(), 18);
    EXPECT_EQ(Bytes(reader.Format(), reader.Format() + 18), format);
    // RIFF header 12, fmt chunk header 8, format 18 and data chunk header 8 put the first sample
    // byte at 46.
    EXPECT_EQ(reader.DataOffset(), 12 + 8 + 18 + 8);
    EXPECT_EQ(reader.DataSize(), 400);
    EXPECT_TRUE(reader.ContentInfo().Empty());

    Bytes got(400);
    EXPECT_EQ(reader.ReadData(got.data(), 400, 0), 400);
    EXPECT_EQ(got, samples);
}

TEST(WaveFileReaderTest, ChunkLayoutsThatAreReadNormally) {
    const Bytes samples = Ramp(33, 7);  // odd: a pad byte follows
    // Cutting the 18-byte block to 17 gives the fmt chunk an odd size, so the reader must step
    // over a pad byte to find the data chunk.
    Bytes format17 = PcmFormat(1, 8000, 8);
    format17.resize(17, 0xEE);
    // Without the last two bytes the block has no cbSize field.
    Bytes format16 = PcmFormat(1, 8000, 8);
    format16.resize(16);
    // Every layout must lead to the same 33 samples. With data first, parsing has to go on past it
    // to the format. The "adtl" list holds a 9-byte chunk named "data", which must not be taken
    // for the real one.
    const struct {
        const char* name;
        Bytes file;
        Bytes format;
    } cases[] = {
        {"data before fmt",
         Riff(Cat({Chunk("data", samples), Chunk("fmt ", PcmFormat(1, 8000, 8))})),
         PcmFormat(1, 8000, 8)},
        {"odd fmt chunk with pad byte",
         Riff(Cat({Chunk("fmt ", format17), Chunk("data", samples)})), format17},
        {"odd unknown chunk skipped with its pad",
         Riff(Cat({Chunk("junk", Ramp(5)), Chunk("fmt ", PcmFormat(1, 8000, 8)),
                   Chunk("data", samples)})),
         PcmFormat(1, 8000, 8)},
        {"LIST of another type skipped whole",
         Riff(Cat({Chunk("fmt ", PcmFormat(1, 8000, 8)),
                   Chunk("LIST", Cat({Bytes{'a', 'd', 't', 'l'}, Chunk("data", Ramp(9))})),
                   Chunk("data", samples)})),
         PcmFormat(1, 8000, 8)},
        {"16-byte fmt chunk", Riff(Cat({Chunk("fmt ", format16), Chunk("data", samples)})),
         format16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLargeMemoryStream stream;
        Load(stream, c.file);
        TWaveFileReader reader(stream);
        EXPECT_EQ(Bytes(reader.Format(), reader.Format() + reader.FormatSize()), c.format);
        ASSERT_EQ(reader.DataSize(), 33);
        // Asking for 40 bytes gives 33: neither the pad byte nor a following chunk is handed out
        // as data.
        Bytes got(40, 0);
        EXPECT_EQ(reader.ReadData(got.data(), 40, 0), 33);
        got.resize(33);
        EXPECT_EQ(got, samples);
    }
}

TEST(WaveFileReaderTest, InfoTagsAreReadWithUnknownIdsSkipped) {
    // The unknown chunk has 3 bytes, so its pad must be skipped as well, or INAM and all that
    // follows would be read one byte off.
    const Bytes file = Riff(Cat({
        Chunk("fmt ", PcmFormat(2, 44100, 16)),
        InfoList({
            Chunk("IART", Text("Someone")),
            Chunk("XYZW", Ramp(3)),         // unknown id, odd size
            Chunk("INAM", Text("abc", 2)),  // 5 bytes: trailing zeros are dropped
            Chunk("ICMT", Text("first")),
            Chunk("ICMT", Text("second")),  // a repeated tag keeps the last text
            Chunk("ITCH", Text("tech")),
        }),
        Chunk("data", Ramp(8)),
    }));
    TLargeMemoryStream stream;
    Load(stream, file);
    TWaveFileReader reader(stream);
    const TWaveFileContentInfoHeader& info = reader.ContentInfo();
    EXPECT_EQ(info[TWaveInfoTag::Artist], "Someone");
    EXPECT_EQ(info[TWaveInfoTag::Name], "abc");
    EXPECT_EQ(info[TWaveInfoTag::Comments], "second");
    EXPECT_EQ(info[TWaveInfoTag::Technician], "tech");
    // A tag that the file does not have reads as an empty text.
    EXPECT_EQ(info[TWaveInfoTag::Genre], "");
    EXPECT_EQ(reader.DataSize(), 8);
}

TEST(WaveFileReaderTest, ParsesFromTheStreamsCurrentPosition) {
    const Bytes prefix(100, 0x55);
    TLargeMemoryStream stream;
    Load(stream, Cat({prefix, WaveFile(PcmFormat(1, 8000, 8), Ramp(10))}));
    stream.SetPosition(100);
    TWaveFileReader reader(stream);
    // DataOffset counts from the start of the stream, prefix included, and gives 146. The offset
    // passed to ReadData counts from the first sample byte instead.
    EXPECT_EQ(reader.DataOffset(), 100 + 12 + 8 + 18 + 8);
    uint8_t b = 0;
    EXPECT_EQ(reader.ReadData(&b, 1, 9), 1);
    EXPECT_EQ(b, 9);
}

TEST(WaveFileReaderTest, BrokenFilesRaiseIllegalWaveFile) {
    // This file has 62 bytes, and its format block fills bytes 20 to 37, so the cut at 30 leaves
    // 10 of its 18 bytes.
    const Bytes good = WaveFile(PcmFormat(2, 48000, 16), Ramp(16));
    Bytes notRiff = good;
    notRiff[0] = 'X';
    Bytes notWave = good;
    notWave[8] = 'X';
    // All cases give the same error text. One format only declares a huge size, while the
    // 70000-byte one is really present, so the size itself must be limited too. The INFO case
    // announces 0x7FFFFFFF bytes of text and holds one.
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"empty", {}},
        {"shorter than the RIFF header", Bytes(good.begin(), good.begin() + 11)},
        {"not RIFF", notRiff},
        {"not WAVE", notWave},
        {"no format", Riff(Chunk("data", Ramp(16)))},
        {"no data", Riff(Chunk("fmt ", PcmFormat(2, 48000, 16)))},
        {"empty data", WaveFile(PcmFormat(2, 48000, 16), {})},
        {"empty format", Riff(Cat({Chunk("fmt ", {}), Chunk("data", Ramp(4))}))},
        {"ends inside the format", Bytes(good.begin(), good.begin() + 30)},
        {"format larger than the file",
         Riff(Cat({Chunk("fmt ", PcmFormat(2, 48000, 16), 0xFFFFFFF0), Chunk("data", Ramp(4))}))},
        {"format larger than any format",
         Riff(Cat({Chunk("fmt ", Bytes(70000, 1)), Chunk("data", Ramp(4))}))},
        {"ends inside the list type",
         Riff(Cat({Chunk("fmt ", PcmFormat(2, 48000, 16)),
                   Bytes{'L', 'I', 'S', 'T', 40, 0, 0, 0, 'I', 'N'}}))},
        {"ends inside an INFO text",
         Riff(Cat({Chunk("data", Ramp(4)), Chunk("fmt ", PcmFormat(2, 48000, 16)),
                   Bytes{'L', 'I', 'S', 'T', 40,  0,    0,    0,    'I',  'N', 'F',
                         'O', 'I', 'N', 'A', 'M', 0xFF, 0xFF, 0xFF, 0x7F, 'a'}}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLargeMemoryStream stream;
        Load(stream, c.file);
        try {
            // Parsing happens in the constructor, so it must throw by itself, before any read.
            TWaveFileReader reader(stream);
            ADD_FAILURE() << "no exception";
        } catch (const EWaveFileError& e) {
            EXPECT_STREQ(e.what(), "Illegal WAVE file");
        }
    }
}

TEST(WaveFileReaderTest, ReadDataClampsToTheDataAndSeeksOnlyWhenNeeded) {
    CountingStream stream;
    Load(stream, WaveFile(PcmFormat(1, 8000, 8), Ramp(100)));
    TWaveFileReader reader(stream);
    uint8_t buf[64] = {};
    // A negative offset, an offset at the end and a count of zero or less all return 0 and raise
    // nothing.
    EXPECT_EQ(reader.ReadData(buf, 10, -1), 0);
    EXPECT_EQ(reader.ReadData(buf, 10, 100), 0);
    EXPECT_EQ(reader.ReadData(buf, 0, 0), 0);
    EXPECT_EQ(reader.ReadData(buf, -5, 0), 0);

    // Opening the file moved the stream as well, so the counter starts anew for the reads.
    stream.moves = 0;
    EXPECT_EQ(reader.ReadData(buf, 30, 0), 30);
    EXPECT_EQ(reader.ReadData(buf, 30, 30), 30);
    EXPECT_EQ(buf[0], 30);
    // 100 - 60 leaves 40 bytes, the last of them with the value 99.
    EXPECT_EQ(reader.ReadData(buf, 64, 60), 40);  // only what the data chunk holds
    EXPECT_EQ(buf[39], 99);
    EXPECT_EQ(stream.moves, 1);  // the first read; the rest were sequential

    // The stream stands at the end of the data, so going back to offset 10 takes one seek.
    EXPECT_EQ(reader.ReadData(buf, 5, 10), 5);  // backwards: seeks
    EXPECT_EQ(buf[0], 10);
    EXPECT_EQ(stream.moves, 2);
}

TEST(WaveFileReaderTest, DataChunkLongerThanTheFileIsTakenAtItsWord) {
    Bytes file = Riff(Cat({Chunk("fmt ", PcmFormat(1, 8000, 8)), Chunk("data", Ramp(20), 1000)}));
    TLargeMemoryStream stream;
    Load(stream, file);
    TWaveFileReader reader(stream);
    // DataSize gives the declared size, not what the file holds, so callers must go by the count
    // that ReadData returns.
    EXPECT_EQ(reader.DataSize(), 1000);
    uint8_t buf[100];
    EXPECT_EQ(reader.ReadData(buf, 100, 0), 20);
    // Offset 20 lies inside the declared data but past the end of the file, and the read gives 0
    // and not an error.
    EXPECT_EQ(reader.ReadData(buf, 100, 20), 0);
}

TEST(WaveFileReaderTest, DataCutShortTellsTheMissingBytesAndFrames) {
    // Missing frames are the whole frames declared less the whole frames present. Cut inside a
    // frame, that is 1000 / 4 - 402 / 4 = 250 - 100 = 150, whereas dividing the 598 missing bytes
    // by 4 would give 149. The 12-byte format ends just before the block alignment at offset 12,
    // so its frames cannot be counted and the result is 0.
    const struct {
        const char* what;
        Bytes format;
        size_t present;    // sample bytes in the file
        int64_t declared;  // the data chunk's size field
        Bytes after;       // chunks after the data
        int64_t missingBytes;
        int64_t missingFrames;
    } cases[] = {
        {"complete", PcmFormat(2, 48000, 16), 400, 400, {}, 0, 0},
        {"complete, chunk after", PcmFormat(2, 48000, 16), 400, 400, Chunk("JUNK", Ramp(6)), 0, 0},
        {"cut at a frame", PcmFormat(2, 48000, 16), 400, 1000, {}, 600, 150},
        // 402 bytes hold 100 whole frames; 1000 declared hold 250.
        {"cut inside a frame", PcmFormat(2, 48000, 16), 402, 1000, {}, 598, 150},
        {"odd declared size", PcmFormat(1, 8000, 8), 20, 1001, {}, 981, 981},
        // A format too short to say its block alignment: bytes only.
        {"no block alignment", Bytes{1, 0, 1, 0, 0x40, 0x1f, 0, 0, 0, 0, 0, 0}, 30, 90, {}, 60, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = Riff(
            Cat({Chunk("fmt ", c.format), Chunk("data", Ramp(c.present), c.declared), c.after}));
        // The size field claims more than the payload, so the file simply ends there.
        TLargeMemoryStream stream;
        Load(stream, file);
        TWaveFileReader reader(stream);
        EXPECT_EQ(reader.DataSize(), c.declared);
        EXPECT_EQ(reader.MissingDataBytes(), c.missingBytes);
        EXPECT_EQ(reader.MissingSampleFrames(), c.missingFrames);
        // What is there is still read to its end.
        Bytes got(2000);
        // The request is larger than any declared size, so the count is limited by the declared
        // size or by the end of the file, whichever comes first.
        EXPECT_EQ(reader.ReadData(got.data(), 2000, 0), static_cast<int32_t>(c.present));
        got.resize(c.present);
        EXPECT_EQ(got, Ramp(c.present));
    }
}

TEST(WaveFileReaderTest, OpensFilesByName) {
    ScratchDir dir;
    const Bytes samples = Ramp(12);
    WriteFileBytes(dir / "a.wav", WaveFile(PcmFormat(1, 8000, 16), samples));
    // This constructor takes a wide file name and opens the file itself, so the test needs no
    // stream.
    TWaveFileReader reader(Utf8ToWide((dir / "a.wav").string()));
    Bytes got(12);
    EXPECT_EQ(reader.ReadData(got.data(), 12, 0), 12);
    EXPECT_EQ(got, samples);
    // A file that cannot be opened raises EFOpenError, not the EWaveFileError of a broken file, so
    // callers have to handle both.
    EXPECT_THROW(TWaveFileReader(Utf8ToWide((dir / "missing.wav").string())), EFOpenError);
}

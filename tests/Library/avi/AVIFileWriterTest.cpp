// The AVI writer's chunk and index layout, read back by the AVI reader and by its bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Library/avi/AVIFileWriter.h"
#include "Library/stream/LargeMemoryStream.h"
#include "platform/vfw/Vfw.h"

namespace {

// Writes small AVI files into memory and checks how the writer groups samples into chunks, pads
// odd sizes, splits its indexes and refuses calls that come too late. The usual path is to add
// streams, set formats, write chunks and call Finish, after which a reader opens the same stream
// or the test looks for tags in the raw bytes. Some tests lower the writer's limits, which are
// shared by all writers, so that a few frames are enough to reach them. The last test works with a
// real file, to see an open input protected.
AVISTREAMINFOW Video() {
    AVISTREAMINFOW s{};
    s.fccType = streamtypeVIDEO;
    s.fccHandler = MakeFourCC('D', 'I', 'B', ' ');
    s.dwScale = 1;
    s.dwRate = 25;
    s.rcRight = 4;
    s.rcBottom = 2;
    return s;
}

AVISTREAMINFOW Audio() {
    AVISTREAMINFOW s{};
    s.fccType = streamtypeAUDIO;
    s.fccHandler = 1;
    // One sample is a block of 4 bytes, and 176,400 / 4 gives 44,100 samples per second.
    s.dwScale = s.dwSampleSize = 4;
    s.dwRate = 176400;
    // The size up to which successive sound writes are gathered into one chunk.
    s.dwSuggestedBufferSize = 88200;
    return s;
}

std::vector<uint8_t> PcmFormat() {
    const uint8_t f[18] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 0, 0};
    return {f, f + 18};
}

// Compares at every byte and knows nothing of chunks, so the same four characters inside a chunk's
// data would match too. Writing the bound as i + 4 <= size keeps it right for inputs shorter than
// four bytes, where size - 4 would wrap around.
size_t Find(const std::vector<uint8_t>& b, const char* tag, size_t from = 0) {
    for (size_t i = from; i + 4 <= b.size(); ++i)
        if (std::memcmp(&b[i], tag, 4) == 0) return i;
    return std::string::npos;
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    // Copied because a field at an arbitrary offset need not be aligned for a uint32_t. The caller
    // makes sure that four bytes are there.
    std::memcpy(&v, &b[at], 4);
    return v;
}

std::vector<uint8_t> Contents(TLargeMemoryStream& s) {
    return {s.Memory(), s.Memory() + s.GetSize()};
}

// Restores the writer's limits when a test ends.
struct TLimits {
    // Must be declared before the writer it is meant for. It is then destroyed after that writer,
    // which so keeps its limits to the end.
    TLimits(uint32_t riff, uint32_t entries) { TAVIFileWriter::SetLimitsForTests(riff, entries); }
    ~TLimits() { TAVIFileWriter::SetLimitsForTests(0, 0); }
};

TEST(AVIFileWriter, SoundWritesShareAChunkUpToTheBufferSize) {
    TLargeMemoryStream out;
    {
        TAVIFileWriter w(out);
        const int a = w.AddStream(Audio());
        const auto f = PcmFormat();
        w.SetStreamFormat(a, f.data(), int32_t(f.size()));
        const std::vector<uint8_t> pcm(4000, 7);
        // Sixteen writes of 4,000 bytes make 64,000, below the 88,200 of the suggested buffer
        // size, so they all fit one chunk.
        for (int i = 0; i < 16; ++i) EXPECT_EQ(w.WriteChunk(a, true, 4000, pcm.data(), 1000), 1000);
        w.Finish();
    }
    TAVIFileReader r(out);
    TAVISampleEntry e;
    // The entry describes the whole chunk that holds sample 0, which is why it shows how many
    // writes were joined.
    ASSERT_TRUE(r.GetSampleEntry(0, 0, e));
    EXPECT_EQ(e.ByteSize, 64000);
    EXPECT_EQ(e.SampleCount, 16000);
    EXPECT_EQ(r.Streams[0].Header.Length, 16000u);
}

TEST(AVIFileWriter, VideoFrameClosesTheSoundChunk) {
    TLargeMemoryStream out;
    {
        TAVIFileWriter w(out);
        const int v = w.AddStream(Video());
        const int a = w.AddStream(Audio());
        const auto f = PcmFormat();
        w.SetStreamFormat(a, f.data(), int32_t(f.size()));
        const std::vector<uint8_t> pcm(4000, 7), frame(24, 1);
        w.WriteChunk(a, true, 4000, pcm.data(), 1000);
        w.WriteChunk(v, true, 24, frame.data(), 1);
        // Without the frame in between, this would join the first sound write and the entry for
        // sample 0 would count 2,000 samples.
        w.WriteChunk(a, true, 4000, pcm.data(), 1000);
        w.Finish();
    }
    TAVIFileReader r(out);
    TAVISampleEntry e;
    ASSERT_TRUE(r.GetSampleEntry(1, 0, e));
    EXPECT_EQ(e.SampleCount, 1000);
    ASSERT_TRUE(r.GetSampleEntry(1, 1000, e));
    EXPECT_EQ(e.SampleCount, 1000);
    // The file carries both kinds of index, the OpenDML one and idx1.
    EXPECT_TRUE(r.IsOpenDML && r.HasSuperIndex && r.HasIdx1);
    // Sound chunks do not count as frames. At 25 frames per second a frame lasts 1,000,000 / 25 =
    // 40,000 microseconds.
    EXPECT_EQ(r.MainHeader.TotalFrames, 1u);
    EXPECT_EQ(r.MainHeader.MicroSecPerFrame, 40000u);
}

TEST(AVIFileWriter, FinishedWithoutDataHasHeadersAndAnEmptyIdx1) {
    TLargeMemoryStream out;
    {
        TAVIFileWriter w(out);
        w.AddStream(Video());
        w.Finish();
    }
    const auto b = Contents(out);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 12), "AVI ");
    EXPECT_NE(Find(b, "hdrl"), std::string::npos);
    const size_t idx1 = Find(b, "idx1");
    ASSERT_NE(idx1, std::string::npos);
    EXPECT_EQ(U32(b, idx1 + 4), 0u);
    // The RIFF size leaves out its own tag and size field, 8 bytes, and must match the file to the
    // byte.
    EXPECT_EQ(U32(b, 4), b.size() - 8);
}

TEST(AVIFileWriter, OddSizesArePaddedAndNotCounted) {
    TLargeMemoryStream out;
    {
        TAVIFileWriter w(out);
        AVISTREAMINFOW s = Video();
        // The third character lies outside ASCII: "ab" and U+00E9 make four bytes of text.
        s.szName[0] = u'a';
        s.szName[1] = u'b';
        s.szName[2] = u'\u00e9';
        const int v = w.AddStream(s);
        std::vector<uint8_t> format(41, 0);
        format[0] = 41;
        w.SetStreamFormat(v, format.data(), 41);
        w.Info[0] = "x";  // IARL
        const std::vector<uint8_t> frame(5, 9);
        w.WriteChunk(v, true, 5, frame.data(), 1);
        w.Finish();
    }
    const auto b = Contents(out);
    const size_t strf = Find(b, "strf");
    // The recorded size stays at 41 although a zero byte follows. The next chunk, strn, therefore
    // starts at 8 + 41 + 1 = 50.
    EXPECT_EQ(U32(b, strf + 4), 41u);
    EXPECT_EQ(b[strf + 8 + 41], 0);
    EXPECT_EQ(std::string(b.begin() + ptrdiff_t(strf) + 50, b.begin() + ptrdiff_t(strf) + 54),
              "strn");
    const size_t strn = Find(b, "strn");
    EXPECT_EQ(U32(b, strn + 4), 5u);  // the name's four bytes and its zero
    // 8 bytes of header, 5 of text and 1 of padding put the next chunk at 14.
    EXPECT_EQ(std::string(b.begin() + ptrdiff_t(strn) + 14, b.begin() + ptrdiff_t(strn) + 18),
              "indx");
    const size_t iarl = Find(b, "IARL");
    // The letter and its closing zero: an even size that needs no padding.
    EXPECT_EQ(U32(b, iarl + 4), 2u);
    TAVIFileReader r(out);
    EXPECT_EQ(r.Info[0], "x");
    EXPECT_EQ(r.Streams[0].Name, "ab\xC3\xA9");
    // Larger than the frame, so that a pad byte counted by mistake would show as 6 bytes read.
    uint8_t frame[8];
    int64_t bytes = 0, samples = 0;
    ASSERT_TRUE(r.Read(0, 0, 1, frame, sizeof frame, bytes, samples));
    EXPECT_EQ(bytes, 5);
}

TEST(AVIFileWriter, StreamChangesAfterDataAndUnknownStreamsRaise) {
    TLargeMemoryStream out;
    TAVIFileWriter w(out);
    const int v = w.AddStream(Video());
    const uint8_t frame[24] = {};
    // The first chunk fixes the set of streams and their formats; both changes below must raise
    // from here on.
    w.WriteChunk(v, true, 24, frame, 1);
    EXPECT_THROW(w.AddStream(Audio()), EAVIFileWriterError);
    EXPECT_THROW(w.SetStreamFormat(v, frame, 4), EAVIFileWriterError);
    try {
        w.GetStream(7);
        FAIL();
    } catch (const EAVIFileWriterError& e) {
        EXPECT_STREQ(e.what(), "List index is out of range(7)");
    }
    // Asked by type, the writer returns the stream itself and not a copy, hence the comparison of
    // addresses.
    EXPECT_EQ(&w.GetStream(streamtypeVIDEO), &w.Streams[0]);
}

TEST(AVIFileWriter, FullStandardIndexStartsAnotherInsideMovi) {
    TLimits limits(0, 4);
    TLargeMemoryStream out;
    {
        TAVIFileWriter w(out);
        const int v = w.AddStream(Video());
        for (int i = 0; i < 9; ++i) {
            const std::vector<uint8_t> frame(24, uint8_t(i));
            // Frames 0, 3 and 6 are key frames. The fill byte is the frame number, by which the
            // loop below recognises what it reads.
            w.WriteChunk(v, i % 3 == 0, 24, frame.data(), 1);
        }
        w.Finish();
    }
    TAVIFileReader r(out);
    // With four entries to an index, nine frames need 4 + 4 + 1.
    ASSERT_EQ(r.Streams[0].StdIndexes.size(), 3u);
    EXPECT_EQ(r.Streams[0].TotalSamples, 9);
    uint8_t frame[24];
    // Going backwards crosses the borders between indexes from the far side, at 8 to 7 and at 4 to
    // 3.
    for (int64_t n = 8; n >= 0; --n) {
        int64_t bytes = 0, samples = 0;
        ASSERT_TRUE(r.Read(0, n, 1, frame, sizeof frame, bytes, samples));
        EXPECT_EQ(frame[0], uint8_t(n));
        int64_t key = n;
        ASSERT_TRUE(r.FindSample(0, 0, key));
        // Integer division rounds down to the key frame: 8 / 3 * 3 = 6. From frame 5, in the
        // second index, the search has to go back to frame 3 in the first.
        EXPECT_EQ(key, n / 3 * 3);
    }
}

TEST(AVIFileWriter, StreamNeedingA513thStandardIndexRaises) {
    TLimits limits(0, 1);
    TLargeMemoryStream out;
    TAVIFileWriter w(out);
    const int v = w.AddStream(Video());
    const uint8_t frame[4] = {};
    try {
        // With one entry per index the frame after the 512th has no index to go to. The loop runs
        // to 600 so that it ends by itself if nothing is raised.
        for (int i = 0; i < 600; ++i) w.WriteChunk(v, true, 4, frame, 1);
        FAIL() << "no error";
    } catch (const EAVIFileWriterError& e) {
        EXPECT_STREQ(e.what(), "A stream needs more than 512 standard indexes.");
        // The failed attempt must leave the count at the limit.
        EXPECT_EQ(w.Streams[0].StdIndexCount, 512u);
    }
}

}  // namespace

namespace {

TEST(AVIFileWriter, RefusesToOverwriteAnOpenInput) {
    // An array and not a literal pointer, since mkstemp writes the name it chose over the X
    // characters.
    char name[] = "/tmp/avi_writer_input_XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    {
        TLargeMemoryStream out;
        TAVIFileWriter w(out);
        const int v = w.AddStream(Video());
        const uint8_t frame[24] = {};
        w.WriteChunk(v, true, 24, frame, 1);
        w.Finish();
        // The bytes go out through stdio, so no AVI writer has had this file open before the
        // check. They must form a whole AVI file, because the reader below has to accept it.
        FILE* f = std::fopen(name, "wb");
        std::fwrite(out.Memory(), 1, size_t(out.GetSize()), f);
        std::fclose(f);
    }
    {
        // The reader stays open to the end of this block, and the attempt to write must fall
        // within its lifetime.
        TAVIFileReader input(Utf8ToWide(name));
        EXPECT_THROW(TAVIFileWriter(Utf8ToWide(name)), EFCreateError);
    }
    // Once the input is closed the file may be written.
    EXPECT_NO_THROW(TAVIFileWriter(Utf8ToWide(name)).Finish());
    ::unlink(name);
}

}  // namespace

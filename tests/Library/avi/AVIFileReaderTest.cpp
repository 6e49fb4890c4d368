// The AVI file reader on files built byte by byte: frames and sound by sample number, the three
// ways of finding them, the buffer rules and the damaged files it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "Library/avi/AVIFileReader.h"
#include "Library/stream/LargeMemoryStream.h"
#include "tests/Library/avi/AVIBuilder.h"

namespace {

std::unique_ptr<TLargeMemoryStream> Memory(const std::vector<uint8_t>& bytes) {
    auto s = std::make_unique<TLargeMemoryStream>();
    s->WriteBuffer(bytes.data(), int32_t(bytes.size()));
    s->SetPosition(0);
    return s;
}

std::vector<uint8_t> Filled(size_t n, uint8_t first) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(first + i);
    return v;
}

// Frames 0..5: sizes 10, 0 (dropped), 12, 14 (not key), 0, 16 (key); sound between them.
TAVIBuilder Sample() {
    TAVIBuilder b;
    b.withAudio = true;
    b.chunks = {
        {0, Filled(10, 1)},  {1, Filled(4410, 7)},       {0, {}, false}, {0, Filled(12, 50), false},
        {1, Filled(400, 9)}, {0, Filled(14, 80), false}, {0, {}, false}, {0, Filled(16, 100)}};
    return b;
}

enum class TIndexKind { Idx1, FlagCleared, NoIndex };

class AVIFileReaderMethods : public testing::TestWithParam<TIndexKind> {
  protected:
    void SetUp() override {
        TAVIBuilder b = Sample();
        if (GetParam() == TIndexKind::FlagCleared) b.mainFlags = 0;
        if (GetParam() == TIndexKind::NoIndex) b.withIdx1 = false;
        stream_ = Memory(b.Build());
        reader_ = std::make_unique<TAVIFileReader>(*stream_);
    }
    std::unique_ptr<TLargeMemoryStream> stream_;
    std::unique_ptr<TAVIFileReader> reader_;
};

TEST_P(AVIFileReaderMethods, FramesByNumberForwardAndBack) {
    TAVIFileReader& r = *reader_;
    ASSERT_EQ(r.StreamCount, 2u);
    EXPECT_EQ(r.Streams[0].Header.Length, 6u);
    const std::vector<std::vector<uint8_t>> frames = {Filled(10, 1),  {}, Filled(12, 50),
                                                      Filled(14, 80), {}, Filled(16, 100)};
    uint8_t buffer[64];
    for (int64_t n : {0, 1, 2, 3, 4, 5, 3, 0, 5, 2}) {
        SCOPED_TRACE(n);
        int64_t bytes = -1, samples = -1;
        const bool ok = r.Read(0, n, 1, buffer, sizeof buffer, bytes, samples);
        // An empty chunk still counts as a frame of no bytes.
        EXPECT_EQ(ok, true);
        EXPECT_EQ(samples, 1);
        ASSERT_EQ(bytes, int64_t(frames[size_t(n)].size()));
        if (bytes > 0) {
            EXPECT_EQ(0, std::memcmp(buffer, frames[size_t(n)].data(), size_t(bytes)));
        }
    }
}

TEST_P(AVIFileReaderMethods, FindSampleSkipsEmptyFrames) {
    TAVIFileReader& r = *reader_;
    struct {
        int kind;
        int64_t from, expected;
    } const cases[] = {{2, 1, 0}, {2, 4, 3}, {2, 5, 5}, {0, 3, 0}, {0, 5, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " from " + std::to_string(c.from));
        int64_t p = c.from;
        ASSERT_TRUE(r.FindSample(0, c.kind, p));
        // The scan method knows only the first non-empty frame as a key frame.
        const bool scan = GetParam() != TIndexKind::Idx1;
        EXPECT_EQ(p, c.kind == 0 && scan ? 0 : c.expected);
    }
    int64_t beyond = 6;
    EXPECT_FALSE(r.FindSample(0, 2, beyond));
}

TEST_P(AVIFileReaderMethods, SoundSamplesInsideChunks) {
    TAVIFileReader& r = *reader_;
    // 4,410 bytes with 4-byte blocks hold 1,102 samples; the 2 left over are never read.
    EXPECT_EQ(r.Streams[1].Header.Length, 1102u + 100u);
    uint8_t buffer[64];
    int64_t bytes = 0, samples = 0;
    ASSERT_TRUE(r.Read(1, 5, 3, buffer, sizeof buffer, bytes, samples));
    EXPECT_EQ(samples, 3);
    EXPECT_EQ(bytes, 12);
    EXPECT_EQ(buffer[0], uint8_t(7 + 20));
    // Across the chunk boundary: 2 samples of the first, 2 of the second.
    ASSERT_TRUE(r.Read(1, 1100, 4, buffer, sizeof buffer, bytes, samples));
    EXPECT_EQ(samples, 4);
    EXPECT_EQ(buffer[8], uint8_t(9));
    EXPECT_FALSE(r.Read(1, 1202, 1, buffer, sizeof buffer, bytes, samples));
}

INSTANTIATE_TEST_SUITE_P(Index, AVIFileReaderMethods,
                         testing::Values(TIndexKind::Idx1, TIndexKind::FlagCleared,
                                         TIndexKind::NoIndex));

// A video frame larger than the buffer arrives cut to it and counts as one sample; once the
// buffer is full no frame with data follows in the same read (the empty frame 1 still counts).
TEST(AVIFileReader, FrameLargerThanBufferIsReadCutToIt) {
    auto s = Memory(Sample().Build());
    TAVIFileReader r(*s);
    int64_t bytes = 0, samples = 0;
    // Without a buffer: the entry's size.
    EXPECT_TRUE(r.Read(0, 0, 1, nullptr, 0, bytes, samples));
    EXPECT_EQ(bytes, 10);
    uint8_t whole[10], cut[8];
    ASSERT_TRUE(r.Read(0, 0, 1, whole, sizeof whole, bytes, samples));
    EXPECT_TRUE(r.Read(0, 0, 1, cut, sizeof cut, bytes, samples));
    EXPECT_EQ(bytes, 8);
    EXPECT_EQ(samples, 1);
    EXPECT_TRUE(std::equal(cut, cut + 8, whole));
    EXPECT_TRUE(r.Read(0, 0, 3, cut, sizeof cut, bytes, samples));
    EXPECT_EQ(bytes, 8);
    EXPECT_EQ(samples, 2);
}

TEST(AVIFileReader, BadArgumentsFail) {
    auto s = Memory(Sample().Build());
    TAVIFileReader r(*s);
    uint8_t buffer[64];
    int64_t bytes = 0, samples = 0;
    EXPECT_FALSE(r.Read(0, -1, 1, buffer, 64, bytes, samples));
    EXPECT_FALSE(r.Read(0, 6, 1, buffer, 64, bytes, samples));
    EXPECT_FALSE(r.Read(0, 0, -1, buffer, 64, bytes, samples));
    EXPECT_FALSE(r.Read(0, 0, 1, buffer, 0, bytes, samples));
    EXPECT_FALSE(r.Read(2, 0, 1, buffer, 64, bytes, samples));
    EXPECT_EQ(r.IndexOfStream(AVIFourCC("auds")), 1);
    EXPECT_EQ(r.IndexOfStream(AVIFourCC("txts")), -1);
    try {
        r.GetStream(7);
        FAIL();
    } catch (const EAVIFileReaderError& e) {
        EXPECT_STREQ(e.what(), "List index is out of range(7)");
    }
}

TEST(AVIFileReader, DamagedFilesAreRefused) {
    const std::vector<uint8_t> good = Sample().Build();
    auto find = [&](const char* tag) {
        for (size_t i = 0; i + 4 <= good.size(); ++i)
            if (std::memcmp(&good[i], tag, 4) == 0) return i;
        return size_t(0);
    };
    struct TCase {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<TCase> cases;
    {
        auto b = good;
        std::memcpy(&b[8], "WAVE", 4);
        cases.push_back({"not an AVI", b});
    }
    {
        auto b = good;
        TAVIBuilder::Put32(b, find("avih") + 8 + 24, 3);  // three streams, two strl lists
        cases.push_back({"stream count", b});
    }
    {
        auto b = good;
        TAVIBuilder::Put32(b, find("avih") + 8 + 24, 0x7FFFFFFF);
        cases.push_back({"huge stream count", b});
    }
    {
        auto b = good;
        TAVIBuilder::Put32(b, find("strf") + 4, 0x7FFFFF00);  // a format beyond the file
        cases.push_back({"format size", b});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = Memory(c.bytes);
        try {
            TAVIFileReader r(*s);
            // A chunk size that does not fit ends its list instead: the stream then lacks its
            // format.
            EXPECT_TRUE(r.Streams.empty() || r.Streams[0].Format.empty()) << "accepted";
        } catch (const EAVIFileReaderError& e) {
            EXPECT_STREQ(e.what(), "Illegal AVI file");
        }
    }
}

// A main header inside the second stream list would start the stream list over under it: the
// first stream's header and format were wiped and the file read as whole.
TEST(AVIFileReader, MainHeaderAfterAStreamListIsRefused) {
    std::vector<uint8_t> b = Sample().Build();
    size_t second = 0;
    for (size_t i = 0, seen = 0; i + 4 <= b.size() && !second; ++i)
        if (std::memcmp(&b[i], "strh", 4) == 0 && ++seen == 2) second = i;
    ASSERT_NE(second, 0u);
    ASSERT_EQ(b[second + 4], 56);  // as long as a main header
    std::memcpy(&b[second], "avih", 4);
    TAVIBuilder::Put32(b, second + 8 + 24, 2);
    auto s = Memory(b);
    try {
        TAVIFileReader r(*s);
        ADD_FAILURE() << "accepted with " << r.StreamCount << " streams";
    } catch (const EAVIFileReaderError& e) {
        EXPECT_STREQ(e.what(), "Illegal AVI file");
    }
}

TEST(AVIFileReader, TruncatedFileReadsUpToTheDamage) {
    std::vector<uint8_t> bytes = Sample().Build();
    ASSERT_GT(bytes.size(), 400u);
    bytes.erase(bytes.end() - 200, bytes.end());  // idx1 and the last chunks cut
    auto s = Memory(bytes);
    TAVIFileReader r(*s);
    uint8_t buffer[64];
    int64_t got = 0, samples = 0;
    EXPECT_TRUE(r.Read(0, 0, 1, buffer, sizeof buffer, got, samples));
    EXPECT_EQ(got, 10);
}

}  // namespace

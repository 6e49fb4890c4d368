// Inverse-telecine measures and their cache: hand-computed measures, the cache file's name and
// signature, reuse of cached values (also under another range list), and cache sources that
// must not be trusted.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Library/dsp/PixelDispatch.h"
#include "Library/ivtc/Process24fpsAnalyze.h"
#include "Library/ivtc/TelecineMeasures.h"
#include "Library/stream/LargeMemoryStream.h"
#include "tests/Library/ivtc/TelecineFakeSource.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

void Fill(TDIB& dib, int32_t width, const std::vector<uint8_t>& rowValues) {
    dib.SetSize(width, int32_t(rowValues.size()), 24);
    for (int32_t y = 0; y < dib.Height(); ++y) {
        std::memset(dib.ScanLine(y), rowValues[size_t(y)], size_t(width) * 3);
    }
}

TEST(TelecineMeasures, HandComputedValues) {
    TPixelPrimitives table{};
    SelectPixelPrimitives(table);
    TDIB a, b;
    // Woven rows 0, 100, 0: the middle row's three bytes each give (200 - 0 - 16)^2.
    Fill(a, 1, {0, 0, 0});
    Fill(b, 1, {0, 100, 0});
    EXPECT_EQ(ivtc::CalcInterlacePower(table, a, b), 3 * 184 * 184 / 128);
    EXPECT_EQ(ivtc::CalcInterlacePower(table, a, a), 0);
    // Excess over 255 is capped before the neighbours' own difference is taken off.
    Fill(a, 2, {0, 0, 200});
    Fill(b, 2, {0, 255, 0});
    EXPECT_EQ(ivtc::CalcInterlacePower(table, a, b), 6 * (255 - 200 - 16) * (255 - 200 - 16) / 128);

    Fill(a, 1, {10, 10, 10, 10});
    Fill(b, 1, {60, 10, 60, 10});
    EXPECT_EQ(ivtc::FieldMotionPower(table, a, b, 0), 2 * 3 * 34 * 34 / 128);
    EXPECT_EQ(ivtc::FieldMotionPower(table, a, b, 1), 0);
    // A difference at the threshold counts nothing.
    Fill(b, 1, {26, 26, 26, 26});
    EXPECT_EQ(ivtc::FieldMotionPower(table, a, b, 0), 0);
}

class TelecineCache : public testing::Test {
  protected:
    std::string MakeSourceFile(const std::string& name, const std::string& content) {
        const std::string path = dir_.File(name);
        WriteWholeFile(path, content);
        return path;
    }
    std::string Cache() const { return dir_.File("cache"); }

    // Measures of every position of a fresh analysis with no cache.
    static void Measure(ITelecineSource& source, const std::string& folder,
                        std::vector<int32_t>& motion, std::vector<int32_t>& interlace,
                        int64_t* framesRead = nullptr) {
        TProcess24fpsAnalyzeData data(source, nullptr, folder);
        data.Analyze(0, int32_t(source.FrameCount() * 2 - 1), motion, interlace);
        if (framesRead) *framesRead = data.FramesRead();
    }

    TempFolder dir_;
};

TEST_F(TelecineCache, SignatureAndFileName) {
    TelecineFakeSource source(MakeSourceFile("clip.avi", std::string(100000, 'x')),
                              TelecineFakeSource::PullDown32(100));
    TProcess24fpsAnalyzeData data(source, nullptr, Cache());
    EXPECT_EQ(data.EntryCount(), 199);
    const TProcess24fpsSignature& s = data.Signature();
    // Packed fields are copied out before comparing (no references to unaligned members).
    const int version = s.Version, topFieldFirst = s.TopFieldFirst;
    const int64_t size = s.Size, lastFrame = s.LastFrame;
    const double date = s.Date;
    EXPECT_EQ(version, 6);
    EXPECT_STREQ(reinterpret_cast<const char*>(s.Source), "CLIP.AVI");
    EXPECT_EQ(size, 100000);
    EXPECT_EQ(lastFrame, 99);
    EXPECT_EQ(topFieldFirst, 1);
    EXPECT_GT(date, 40000.0);  // a date of this century

    const uint32_t zlibCrc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(&s), sizeof s));
    char expected[64];
    std::snprintf(expected, sizeof expected, "/24fps-clip-0-99-x%.8X.dat", zlibCrc ^ 0xFFFFFFFFu);
    EXPECT_EQ(data.CacheFiles().at(0), Cache() + expected);
    EXPECT_EQ(data.GetMotionPower(-1), -1);
    EXPECT_EQ(data.GetMotionPower(199), -1);

    // The name is part of the signature: a copy of the same bytes is another source.
    TelecineFakeSource copy(MakeSourceFile("copy.avi", std::string(100000, 'x')),
                            TelecineFakeSource::PullDown32(100));
    const TProcess24fpsSignature copySignature = TProcess24fpsAnalyzeData::MakeSignature(copy);
    const uint32_t copyCRC = copySignature.ContentCRC, ownCRC = s.ContentCRC;
    EXPECT_EQ(copyCRC, ownCRC);
    EXPECT_NE(std::memcmp(&copySignature, &s, sizeof s), 0);
    // So is the content, sampled in seven places.
    std::string changed(100000, 'x');
    changed[100000 / 8 * 3] = 'y';
    TelecineFakeSource edited(MakeSourceFile("clip.avi", changed),
                              TelecineFakeSource::PullDown32(100));
    const uint32_t editedCRC = TProcess24fpsAnalyzeData::MakeSignature(edited).ContentCRC;
    const uint32_t originalCRC = s.ContentCRC;
    EXPECT_NE(editedCRC, originalCRC);
}

TEST_F(TelecineCache, SecondAnalysisReadsNoFrame) {
    const std::string path = MakeSourceFile("film.avi", "content");
    TelecineFakeSource source(path, TelecineFakeSource::PullDown32(40));
    std::vector<int32_t> m1, i1, m2, i2;
    Measure(source, Cache(), m1, i1);
    // Combed positions measure above zero, clean ones zero; no position is left unmeasured.
    EXPECT_EQ(i1.at(0), 0);
    EXPECT_GT(i1.at(4), 0);
    for (size_t p = 0; p < m1.size(); ++p) ASSERT_GE(m1[p], 0) << p;

    int64_t reads = -1;
    Measure(source, Cache(), m2, i2, &reads);
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(m2, m1);
    EXPECT_EQ(i2, i1);
}

TEST_F(TelecineCache, CutRangeReusesWhatStaysConsecutive) {
    const std::string path = MakeSourceFile("film.avi", "content");
    TelecineFakeSource full(path, TelecineFakeSource::PullDown32(60));
    std::vector<int32_t> m, i;
    Measure(full, Cache(), m, i);

    TelecineFakeSource cut(path, TelecineFakeSource::PullDown32(60));
    cut.SetRanges({{0, 19}, {33, 59}});
    std::vector<int32_t> cachedM, cachedI, freshM, freshI;
    int64_t cachedReads = 0, freshReads = 0;
    Measure(cut, Cache(), cachedM, cachedI, &cachedReads);
    Measure(cut, dir_.File("other-cache"), freshM, freshI, &freshReads);
    // The frames around the cut are read again, and nothing measured across it is reused.
    EXPECT_EQ(cachedM, freshM);
    EXPECT_EQ(cachedI, freshI);
    EXPECT_GT(cachedReads, 0);
    EXPECT_LE(cachedReads, 16);
    EXPECT_EQ(freshReads, 47);  // every output frame once
}

TEST_F(TelecineCache, UntrustedCachesContributeNothing) {
    const std::string path = MakeSourceFile("film.avi", "content");
    TelecineFakeSource source(path, TelecineFakeSource::PullDown32(20));
    std::vector<int32_t> m, i;
    Measure(source, dir_.File("reference"), m, i);

    std::string name;
    {
        TProcess24fpsAnalyzeData data(source, nullptr, Cache());
        name = data.CacheFiles().at(0);
    }
    std::filesystem::create_directories(Cache());
    struct TCase {
        const char* what;
        std::string bytes;
    };
    const std::string good = [&] {
        TProcess24fpsAnalyzeData data(source, nullptr, dir_.File("reference"));
        TLargeMemoryStream stream;
        data.SaveToStream(stream);
        return std::string(reinterpret_cast<const char*>(stream.Memory()), size_t(stream.GetSize()));
    }();
    std::string foreign = good;
    foreign[1] ^= 1;
    for (const TCase& c : {TCase{"short", good.substr(0, 2089)},
                           TCase{"lists cut", good.substr(0, good.size() - 4)},
                           TCase{"foreign signature", foreign}}) {
        SCOPED_TRACE(c.what);
        WriteWholeFile(name, c.bytes);
        source.reads = 0;
        std::vector<int32_t> m2, i2;
        {
            TProcess24fpsAnalyzeData data(source, nullptr, Cache());
            data.Analyze(0, int32_t(m.size()), m2, i2);
        }
        EXPECT_GT(source.reads, 0);
        EXPECT_EQ(m2, m);
        EXPECT_EQ(i2, i);
        // The results replace the untrusted file.
        EXPECT_EQ(ReadWholeFile(name), good);
    }
}

TEST_F(TelecineCache, StreamFillsAMissingFile) {
    const std::string path = MakeSourceFile("film.avi", "content");
    TelecineFakeSource source(path, TelecineFakeSource::PullDown32(20));
    TLargeMemoryStream stream;
    std::string name;
    std::vector<int32_t> m, i;
    {
        TProcess24fpsAnalyzeData data(source, &stream, Cache());
        data.Analyze(0, 39, m, i);
        name = data.CacheFiles().at(0);
    }
    ASSERT_GT(stream.GetSize(), 2090);
    std::remove(name.c_str());
    source.reads = 0;
    std::vector<int32_t> m2, i2;
    TProcess24fpsAnalyzeData data(source, &stream, Cache());
    EXPECT_TRUE(FileExists(name));  // rewritten at creation from the stream
    data.Analyze(0, 39, m2, i2);
    EXPECT_EQ(source.reads, 0);
    EXPECT_EQ(m2, m);
}

TEST_F(TelecineCache, EmptyFolderMeansTheCurrentFolder) {
    const std::string path = MakeSourceFile("film.avi", "content");
    TelecineFakeSource source(path, TelecineFakeSource::PullDown32(10));
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
    std::string name;
    {
        TProcess24fpsAnalyzeData data(source, nullptr, "");
        std::vector<int32_t> m, i;
        data.Analyze(0, 19, m, i);
        name = data.CacheFiles().at(0);
    }
    const bool written = FileExists(dir_.File(name));
    std::filesystem::current_path(previous);
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_TRUE(written);
}

TEST_F(TelecineCache, HandBuiltCacheInTheFileLayoutLoads) {
    // Laid out byte by byte as the file format says: version, upper-case name in 2,048 bytes,
    // size, date, first and last frame, entry count, field order, content CRC, then the
    // interlace list and the motion list. The source file is missing: size 0, date 0 and the
    // CRC register as started.
    std::string bytes(1, char(6));
    std::string name = "FILM.AVI";
    name.resize(2048, '\0');
    bytes += name;
    auto put = [&](uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes += char((v >> (8 * i)) & 0xFF);
    };
    put(0, 8);             // size
    put(0, 8);             // date
    put(0, 8);             // first frame
    put(9, 8);             // last frame
    put(19, 4);            // entries
    put(1, 1);             // top field first
    put(0xFFFFFFFF, 4);    // content CRC
    for (int i = 0; i < 19; ++i) put(uint32_t(i == 4 ? -1 : 100 + i), 4);
    for (int i = 0; i < 19; ++i) put(uint32_t(200 + i), 4);
    ASSERT_EQ(bytes.size(), 2090u + 19 * 8);
    TLargeMemoryStream stream;
    stream.Write(bytes.data(), int32_t(bytes.size()));
    TelecineFakeSource source(dir_.File("missing/film.avi"), TelecineFakeSource::PullDown32(10));
    TProcess24fpsAnalyzeData data(source, &stream, Cache());
    EXPECT_EQ(data.GetInterlacePower(3), 103);
    EXPECT_EQ(data.GetInterlacePower(4), -1);
    EXPECT_EQ(data.GetMotionPower(18), 218);
    // Taken from the stream alone, so the cache file is written at once.
    EXPECT_TRUE(FileExists(data.CacheFiles().at(0)));
}

}  // namespace

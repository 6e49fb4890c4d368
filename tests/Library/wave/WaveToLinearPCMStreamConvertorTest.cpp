/*
 * Builds WAVE files in memory, puts a linear-PCM convertor over them and checks the bytes it
 * yields. A test loads a source stream, constructs the convertor on it, then reads or seeks the
 * result, which is a 20-byte header followed by whole frames of one size. Expected sizes and bytes
 * are worked out from the sample data, so a change of layout shows up here. The last test covers
 * sources for which the constructor throws.
 */
#include <gtest/gtest.h>

#include <random>

#include "Library/core/EncoderTypes.h"
#include "Library/stream/LargeMemoryStream.h"
#include "Library/wave/LinearPCMAudioEncoder.h"
#include "Library/wave/WaveToLinearPCMStreamConvertor.h"
#include "tests/Library/wave/WaveTestUtil.h"

using namespace wave_test;

namespace {

// Takes the size first, then rewinds, so the result does not depend on where earlier calls left
// the position. The check is an EXPECT because an ASSERT cannot be used in a function that returns
// a value; after a short read the tail of the buffer stays zero.
Bytes ReadAll(TLargeStream& s) {
    Bytes out(static_cast<size_t>(s.GetSize()));
    s.SetPosition(0);
    EXPECT_EQ(s.Read(out.data(), static_cast<int32_t>(out.size())),
              static_cast<int32_t>(out.size()));
    return out;
}

// The fixed seed gives the same bytes on each run, so a failure can be repeated.
Bytes RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

}  // namespace

TEST(WaveToLinearPCMStreamConvertorTest, SixteenBitStereoBecomesWholeFrames) {
    // 250 sample frames: three full linear-PCM frames and 10 sample frames of a fourth.
    const Bytes samples = RandomBytes(1000, 1);
    TLargeMemoryStream source;
    Load(source, WaveFile(PcmFormat(2, 48000, 16), samples));
    TWaveFileToLinearPCMStreamConvertor lpcm(source);
    // One frame holds 80 sample frames of 2 channels and 2 bytes, which is 320 bytes. 250 sample
    // frames round up to 4 frames, so the stream has 20 + 1280 = 1300 bytes.
    ASSERT_EQ(lpcm.GetSize(), 20 + 4 * 320);
    EXPECT_EQ(lpcm.BitsPerSample(), 16);

    const Bytes out = ReadAll(lpcm);
    EXPECT_TRUE(CheckLinearPCMStreamHeader(out.data(), out.size()));
    const TLinearPCMStreamHeader header = MakeLinearPCMStreamHeader(16, 48000, 2);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), out.begin()));
    for (size_t i = 0; i < 500; ++i) {  // little-endian in, big-endian out
        ASSERT_EQ(out[20 + 2 * i], samples[2 * i + 1]) << i;
        ASSERT_EQ(out[21 + 2 * i], samples[2 * i]) << i;
    }
    // The samples end at byte 1020. The other 280 bytes, 70 sample frames of 4 bytes, must be
    // silence.
    for (size_t i = 20 + 1000; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
    uint8_t more;
    EXPECT_EQ(lpcm.Read(&more, 1), 0);
}

TEST(WaveToLinearPCMStreamConvertorTest, RandomReadsGiveTheSameBytesAsAnOrderedRead) {
    // 96 kHz 24-bit stereo, 3.5 chunks of 256 frames: reads cross chunk borders both ways.
    const int32_t frames = 160 * 256 * 3 + 160 * 128 + 7;
    TLargeMemoryStream source;
    Load(source, WaveFile(ExtensibleFormat(2, 96000, 24, 24, 3), RandomBytes(frames * 6, 2)));
    TWaveFileToLinearPCMStreamConvertor lpcm(source);
    const Bytes ordered = ReadAll(lpcm);
    // A frame is 160 sample frames of 6 bytes, or 960 bytes. The 143367 source frames fill 896 of
    // them and leave 7 over, so the rounding up gives 897 and a size of 861140.
    EXPECT_EQ(lpcm.GetSize(), 20 + (frames + 159) / 160 * 960);

    std::mt19937 rng(3);
    for (int i = 0; i < 200; ++i) {
        const int64_t at = rng() % ordered.size();
        // Lengths run up to 299999 bytes, more than the 256 * 960 = 245760 bytes of a chunk, so
        // one read can span several chunks. Zero is possible too.
        const int32_t n = static_cast<int32_t>(rng() % 300000);
        Bytes got(n);
        ASSERT_EQ(lpcm.Seek(TLargeStream::kFromBeginning, at), at);
        const int32_t read = lpcm.Read(got.data(), n);
        // A read that reaches past the end must return just the bytes that remain.
        ASSERT_EQ(read, std::min<int64_t>(n, static_cast<int64_t>(ordered.size()) - at));
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + read, ordered.begin() + at)) << at;
    }
}

TEST(WaveToLinearPCMStreamConvertorTest, SampleWidthsChooseTheStreamBits) {
    const struct {
        const char* name;
        Bytes format;
        int bits;
        // For 20 bits the source bytes 50 34 12 form 0x123450, and the value sits in the upper 20
        // bits, so the stream carries 0x12345. AA CB ED is 0xEDCBAA, which is -0x123456 in 24
        // bits.
        int32_t sample;  // the first source sample as the stream's integer
        Bytes sourceBytes;
    } cases[] = {
        {"16 bits plain", PcmFormat(1, 48000, 16), 16, -2, {0xFE, 0xFF}},
        {"20 of 24 bits", ExtensibleFormat(1, 48000, 24, 20, 0), 20, 0x12345, {0x50, 0x34, 0x12}},
        {"24 of 24 bits", ExtensibleFormat(1, 48000, 24, 24, 0), 24, -0x123456, {0xAA, 0xCB, 0xED}},
        {"24 bits plain", PcmFormat(1, 48000, 24), 24, -0x123456, {0xAA, 0xCB, 0xED}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes samples = c.sourceBytes;
        samples.resize(c.sourceBytes.size() * 2, 0);  // a second, silent sample frame
        TLargeMemoryStream source;
        Load(source, WaveFile(c.format, samples));
        TWaveFileToLinearPCMStreamConvertor lpcm(source);
        EXPECT_EQ(lpcm.BitsPerSample(), c.bits);
        const Bytes out = ReadAll(lpcm);
        EXPECT_EQ(out[12], c.bits);
        // Two source samples still make a whole frame of 80 samples: 160, 200 or 240 bytes for 16,
        // 20 and 24 bits.
        ASSERT_EQ(out.size(), 20u + 80 * c.bits / 8);
        int32_t back[2];
        // Two samples are unpacked together because a single 20-bit sample does not end on a byte
        // boundary, while a pair takes exactly 5 bytes.
        ASSERT_EQ(UnpackLinearPCMSamples(out.data() + 20, 2 * c.bits / 8, 1, c.bits, back), 2);
        EXPECT_EQ(back[0], c.sample);
        EXPECT_EQ(back[1], 0);
    }
}

TEST(WaveToLinearPCMStreamConvertorTest, SeekIsClampedToTheStream) {
    TLargeMemoryStream source;
    Load(source, WaveFile(PcmFormat(2, 48000, 16), RandomBytes(1000, 4)));
    TWaveFileToLinearPCMStreamConvertor lpcm(source);
    EXPECT_EQ(lpcm.Seek(TLargeStream::kFromEnd, 0), 20 + 4 * 320);
    EXPECT_EQ(lpcm.Seek(TLargeStream::kFromEnd, 10), 20 + 4 * 320);
    // Relative to the position the clamped seek above left at the end, so the order of these calls
    // matters: 1300 - 30 = 1270.
    EXPECT_EQ(lpcm.Seek(TLargeStream::kFromCurrent, -30), 20 + 4 * 320 - 30);
    EXPECT_EQ(lpcm.Seek(TLargeStream::kFromBeginning, -5), 0);
    EXPECT_THROW(lpcm.Seek(3, 0), EAbstractError);
    EXPECT_EQ(lpcm.Write("x", 1), 0);
    EXPECT_THROW(lpcm.SetSize(5), ELargeStreamError);
}

TEST(WaveToLinearPCMStreamConvertorTest, SourcesItCannotCarry) {
    // The format is checked on construction, before a read. Channel positions count as well as the
    // number of channels: stereo with mask 3 is accepted in the random-read test, but mask 0x30 is
    // refused here.
    const struct {
        const char* name;
        Bytes format;
        uint32_t code;
    } cases[] = {
        {"8 bits", PcmFormat(2, 48000, 8), 0xD061303D},
        {"float", ExtensibleFormat(2, 48000, 32, 32, 3, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT),
         0xD061303B},
        {"32-bit integer", PcmFormat(2, 48000, 32), 0xD061303B},
        {"12 of 16 bits", ExtensibleFormat(2, 48000, 16, 12, 3), 0xD061303B},
        {"44.1 kHz", PcmFormat(2, 44100, 16), 0xD061302F},
        {"three channels", PcmFormat(3, 48000, 16), 0xD061302E},
        {"mono with a centre position", ExtensibleFormat(1, 48000, 16, 16, 4), 0xD061302E},
        {"stereo of other positions", ExtensibleFormat(2, 48000, 16, 16, 0x30), 0xD061302E},
        {"no channels", PcmFormat(0, 48000, 16), 0xD061303B},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLargeMemoryStream source;
        Load(source, WaveFile(c.format, RandomBytes(960, 5)));
        try {
            TWaveFileToLinearPCMStreamConvertor lpcm(source);
            ADD_FAILURE() << "no exception";
        } catch (const ELinearPCMAudioEncoderError& e) {
            EXPECT_EQ(e.ErrorCode(), c.code);
            if (c.code == 0xD061303D) {
                EXPECT_NE(std::string(e.what()).find("8-bit"), std::string::npos) << e.what();
            }
        }
    }
    TLargeMemoryStream notWave;
    Load(notWave, Bytes(64, 0));
    // The braces matter: with parentheses the statement would declare a new variable called
    // notWave instead of converting the stream.
    EXPECT_THROW(TWaveFileToLinearPCMStreamConvertor{notWave}, EWaveFileError);
}

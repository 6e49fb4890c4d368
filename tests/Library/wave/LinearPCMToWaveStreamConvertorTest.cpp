/*
 * Checks the conversion of a linear-PCM stream into a WAVE file. The helpers pack samples behind a
 * stream header and write them to the convertor in uneven pieces; the convertor writes to a memory
 * stream, which TWaveFileReader then parses. A short stream is converted only when the convertor
 * is destroyed, so the tests that read the result close the convertor's scope first. The last test
 * also runs the opposite convertor and compares whole files.
 */
#include <gtest/gtest.h>

#include <random>

#include "Library/stream/LargeMemoryStream.h"
#include "Library/wave/LinearPCMToWaveStreamConvertor.h"
#include "Library/wave/WaveFileReader.h"
#include "Library/wave/WaveToLinearPCMStreamConvertor.h"
#include "tests/Library/wave/WaveTestUtil.h"

using namespace wave_test;

namespace {

// Returns header and packed samples as one byte string. Packing keeps whole pairs of sample frames
// only, so callers pass an even number of frames if every sample is to survive. The buffer has
// room for three bytes a sample, and just the n bytes really packed are appended.
Bytes LinearPCMStream(int bits, uint32_t rate, int channels, const std::vector<int32_t>& samples) {
    const TLinearPCMStreamHeader h =
        MakeLinearPCMStreamHeader(static_cast<uint8_t>(bits), rate, static_cast<uint8_t>(channels));
    Bytes out(h.begin(), h.end());
    Bytes packed(samples.size() * 3);
    const int32_t n =
        PackLinearPCMSamples(samples.data(), static_cast<int32_t>(samples.size()) / channels,
                             channels, bits, packed.data());
    out.insert(out.end(), packed.begin(), packed.begin() + n);
    return out;
}

// Draws from the full signed range of the depth, -32768 to 32767 for 16 bits. The fixed seed gives
// the same samples on every run, so a failure can be repeated.
std::vector<int32_t> RandomSamples(size_t n, int bits, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> dist(-(1 << (bits - 1)), (1 << (bits - 1)) - 1);
    std::vector<int32_t> s(n);
    for (auto& x : s) x = dist(rng);
    return s;
}

// Feeds the stream in pieces of varying size.
void Feed(TLinearPCMStreamToWaveFileConvertor& conv, const Bytes& stream, unsigned seed) {
    std::mt19937 rng(seed);
    size_t at = 0;
    while (at < stream.size()) {
        // Pieces are 1 to 5000 bytes long, so the loop always advances, and piece borders can fall
        // inside the header, a sample or a pair.
        const size_t n = std::min<size_t>(stream.size() - at, 1 + rng() % 5000);
        // A failed ASSERT leaves this helper only; the calling test goes on with a stream that was
        // fed in part.
        ASSERT_EQ(conv.Write(stream.data() + at, static_cast<int32_t>(n)), static_cast<int32_t>(n));
        at += n;
    }
}

}  // namespace

TEST(LinearPCMToWaveStreamConvertorTest, SixteenBitStereoGetsAPlainFormat) {
    // 300 blocks of 80 stereo sample frames plus 6 more: the stream does not end on a full block,
    // yet the even 6 still makes whole pairs, so nothing may be lost.
    const auto samples = RandomSamples(2 * 80 * 300 + 2 * 6, 16, 1);
    const Bytes stream = LinearPCMStream(16, 48000, 2, samples);
    TLargeMemoryStream target;
    {
        TLinearPCMStreamToWaveFileConvertor conv(target);
        Feed(conv, stream, 2);
        // The size counts the bytes taken in, header included, not those written to the target.
        // The convertor can only be written to: a seek fails with -1 and a read gives 0 bytes.
        EXPECT_EQ(conv.GetSize(), static_cast<int64_t>(stream.size()));
        EXPECT_EQ(conv.Seek(0, 0), -1);
        uint8_t b;
        EXPECT_EQ(conv.Read(&b, 1), 0);
    }
    // The reader parses from the current position, so the target has to be rewound after writing.
    target.SetPosition(0);
    TWaveFileReader reader(target);
    EXPECT_EQ(Bytes(reader.Format(), reader.Format() + reader.FormatSize()),
              PcmFormat(2, 48000, 16));
    ASSERT_EQ(reader.DataSize(), static_cast<int64_t>(samples.size() * 2));
    Bytes data(samples.size() * 2);
    reader.ReadData(data.data(), static_cast<int32_t>(data.size()), 0);
    for (size_t i = 0; i < samples.size(); ++i) {
        // WAVE data is little-endian, so the bytes FE FF join to 0xFFFE, which the cast turns into
        // -2.
        ASSERT_EQ(static_cast<int16_t>(data[2 * i] | (data[2 * i + 1] << 8)), samples[i]) << i;
    }
}

TEST(LinearPCMToWaveStreamConvertorTest, TwentyAndTwentyFourBitsGetExtensibleFormats) {
    for (const int bits : {20, 24}) {
        for (const int channels : {1, 2}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, " << channels << " channels");
            const auto samples = RandomSamples(channels * 160 * 300, bits, bits + channels);
            TLargeMemoryStream target;
            {
                TLinearPCMStreamToWaveFileConvertor conv(target);
                Feed(conv, LinearPCMStream(bits, 96000, channels, samples), 3);
            }
            target.SetPosition(0);
            TWaveFileReader reader(target);
            // Both depths use 24-bit containers, with the true depth in the valid bits. Stereo
            // carries mask 3 (bits 1 and 2), mono carries 0.
            EXPECT_EQ(Bytes(reader.Format(), reader.Format() + reader.FormatSize()),
                      ExtensibleFormat(channels, 96000, 24, bits, channels == 2 ? 3 : 0));
            ASSERT_EQ(reader.DataSize(), static_cast<int64_t>(samples.size() * 3));
            Bytes data(samples.size() * 3);
            reader.ReadData(data.data(), static_cast<int32_t>(data.size()), 0);
            for (size_t i = 0; i < samples.size(); ++i) {
                // Joins three little-endian bytes, then shifts up and down by 8 to copy bit 23
                // into the top byte: 00 00 80 gives 0x800000 and ends as -8388608.
                const int32_t v =
                    static_cast<int32_t>((data[3 * i] | (data[3 * i + 1] << 8) |
                                          (static_cast<uint32_t>(data[3 * i + 2]) << 16))
                                         << 8) >>
                    8;
                // A 20-bit sample fills the upper bits of its container, so 0x12345 is stored as
                // 0x123450. The lower four bits must stay zero.
                ASSERT_EQ(bits == 20 ? v >> 4 : v, samples[i]) << i;
                if (bits == 20) {
                    ASSERT_EQ(v & 0xF, 0);
                }
            }
        }
    }
}

TEST(LinearPCMToWaveStreamConvertorTest, ShortStreamsAreConvertedOnDestruction) {
    // 20 header bytes and 400 sample bytes: less than the 1024 bytes gathered for the header;
    // three trailing bytes of an unfinished pair are dropped.
    const auto samples = RandomSamples(200, 16, 9);
    Bytes stream = LinearPCMStream(16, 48000, 2, samples);
    stream.insert(stream.end(), {1, 2, 3});
    TLargeMemoryStream target;
    {
        TLinearPCMStreamToWaveFileConvertor conv(target);
        conv.Write(stream.data(), static_cast<int32_t>(stream.size()));
        // Nothing may reach the target before the destructor runs, as the stream is still shorter
        // than what the convertor gathers first.
        EXPECT_EQ(target.GetSize(), 0);
    }
    target.SetPosition(0);
    TWaveFileReader reader(target);
    EXPECT_EQ(reader.DataSize(), 400);
}

TEST(LinearPCMToWaveStreamConvertorTest, StreamsWithoutAUsableHeaderAreRefused) {
    // 1200 samples make 2400 bytes, more than the 1024 gathered for the header, so the refusal
    // comes from Write and not from the destructor.
    Bytes badMagicBytes = LinearPCMStream(16, 48000, 2, RandomSamples(1200, 16, 4));
    badMagicBytes[0] = 'X';
    const Bytes& badMagic = badMagicBytes;
    const Bytes threeChannels = [] {
        Bytes s = LinearPCMStream(16, 48000, 2, RandomSamples(1200, 16, 5));
        // Byte 17 of the stream header is the channel count.
        s[17] = 3;
        return s;
    }();
    for (const Bytes* stream : {&badMagic, &threeChannels}) {
        TLargeMemoryStream target;
        TLinearPCMStreamToWaveFileConvertor conv(target);
        try {
            conv.Write(stream->data(), static_cast<int32_t>(stream->size()));
            ADD_FAILURE() << "no exception";
        } catch (const EMPEGSystemEncoderError& e) {
            // A wrong signature and a wrong channel count raise the same error code.
            EXPECT_EQ(e.ErrorCode(), 0xD061303Bu);
        }
        // Later writes are refused the same way (and do not wait for room that never comes).
        EXPECT_THROW(conv.Write(stream->data(), 10), EMPEGSystemEncoderError);
        EXPECT_EQ(target.GetSize(), 0);
    }
    // Too short for a header: destruction writes nothing and raises nothing.
    TLargeMemoryStream target;
    { TLinearPCMStreamToWaveFileConvertor(target).Write("VDRS", 4); }
    // The temporary convertor is destroyed at the end of its own statement, so this looks at the
    // target after the destructor has run.
    EXPECT_EQ(target.GetSize(), 0);
}

// WAVE -> linear PCM -> WAVE keeps every sample and the length of the source.
TEST(LinearPCMToWaveStreamConvertorTest, RoundTripThroughLinearPCM) {
    const struct {
        // bytesPerFrame is channels times container bytes; the 20-bit case takes 3 because its
        // container has 24 bits.
        const char* name;
        Bytes format;
        int bytesPerFrame;
    } cases[] = {
        {"16-bit stereo", PcmFormat(2, 48000, 16), 4},
        {"16-bit mono", PcmFormat(1, 96000, 16), 2},
        {"24-bit stereo", ExtensibleFormat(2, 48000, 24, 24, 3), 6},
        {"20-bit mono", ExtensibleFormat(1, 96000, 24, 20, 0), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 80000 is 1000 blocks of 80 at 48000 Hz and 500 blocks of 160 at 96000 Hz.
        const int frames = 80 * 1000;  // whole linear-PCM frames at either rate
        std::mt19937 rng(11);
        Bytes samples(frames * c.bytesPerFrame);
        for (size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<uint8_t>(rng());
            // Three bytes a frame picks out the 20-bit mono case alone. The first byte of each
            // sample is its lowest, and its low four bits have no place in a 20-bit stream, so
            // they must be zero for the files to match.
            if (c.bytesPerFrame == 3 && i % 3 == 0) samples[i] &= 0xF0;  // 20 valid bits
        }
        TLargeMemoryStream source;
        const Bytes wave = WaveFile(c.format, samples);
        source.WriteBuffer(wave.data(), static_cast<int32_t>(wave.size()));
        source.SetPosition(0);
        TWaveFileToLinearPCMStreamConvertor lpcm(source);
        TLargeMemoryStream target;
        {
            TLinearPCMStreamToWaveFileConvertor back(target);
            back.CopyFrom(lpcm, -1);
        }
        // Whole files are compared, so the format block must come back too: plain for 16 bits,
        // extensible with the same mask and valid bits for the others.
        EXPECT_EQ(StreamBytes(target), wave);
    }
}

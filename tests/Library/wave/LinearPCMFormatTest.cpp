/*
 * Checks the linear-PCM stream header and sample packing against bytes written out by hand, then
 * checks that unpacking undoes packing. The hand-written tables fix the layout itself, which a
 * round trip cannot do because matching mistakes in both directions would cancel out. Samples are
 * 32-bit signed integers, interleaved by channel, and are packed in pairs of sample frames.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Library/core/EncoderTypes.h"
#include "Library/wave/LinearPCMFormat.h"

TEST(LinearPCMFormatTest, HeaderFieldsAndTheirPlaces) {
    const TLinearPCMStreamHeader h = MakeLinearPCMStreamHeader(16, 48000, 2);
    // Multi-byte fields are little-endian: the header size 20 is stored as 20, 0 and the rate
    // 48000 = 0xBB80 as 0x80, 0xBB, 0, 0. Without the last two arguments the flags become 0 and
    // the dynamic range 0x80.
    const TLinearPCMStreamHeader expected = {'V', 'D', 'R', 'S',  'L',  'P', 'C', 'M', 2, 0,
                                             20,  0,   16,  0x80, 0xBB, 0,   0,   2,   0, 0x80};
    EXPECT_EQ(h, expected);
    EXPECT_TRUE(CheckLinearPCMStreamHeader(h.data(), h.size()));

    // Values that differ from the defaults show that the last two arguments reach Flags and
    // DynamicRange, in that order.
    const TLinearPCMStreamHeader h2 = MakeLinearPCMStreamHeader(24, 96000, 1, 1, 0x33);
    const TLinearPCMStreamInfo info = ReadLinearPCMStreamHeader(h2.data());
    EXPECT_EQ(info.HeaderSize, 20);
    EXPECT_EQ(info.BitsPerSample, 24);
    EXPECT_EQ(info.SampleRate, 96000u);
    EXPECT_EQ(info.Channels, 1);
    EXPECT_EQ(info.Flags, 1);
    EXPECT_EQ(info.DynamicRange, 0x33);
    EXPECT_TRUE(CheckLinearPCMStreamHeader(h2.data(), h2.size()));
}

TEST(LinearPCMFormatTest, FrameSizes) {
    // Both rates give 600 frames a second: 48000 / 80 and 96000 / 160.
    EXPECT_EQ(LinearPCMFrameSampleFrames(48000), 80);
    EXPECT_EQ(LinearPCMFrameSampleFrames(96000), 160);
    // Bytes are sample frames * channels * bits / 8, so 80 * 2 * 16 / 8 = 320, while 20-bit mono
    // gives 80 * 20 / 8 = 200.
    EXPECT_EQ(LinearPCMFrameBytes(48000, 16, 2), 320);
    EXPECT_EQ(LinearPCMFrameBytes(96000, 24, 2), 960);
    EXPECT_EQ(LinearPCMFrameBytes(48000, 20, 1), 200);
}

TEST(LinearPCMFormatTest, SamplePairLayouts) {
    // 16 bits: big-endian samples in order.
    {
        // Negative samples are stored in two's complement: -2 becomes FF FE and -32768 becomes 80
        // 00.
        const int32_t s[] = {0x1234, -2, 0x7FFF, -32768};
        uint8_t out[8];
        ASSERT_EQ(PackLinearPCMSamples(s, 2, 2, 16, out), 8);
        const uint8_t expected[] = {0x12, 0x34, 0xFF, 0xFE, 0x7F, 0xFF, 0x80, 0x00};
        EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(expected, expected + 8));
    }
    // 20 bits, stereo: top 16 bits of A B C D, then (A.low << 4 | B.low), (C.low << 4 | D.low).
    {
        // The low nibbles are 5, F, A and 0, which join into the last two bytes 0x5F and 0xA0.
        const int32_t s[] = {0x12345, -1 /* 0xFFFFF */, 0x6789A, -524288 /* 0x80000 */};
        uint8_t out[10];
        ASSERT_EQ(PackLinearPCMSamples(s, 2, 2, 20, out), 10);
        const uint8_t expected[] = {0x12, 0x34, 0xFF, 0xFF, 0x67, 0x89, 0x80, 0x00, 0x5F, 0xA0};
        EXPECT_EQ(std::vector<uint8_t>(out, out + 10),
                  std::vector<uint8_t>(expected, expected + 10));
    }
    // 20 bits, mono: A, C, then A.low << 4 | C.low.
    {
        const int32_t s[] = {0x12345, 0x6789A};
        uint8_t out[5];
        ASSERT_EQ(PackLinearPCMSamples(s, 2, 1, 20, out), 5);
        const uint8_t expected[] = {0x12, 0x34, 0x67, 0x89, 0x5A};
        EXPECT_EQ(std::vector<uint8_t>(out, out + 5), std::vector<uint8_t>(expected, expected + 5));
    }
    // 24 bits, stereo: top 16 bits of all four, then the low bytes in the same order.
    {
        // The low bytes are 56, FF, BC and 00; the eight bytes before them are big-endian, as with
        // 16 bits.
        const int32_t s[] = {0x123456, -1, 0x789ABC, -8388608};
        uint8_t out[12];
        ASSERT_EQ(PackLinearPCMSamples(s, 2, 2, 24, out), 12);
        const uint8_t expected[] = {0x12, 0x34, 0xFF, 0xFF, 0x78, 0x9A,
                                    0x80, 0x00, 0x56, 0xFF, 0xBC, 0x00};
        EXPECT_EQ(std::vector<uint8_t>(out, out + 12),
                  std::vector<uint8_t>(expected, expected + 12));
    }
}

TEST(LinearPCMFormatTest, WholePairsOnly) {
    const int32_t s[] = {1, 2, 3, 4, 5, 6};
    uint8_t out[16] = {};
    EXPECT_EQ(PackLinearPCMSamples(s, 3, 2, 16, out), 8);  // the odd third frame is left out
    // The filler 9 shows where unpacking stops: one stereo pair is four samples, so back[3] is
    // written and back[4] is not.
    int32_t back[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(UnpackLinearPCMSamples(out, 11, 2, 16, back), 2);  // 3 trailing bytes ignored
    EXPECT_EQ(back[3], 4);
    EXPECT_EQ(back[4], 9);
}

TEST(LinearPCMFormatTest, PackAndUnpackRoundTrip) {
    std::mt19937 rng(7);
    for (const int bits : {16, 20, 24}) {
        for (const int channels : {1, 2, 3, 6}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, " << channels << " channels");
            // An even count, so that no sample frame is lost to the whole-pairs rule and the sizes
            // below come out exact.
            const int frames = 160;
            std::uniform_int_distribution<int32_t> dist(-(1 << (bits - 1)), (1 << (bits - 1)) - 1);
            std::vector<int32_t> samples(frames * channels);
            for (auto& s : samples) s = dist(rng);
            // Both ends of the range are forced in, since random values may miss them and they
            // show up wrong sign extension.
            samples[0] = -(1 << (bits - 1));
            samples[1] = (1 << (bits - 1)) - 1;
            // Three bytes a sample is the need of the widest depth, 24 bits; the other depths
            // leave the tail unused.
            std::vector<uint8_t> packed(frames * channels * 3);
            const int32_t bytes =
                PackLinearPCMSamples(samples.data(), frames, channels, bits, packed.data());
            ASSERT_EQ(bytes, frames * channels * bits / 8);
            // The filler lies outside the range of even a 24-bit sample, so an element that was
            // not written cannot pass for a correct one.
            std::vector<int32_t> back(samples.size(), 0x55555555);
            ASSERT_EQ(UnpackLinearPCMSamples(packed.data(), bytes, channels, bits, back.data()),
                      frames);
            EXPECT_EQ(back, samples);
        }
    }
}

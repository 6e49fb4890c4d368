/*
 * Checks the conversions between packed little-endian samples and int32_t values against byte
 * tables worked out by hand. One test reads samples, one writes them with limiting, and the last
 * covers float output. Both functions return the number of packed bytes read or written, which the
 * tests check along with the values.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Library/wave/WaveSampleTypes.h"

using Bytes = std::vector<uint8_t>;

TEST(WaveSampleTypesTest, WaveBytesToInt32) {
    // A 20-bit sample fills the upper bits of its three bytes: 5F 34 12 is 0x12345F, and dropping
    // the low four bits gives 0x12345.
    const struct {
        const char* name;
        int32_t type;
        Bytes in;
        std::vector<int32_t> out;
    } cases[] = {
        {"8-bit unsigned", wave_sample::kUInt8, {0, 128, 255}, {-128, 0, 127}},
        {"16-bit", wave_sample::kInt16, {0x00, 0x80, 0xFF, 0x7F, 0xFE, 0xFF}, {-32768, 32767, -2}},
        {"20 bits in 24",
         wave_sample::kInt20In24,
         {0x5F, 0x34, 0x12, 0x00, 0x00, 0x80},
         {0x12345, -524288}},
        {"24-bit",
         wave_sample::kInt24,
         {0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80},
         {0x123456, -1, -8388608}},
        {"32-bit",
         wave_sample::kInt32,
         {0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00, 0x80},
         {0x12345678, INT32_MIN}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The filler 7 is in none of the expected results, so an entry left unwritten shows.
        std::vector<int32_t> out(c.out.size(), 7);
        EXPECT_EQ(
            WaveSamplesToInt32(c.type, c.in.data(), static_cast<int32_t>(c.out.size()), out.data()),
            static_cast<int32_t>(c.in.size()));
        EXPECT_EQ(out, c.out);
    }
}

TEST(WaveSampleTypesTest, Int32ToWaveBytesLimitsToTheWidth) {
    // Values are limited before they are packed: 1 << 20 becomes 0x7FFFF in 20 bits, then 0x7FFFF0
    // in the file.
    const struct {
        const char* name;
        int32_t type;
        std::vector<int32_t> in;
        Bytes out;
    } cases[] = {
        {"8-bit unsigned", wave_sample::kUInt8, {-200, -128, 0, 127, 300}, {0, 0, 128, 255, 255}},
        {"16-bit", wave_sample::kInt16, {40000, -40000, -2}, {0xFF, 0x7F, 0x00, 0x80, 0xFE, 0xFF}},
        {"20 bits in 24",
         wave_sample::kInt20In24,
         {0x12345, 1 << 20, -(1 << 20)},
         {0x50, 0x34, 0x12, 0xF0, 0xFF, 0x7F, 0x00, 0x00, 0x80}},
        {"24-bit",
         wave_sample::kInt24,
         {1 << 24, -(1 << 24), -1},
         {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF}},
        {"32-bit", wave_sample::kInt32, {0x12345678}, {0x78, 0x56, 0x34, 0x12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(c.out.size(), 0xAA);
        // The source width of 16 must not scale integer output: 0x12345678 comes out unchanged.
        EXPECT_EQ(Int32ToWaveSamples(c.type, c.in.data(), static_cast<int32_t>(c.in.size()),
                                     out.data(), 16),
                  static_cast<int32_t>(c.out.size()));
        EXPECT_EQ(out, c.out);
    }
}

TEST(WaveSampleTypesTest, FloatOutputIsScaledByTheSourceWidth) {
    const int32_t in[] = {16384, -8388608, 0};
    uint8_t out[12];
    // A 16-bit source is divided by 32768, so 16384 gives 0.5. The second call divides by 8388608
    // for 24 bits and turns -8388608 into -1.
    ASSERT_EQ(Int32ToWaveSamples(wave_sample::kFloat32, in, 2, out, 16), 8);
    ASSERT_EQ(Int32ToWaveSamples(wave_sample::kFloat32, in + 1, 1, out + 8, 24), 4);
    float f[3];
    std::memcpy(f, out, sizeof(f));
    EXPECT_EQ(f[0], 0.5f);
    EXPECT_EQ(f[1], -256.0f);  // a 24-bit value read with the 16-bit scale is not limited
    EXPECT_EQ(f[2], -1.0f);
}

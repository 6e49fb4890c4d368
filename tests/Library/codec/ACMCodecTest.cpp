// The ACM encoder and decoder: pass-through of equal formats, conversion that reads each source
// block once going forward and restarts before a jump back, silence past a short source, the
// format texts and the chooser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "Library/codec/ACMDecoder.h"
#include "Library/codec/ACMEncoder.h"
#include "platform/acm/AcmFormat.h"

namespace {

// Exercises the ACM encoder and decoder through callbacks that live in the tests. The encoder
// pushes converted blocks into OnData, which collects them, while the decoder pulls its source
// through OnRead, so a test sees which blocks are asked for and decides how much the source holds.
// The decoder tests on compressed input get their bytes from the encoder first, so a broken
// encoder shows up there too. The chooser test installs a global window hook and has to put it
// back to null.
constexpr uint32_t kRate = 44100;

// Interleaved 16-bit stereo with the same value in both channels, hence two elements per frame. A
// step of 0.05 radians gives a period of about 126 frames, and the peak of 9000 stays well inside
// the int16_t range.
std::vector<int16_t> Sine(int64_t frames) {
    std::vector<int16_t> pcm(size_t(frames) * 2);
    for (int64_t i = 0; i < frames; ++i)
        pcm[size_t(2 * i)] = pcm[size_t(2 * i + 1)] = int16_t(9000 * std::sin(i * 0.05));
    return pcm;
}

// IMA ADPCM bytes of `frames` stereo frames, made by the encoder.
std::vector<uint8_t> ImaBytes(int64_t frames, std::vector<uint8_t>& format) {
    // Handed back through the parameter because the decoder must be opened with the same block
    // align and byte rate that the bytes were made with.
    format = MakeACMEncoderFormat(0x11, 2, kRate);
    TACMEncoder e(MakeACMEncoderFormat(1, 2, kRate), 0, format);
    std::vector<uint8_t> bytes;
    e.OnData = [&](int64_t n, const void* data, uint32_t block, int64_t) {
        const auto* p = static_cast<const uint8_t*>(data);
        // n counts blocks, not bytes, so the byte length is n times the block size.
        bytes.insert(bytes.end(), p, p + n * block);
    };
    const auto pcm = Sine(frames);
    e.Write(pcm.data(), frames);
    // Has to run before the return: the input need not end on a block boundary, and frames still
    // held by the encoder would be missing from the bytes.
    e.Flush();
    return bytes;
}

TEST(ACMEncoder, EqualFormatsPassThrough) {
    const auto pcm = MakeACMEncoderFormat(1, 2, kRate);
    TACMEncoder e(pcm, 0, pcm);
    std::vector<int64_t> writes;
    e.OnData = [&](int64_t n, const void*, uint32_t block, int64_t position) {
        EXPECT_EQ(block, 4u);
        // The push comes after this check, so size() is the number of earlier calls: position 0 on
        // the first and 100 on the second, counted in frames.
        EXPECT_EQ(position, int64_t(writes.size()) * 100);
        writes.push_back(n);
    };
    const auto data = Sine(100);
    e.Write(data.data(), 100);
    e.Write(data.data(), 100);
    // A null source must not reach the callback; the list below has just the two real writes.
    e.Write(nullptr, 100);
    EXPECT_EQ(writes, (std::vector<int64_t>{100, 100}));
}

// The texts cut the bit rate down to whole kBit/s: A-law has 8 bits per sample, so 44100 * 2 * 8 =
// 705600 bit/s reads as 705.
TEST(ACMEncoder, FormatsAndTexts) {
    const struct {
        uint16_t tag;
        const char* text;
    } cases[] = {{1, "PCM, 44.100 kHz, 16 Bit, Stereo"},
                 {6, "CCITT A-Law, 705 kBit/s, 44.100 kHz, Stereo"},
                 {0x55, "MPEG Layer-3, 128 kBit/s, 44.100 kHz, Stereo"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        const auto f = MakeACMEncoderFormat(c.tag, 2, kRate);
        ASSERT_FALSE(f.empty());
        EXPECT_EQ(GetWaveFormatText(f), c.text);
        EXPECT_EQ(GetACMFormatBufferSize(f), 50u);
    }
    // An unknown tag is reported by an empty vector, not by an exception.
    EXPECT_TRUE(MakeACMEncoderFormat(0x1234, 2, kRate).empty());
}

TEST(ACMDecoder, ForwardReadsConvertEachBlockOnceAndJumpsBackRestart) {
    std::vector<uint8_t> format;
    const std::vector<uint8_t> source = ImaBytes(kRate * 3, format);
    TACMDecoder d(format, int64_t(source.size()));
    // Bytes 12 and 13 of a WAVEFORMATEX are the block align, low byte first.
    const uint32_t align = uint32_t(format[12] | format[13] << 8);
    std::vector<int64_t> firstBlocks;
    d.OnRead = [&](int64_t blocks, uint32_t a, void* buffer, int64_t index) -> int64_t {
        EXPECT_EQ(a, align);
        // One entry per request, so the length of the list tells how often the decoder went back
        // to the source.
        firstBlocks.push_back(index);
        const int64_t n = std::min<int64_t>(blocks, int64_t(source.size() / a) - index);
        std::memcpy(buffer, source.data() + index * a, size_t(n * a));
        return n;
    };
    std::vector<uint8_t> buffer(1000 * 4);
    int64_t got = 0;
    ASSERT_TRUE(d.ReadSamples(buffer.data(), int32_t(buffer.size()), got, 1000, 0));
    EXPECT_EQ(got, 1000);
    ASSERT_TRUE(d.ReadSamples(buffer.data(), int32_t(buffer.size()), got, 1000, 1000));
    // Still one request: the blocks fetched for frames 0 to 999 also covered 1000 to 1999. A
    // second entry here would mean that a straight read restarts or fetches in smaller portions.
    EXPECT_EQ(firstBlocks, (std::vector<int64_t>{0}));
    // Far ahead: conversion restarts 0.4 s before the target, at a whole block.
    ASSERT_TRUE(d.ReadSamples(buffer.data(), int32_t(buffer.size()), got, 1000, 2 * kRate));
    ASSERT_EQ(firstBlocks.size(), 2u);
    // The target is frame 88200 and 0.4 s is 17640 frames, so conversion starts near frame 70560,
    // far beyond block 0.
    EXPECT_GT(firstBlocks[1], 0);
    // 500 lies before that window: restarts 0.4 s earlier, which is block 0.
    ASSERT_TRUE(d.ReadSamples(buffer.data(), int32_t(buffer.size()), got, 1000, 500));
    // 500 - 17640 is negative, so the start is held at the first block.
    EXPECT_EQ(firstBlocks.back(), 0);
    EXPECT_EQ(firstBlocks.size(), 3u);
}

TEST(ACMDecoder, ShortSourceEndsInSilence) {
    std::vector<uint8_t> format;
    const std::vector<uint8_t> source = ImaBytes(kRate, format);
    const uint32_t align = uint32_t(format[12] | format[13] << 8);
    // A stated byte rate of half the real one makes the total twice what the source holds.
    uint32_t avg;
    // The average byte rate is the four bytes at offset 8; memcpy avoids an unaligned access into
    // the byte vector.
    std::memcpy(&avg, &format[8], 4);
    avg /= 2;
    std::memcpy(&format[8], &avg, 4);
    TACMDecoder d(format, int64_t(source.size()));
    d.OnRead = [&](int64_t blocks, uint32_t, void* buffer, int64_t index) -> int64_t {
        // The decoder believes in twice the data and may ask for blocks past the end. The
        // difference is then negative, and without the lower bound of 0 it would turn into a huge
        // size_t in the memcpy.
        const int64_t n =
            std::max<int64_t>(0, std::min<int64_t>(blocks, int64_t(source.size() / align) - index));
        std::memcpy(buffer, source.data() + index * align, size_t(n * align));
        return n;
    };
    // One second of sound at half the byte rate counts as about two, 88200 frames; the bound of
    // 83790 leaves room for rounding to whole blocks.
    ASSERT_GT(d.TotalSamples(), int64_t(kRate) * 19 / 10);
    std::vector<uint8_t> buffer(4096 * 4);
    int64_t at = 0, got = 0;
    bool silentTail = true;
    while (at < d.TotalSamples()) {
        // A non-zero fill, so that zeros found afterwards were written by the decoder and are not
        // left from before.
        std::fill(buffer.begin(), buffer.end(), 0xAA);
        ASSERT_TRUE(d.ReadSamples(buffer.data(), int32_t(buffer.size()), got, 4096, at)) << at;
        // The real sound ends near frame 44100, and the padded last block may run on a little.
        // Silence is demanded only from one buffer length later.
        if (at >= int64_t(kRate) + 4096)
            silentTail &= std::all_of(buffer.begin(), buffer.begin() + got * 4,
                                      [](uint8_t b) { return b == 0; });
        at += got;
    }
    EXPECT_EQ(at, d.TotalSamples());
    EXPECT_TRUE(silentTail);
    // The total is an exclusive end: a read starting there fails, whereas reads below it succeed
    // even where the source has run dry.
    EXPECT_FALSE(d.ReadSamples(buffer.data(), int32_t(buffer.size()), got, 10, d.TotalSamples()));
}

// PCM at another rate, depth and channel count through the manager's PCM conversion: a read
// far ahead restarts conversion (on the instant where source and output frames meet) and gives
// the very frames a straight read gives.
TEST(ACMDecoder, PcmConversionServesAnyPosition) {
    const struct {
        const char* name;
        uint32_t rate;
        uint16_t bits, channels;
    } cases[] = {{"44.1 to 48 kHz", 48000, 16, 2},
                 {"to 8-bit mono", kRate, 8, 1},
                 {"to 22.05 kHz 8-bit", 22050, 8, 2}};
    const std::vector<int16_t> source = Sine(kRate * 3);
    const std::vector<uint8_t> sourceFormat = MakeACMEncoderFormat(1, 2, kRate);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> dest = MakeACMEncoderFormat(1, c.channels, c.rate);
        const uint16_t block = uint16_t(c.channels * c.bits / 8);
        // MakeACMEncoderFormat takes no bit depth, so width, block align and byte rate are patched
        // together; they must agree. For 8-bit mono the block is 1 * 8 / 8 = 1 byte and the rate
        // 44100 bytes per second.
        dest[14] = uint8_t(c.bits);
        dest[12] = uint8_t(block);
        const uint32_t avg = c.rate * block;
        std::memcpy(&dest[8], &avg, 4);
        auto make = [&] {
            auto d = std::make_unique<TACMDecoder>(sourceFormat, int64_t(source.size() * 2), dest);
            d->OnRead = [&](int64_t blocks, uint32_t a, void* buffer, int64_t index) -> int64_t {
                const int64_t n = std::min<int64_t>(blocks, int64_t(source.size() / 2) - index);
                // The source is indexed in int16_t elements, two per frame, while the length is in
                // bytes: n frames of a bytes.
                std::memcpy(buffer, source.data() + index * 2, size_t(n * a));
                return n;
            };
            return d;
        };
        auto straight = make();
        ASSERT_EQ(straight->TotalSamples(), int64_t(3) * c.rate);
        std::vector<uint8_t> all(size_t(straight->TotalSamples()) * block);
        int64_t at = 0, got = 0;
        while (at < straight->TotalSamples()) {
            const size_t done = size_t(at) * block;
            // The space left shrinks with each read, and the last one may deliver fewer than 10000
            // frames, so the position moves on by what was got.
            ASSERT_TRUE(straight->ReadSamples(all.data() + done, int32_t(all.size() - done), got,
                                              10000, at));
            at += got;
        }
        // A fresh decoder, so its first read is the far one and nothing converted earlier can help
        // it.
        auto jumping = make();
        // The odd 123 keeps the target off the meeting points. From 44.1 to 48 kHz, 147 source
        // frames match 160 output frames, and 96123 is no multiple of 160, so conversion must
        // begin earlier and drop frames.
        const int64_t target = int64_t(c.rate) * 2 + 123;
        std::vector<uint8_t> part(1000 * size_t(block));
        ASSERT_TRUE(jumping->ReadSamples(part.data(), int32_t(part.size()), got, 1000, target));
        ASSERT_EQ(got, 1000);
        EXPECT_EQ(std::memcmp(part.data(), all.data() + size_t(target) * block, part.size()), 0);
    }
}

TEST(ACMDecoder, UnknownFormatRaises) {
    std::vector<uint8_t> f(18, 0);
    // Tag 0x1234 with low byte first, two channels and a block align of 4; the tag is what no
    // codec is expected to know.
    f[0] = 0x34;
    f[1] = 0x12;
    f[2] = 2;
    f[12] = 4;
    try {
        TACMDecoder d(f, 1000);
        // Reached only if the constructor did not throw.
        FAIL();
    } catch (const EACMDecoderError& e) {
        EXPECT_STREQ(e.what(), "The error occurred when ACM was initialized.");
    }
}

MMRESULT gChooserResult = 0;
// Takes the place of the chooser dialog: on success it edits the format in the caller's buffer,
// otherwise it leaves it alone and returns the set result.
MMRESULT TestChooser(ACMFORMATCHOOSEA* choose) {
    if (gChooserResult == 0) choose->pwfx->wFormatTag = 0x55;
    return gChooserResult;
}

TEST(ChooseACMFormat, ChosenCancelledAndFailed) {
    const auto pcm = MakeACMEncoderFormat(1, 2, kRate);
    std::vector<uint8_t> dest;
    acmSetFormatChooseWindow(nullptr);
    // Without a window installed the call throws, in contrast to a cancelled dialog, which just
    // returns false.
    EXPECT_THROW(ChooseACMFormat(nullptr, pcm, dest), EACMError);
    acmSetFormatChooseWindow(TestChooser);
    gChooserResult = 0;
    EXPECT_TRUE(ChooseACMFormat(nullptr, pcm, dest));
    // The low byte of the tag set by TestChooser, which shows that its edit reached the result.
    EXPECT_EQ(dest[0], 0x55);
    gChooserResult = ACMERR_CANCELED;
    EXPECT_FALSE(ChooseACMFormat(nullptr, pcm, dest));
    // The hook outlives this test, so it is cleared for whatever runs next.
    acmSetFormatChooseWindow(nullptr);
}

}  // namespace

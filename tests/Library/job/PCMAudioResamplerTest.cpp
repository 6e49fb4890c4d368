// Both resamplers over a synthetic source: streaming without restarts, restarts behind and far
// ahead, a position a little ahead served with that position's frames, empty reads, the end of
// the sound, the library binding's refusals and the channel conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Library/job/PCMAudioResampler.h"
#include "Library/job/PCMAudioResamplerLocal.h"

namespace {

WAVEFORMATEX Pcm(uint32_t rate, uint16_t bits, uint16_t channels) {
    WAVEFORMATEX f;
    SetPCMWaveFormat(f, rate, bits, channels);
    return f;
}

// A 16-bit tone, the same sample on every channel.
void AttachTone(TPCMAudioResampler& r, int channels) {
    r.OnRead = [channels](TPCMAudioResampler*, int32_t count, int64_t position, int32_t,
                          void* buffer, int32_t& done) {
        auto* out = static_cast<int16_t*>(buffer);
        for (int32_t i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c)
                out[i * channels + c] =
                    static_cast<int16_t>(10000 * std::sin((position + i) * 0.0713) + c);
        done = count;
    };
}

std::vector<int16_t> ReadAt(TPCMAudioResampler& r, int64_t position, int32_t count) {
    std::vector<int16_t> out(static_cast<size_t>(count) * r.DestFormat().nChannels);
    int32_t done = 0;
    r.Read(out.data(), static_cast<int32_t>(out.size() * 2), position, count, done);
    out.resize(static_cast<size_t>(done) * r.DestFormat().nChannels);
    return out;
}

constexpr int64_t kSourceFrames = 44100 * 4;

TEST(TPCMAudioResampler_ResampleDLL, StreamsRestartsAndSkipsLikeAFreshObject) {
    const WAVEFORMATEX src = Pcm(44100, 16, 2), dst = Pcm(48000, 16, 2);
    TPCMAudioResampler_ResampleDLL r(src, kSourceFrames, dst, false);
    AttachTone(r, 2);
    EXPECT_EQ(r.OutputLength(), kSourceFrames * 48000 / 44100);
    // Straight on in blocks: no restart.
    int64_t position = 0;
    for (int i = 0; i < 10; ++i) {
        const auto block = ReadAt(r, position, 1000);
        ASSERT_EQ(block.size(), 2000u);
        position += 1000;
    }
    EXPECT_EQ(r.RestartCount(), 0);

    // Exactly 1.5 x the source rate ahead continues, and hands out that position's frames.
    const int64_t ahead = position + 66150;
    const auto skipped = ReadAt(r, ahead, 500);
    EXPECT_EQ(r.RestartCount(), 0);
    TPCMAudioResampler_ResampleDLL straight(src, kSourceFrames, dst, false);
    AttachTone(straight, 2);
    for (int64_t p = 0; p < ahead; p += 4000) ReadAt(straight, p, static_cast<int32_t>(std::min<int64_t>(4000, ahead - p)));
    EXPECT_EQ(skipped, ReadAt(straight, ahead, 500));
    EXPECT_EQ(straight.RestartCount(), 0);

    // Behind the last position, and one frame further than the bound: restarts; a restart at a
    // position gives the same frames whatever came before.
    const int64_t back = 5000;
    const auto again = ReadAt(r, back, 300);
    EXPECT_EQ(r.RestartCount(), 1);
    TPCMAudioResampler_ResampleDLL fresh(src, kSourceFrames, dst, false);
    AttachTone(fresh, 2);
    ReadAt(fresh, 150000, 10);  // far ahead, so the read at back restarts there too
    EXPECT_EQ(again, ReadAt(fresh, back, 300));
    EXPECT_EQ(fresh.RestartCount(), 2);
    ReadAt(r, back + 300 + 66151, 10);
    EXPECT_EQ(r.RestartCount(), 2);
}

TEST(TPCMAudioResampler_ResampleDLL, EmptyReadsAndTheEnd) {
    const WAVEFORMATEX src = Pcm(22050, 16, 1), dst = Pcm(44100, 16, 1);
    TPCMAudioResampler_ResampleDLL r(src, 22050, dst, true);
    AttachTone(r, 1);
    int16_t one[4];
    int32_t done = 7;
    r.Read(one, 1, 0, 4, done);  // smaller than one frame
    EXPECT_EQ(done, 0);
    r.Read(one, sizeof one, 0, 0, done);
    EXPECT_EQ(done, 0);
    r.Read(one, sizeof one, r.OutputLength(), 4, done);
    EXPECT_EQ(done, 0);
    // Reading to the end drains the engine: every output frame arrives, then nothing.
    int64_t total = 0;
    for (int i = 0; i < 100 && total < r.OutputLength(); ++i) {
        const auto block = ReadAt(r, total, 4096);
        if (block.empty()) break;
        total += static_cast<int64_t>(block.size());
    }
    EXPECT_EQ(total, r.OutputLength());
    EXPECT_TRUE(ReadAt(r, total, 10).empty());
}

TEST(TPCMAudioResampler_ResampleDLL, LibraryWithoutItsEntriesIsRefused) {
    for (const char* name : {"libm.so.6", "NoSuchResampler.dll"}) {
        SCOPED_TRACE(name);
        ResampleEntryPoints entries;
        try {
            BindResampleLibrary(name, entries);
            ADD_FAILURE() << "bound";
        } catch (const EPCMAudioResamplerError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Can not load DLL file '") + name + "' .");
        }
        EXPECT_EQ(entries.Module, nullptr);
    }
}

TEST(TPCMAudioResampler_ACM, ChannelConversions) {
    {
        SCOPED_TRACE("mono to stereo");
        TPCMAudioResampler_ACM r(Pcm(48000, 16, 1), 48000, Pcm(48000, 16, 2));
        AttachTone(r, 1);
        const auto out = ReadAt(r, 100, 200);
        ASSERT_EQ(out.size(), 400u);
        for (size_t i = 0; i < 200; ++i) {
            ASSERT_EQ(out[2 * i], out[2 * i + 1]);
            ASSERT_EQ(out[2 * i], static_cast<int16_t>(10000 * std::sin((100 + i) * 0.0713)));
        }
    }
    {
        SCOPED_TRACE("stereo to mono truncates toward zero");
        TPCMAudioResampler_ACM r(Pcm(48000, 16, 2), 100, Pcm(48000, 16, 1));
        r.OnRead = [](TPCMAudioResampler*, int32_t count, int64_t, int32_t, void* buffer,
                      int32_t& done) {
            auto* out = static_cast<int16_t*>(buffer);
            for (int32_t i = 0; i < count; ++i) out[2 * i] = -3, out[2 * i + 1] = 0;
            done = count;
        };
        const auto out = ReadAt(r, 0, 10);
        ASSERT_EQ(out.size(), 10u);
        EXPECT_EQ(out[0], -1);
    }
    try {
        TPCMAudioResampler_ACM r(Pcm(48000, 16, 2), 100, Pcm(48000, 16, 4));
        ADD_FAILURE() << "made";
    } catch (const EPCMAudioResamplerError& e) {
        EXPECT_STREQ(e.what(), "This audio format is not supported.");
    }
}

TEST(TPCMAudioResampler_ACM, RateConversionServesAnyPositionAlike) {
    const WAVEFORMATEX src = Pcm(44100, 16, 2), dst = Pcm(48000, 16, 2);
    TPCMAudioResampler_ACM r(src, kSourceFrames, dst);
    AttachTone(r, 2);
    EXPECT_EQ(r.OutputLength(), std::llround(kSourceFrames / 44100.0 * 48000));
    // A jump far ahead warms the filter up first; the frames still follow the tone closely.
    const auto jumped = ReadAt(r, 100000, 200);
    ASSERT_EQ(jumped.size(), 400u);
    for (size_t i = 0; i < 200; ++i) {
        const double t = (100000 + static_cast<double>(i)) * 44100.0 / 48000.0;
        EXPECT_NEAR(jumped[2 * i], 10000 * std::sin(t * 0.0713), 40) << i;
    }
    // The end is padded up to the promised length, then nothing.
    const int64_t last = r.OutputLength() - 5;
    EXPECT_EQ(ReadAt(r, last, 100).size(), 10u);
    EXPECT_TRUE(ReadAt(r, r.OutputLength(), 100).empty());
}

}  // namespace

// Whole encodes whose streams must not change by a single byte: every motion-search speed, both
// stream types, progressive and interlaced coding, the rate modes and the thread settings. The
// hashes were recorded from the encoder as it stood before its speed work; a kernel or a
// threading change that alters any decision shows here as a changed hash.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Library/video/VideoEncoder.h"
#include "tests/Library/video/VideoEncoderTestUtil.h"

using namespace encoder_test;

namespace {

constexpr int32_t kWidth = 176;
constexpr int32_t kHeight = 144;
constexpr int32_t kFrames = 19;

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

// A noisy textured picture panning by a non-whole number of pixels per frame, with a block that
// moves against the pan: the searches get sub-pixel motion, texture and occlusion to work on.
// Odd and even lines move apart in interlaced clips, as two fields shot at different times do.
std::vector<uint8_t> NoisyPicture(int32_t n, bool fields) {
    std::vector<uint8_t> p(static_cast<size_t>(kWidth * kHeight * 3 / 2));
    uint32_t seed = 0x9E3779B9u * static_cast<uint32_t>(n + 1);
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>(seed >> 28) - 8;
    };
    for (int32_t y = 0; y < kHeight; ++y) {
        const int32_t shift = (fields && (y & 1)) ? 2 * n + 1 : 2 * n;
        for (int32_t x = 0; x < kWidth; ++x) {
            // Pan of 1.5 pixels per frame (in half pixels: shift * 3 / 2 over 2).
            const int32_t sx = x * 2 + shift * 3 / 2;
            int v = 96 + ((sx / 2 * 7 + y * 3) & 63) + (((sx / 2) >> 3 ^ y >> 3) & 1) * 40;
            const int bx = kWidth - 40 - n * 3, by = 30 + n;
            if (x >= bx && x < bx + 32 && y >= by && y < by + 24) v = 200 - ((x * y) & 31);
            v += noise();
            p[static_cast<size_t>(y * kWidth + x)] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
    }
    uint8_t* u = p.data() + kWidth * kHeight;
    uint8_t* v = u + (kWidth / 2) * (kHeight / 2);
    for (int32_t y = 0; y < kHeight / 2; ++y) {
        for (int32_t x = 0; x < kWidth / 2; ++x) {
            const int32_t i = y * (kWidth / 2) + x;
            u[i] = static_cast<uint8_t>(128 + ((x + n) & 31) - 16 + noise() / 4);
            v[i] = static_cast<uint8_t>(128 - ((y * 2 + x / 4 + n) & 31) + 16);
        }
    }
    return p;
}

struct TCase {
    const char* Name;
    TMPEGVideoEncoder_MotionSearchSpeed Speed;
    bool MPEG2;
    bool Interlaced;
    TMPEGVideoEncoder_RateControlMode Mode;
    int32_t Threads;
    bool Pipeline;
    uint64_t Hash;
};

constexpr auto kFast = MPEGVideoEncoder_MotionSearchSpeed_Fast;
constexpr auto kFastWide = MPEGVideoEncoder_MotionSearchSpeed_FastWide;
constexpr auto kNormal = MPEGVideoEncoder_MotionSearchSpeed_Normal;
constexpr auto kSlow = MPEGVideoEncoder_MotionSearchSpeed_Slow;
constexpr auto kHighCQ = MPEGVideoEncoder_MotionSearchSpeed_HighCQ;
constexpr auto kEstimate = MPEGVideoEncoder_MotionSearchSpeed_MotionEstimate;
constexpr auto kTelescopic = MPEGVideoEncoder_MotionSearchSpeed_TelescopicSearch;
constexpr auto kMultiLayer = MPEGVideoEncoder_MotionSearchSpeed_MultiLayerSearch;
constexpr auto kCBR = MPEGVideoEncoder_RateControlMode_CBR;
constexpr auto kVBR = MPEGVideoEncoder_RateControlMode_VBR_Manual;
constexpr auto kVBR2 = MPEGVideoEncoder_RateControlMode_VBR_2PASS;
constexpr auto kCQ = MPEGVideoEncoder_RateControlMode_CQ;

const TCase kCases[] = {
    // Every speed, progressive MPEG-2 CBR on the caller's thread.
    {"fast", kFast, true, false, kCBR, 0, false, 0xad8d0c56b3b06b8aull},
    {"fastwide", kFastWide, true, false, kCBR, 0, false, 0x5c5800fe78cc639aull},
    {"normal", kNormal, true, false, kCBR, 0, false, 0xbd71162685320d48ull},
    {"slow", kSlow, true, false, kCBR, 0, false, 0xd4abe842b3a7f3b4ull},
    {"highcq", kHighCQ, true, false, kCBR, 0, false, 0x88d960c6d1eca226ull},
    {"estimate", kEstimate, true, false, kCBR, 0, false, 0x2bfb4d60177802e7ull},
    {"telescopic", kTelescopic, true, false, kCBR, 0, false, 0xad8d0c56b3b06b8aull},
    {"multilayer", kMultiLayer, true, false, kCBR, 0, false, 0xad8d0c56b3b06b8aull},
    // Every speed again under interlaced coding (field prediction and field DCT).
    {"fast-i", kFast, true, true, kCBR, 0, false, 0x097aea2be7ceec62ull},
    {"fastwide-i", kFastWide, true, true, kVBR, 0, false, 0x99f0e742144a55d4ull},
    {"normal-i", kNormal, true, true, kCBR, 0, false, 0x8e43fa519da473d5ull},
    {"slow-i", kSlow, true, true, kCQ, 0, false, 0xbf69ae155dd680e7ull},
    {"highcq-i", kHighCQ, true, true, kCQ, 0, false, 0xa6955b025286b012ull},
    {"estimate-i", kEstimate, true, true, kCBR, 0, false, 0x31d0d27f625e4950ull},
    {"telescopic-i", kTelescopic, true, true, kVBR, 0, false, 0xbfe0f066ddccca9full},
    {"multilayer-i", kMultiLayer, true, true, kCBR, 0, false, 0x097aea2be7ceec62ull},
    // MPEG-1.
    {"mpeg1-fast", kFast, false, false, kCBR, 0, false, 0x76399631372177a0ull},
    {"mpeg1-normal", kNormal, false, false, kVBR, 0, false, 0x38ccb8d9074f21edull},
    {"mpeg1-slow", kSlow, false, false, kCQ, 0, false, 0x62c89f08c8ad8aceull},
    {"mpeg1-multilayer", kMultiLayer, false, false, kCBR, 0, false, 0x76399631372177a0ull},
    // Rate modes.
    {"vbr", kNormal, true, false, kVBR, 0, false, 0x50af7c62eba8b06bull},
    {"vbr2", kNormal, true, false, kVBR2, 0, false, 0xa665f122706ccbddull},
    {"cq", kNormal, true, false, kCQ, 0, false, 0x81120e0474b7df7aull},
    {"mpeg1-vbr2", kFast, false, false, kVBR2, 0, false, 0x9dfaedb59217299bull},
    // Threads and the pipeline: the same bytes as the rows above with the same settings.
    {"normal-t1", kNormal, true, false, kCBR, 1, false, 0xbd71162685320d48ull},
    {"normal-t2", kNormal, true, false, kCBR, 2, false, 0xbd71162685320d48ull},
    {"normal-p", kNormal, true, false, kCBR, 0, true, 0xbd71162685320d48ull},
    {"normal-t2p", kNormal, true, false, kCBR, 2, true, 0xbd71162685320d48ull},
    {"normal-i-t2p", kNormal, true, true, kCBR, 2, true, 0x8e43fa519da473d5ull},
    {"slow-i-t1p", kSlow, true, true, kCQ, 1, true, 0xbf69ae155dd680e7ull},
    {"vbr2-t2p", kNormal, true, false, kVBR2, 2, true, 0xa665f122706ccbddull},
    {"mpeg1-fast-t2", kFast, false, false, kCBR, 2, false, 0x76399631372177a0ull},
    {"multilayer-t1p", kMultiLayer, true, false, kCBR, 1, true, 0xad8d0c56b3b06b8aull},
};

TMPEGVideoEncoder_EncodeConfig CaseConfig(const TCase& c) {
    TMPEGVideoEncoder_EncodeConfig config = SmallConfig(c.MPEG2, kWidth, kHeight);
    config.MotionSearchSpeed = c.Speed;
    if (c.Interlaced) config.VideoEncodeMode = MPEGVideoEncoder_VideoEncodeMode_Interlace;
    config.RateControlMode = c.Mode;
    config.AvgBitRate = 600000;
    config.MaxBitRate = c.Mode == kCBR ? 600000 : 1400000;
    config.MinBitRate = c.Mode == kCBR ? 0 : 200000;
    config.Quality = 60;
    config.AnalyzeThreadCount = c.Threads;
    config.EnableVideoPipeline = c.Pipeline;
    return config;
}

// The encode of the case through every pass the encoder asks for.
std::vector<uint8_t> EncodeCase(const TCase& c) {
    const TMPEGVideoEncoder_EncodeConfig config = CaseConfig(c);
    std::vector<std::vector<uint8_t>> clip;
    for (int32_t n = 0; n < kFrames; ++n) clip.push_back(NoisyPicture(n, c.Interlaced));
    TLargeMemoryStream stream;
    {
        TMPEGVideoEncoder encoder(&stream, config);
        auto feed = [&](bool analysis) {
            for (const std::vector<uint8_t>& pixels : clip) {
                const TMPEGVideoEncoder_Image image = PlanarImage(config, pixels.data());
                if (analysis)
                    encoder.AnalyzeImage(image);
                else
                    encoder.EncodeImage(image);
            }
        };
        for (int32_t pass = 0; encoder.NeedsAnalysisPass() && pass < encoder.GetAnalysisPassCount();
             ++pass) {
            encoder.StartAnalysisPass();
            feed(true);
            encoder.FinishAnalysisPass();
        }
        encoder.Start();
        feed(false);
        encoder.Finish();
    }
    return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.GetSize());
}

TEST(VideoEncoderBitExactTest, StreamsKeepTheirRecordedHashes) {
    std::string table;
    for (const TCase& c : kCases) {
        SCOPED_TRACE(c.Name);
        const std::vector<uint8_t> stream = EncodeCase(c);
        ASSERT_GT(stream.size(), 1000u);
        const uint64_t hash = Fnv1a(stream);
        char line[96];
        std::snprintf(line, sizeof line, "%s 0x%016llxull\n", c.Name,
                      static_cast<unsigned long long>(hash));
        table += line;
        EXPECT_EQ(hash, c.Hash) << "stream of " << stream.size() << " bytes";
    }
    // The whole table in one place, for a deliberate change of the coding decisions.
    if (HasFailure()) std::printf("%s", table.c_str());
}

}  // namespace

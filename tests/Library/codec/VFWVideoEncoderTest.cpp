// The video compressor's rate and scale, its key-frame rules and flags, and its texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Library/codec/VFWVideoEncoder.h"
#include "platform/vfw/Vfw.h"

namespace {

// Checks the video encoder and, further down, the codec manager beneath it. Encode feeds synthetic
// 64x48 frames to an encoder and gathers size and flags of each output, and Keys reduces that list
// to the key-frame positions that the distance and flag tests compare. The manager tests instead
// open a codec handle and talk to it by messages, closing it at the end. The configure and about
// windows are global hooks, so the tests that set them clear them again.
TEST(VFWVideoEncoder, RateAndScaleOfFrameRates) {
    // Rates close to an NTSC fraction become n/1001, whole rates get scale 1, and others are
    // multiplied by 10000 without reducing: 12.5 gives 125000/10000. 59.94 is not near enough to
    // 60000/1001 (59.94006) and so becomes 599400/10000.
    const struct {
        long double fps;
        uint32_t rate, scale;
    } cases[] = {{29.97002997L, 30000, 1001},    {25, 25, 1},
                 {12.5L, 125000, 10000},         {24000.0L / 1001, 24000, 1001},
                 {60000.0L / 1001, 60000, 1001}, {30, 30, 1},
                 {59.94L, 599400, 10000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(double(c.fps));
        uint32_t rate = 0, scale = 0;
        VFWFrameRateToRateScale(c.fps, rate, scale);
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(scale, c.scale);
    }
}

BITMAPINFOHEADER Input() {
    BITMAPINFOHEADER bi{};
    bi.biSize = sizeof bi;
    bi.biWidth = 64;
    bi.biHeight = 48;
    bi.biPlanes = 1;
    bi.biBitCount = 24;
    // A row is 64 * 3 = 192 bytes, already a multiple of four, so the bitmap needs no row padding:
    // 9216 bytes in all.
    bi.biSizeImage = 64 * 3 * 48;
    return bi;
}

// What the output event reported for one frame. A size of 0 stands for a repeated frame.
struct TChunk {
    uint32_t size, flags;
};

// Encodes `count` frames with the flags given per frame; returns what the output event saw.
std::vector<TChunk> Encode(uint32_t handler, uint32_t keyRate, int count,
                           const std::vector<uint8_t>& flags) {
    const BITMAPINFOHEADER bi = Input();
    TVFWVideoEncoder_CodecInfo info;
    info.Handler = handler;
    info.KeyFrameRate = keyRate;
    TVFWVideoEncoder e(&bi, info, 25, sizeof bi);
    std::vector<TChunk> out;
    e.OnData = [&](const void*, uint32_t size, uint32_t f, int64_t n) {
        // The frame number must equal the count gathered so far: one output per input, in order
        // and without gaps.
        EXPECT_EQ(n, int64_t(out.size()));
        out.push_back({size, f});
    };
    std::vector<uint8_t> frame(bi.biSizeImage);
    for (int i = 0; i < count; ++i) {
        // The i * 13 term makes neighbouring frames differ, so no frame is a plain copy of the one
        // before it.
        for (size_t k = 0; k < frame.size(); ++k) frame[k] = uint8_t(k * 7 + i * 13);
        // Frames beyond the end of the list get no flags, so an empty list means none at all.
        e.EncodeFrame(frame.data(), i < int(flags.size()) ? flags[size_t(i)] : 0);
    }
    return out;
}

std::vector<int> Keys(const std::vector<TChunk>& chunks) {
    std::vector<int> keys;
    for (size_t i = 0; i < chunks.size(); ++i)
        if (chunks[i].flags & AVIIF_KEYFRAME) keys.push_back(int(i));
    return keys;
}

const uint32_t kMpeg4 = MakeFourCC('X', 'V', 'I', 'D');

TEST(VFWVideoEncoder, KeyFrameDistance) {
    // 46 frames have the numbers 0 to 45, so the last one is just far enough to be the fourth key
    // frame.
    EXPECT_EQ(Keys(Encode(kMpeg4, 15, 46, {})), (std::vector<int>{0, 15, 30, 45}));
}

TEST(VFWVideoEncoder, WithoutDistanceOnlyFirstAndForcedFramesAreKeys) {
    // With a distance of 0 no key frame comes from counting; only the first frame and the flags
    // decide.
    std::vector<uint8_t> flags(20, 0);
    flags[7] = TVFWVideoEncoder::kForceKey;
    flags[12] = TVFWVideoEncoder::kRestartBeforeKey;  // alone it forces nothing
    EXPECT_EQ(Keys(Encode(kMpeg4, 0, 20, flags)), (std::vector<int>{0, 7}));
}

TEST(VFWVideoEncoder, RepeatFlag) {
    std::vector<uint8_t> flags = {TVFWVideoEncoder::kRepeatPrevious, 0,
                                  TVFWVideoEncoder::kRepeatPrevious};
    const auto chunks = Encode(kMpeg4, 0, 3, flags);
    EXPECT_GT(chunks[0].size, 0u);  // ignored on the first frame
    EXPECT_EQ(chunks[2].size, 0u);
    EXPECT_EQ(chunks[2].flags & AVIIF_KEYFRAME, 0u);
    // Handler 0 stores frames uncompressed. Every frame is then a key frame, even the empty
    // repeated one, whereas the compressed stream above must not mark its repeat as a key.
    const auto raw = Encode(0, 0, 3, flags);
    EXPECT_EQ(raw[1].size, 64u * 3 * 48);
    EXPECT_EQ(raw[2].size, 0u);
    EXPECT_EQ(Keys(raw), (std::vector<int>{0, 1, 2}));
}

TEST(VFWVideoEncoder, FormatTexts) {
    const BITMAPINFOHEADER bi = Input();
    // Left at its defaults, the info stands for uncompressed video.
    TVFWVideoEncoder_CodecInfo info;
    EXPECT_EQ(GetVideoCodecFormatText(&bi, info), "No compression, 64x48 24bit");
    info.Handler = MakeFourCC('Z', 'Z', 'Z', 'Z');
    EXPECT_EQ(GetVideoCodecFormatText(&bi, info), "unknown format, 64x48 24bit");
    info.Handler = MakeFourCC('F', 'F', 'V', '1');
    EXPECT_EQ(GetVideoCodecFormatText(&bi, info), "FFV1, 64x48 24bit");
}

TEST(VFWVideoEncoder, CodecThatDoesNotOpenRaises) {
    const BITMAPINFOHEADER bi = Input();
    // Two ways to fail with one message: a handler that no codec answers to, and an existing codec
    // given a state it rejects.
    const struct {
        const char* name;
        uint32_t handler;
        std::string state;
    } cases[] = {{"unknown codec", MakeFourCC('Z', 'Z', 'Z', 'Z'), ""},
                 {"option the codec does not have", MakeFourCC('F', 'F', 'V', '1'), "nosuch=1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TVFWVideoEncoder_CodecInfo info;
        info.Handler = c.handler;
        info.State = c.state;
        try {
            TVFWVideoEncoder e(&bi, info, 25, sizeof bi);
            // Reached only if the constructor accepted the settings.
            FAIL();
        } catch (const EVFWVideoEncoderError& e) {
            EXPECT_STREQ(
                e.what(),
                "Could not initialize VFW Codec.\rThis codec can not be used for some reason.");
        }
    }
}

}  // namespace

#include "platform/vfw/Vcm.h"

namespace {

intptr_t gConfigured = 0;
// Plays the part of a codec's settings dialog: it notes the owner it was given and stores a state
// through the same handle, as a user's choice would.
intptr_t TestConfigureWindow(HIC hic, void* owner) {
    gConfigured = reinterpret_cast<intptr_t>(owner);
    // An array and not a pointer, so sizeof gives the text with its terminator, 10 bytes.
    const char state[] = "context=1";
    ICSendMessage(hic, ICM_SETSTATE, intptr_t(state), sizeof state);
    return ICERR_OK;
}

TEST(VideoCodecManager, StateAndConfigureWindow) {
    HIC hic = ICOpen(ICTYPE_VIDEO, MakeFourCC('H', 'F', 'Y', 'U'), ICMODE_COMPRESS);
    ASSERT_NE(hic, nullptr);
    ICSetConfigureWindow(nullptr);
    // A first parameter of -1 only asks whether there is a window to configure with; any other
    // value is the owner.
    EXPECT_EQ(ICSendMessage(hic, ICM_CONFIGURE, -1, 0), ICERR_UNSUPPORTED);
    ICSetConfigureWindow(TestConfigureWindow);
    EXPECT_EQ(ICSendMessage(hic, ICM_CONFIGURE, -1, 0), ICERR_OK);
    EXPECT_EQ(ICSendMessage(hic, ICM_CONFIGURE, 1234, 0), ICERR_OK);
    EXPECT_EQ(gConfigured, 1234);
    char state[32] = {};
    // A null buffer asks for the size: 9 characters, without the terminator that was sent along.
    // The zeroed 32-byte buffer then keeps the text terminated.
    ASSERT_EQ(ICSendMessage(hic, ICM_GETSTATE, 0, 0), 9);
    ASSERT_EQ(ICSendMessage(hic, ICM_GETSTATE, intptr_t(state), sizeof state), 9);
    EXPECT_STREQ(state, "context=1");
    ICSetConfigureWindow(nullptr);
    ICClose(hic);
}

intptr_t TestAboutWindow(HIC, void*) { return ICERR_OK; }

TEST(VideoCodecManager, FlagsAndDefaultsOfEachCompressor) {
    const struct {
        FOURCC fcc;
        uint32_t flags;
        intptr_t qualityResult, keyRateResult;
        uint32_t quality, keyRate;
    } cases[] = {
        {MakeFourCC('X', 'V', 'I', 'D'), VIDCF_QUALITY | VIDCF_TEMPORAL, ICERR_OK, ICERR_OK, 7500, 300},
        {MakeFourCC('M', 'J', 'P', 'G'), VIDCF_QUALITY, ICERR_OK, ICERR_UNSUPPORTED, 7500, 0},
        {MakeFourCC('F', 'F', 'V', '1'), 0, ICERR_UNSUPPORTED, ICERR_UNSUPPORTED, 0, 0},
        {MakeFourCC('H', 'F', 'Y', 'U'), 0, ICERR_UNSUPPORTED, ICERR_UNSUPPORTED, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fcc);
        HIC hic = ICOpen(ICTYPE_VIDEO, c.fcc, ICMODE_COMPRESS);
        ASSERT_NE(hic, nullptr);
        ICINFO info{};
        // The message returns the number of bytes filled in, here the whole structure.
        ASSERT_EQ(ICSendMessage(hic, ICM_GETINFO, intptr_t(&info), sizeof info), intptr_t(sizeof info));
        EXPECT_EQ(info.dwFlags, c.flags);
        // Both start at 0 and the unsupported cases expect 0, so a refused message must leave its
        // output untouched.
        uint32_t quality = 0, keyRate = 0;
        EXPECT_EQ(ICSendMessage(hic, ICM_GETDEFAULTQUALITY, intptr_t(&quality), 0), c.qualityResult);
        EXPECT_EQ(ICSendMessage(hic, ICM_GETDEFAULTKEYFRAMERATE, intptr_t(&keyRate), 0), c.keyRateResult);
        EXPECT_EQ(quality, c.quality);
        EXPECT_EQ(keyRate, c.keyRate);
        ICClose(hic);
    }
}

TEST(VideoCodecManager, AboutWindowAndStateChecks) {
    HIC hic = ICOpen(ICTYPE_VIDEO, MakeFourCC('M', 'J', 'P', 'G'), ICMODE_COMPRESS);
    ASSERT_NE(hic, nullptr);
    ICSetAboutWindow(nullptr);
    EXPECT_EQ(ICSendMessage(hic, ICM_ABOUT, -1, 0), ICERR_UNSUPPORTED);
    ICSetAboutWindow(TestAboutWindow);
    EXPECT_EQ(ICSendMessage(hic, ICM_ABOUT, -1, 0), ICERR_OK);
    ICSetAboutWindow(nullptr);

    // Needs an open codec, as the names belong to that handle's encoder.
    const std::vector<std::string> names = ICStateOptionNames(hic);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (const char* name : {"g", "quantizer_noise_shaping", "mpv_flags"})
        EXPECT_TRUE(std::find(names.begin(), names.end(), name) != names.end()) << name;
    // Options are name=value pairs joined by colons. On refusal the text names the offending
    // piece, not the whole state: the third case accepts the first pair and returns just
    // "bogus=1". A wrong value and a missing one are refused likewise.
    const struct {
        const char* state;
        bool accepted;
        const char* refused;
    } states[] = {
        {"", true, ""},
        {"g=12:quantizer_noise_shaping=2", true, ""},
        {"quantizer_noise_shaping=2:bogus=1", false, "bogus=1"},
        {"quantizer_noise_shaping=many", false, "quantizer_noise_shaping=many"},
        {"novalue", false, "novalue"},
    };
    for (const auto& c : states) {
        SCOPED_TRACE(c.state);
        std::string refused;
        EXPECT_EQ(ICCheckState(hic, c.state, &refused), c.accepted);
        EXPECT_EQ(refused, c.refused);
    }
    // Checking never touches the codec's own state.
    EXPECT_EQ(ICSendMessage(hic, ICM_GETSTATE, 0, 0), 0);
    ICClose(hic);
}

TEST(VideoCodecManager, ReorderingDecodersLeaveToTheFrameDecompressor) {
    // The mode decides, not the code alone: XVID opens for compression in the test of flags and
    // defaults, yet must be refused here. Decoders that give each picture out in the order it came
    // in still open.
    const struct {
        const char* fcc;
        bool opens;
    } cases[] = {{"XVID", false}, {"H264", false}, {"MJPG", true}, {"dvsd", true}, {"FFV1", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fcc);
        HIC hic = ICOpen(ICTYPE_VIDEO, MakeFourCC(c.fcc[0], c.fcc[1], c.fcc[2], c.fcc[3]),
                         ICMODE_DECOMPRESS);
        EXPECT_EQ(hic != nullptr, c.opens);
        ICClose(hic);
    }
}

}  // namespace

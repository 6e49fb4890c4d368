// Which class serves each stream type under every AC-3 configuration.
#include <gtest/gtest.h>

#include "Library/audio/MPEGAudioEncoder.h"
#include "Library/encoders/EncoderFactory.h"
#include "Library/encoders/GogoMPEGAudioEncoder.h"
#include "Library/encoders/WvqDolbyAC3AudioEncoder.h"
#include "Library/stream/LargeMemoryStream.h"
#include "Library/video/VideoEncoder.h"
#include "Library/wave/DolbyAC3AudioEncoder.h"
#include "Library/wave/LinearPCMAudioEncoder.h"

namespace {

constexpr TDolbyAC3EncoderConfig kLibrary{true, ac3_kind::kEncoderLibrary};
constexpr TDolbyAC3EncoderConfig kPlugin{true, ac3_kind::kSoundPlugin};
// The kind still names a real back end, so a refusal under this configuration can come only from
// the Available flag.
constexpr TDolbyAC3EncoderConfig kOff{false, ac3_kind::kSoundPlugin};
// Available, but with a kind that matches neither back end. It shows that the factory reports AC-3
// as available here and yet falls back to the layer I/II class.
constexpr TDolbyAC3EncoderConfig kUnknownKind{true, 7};

enum class Class { kMPEG, kDolbyLibrary, kDolbyPlugin, kLinearPCM };

// Asks the class itself for its support info, bypassing the factory, to get the value that the
// factory's answer must equal.
void SupportOf(Class c, TMPEGAudioEncoder_SupportInfo& info) {
    switch (c) {
        case Class::kMPEG: return TMPEGAudioEncoder::GetSupportInfo(info);
        case Class::kDolbyLibrary: return TDolbyAC3AudioEncoder::GetSupportInfo(info);
        case Class::kDolbyPlugin: return TWvqDolbyAC3AudioEncoder::GetSupportInfo(info);
        case Class::kLinearPCM: return TLinearPCMAudioEncoder::GetSupportInfo(info);
    }
}

// Compares field by field. A field added to the support info must be added here too, or a
// difference in it would go unnoticed.
bool SameSupport(const TMPEGAudioEncoder_SupportInfo& a, const TMPEGAudioEncoder_SupportInfo& b) {
    return a.StreamTypes == b.StreamTypes && a.SampleRates == b.SampleRates &&
           a.ChannelModes == b.ChannelModes && a.BitsPerSample == b.BitsPerSample &&
           a.CRCMode == b.CRCMode && a.OriginalMode == b.OriginalMode &&
           a.CopyrightMode == b.CopyrightMode && a.PrivateMode == b.PrivateMode &&
           a.EmphasisTypes == b.EmphasisTypes;
}

// A configuration each class accepts for the stream type.
TMPEGAudioEncoder_EncodeConfig ConfigFor(uint8_t streamType) {
    TMPEGAudioEncoder_EncodeConfig c{};
    c.StreamType = streamType;
    c.SampleRate = 48000;
    c.ChannelMode = 0;
    c.BitsPerSample = 16;
    // For linear PCM the bit rate follows from the format: 48000 samples * 16 bits * 2 channels =
    // 1536000. The compressed types share 192000.
    c.BitRate = streamType == MPEGAudioEncoder_StreamType_LinearPCM ? 1536000 : 192000;
    return c;
}

}  // namespace

TEST(EncoderFactoryTest, TheBuildOffersTheConfiguredBackEnd) {
    const TDolbyAC3EncoderConfig build = BuildDolbyAC3EncoderConfig();
    EXPECT_EQ(build.Available, DolbyAC3EncoderAvailable);
    EXPECT_EQ(build.Kind, DolbyAC3EncoderKind);
    // Ties the two build constants together: the AC-3 encoder is available exactly when the kind
    // is 1 or 2.
    EXPECT_EQ(DolbyAC3EncoderAvailable, DolbyAC3EncoderKind == 1 || DolbyAC3EncoderKind == 2);
    // Called without a configuration, the query has to answer from the build's own.
    EXPECT_EQ(IsAudioEncoderAvailable(MPEGAudioEncoder_StreamType_Dolby_AC3),
              DolbyAC3EncoderAvailable);
    EXPECT_EQ(WideToUtf8(LoadResWideText(&SLayer3NotSupportedRec)),
              "Layer III is not supported. Use external encoder.");
}

TEST(EncoderFactoryTest, AvailabilityAndClassForEveryTypeAndKind) {
    // The stream type alone settles every row except those of type 3, where the AC-3 configuration
    // chooses. Types that no class here serves, such as 2, 5 and 255, are unavailable but still
    // report the layer I/II class's support info, so cls names that class for them.
    const struct {
        uint8_t type;
        TDolbyAC3EncoderConfig ac3;
        bool available;
        Class cls;
    } cases[] = {
        {0, kPlugin, true, Class::kMPEG},
        {1, kOff, true, Class::kMPEG},
        {2, kLibrary, false, Class::kMPEG},
        {2, kPlugin, false, Class::kMPEG},
        {3, kLibrary, true, Class::kDolbyLibrary},
        {3, kPlugin, true, Class::kDolbyPlugin},
        {3, kOff, false, Class::kMPEG},
        {3, kUnknownKind, true, Class::kMPEG},
        {4, kOff, true, Class::kLinearPCM},
        {5, kPlugin, false, Class::kMPEG},
        {255, kLibrary, false, Class::kMPEG},
    };
    for (const auto& k : cases) {
        // The trace names type, kind and the off state, because several rows share a type and
        // differ only in the configuration.
        SCOPED_TRACE(std::to_string(k.type) + " kind " + std::to_string(k.ac3.Kind) +
                     (k.ac3.Available ? "" : " off"));
        EXPECT_EQ(IsAudioEncoderAvailable(k.type, k.ac3), k.available);
        TMPEGAudioEncoder_SupportInfo got, expected;
        GetAudioEncoderSupportInfo(k.type, got, k.ac3);
        SupportOf(k.cls, expected);
        EXPECT_TRUE(SameSupport(got, expected));

        // Declared ahead of the encoder that receives its address, so it is destroyed after it.
        TLargeMemoryStream out;
        // Types above 4 are no stream types at all. Only their availability and fallback support
        // info are checked, and no encoder is created.
        if (k.type > 4) continue;
        const TMPEGAudioEncoder_EncodeConfig config = ConfigFor(k.type);
        // Catches type 2, and type 3 when it is off or of unknown kind: the factory still
        // constructs the fallback class, and the refusal comes as an exception rather than a null
        // pointer.
        if (k.cls == Class::kMPEG && k.type >= 2) {
            // The layer I/II encoder refuses every type above layer II.
            try {
                CreateAudioEncoder(&out, config, k.ac3);
                // Without this line a call that returned normally would let the row pass.
                ADD_FAILURE() << "no exception";
            } catch (const EMPEGAudioEncoderError& e) {
                EXPECT_EQ(e.ErrorCode(), 0xD061302Cu);
            }
            continue;
        }
        std::unique_ptr<TMPEGBaseAudioEncoder> encoder = CreateAudioEncoder(&out, config, k.ac3);
        ASSERT_NE(encoder, nullptr);
        // The factory returns the base type, so each dynamic_cast below yields null unless the
        // object really is of the class the row expects.
        TMPEGBaseAudioEncoder* e = encoder.get();
        switch (k.cls) {
            case Class::kMPEG: EXPECT_NE(dynamic_cast<TMPEGAudioEncoder*>(e), nullptr); break;
            case Class::kDolbyLibrary:
                EXPECT_NE(dynamic_cast<TDolbyAC3AudioEncoder*>(e), nullptr);
                break;
            case Class::kDolbyPlugin:
                EXPECT_NE(dynamic_cast<TWvqDolbyAC3AudioEncoder*>(e), nullptr);
                break;
            case Class::kLinearPCM:
                EXPECT_NE(dynamic_cast<TLinearPCMAudioEncoder*>(e), nullptr);
                break;
        }
        TMPEGAudioEncoder_EncodeConfig back{};
        // Reading the configuration back shows that the factory handed it on to the object it
        // made.
        e->GetConfig(back);
        EXPECT_EQ(back.StreamType, k.type);
    }
}

TEST(EncoderFactoryTest, ExternalEncoderOnlyForLayerIII) {
    TLargeMemoryStream out;
    // Other stream types get a null pointer and no exception, and the use count of 0 shows that
    // the outside library is not held for them.
    for (uint8_t type : {0, 1, 3, 4}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(CreateExternalAudioEncoder(&out, ConfigFor(type), kMPGEAdapterLibraryName),
                  nullptr);
        EXPECT_EQ(MPEGAudioEncoderLibraryUseCount(), 0);
    }
    // Type 2 is layer III, and ConfigFor's 48000 Hz stereo at 192000 bit/s is valid for it.
    auto encoder = CreateExternalAudioEncoder(&out, ConfigFor(2), kMPGEAdapterLibraryName);
    EXPECT_NE(dynamic_cast<TGogoMPEGAudioEncoder*>(encoder.get()), nullptr);
    EXPECT_EQ(MPEGAudioEncoderLibraryUseCount(), 1);
    // Destroying the encoder is what gives the library back; the count must drop at once and not
    // at the end of the test.
    encoder.reset();
    EXPECT_EQ(MPEGAudioEncoderLibraryUseCount(), 0);
}

TEST(EncoderFactoryTest, VideoEncoderRunsTheGivenConfiguration) {
    TMPEGVideoEncoder_EncodeConfig config;
    config.StreamType = MPEGVideoEncoder_StreamType_MPEG1;
    config.Width = 352;
    config.Height = 288;
    config.FrameRate = 3;
    config.AspectRatio = 8;
    config.AvgBitRate = config.MaxBitRate = 1150000;
    TLargeMemoryStream out;
    auto encoder = CreateVideoEncoder(&out, config);
    TMPEGVideoEncoder_EncodeConfig back;
    // Height is read back from the encoder itself, into a second structure, so the test does not
    // merely look at its own input.
    encoder->GetConfig(back);
    EXPECT_EQ(back.Height, 288);
    config.AspectRatio = 99;  // no such aspect code: the encoder's own check refuses it
    EXPECT_THROW(CreateVideoEncoder(&out, config), EMPEGError);
}

/*
 * Turns a stream type and an AC-3 configuration into a concrete encoder object, or into that
 * encoder's support record. ClassOf makes the choice for both CreateAudioEncoder and
 * GetAudioEncoderSupportInfo, so the record handed out describes the same class that would be
 * built. IsAudioEncoderAvailable keeps its own list, and CreateExternalAudioEncoder stands apart
 * for layer III. A new audio class needs a TAudioClass value and a case in both switches, since an
 * unlisted value falls to TMPEGAudioEncoder.
 */
#include "Library/encoders/EncoderFactory.h"

#include "Library/audio/MPEGAudioEncoder.h"
#include "Library/encoders/GogoMPEGAudioEncoder.h"
#include "Library/encoders/WvqDolbyAC3AudioEncoder.h"
#include "Library/video/VideoEncoder.h"
#include "Library/wave/DolbyAC3AudioEncoder.h"
#include "Library/wave/LinearPCMAudioEncoder.h"

#ifndef VR_AC3_BACKEND
// Applies only when the build passes no value, and selects the sound plug-in.
#define VR_AC3_BACKEND 2
#endif

// Both constants come from constant expressions, so they hold their values before any run-time
// initialiser reads them. The default of 2 gives true and kind 2; a build value of 0 gives false
// and kind 0.
const bool DolbyAC3EncoderAvailable = VR_AC3_BACKEND == 1 || VR_AC3_BACKEND == 2;
const uint8_t DolbyAC3EncoderKind = static_cast<uint8_t>(VR_AC3_BACKEND);

const TResStringRec SLayer3NotSupportedRec{5320, u"Layer III is not supported. Use external encoder."};

TDolbyAC3EncoderConfig BuildDolbyAC3EncoderConfig() {
    return {DolbyAC3EncoderAvailable, DolbyAC3EncoderKind};
}

namespace {

enum class TAudioClass { kMPEG, kDolbyLibrary, kDolbyPlugin, kLinearPCM };

// Available is tested before Kind, so {false, 1} yields kMPEG just as an unknown kind such as
// {true, 0} does. Layer III and unknown stream types also end in kMPEG.
TAudioClass ClassOf(uint8_t streamType, const TDolbyAC3EncoderConfig& ac3) {
    switch (streamType) {
        case MPEGAudioEncoder_StreamType_Dolby_AC3:
            if (!ac3.Available) return TAudioClass::kMPEG;
            if (ac3.Kind == ac3_kind::kEncoderLibrary) return TAudioClass::kDolbyLibrary;
            if (ac3.Kind == ac3_kind::kSoundPlugin) return TAudioClass::kDolbyPlugin;
            return TAudioClass::kMPEG;
        case MPEGAudioEncoder_StreamType_LinearPCM:
            return TAudioClass::kLinearPCM;
        default:
            return TAudioClass::kMPEG;
    }
}

}  // namespace

std::unique_ptr<TMPEGVideoEncoder> CreateVideoEncoder(TLargeStream* stream,
                                                      const TMPEGVideoEncoder_EncodeConfig& config) {
    return std::make_unique<TMPEGVideoEncoder>(stream, config);
}

// Looks at Available alone for AC-3. Layer III is refused here although ClassOf maps it to a
// class.
bool IsAudioEncoderAvailable(uint8_t streamType, const TDolbyAC3EncoderConfig& ac3) {
    switch (streamType) {
        case MPEGAudioEncoder_StreamType_MPEG1_Layer1:
        case MPEGAudioEncoder_StreamType_MPEG1_Layer2:
        case MPEGAudioEncoder_StreamType_LinearPCM:
            return true;
        case MPEGAudioEncoder_StreamType_Dolby_AC3:
            return ac3.Available;
        default:
            return false;
    }
}

void GetAudioEncoderSupportInfo(uint8_t streamType, TMPEGAudioEncoder_SupportInfo& info,
                                const TDolbyAC3EncoderConfig& ac3) {
    switch (ClassOf(streamType, ac3)) {
        case TAudioClass::kDolbyLibrary:
            TDolbyAC3AudioEncoder::GetSupportInfo(info);
            break;
        case TAudioClass::kDolbyPlugin:
            TWvqDolbyAC3AudioEncoder::GetSupportInfo(info);
            break;
        case TAudioClass::kLinearPCM:
            TLinearPCMAudioEncoder::GetSupportInfo(info);
            break;
        default:
            TMPEGAudioEncoder::GetSupportInfo(info);
            break;
    }
}

std::unique_ptr<TMPEGBaseAudioEncoder> CreateAudioEncoder(
    TLargeStream* stream, const TMPEGAudioEncoder_EncodeConfig& config,
    const TDolbyAC3EncoderConfig& ac3) {
    switch (ClassOf(config.StreamType, ac3)) {
        case TAudioClass::kDolbyLibrary:
            return std::make_unique<TDolbyAC3AudioEncoder>(stream, std::string(), config);
        case TAudioClass::kDolbyPlugin:
            return std::make_unique<TWvqDolbyAC3AudioEncoder>(stream, config);
        case TAudioClass::kLinearPCM:
            return std::make_unique<TLinearPCMAudioEncoder>(stream, WideString(), config);
        default:
            return std::make_unique<TMPEGAudioEncoder>(stream, config);
    }
}

std::unique_ptr<TMPEGBaseAudioEncoder> CreateExternalAudioEncoder(
    TLargeStream* stream, const TMPEGAudioEncoder_EncodeConfig& config,
    const std::string& libraryName) {
    // Tested before anything is built, because the constructor throws for other types instead of
    // returning null.
    if (config.StreamType != MPEGAudioEncoder_StreamType_MPEG1_Layer3) return nullptr;
    return std::make_unique<TGogoMPEGAudioEncoder>(stream, libraryName, config);
}

// Which encoder object serves an elementary stream. Callers that need a video encoder, an audio
// encoder or what an audio stream type supports go through these functions instead of naming
// encoder classes; every encoder returned belongs to the caller (hand it to the system encoder
// with release()).
//
// The AC-3 back end is fixed when the program is built (CMake option VR_AC3_BACKEND: 1 the outside
// AC-3 encoder library, 2 the AC-3 sound plug-in, other values none). The audio functions take
// the AC-3 configuration as an argument, the build's by default.
//
// Stream type to class: layer I and II TMPEGAudioEncoder; layer III TMPEGAudioEncoder too, which
// refuses it with 0xD061302C (layer III goes through CreateExternalAudioEncoder); AC-3 by the
// configuration (kind 1 TDolbyAC3AudioEncoder, kind 2 TWvqDolbyAC3AudioEncoder, otherwise or when
// not available TMPEGAudioEncoder); linear PCM TLinearPCMAudioEncoder; any other value
// TMPEGAudioEncoder. Constructors' errors pass through.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Library/audio/MPEGAudioEncoderRecords.h"
#include "Library/core/BaseEncoder.h"
#include "Library/stream/LargeStream.h"
#include "Library/video/VideoEncodeConfig.h"

class TMPEGVideoEncoder;

// Which AC-3 back end serves AC-3.
namespace ac3_kind {
constexpr uint8_t kNone = 0;
constexpr uint8_t kEncoderLibrary = 1;  // TDolbyAC3AudioEncoder
constexpr uint8_t kSoundPlugin = 2;     // TWvqDolbyAC3AudioEncoder
}  // namespace ac3_kind

struct TDolbyAC3EncoderConfig {
    bool Available;  // DolbyAC3EncoderAvailable: whether AC-3 is offered at all
    uint8_t Kind;    // DolbyAC3EncoderKind: ac3_kind::k*
};

// The build's configuration; nothing changes it at run time.
extern const bool DolbyAC3EncoderAvailable;
extern const uint8_t DolbyAC3EncoderKind;
TDolbyAC3EncoderConfig BuildDolbyAC3EncoderConfig();

// A new video encoder writing to Stream (not owned); invalid settings raise EMPEGError.
std::unique_ptr<TMPEGVideoEncoder> CreateVideoEncoder(TLargeStream* stream,
                                                      const TMPEGVideoEncoder_EncodeConfig& config);

// Whether CreateAudioEncoder can serve the type: layer I, II and linear PCM; AC-3 when the
// configuration offers it; never layer III or values above linear PCM.
bool IsAudioEncoderAvailable(uint8_t streamType,
                             const TDolbyAC3EncoderConfig& ac3 = BuildDolbyAC3EncoderConfig());
// The support record of the class that serves the type.
void GetAudioEncoderSupportInfo(uint8_t streamType, TMPEGAudioEncoder_SupportInfo& info,
                                const TDolbyAC3EncoderConfig& ac3 = BuildDolbyAC3EncoderConfig());
// A new audio encoder writing to Stream (not owned), of the class that serves Config.StreamType.
std::unique_ptr<TMPEGBaseAudioEncoder> CreateAudioEncoder(
    TLargeStream* stream, const TMPEGAudioEncoder_EncodeConfig& config,
    const TDolbyAC3EncoderConfig& ac3 = BuildDolbyAC3EncoderConfig());
// A layer III encoder over the outside MPEG audio encoder library named LibraryName
// (TGogoMPEGAudioEncoder) when Config.StreamType is layer III; null, creating nothing, for every
// other type.
std::unique_ptr<TMPEGBaseAudioEncoder> CreateExternalAudioEncoder(
    TLargeStream* stream, const TMPEGAudioEncoder_EncodeConfig& config,
    const std::string& libraryName);

// The text the MPEG output driver raises when no encoder serves layer III.
extern const TResStringRec SLayer3NotSupportedRec;

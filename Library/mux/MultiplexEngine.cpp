/*
 * Decides which kinds of stream an output type accepts and under which identifiers, and creates
 * the engine for that type. CheckStreamInfo joins the parts: it consults the table of admitted
 * kinds, then the identifier set of the kind, then the engine's used marks. It reads those marks
 * but does not set them, so two checks with no marking in between can hand out the same
 * identifier.
 */
#include "Library/mux/MultiplexEngine.h"

#include "Library/base/Exceptions.h"
#include "Library/mux/ElementaryStreamEngine.h"
#include "Library/mux/SuperVideoCDEngine.h"
#include "Library/mux/SystemStreamFormat.h"
#include "Library/mux/VideoCDEngine.h"

namespace {

// Kinds admitted by each stream type, one bit per kind.
constexpr uint8_t kAdmittedKinds[9] = {
    0x1F,  // elementary stream: 0..4
    0x03,  // MPEG-1
    0x03,  // MPEG-1 VBR
    0x03,  // VideoCD
    0x03,  // VideoCD with ordinary rates
    0x0F,  // MPEG-2 program; linear PCM too, else its packetizer could never be used
    0x07,  // SuperVideoCD
    0x00,  // DVD: no engine
    0x01,  // VideoCD still pictures
};

}  // namespace

// Both pointers are stored without taking ownership; this class deletes neither, so they must stay
// valid while the engine uses them.
TMultiplexEngine::TMultiplexEngine(TMPEGSystemEncoder* systemEncoder, TLargeStream* output)
    : systemEncoder_(systemEncoder), output_(output) {}

bool GetStreamIdSets(uint8_t kind, bool (&streamIds)[256], bool (&substreamIds)[256]) {
    // Cleared before the kind is looked at, because CheckStreamInfo passes uninitialised arrays; a
    // refused kind therefore leaves both sets empty.
    for (int i = 0; i < 256; ++i) streamIds[i] = substreamIds[i] = false;
    switch (kind) {
        case stream_kind::kMPEGVideo:
            for (int i = 0xE0; i <= 0xEF; ++i) streamIds[i] = true;
            return true;
        case stream_kind::kMPEGAudio:
            for (int i = 0xC0; i <= 0xCF; ++i) streamIds[i] = true;
            return true;
        case stream_kind::kDolbyAC3:
            // Dolby Digital and linear PCM share this one stream identifier and are told apart by
            // their sub-stream ranges, which do not overlap.
            streamIds[kPrivateStream1] = true;
            for (int i = 0x80; i <= 0x87; ++i) substreamIds[i] = true;
            return true;
        case stream_kind::kLinearPCM:
            streamIds[kPrivateStream1] = true;
            for (int i = 0xA0; i <= 0xA7; ++i) substreamIds[i] = true;
            return true;
        default:
            return false;
    }
}

WideString StreamKindName(uint8_t kind) {
    switch (kind) {
        case 0: return u"MPEG-Video";
        case 1: return u"MPEG-Audio";
        case 2: return u"Dolby Digital";
        case 3: return u"Linear PCM";
        case 4: return u"Sub-picture";
        default: return u"";
    }
}

bool StreamTypeAdmitsKind(uint8_t streamType, uint8_t kind) {
    // The bounds are tested first, so the table is not read past its nine rows. Type 5 holds 0x0F:
    // shifted by kind 3 it leaves 1 and is admitted, by kind 4 it leaves 0 and is refused.
    return streamType < 9 && kind < 8 && ((kAdmittedKinds[streamType] >> kind) & 1) != 0;
}

uint8_t TMultiplexEngine::CheckStreamInfo(TMPEGSystemEncoder_StreamInfo& info) {
    const WideString name = StreamKindName(info.Kind);
    if (info.Kind > 7 || !StreamTypeAdmitsKind(systemEncoder_->Config().StreamType, info.Kind))
        throw EMPEGSystemEncoderError(mpeg_error::kStreamKindNotAllowed, {name});
    bool streamSet[256], substreamSet[256];
    // Sub-pictures end here for elementary output: the table admits kind 4, but it has no
    // identifier set.
    if (!GetStreamIdSets(info.Kind, streamSet, substreamSet))
        throw EMPEGSystemEncoderError(mpeg_error::kStreamKindNotAllowed, {name});
    if (info.StreamId == 0) {
        // Takes the lowest free identifier, for example 0xC1 for MPEG audio when 0xC0 is marked.
        // If none is free the value stays 0 and fails the range test below. The choice is written
        // to the caller's descriptor.
        for (int i = 0; i < 256; ++i) {
            if (streamSet[i] && !UsedStreamIds[i]) {
                info.StreamId = static_cast<uint8_t>(i);
                break;
            }
        }
    }
    const uint8_t id = info.StreamId;
    const bool validId =
        id == kPrivateStream1 || (id >= 0xC0 && id <= 0xCF) || (id >= 0xE0 && id <= 0xEF);
    if (!validId || UsedStreamIds[id]) throw EMPEGSystemEncoderError(mpeg_error::kStreamIdNotAllowed);
    if (id == kPrivateStream1) {
        if (info.SubstreamId == 0) {
            for (int i = 0; i < 256; ++i) {
                if (substreamSet[i] && !UsedSubstreamIds[i]) {
                    info.SubstreamId = static_cast<uint8_t>(i);
                    break;
                }
            }
        }
        // Still 0 means that the eight sub-stream identifiers are used up, or that the kind has
        // none, as when a video stream asks for private stream 1 without naming a sub-stream.
        if (info.SubstreamId == 0 || UsedSubstreamIds[info.SubstreamId])
            throw EMPEGSystemEncoderError(mpeg_error::kStreamIdNotAllowed);
    }
    return info.Kind;
}

std::unique_ptr<TMultiplexEngine> CreateMultiplexEngine(uint8_t streamType,
                                                        TMPEGSystemEncoder* systemEncoder,
                                                        TLargeStream* output) {
    // A new stream type needs a case here, a row in kAdmittedKinds and a higher bound in
    // StreamTypeAdmitsKind; without the last two its engine would be created but CheckStreamInfo
    // would refuse every kind.
    switch (streamType) {
        case MPEGSystemEncoder_StreamType_ElementaryStream:
            return std::make_unique<TMultiplexEngine_ElementaryStream>(systemEncoder, output);
        case MPEGSystemEncoder_StreamType_MPEG1:
            return std::make_unique<TMultiplexEngine_MPEG1>(systemEncoder, output);
        case MPEGSystemEncoder_StreamType_MPEG1_VBR:
            return std::make_unique<TMultiplexEngine_MPEG1_ForceVBR>(systemEncoder, output);
        case MPEGSystemEncoder_StreamType_MPEG1_VideoCD:
            return std::make_unique<TMultiplexEngine_MPEG1_VideoCD>(systemEncoder, output);
        case MPEGSystemEncoder_StreamType_MPEG1_VideoCD_Illegal:
            return std::make_unique<TMultiplexEngine_MPEG1_VideoCD_Illegal>(systemEncoder, output);
        case MPEGSystemEncoder_StreamType_MPEG2_Program:
            return std::make_unique<TMultiplexEngine_MPEG2_Program>(systemEncoder, output);
        case MPEGSystemEncoder_StreamType_MPEG2_SuperVideoCD_VBR:
            return std::make_unique<TMultiplexEngine_MPEG2_SuperVideoCD>(systemEncoder, output);
        case MPEGSystemEncoder_StreamType_MPEG1_VideoCD_StillPicture:
            return std::make_unique<TMultiplexEngine_MPEG1_VideoCD_StillPicture>(systemEncoder,
                                                                                 output);
        default:
            return nullptr;
    }
}

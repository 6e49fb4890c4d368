/*
 * Picks the packetizer class that matches a stream kind and hands it back through the common base,
 * so the caller needs no knowledge of the concrete classes.
 */
#include "Library/mux/Packetizers.h"

#include "Library/mux/AudioPacketizers.h"
#include "Library/mux/VideoPacketizer.h"

// Ownership passes to the caller. The engine pointer, deferred flag, source and info go to the
// constructor unchanged.
std::unique_ptr<TMPEGPacketizerStream> CreatePacketizer(uint8_t kind,
                                                        TMultiplexEngine_MultiplexorBase* engine,
                                                        bool deferred, TLargeRandomStream* source,
                                                        const TMPEGSystemEncoder_StreamInfo& info) {
    switch (kind) {
        case stream_kind::kMPEGVideo:
            return std::make_unique<TMPEGPacketizerStream_MPEGVideo>(engine, deferred, source, info);
        case stream_kind::kMPEGAudio:
            return std::make_unique<TMPEGPacketizerStream_MPEGAudio>(engine, deferred, source, info);
        case stream_kind::kDolbyAC3:
            return std::make_unique<TMPEGPacketizerStream_DolbyAC3>(engine, deferred, source, info);
        case stream_kind::kLinearPCM:
            return std::make_unique<TMPEGPacketizerStream_LinearPCM>(engine, deferred, source, info);
        // Nothing is raised here, so the caller has to test the pointer before using it.
        default:
            return nullptr;
    }
}

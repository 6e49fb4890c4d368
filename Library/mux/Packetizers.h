// Creates the packetizer of a stream kind (video, MPEG audio, Dolby Digital, linear PCM).
#pragma once

#include <memory>

#include "Library/mux/PacketizerStream.h"

// Null for a kind without packetizer.
std::unique_ptr<TMPEGPacketizerStream> CreatePacketizer(uint8_t kind,
                                                        TMultiplexEngine_MultiplexorBase* engine,
                                                        bool deferred, TLargeRandomStream* source,
                                                        const TMPEGSystemEncoder_StreamInfo& info);

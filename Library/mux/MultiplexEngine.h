// The engine family behind the system encoder: the common base with its lock and stream
// identifier bookkeeping, and the factory that picks the engine class by stream type.
//
// Every packetizer write and every multiplexing step runs under the engine's lock, a recursive
// critical section: a write that completes a packet multiplexes inside the lock it already holds.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "Library/core/EncoderTypes.h"
#include "Library/mux/SystemEncoder.h"

class TMultiplexEngine {
  public:
    TMultiplexEngine(TMPEGSystemEncoder* systemEncoder, TLargeStream* output);
    virtual ~TMultiplexEngine() = default;
    TMultiplexEngine(const TMultiplexEngine&) = delete;
    TMultiplexEngine& operator=(const TMultiplexEngine&) = delete;

    // The stream to write into (Source null) or the reader of Source; owned by the engine.
    virtual TMPEGSystemEncoder_ElementaryStream* AddStream(TMPEGSystemEncoder_StreamInfo& info,
                                                           TLargeRandomStream* source) = 0;
    // Called once, by the system encoder's Finish: completes the output.
    virtual void Multiplex() = 0;
    virtual int64_t GetOutputSize() = 0;
    virtual int32_t GetUnderflowCount() { return 0; }

    // Checks the descriptor against the stream type and fills identifiers asked for with 0.
    // Answers the packetizer kind (the descriptor's Kind). Raises kStreamKindNotAllowed (with
    // the kind's display name) or kStreamIdNotAllowed.
    uint8_t CheckStreamInfo(TMPEGSystemEncoder_StreamInfo& info);

    void Lock() { lock_.lock(); }
    void Unlock() { lock_.unlock(); }
    std::recursive_mutex& Mutex() { return lock_; }

    TMPEGSystemEncoder* SystemEncoder() const { return systemEncoder_; }
    TLargeStream* Output() const { return output_; }

    bool UsedStreamIds[256] = {};
    bool UsedSubstreamIds[256] = {};

  protected:
    TMPEGSystemEncoder* systemEncoder_;
    TLargeStream* output_;

  private:
    std::recursive_mutex lock_;
};

// The identifier sets a packetizer kind may use: stream identifiers, and sub-stream identifiers
// inside private stream 1. False for a kind without packetizer.
bool GetStreamIdSets(uint8_t kind, bool (&streamIds)[256], bool (&substreamIds)[256]);

// Display name of a stream kind ("MPEG-Video", "MPEG-Audio", "Dolby Digital", "Linear PCM",
// "Sub-picture"); empty for others.
WideString StreamKindName(uint8_t kind);

// Whether the stream type admits the kind.
bool StreamTypeAdmitsKind(uint8_t streamType, uint8_t kind);

// The engine of a stream type, or null for a type without one.
std::unique_ptr<TMultiplexEngine> CreateMultiplexEngine(uint8_t streamType,
                                                        TMPEGSystemEncoder* systemEncoder,
                                                        TLargeStream* output);

// The private stream 1 identifier.
constexpr uint8_t kPrivateStream1 = 0xBD;

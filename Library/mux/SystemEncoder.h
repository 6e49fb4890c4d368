// The system encoder: turns elementary streams (written by encoders, or existing ones) into one
// MPEG-1 system, VideoCD, MPEG-2 program or SuperVideoCD stream, or passes a single elementary
// stream through.
//
// Use: create over an output stream with a configuration; for each stream either AddStream (and
// create an encoder on the stream it answers, handed over with AddEncoder) or AddSourceStream;
// then Start, feed the encoders, Finish. Multiplexing runs inside the encoders' writes, under the
// engine's lock, on whichever thread writes; Finish writes the rest of the file.
//
// Ownership: the output belongs to the caller; the encoders handed over with AddEncoder belong
// to the system encoder; the streams answered by AddStream belong to its engine; sources given to
// AddSourceStream stay the caller's and must live until Finish has returned.
//
// Errors: EMPEGSystemEncoderError with the codes of mpeg_error (kNoMultiplexEngine,
// kStreamKindNotAllowed, kElementaryTooManyStreams, kStreamIdNotAllowed, and the packetizers'
// illegal-stream codes); output and spool-file errors are the streams' own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Library/core/BaseEncoder.h"
#include "Library/core/EncoderTypes.h"
#include "Library/stream/LargeStream.h"

class TMultiplexEngine;

// The base of every stream an elementary encoder writes into.
class TMPEGSystemEncoder_ElementaryStream : public TLargeStream {
  public:
    // Marks the stream complete; nothing here (packetizers parse what is left).
    virtual void EndOfStream() {}

    // Seconds to 90 kHz ticks: trunc(seconds x 90000 + 0.1).
    static int64_t SecondsTo90kHz(long double seconds);
};

// Status values read by progress displays.
namespace system_status {
constexpr uint8_t kIdle = 0;          // no pack written yet
constexpr uint8_t kMultiplexing = 1;  // "Multiplexing..."
constexpr uint8_t kRewriting = 2;     // "Rewriting header..." (no engine sets it)
constexpr uint8_t kRewritingSVCD = 3; // "Rewriting SVCD header..."
}  // namespace system_status

class TMPEGSystemEncoder : public TMPEGBaseEncoder {
  public:
    // Fills position and total of the work in progress.
    using TProgressQuery = std::function<void(int64_t& position, int64_t& total)>;

    // Raises kNoMultiplexEngine for a stream type without an engine (the DVD type).
    TMPEGSystemEncoder(TLargeStream* output, const TMPEGSystemEncoder_EncodeConfig& config);
    ~TMPEGSystemEncoder() override;

    // Copies the configuration and creates the engine its stream type selects.
    void SetConfig(const TMPEGSystemEncoder_EncodeConfig& config);
    const TMPEGSystemEncoder_EncodeConfig& Config() const { return config_; }

    // A stream to write the elementary stream of Info into; owned by the engine. The chosen
    // identifiers are written back into Info. A failure registers nothing.
    TLargeStream* AddStream(TMPEGSystemEncoder_StreamInfo& info);
    // An existing elementary stream, read while multiplexing.
    void AddSourceStream(TMPEGSystemEncoder_StreamInfo& info, TLargeRandomStream* source);
    // The system encoder owns Encoder from now on; Start and Finish go in the order added.
    void AddEncoder(TMPEGBaseEncoder* encoder);

    void Start() override;
    // Starts first when needed; finishes every encoder, then completes the file.
    void Finish() override;

    int64_t GetOutputSize();
    int32_t GetUnderflowCount();
    // False when no progress query is installed.
    bool GetProgress(int64_t& position, int64_t& total);

    // Installed and removed by the engine on the thread that multiplexes.
    void SetProgressQuery(TProgressQuery query);

    TMultiplexEngine* Engine() const { return engine_.get(); }
    TLargeStream* Output() const { return output_; }

    // Folder of the spool and scan-index files; empty = the system temporary folder.
    WideString WorkFolder;
    // A system_status value.
    std::atomic<uint8_t> Status{system_status::kIdle};

  private:
    TMPEGSystemEncoder_EncodeConfig config_{};
    TLargeStream* output_;
    std::vector<std::unique_ptr<TMPEGBaseEncoder>> encoders_;
    std::unique_ptr<TMultiplexEngine> engine_;
    bool started_ = false;
    std::mutex queryLock_;
    TProgressQuery progressQuery_;
};

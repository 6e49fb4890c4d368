// The stand-in for a DirectShow audio decode graph fed from memory: a reader over a RingStream,
// the system's demultiplexer and decoder (FFmpeg's libavformat and libavcodec), and a sink that
// copies 16-bit interleaved PCM into an output ring.
//
// The graph decodes on its own worker thread between Run and Stop; Pause holds it between
// packets. It ends (completes) when its input runs dry: when the stream has no more bytes and
// none arrive within the stall time-out. The grab variant decodes as fast as the output ring is
// drained; the rip variant is paced to real time (there is no sound device behind it). Corrupt or
// truncated input ends the decode early; nothing is thrown out of the graph.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/dshow/ByteRing.h"
#include "platform/dshow/RingStream.h"

struct AVInputFormat;

namespace dshow {

class AudioDecodeGraph {
  public:
    static constexpr size_t kInputRingBytes = 262144;
    static constexpr size_t kOutputRingBytes = 1048576;
    static constexpr uint32_t kSinkWriteTimeoutMs = 2000;

    struct Options {
        bool rip = false;
        bool mpeg1Audio = false;  // take the data as MPEG-1 audio without probing
        uint32_t stallMs = 200;   // how long the reader waits for more input before ending
    };

    // The PCM format the sink has accepted; -1 fields until the first decoded audio.
    struct PcmFormat {
        int32_t channels = -1;
        int32_t sampleRate = -1;
        int32_t sampleBits = -1;
    };

    // Builds the graph over a copy of the initial data. Returns null when the MPEG-1 audio switch
    // is off and no demultiplexer recognises an initial block of 16 KiB or more; a shorter block
    // is recognised by the worker once more data has been posted.
    static std::unique_ptr<AudioDecodeGraph> Build(const uint8_t* data, size_t length,
                                                   const Options& options);
    ~AudioDecodeGraph();
    AudioDecodeGraph(const AudioDecodeGraph&) = delete;
    AudioDecodeGraph& operator=(const AudioDecodeGraph&) = delete;

    void Run();
    void Pause();
    // Ends the decode and joins the worker; PCM already in the output ring stays readable.
    void Stop();
    // True when the decode has ended within ms (or was never started).
    bool WaitForCompletion(uint32_t ms);

    PcmFormat Format() const;
    ByteRing& InputRing() { return input_; }
    ByteRing& OutputRing() { return output_; }
    RingStream& Stream() { return stream_; }
    bool Rip() const { return options_.rip; }

  private:
    AudioDecodeGraph(const uint8_t* data, size_t length, const Options& options,
                     const AVInputFormat* format);
    void Decode();
    void Deliver(const uint8_t* pcm, size_t bytes);
    static int ReadPacket(void* opaque, uint8_t* buffer, int size);

    enum class State { kStopped, kPaused, kRunning };

    Options options_;
    const AVInputFormat* inputFormat_;
    ByteRing input_;
    ByteRing output_;
    RingStream stream_;

    mutable std::mutex lock_;
    std::condition_variable changed_;
    State state_ = State::kStopped;
    bool finished_ = true;
    std::atomic<bool> stopping_{false};
    std::thread worker_;
    PcmFormat format_;
    uint64_t framesDelivered_ = 0;
    std::chrono::steady_clock::time_point ripStart_;
};

}  // namespace dshow

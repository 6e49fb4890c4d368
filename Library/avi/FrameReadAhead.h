// TFrameReadAhead: pictures of a stream whose frames decode on their own (key frames), decoded
// ahead of a reader that walks forward, on worker threads that each own a decoder.
//
// The reader asks with Take for the frame it needs. While it asks for consecutive frames, the
// frames after the one asked for (up to Depth of them) have their packets read on the caller's
// thread and queued for the workers; a packet that cannot be read ahead (ReadPacket false: not a
// key frame, no data, past the end) ends the queue there. Take hands over the decoded picture of
// a queued frame, waiting while it is being decoded, and answers false for a frame that was not
// queued or whose decode failed: the caller then decodes that frame itself, as it would without
// read-ahead. Any other frame than the next one drops the queue (pictures still being decoded are
// thrown away when they finish), so jumps cost no more than before.
//
// A worker's decoder is made on that worker by MakeDecoder and freed there. Pictures match the
// caller's own decode as long as decoding a key frame does not depend on the decoder instance.
// Take and the destructor run on one thread at a time (the caller's lock); the destructor waits
// for the decodes under way.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

class TFrameReadAhead {
  public:
    // Decodes one packet into picture (sized by the callee); false when it fails.
    using TDecodeFunc =
        std::function<bool(const std::vector<uint8_t>& packet, std::vector<uint8_t>& picture)>;
    using TMakeDecoder = std::function<TDecodeFunc()>;
    // The packet of a frame, read on the caller's thread; false when the frame is not to be
    // decoded ahead.
    using TReadPacket = std::function<bool(int64_t frame, std::vector<uint8_t>& packet)>;

    TFrameReadAhead(int Workers, int Depth, TMakeDecoder MakeDecoder, TReadPacket ReadPacket);
    ~TFrameReadAhead();
    TFrameReadAhead(const TFrameReadAhead&) = delete;
    TFrameReadAhead& operator=(const TFrameReadAhead&) = delete;

    // Frame's decoded picture swapped into picture (true), or false when the caller must decode
    // it. When Frame follows the frame asked for before, or was queued, the frames after it are
    // queued; the first frame and a jump queue nothing.
    bool Take(int64_t Frame, std::vector<uint8_t>& Picture);

    // Workers for this machine: half the cores the process may run on (one at least, four at
    // most), so that the caller, the filters and the encoder keep cores of their own.
    static int DefaultWorkers();

  private:
    enum class TState { Queued, Decoding, Done, Failed };
    struct TSlot {
        uint64_t Id = 0;
        TState State = TState::Queued;
        std::vector<uint8_t> Packet;
        std::vector<uint8_t> Picture;
    };
    void WorkerLoop();
    void Drop();  // under lock_

    const int depth_;
    const TMakeDecoder makeDecoder_;
    const TReadPacket readPacket_;
    std::mutex lock_;
    std::condition_variable work_;  // a slot queued, or stopping
    std::condition_variable done_;  // a slot finished
    std::map<int64_t, TSlot> slots_;
    std::vector<std::vector<uint8_t>> spares_;  // pictures handed back, for the next decodes
    uint64_t nextId_ = 1;
    int64_t last_ = -2;  // the frame Take was last asked for
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

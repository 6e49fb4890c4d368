#include "Library/avi/FrameReadAhead.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <utility>

TFrameReadAhead::TFrameReadAhead(int Workers, int Depth, TMakeDecoder MakeDecoder,
                                 TReadPacket ReadPacket)
    : depth_(std::max(Depth, 1)), makeDecoder_(std::move(MakeDecoder)),
      readPacket_(std::move(ReadPacket)) {
    const int n = std::max(Workers, 1);
    workers_.reserve(size_t(n));
    for (int i = 0; i < n; ++i) workers_.emplace_back([this] { WorkerLoop(); });
}

TFrameReadAhead::~TFrameReadAhead() {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& t : workers_) t.join();
}

int TFrameReadAhead::DefaultWorkers() {
    unsigned cores = std::thread::hardware_concurrency();
    // A process held to fewer cores (taskset, a container's CPU set) counts those.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        cores = std::min(cores ? cores : 1024u, unsigned(CPU_COUNT(&set)));
    return int(std::clamp(cores / 2, 1u, 4u));
}

void TFrameReadAhead::Drop() {
    // Slots being decoded go too: their workers find the id gone and throw the picture away.
    slots_.clear();
}

void TFrameReadAhead::WorkerLoop() {
    // Named for profilers and debuggers.
    pthread_setname_np(pthread_self(), "read-ahead");
    TDecodeFunc decode;
    bool made = false;
    std::vector<uint8_t> packet, picture;
    std::unique_lock lock(lock_);
    for (;;) {
        auto queued = slots_.end();
        work_.wait(lock, [&] {
            if (stopping_) return true;
            // The earliest queued frame first: it is the one the caller will wait for.
            queued = std::find_if(slots_.begin(), slots_.end(),
                                  [](const auto& s) { return s.second.State == TState::Queued; });
            return queued != slots_.end();
        });
        if (stopping_) break;
        const int64_t frame = queued->first;
        const uint64_t id = queued->second.Id;
        queued->second.State = TState::Decoding;
        packet.swap(queued->second.Packet);
        if (picture.empty() && !spares_.empty()) {
            picture.swap(spares_.back());
            spares_.pop_back();
        }
        lock.unlock();
        bool ok = false;
        try {
            if (!made) {
                decode = makeDecoder_();
                made = true;
            }
            ok = decode && decode(packet, picture);
        } catch (...) {
            ok = false;
        }
        lock.lock();
        const auto slot = slots_.find(frame);
        if (slot != slots_.end() && slot->second.Id == id) {
            slot->second.State = ok ? TState::Done : TState::Failed;
            if (ok) slot->second.Picture.swap(picture);
            done_.notify_all();
        }
    }
    lock.unlock();
    // The decoder is freed on the thread that made it.
    decode = nullptr;
}

bool TFrameReadAhead::Take(int64_t Frame, std::vector<uint8_t>& Picture) {
    bool ok = false;
    int64_t from;
    bool forward;
    {
        std::unique_lock lock(lock_);
        const auto slot = slots_.find(Frame);
        forward = slot != slots_.end() || Frame == last_ + 1;
        if (slot == slots_.end()) {
            if (!forward) Drop();
        } else {
            done_.wait(lock, [&] {
                const auto s = slots_.find(Frame);
                return s == slots_.end() || s->second.State == TState::Done ||
                       s->second.State == TState::Failed;
            });
            const auto s = slots_.find(Frame);
            if (s != slots_.end() && s->second.State == TState::Done) {
                Picture.swap(s->second.Picture);
                // The caller's old picture goes back to the workers rather than to the heap.
                if (!s->second.Picture.empty() && spares_.size() < size_t(depth_))
                    spares_.push_back(std::move(s->second.Picture));
                ok = true;
            }
        }
        // Frames before this one are of no further use.
        for (auto s = slots_.begin(); s != slots_.end() && s->first <= Frame;) s = slots_.erase(s);
        last_ = Frame;
        from = slots_.empty() ? Frame + 1 : slots_.rbegin()->first + 1;
    }
    if (!forward) return ok;
    // Packets are read on this thread, outside the lock, so the workers go on meanwhile.
    for (int64_t f = from; f <= Frame + depth_; ++f) {
        std::vector<uint8_t> packet;
        if (!readPacket_(f, packet)) break;
        {
            std::lock_guard lock(lock_);
            TSlot& s = slots_[f];
            s.Id = nextId_++;
            s.State = TState::Queued;
            s.Packet = std::move(packet);
        }
        work_.notify_one();
    }
    return ok;
}

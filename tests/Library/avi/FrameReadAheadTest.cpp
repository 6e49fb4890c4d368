// The read-ahead queue with a stand-in decoder: which frames it hands over, which it leaves to
// the caller (first frame, jumps, frames that are not to be read ahead, failed decodes), and that
// each handed-over picture is the frame asked for.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Library/avi/FrameReadAhead.h"

namespace {

std::vector<uint8_t> Packet(int64_t frame) {
    std::vector<uint8_t> p(sizeof frame);
    std::memcpy(p.data(), &frame, sizeof frame);
    return p;
}

// One request in a case. The steps run in order against one queue, so each answer depends on the
// requests before it.
struct TStep {
    int64_t frame;
    bool handed;  // the queue hands the picture over
};

// Workers and depth set up the queue, the next three fields steer the two callbacks, and the steps
// are then replayed.
struct TCase {
    const char* name;
    int workers;
    int depth;
    int64_t frames;              // frames past this cannot be read ahead
    std::set<int64_t> notAhead;  // ReadPacket refuses these
    std::set<int64_t> failing;   // the decoder fails on these
    std::vector<TStep> steps;
};

// In each case frames 0 and 1 are refused and hand-over starts after them: two requests in a row
// begin the read-ahead. A jump outside the queue needs that again, as in 9, 10, then 11 handed
// over, and so does a repeated frame. A skip to a queued frame keeps the queue, and after a failed
// or refused frame the next one is handed over again.
const TCase kCases[] = {
    {"forward walk", 2, 3, 100, {}, {},
     {{0, false}, {1, false}, {2, true}, {3, true}, {4, true}, {5, true}, {6, true}, {7, true}}},
    {"one worker, depth one", 1, 1, 100, {}, {},
     {{0, false}, {1, false}, {2, true}, {3, true}, {4, true}}},
    {"jump back drops the queue", 3, 4, 100, {}, {},
     {{0, false}, {1, false}, {2, true}, {3, true}, {1, false}, {2, false}, {3, true}, {4, true}}},
    {"jump forward past the queue", 2, 2, 100, {}, {},
     {{0, false}, {1, false}, {2, true}, {9, false}, {10, false}, {11, true}}},
    {"skip within the queue", 2, 4, 100, {}, {},
     {{0, false}, {1, false}, {3, true}, {5, true}, {6, true}}},
    {"a frame not read ahead ends the queue there", 2, 3, 100, {6}, {},
     {{0, false}, {1, false}, {2, true}, {3, true}, {4, true}, {5, true}, {6, false}, {7, true},
      {8, true}}},
    {"failed decode left to the caller", 2, 3, 100, {}, {4},
     {{0, false}, {1, false}, {2, true}, {3, true}, {4, false}, {5, true}, {6, true}}},
    {"end of the stream", 4, 8, 6, {}, {},
     {{0, false}, {1, false}, {2, true}, {3, true}, {4, true}, {5, true}, {6, false}}},
    {"same frame twice", 2, 3, 100, {}, {},
     {{0, false}, {1, false}, {2, true}, {2, false}, {3, false}, {4, true}}},
};

TEST(FrameReadAhead, HandsOverQueuedFramesOnly) {
    for (const TCase& c : kCases) {
        SCOPED_TRACE(c.name);
        TFrameReadAhead ahead(
            c.workers, c.depth,
            [&c] {
                // The decoder captures nothing but the case, which sits in a constant table, so
                // several workers can run it at once without sharing mutable state.
                return [&c](const std::vector<uint8_t>& packet, std::vector<uint8_t>& picture) {
                    int64_t frame;
                    std::memcpy(&frame, packet.data(), sizeof frame);
                    // Failing before the picture is touched leaves it to the queue to report the
                    // frame as not handed over.
                    if (c.failing.count(frame)) return false;
                    // Reused pictures arrive with old contents: all of it is written.
                    picture.assign(64, uint8_t(frame * 7 + 1));
                    // The number goes into the first eight bytes while the rest keeps the fill
                    // value, so both ends of the picture can be checked. Frame 2 ends in 2 * 7 + 1
                    // = 15.
                    std::memcpy(picture.data(), &frame, sizeof frame);
                    return true;
                };
            },
            [&c](int64_t frame, std::vector<uint8_t>& packet) {
                // Refusing here models both the end of the stream and a frame in its middle that
                // cannot be read ahead.
                if (frame >= c.frames || c.notAhead.count(frame)) return false;
                packet = Packet(frame);
                return true;
            });
        for (const TStep& step : c.steps) {
            SCOPED_TRACE("frame " + std::to_string(step.frame));
            // A fresh picture for each step, filled with a value that no frame in the table
            // produces, so that a write during a refused request is noticed.
            std::vector<uint8_t> picture(64, 0xEE);
            const bool handed = ahead.Take(step.frame, picture);
            EXPECT_EQ(handed, step.handed);
            if (handed) {
                // Fatal on a mismatch, because the copy and back() below need the bytes to be
                // there.
                ASSERT_EQ(picture.size(), 64u);
                int64_t frame;
                std::memcpy(&frame, picture.data(), sizeof frame);
                EXPECT_EQ(frame, step.frame);
                EXPECT_EQ(picture.back(), uint8_t(step.frame * 7 + 1));
            } else {
                EXPECT_EQ(picture, std::vector<uint8_t>(64, 0xEE)) << "left untouched";
            }
        }
        // Leaving with frames still queued and being decoded must neither hang nor leak.
    }
}

TEST(FrameReadAhead, DecoderMadeOncePerWorkerAndAbsentDecoderLeavesFramesToCaller) {
    // Declared before the queue so that it outlives it, since the factory keeps a reference to the
    // counter.
    std::atomic<int> made{0};
    TFrameReadAhead ahead(
        2, 4,
        [&made]() -> TFrameReadAhead::TDecodeFunc {
            ++made;
            return nullptr;  // a worker whose decoder did not open
        },
        [](int64_t frame, std::vector<uint8_t>& packet) {
            packet = Packet(frame);
            return true;
        });
    std::vector<uint8_t> picture;
    // The frames run in sequence, the pattern that would get hand-overs from frame 2 on if a
    // decoder existed.
    for (int64_t f = 0; f < 12; ++f) {
        SCOPED_TRACE(f);
        EXPECT_FALSE(ahead.Take(f, picture));
    }
    EXPECT_GE(made.load(), 1);
    // Twelve requests with two workers may cause at most two attempts, so a missing decoder is not
    // asked for again on each frame.
    EXPECT_LE(made.load(), 2);
}

TEST(FrameReadAhead, DefaultWorkersFollowTheCoresTheProcessMayUse) {
    // The saved mask serves as the pool to pick cores from and as the state to put back at the
    // end.
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    const int available = CPU_COUNT(&saved);
    struct TLimit {
        int cores;
        int workers;
    };
    // The expected count is half the cores, at least 1 and at most 4: 2 cores give 1, 8 give 4 and
    // 16 still give 4.
    for (const TLimit limit : {TLimit{1, 1}, TLimit{2, 1}, TLimit{4, 2}, TLimit{8, 4}, TLimit{16, 4}}) {
        // A machine with fewer usable cores cannot set up this limit, so the case is passed over.
        if (limit.cores > available) continue;
        SCOPED_TRACE(limit.cores);
        cpu_set_t set;
        CPU_ZERO(&set);
        // Usable cores need not be numbered without gaps, so the loop walks all the numbers and
        // takes the first ones present in the saved mask.
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < limit.cores; ++cpu)
            if (CPU_ISSET(cpu, &saved)) CPU_SET(cpu, &set), ++taken;
        ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
        EXPECT_EQ(TFrameReadAhead::DefaultWorkers(), limit.workers);
    }
    // The affinity outlives the test, so it is restored for whatever runs next on this thread.
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

}  // namespace

// The battle benchmarks' field: an engine core on the recording device, a stage world with a
// walled 16 km field, and armies of armed units of mixed types that fight each other.
#pragma once

#include <time.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/battle/world/SlgWorld.h"

namespace kivo::game::bench {

// This thread's processor time in seconds: on a shared machine the figures then measure the
// battle's own work on one core, not how often other programs got the core.
inline double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Seconds spent in the object pass by class of object, summed over the frames run.
struct PassTimes {
    double shotSeconds = 0.0;    // shots: flight, hit search, field tests
    double effectSeconds = 0.0;  // effect and trail actors
};

class BattleField {
  public:
    BattleField();
    ~BattleField();
    BattleField(const BattleField&) = delete;
    BattleField& operator=(const BattleField&) = delete;

    // The device, the core, the unit model and a running world; false when any failed.
    bool Start();
    // N units in two facing armies, mixed types, two mounts each (one firing trailed shots),
    // ordered to attack; the number that came into being.
    int Populate(int units);
    // One frame of 1/60 s, the object pass timed by class.
    void Step();

    SlgWorld& World() { return *world_; }
    const PassTimes& Times() const { return times_; }
    uint64_t StateHash() const;
    int ObjectCount() const;

  private:
    static void TimeObject(void* context, SlgObject* object, float step);

    struct Engine;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<SlgWorld> world_;
    std::string modelPath_;
    PassTimes times_;
};

// A field of `walls` short wall quads on a grid (two upper vertices each, so twice as many route
// points), normals and vertex normals filled as the mesh loader fills them.
void BuildWallGrid(SlgWorld& world, int walls);

}  // namespace kivo::game::bench

// battle_bench: a field of N armed units of mixed types on the recording device, run by the
// world's Update only (no drawing), and one closing line:
//   units=N frames=F sim_fps=X hit_ms=Y effects_ms=Z hash=H objects=K
// sim_fps is simulated frames per second of this thread's processor time; hit_ms is the mean per frame
// spent in the shots' updates (their flight, hit search and field tests), effects_ms the mean
// spent in the effect and trail actors, both wall-clock inside the same frames as sim_fps. The hash
// is the battle's state digest, so a faster build can be checked for unchanged results; K the
// objects left in the chain.
//
//   battle_bench --units N [--frames F] [--check]
//
// --check walks the chain beside every search the world's unit grid answers and adds the line
//   checks=N mismatches=M
// exiting 1 when any answer differed (the timings then include the walks).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/battle/BattleBenchField.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: battle_bench --units N [--frames F] [--check]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int units = 0;
    int frames = 600;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--units" || a == "--frames") && i + 1 < argc) {
            const int v = std::atoi(argv[++i]);
            if (v <= 0) return Usage();
            (a == "--units" ? units : frames) = v;
        } else if (a == "--check") {
            check = true;
        } else {
            return Usage();
        }
    }
    if (units <= 0) return Usage();

    kivo::game::bench::BattleField field;
    if (!field.Start()) {
        std::fprintf(stderr, "battle_bench: the recording device or the world did not start\n");
        return 1;
    }
    field.World().unitGrid.checkSearches = check;
    const int placed = field.Populate(units);
    if (placed != units) {
        std::fprintf(stderr, "battle_bench: only %d of %d units came into being\n", placed, units);
        return 1;
    }
    const double start = kivo::game::bench::ThreadSeconds();
    for (int f = 0; f < frames; ++f) field.Step();
    const double seconds = kivo::game::bench::ThreadSeconds() - start;
    const kivo::game::bench::PassTimes& t = field.Times();
    std::printf("units=%d frames=%d sim_fps=%.1f hit_ms=%.4f effects_ms=%.4f hash=%016llx objects=%d\n", units,
                frames, seconds > 0.0 ? frames / seconds : 0.0, t.shotSeconds * 1000.0 / frames,
                t.effectSeconds * 1000.0 / frames,
                static_cast<unsigned long long>(field.StateHash()), field.ObjectCount());
    if (!check) return 0;
    const kivo::game::UnitGrid& grid = field.World().unitGrid;
    std::printf("checks=%llu mismatches=%llu\n", static_cast<unsigned long long>(grid.checks),
                static_cast<unsigned long long>(grid.mismatches));
    return grid.mismatches == 0 && grid.checks > 0 ? 0 : 1;
}

// The world's field questions and its object table, by size: a segment against the walls by wall
// count, a route search by route-point count, the obstacle cell map by field size, and handle
// churn (one object retired and one made per iteration) at a number of live objects.
#include <benchmark/benchmark.h>

#include <deque>

#include "bench/battle/BattleBenchField.h"
#include "tests/game/battle/support/BattleTestSupport.h"

namespace kivo::game::bench {
namespace {

void BM_IsSegmentClear(benchmark::State& state) {
    auto world = test::MakeStageWorld();
    world->fieldWidth = world->fieldDepth = 16000;
    BuildWallGrid(*world, static_cast<int>(state.range(0)));
    // Diagonals across the grid: some blocked, some clear.
    const Vec3 a(-7900, 100, -7900), b(7900, 100, 7900), c(-7900, 100, 7000);
    uint32_t clear = 0;
    for (auto _ : state) {
        clear += world->IsSegmentClear(a, b);
        clear += world->IsSegmentClear(c, b);
        benchmark::DoNotOptimize(clear);
    }
    state.counters["walls"] = static_cast<double>(state.range(0));
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_IsSegmentClear)->Arg(4)->Arg(16)->Arg(64)->Arg(256);

void BM_FindPath(benchmark::State& state) {
    auto world = test::MakeStageWorld();
    world->fieldWidth = world->fieldDepth = 16000;
    BuildWallGrid(*world, static_cast<int>(state.range(0)));
    world->BuildPathGraph();
    SlgUnit* unit = test::MakeUnit(world.get(), 0x40, 1);
    // Straight up the field through the first wall of every row: never a clear line.
    const Vec3 from(-6800, 0, -7500), to(-6800, 0, 7600);
    uint32_t found = 0;
    for (auto _ : state) {
        found += world->FindPath(from, to, unit->handle);
        benchmark::DoNotOptimize(found);
    }
    state.counters["nodes"] = static_cast<double>(world->pathGraph.nodes.size());
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FindPath)->Arg(4)->Arg(16)->Arg(48)->Arg(96);

void BM_BuildCellMap(benchmark::State& state) {
    auto world = test::MakeStageWorld();
    const auto size = static_cast<uint32_t>(state.range(0));
    world->fieldWidth = world->fieldDepth = size;
    // A footprint of 32 small triangles spread over the field.
    const float half = static_cast<float>(size) * 0.5f;
    for (int t = 0; t < 32; ++t) {
        const float x = -half + static_cast<float>(size) * (static_cast<float>(t % 8) + 0.3f) / 8.0f;
        const float z = -half + static_cast<float>(size) * (static_cast<float>(t / 8) + 0.3f) / 4.0f;
        const auto base = static_cast<uint16_t>(world->footprint.vertices.size());
        world->footprint.vertices.push_back(Vec3(x, 0, z));
        world->footprint.vertices.push_back(Vec3(x + 1500, 0, z));
        world->footprint.vertices.push_back(Vec3(x, 0, z + 1500));
        world->footprint.triangles.push_back(
            {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2)});
    }
    int32_t built = 0;
    for (auto _ : state) {
        built += world->BuildCellMap();
        benchmark::DoNotOptimize(built);
    }
    state.counters["cells"] = static_cast<double>(size / 1000) * (size / 1000);
}
BENCHMARK(BM_BuildCellMap)->Arg(8000)->Arg(16000)->Arg(32000)->Arg(64000);

void BM_HandleChurn(benchmark::State& state) {
    auto world = test::MakeStageWorld();
    const auto live = static_cast<int>(state.range(0));
    // Mixed kinds so that insertion walks past later groups, as shots and effects do.
    const uint8_t kinds[] = {0x50, 0x90, 0xC3, 0xD0};
    std::deque<test::ProbeActor*> objects;
    for (int i = 0; i < live; ++i) objects.push_back(test::ProbeActor::Create(world.get(), kinds[i & 3]));
    int next = 0;
    for (auto _ : state) {
        // The oldest goes (its slot becomes the first free one), a new one takes a slot.
        delete objects.front();
        objects.pop_front();
        objects.push_back(test::ProbeActor::Create(world.get(), kinds[next++ & 3]));
        benchmark::DoNotOptimize(objects.back());
    }
    state.counters["live"] = live;
    for (test::ProbeActor* o : objects) delete o;
}
BENCHMARK(BM_HandleChurn)->Arg(500)->Arg(2000)->Arg(4000);

}  // namespace
}  // namespace kivo::game::bench

BENCHMARK_MAIN();

// The tree collider beside the brute-force reference on the same meshes in one run.
//
// Each mesh is a wavy height field of N triangles over the unit square. "Grazing": the second
// field, upside down, sits so that only the crests of the two meet, leaving a small share
// of the triangles touching, the usual case of two models brushing. "Apart": the same lifted
// clear of the first. BM_CollideTree/N and BM_CollideBrute/N are the grazing all-contacts pair.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/opcode/AABBTreeCollider.h"
#include "platform/opcode/BruteForceCollider.h"

namespace {

using namespace Opcode;

constexpr float kAmplitude = 0.05f;
// Gap between the two mean planes: the crests (2 x amplitude) overlap by a small margin.
constexpr float kGrazingGap = 1.4f * kAmplitude;

struct Field {
    std::vector<Point> points;
    std::vector<IndexedTriangle> triangles;
    MeshInterface face;
    Model model;

    Field(int triangleCount, float amplitude) {
        const int side = std::max(1, static_cast<int>(std::sqrt(triangleCount / 2.0)));
        for (int y = 0; y <= side; ++y)
            for (int x = 0; x <= side; ++x) {
                const float u = static_cast<float>(x) / side, v = static_cast<float>(y) / side;
                points.push_back({u, v, amplitude * std::sin(u * 19.0f) * std::cos(v * 23.0f)});
            }
        const auto at = [side](int x, int y) { return static_cast<uint32_t>(y * (side + 1) + x); };
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                triangles.push_back({{at(x, y), at(x + 1, y), at(x, y + 1)}});
                triangles.push_back({{at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)}});
            }
        face.SetNbTriangles(static_cast<uint32_t>(triangles.size()));
        face.SetNbVertices(static_cast<uint32_t>(points.size()));
        face.SetPointers(triangles.data(), points.data());
        OPCODECREATE create;
        create.mIMesh = &face;
        model.Build(create);
    }
};

// The second field is the first one negated (crests facing down), lifted by `gap` and shifted a
// little in x and y so the crests do not line up exactly.
Matrix4x4 Lifted(float gap) {
    return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.013f, 0.007f, gap, 1}}};
}

void RunTree(benchmark::State& state, float gap, bool first, bool coherent) {
    const Field a(static_cast<int>(state.range(0)), kAmplitude);
    const Field b(static_cast<int>(state.range(0)), -kAmplitude);
    BVTCache cache;
    cache.Model0 = &a.model;
    cache.Model1 = &b.model;
    AABBTreeCollider collider;
    collider.SetFirstContact(first);
    collider.SetTemporalCoherence(coherent);
    const Matrix4x4 mb = Lifted(gap);
    for (auto _ : state) {
        collider.Collide(cache, nullptr, &mb);
        benchmark::DoNotOptimize(collider.GetNbPairs());
    }
    state.counters["pairs"] = collider.GetNbPairs();
    state.counters["triangles"] = static_cast<double>(a.triangles.size());
}

void RunBrute(benchmark::State& state, float gap, bool first) {
    const Field a(static_cast<int>(state.range(0)), kAmplitude);
    const Field b(static_cast<int>(state.range(0)), -kAmplitude);
    const Matrix4x4 mb = Lifted(gap);
    std::vector<Pair> pairs;
    for (auto _ : state) {
        BruteForceCollide(a.face, nullptr, b.face, &mb, first, pairs);
        benchmark::DoNotOptimize(pairs.data());
    }
    state.counters["pairs"] = static_cast<double>(pairs.size());
}

void BM_TreeBuild(benchmark::State& state) {
    Field field(static_cast<int>(state.range(0)), kAmplitude);
    OPCODECREATE create;
    create.mIMesh = &field.face;
    for (auto _ : state) {
        Model model;
        benchmark::DoNotOptimize(model.Build(create));
    }
}

void BM_CollideTree(benchmark::State& s) { RunTree(s, kGrazingGap, false, false); }
void BM_CollideBrute(benchmark::State& s) { RunBrute(s, kGrazingGap, false); }
void BM_CollideTreeFirst(benchmark::State& s) { RunTree(s, kGrazingGap, true, false); }
void BM_CollideTreeFirstCoherent(benchmark::State& s) { RunTree(s, kGrazingGap, true, true); }
void BM_CollideBruteFirst(benchmark::State& s) { RunBrute(s, kGrazingGap, true); }
void BM_CollideTreeApart(benchmark::State& s) { RunTree(s, 1.0f, false, false); }
void BM_CollideTreeApartCoherent(benchmark::State& s) { RunTree(s, 1.0f, true, true); }
void BM_CollideBruteApart(benchmark::State& s) { RunBrute(s, 1.0f, false); }

}  // namespace

BENCHMARK(BM_TreeBuild)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollideTree)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollideBrute)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollideTreeFirst)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollideTreeFirstCoherent)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollideBruteFirst)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollideTreeApart)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollideTreeApartCoherent)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollideBruteApart)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();

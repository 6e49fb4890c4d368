// Sorting and merging a frame's transparent queue (material, technique, then depth as primary
// key, drawn in reverse, merged) with the queue's radix sorter, beside std::stable_sort of the
// slot indices on the same composite key followed by the same merge walk, in the same run.
// "Random": every frame brings new keys; "Coherent": the same keys as the previous frame, as
// when the scene stands still. The operations are dynamic and mergeable in kind but differ in
// colour, so the merge walk compares every neighbour and merges none (the queue stays intact
// from frame to frame).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "engine/graphics3d/material/Material.h"
#include "engine/graphics3d/render/GpuBuffers.h"
#include "engine/graphics3d/render/RenderQueue.h"
#include "tests/engine/graphics3d/RenderDeviceAccess.h"

namespace {

using Farhollow::RenderDeviceTestAccess;
using Farhollow::RenderOperation;
using Farhollow::RenderQueue;

struct Keys {
    uint32_t technique, material;
    float depth;
};

constexpr int kFrames = 8;  // key sets cycled through by the random runs

struct Scene {
    explicit Scene(int count) : vertices(nullptr, 1) {
        const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        vertices.CreateFromFVF(triangle, 3, 0x002);
        std::mt19937 rng(count);
        frames.resize(kFrames);
        for (auto& frame : frames) {
            frame.resize(count);
            for (Keys& k : frame)
                k = {static_cast<uint32_t>((rng() % 6) << 16 | (rng() % 3)),
                     static_cast<uint32_t>(rng() % 40),
                     std::uniform_real_distribution<float>(-50.0f, 200.0f)(rng)};
        }
        templ.resize(count);
        for (int i = 0; i < count; ++i) {
            RenderOperation& op = templ[i];
            op = RenderOperation{};
            op.primitiveType = 4;
            op.vertexBuffer = &vertices;
            op.vertexCount = 3;
            op.primitiveCount = 1;
            op.material = &material;
            op.color = {1, 1, 1, static_cast<float>(i) / count};  // no two alike: nothing merges
        }
    }
    void Fill(RenderQueue& queue, const std::vector<Keys>& keys) const {
        queue.Clear();
        for (std::size_t i = 0; i < keys.size(); ++i)
            queue.Append(keys[i].technique, keys[i].material, keys[i].depth) = templ[i];
    }
    Farhollow::VertexBuffer vertices;
    Farhollow::Material material;
    std::vector<std::vector<Keys>> frames;
    std::vector<RenderOperation> templ;
};

template <class SortAndMerge>
void Run(benchmark::State& state, SortAndMerge sortAndMerge) {
    const int count = static_cast<int>(state.range(0));
    const bool coherent = state.range(1) != 0;
    Scene scene(count);
    Farhollow::RenderDevice device;
    RenderQueue queue;
    int frame = 0;
    for (auto _ : state) {
        const std::vector<Keys>& keys = scene.frames[coherent ? 0 : frame++ % kFrames];
        scene.Fill(queue, keys);
        sortAndMerge(device, queue, keys);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void RadixSortQueue(benchmark::State& state) {
    Run(state, [](Farhollow::RenderDevice& device, RenderQueue& queue, const std::vector<Keys>&) {
        const uint32_t* ranks = queue.SortForPhase(Farhollow::Phase_Transparency);
        RenderDeviceTestAccess::OptimizeQueue(device, &queue, ranks, true);
    });
}

void StableSortQueue(benchmark::State& state) {
    std::vector<uint32_t> order;
    Run(state, [&](Farhollow::RenderDevice& device, RenderQueue& queue, const std::vector<Keys>& keys) {
        order.resize(keys.size());
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            if (keys[a].depth != keys[b].depth) return keys[a].depth < keys[b].depth;
            if (keys[a].technique != keys[b].technique) return keys[a].technique < keys[b].technique;
            return keys[a].material < keys[b].material;
        });
        RenderDeviceTestAccess::OptimizeQueue(device, &queue, order.data(), true);
    });
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int coherent : {0, 1})
        for (int n : {1024, 4096, 16384}) b->Args({n, coherent});
    b->ArgNames({"ops", "coherent"});
}

}  // namespace

BENCHMARK(RadixSortQueue)->Apply(Sizes);
BENCHMARK(StableSortQueue)->Apply(Sizes);
BENCHMARK_MAIN();

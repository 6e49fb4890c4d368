// Render queues: growth, keys, sort orders by phase, merging of dynamic geometry, and the camera
// registry of the render device.
#include "engine/graphics3d/render/RenderQueue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "engine/graphics3d/material/Material.h"
#include "engine/graphics3d/render/GpuBuffers.h"
#include "platform/d3d9/D3DXTransforms.h"
#include "tests/engine/graphics3d/EngineFixture.h"
#include "tests/engine/graphics3d/RenderDeviceAccess.h"

using namespace Farhollow;
using Access = Farhollow::RenderDeviceTestAccess;

namespace {

// 4096 slots in 32 pages make 128 slots a page, and a table of 128 pages therefore holds 16384.
// The test crosses both limits by one operation: the 4097th adds a page, the 16385th doubles the
// table.
TEST(RenderQueueTest, GrowsByPagesAndDoublesThePageTable) {
    RenderQueue queue;
    EXPECT_EQ(queue.GetCapacity(), 4096);
    EXPECT_EQ(queue.GetPageCount(), 32);
    EXPECT_EQ(queue.GetPageTableCapacity(), 128);
    // Kept to the end to show that an operation's address survives both kinds of growth. Callers
    // hold such pointers, for example as occlusion references.
    RenderOperation* first = &queue.Append(0, 0, 0);
    for (int i = 1; i < 4096; ++i) queue.Append(0, 0, 0);
    EXPECT_EQ(queue.GetCapacity(), 4096);
    queue.Append(1, 2, 3.0f);  // the 4097th
    EXPECT_EQ(queue.GetPageCount(), 33);
    EXPECT_EQ(queue.GetCapacity(), 4224);
    // Index 4096 is the first slot of the new page, so this also checks that the keys grow along
    // with the operations.
    EXPECT_EQ(queue.GetTechniqueKey(4096), 1u);
    EXPECT_EQ(queue.GetMaterialKey(4096), 2u);
    EXPECT_EQ(queue.GetDepthKey(4096), 3.0f);
    // Fills the queue to exactly 16384. The table is then full but must not have grown yet,
    // because it doubles only when another page is needed.
    for (int i = 4097; i < 16384; ++i) queue.Append(0, 0, 0);
    EXPECT_EQ(queue.GetPageTableCapacity(), 128);
    EXPECT_EQ(queue.GetPageCount(), 128);
    queue.Append(0, 0, 0);  // the 16385th
    EXPECT_EQ(queue.GetPageTableCapacity(), 256);
    EXPECT_EQ(queue.GetPageCount(), 129);
    EXPECT_EQ(queue.GetCount(), 16385);
    // Pages never move.
    EXPECT_EQ(&queue.At(0), first);
}

TEST(RenderQueueTest, ClearingResetsUsedSlots) {
    RenderQueue queue;
    RenderOperation& a = queue.Append(0, 0, 0);
    a.primitiveType = 4;
    // The operation refers to itself merely to have a non-null pointer that Clear must reset.
    a.occlusionReference = &a;
    a.occlusionTested = true;
    // The slot is read again through the old reference afterwards, so Clear has to keep the pages
    // and reset their contents in place.
    queue.Clear();
    EXPECT_EQ(queue.GetCount(), 0);
    EXPECT_EQ(a.primitiveType, 0u);
    EXPECT_EQ(a.occlusionReference, nullptr);
    EXPECT_FALSE(a.occlusionTested);
}

// The three sort keys of one operation, in the order in which Append takes them.
struct Keys {
    uint32_t technique, material;
    float depth;
};

// Turns the result of SortForPhase into the indices of the operations in the order they would be
// drawn. A null result means that the phase is not sorted and the queue order stands.
std::vector<int> DrawOrder(RenderQueue& queue, RenderPhase phase) {
    const uint32_t* ranks = queue.SortForPhase(phase);
    std::vector<int> order;
    const int n = queue.GetCount();
    for (int k = 0; k < n; ++k) {
        // Some phases are drawn from the end of the sorted array. With four operations in such a
        // phase, k = 0 reads position 3 and k = 3 reads position 0.
        const int at = RenderQueue::DrawnInReverse(phase) ? n - 1 - k : k;
        order.push_back(ranks ? static_cast<int>(ranks[at]) : at);
    }
    return order;
}

TEST(RenderQueueTest, SortOrdersByPhase) {
    struct Case {
        const char* name;
        RenderPhase phase;
        std::vector<Keys> keys;
        std::vector<int> order;
    };
    // In the second case operation 3 leads with depth 9. The others tie at depth 2, so technique 2
    // comes next (operation 1), then technique 1 with material 3 before material 1 (operations 2
    // and 0). The opaque case runs upwards instead, and its negative depth -2 must sort before 3.
    // Its technique 0x10000 comes last, so the upper half of the key counts too.
    const Case cases[] = {
        {"transparent far first", Phase_Transparency, {{0, 0, -1.0f}, {0, 0, 5.0f}}, {1, 0}},
        {"transparent ties by greatest technique, then material",
         Phase_Transparency,
         {{1, 1, 2.0f}, {2, 0, 2.0f}, {1, 3, 2.0f}, {0, 0, 9.0f}},
         {3, 1, 2, 0}},
        {"opaque technique, material, then near first",
         Phase_Opacity,
         {{2, 0, 1.0f}, {1, 5, 3.0f}, {1, 5, -2.0f}, {1, 4, 7.0f}, {0x10000, 0, 0.0f}},
         {3, 2, 1, 0, 4}},
        {"opaque equal keys keep queue order", Phase_Opacity,
         {{1, 1, 1.0f}, {1, 1, 1.0f}, {1, 1, 1.0f}}, {0, 1, 2}},
        {"additive ignores depth",
         Phase_AdditiveTransparency,
         {{1, 2, -5.0f}, {1, 1, 8.0f}, {0, 9, 3.0f}, {1, 1, -8.0f}},
         {2, 1, 3, 0}},
        {"overwrite in queue order", Phase_Overwrite,
         {{3, 0, 0.0f}, {1, 0, 0.0f}, {2, 0, 0.0f}}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderQueue queue;
        for (const Keys& k : c.keys) queue.Append(k.technique, k.material, k.depth);
        EXPECT_EQ(DrawOrder(queue, c.phase), c.order);
    }
}

// The technique fills the upper 16 bits and the pass the lower 16. Technique 3 and pass 2 give
// 0x30002, and a pass of 0x12345 is cut to 0x2345 so that it cannot spill into the technique.
TEST(RenderQueueTest, SortKeys) {
    EXPECT_EQ(TechniqueSortKey(3, 2), 0x30002u);
    EXPECT_EQ(TechniqueSortKey(-1, 0), 0xFFFF0000u);
    EXPECT_EQ(TechniqueSortKey(1, 0x12345), (1u << 16) ^ 0x2345u);  // the pass keeps 16 bits
    // Only the third column of the matrix matters for depth. For the point (1, 0, 3) it gives 1 *
    // 2 + 3 * 1 + 10 = 15, and with the translation ignored the 10 drops out, leaving 5.
    XMath::Matrix view = IdentityMatrix();
    view.m[0][2] = 2;
    view.m[3][2] = 10;
    EXPECT_EQ(DepthSortKey({1, 0, 3}, view, 0), 2 + 3 + 10.0f);
    EXPECT_EQ(DepthSortKey({1, 0, 3}, view, RenderOperationFlag_IgnoreTranslation), 5.0f);
}

// Adds a registered camera and simple one-triangle buffers to the engine fixture, so that each
// test can queue draws and inspect the queue they land in.
class RenderDeviceQueueTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        camera_ = scene_.AddCamera("main");
        camera_->SetProjection(1.0f, 1.0f, 1.0f, 100.0f);
        // Ten units in front of the origin, looking along +z, so the view depth of a point is its
        // z plus 10. The depth keys expected below rest on this.
        camera_->SetView({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
        // Needed before any Queue call for this camera: draws for an unregistered camera are
        // dropped.
        Access::AddCamera(render_, *camera_, 1);
    }

    // A dynamic triangle (three vertices of D3DFVF_XYZ) kept alive by the fixture.
    VertexBuffer* DynamicTriangle() {
        // The 1 makes the buffer dynamic, and only dynamic geometry is merged.
        auto vb = std::make_unique<VertexBuffer>(&render_, 1);
        const float vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        EXPECT_EQ(vb->CreateFromFVF(vertices, 3, D3DFVF_XYZ), 0);
        // The vector may move its pointers as it grows, but not the buffers themselves, so the raw
        // pointers handed out earlier stay valid.
        buffers_.push_back(std::move(vb));
        return buffers_.back().get();
    }
    // The same triangle, with 0 for a static buffer, so a difference in merging can only come from
    // the buffer's kind.
    VertexBuffer* StaticTriangle() {
        auto vb = std::make_unique<VertexBuffer>(&render_, 0);
        const float vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        EXPECT_EQ(vb->CreateFromFVF(vertices, 3, D3DFVF_XYZ), 0);
        buffers_.push_back(std::move(vb));
        return buffers_.back().get();
    }

    // Queues a draw with no lights, no flags and no earlier operation. Callers may pass a local
    // SubMesh: the merge test lets its own go out of scope before the queue is optimised.
    RenderOperation* QueueDraw(const SubMesh& sub, const XMath::Matrix& world,
                               const Material& material, const XMath::Color& color,
                               RenderPhase phase = Phase_Transparency) {
        return render_.Queue(phase, 0, Priority_1, camera_, &world, &sub, &material, 0, 0,
                             nullptr, 0, color, 0, nullptr);
    }

    Camera* camera_ = nullptr;
    // Owns the buffers until the test object is destroyed, so operations can refer to them
    // throughout the test body.
    std::vector<std::unique_ptr<VertexBuffer>> buffers_;
};

TEST_F(RenderDeviceQueueTest, QueueStoresTheDrawAndItsKeys) {
    Material material;
    SubMesh sub;
    sub.vertexBuffer = StaticTriangle();
    sub.minVertexIndex = 2;
    sub.vertexCount = 3;
    sub.startIndex = 6;
    sub.primitiveCount = 1;
    sub.center = {0, 0, 5};
    const XMath::Matrix world = IdentityMatrix();
    PointLight light;
    Light* lights[2] = {&light, &light};
    RenderOperation* first =
        render_.Queue(Phase_Opacity, 3, Priority_2, camera_, &world, &sub, &material, 7, 2,
                      lights, 2, {1, 0.5f, 0.25f, 1}, 0, nullptr);
    ASSERT_NE(first, nullptr);
    // 4 is D3DPT_TRIANGLELIST. A 0 here marks a slot without a draw, which is how cleared and
    // merged operations are recognised.
    EXPECT_EQ(first->primitiveType, 4u);
    EXPECT_EQ(first->lightCount, 2u);
    EXPECT_EQ(first->occlusionReference, nullptr);
    RenderQueue* queue = Access::GetQueue(render_, "main", Phase_Opacity, Priority_2);
    ASSERT_EQ(queue->GetCount(), 1);
    EXPECT_EQ(&queue->At(0), first);
    EXPECT_EQ(queue->GetTechniqueKey(0), (7u << 16) ^ 2u);
    EXPECT_EQ(queue->GetMaterialKey(0), 0u);  // no colour map
    // The centre's z of 5 plus the camera distance of 10.
    EXPECT_FLOAT_EQ(queue->GetDepthKey(0), 15.0f);

    // Later operations of the sub-mesh get the first one back and refer to it; a null light
    // array stores no lights whatever the count says.
    RenderOperation* again =
        render_.Queue(Phase_Opacity, 3, Priority_2, camera_, &world, &sub, &material, 7, 2,
                      nullptr, 3, {1, 1, 1, 1}, 0, first);
    EXPECT_EQ(again, first);
    EXPECT_EQ(queue->At(1).occlusionReference, first);
    EXPECT_EQ(queue->At(1).lightCount, 0u);
}

// Queues the same sub-mesh before and after a camera move that keeps the viewing direction, so
// only the translation of the view changes. Without the flag the depths are 3 + 10 = 13 and 3 + 30
// = 33; with it both are 3.
TEST_F(RenderDeviceQueueTest, IgnoredTranslationKeepsDepthWhenTheCameraMoves) {
    Material material;
    SubMesh sub;
    sub.vertexBuffer = StaticTriangle();
    sub.center = {1, 2, 3};
    const XMath::Matrix world = IdentityMatrix();
    for (uint32_t flags : {0u, 1u}) {
        SCOPED_TRACE(flags);
        camera_->SetView({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
        render_.Queue(Phase_Opacity, 0, Priority_0, camera_, &world, &sub, &material, 0, 0,
                      nullptr, 0, {1, 1, 1, 1}, flags, nullptr);
        camera_->SetView({0, 0, -30}, {0, 0, -20}, {0, 1, 0});
        render_.Queue(Phase_Opacity, 0, Priority_0, camera_, &world, &sub, &material, 0, 0,
                      nullptr, 0, {1, 1, 1, 1}, flags, nullptr);
        RenderQueue* queue = Access::GetQueue(render_, "main", Phase_Opacity, Priority_0);
        const int n = queue->GetCount();
        // The queue is not cleared between the two rounds, so only its last two entries belong to
        // this round.
        EXPECT_EQ(queue->GetDepthKey(n - 2) == queue->GetDepthKey(n - 1), flags == 1);
    }
}

// Queue hands back the operation passed as its last argument, null or not, when the camera is
// unknown. A caller that chains sub-meshes through the result thus keeps its earlier reference.
TEST_F(RenderDeviceQueueTest, UnregisteredCameraQueuesNothing) {
    Camera* other = scene_.AddCamera("other");
    Material material;
    SubMesh sub;
    sub.vertexBuffer = StaticTriangle();
    const XMath::Matrix world = IdentityMatrix();
    RenderOperation marker{};
    EXPECT_EQ(render_.Queue(Phase_Opacity, 0, Priority_0, other, &world, &sub, &material, 0, 0,
                            nullptr, 0, {1, 1, 1, 1}, 0, nullptr),
              nullptr);
    EXPECT_EQ(render_.Queue(Phase_Opacity, 0, Priority_0, other, &world, &sub, &material, 0, 0,
                            nullptr, 0, {1, 1, 1, 1}, 0, &marker),
              &marker);
    EXPECT_EQ(Access::GetQueue(render_, "other", Phase_Opacity, Priority_0), nullptr);
}

TEST_F(RenderDeviceQueueTest, MergesRunsOfDynamicGeometry) {
    const XMath::Matrix world = IdentityMatrix();
    XMath::Matrix negativeZero = IdentityMatrix();
    // Equal to 0 in a float comparison but different in its bits. The case expects no merge, so
    // world matrices must match bit for bit.
    negativeZero.m[3][0] = -0.0f;
    const XMath::Color white{1, 1, 1, 1};
    // The opposite trap: both colours hold the same NaN, yet NaN is unequal to itself, so
    // comparing the values keeps the draws apart.
    const XMath::Color nan{NAN, 1, 1, 1};
    enum Kind { kDynamic, kStatic, kIndexed, kOtherMaterial, kNegativeZero, kNaN };
    struct Case {
        const char* name;
        std::vector<Kind> ops;
        uint32_t maxVertexIndex;
        uint32_t maxPrimitiveCount;
        std::vector<uint32_t> vertexCounts;  // per operation after merging; 0 = merged away
    };
    // A limit of 6 vertices lets two triangles merge; the third would make 9 and starts a new run,
    // hence 6, 0, 6, 0. A static or indexed draw is stepped over, so the third draw still joins
    // the first. A dynamic draw of another material becomes the new head instead, and the third
    // cannot reach back past it.
    const Case cases[] = {
        {"three alike", {kDynamic, kDynamic, kDynamic}, 0xFFFF, 0xFFFF, {9, 0, 0}},
        {"signed zero in the world matrix", {kDynamic, kNegativeZero}, 0xFFFF, 0xFFFF, {3, 3}},
        {"NaN colours never merge", {kNaN, kNaN}, 0xFFFF, 0xFFFF, {3, 3}},
        {"other material becomes the head", {kDynamic, kOtherMaterial, kDynamic}, 0xFFFF, 0xFFFF,
         {3, 3, 3}},
        {"vertex limit ends the run", {kDynamic, kDynamic, kDynamic, kDynamic}, 6, 0xFFFF,
         {6, 0, 6, 0}},
        {"primitive limit ends the run", {kDynamic, kDynamic, kDynamic}, 0xFFFF, 1, {3, 3, 3}},
        {"indexed between", {kDynamic, kIndexed, kDynamic}, 0xFFFF, 0xFFFF, {6, 3, 0}},
        {"static between", {kDynamic, kStatic, kDynamic}, 0xFFFF, 0xFFFF, {6, 3, 0}},
        {"static first", {kStatic, kDynamic, kDynamic}, 0xFFFF, 0xFFFF, {3, 6, 0}},
    };
    IndexBuffer indices(&render_);
    const uint16_t index[3] = {0, 1, 2};
    ASSERT_EQ(indices.Create(index, sizeof index, 0), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Material plain, glossy;
        glossy.SetGlossiness(0.5f);
        RenderDeviceRecord& record = Access::Record(render_);
        // The device's own limits are overwritten for each case, since the merging reads them from
        // the record.
        record.maxVertexIndex = c.maxVertexIndex;
        record.maxPrimitiveCount = c.maxPrimitiveCount;
        std::vector<RenderOperation*> ops;
        for (Kind kind : c.ops) {
            SubMesh sub;
            sub.vertexBuffer = kind == kStatic ? StaticTriangle() : DynamicTriangle();
            sub.indexBuffer = kind == kIndexed ? &indices : nullptr;
            sub.vertexCount = 3;
            sub.primitiveCount = 1;
            ops.push_back(QueueDraw(sub, kind == kNegativeZero ? negativeZero : world,
                                    kind == kOtherMaterial ? glossy : plain,
                                    kind == kNaN ? nan : white));
        }
        RenderQueue* queue = Access::GetQueue(render_, "main", Phase_Transparency, Priority_1);
        Access::OptimizeQueue(render_, queue, nullptr, false);
        // The stored pointers are still good: merging marks an absorbed operation in its slot with
        // primitive type 0 and does not shift the others.
        for (std::size_t i = 0; i < ops.size(); ++i) {
            SCOPED_TRACE(i);
            const uint32_t expected = c.vertexCounts[i];
            EXPECT_EQ(ops[i]->primitiveType, expected ? 4u : 0u);
            if (expected) {
                EXPECT_EQ(ops[i]->vertexCount, expected);
                EXPECT_EQ(ops[i]->primitiveCount, expected / 3);
                if (c.ops[i] != kStatic && c.ops[i] != kIndexed) {
                    // The vertices must really have been gathered in the head's buffer, 9 of them
                    // after three triangles, and not only counted in the operation.
                    EXPECT_EQ(ops[i]->vertexBuffer->GetVertexCount(), expected);
                }
            }
        }
        // All cases share this queue, and its operations must not outlast the materials of this
        // round.
        queue->Clear();
    }
}

TEST_F(RenderDeviceQueueTest, CameraRegistry) {
    RenderDeviceRecord& record = Access::Record(render_);
    Camera* sky = scene_.AddCamera("sky");
    Camera* hud = scene_.AddCamera("hud");
    // Added before "sky" with the largest 32-bit signed priority. The expected order still puts it
    // last, because the registry runs by ascending priority and not by time of adding.
    Access::AddCamera(render_, *hud, 2147483647);
    Access::AddCamera(render_, *sky, 2147483646);
    Access::AddCamera(render_, *sky, 5);  // a known name changes nothing
    std::vector<std::string> order;
    for (const auto& [priority, name] : record.cameraPriorities) order.push_back(name);
    EXPECT_EQ(order, (std::vector<std::string>{"main", "sky", "hud"}));

    // Two priority entries of one name (a stale entry): the lower one goes.
    record.cameraPriorities.emplace(0, "hud");
    // Removes one priority entry, the first found from the low end, which is the stale 0. The
    // entry at 2147483647 stays, so "hud" is still listed, but its queues are gone.
    Access::DeleteCamera(render_, *hud);
    order.clear();
    for (const auto& [priority, name] : record.cameraPriorities) order.push_back(name);
    EXPECT_EQ(order, (std::vector<std::string>{"main", "sky", "hud"}));
    EXPECT_EQ(record.cameraQueues.count("hud"), 0u);
    // Whether a camera is registered depends on its queues, not on the remaining priority entry,
    // so a second call leaves all three entries in place.
    Access::DeleteCamera(render_, *hud);  // not registered: nothing happens
    EXPECT_EQ(record.cameraPriorities.size(), 3u);
}

}  // namespace

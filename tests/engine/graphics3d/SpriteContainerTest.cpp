// Sprite containers: quads and bounds, the instances a draw keeps or skips, vertex colours,
// ignoring the camera's translation, batches, per-call vertices, materials and clones.
#include "engine/graphics3d/models/SpriteContainer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/engine/graphics3d/SpriteFixture.h"

using namespace Farhollow;
using spritetest::At;
using spritetest::InstanceList;

namespace {

// Draw queues operations rather than showing anything, so a test reads the result back with
// AllOperations or Operations. Queues keep their entries until ClearQueues or render_.Execute, so
// a test that draws several times must empty them before it counts again.
class SpriteContainerTest : public spritetest::SpriteFixture {
  protected:
    // Six floats make one quad: left u, top v, right u, bottom v, width, height. The default is
    // therefore one quad, 2 wide and 1 high, that shows the whole texture. The count is size / 6,
    // so an empty vector loads a container with no quads.
    Handle<tagDrawContainer> Sprite(std::vector<float> quads = {0, 0, 1, 1, 2, 1}) {
        return manager_.LoadSprite(texture_.c_str(), quads.data(),
                                   static_cast<unsigned long>(quads.size() / 6));
    }
    // The cast is unchecked, so pass only handles that came from LoadSprite or from a clone of
    // one. A deleted handle gives null.
    CSpriteContainer* Get(Handle<tagDrawContainer> h) {
        return static_cast<CSpriteContainer*>(manager_.GetContainer(h));
    }
    // A null camera means the fixture's own camera_. The list is passed as raw bytes that belong
    // to it, and the return value is Render's result, which is 0 even when every instance was
    // skipped.
    long Draw(Handle<tagDrawContainer> h, InstanceList& list, Camera* camera = nullptr,
              RenderOperationFlag flag = RenderOperationFlag_None) {
        return manager_.Render(object_, h, camera ? *camera : *camera_, world_, list.Data(),
                               Priority_1, flag);
    }
    CDCMgr manager_;
};

TEST_F(SpriteContainerTest, QuadsAndBounds) {
    // The box is that of the first quad alone: 2 by 1 centred on the origin gives -1..1 and
    // -0.5..0.5. The second quad is 4 by 4, so a union of both would give a min.x of -2.
    const Handle<tagDrawContainer> h = Sprite({0, 0, 0.5f, 1, 2, 1, 0.5f, 0, 1, 1, 4, 4});
    ASSERT_FALSE(h.IsNull());
    XMath::Vector3 min, max;
    ASSERT_EQ(manager_.GetBoundaryBox(h, min, max), 0);
    EXPECT_EQ(min.x, -1.0f);
    EXPECT_EQ(min.y, -0.5f);
    EXPECT_EQ(max.x, 1.0f);
    EXPECT_EQ(max.y, 0.5f);
    EXPECT_EQ(max.z, 0.0f);
    CSpriteContainer* sprite = Get(h);
    ASSERT_EQ(sprite->quads.size(), 2u);
    const SpriteQuad& q = sprite->quads[1];
    // Corners are centred with y up: a 4 by 4 quad has its top left at (-2, 2). Its u range runs
    // from 0.5 to 1, the right half of the texture.
    EXPECT_EQ(q.corner[SpriteQuad::TopLeft].x, -2.0f);
    EXPECT_EQ(q.corner[SpriteQuad::TopLeft].y, 2.0f);
    EXPECT_EQ(q.corner[SpriteQuad::TopLeft].u, 0.5f);
    EXPECT_EQ(q.corner[SpriteQuad::BottomRight].u, 1.0f);
    EXPECT_EQ(q.corner[SpriteQuad::BottomRight].v, 1.0f);
    EXPECT_EQ(sprite->GetMaterials()->GetTechniqueName(), "Billboard");
    EXPECT_TRUE(sprite->GetMaterials()->IsExcludeLight(LightType_Hemisphere));
    EXPECT_EQ(sprite->GetIndexBuffer(), nullptr);

    // No quads: a zero box. A texture that cannot be made: no container.
    const Handle<tagDrawContainer> empty = Sprite({});
    ASSERT_EQ(manager_.GetBoundaryBox(empty, min, max), 0);
    EXPECT_EQ(max.x, 0.0f);
    const float quad[6] = {0, 0, 1, 1, 1, 1};
    EXPECT_TRUE(manager_.LoadSprite(ProcessTempFile("missing.bmp").c_str(), quad, 1).IsNull());
    // Every load makes a new container under a new name.
    const Handle<tagDrawContainer> again = Sprite();
    EXPECT_NE(again, h);
    char a[260], b[260];
    manager_.GetName(h, a);
    manager_.GetName(again, b);
    // rfind with position 0 can match only at the start, so this checks that the name begins with
    // the texture path and an underscore. What follows must differ between loads.
    EXPECT_EQ(std::string(a).rfind(texture_ + "_", 0), 0u);
    EXPECT_STRNE(a, b);
    // Sprites do not read mesh records.
    EXPECT_EQ(sprite->Load(0, nullptr, "", nullptr, false), kContainerNotImplemented);
}

TEST_F(SpriteContainerTest, SkippedInstances) {
    const Handle<tagDrawContainer> h = Sprite();
    // At puts the scale on the matrix diagonal, so a NaN there reaches the corners of the quad
    // once they are transformed.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        XMath::Matrix world;
    } cases[] = {
        {"behind the camera", At(0, 0, -10)},
        {"under 1.5 pixels across", At(0, 0, 90, 0.01f)},
        {"corners not finite", At(0, 0, 0, nan)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstanceList list;
        list.Add(0, c.world, {1, 1, 1, 1});
        // Skipping is not an error: the call still returns 0 and simply queues nothing.
        EXPECT_EQ(Draw(h, list), 0);
        EXPECT_TRUE(AllOperations().empty());
    }
    // A quad the container does not have (descriptions name quads by number).
    InstanceList unknown;
    // Sprite() loads a single quad, so 0 is the only valid index and 1 is just past the end.
    unknown.Add(1, At(0, 0, 0), {1, 1, 1, 1});
    EXPECT_EQ(Draw(h, unknown), 0);
    EXPECT_TRUE(AllOperations().empty());
    InstanceList empty;
    EXPECT_EQ(Draw(h, empty), 0);
    EXPECT_TRUE(AllOperations().empty());
    // A visible one among them is drawn alone.
    InstanceList mixed;
    mixed.Add(0, At(0, 0, -10), {1, 1, 1, 1});
    mixed.Add(0, At(1, 0, 0), {1, 1, 1, 1});
    EXPECT_EQ(Draw(h, mixed), 0);
    const auto ops = AllOperations();
    ASSERT_EQ(ops.size(), 1u);
    // One quad is two triangles, so a count of 2 means that the instance behind the camera added
    // no vertices.
    EXPECT_EQ(ops[0]->primitiveCount, 2u);
    EXPECT_EQ(ops[0]->vertexBuffer->GetFVF(), kSpriteFvf);
    // The centre comes from the drawn instance at x = 1 only. Averaging in the skipped one at x =
    // 0 would give 0.5.
    EXPECT_EQ(Get(h)->center.x, 1.0f);
}

TEST_F(SpriteContainerTest, VertexColoursFollowTheBlendMode) {
    // The instance colour is white with alpha 0.5, and 0.5 becomes 0x80. Additive and opaque
    // materials multiply the colour by alpha, giving 0x80808080, while transparency leaves the
    // colour white and carries alpha apart, giving 0x80FFFFFF.
    const struct {
        BlendMode blend;
        RenderPhase phase;
        uint32_t argb;
        const char* technique;
    } cases[] = {
        {Blend_AdditiveTransparency, Phase_AdditiveTransparency, 0x80808080u, "Billboard_Additive"},
        {Blend_Transparency, Phase_Transparency, 0x80FFFFFFu, "Billboard"},
        {Blend_Opacity, Phase_Opacity, 0x80808080u, "Billboard"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.technique);
        const Handle<tagDrawContainer> h = Sprite();
        Material source;
        source.SetBlendMode(c.blend);
        source.SetCullMode(Cull_None);
        source.ExcludeLight(LightType_Hemisphere, true);
        manager_.SetMaterial(h, source);
        EXPECT_EQ(Get(h)->GetMaterials()->GetTechniqueName(), c.technique);
        // The source asks for Cull_None, but the container does not take that setting over from
        // it.
        EXPECT_NE(Get(h)->GetMaterials()->GetCullMode(), Cull_None);
        InstanceList list;
        list.Add(0, At(0, 0, 0), {1, 1, 1, 0.5f});
        Draw(h, list);
        const auto ops = Operations(c.phase);
        ASSERT_EQ(ops.size(), 1u);
        ASSERT_EQ(ops[0]->vertexCount, 6u);
        const SpriteScreenVertex* v = Vertices(*ops[0]);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(v[i].color, c.argb);
            // An rhw of 1 goes with vertices that are already in screen space, where y grows
            // downwards. That is why the top-left corner has the smaller y below.
            EXPECT_EQ(v[i].rhw, 1.0f);
        }
        // Top-left, top-right, bottom-left; bottom-left, top-right, bottom-right.
        EXPECT_LT(v[0].x, v[1].x);
        EXPECT_LT(v[0].y, v[2].y);
        EXPECT_EQ(v[2].x, v[3].x);
        EXPECT_EQ(v[1].y, v[4].y);
        EXPECT_EQ(v[5].u, 1.0f);
        EXPECT_EQ(v[0].v, 0.0f);
        ClearQueues();
    }
    const struct {
        float c;
        uint32_t channel;
    } channels[] = {{1.5f, 255}, {1, 255}, {0.5f, 128}, {0.2f, 51}, {0, 0}, {-1, 0}};
    // Channels are clamped to 0..1, scaled by 255 and rounded: 0.5 gives 127.5 and so 128, where
    // truncation would give 127. 1.5 ends at 255 and -1 at 0.
    for (const auto& ch : channels) {
        SCOPED_TRACE(ch.c);
        EXPECT_EQ(SpriteChannel(ch.c), ch.channel);
    }
}

TEST_F(SpriteContainerTest, IgnoringTheCameraTranslationKeepsScreenPositions) {
    const Handle<tagDrawContainer> h = Sprite();
    // Gives the screen x of the first vertex drawn, or -1 if nothing was queued, which the
    // ASSERT_GE below catches for the first view. The x is read before the queues are cleared, and
    // Execute then lets the next call use the vertex buffers again.
    const auto firstX = [&](RenderOperationFlag flag) {
        InstanceList list;
        // Ignoring the translation, positions are taken relative to the camera's eye.
        list.Add(0, flag ? At(0, 0, 5) : At(0, 0, 0), {1, 1, 1, 1});
        Draw(h, list, camera_, flag);
        const auto ops = AllOperations();
        const float x = ops.empty() ? -1.0f : Vertices(*ops.back())[0].x;
        ClearQueues();
        render_.Execute();
        return x;
    };
    for (RenderOperationFlag flag : {RenderOperationFlag_IgnoreTranslation, RenderOperationFlag_None}) {
        SCOPED_TRACE(flag);
        camera_->SetView({0, 0, -5}, {0, 0, 0}, {0, 1, 0});
        const float before = firstX(flag);
        // The eye and its target both move 1 to the right, so the view direction stays the same
        // and only the translation changes. A quad fixed in the world then shifts left on screen.
        camera_->SetView({1, 0, -5}, {1, 0, 0}, {0, 1, 0});
        const float after = firstX(flag);
        ASSERT_GE(before, 0.0f);
        if (flag == RenderOperationFlag_IgnoreTranslation)
            EXPECT_EQ(after, before);
        else
            EXPECT_LT(after, before);
    }
}

TEST_F(SpriteContainerTest, EveryInstanceIsDrawnInBatches) {
    const Handle<tagDrawContainer> h = Sprite();
    InstanceList list;
    // The grid has 10 columns, x from -5 to 4, and 25 rows, y from -12 to 12, so the instance
    // number fixes the position: 175 is at (0, 5) and 185 at (0, 6).
    for (int i = 0; i < 250; ++i) list.Add(0, At(float(i % 10) - 5, float(i / 10) - 12, 20), {1, 1, 1, 1});
    Draw(h, list);
    const auto ops = AllOperations();
    ASSERT_EQ(ops.size(), 2u);
    // With 185 quads to a batch, the 250 instances split into 370 and 130 triangles.
    EXPECT_EQ(ops[0]->primitiveCount, 2 * kSpriteQuadsPerBatch);
    EXPECT_EQ(ops[1]->primitiveCount, 2u * (250 - kSpriteQuadsPerBatch));
    EXPECT_NE(ops[0]->vertexBuffer, ops[1]->vertexBuffer);
    // The second batch starts with instance 185, one row above instance 175.
    EXPECT_LT(Vertices(*ops[1])[0].y, Vertices(*ops[0])[6 * 175].y);
}

TEST_F(SpriteContainerTest, EachCallKeepsItsVerticesUntilTheFrameExecutes) {
    Camera* flare = scene_.AddCamera("flare");
    flare->SetProjection(1.0f, 1.0f, 1.0f, 100.0f);
    // This eye stands 3 to the right and looks along the same direction as a camera at x = 0
    // facing +z.
    flare->SetView({3, 0, -5}, {3, 0, 0}, {0, 1, 0});
    Access::AddCamera(render_, *flare, 2);
    const Handle<tagDrawContainer> h = Sprite();
    InstanceList list;
    list.Add(0, At(0, 0, 0), {1, 1, 1, 1});
    Draw(h, list, camera_);
    Draw(h, list, flare);
    const auto main = AllOperations("main");
    const auto other = AllOperations("flare");
    ASSERT_EQ(main.size(), 1u);
    ASSERT_EQ(other.size(), 1u);
    // Both operations wait in their queues until the frame executes, so a shared buffer would let
    // the second call overwrite the first one's vertices.
    EXPECT_NE(main[0]->vertexBuffer, other[0]->vertexBuffer);
    // The flare camera looks from further right: the quad lies further left on its screen.
    EXPECT_GT(Vertices(*main[0])[0].x, Vertices(*other[0])[0].x);
    // After the frame executes the buffers are used again.
    VertexBuffer* first = main[0]->vertexBuffer;
    render_.Execute();
    Draw(h, list, camera_);
    const auto next = AllOperations("main");
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0]->vertexBuffer, first);
    Access::DeleteCamera(render_, *flare);
}

TEST_F(SpriteContainerTest, ClonesShareNothing) {
    const Handle<tagDrawContainer> h = Sprite();
    const Handle<tagDrawContainer> copy = manager_.Clone(h);
    ASSERT_FALSE(copy.IsNull());
    ASSERT_NE(Get(copy), Get(h));
    // The copy needs its own materials, or the SetMaterial below would switch the original to the
    // additive technique too.
    EXPECT_NE(Get(copy)->GetMaterials(), Get(h)->GetMaterials());
    EXPECT_EQ(Get(copy)->quads.size(), 1u);
    Material additive;
    additive.SetBlendMode(Blend_AdditiveTransparency);
    additive.ExcludeLight(LightType_Hemisphere, true);
    manager_.SetMaterial(copy, additive);
    EXPECT_EQ(Get(h)->GetMaterials()->GetTechniqueName(), "Billboard");
    EXPECT_EQ(manager_.DeleteContainer(h), 0);
    EXPECT_EQ(Get(h), nullptr);
    InstanceList list;
    list.Add(0, At(0, 0, 0), {1, 1, 1, 1});
    // The original is already deleted here, so this draw works only if the copy borrowed nothing
    // from it.
    EXPECT_EQ(Draw(copy, list), 0);
    EXPECT_EQ(Operations(Phase_AdditiveTransparency).size(), 1u);
}

}  // namespace

// The model object base: defaults, the answers of operations a kind does not support, world
// transforms, bound probes and visibility.
#include "engine/graphics3d/objects/ModelObject.h"

#include <gtest/gtest.h>

#include <cfloat>

using namespace Farhollow;

namespace {

// Checks the model object base through PlainModel, whose overrides do nothing, so the answers read
// here come from CMObj itself. Each test makes its containers first and then the model, because
// the constructor takes a reference to them. The tests set fields or call methods directly and
// read the results back from the same object or a copy, with no device or core. The constant
// passes through int32_t to stay negative where long has 64 bits: it is -2147467263, not a large
// positive number.
constexpr long kDetailNotImplemented = static_cast<long>(static_cast<int32_t>(0x80004001u));

// A kind that overrides only what the base leaves pure.
class PlainModel : public CMObj {
  public:
    explicit PlainModel(CDCMgr& containers) : CMObj(containers) {}
    long Release() override { return 0; }
    long Load(const char*) override { return 0; }
    long Render(int, const Camera&, RenderPriority, RenderOperationFlag) override { return 0; }
    void ComputeBoundary() override {}
    using CMObj::ApplyEffect;
    using CMObj::CopyBase;
};

TEST(ModelObjectTest, DefaultsAndBaseAnswers) {
    CDCMgr containers;
    PlainModel m(containers);
    EXPECT_EQ(m.flags, 0x20000u);
    EXPECT_FALSE(m.IsHidden());
    EXPECT_FALSE(m.IsVisible());  // the base never reports visible
    EXPECT_EQ(m.fog.near, 0.0f);
    EXPECT_EQ(m.fog.farBegin, FLT_MAX);
    EXPECT_EQ(m.fog.farEnd, FLT_MAX);
    EXPECT_TRUE(m.fog.enable);
    EXPECT_EQ(m.worldMatrix.m[2][2], 1.0f);
    EXPECT_EQ(m.color.a, 1.0f);

    // Unsupported operations answer in different ways: index and frame matrix calls give
    // 0xFFFFFFFF, effect, animation and detail calls the error code, and level queries a plain 0.
    XMath::Matrix matrix{};
    EXPECT_EQ(m.GetFrameIndex("x"), 0xFFFFFFFFu);
    EXPECT_EQ(m.GetParentFrameIndex(0), 0xFFFFFFFFu);
    EXPECT_EQ(m.GetFrameWorldMatrix(0, matrix), 0xFFFFFFFFu);
    EXPECT_EQ(m.GetFrameLocalMatrix(0, matrix), 0xFFFFFFFFu);
    EXPECT_EQ(m.SetFrameLocalMatrix(0, matrix), 0xFFFFFFFFu);
    EXPECT_EQ(m.GetAnimationIndex("x"), 0xFFFFFFFFu);
    EXPECT_EQ(m.CheckDetailParts(0), kDetailNotImplemented);
    EXPECT_EQ(m.SetEffect(Effect_FadeIn, 1), kDetailNotImplemented);
    EXPECT_EQ(m.UpdateEffect(1), kDetailNotImplemented);
    EXPECT_EQ(m.SetAnimationTime(0, 1), kDetailNotImplemented);
    EXPECT_EQ(m.UpdateAnimation(0, 1), kDetailNotImplemented);
    EXPECT_EQ(m.SetTimeScale(0, 1), kDetailNotImplemented);
    EXPECT_EQ(m.SetAnimation(0, Animation_Play, 0), kDetailNotImplemented);
    EXPECT_EQ(m.CheckLevel(1, 1e30f, 3), 0);
    EXPECT_EQ(m.GetMaxLevel(), 0);
    EXPECT_FALSE(m.HasDetailParts());
    // Starts at a value no probe would give, so the check below can show that a refused distance
    // call leaves the output alone.
    float d = 5;
    EXPECT_EQ(m.PlaneDistance(XMath::PlaneNormal({0, 1, 0}, {0, 0, 0}), &d), -1);
    EXPECT_EQ(m.PlaneDistance2(XMath::PlaneNormal({0, 1, 0}, {0, 0, 0}), 1, matrix, matrix, &d), -1);
    EXPECT_EQ(d, 5.0f);
    EXPECT_FALSE(m.IntersectCollision(XMath::Line({0, 0, 0}, {0, 0, 1}), &d));
    // The base's final colour is the colour itself.
    m.SetColor({0.5f, 0.5f, 0.5f, 0.5f});
    // Had the base multiplied the two alphas, the result would be 0.25. It stays at 0.5.
    m.effectAlpha = 0.5f;
    XMath::Color c;
    m.GetFinalColor(c);
    EXPECT_EQ(c.a, 0.5f);
    m.SetDistanceAlpha(0);
    EXPECT_EQ(m.GetDistanceAlpha(), 0.0f);
    // Neither a distance alpha of 0 nor a faded effect hides the model here; only a colour alpha
    // of 0 does, as the next step shows.
    m.UpdateVisibility();
    EXPECT_FALSE(m.IsHidden());
    m.SetColor({1, 1, 1, 0});
    m.UpdateVisibility();
    EXPECT_TRUE(m.IsHidden());
}

TEST(ModelObjectTest, WorldTransform) {
    CDCMgr containers;
    PlainModel m(containers);
    m.SetWorldTransform({1, 2, 3}, {0, 0, 0}, {2, 2, 2});
    // The scale stands on the diagonal and the position in the last row, unscaled, so translation
    // is applied last.
    const float expected[4][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1}};
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(m.worldMatrix.m[r][k], expected[r][k]) << r << k;
    // Yaw a quarter turn about y, then scale x by 3: (1, 0, 0) goes to (0, 0, -1), then stays.
    m.SetWorldTransform({0, 0, 0}, {0, 1.5707964f, 0}, {3, 1, 1});
    EXPECT_NEAR(m.worldMatrix.m[0][2], -1.0f, 1e-6f);
    // Scaling after the turn multiplies the first column, which makes this entry 3. Scaling before
    // it would leave 1 here and put -3 in the entry checked above.
    EXPECT_NEAR(m.worldMatrix.m[2][0], 3.0f, 1e-6f);
}

TEST(ModelObjectTest, BoundProbesAndCopies) {
    CDCMgr containers;
    PlainModel m(containers);
    m.boundingBox = XMath::Box({-1, -1, -1}, {1, 1, 1});
    m.boundingSphere = XMath::Sphere({0, 0, 0}, 1);
    // The third ray passes 0.9 from the centre in both x and y. That is inside the box's half
    // width of 1, but 0.81 + 0.81 = 1.62 is more than the sphere's squared radius of 1.
    const struct {
        XMath::Vector3 origin, direction;
        bool box, sphere;
    } cases[] = {
        {{0, 0, -5}, {0, 0, 1}, true, true},
        {{0, 0, -5}, {0, 0, -1}, false, false},  // pointing away
        {{0.9f, 0.9f, -5}, {0, 0, 1}, true, false},  // the box's corner, outside the sphere
        {{3, 0, -5}, {0, 0, 1}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.origin.x << " " << c.direction.z);
        EXPECT_EQ(m.IntersectBox(XMath::Line(c.origin, c.direction)), c.box);
        EXPECT_EQ(m.IntersectSphere(XMath::Line(c.origin, c.direction)), c.sphere);
    }
    // A copy takes kind, bounds and fog, starts visible with its own colour and matrix.
    m.kind = 1;
    m.fog.farEnd = 9;
    m.SetColor({1, 0, 0, 0.25f});
    // Hides the source, so the flags and effect alpha checked on the copy show that its visibility
    // state is not carried over.
    m.ApplyEffect(Effect_Hide, 0, false);
    m.worldMatrix.m[3][0] = 7;
    PlainModel copy(containers);
    copy.CopyBase(m);
    EXPECT_EQ(copy.kind, 1);
    EXPECT_EQ(copy.fog.farEnd, 9.0f);
    EXPECT_EQ(copy.boundingSphere.radius, 1.0f);
    EXPECT_EQ(copy.flags, 0x20000u);
    EXPECT_EQ(copy.color.a, 1.0f);
    EXPECT_EQ(copy.effectAlpha, 1.0f);
    EXPECT_EQ(copy.worldMatrix.m[3][0], 0.0f);
}

}  // namespace

// Camera projections, view, frustum culling and the orthographic mode.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "engine/graphics3d/core/Camera.h"
#include "platform/d3d9/D3DXTransforms.h"

// The engine core creates and deletes cameras; the tests stand in for it.
struct CameraTestAccess {
    static Camera* Create(const std::string& name) { return new Camera(name); }
    static void Destroy(Camera* camera) { delete camera; }
};

namespace {

using CameraPtr = std::unique_ptr<Camera, void (*)(Camera*)>;

CameraPtr MakeCamera(const std::string& name) {
    return {CameraTestAccess::Create(name), CameraTestAccess::Destroy};
}

void ExpectMatrixEq(const XMath::Matrix& a, const D3DXMATRIX& b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(a.m[r][c], b.m[r][c]) << r << c;
}

TEST(CameraTest, ProjectionValuesAndMatrix) {
    auto camera = MakeCamera("main");
    EXPECT_EQ(camera->GetName(), "main");
    const float fov = 0.7853982f, aspect = 1.3333334f, zn = 0.37f, zf = 1234.5f;
    EXPECT_EQ(camera->SetProjection(fov, aspect, zn, zf), 0);
    float f, a, n, fa;
    EXPECT_EQ(camera->GetProjection(f, a, n, fa), 0);
    EXPECT_EQ(f, fov);
    EXPECT_EQ(a, aspect);
    EXPECT_EQ(n, zn);
    EXPECT_EQ(fa, zf);
    EXPECT_EQ(camera->GetNearClip(), zn);
    EXPECT_EQ(camera->GetFarClip(), zf);
    D3DXMATRIX expected;
    D3DXMatrixPerspectiveFovLH(&expected, fov, aspect, zn, zf);
    ExpectMatrixEq(camera->GetProjection(), expected);
    EXPECT_FALSE(camera->IsOrthogonal());
}

TEST(CameraTest, ViewAndPosition) {
    auto camera = MakeCamera("view");
    const XMath::Vector3 eye{0, 0, -5}, at{0, 0, 0}, up{0, 1, 0};
    EXPECT_EQ(camera->SetView(eye, at, up), 0);
    // From (0, 0, -5) towards the origin: the identity moved 5 forward.
    EXPECT_EQ(camera->GetView().m[3][2], 5);
    EXPECT_EQ(camera->GetView().m[0][0], 1);
    XMath::Vector3 e, t, u;
    EXPECT_EQ(camera->GetView(e, t, u), 0);
    EXPECT_EQ(e.z, -5);
    EXPECT_EQ(u.y, 1);
    XMath::Vector3 position{};
    EXPECT_EQ(camera->GetPosition(position), 0);
    EXPECT_EQ(position.z, -5);
    EXPECT_EQ(camera->GetRenderTarget(), nullptr);
    auto* target = reinterpret_cast<Farhollow::RenderTarget*>(0x1000);
    camera->SetRenderTarget(target);
    EXPECT_EQ(camera->GetRenderTarget(), target);
}

TEST(CameraTest, SpheresAgainstTheFrustum) {
    auto camera = MakeCamera("cull");
    // fov pi/2, aspect 1: side planes at 45 degrees; near 1, far 101.
    camera->SetProjection(std::numbers::pi_v<float> / 2, 1, 1, 101);
    // Looking along +z from the origin: view space is world space.
    camera->SetView({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
    const CMFrustum& frustum = camera->GetFrustum();
    EXPECT_EQ(frustum.nearDistance, 1);
    EXPECT_EQ(frustum.farDistance, 101);
    EXPECT_EQ(frustum.left.d, 0);
    EXPECT_NEAR(frustum.left.a, -std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(frustum.left.c, -std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(frustum.top.b, std::sqrt(0.5f), 1e-6f);

    struct SphereCase {
        const char* name;
        XMath::Vector3 center;
        float radius;
        bool inside;
    };
    const SphereCase cases[] = {
        {"straight ahead", {0, 0, 10}, 1, true},
        // (12 - 10) / sqrt 2 = 1.41 beyond the right plane.
        {"off to the right", {12, 0, 10}, 1, false},
        {"off to the left", {-12, 0, 10}, 1, false},
        {"above", {0, 12, 10}, 1, false},
        {"below", {0, -12, 10}, 1, false},
        // Centre 0.5 in front of the near plane, radius 1.
        {"straddling the near plane", {0, 0, 1.5f}, 1, true},
        {"behind the near plane", {0, 0, -0.5f}, 1, false},
        {"straddling the far plane", {0, 0, 101.5f}, 1, true},
        {"beyond the far plane", {0, 0, 103}, 1, false},
        {"overlapping the right plane", {11, 0, 10}, 1, true},
    };
    for (const SphereCase& c : cases) {
        SCOPED_TRACE(c.name);
        XMath::Vector3 v{-7, -7, -7};
        EXPECT_EQ(frustum.TestSphere(camera->GetView(), c.center, c.radius, v), c.inside);
        EXPECT_EQ(v.z, c.center.z);
    }

    // Seen from elsewhere, the world centre is transformed by the view first.
    camera->SetView({100, 0, 0}, {100, 0, 1}, {0, 1, 0});
    XMath::Vector3 v{};
    EXPECT_TRUE(frustum.TestSphere(camera->GetView(), {100, 0, 10}, 1, v));
    EXPECT_EQ(v.x, 0);
    EXPECT_FALSE(frustum.TestSphere(camera->GetView(), {0, 0, 10}, 1, v));
}

TEST(CameraTest, OrthographicMatrixIsRebuiltOnlyBySetView) {
    auto camera = MakeCamera("ortho");
    camera->SetProjection(std::numbers::pi_v<float> / 2, 2, 1, 101);
    camera->SetView({0, 0, -5}, {0, 0, 0}, {0, 1, 0});
    camera->SetOrthogonalMode(true);
    EXPECT_TRUE(camera->IsOrthogonal());
    // Not rebuilt yet: still the initial identity.
    EXPECT_EQ(camera->GetProjection().m[0][0], 1);
    EXPECT_EQ(camera->GetProjection().m[3][3], 1);

    // Distance 5: height 2 * 5 * tan(pi/4) = 10, width 20; 2 / 20, 2 / 10, 1 / 100, -1 / 100.
    camera->SetView({0, 0, -5}, {0, 0, 0}, {0, 1, 0});
    const XMath::Matrix& ortho = camera->GetProjection();
    EXPECT_NEAR(ortho.m[0][0], 0.1f, 1e-6f);
    EXPECT_NEAR(ortho.m[1][1], 0.2f, 1e-6f);
    EXPECT_NEAR(ortho.m[2][2], 0.01f, 1e-7f);
    EXPECT_NEAR(ortho.m[3][2], -0.01f, 1e-7f);
    EXPECT_EQ(ortho.m[2][3], 0);
    const float width = ortho.m[0][0];

    // A new projection leaves the orthographic matrix as it was.
    camera->SetProjection(std::numbers::pi_v<float> / 4, 1, 1, 101);
    EXPECT_EQ(camera->GetProjection().m[0][0], width);
    // Leaving and re-entering the mode without SetView keeps the last orthographic matrix.
    camera->SetOrthogonalMode(false);
    D3DXMATRIX perspective;
    D3DXMatrixPerspectiveFovLH(&perspective, std::numbers::pi_v<float> / 4, 1, 1, 101);
    ExpectMatrixEq(camera->GetProjection(), perspective);
    camera->SetView({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
    camera->SetOrthogonalMode(true);
    EXPECT_EQ(camera->GetProjection().m[0][0], width);
}

}  // namespace

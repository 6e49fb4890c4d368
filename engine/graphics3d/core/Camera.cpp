// The camera's record lives in the library's pool; the public class holds only its address.
#include "engine/graphics3d/core/Camera.h"

#include <bit>
#include <cmath>

#include "engine/graphics3d/core/GeometryLocal.h"
#include "platform/d3d9/D3DXTransforms.h"

// Everything a Camera stores, kept out of the public header so that fields can change without
// changing the class. The clip distances sit here and again inside the frustum; SetProjection
// writes both, so they agree only as long as it stays the one place that sets them.
struct CameraRecord {
    CMFrustum frustum{};
    float nearClip = 0.0f;
    float farClip = 0.0f;
    float fovY = 0.0f;
    float aspect = 0.0f;
    XMath::Matrix perspective;
    XMath::Matrix orthographic;
    XMath::Matrix view;
    XMath::Vector3 eye{0.0f, 0.0f, 0.0f};
    XMath::Vector3 at{0.0f, 0.0f, 0.0f};
    XMath::Vector3 up{0.0f, 0.0f, 0.0f};
    Farhollow::RenderTarget* renderTarget = nullptr;
    bool orthogonal = false;
    std::string name;
};

namespace {

// The plane through the eye and two points, normal (p2 x p3) normalised: p1 is the origin.
CMFrustum::Plane PlaneThroughEye(const XMath::Vector3& p2, const XMath::Vector3& p3) {
    // The order of the two points decides which way the normal faces: swapping them flips it, and
    // TestSphere would then reject what is inside. The points must not line up with the eye, or
    // the length is zero.
    const XMath::Vector3 n = XMath::Cross(p2, p3);
    const float length = std::sqrt(XMath::Dot(n, n));
    return {n.x / length, n.y / length, n.z / length, 0.0f};
}

}  // namespace

bool CMFrustum::TestSphere(const XMath::Matrix& view, const XMath::Vector3& c, float r,
                           XMath::Vector3& v) const {
    const float(&m)[4][4] = view.m;
    // Points are row vectors here, so the translation is row 3 of the matrix. Depth comes first
    // because near and far need nothing else, and a rejection there saves the other two
    // coordinates.
    v.z = c.x * m[0][2] + c.y * m[1][2] + c.z * m[2][2] + m[3][2];
    if (v.z + r < nearDistance) return false;
    if (v.z - r > farDistance) return false;
    v.x = c.x * m[0][0] + c.y * m[1][0] + c.z * m[2][0] + m[3][0];
    // The side planes pass through the eye and stand upright, so b and d are zero and two products
    // give the distance. With a 90 degree view and aspect 1 the left normal is about (-0.707, 0,
    // -0.707); a centre at x -10, z 5 lies 3.5 outside, so radius 2 is rejected and radius 4 kept.
    if (left.a * v.x + left.c * v.z > r) return false;
    if (right.a * v.x + right.c * v.z > r) return false;
    v.y = c.x * m[0][1] + c.y * m[1][1] + c.z * m[2][1] + m[3][1];
    if (top.b * v.y + top.c * v.z > r) return false;
    if (bottom.b * v.y + bottom.c * v.z > r) return false;
    return true;
}

Camera::Camera(const std::string& name) : record_(new CameraRecord) {
    record_->perspective = record_->orthographic = record_->view = XMath::IdentityMatrix();
    record_->name = name;
}

Camera::~Camera() { delete record_; }

int Camera::SetProjection(float fovY, float aspect, float zNear, float zFar) {
    CameraRecord& r = *record_;
    r.fovY = fovY;
    r.aspect = aspect;
    r.nearClip = zNear;
    r.farClip = zFar;
    D3DXMATRIX p;
    D3DXMatrixPerspectiveFovLH(&p, fovY, aspect, zNear, zFar);
    r.perspective = std::bit_cast<XMath::Matrix>(p);

    // Half the view height at distance 1, so y and x are the half extents of the far rectangle,
    // whose corners span the side planes. Angle, aspect and zFar must be positive for the normals
    // to point outward.
    const float t = std::tan(fovY / 2.0f);
    const float f = zFar;
    const float y = t * f;
    const float x = aspect * t * f;
    r.frustum.nearDistance = zNear;
    r.frustum.farDistance = zFar;
    r.frustum.left = PlaneThroughEye({-x, -y, f}, {-x, y, f});
    r.frustum.right = PlaneThroughEye({x, y, f}, {x, -y, f});
    r.frustum.top = PlaneThroughEye({-x, y, f}, {x, y, f});
    r.frustum.bottom = PlaneThroughEye({x, -y, f}, {-x, -y, f});
    return 0;
}

int Camera::SetOrthogonalMode(bool orthogonal) {
    record_->orthogonal = orthogonal;
    return 0;
}

bool Camera::IsOrthogonal() const { return record_->orthogonal; }

// Refers into the record, so the contents change with later SetProjection or SetView calls.
const XMath::Matrix& Camera::GetProjection() const {
    return record_->orthogonal ? record_->orthographic : record_->perspective;
}

int Camera::GetProjection(float& fovY, float& aspect, float& zNear, float& zFar) const {
    fovY = record_->fovY;
    aspect = record_->aspect;
    zNear = record_->nearClip;
    zFar = record_->farClip;
    return 0;
}

int Camera::SetView(const XMath::Vector3& eye, const XMath::Vector3& at, const XMath::Vector3& up) {
    CameraRecord& r = *record_;
    const D3DXVECTOR3 e(eye.x, eye.y, eye.z), a(at.x, at.y, at.z), u(up.x, up.y, up.z);
    D3DXMATRIX v;
    D3DXMatrixLookAtLH(&v, &e, &a, &u);
    r.view = std::bit_cast<XMath::Matrix>(v);
    r.eye = eye;
    r.at = at;
    r.up = up;
    if (r.orthogonal) {
        const XMath::Vector3 sight = at - eye;
        const float distance = std::sqrt(XMath::Dot(sight, sight));
        // The angle, aspect and clip distances come from SetProjection, which must therefore run
        // before this. For a target 10 away, a 90 degree angle and aspect 1.5, the height is 20
        // and the width 30.
        const float height = 2.0f * distance * std::tan(r.fovY / 2.0f);
        const float width = height * r.aspect;
        D3DXMATRIX o;
        D3DXMatrixOrthoLH(&o, width, height, r.nearClip, r.farClip);
        r.orthographic = std::bit_cast<XMath::Matrix>(o);
    }
    return 0;
}

int Camera::GetView(XMath::Vector3& eye, XMath::Vector3& at, XMath::Vector3& up) const {
    eye = record_->eye;
    at = record_->at;
    up = record_->up;
    return 0;
}

const XMath::Matrix& Camera::GetView() const { return record_->view; }

int Camera::GetPosition(XMath::Vector3& eye) const {
    eye = record_->eye;
    return 0;
}

float Camera::GetNearClip() const { return record_->nearClip; }
float Camera::GetFarClip() const { return record_->farClip; }
const std::string& Camera::GetName() const { return record_->name; }
void Camera::SetRenderTarget(Farhollow::RenderTarget* target) { record_->renderTarget = target; }
Farhollow::RenderTarget* Camera::GetRenderTarget() const { return record_->renderTarget; }
CMFrustum& Camera::GetFrustum() const { return record_->frustum; }

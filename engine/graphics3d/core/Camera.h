// A named viewpoint: a left-handed view, a perspective or orthographic projection, a view
// frustum for culling, and the render target it draws into.
//
// The engine core creates cameras by name and deletes them; a camera's projection, view and
// frustum are set by the first SetProjection and SetView, which every user calls before
// rendering with it (until then the matrices are identities and the vectors zero). Operations
// that return int return 0.
#pragma once

#include <string>

#include "engine/graphics3d/TessarineApi.h"
#include "engine/graphics3d/core/Geometry.h"

namespace Farhollow {
class Core;
class RenderTarget;
}  // namespace Farhollow

// The view-space frustum (x right, y up, z forward from the eye). The four side planes pass
// through the eye, have unit normals pointing out of the viewing volume, and are written
// a x + b y + c z + d = 0; a point inside has a negative distance to each.
struct TESSARINE_API CMFrustum {
    struct Plane {
        float a, b, c, d;
    };

    // Whether a sphere (world-space centre and radius) seen through `view` lies at least partly
    // inside the frustum; a sphere touching a plane exactly counts as inside. `viewCenter`
    // receives the centre in view space as far as the test computed it (z first, then x, then
    // y; the rest is left as it was).
    bool TestSphere(const XMath::Matrix& view, const XMath::Vector3& center, float radius,
                    XMath::Vector3& viewCenter) const;

    float nearDistance;
    float farDistance;
    Plane left;
    Plane right;
    Plane top;
    Plane bottom;
};

struct CameraRecord;

class TESSARINE_API Camera {
  public:
    // Stores the four values, builds the left-handed perspective matrix and rebuilds the
    // frustum; the orthographic matrix is left as it was.
    int SetProjection(float fovY, float aspect, float zNear, float zFar);
    // The orthographic matrix follows only at the next SetView.
    int SetOrthogonalMode(bool orthogonal);
    bool IsOrthogonal() const;
    // The orthographic matrix in orthogonal mode, else the perspective one.
    const XMath::Matrix& GetProjection() const;
    int GetProjection(float& fovY, float& aspect, float& zNear, float& zFar) const;
    // Builds the left-handed look-at view and stores the vectors; in orthogonal mode also
    // rebuilds the orthographic matrix so that it shows, at the target's distance, the height
    // the perspective view shows there.
    int SetView(const XMath::Vector3& eye, const XMath::Vector3& at, const XMath::Vector3& up);
    int GetView(XMath::Vector3& eye, XMath::Vector3& at, XMath::Vector3& up) const;
    const XMath::Matrix& GetView() const;
    int GetPosition(XMath::Vector3& eye) const;
    float GetNearClip() const;
    float GetFarClip() const;
    const std::string& GetName() const;
    // Not owned: the target outlives the camera or is reset by the caller. Null: the device's
    // current target.
    void SetRenderTarget(Farhollow::RenderTarget* target);
    Farhollow::RenderTarget* GetRenderTarget() const;
    CMFrustum& GetFrustum() const;

  private:
    friend class Farhollow::Core;
    friend struct CameraTestAccess;

    explicit Camera(const std::string& name);
    virtual ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    CameraRecord* record_;
};

// Every function computes into a local first, so that `out` may alias an input.
#include "platform/d3d9/D3DXTransforms.h"

#include <algorithm>
#include <cmath>

float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

// Order matters: x cross y gives z, and swapping the inputs flips the sign.
D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    const D3DXVECTOR3 r(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z,
                        a->x * b->y - a->y * b->x);
    *out = r;
    return out;
}

// The squares are formed in single precision, so a vector with components around 1e-30 has a
// length of exactly 0 and D3DXVec3Normalize turns it into the zero vector.
float D3DXVec3Length(const D3DXVECTOR3* v) { return std::sqrt(D3DXVec3Dot(v, v)); }

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
    const float length = D3DXVec3Length(v);
    // An exact test, there only to avoid dividing by zero; short vectors with a nonzero length are
    // still scaled up.
    if (length == 0.0f) {
        *out = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    } else {
        *out = D3DXVECTOR3(v->x / length, v->y / length, v->z / length);
    }
    return out;
}

// Component c is the dot product of v with column c. The fourth row is weighted by v->w, so w = 1
// applies the translation and w = 0 leaves it out.
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m) {
    D3DXVECTOR4 r;
    float* rr = &r.x;
    for (int c = 0; c < 4; ++c)
        rr[c] = v->x * m->m[0][c] + v->y * m->m[1][c] + v->z * m->m[2][c] + v->w * m->m[3][c];
    *out = r;
    return out;
}

D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    const D3DXVECTOR4 p{v->x, v->y, v->z, 1.0f};
    return D3DXVec4Transform(out, &p, m);
}

// The division makes perspective matrices work; with an affine matrix w is 1 and changes nothing.
// A w of 0 is not tested for and gives infinite or NaN components.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    D3DXVECTOR4 r;
    D3DXVec3Transform(&r, v, m);
    *out = D3DXVECTOR3(r.x / r.w, r.y / r.w, r.z / r.w);
    return out;
}

D3DXVECTOR3* D3DXVec3Project(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* viewport,
                             const D3DXMATRIX* projection, const D3DXMATRIX* view,
                             const D3DXMATRIX* world) {
    // The matrices are gathered in the order world, view, projection, so the point is transformed
    // once and divided by w once, at the end. Each product writes back into m, which
    // D3DXMatrixMultiply permits.
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    if (world) D3DXMatrixMultiply(&m, &m, world);
    if (view) D3DXMatrixMultiply(&m, &m, view);
    if (projection) D3DXMatrixMultiply(&m, &m, projection);
    D3DXVECTOR3 r;
    D3DXVec3TransformCoord(&r, v, &m);
    if (viewport) {
        // With X = 0 and Width = 800, x = -1, 0 and 1 land on 0, 400 and 800. Y is flipped because
        // screen rows grow downwards: with Y = 0 and Height = 600, y = 0.5 lands on 150.
        r.x = static_cast<float>(viewport->X) +
              static_cast<float>(viewport->Width) * (1.0f + r.x) / 2.0f;
        r.y = static_cast<float>(viewport->Y) +
              static_cast<float>(viewport->Height) * (1.0f - r.y) / 2.0f;
        r.z = viewport->MinZ + r.z * (viewport->MaxZ - viewport->MinZ);
    }
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = r == c ? 1.0f : 0.0f;
    return out;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
    // Each element needs a full row of a and column of b, so writing straight into an aliased
    // `out` would spoil inputs still to be read.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] +
                        a->m[i][2] * b->m[2][j] + a->m[i][3] * b->m[3][j];
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
    // Transposing in place without the copy would overwrite elements before their mirror images
    // were read.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[j][i];
    *out = r;
    return out;
}

// Expands the determinant over the top and bottom row pairs, then builds the adjugate from the
// same twelve minors and scales it by 1 / det. Scaling by 2 on three axes gives s0 = 4, c5 = 2 and
// det = 8, so r[0][0] = 2 * 2 / 8 = 0.5 and r[3][3] = 2 * 4 / 8 = 1.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m) {
    const float(&a)[4][4] = m->m;
    // 2x2 minors of the top two rows (s) and of the bottom two rows (c), by column pairs.
    const float s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    const float s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    const float s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    const float s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    const float s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    const float s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    // Indices 0 to 5 stand for the column pairs 01, 02, 03, 12, 13, 23 in both sets, so s and c
    // with indices adding up to 5 cover complementary columns.
    const float c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    const float c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    const float c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    const float c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    const float c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    const float c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // Stored before the zero test, so the caller gets the determinant even when null is returned.
    if (determinant) *determinant = det;
    if (det == 0.0f) return nullptr;
    const float k = 1.0f / det;
    D3DXMATRIX r;
    // Row i of the result leaves out column i of the input. Its first two columns combine input
    // rows 1 and 0 with the c minors, the last two combine rows 3 and 2 with the s minors; a
    // mix-up there gives the wrong cofactor.
    r.m[0][0] = (a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * k;
    r.m[0][1] = (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * k;
    r.m[0][2] = (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * k;
    r.m[0][3] = (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * k;
    r.m[1][0] = (-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * k;
    r.m[1][1] = (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * k;
    r.m[1][2] = (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * k;
    r.m[1][3] = (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * k;
    r.m[2][0] = (a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * k;
    r.m[2][1] = (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * k;
    r.m[2][2] = (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * k;
    r.m[2][3] = (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * k;
    r.m[3][0] = (-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * k;
    r.m[3][1] = (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * k;
    r.m[3][2] = (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * k;
    r.m[3][3] = (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * k;
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz) {
    D3DXMatrixIdentity(out);
    out->m[0][0] = sx;
    out->m[1][1] = sy;
    out->m[2][2] = sz;
    return out;
}

// The offsets go in the bottom row because points are row vectors; in the last column they would
// change w instead.
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
    D3DXMatrixIdentity(out);
    out->m[3][0] = x;
    out->m[3][1] = y;
    out->m[3][2] = z;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle) {
    const float s = std::sin(angle), c = std::cos(angle);
    D3DXMatrixIdentity(out);
    out->m[0][0] = c;
    out->m[0][1] = s;
    out->m[1][0] = -s;
    out->m[1][1] = c;
    return out;
}

// Rodrigues' formula laid out for row vectors, hence the sine signs. About z, n = (0, 0, 1) leaves
// c and s in the upper 2 x 2 block and t + c = 1 at [2][2]. A zero axis stays zero after
// normalising and leaves cos(angle) on the diagonal, which is not a rotation.
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle) {
    D3DXVECTOR3 n;
    D3DXVec3Normalize(&n, axis);
    const float s = std::sin(angle), c = std::cos(angle), t = 1.0f - c;
    D3DXMatrixIdentity(out);
    out->m[0][0] = t * n.x * n.x + c;
    out->m[0][1] = t * n.x * n.y + s * n.z;
    out->m[0][2] = t * n.x * n.z - s * n.y;
    out->m[1][0] = t * n.y * n.x - s * n.z;
    out->m[1][1] = t * n.y * n.y + c;
    out->m[1][2] = t * n.y * n.z + s * n.x;
    out->m[2][0] = t * n.z * n.x + s * n.y;
    out->m[2][1] = t * n.z * n.y - s * n.x;
    out->m[2][2] = t * n.z * n.z + c;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll) {
    const float sy = std::sin(yaw), cy = std::cos(yaw);
    const float sp = std::sin(pitch), cp = std::cos(pitch);
    // A positive pitch turns y towards z, and a positive yaw turns z towards x.
    D3DXMATRIX z, x, y;
    D3DXMatrixRotationZ(&z, roll);
    D3DXMatrixIdentity(&x);
    x.m[1][1] = cp;
    x.m[1][2] = sp;
    x.m[2][1] = -sp;
    x.m[2][2] = cp;
    D3DXMatrixIdentity(&y);
    y.m[0][0] = cy;
    y.m[0][2] = -sy;
    y.m[2][0] = sy;
    y.m[2][2] = cy;
    // With row vectors the leftmost factor acts first, so the product must be roll x pitch x yaw;
    // z doubles as the intermediate result.
    D3DXMatrixMultiply(&z, &z, &x);
    D3DXMatrixMultiply(out, &z, &y);
    return out;
}

// The quaternion is used as given, not normalised. A quarter turn about z has z = w = 0.7071,
// giving [0][0] = 1 - 2 * 0.5 = 0 and [0][1] = 2 * 0.5 = 1, the same as D3DXMatrixRotationZ. Every
// term is a product of two components, so q and -q give the same matrix.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q) {
    const float x = q->x, y = q->y, z = q->z, w = q->w;
    D3DXMatrixIdentity(out);
    out->m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    out->m[0][1] = 2.0f * (x * y + z * w);
    out->m[0][2] = 2.0f * (x * z - y * w);
    out->m[1][0] = 2.0f * (x * y - z * w);
    out->m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    out->m[1][2] = 2.0f * (y * z + x * w);
    out->m[2][0] = 2.0f * (x * z + y * w);
    out->m[2][1] = 2.0f * (y * z - x * w);
    out->m[2][2] = 1.0f - 2.0f * (x * x + y * y);
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zn,
                                       float zf) {
    const float yScale = 1.0f / std::tan(fovY / 2.0f);
    D3DXMatrixIdentity(out);
    out->m[0][0] = yScale / aspect;
    out->m[1][1] = yScale;
    // Maps zn to 0 and zf to 1 after the division by w, so the two must differ. The spacing is
    // uneven: with zn = 1 and zf = 101, z = 2 already gives (2.02 - 1.01) / 2 = 0.505.
    out->m[2][2] = zf / (zf - zn);
    // Copies view-space z into w, which creates the perspective divide; the identity's 1 at [3][3]
    // must be cleared as well, or w would be z + 1.
    out->m[2][3] = 1.0f;
    out->m[3][2] = -zn * zf / (zf - zn);
    out->m[3][3] = 0.0f;
    return out;
}

// The last column stays that of the identity, so w remains 1 and depth is linear: with zn = 1 and
// zf = 11, z = 6 gives 0.5.
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float width, float height, float zn, float zf) {
    D3DXMatrixIdentity(out);
    out->m[0][0] = 2.0f / width;
    out->m[1][1] = 2.0f / height;
    out->m[2][2] = 1.0f / (zf - zn);
    out->m[3][2] = -zn / (zf - zn);
    return out;
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
    // For an eye at (0, 0, -5) looking at the origin with y up, the axes come out as x, y and z
    // themselves and [3][2] is 5, so the origin lies 5 in front of the eye. If `at` equals `eye`,
    // or `up` is parallel to the view direction, x becomes the zero vector and the matrix is
    // singular.
    D3DXVECTOR3 z(at->x - eye->x, at->y - eye->y, at->z - eye->z);
    D3DXVec3Normalize(&z, &z);
    D3DXVECTOR3 x;
    D3DXVec3Cross(&x, up, &z);
    D3DXVec3Normalize(&x, &x);
    D3DXVECTOR3 y;
    // Needs no normalising: z and x are already perpendicular unit vectors.
    D3DXVec3Cross(&y, &z, &x);
    const D3DXVECTOR3 e = *eye;
    D3DXMatrixIdentity(out);
    // The axes fill columns, not rows, so multiplying a row vector takes its dot product with each
    // axis. The bottom row then moves the eye to the origin.
    out->m[0][0] = x.x;
    out->m[1][0] = x.y;
    out->m[2][0] = x.z;
    out->m[0][1] = y.x;
    out->m[1][1] = y.y;
    out->m[2][1] = y.z;
    out->m[0][2] = z.x;
    out->m[1][2] = z.y;
    out->m[2][2] = z.z;
    out->m[3][0] = -D3DXVec3Dot(&x, &e);
    out->m[3][1] = -D3DXVec3Dot(&y, &e);
    out->m[3][2] = -D3DXVec3Dot(&z, &e);
    return out;
}

D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* a,
                                    const D3DXQUATERNION* b, float t) {
    float dot = a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
    float sign = 1.0f;
    // q and -q are the same rotation, so flipping b's sign picks the shorter way round without
    // changing the end orientation.
    if (dot < 0.0f) {
        dot = -dot;
        sign = -1.0f;
    }
    float wa = 1.0f - t, wb = t;
    // Below this distance sin(theta) loses its precision; the chord and the arc coincide.
    if (1.0f - dot > 1e-6f) {
        const float theta = std::acos(dot);
        const float s = std::sin(theta);
        wa = std::sin((1.0f - t) * theta) / s;
        wb = std::sin(t * theta) / s;
    }
    wb *= sign;
    const D3DXQUATERNION r{wa * a->x + wb * b->x, wa * a->y + wb * b->y, wa * a->z + wb * b->z,
                           wa * a->w + wb * b->w};
    *out = r;
    return out;
}

HRESULT D3DXComputeBoundingBox(const D3DXVECTOR3* first, DWORD count, DWORD stride,
                               D3DXVECTOR3* min, D3DXVECTOR3* max) {
    if (!first || !min || !max) return D3DERR_INVALIDCALL;
    // An empty set yields a box collapsed onto the origin and still succeeds, but the pointers
    // have to be valid even then.
    if (count == 0) {
        *min = *max = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        return D3D_OK;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(first);
    D3DXVECTOR3 lo = *first, hi = *first;
    for (DWORD i = 1; i < count; ++i) {
        // The stride counts bytes, so positions can sit inside larger vertices. The index is
        // widened first, so that where size_t has 64 bits the offset does not wrap at 32.
        const auto* p = reinterpret_cast<const D3DXVECTOR3*>(bytes + std::size_t{i} * stride);
        lo = D3DXVECTOR3(std::min(lo.x, p->x), std::min(lo.y, p->y), std::min(lo.z, p->z));
        hi = D3DXVECTOR3(std::max(hi.x, p->x), std::max(hi.y, p->y), std::max(hi.z, p->z));
    }
    *min = lo;
    *max = hi;
    return D3D_OK;
}

BOOL D3DXBoxBoundProbe(const D3DXVECTOR3* min, const D3DXVECTOR3* max,
                       const D3DXVECTOR3* rayPosition, const D3DXVECTOR3* rayDirection) {
    // Slabs: the ray's parameter range inside each pair of faces, intersected over the axes.
    const float lo[3] = {min->x, min->y, min->z};
    const float hi[3] = {max->x, max->y, max->z};
    const float o[3] = {rayPosition->x, rayPosition->y, rayPosition->z};
    const float d[3] = {rayDirection->x, rayDirection->y, rayDirection->z};
    // Starting at 0 rather than minus infinity rules out boxes behind the ray.
    float tNear = 0.0f;
    float tFar = HUGE_VALF;
    for (int axis = 0; axis < 3; ++axis) {
        // A ray parallel to a slab never crosses its faces, so the start must already lie between
        // them; dividing could produce 0 / 0 on a face.
        if (d[axis] == 0.0f) {
            if (o[axis] < lo[axis] || o[axis] > hi[axis]) return FALSE;
            continue;
        }
        float t0 = (lo[axis] - o[axis]) / d[axis];
        float t1 = (hi[axis] - o[axis]) / d[axis];
        // A negative direction reaches the high face first, so the pair is put in order.
        if (t0 > t1) std::swap(t0, t1);
        tNear = std::max(tNear, t0);
        tFar = std::min(tFar, t1);
        // For a box from -1 to 1 and a ray from z = -5 along +z, the z slab gives 4 to 6, a hit.
        // Pointing the other way gives -6 to -4, so tFar falls below tNear = 0 and the ray misses.
        if (tNear > tFar) return FALSE;
    }
    return TRUE;
}

BOOL D3DXSphereBoundProbe(const D3DXVECTOR3* center, float radius, const D3DXVECTOR3* rayPosition,
                          const D3DXVECTOR3* rayDirection) {
    // |o + t d - c|^2 = r^2 with m = c - o: a t^2 - 2 b t + (m.m - r^2) = 0.
    const D3DXVECTOR3 m(center->x - rayPosition->x, center->y - rayPosition->y,
                        center->z - rayPosition->z);
    // The direction need not have unit length: b * b and a * c both grow with its square, so the
    // final sign stays the same.
    const float a = D3DXVec3Dot(rayDirection, rayDirection);
    const float b = D3DXVec3Dot(&m, rayDirection);
    const float c = D3DXVec3Dot(&m, &m) - radius * radius;
    if (c < 0.0f) return TRUE;    // the ray starts inside
    if (b <= 0.0f) return FALSE;  // the sphere lies behind the start
    // A quarter of the discriminant. With radius 1, start at the origin and direction +z, a centre
    // at (0, 0, 5) gives 25 - 24 = 1, a hit; at (1, 0, 5) it gives 25 - 25 = 0, a mere touch,
    // which the strict comparison rejects.
    return b * b - a * c > 0.0f ? TRUE : FALSE;
}

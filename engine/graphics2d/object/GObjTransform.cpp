// Placement, moves, rectangles in image and client coordinates, the object matrix and the
// inverse mapping of points for hit tests.
#include "engine/graphics2d/object/GObjShared.h"

namespace {

bool Unscaled(const GObjRenderParams& p) { return p.scaleX == 1.0f && p.scaleY == 1.0f; }

}  // namespace

// Gives the distance by which scaling shifts the anchored corner: bits 0x7 choose centre (2) or
// right (4), bits 0x70 centre (0x20) or bottom (0x40), and other values give 0. A width of 100 at
// scale 1.5 gives 25 for centre and 50 for right.
void PlacementOffset(const CGTexObj* object, uint32_t placement, float out[2]) {
    const GObjRenderParams& p = *object->params_;
    out[0] = out[1] = 0.0f;
    if (Unscaled(p)) return;
    const float w = static_cast<float>(object->imageSize_[0]);
    const float h = static_cast<float>(object->imageSize_[1]);
    switch (placement & 0x7) {
        case 2: out[0] = (w * p.scaleX - w) / 2.0f; break;
        case 4: out[0] = w * p.scaleX - w; break;
        default: break;
    }
    switch (placement & 0x70) {
        case 0x20: out[1] = (h * p.scaleY - h) / 2.0f; break;
        case 0x40: out[1] = h * p.scaleY - h; break;
        default: break;
    }
}

// Takes a position in the coordinates GetRect returns for the same mode and undoes its conversion:
// mode 0 without placement divides by the scale, mode 1 adds the placement offset. Flag 0x20000
// makes x and y a distance, which needs no placement offset. The centres kept by SetScale and
// SetRotate do not follow the move.
void CGTexObj::Move(float x, float y, unsigned flags, int mode) {
    if (!(flags_ & gobj::kLoaded)) return;
    const GObjRenderParams& p = *params_;
    const bool relative = (flags & 0x20000) != 0;
    if (mode == 0 && p.placement == 0) {
        x /= p.scaleX;
        y /= p.scaleY;
    } else if (mode == 1 && !relative) {
        float offset[2];
        PlacementOffset(this, p.placement, offset);
        x += offset[0];
        y += offset[1];
    }
    if (relative) {
        x += rect_[0];
        y += rect_[1];
    }
    // The size must be read before the corners are overwritten.
    const float w = rect_[2] - rect_[0], h = rect_[3] - rect_[1];
    rect_[0] = x;
    rect_[1] = y;
    rect_[2] = x + w;
    rect_[3] = y + h;
    // Every piece gets the object's corner, not a corner of its own.
    for (auto& piece : params_->pieces) {
        piece->position[0] = x;
        piece->position[1] = y;
    }
    flags_ |= gobj::kDirty;
}

// Mode 0 scales the rectangle only without placement: 10 to 30 at scale 2 becomes 20 to 60. Mode 1
// takes the placement offset off again.
void CGTexObj::GetRect(float rect[4], int mode) {
    for (int i = 0; i < 4; ++i) rect[i] = rect_[i];
    const GObjRenderParams& p = *params_;
    if (Unscaled(p)) return;
    if (mode == 0) {
        if (p.placement != 0) return;
        rect[0] *= p.scaleX;
        rect[2] *= p.scaleX;
        rect[1] *= p.scaleY;
        rect[3] *= p.scaleY;
    } else if (p.placement != 0) {
        float offset[2];
        PlacementOffset(this, p.placement, offset);
        rect[0] -= offset[0];
        rect[2] -= offset[0];
        rect[1] -= offset[1];
        rect[3] -= offset[1];
    }
}

// Converts as GetRect does, but from origin_, which Move leaves alone.
void CGTexObj::GetPos(float point[2], int mode) {
    point[0] = origin_[0];
    point[1] = origin_[1];
    const GObjRenderParams& p = *params_;
    if (Unscaled(p)) return;
    if (mode == 0) {
        if (p.placement != 0) return;
        point[0] *= p.scaleX;
        point[1] *= p.scaleY;
    } else if (p.placement != 0) {
        float offset[2];
        PlacementOffset(this, p.placement, offset);
        point[0] -= offset[0];
        point[1] -= offset[1];
    }
}

// Rebuilds the matrix from the stored parts, so a factor applied by MultiplyTransform is lost
// here. The global matrix is multiplied last and is left out when the transform is off.
void CGTexObj::UpdateTransform() {
    GObjRenderParams& p = *params_;
    if (flags_ & gobj::kTransformOff) {
        D3DXMatrixIdentity(&p.matrix);
    } else {
        const GObjTransform& t = p.transform;
        D3DXMatrixTransformation(&p.matrix, &t.scalingCentre, &t.scalingRotation, &t.scaling,
                                 &t.rotationCentre, &t.rotation, &t.translation);
        const GObjShared& s = Shared();
        if (!s.globalIdentity) D3DXMatrixMultiply(&p.matrix, &p.matrix, &s.global);
    }
    flags_ |= gobj::kDirty;
}

namespace {

// Picks a centre coordinate from the rectangle by the anchor bits of flags.
float AnchorOf(unsigned bits, float low, float high, float current, unsigned lowBit) {
    // The lowest set bit wins and no bit keeps the current value. For 10 to 50, the second bit
    // gives 30.
    if (bits & lowBit) return low;
    if (bits & (lowBit << 1)) return (low + high) / 2.0f;
    if (bits & (lowBit << 2)) return high;
    return current;
}

}  // namespace

// With flag 0x100 the caller supplies centre and rotation, and a null pointer keeps the stored
// one. Otherwise the centre is computed once from the rectangle as it is now.
void CGTexObj::SetScale(float sx, float sy, unsigned flags, const D3DXVECTOR3* centre,
                        const D3DXQUATERNION* rotation) {
    if (flags_ & gobj::kTransformOff) return;
    GObjTransform& t = params_->transform;
    t.scaling = D3DXVECTOR3(sx, sy, 1.0f);
    if (flags & 0x100) {
        if (centre) t.scalingCentre = *centre;
        if (rotation) t.scalingRotation = *rotation;
    } else {
        t.scalingCentre.x = AnchorOf(flags, rect_[0], rect_[2], t.scalingCentre.x, 0x1);
        t.scalingCentre.y = AnchorOf(flags, rect_[1], rect_[3], t.scalingCentre.y, 0x10);
        t.scalingCentre.z = 0.0f;
    }
    UpdateTransform();
}

void CGTexObj::SetRotate(const D3DXQUATERNION* rotation, unsigned flags,
                         const D3DXVECTOR3* centre) {
    if ((flags_ & gobj::kTransformOff) || !rotation) return;
    GObjTransform& t = params_->transform;
    t.rotation = *rotation;
    if (flags & 0x100) {
        if (centre) t.rotationCentre = *centre;
    } else {
        t.rotationCentre.x = AnchorOf(flags, rect_[0], rect_[2], t.rotationCentre.x, 0x1);
        t.rotationCentre.y = AnchorOf(flags, rect_[1], rect_[3], t.rotationCentre.y, 0x10);
        t.rotationCentre.z = 0.0f;
    }
    UpdateTransform();
}

// Changes the anchor without moving the image in mode 1 coordinates: positions are read under the
// old placement and written back under the new one. With width 100, scale 1.5 and right anchoring
// chosen from left, rect_[0] goes from 10 to 60 while GetRect still reports 10.
void CGTexObj::SetPlacement(uint32_t placement) {
    float r[4], o[2];
    GetRect(r, 1);
    GetPos(o, 1);
    params_->placement = placement & 0x77;
    UpdateTransform();
    // Move reads the placement, so the new one must already be stored.
    Move(r[0], r[1], 0x10000, 1);
    float offset[2];
    PlacementOffset(this, params_->placement, offset);
    origin_[0] = o[0] + offset[0];
    origin_[1] = o[1] + offset[1];
}

void CGTexObj::MultiplyTransform(const D3DXMATRIX& m) {
    if (flags_ & gobj::kTransformOff) return;
    D3DXMatrixMultiply(&params_->matrix, &params_->matrix, &m);
    flags_ |= gobj::kDirty;
}

// Without placement the scale is applied after the matrix, hence about the coordinate origin.
D3DXMATRIX CGTexObj::DrawMatrix() const {
    D3DXMATRIX m = params_->matrix;
    if (params_->placement == 0) {
        D3DXMATRIX s;
        D3DXMatrixScaling(&s, params_->scaleX, params_->scaleY, 1.0f);
        D3DXMatrixMultiply(&m, &m, &s);
    }
    return m;
}

float CGTexObj::DrawZ() const { return priority_ != 0 ? 0.0f : params_->z; }

// Undoes DrawMatrix in reverse order: first the scale, then the matrix.
void InverseTransformPoint(const CGTexObj* object, float point[2]) {
    const GObjRenderParams& p = *object->params_;
    if (p.placement == 0) {
        point[0] /= p.scaleX;
        point[1] /= p.scaleY;
    }
    if (D3DXMatrixIsIdentity(&p.matrix)) return;
    const D3DXMATRIX& m = p.matrix;
    const float cx = (object->rect_[0] + object->rect_[2]) / 2.0f;
    const float cy = (object->rect_[1] + object->rect_[3]) / 2.0f;
    // The point has no depth, so it borrows that of the transformed rectangle centre; the image
    // itself lies at z 0, hence no third-row term.
    const float cz = cx * m.m[0][2] + cy * m.m[1][2] + m.m[3][2];
    D3DXMATRIX inv;
    // A matrix without inverse, such as one with a zero scale, leaves the point with only the
    // scale undone.
    if (!D3DXMatrixInverse(&inv, nullptr, &m)) return;
    const float x = point[0], y = point[1];
    point[0] = x * inv.m[0][0] + y * inv.m[1][0] + cz * inv.m[2][0] + inv.m[3][0];
    point[1] = x * inv.m[0][1] + y * inv.m[1][1] + cz * inv.m[2][1] + inv.m[3][1];
}

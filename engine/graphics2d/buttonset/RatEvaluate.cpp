// Evaluating a button set's elements at a time of the timeline: the keyframe segment, the events
// it passes, and the colour, rotation, scale and position applied to the element's picture.
#include <cmath>

#include "engine/graphics2d/buttonset/CRat.h"
#include "engine/graphics2d/object/GObjShared.h"

using namespace rat;

namespace {

constexpr float kDegrees = 0.017453292f;

// Yaw about y, pitch about x, roll about z, as D3DX composes them.
D3DXQUATERNION YawPitchRoll(float yaw, float pitch, float roll) {
    const float sy = std::sin(yaw / 2), cy = std::cos(yaw / 2);
    const float sp = std::sin(pitch / 2), cp = std::cos(pitch / 2);
    const float sr = std::sin(roll / 2), cr = std::cos(roll / 2);
    D3DXQUATERNION q;
    q.x = cy * sp * cr + sy * cp * sr;
    q.y = sy * cp * cr - cy * sp * sr;
    q.z = cy * cp * sr - sy * sp * cr;
    q.w = cy * cp * cr + sy * sp * sr;
    return q;
}

// Negative angles are moved up one turn first: -90 becomes 270 degrees, about 4.712 radians.
// Evaluate interpolates the raw degrees before this step.
float Radians(float degrees) { return (degrees < 0 ? degrees + 360.0f : degrees) * kDegrees; }

// Arms a key's event so that Evaluate posts it once: event 5 becomes -7 and 0 becomes -2. Keys
// with no event (-1) and keys already armed stay as they are.
void MakePending(RatKeyF& key) {
    if (key.event >= 0) key.event = -key.event - 2;
}

uint32_t LerpColour(uint32_t a, uint32_t b, float f) {
    uint32_t out = 0;
    // Each 8-bit channel is blended and rounded by itself, so none carries into its neighbour: 0
    // to 255 at f 0.5 gives 127.5, stored as 128.
    for (int shift = 0; shift < 32; shift += 8) {
        const float ca = static_cast<float>((a >> shift) & 0xFF);
        const float cb = static_cast<float>((b >> shift) & 0xFF);
        const auto c = static_cast<uint32_t>(std::lround(ca + (cb - ca) * f)) & 0xFF;
        out |= c << shift;
    }
    return out;
}

}  // namespace

// Elements of a layer turn and scale about one pivot, taken from the anchor's pivot and current
// rectangle. A layer whose anchor has no picture is skipped whole, and elements in no layer are
// not visited.
void CRat::EvaluateLayers(bool show) {
    RatData& d = *data_;
    for (const std::vector<int>& layer : d.layers) {
        CGTexObj* anchor = PictureOf(d.elements[layer.front()]);
        if (!anchor) continue;
        float r[4], offset[2];
        anchor->GetRect(r, 1);
        PlacementOffset(anchor, anchor->GetPlacement(), offset);
        const RatElementState& a = d.elements[layer.front()];
        const D3DXVECTOR3 pivot(static_cast<float>(a.pivotX) + r[0] + offset[0],
                                static_cast<float>(a.pivotY) + r[1] + offset[1], 0.0f);
        for (int i : layer) {
            RatElementState& e = d.elements[i];
            if (show)
                if (CGTexObj* picture = PictureOf(e)) picture->Show(1);
            Evaluate(e, pivot, e.Loops() ? d.phase : d.position);
        }
    }
}

void CRat::Evaluate(RatElementState& e, const D3DXVECTOR3& pivot, float t) {
    CGTexObj* picture = PictureOf(e);
    if (!picture) return;
    RatData& d = *data_;
    std::vector<RatKeyF>& keys = e.keys;
    const size_t n = keys.size();
    uint32_t colour = picture->GetDiffuseColor();
    float yaw = 0, pitch = 0, roll = 0, sx = 100, sy = 100;
    float x = 0, y = 0;
    RatKeyF* h = nullptr;
    RatKeyF* l = nullptr;
    float hFrame = 0, lFrame = 0;
    const RatKeyF* fixed = nullptr;
    // Ends as the index of the first key at or after t, or n when all lie before it, which relies
    // on keys sorted by frame.
    size_t k = 0;
    while (k < n && keys[k].frame < t) ++k;
    if (n == 0) {
        // No keys: the picture stays where it was loaded.
    } else if (k < n && keys[k].frame == t) {
        // Exactly on a key, its values are used unblended and the next key is armed for when the
        // timeline goes past it.
        fixed = &keys[k];
        if (k + 1 < n)
            MakePending(keys[k + 1]);
        else if (e.Loops())
            MakePending(keys[0]);
    } else if (k == n) {
        // Past the last key a loop blends towards the first key of the next round. With loop
        // length 60 and keys at 10 and 50, t 55 gives the span 50 to 70 and f 0.25; before the
        // first key, t 5 gives -10 to 10 and f 0.75.
        if (e.Loops()) {
            // After the wrap lastEval is larger than this key's frame, so the lastEval test
            // further down would not arm it.
            MakePending(keys[0]);
            h = &keys[n - 1];
            l = &keys[0];
            hFrame = h->frame;
            lFrame = l->frame + d.loopLength;
        } else {
            fixed = &keys[n - 1];
        }
    } else {
        if (e.lastEval < keys[k].frame) MakePending(keys[k]);
        if (k > 0) {
            h = &keys[k - 1];
            l = &keys[k];
            hFrame = h->frame;
            lFrame = l->frame;
        } else if (e.Loops()) {
            h = &keys[n - 1];
            l = &keys[0];
            hFrame = h->frame - d.loopLength;
            lFrame = l->frame;
        } else {
            fixed = &keys[0];
        }
    }
    if (fixed) {
        colour = fixed->colour;
        yaw = fixed->yaw, pitch = fixed->pitch, roll = fixed->roll;
        sx = fixed->scaleX, sy = fixed->scaleY;
        x = static_cast<float>(fixed->x), y = static_cast<float>(fixed->y);
    } else if (h) {
        const float span = lFrame - hFrame;
        const float f = span != 0.0f ? (t - hFrame) / span : 0.0f;
        colour = LerpColour(h->colour, l->colour, f);
        yaw = h->yaw + (l->yaw - h->yaw) * f;
        pitch = h->pitch + (l->pitch - h->pitch) * f;
        roll = h->roll + (l->roll - h->roll) * f;
        sx = h->scaleX + (l->scaleX - h->scaleX) * f;
        sy = h->scaleY + (l->scaleY - h->scaleY) * f;
        x = std::nearbyint(static_cast<float>(h->x) + static_cast<float>(l->x - h->x) * f);
        y = std::nearbyint(static_cast<float>(h->y) + static_cast<float>(l->y - h->y) * f);
        // The key that starts the segment posts its event on the first evaluation beyond it.
        // Restoring the number disarms it, so later steps in the segment stay silent; a repeat at
        // the same t disarms without posting.
        if (h->event < -1) {
            h->event = -h->event - 2;
            if (t != e.lastEval)
                if (const HWND window = Shared().focusWindow)
                    PostMessageA(window, kEventMessage, static_cast<WPARAM>(h->event), 0);
        }
    }
    // Follow the set's own moves since the load; the picture's origin may have moved too.
    float setDx = rect_[0] - loadLeft_, setDy = rect_[1] - loadTop_;
    // With placement 0 the set's shift is divided by the picture's scale: 30 at scale 1.5 becomes
    // 20.
    if (picture->GetPlacement() == 0) {
        setDx /= picture->RenderParams().scaleX;
        setDy /= picture->RenderParams().scaleY;
    }
    if (n == 0) {
        x = static_cast<float>(e.baseX) + setDx;
        y = static_cast<float>(e.baseY) + setDy;
    } else {
        float origin[2];
        picture->GetPos(origin, 1);
        // Key positions are in load-time coordinates, so the origin's movement since then and the
        // set's shift are added: key 100, base 40, origin 42 and shift 5 give 107.
        x += origin[0] - static_cast<float>(e.baseX) + setDx;
        y += origin[1] - static_cast<float>(e.baseY) + setDy;
    }
    const D3DXQUATERNION rotation = YawPitchRoll(Radians(yaw), Radians(pitch), Radians(roll));
    picture->SetRotate(&rotation, 0x100, &pivot);
    picture->SetScale(sx * 0.01f, sy * 0.01f, 0x100, &pivot, nullptr);
    picture->SetDiffuseColor(colour);
    picture->Move(x, y, 0x10000, 1);
    if (!picture->GetState(gobj::kTransformOff)) picture->MultiplyTransform(params_->matrix);
    picture->SetState(gobj::kDirty);
    MarkChanged();
    e.lastEval = t;
    anim_ &= ~kPending;
}

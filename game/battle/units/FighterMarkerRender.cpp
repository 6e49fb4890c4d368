// The fighter marker's drawing: rings, arcs, triangles and the screen reticle as pre-transformed
// vertices in the world's 2D triangle and line lists.
#include <algorithm>
#include <cmath>

#include "game/battle/units/FighterMarker.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/BattleMath.h"
#include "game/battle/world/SlgWorld.h"
#include "game/screens/SlgScreenScale.h"

namespace kivo::game {
namespace {

// Callers work in base screen units, and scaling happens only here, so coordinates passed in must
// not be scaled already. Depth 0 and w 1 suit vertices that skip the transform.
ScreenVertex Pixel(float baseX, float baseY, uint32_t colour) {
    return ScreenVertex{baseX * scaleX, baseY * scaleY, 0.0f, 1.0f, colour};
}

// Lowers the three colour bytes by the same amount and keeps the top byte. Each byte is clamped on
// its own, so none borrows from its neighbour: 0xFF80FF20 less 0x40 gives 0xFF40BF00.
uint32_t Dimmed(uint32_t colour, int amount) {
    uint32_t out = colour & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const int c = static_cast<int>((colour >> shift) & 0xFF) - amount;
        out |= static_cast<uint32_t>(std::clamp(c, 0, 255)) << shift;
    }
    return out;
}

// A point at `radius` along the unit direction (x, y) turned by `angle`, about (cx, cy).
void Around(float cx, float cy, const Vec3& unit, float angle, float radius, float* x, float* y) {
    // A plain 2D rotation that ignores unit.z. With y running down the screen, a positive angle
    // turns clockwise: (1, 0) turned by half pi becomes (0, 1), below the centre.
    const float c = std::cos(angle), s = std::sin(angle);
    *x = cx + (unit.x * c - unit.y * s) * radius;
    *y = cy + (unit.x * s + unit.y * c) * radius;
}

// Corners come in strip order, not around the edge: 1 and 2 are the shared diagonal. Both
// triangles then wind the same way; corners in perimeter order would fold the shape.
void Quad(SlgWorld* world, const float (&x)[4], const float (&y)[4], uint32_t colour) {
    world->QueueScreenTriangle(Pixel(x[0], y[0], colour), Pixel(x[1], y[1], colour),
                               Pixel(x[2], y[2], colour));
    world->QueueScreenTriangle(Pixel(x[2], y[2], colour), Pixel(x[1], y[1], colour),
                               Pixel(x[3], y[3], colour));
}

void Line(SlgWorld* world, float x0, float y0, float x1, float y1, uint32_t colour) {
    world->QueueScreenLine(Pixel(x0, y0, colour), Pixel(x1, y1, colour));
}

}  // namespace

// Draws one quad for each step from first up to, but not including, last, so last <= first draws
// nothing. The remainder lets an arc run on past the end of the circle table; first must not be
// negative.
void FighterMarker::DrawArc(float cx, float cy, int first, int last, float r0, float r1,
                            float angle, uint32_t arcColour) {
    for (int i = first; i < last; ++i) {
        const Vec3& p = circle[i % kCirclePoints];
        const Vec3& q = circle[(i + 1) % kCirclePoints];
        float x[4], y[4];
        Around(cx, cy, p, angle, r0, &x[0], &y[0]);
        Around(cx, cy, p, angle, r1, &x[1], &y[1]);
        Around(cx, cy, q, angle, r0, &x[2], &y[2]);
        Around(cx, cy, q, angle, r1, &x[3], &y[3]);
        Quad(world, x, y, arcColour);
    }
}

void FighterMarker::Render() {
    // Null when the handle no longer leads to a unit. The rings are drawn all the same; only the
    // triangles and the reticle depend on the owner.
    const auto* owner = dynamic_cast<const SlgUnit*>(world->GetObject(ownerHandle));
    const uint32_t ringColour = ModeColour(1.0f);

    // With its flag cleared, a part is still drawn while its level is above zero, so it can shrink
    // away instead of vanishing at once.
    if (shown[kBar] != 0 || barLevel > 0.0f) {
        // The share of the full radius sets the brightness: at 0.25 the colour bytes lose 191, so
        // 255 becomes 64. A zero layout radius counts as full, which avoids the division.
        const float share = layout.barRadius > 0.0f ? barLevel / layout.barRadius : 1.0f;
        const uint32_t c = Dimmed(ringColour, static_cast<int>((1.0f - share) * 255.0f));
        // Single segments with gaps between them, leaving out point 0: a step of 8 draws segments
        // 8, 16 and so on up to 80.
        for (uint32_t i = layout.barStep; i < 88; i += layout.barStep)
            DrawArc(markerX, markerY, static_cast<int>(i), static_cast<int>(i) + 1, barLevel,
                    barLevel + layout.barWidth, 0.0f, c);
    }

    if (shown[kValue] != 0 || valueLevel > 0.0f) {
        // valueLevel drives brightness and size together: at 0.5 the colour bytes lose 127 and all
        // three radii are halved, so the rings grow out of the centre.
        const uint32_t c = Dimmed(ringColour, static_cast<int>((1.0f - valueLevel) * 255.0f));
        const float base = baseRadius * valueLevel;
        const float inner = innerRadius * valueLevel;
        const float outer = outerRadius * valueLevel;
        for (int k = 0; k < 5; ++k) {
            // Each arc starts in a point: a triangle whose tip lies a third into the band.
            DrawArc(markerX, markerY, 20 * k + 1, 20 * k + 10, base, inner, angleA, c);
            // The triangle fills segment 20k, which the arc above left out by starting at 20k + 1.
            // Its two rear corners match that arc's first edge, so no seam shows. With base 90 and
            // inner 120 the tip sits at radius 100.
            float x[3], y[3];
            Around(markerX, markerY, circle[20 * k], angleA, base + (inner - base) / 3.0f, &x[0],
                   &y[0]);
            Around(markerX, markerY, circle[20 * k + 1], angleA, base, &x[1], &y[1]);
            Around(markerX, markerY, circle[20 * k + 1], angleA, inner, &x[2], &y[2]);
            world->QueueScreenTriangle(Pixel(x[0], y[0], c), Pixel(x[1], y[1], c),
                                       Pixel(x[2], y[2], c));
            DrawArc(markerX, markerY, 20 * k, 20 * k + 10, inner, outer, angleA2, c);
        }
        // One segment for each full hundred, fractions dropped: 2550 fills 25. The arc shares the
        // band of the turning arcs but has angle 0, so its start stays put.
        const int filled = static_cast<int>(std::clamp(valueA, 0.0f, 10000.0f) / 100.0f);
        DrawArc(markerX, markerY, 0, filled, base, inner, 0.0f, c);
        // An open line inside the base radius, dipping inward by each value and by at least 0.1.
        // It reads one value for each circle point, so the array must hold kCirclePoints of them;
        // the last point is not joined to the first.
        if (mode == 1 && segmentValues != nullptr) {
            for (int i = 0; i + 1 < kCirclePoints; ++i) {
                float x0, y0, x1, y1;
                Around(markerX, markerY, circle[i], 0.0f, base - std::max(segmentValues[i], 0.1f),
                       &x0, &y0);
                Around(markerX, markerY, circle[i + 1], 0.0f,
                       base - std::max(segmentValues[i + 1], 0.1f), &x1, &y1);
                Line(world, x0, y0, x1, y1, c);
            }
        }
        for (int i = 0; i < kCirclePoints; ++i) {
            // Every fifth tick reaches further out. The extra length is not scaled by valueLevel,
            // unlike the radii.
            const float end = i % 5 == 0 ? outer + layout.tickWidth : outer;
            float x0, y0, x1, y1;
            Around(markerX, markerY, circle[i], 0.0f, inner, &x0, &y0);
            Around(markerX, markerY, circle[i], 0.0f, end, &x1, &y1);
            Line(world, x0, y0, x1, y1, c);
        }
    }

    if (shown[kAim] != 0 || aimRing[0] > 0.0f) {
        const float share = layout.aimRadii[0] > 0.0f ? aimRing[0] / layout.aimRadii[0] : 1.0f;
        const uint32_t c = Dimmed(ringColour, static_cast<int>((1.0f - share) * 255.0f));
        // Two broken rings about the aim point: one takes the first ten segments of each twenty,
        // the other the second ten. They turn by separate angles, so they interlock only while
        // those agree.
        for (int k = 0; k < 5; ++k) {
            DrawArc(aimX, aimY, 20 * k, 20 * k + 10, aimRing[0], aimRing[0] + layout.aimArcWidth,
                    angleB, c);
            DrawArc(aimX, aimY, 20 * k + 10, 20 * k + 20, aimRing[1], aimRing[2], angleB2, c);
        }
    }

    const bool ownerIsPlayer = owner != nullptr && owner->IsPlayerFlown();
    if (ownerIsPlayer && (shown[kTriangle] != 0 || triangleLevel > 0.0f)) {
        const uint32_t c = ringColour | 0xFF000000u;
        for (int k = 0; k < 6; ++k) {
            // Even and odd triangles spin in opposite directions. The even ones reach a third
            // beyond triangleLevel, the odd ones a sixth: at level 60 the outer corners lie at 80
            // and 70, the inner ones at 3.
            const float turn = (k % 2 == 0 ? 4.0f : -4.0f) * lockPhase;
            const float size = triangleLevel * (k % 2 == 0 ? 1.0f / 3.0f : 1.0f / 6.0f);
            const Vec3& p = circle[k * kCirclePoints / 6];
            float x[3], y[3];
            Around(aimX, aimY, p, turn, triangleLevel, &x[0], &y[0]);
            Around(aimX, aimY, circle[(k * kCirclePoints / 6 + 2) % kCirclePoints], turn,
                   triangleLevel + size, &x[1], &y[1]);
            Around(aimX, aimY, p, turn, triangleLevel * 0.05f, &x[2], &y[2]);
            world->QueueScreenTriangle(Pixel(x[0], y[0], c), Pixel(x[1], y[1], c),
                                       Pixel(x[2], y[2], c));
        }
    }

    // The reticle needs a living owner that the player does not fly, a non-zero camera mode and no
    // player unit in the world.
    if (world->GetCameraMode() != 0 && owner != nullptr && !ownerIsPlayer &&
        world->playerUnitId == -1)
        DrawReticle(ringColour);
}

void FighterMarker::DrawReticle(uint32_t reticleColour) {
    const float cx = screenBaseWidth * 0.5f;
    const float cy = screenBaseHeight * 0.5f;
    Line(world, cx, cy - 200.0f, cx, cy - 220.0f, reticleColour);
    if (onScreen == 0) {
        // The arrow toward the fighter: tip 248 from the centre, base 232, half width 6.
        const float dx = offscreenDir[0], dy = offscreenDir[1];
        // (-dy, dx) is perpendicular to the direction, which must have unit length for these sizes
        // to hold. For (1, 0) the tip is 248 to the right and the base corners lie 6 above and
        // below the point at 232.
        const float tipX = cx + dx * 248.0f, tipY = cy + dy * 248.0f;
        const float baseX = cx + dx * 232.0f, baseY = cy + dy * 232.0f;
        world->QueueScreenTriangle(Pixel(tipX, tipY, reticleColour),
                                   Pixel(baseX - dy * 6.0f, baseY + dx * 6.0f, reticleColour),
                                   Pixel(baseX + dy * 6.0f, baseY - dx * 6.0f, reticleColour));
    }
    for (int i = 0; i < 96; ++i) {
        // Ticks start at the top and, through the minus signs, run anticlockwise in steps of 3.75
        // degrees: i = 24 is at the left. Short ticks are 2 long, the others 4.
        const float a = static_cast<float>(i) * (2.0f * kPi / 96.0f);
        const bool longer = (i >= 5 && i <= 19) || (i >= 25 && i <= 74) || (i >= 85 && i <= 94);
        const float r1 = longer ? 230.0f : 228.0f;
        Line(world, cx - std::sin(a) * 226.0f, cy - std::cos(a) * 226.0f, cx - std::sin(a) * r1,
             cy - std::cos(a) * r1, reticleColour);
    }
    // Gauges of valueA, valueB and the lock progress, each an arc from 3/5 pi through 3/10 pi
    // times its share.
    const float shares[3] = {std::clamp(valueA / 10000.0f, 0.0f, 1.0f),
                             std::clamp(valueB / 1000.0f, 0.0f, 1.0f), lockProgress};
    // The bands start at radii 200, 206 and 212 and are 4 thick, leaving gaps of 2. Each begins at
    // the angle where the one before ends when full. lockProgress is not clamped here, so it has
    // to arrive within 0 to 1.
    for (int g = 0; g < 3; ++g) {
        const float r0 = 200.0f + static_cast<float>(g) * 6.0f;
        const float start = 0.6f * kPi + static_cast<float>(g) * 0.3f * kPi;
        const float span = 0.3f * kPi * shares[g];
        constexpr int kSteps = 8;
        // The step count is fixed, so a smaller share gives narrower quads, and a share of 0 gives
        // quads without area.
        for (int s = 0; s < kSteps; ++s) {
            const float a0 = start + span * static_cast<float>(s) / kSteps;
            const float a1 = start + span * static_cast<float>(s + 1) / kSteps;
            const float x[4] = {cx + std::cos(a0) * r0, cx + std::cos(a0) * (r0 + 4.0f),
                                cx + std::cos(a1) * r0, cx + std::cos(a1) * (r0 + 4.0f)};
            const float y[4] = {cy + std::sin(a0) * r0, cy + std::sin(a0) * (r0 + 4.0f),
                                cy + std::sin(a1) * r0, cy + std::sin(a1) * (r0 + 4.0f)};
            Quad(world, x, y, reticleColour);
        }
    }
    // One spoke for every circle point below 95.
    for (int i = 0; i < 95; ++i) {
        float x0, y0, x1, y1;
        Around(cx, cy, circle[i], 0.0f, 110.0f, &x0, &y0);
        Around(cx, cy, circle[i], 0.0f, 211.0f, &x1, &y1);
        // The mask keeps a single alpha bit: an opaque 0xFF becomes 0x40, about a quarter, so the
        // spokes stay faint behind the gauges.
        Line(world, x0, y0, x1, y1, reticleColour & 0x40FFFFFFu);
    }
}

}  // namespace kivo::game

/*
 * Prepares a fighter's overlay in two steps per frame. SetDisplay stores the fighter's values,
 * derives the ring angles and requests elements in the wanted array; Update then projects the
 * points, compares the requests with what is shown, runs the fades and clears the requests. An
 * element therefore stays up only while SetDisplay keeps asking for it before each Update. Some
 * results cross frames: SetDisplay reads the shown and lock flags left by the previous Update, and
 * the base radius it sets is picked up by the next one.
 */
#include "game/battle/units/FighterMarker.h"

#include <algorithm>
#include <cmath>

#include "engine/graphics3d/objects/ObjectManager.h"
#include "game/battle/hud/SpriteGroup.h"
#include "game/battle/stage/SpecialParams.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/units/WeaponFrames.h"
#include "game/battle/world/BattleMath.h"
#include "game/battle/world/SlgCamera.h"
#include "game/battle/world/SlgWorld.h"
#include "game/screens/SlgScreenScale.h"

namespace kivo::game {
namespace {

constexpr float kCircleStep = 0.06283186f;  // 2 pi / 100
constexpr uint32_t kLabelPriority = 0x7000;

// The negated test sends NaN to 0 along with zero and negative values. The cap keeps the number
// within six digits and is applied before the cast, because converting an out-of-range float is
// undefined.
uint32_t LabelValue(float v) {
    if (!(v > 0.0f)) return 0;
    return v >= 999999.0f ? 999999u : static_cast<uint32_t>(v);
}

}  // namespace

// Device y points up and screen y points down, hence the subtraction. On a 640 x 480 base, (0.5,
// 0.5) becomes (480, 120).
void NdcToBase(const Vec3& ndc, float* x, float* y) {
    *x = (ndc.x + 1.0f) * screenBaseWidth * 0.5f;
    *y = screenBaseHeight * 0.5f - screenBaseHeight * ndc.y * 0.5f;
}

FighterMarkerLayout MarkerLayoutOf(const SpecialParams& params) {
    const auto& v = params.markerValues;
    FighterMarkerLayout l;
    l.tickWidth = v[0];
    l.aimArcWidth = v[1];
    l.outerWidth = v[2];
    l.innerWidth = v[3];
    l.baseRadius = v[4];
    l.aimRadii = {v[5], v[6], v[7]};
    l.barRadius = v[8];
    l.barWidth = v[9];
    // The sign is tested before the cast, since a negative row would wrap to a huge unsigned step.
    l.barStep = params.param942 > 0 ? static_cast<uint32_t>(params.param942) : 1;
    l.triangleSize = params.param950;
    for (size_t i = 0; i < l.colours.size(); ++i) {
        for (size_t c = 0; c < 3; ++c) {
            // Colours lie as consecutive triples: colour 2 reads entries 6, 7 and 8.
            l.colours[i][c] = static_cast<uint32_t>(params.values960[3 * i + c]) & 0xFF;
        }
    }
    return l;
}

FighterMarker* FighterMarker::Create(SlgWorld* world, const SlgHandle& owner,
                                     const FighterMarkerLayout& layout) {
    const Vec3 origin(0, 0, 0);
    const D3DXMATRIX identity = IdentityMatrix();
    ActorSpawnRecord record;
    record.owner = owner;
    record.lifetime = -1.0f;
    record.position = &origin;
    record.orientation = &identity;
    record.attachmentsFollowSpeed = 1;
    return CreateRegistered<FighterMarker>(world, &record, layout);
}

FighterMarker::FighterMarker(SlgWorld* owner, ActorSpawnRecord* record,
                             const FighterMarkerLayout& values)
    : SlgActor(owner, kFighterMarkerKind, record, 1, 0), layout(values) {
    for (int i = 0; i < kCirclePoints; ++i) {
        const float a = static_cast<float>(i) * kCircleStep;
        // With y pointing down the screen, point 0 is at the top, (0, -1), and point 25 at the
        // left, (-1, 0), so indices run counter-clockwise.
        circle[i] = Vec3(-std::sin(a), -std::cos(a), 0.0f);
    }
    if (layout.barStep == 0) layout.barStep = 1;
    // The layout's base radius is kept as the floor for later resizing. With the default layout
    // the base, inner and outer radii start at 24, 28 and 34.
    minRadius = baseRadius = layout.baseRadius;
    innerRadius = baseRadius + layout.innerWidth;
    outerRadius = innerRadius + layout.outerWidth;
    maxRadius = 320.0f;
    step.fill(FadeStep::kNone);
    label = new SpriteGroup(world, 0, 6, 0, 0);
}

FighterMarker::~FighterMarker() { delete label; }

uint32_t FighterMarker::SetDisplay(SlgUnit* unit, const SlgActor* lockTarget, float a, float b,
                                   float upper, float lower, const Vec3& point, const Vec3& aim,
                                   uint32_t unitMode, const float* segments, uint32_t forceShow) {
    mode = unitMode;
    upperBound = upper;
    lowerBound = lower;
    valueA = a;
    valueB = b;
    markerPoint = point;
    aimPoint = aim;
    lockHandle = lockTarget != nullptr ? lockTarget->handle : SlgHandle{};
    // Only the pointer is kept, so the array must stay alive for as long as the marker may read
    // it.
    segmentValues = segments;

    const bool isPlayer = unit->IsPlayerFlown();
    const float cameraDistance =
        world->activeCamera != nullptr ? world->activeCamera->distance : 0.0f;
    // Any one of these conditions selects the reduced display. The distance test trips for a model
    // radius of 5 once the camera distance reaches 200, unless the previous Update set lockFlag.
    const bool simple = !SameObject(unit->handle, world->selectedUnit) ||
                        (world->detailLevel == 2 && !isPlayer) ||
                        (valueA >= 10000.0f && forceShow == 0) || mode == 0 ||
                        (ModelRadius(world, *unit) * 40.0f <= cameraDistance && lockFlag == 0) ||
                        world->cycleView != 0;
    // Both bounds are exclusive, and forceShow bypasses the range and the mode alike.
    const bool inBand =
        (lowerBound < valueA && valueA < upperBound && (mode == 1 || mode == 2)) || forceShow != 0;
    const uint32_t detail = world->hudDetail;
    if (simple) {
        wanted[kBar] = detail;
        if (inBand) wanted[kTriangle] = detail;
    } else {
        wanted[kValue] = detail & 1u;
        // With bit 0 of the detail clear the value rings are not requested, so the player's own
        // unit falls back to the bar ring.
        if (isPlayer && (detail & 1u) == 0) wanted[kBar] = 1;
        if (inBand) {
            wanted[kAim] = detail & 1u;
            wanted[kTriangle] = detail | (isPlayer ? 1u : 0u);
        }
    }
    // The sign moves into a flag first because fmod keeps the sign of its dividend; the angles
    // below need the magnitude.
    if (valueB >= 0.0f) {
        valueBPositive = 1;
    } else {
        valueBPositive = 0;
        valueB = -valueB;
    }
    // Each pair works like clock hands, the second turning ten times as fast. A valueA of 12500
    // leaves 2500 of 10000, a quarter turn, and 500 of 1000, a half turn. The B angles run the
    // opposite way.
    angleA = std::fmod(valueA, 10000.0f) * 0.0001f * -kTwoPi;
    angleA2 = std::fmod(valueA, 1000.0f) * 0.001f * -kTwoPi;
    angleB = std::fmod(valueB, 1000.0f) * 0.001f * kTwoPi;
    angleB2 = std::fmod(valueB, 100.0f) * 0.01f * kTwoPi;

    if (shown[kValue] != 0 && lockTarget != nullptr) {
        // The locked object's size on screen: a point 0.8 of its radius aside, at its distance.
        const Vec3 eye = Row(world->cameraMatrix, 3);
        const float depth = Length(lockTarget->position - eye);
        // The point lies off the view axis only in x, so its projected x is the half-width as a
        // share of half the screen: 0.25 on a 640-wide base gives a radius of 80. Without a lock
        // target the last radius stays.
        const Vec3 projected = TransformCoord(
            Vec3(ModelRadius(world, *lockTarget) * 0.8f, 0.0f, depth), world->projectionMatrix);
        baseRadius = std::clamp(screenBaseWidth * projected.x * 0.5f, minRadius, maxRadius);
    }
    return 1;
}

void FighterMarker::SetElementSize(int element, float share) {
    switch (element) {
        case kBar:
            barLevel = share * layout.barRadius;
            break;
        case kValue:
            valueLevel = share;
            break;
        case kAim:
            for (int i = 0; i < 3; ++i) aimRing[i] = share * layout.aimRadii[i];
            break;
        default:
            triangleLevel = share * layout.triangleSize;
            break;
    }
}

// The fade array holds the time left. Once it is zero, the next call sets the exact end size and
// stops the fade. The factor 4 is the inverse of kMarkerFadeTime, so the two must change together:
// after 0.1 seconds, 0.15 is left and a fade-in stands at 0.4.
void FighterMarker::RunFade(int element, float dt) {
    if (step[element] == FadeStep::kNone) return;
    const bool in = step[element] == FadeStep::kIn;
    if (fade[element] <= 0.0f) {
        SetElementSize(element, in ? 1.0f : 0.0f);
        step[element] = FadeStep::kNone;
        return;
    }
    fade[element] = std::max(fade[element] - dt, 0.0f);
    SetElementSize(element, in ? (kMarkerFadeTime - fade[element]) * 4.0f : fade[element] * 4.0f);
}

uint32_t FighterMarker::ModeColour(float level) const {
    // Modes above 6 share the last colour, which keeps the index inside the table.
    const auto& rgb = layout.colours[std::min<uint32_t>(mode, 6)];
    const auto alpha = static_cast<uint32_t>(std::clamp(level, 0.0f, 1.0f) * 255.0f);
    return alpha << 24 | (rgb[0] & 0xFF) << 16 | (rgb[1] & 0xFF) << 8 | (rgb[2] & 0xFF);
}

void FighterMarker::Update(float dt) {
    // Recomputed every frame because SetDisplay may have resized the base radius to fit the locked
    // object.
    innerRadius = baseRadius + layout.innerWidth;
    outerRadius = innerRadius + layout.outerWidth;
    // If the handle yields no actor, the point given to SetDisplay remains in use.
    if (const auto* locked = dynamic_cast<const SlgActor*>(world->GetObject(lockHandle)))
        markerPoint = locked->position;
    const Vec3 marker = TransformCoord(markerPoint, world->viewProjMatrix);
    const Vec3 aim = TransformCoord(aimPoint, world->viewProjMatrix);
    NdcToBase(marker, &markerX, &markerY);
    NdcToBase(aim, &aimX, &aimY);
    labelX = markerX - 4.0f;
    labelY = markerY + 18.0f;
    const float shownShare = layout.barRadius > 0.0f ? barLevel / layout.barRadius : 0.0f;
    if (label != nullptr) {
        label->value = LabelValue(valueA);
        label->SetColor(ModeColour(shownShare));
        label->Rebuild();
        // The digits are the 2D manager's objects, which it stretches to the screen itself.
        label->Move(labelX, labelY);
    }

    const auto inside = [](const Vec3& p) {
        // The depth test matters too: a point behind the camera can still project to x and y
        // within range.
        return std::fabs(p.x) < 1.0f && std::fabs(p.y) < 1.0f && std::fabs(p.z) < 1.0f;
    };
    onScreen = inside(marker) ? 1 : 0;
    aimOnScreen = inside(aim) ? 1 : 0;
    if (onScreen == 0) {
        float dx = markerX - screenBaseWidth * 0.5f;
        float dy = markerY - screenBaseHeight * 0.5f;
        if (marker.x >= 1.0f) {
            dx = -dx;
            dy = -dy;
        }
        const float length = std::sqrt(dx * dx + dy * dy);
        // A point that projects exactly onto the screen centre has no direction, so zero is stored
        // instead of dividing by zero.
        offscreenDir[0] = length > 0.0f ? dx / length : 0.0f;
        offscreenDir[1] = length > 0.0f ? dy / length : 0.0f;
    }

    // The bar and value rings depend on the marker point being visible, the aim ring and triangles
    // on the aim point. Requests are reduced to 0 or 1 here because they may carry other detail
    // values, which would never equal the shown flag and would restart the fade every frame.
    const uint32_t target[kElements] = {wanted[kBar] != 0 && onScreen != 0 ? 1u : 0u,
                                        wanted[kValue] != 0 && onScreen != 0 ? 1u : 0u,
                                        wanted[kAim] != 0 && aimOnScreen != 0 ? 1u : 0u,
                                        wanted[kTriangle] != 0 && aimOnScreen != 0 ? 1u : 0u};
    for (int e = 0; e < kElements; ++e) {
        if (target[e] != shown[e]) {
            fade[e] = kMarkerFadeTime;
            shown[e] = target[e];
            step[e] = shown[e] != 0 ? FadeStep::kIn : FadeStep::kOut;
        }
        RunFade(e, dt);
    }
    // Taken again because RunFade has just changed barLevel; the label's final colour must match
    // the new size.
    const float barShare = layout.barRadius > 0.0f ? barLevel / layout.barRadius : 0.0f;
    // The remaining level keeps the label visible until the bar ring has finished fading out.
    labelShown = shown[kBar] != 0 || barLevel > 0.0f ? 1 : 0;
    labelColour = ModeColour(barShare);
    if (label != nullptr) {
        label->SetColor(labelColour);
        label->Show(labelShown);
        label->SetPriority(kLabelPriority);
    }
    // Cleared only after the targets are taken, so a frame without SetDisplay starts the fade-out.
    wanted.fill(0);

    auto* owner = dynamic_cast<SlgUnit*>(world->GetObject(ownerHandle));
    if (SameObject(world->lockedTarget, ownerHandle) && world->GetCameraMode() != 0 &&
        owner != nullptr) {
        lockFlag = 1;
        // While lock time remains, progress mirrors it: 0.3 left gives 0.7. Afterwards it climbs
        // or falls with dt, depending on whether the HUD detail is on, and the clamp holds it
        // within 0 to 1.
        if (world->lockTimeLeft > 0.0f)
            lockProgress = 1.0f - world->lockTimeLeft;
        else
            lockProgress += world->hudDetail != 0 ? dt : -dt;
        lockProgress = std::clamp(lockProgress, 0.0f, 1.0f);
    } else {
        lockFlag = 0;
        lockProgress = 0.0f;
    }
    lockPhase += dt;
    // A vanished fighter also fails the lock test above, so the lock state is already reset when
    // the marker is flagged as finished.
    if (owner == nullptr) finished = 1;
    SlgActor::Update(dt);
}

}  // namespace kivo::game

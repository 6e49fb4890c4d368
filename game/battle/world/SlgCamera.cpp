/*
 * Turns a tracked unit or a free look point, together with yaw, pitch and distance, into the view
 * matrix that Update returns. Update picks one of three paths: the view from the unit, the chase,
 * or the plain orbit; the last two meet in FinishOrbit. Eye and target go through rings of four
 * entries, and each update moves on from the newest pair, which is what makes the smoothing work.
 * The setters and step methods mostly just change angles, distance or field of view, which the
 * next Update then applies. The same update also places the sound listener and switches the battle
 * volumes between unit view and orbit.
 */
#include "game/battle/world/SlgCamera.h"

#include <cmath>

#include "engine/graphics3d/objects/ObjectManager.h"
#include "game/battle/sound/BattleSoundManager.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/BattleMath.h"
#include "game/battle/world/Geometry.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

// One flag for all cameras: RaiseUnitViewVolumes sets it when it raises the volumes, and
// FinishOrbit clears it after restoring them.
uint32_t battleVolumeDirty = 0;

namespace {

constexpr float kStartRotationPitch = 0.6283185f;  // 36 degrees, the rotation before any update
constexpr float kEyeCloseRate = 10.0f;             // the eye closes this many gaps per second
constexpr float kKeepOutNearFactor = 1.35f;
// Share of the remaining gap closed per second: a step of 0.02 s closes 8 percent of it.
constexpr float kFovApproachRate = 4.0f;
constexpr float kChaseResetSeconds = 4.0f;

bool IsFinite(const D3DXMATRIX& m) {
    for (const auto& row : m.m) {
        for (float v : row) {
            if (!std::isfinite(v)) return false;
        }
    }
    return true;
}

D3DXMATRIX Multiply(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    D3DXMATRIX out;
    D3DXMatrixMultiply(&out, &a, &b);
    return out;
}

D3DXMATRIX LookAt(const Vec3& eye, const Vec3& at, const Vec3& up) {
    D3DXMATRIX out;
    D3DXMatrixLookAtLH(&out, &eye, &at, &up);
    return out;
}

}  // namespace

SlgCamera::SlgCamera(const SlgCameraRecord& record, float defaultFov) : world(record.world) {
    // All four entries get the start position, so no ring index reads an unset point.
    for (int i = 0; i < 4; ++i) {
        eyeRing[i] = *record.eye;
        targetRing[i] = *record.target;
    }
    distance = world->defaultDistance;
    D3DXMatrixRotationYawPitchRoll(&rotation, 0.0f, kStartRotationPitch, 0.0f);
    // With a player unit set, the angles keep their initial values instead of the world's
    // defaults.
    if (world->playerUnitId == -1) {
        pitch = world->defaultPitch;
        yaw = world->defaultYaw;
    }
    fovShown = fovRequested = fovDefault = defaultFov;
    fadeList.reserve(32);
}

SlgCamera::~SlgCamera() = default;

void SlgCamera::PushEye(const Vec3& p) {
    // The mask wraps the index from 3 back to 0, overwriting the oldest entry.
    eyeIndex = (eyeIndex + 1) & 3;
    eyeRing[eyeIndex] = p;
}

void SlgCamera::PushTarget(const Vec3& p) {
    targetIndex = (targetIndex + 1) & 3;
    targetRing[targetIndex] = p;
}

void SlgCamera::SaveView() {
    savedEye = Eye();
    savedTarget = Target();
    savedPitch = pitch;
    savedYaw = yaw;
    savedDistance = distance;
}

// Puts back what SaveView stored. The points are pushed as new ring entries, and the distance
// returns without a clamp. Tracking and field of view are not part of the saved view.
void SlgCamera::RestoreView() {
    PushEye(savedEye);
    PushTarget(savedTarget);
    pitch = savedPitch;
    yaw = savedYaw;
    distance = savedDistance;
}

void SlgCamera::SetDistance(float d) {
    distance = d;
    ClampDistance();
}

void SlgCamera::AddDistance(float delta) { SetDistance(distance + delta); }

void SlgCamera::ClampDistance() {
    // The upper bound is applied last, so it wins if the two ever cross.
    if (distance < minDistance) distance = minDistance;
    if (distance > maxDistance) distance = maxDistance;
}

void SlgCamera::SetPitch(float a) {
    // An angle at or past the limit is dropped, not clamped, so the pitch stays where it was.
    if (std::fabs(a) < kPitchLimit) pitch = a;
}

void SlgCamera::AddPitch(float d) {
    const float p = pitch + (world->invertVertical != 0 ? -d : d);
    if (std::fabs(p) < kPitchLimit) pitch = p;
}

void SlgCamera::AddYaw(float d) {
    yaw += d;
    // fmod keeps the sign, so yaw stays between -kYawWrap and kYawWrap.
    if (std::fabs(yaw) >= kYawWrap) yaw = std::fmod(yaw, kYawWrap);
}

void SlgCamera::SetTrackTarget(uint32_t index, uint32_t serial) {
    trackHandle = SlgHandle{index, serial};
    // Set only for a handle that names something; Update then clamps the distance once to the new
    // unit's bounds. An empty handle leaves the distance alone.
    trackChanged = (index & kSlotMask) != 0 || (serial & kSerialMask) != 0 ? 1 : 0;
    StopShake();
}

void SlgCamera::SetFov(float a) {
    fovRequested = a < kFovNarrowest ? kFovNarrowest : a > kFovWidest ? kFovWidest : a;
    fovChanged = 1;
}

void SlgCamera::StepFov(uint32_t narrower) {
    const float f = fovRequested;
    // The thresholds sit between the presets so that a field of view near a preset counts as it.
    if (narrower == 1) {
        // A field of view of 1.0 steps to the middle preset, 0.5 to the narrowest, and 0.3 wraps
        // round to the widest.
        fovRequested = f > 0.80553657f ? kFovMiddle : f > 0.35255653f ? kFovNarrowest : kFovWidest;
    } else if (f < 0.5150152f) {
        fovRequested = kFovNarrowest;
    } else if (f < 0.76624215f) {
        fovRequested = kFovMiddle;
    } else if (f < 1.4959966f) {
        fovRequested = kFovWidest;
    } else {
        fovRequested = kFovNarrowest;
    }
    fovChanged = 1;
}

// Null when the handle no longer finds an object or finds one that is not a unit, so callers must
// test it on every update.
SlgUnit* SlgCamera::TrackedUnit() const {
    SlgObject* object = world->GetObject(trackHandle);
    if (object == nullptr || !IsUnitKind(object->kind)) return nullptr;
    return static_cast<SlgUnit*>(object);
}

// The unit of length for the distance presets: 40 with nothing tracked, else the model's radius
// but at least 25, also when the radius cannot be read.
float SlgCamera::PresetRadius() const {
    const SlgUnit* u = TrackedUnit();
    if (u == nullptr) return 40.0f;
    float r = 0.0f;
    XMath::Sphere sphere;
    if (world->objectManager != nullptr &&
        world->objectManager->GetBoundarySphere(u->model, sphere) == 0) {
        r = sphere.radius;
    }
    return r < 25.0f ? 25.0f : r;
}

// With a radius of 30 the presets are 90, 360, 1440 and the farthest. The factors lie 0.1 below
// the presets, so that a distance already at 360 passes the test against 357 and moves on to 1440
// despite rounding.
void SlgCamera::StepDistanceOut(uint32_t overview, uint32_t fromMouse) {
    if (overview != 0) {
        distance = fromMouse == 1 && distance > 129999.0f ? kOverviewNearest : kFarthestPreset;
        return;
    }
    const float r = PresetRadius();
    if (distance < 11.9f * r) {
        distance = 12.0f * r;
    } else if (distance < 47.9f * r) {
        distance = 48.0f * r;
    } else if (distance < 129999.9f) {
        distance = kFarthestPreset;
    } else if (fromMouse == 1) {
        distance = 3.0f * r;  // the middle button wraps round to the nearest preset
    }
}

// Mirrors StepDistanceOut with factors 0.1 above the presets: at radius 30, 1440 is not above
// 1443, so it goes on to 360, then to 90. From there only the mouse wraps round to the farthest.
void SlgCamera::StepDistanceIn(uint32_t overview, uint32_t fromMouse) {
    if (overview != 0) {
        distance = fromMouse == 0 || distance >= 10001.0f ? kOverviewNearest : kFarthestPreset;
        return;
    }
    const float r = PresetRadius();
    if (distance > 130000.1f || distance > 48.1f * r) {
        distance = 48.0f * r;
    } else if (distance > 12.1f * r) {
        distance = 12.0f * r;
    } else if (distance > 3.1f * r) {
        distance = 3.0f * r;
    } else if (fromMouse == 1) {
        distance = kFarthestPreset;
    }
}

// Uses the same margins as the steps, so a distance set by a preset is recognised despite
// rounding. Both pointers must be valid.
uint32_t SlgCamera::GetZoomEnds(uint32_t* atNearest, uint32_t* atFarthest) const {
    if (world->overviewActive != 0) {
        *atNearest = distance < 10000.1f ? 1 : 0;
    } else {
        *atNearest = distance < 3.1f * PresetRadius() ? 1 : 0;
    }
    *atFarthest = distance >= 129999.0f ? 1 : 0;
    return *atFarthest;
}

void SlgCamera::StartShake(float amplitude) {
    shakeAmplitude = amplitude;
    // A tiny remaining time lets the first update start the regular 0.025 s rhythm.
    shakeTimer = 0.001f;
    shakePhase = world->NextRandom() * kPi;
}

void SlgCamera::StopShake() { shakeAmplitude = shakeTimer = shakePhase = 0.0f; }

uint32_t SlgCamera::HasBadView() const { return IsFinite(view) ? 0 : 1; }

// Smoothing multiplies the gap by 10 * dt, which at 0.1 s closes all of it and beyond that would
// overshoot, so it is left out at a poor frame rate. After player input the camera follows at
// once.
bool SlgCamera::SmoothingOff() const {
    return userMoved != 0 || world->cameraSmoothing == 0 || world->frameRateOk == 0;
}

// Callers work out the wanted eye or look point first, so the shake moves only the target and
// turns the view instead of shifting that point.
void SlgCamera::ApplyShake(float dt) {
    if (!(shakeAmplitude > 0.0f)) return;
    shakeTimer -= dt;
    if (shakeTimer <= 0.0f) {
        shakeTimer = 0.025f;
        // Each 0.025 s the amplitude loses a random part: with a random value of 0.5, 10 drops to
        // 9.
        shakeAmplitude -= world->NextRandom() * 0.2f * shakeAmplitude;
    }
    if (shakeAmplitude < 0.0f) {
        shakeAmplitude = 0.0f;
        return;
    }
    shakePhase += (world->NextRandom() * 0.75f + 0.25f) * kPi;
    if (shakePhase > kTwoPi) shakePhase -= kTwoPi;
    D3DXMATRIX turn;
    D3DXMatrixRotationAxis(&turn, &forward, shakePhase);
    // Turning the right axis about the forward axis gives an offset square to the view direction.
    // Both axes are still those of the last update.
    const Vec3 v = TransformNormal(right, turn);
    const float s = cameraMode != 0 ? 5.0f : 1.0f;
    const float k = (world->NextRandom() * 0.8f + 0.2f) * s * shakeAmplitude;
    PushTarget(Target() + v * k);
}

// Pushes the eye out of the unit's box along the line from the unit's origin. In the unit's own
// frame the box is aligned to the axes, which the ray test needs. If the line leaves the box at 20
// and the near clip is 10, the least distance is 33.5: an eye at 25 moves out to it, one at 40
// stays. Without a box or a hit the eye is unchanged.
void SlgCamera::KeepOutOfUnit(const SlgUnit& u, Vec3* eye) const {
    XMath::Box box(0.0f);
    if (world->objectManager == nullptr ||
        world->objectManager->GetBoundaryBox(u.model, box) != 0) {
        return;
    }
    const D3DXMATRIX unitWorld = u.WorldMatrix();
    D3DXMATRIX inverse;
    MatrixInverseRigid(&inverse, unitWorld);
    Vec3 e = TransformCoord(*eye, inverse);
    Vec3 h1, h2;
    const Vec3 maxCorner(box.max.x, box.max.y, box.max.z),
        minCorner(box.min.x, box.min.y, box.min.z);
    if (RayHitsBox(Vec3(0, 0, 0), e, maxCorner, minCorner, &h1, &h2) == 0) return;
    // The hit closer to the eye is the side of the box that the eye is on.
    const Vec3& nearer = LengthSq(h1 - e) <= LengthSq(h2 - e) ? h1 : h2;
    const float m = Length(nearer) + kKeepOutNearFactor * world->nearClip;
    if (Length(e) < m) {
        e = Normalize(e) * m;
        *eye = TransformCoord(e, unitWorld);
    }
}

// Every ring entry is replaced, because the next eye and target are computed from the stored ones
// and a single NaN would carry on through them.
void SlgCamera::ResetBadView() {
    for (int i = 0; i < 4; ++i) {
        eyeRing[i] = kDefaultEyeDirection * 100.0f;
        targetRing[i] = Vec3(0, 0, 0);
    }
    up = Vec3(0, 1, 0);
    pitch = yaw = prevPitch = prevYaw = 0.0f;
}

// Must run once per frame: it advances shake, smoothing and timers by dt. The returned pointer
// refers to the member view, which the next call overwrites.
const D3DXMATRIX* SlgCamera::Update(float dt) {
    cameraMode = 0;
    SlgUnit* u = TrackedUnit();
    if (world->targetView != 0 && u != nullptr && world->overviewActive == 0) {
        // Stays 1 even when a held target sends the update on to the orbit or chase, where it
        // makes the shake five times as strong.
        cameraMode = 1;
        if (world->targetHold == 0) return UpdateUnitView(u, dt);
    }
    if (chaseMode == 1 && u != nullptr) return UpdateChase(u, dt);

    const bool smoothOff = SmoothingOff();
    D3DXMATRIX basis = IdentityMatrix();
    up = Vec3(0, 1, 0);
    // With nothing tracked the target stays put, and the camera turns about the last point.
    if (u != nullptr) {
        if (trackChanged != 0) {
            ClampDistance();
            trackChanged = 0;
        }
        // With followHeading 1 the orbit turns and tilts with the unit; otherwise the angles are
        // relative to the world.
        if (followHeading == 1) basis = u->orientation;
        if (world->targetHold == 0) PushTarget(u->position);
        up = Row(basis, 1);
    }
    D3DXMatrixRotationYawPitchRoll(&rotation, yaw, pitch, 0.0f);
    const Vec3 dir = TransformNormal(Vec3(0, 0, 1), Multiply(rotation, basis));
    const Vec3 desiredEye = Target() - dir * distance;
    return FinishOrbit(u, desiredEye, dir, dt, smoothOff);
}

// The order matters: the eye is moved toward its goal, then pushed out of the unit, and only then
// stored and used for the axes, so that the matrix and the listener match the corrected eye.
const D3DXMATRIX* SlgCamera::FinishOrbit(SlgUnit* u, const Vec3& desiredEye, const Vec3& dir,
                                         float dt, bool smoothOff) {
    ApplyShake(dt);
    const Vec3 delta = desiredEye - Eye();
    float len = Length(delta);
    // A gap of 100 at 0.016 s moves the eye by 16; a gap of 1 or less is closed at once.
    if (len > 1.0f && !smoothOff) len = len * kEyeCloseRate * dt;
    Vec3 newEye = Eye() + Normalize(delta) * len;
    if (u != nullptr && !(u->lifeValue < 0.0f)) KeepOutOfUnit(*u, &newEye);
    PushEye(newEye);
    userMoved = 0;

    forward = Normalize(Target() - Eye());
    right = Normalize(Cross(forward, up));
    // Built again from the other two axes, so that all three are square to each other.
    up = Normalize(Cross(right, forward));
    // Tests the matrix of the previous update, since the new one is built just below.
    if (HasBadView() != 0) ResetBadView();
    view = LookAt(Eye(), Target(), up);
    // The view without smoothing: the eye sits at its full distance behind the target.
    desiredView = LookAt(Target() - dir * distance, Target(), up);

    listener.position = Eye() + forward * world->nearClip;
    listener.velocity = u != nullptr ? u->position - u->prevPosition : Vec3(0, 0, 0);
    listener.forward = forward;
    listener.up = up;
    PlaceListener();

    // The orbit always shows the default field of view; what the unit view or the wheel asked
    // for is dropped here.
    if (fovDefault != fovRequested || forceProjection != 0) {
        fovShown = fovRequested = fovDefault;
        world->SetProjection(fovDefault);
        fovChanged = 0;
        forceProjection = 0;
    }
    BattleSoundManager* sound = world->soundManager;
    // The volumes are written back only if the unit view had raised them.
    if (battleVolumeDirty != 0 && sound != nullptr) {
        sound->BattleSoundSetVoiceVolume(world->volumes.voice);
        sound->BattleSoundSetEffectVolume(world->volumes.effect);
        sound->BattleSoundSetMusicVolume(world->volumes.music);
        battleVolumeDirty = 0;
    }
    // Sounds that followed the unit view stop now that the orbit shows.
    if (sound != nullptr) {
        for (const FadeEntry& entry : fadeList) {
            if (sound->BattleSoundIsPlaying(entry.sound) >= 0) {
                (void)sound->BattleSoundStop(entry.sound, 0, 3000);
            }
        }
    }
    // The handles are forgotten once stopped, so later orbit updates do not stop them again.
    fadeList.clear();
    return &view;
}

void SlgCamera::PlaceListener() const {
    if (world->soundManager == nullptr) return;
    world->soundManager->BattleSoundSetListener(listener.position, listener.velocity,
                                                listener.forward, listener.up);
}

// The eye sits on the unit without delay and only the look point is smoothed, the reverse of the
// orbit.
const D3DXMATRIX* SlgCamera::UpdateUnitView(SlgUnit* u, float dt) {
    const bool smoothOff = SmoothingOff();
    // The mounting is applied first and the unit's orientation after it, so the mounting turns
    // with the unit.
    const D3DXMATRIX basis = Multiply(u->mountMatrix, u->orientation);
    up = Row(basis, 1);
    D3DXMatrixRotationYawPitchRoll(&rotation, yaw, pitch, 0.0f);
    const Vec3 fwd = Row(Multiply(rotation, basis), 2);
    PushEye(u->position);
    const Vec3 lookPoint = u->position + fwd * (10.0f * u->lookDistance);

    ApplyShake(dt);
    const Vec3 delta = lookPoint - Target();
    float len = Length(delta);
    // fov / 2 pi: a wide view tolerates a larger gap before it is smoothed.
    if (len > fovRequested * 0.15915494f && !smoothOff) len = len * kEyeCloseRate * dt;
    PushTarget(Target() + Normalize(delta) * len);
    userMoved = 0;

    forward = Normalize(Target() - Eye());
    right = Normalize(Cross(forward, up));
    up = Normalize(Cross(right, forward));
    if (HasBadView() != 0) ResetBadView();
    view = desiredView = LookAt(Eye(), Target(), up);

    const bool own = world->playerUnitId != -1 && u->unitId == world->playerUnitId;
    listener.position = Eye();
    // Only the player's own unit gives the listener a velocity; when watching another unit it
    // counts as standing still.
    listener.velocity = own ? u->position - u->prevPosition : Vec3(0, 0, 0);
    listener.forward = forward;
    listener.up = up;
    PlaceListener();

    float f = fovRequested;
    if (std::fabs(fovShown - fovRequested) >= 0.001f) {
        // From 1.2 toward 0.4 with dt 0.02 this gives 1.2 - 0.8 * 0.08 = 1.136. At a dt of 0.5 it
        // would give -0.4; the sign test below sees that the goal was passed and takes 0.4.
        f = fovShown + (fovRequested - fovShown) * dt * kFovApproachRate;
        if ((fovRequested - fovShown) * (fovRequested - f) < 0.0f) f = fovRequested;
    } else {
        fovChanged = forceProjection = 0;
    }
    // Keeps what SetProjection returns, so the next step starts from that value.
    fovShown = world->SetProjection(f);
    // UpdateChase compares the player's angles with these but does not update them itself.
    prevPitch = pitch;
    prevYaw = yaw;
    RaiseUnitViewVolumes(*u);
    MoveFadeListSounds(*u);
    return &view;
}

void SlgCamera::RaiseUnitViewVolumes(const SlgUnit& u) const {
    BattleSoundManager* sound = world->soundManager;
    // The flag keeps the offsets from being applied again each frame. A unit that the player
    // controls is heard at the normal volumes.
    if (battleVolumeDirty != 0 || sound == nullptr || IsPlayerControlled(*world, u) != 0) return;
    sound->BattleSoundSetVoiceVolume(world->volumes.voice + world->unitViewVolumeOffsets.voice);
    sound->BattleSoundSetEffectVolume(world->volumes.effect + world->unitViewVolumeOffsets.effect);
    sound->BattleSoundSetMusicVolume(world->volumes.music + world->unitViewVolumeOffsets.music);
    battleVolumeDirty = 1;
}

void SlgCamera::MoveFadeListSounds(const SlgUnit& u) const {
    BattleSoundManager* sound = world->soundManager;
    if (sound == nullptr) return;
    // Two neighbouring view points share one listening point: 4 and 5 both give 2 before the
    // modulo, which keeps the index inside the table.
    const ListeningPoint& point = world->listeningPoints[(viewPoint / 2) % kListeningPoints];
    const Vec3 p = TransformNormal(point.direction, u.orientation);
    const Vec3 at = Eye() + p * point.distance;
    for (const FadeEntry& entry : fadeList) {
        // Inactive entries are not moved, but stay in the list and are stopped with the others by
        // FinishOrbit.
        if (entry.active == 0) continue;
        (void)sound->BattleSoundSet3DParams(entry.sound, at, Vec3(0, 0, 0), -p);
    }
}

const D3DXMATRIX* SlgCamera::UpdateChase(SlgUnit* u, float dt) {
    const bool smoothOff = SmoothingOff();
    // The chase turns toward the unit's order target once that lies beyond a side of the
    // screen; otherwise the wanted direction is the reference itself and it holds still.
    Vec3 wanted = chaseReference;
    Vec3 goal(0, 0, 0);
    if (u->GetOrderTarget(&goal) != 0) {
        const Vec3 toward = goal - u->position;
        const float d = Length(toward);
        // A goal at the unit's own position has no direction, and dividing by its distance would
        // fail.
        if (d > 0.0f) {
            const D3DXVECTOR3 p0(u->position.x, u->position.y, u->position.z);
            const D3DXVECTOR3 p1(goal.x, goal.y, goal.z);
            D3DXVECTOR3 edge;
            if (world->SegmentInView(p0, p1, nullptr, 1) != 0 &&
                world->ClipToViewEdge(p0, p1, nullptr, &edge) != 0) {
                wanted = toward * (1.0f / d);
            }
        }
    }
    float c = Dot(chaseReference, wanted);
    // Rounding can take the dot product just past 1, where acos would give NaN.
    c = c < -1.0f ? -1.0f : c > 1.0f ? 1.0f : c;
    const float a = std::acos(c) / kTwoPi;
    D3DXMATRIX turn;
    // The step grows with the square of the angle: a quarter turn gives 0.0625 * 100 * dt, a half
    // turn four times that, so the chase eases in as it lines up.
    MatrixRotateTowards(&turn, chaseReference, wanted, a * a * 100.0f * dt, true, false);
    chaseReference = Normalize(TransformNormal(chaseReference, turn));

    if (std::fabs(prevPitch - pitch) + std::fabs(prevYaw - yaw) >= 0.0001f) {
        angleResetTimer += dt;
        // Angles that have differed from the stored ones for more than four seconds fall back to
        // straight behind the reference direction.
        if (angleResetTimer > kChaseResetSeconds) pitch = yaw = 0.0f;
    } else {
        angleResetTimer = 0.0f;
    }

    if (trackChanged != 0) {
        ClampDistance();
        trackChanged = 0;
    }
    if (world->targetHold == 0) PushTarget(u->position);
    up = Row(u->orientation, 1);
    // A frame whose forward axis is the reference direction, turned by the player's angles.
    D3DXMATRIX frameOfReference = IdentityMatrix();
    const Vec3 side = Normalize(Cross(Vec3(0, 1, 0), chaseReference));
    // The rows are side, up and forward, so row 2 of the product below is the view direction.
    SetRow(frameOfReference, 0, side);
    SetRow(frameOfReference, 1, Cross(chaseReference, side));
    SetRow(frameOfReference, 2, chaseReference);
    D3DXMatrixRotationYawPitchRoll(&rotation, yaw, pitch, 0.0f);
    const Vec3 dir = Row(Multiply(rotation, frameOfReference), 2);
    return FinishOrbit(u, Target() - dir * distance, dir, dt, smoothOff);
}

}  // namespace kivo::game

// The world's per-frame update: frame-time smoothing, the mission clock, hover voting, the blink
// channels, the click flags and the object pass with its retire pass. Steps that reach the
// cameras, windows, lights, HUD pieces and end conditions run once those exist in the world;
// a handle that does not resolve skips its step.
#include <cmath>
#include <limits>

#include "engine/graphics2d/manager/CGMan.h"
#include "engine/graphics3d/core/Camera.h"
#include "engine/graphics3d/core/Core.h"
#include "engine/graphics3d/core/Light.h"
#include "engine/graphics3d/objects/Debris.h"
#include "engine/graphics3d/objects/Effect.h"
#include "engine/graphics3d/objects/Flare.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "engine/graphics3d/render/RenderDevice.h"
#include "game/battle/actors/SlgObject.h"
#include "game/battle/hud/SpriteGroup.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/BattleMath.h"
#include "game/battle/world/Geometry.h"
#include "game/battle/world/SlgCamera.h"
#include "game/battle/world/SlgWorld.h"
#include "game/screens/SlgScreenScale.h"

namespace kivo::game {
namespace {

// Advances the battle by one frame and converts between screen and world positions. Update
// averages recent frame times into a step, settles hover and clicks from the input gathered
// earlier, runs and retires the objects, and only then moves the camera, so the view follows units
// that have already moved. The mouse ray is therefore built from the view matrix the previous
// frame left. Stage scenery and the camera run on the smoothed time, while the battle clock runs
// on a step that pauses and windows can zero.
constexpr float kMaxStep = 0.16f;
constexpr float kFacingPitchLimit = 1.2566371f;  // 72 degrees
// 11999 seconds are 199 minutes 59 seconds, which keeps the leading timer digit at 0 or 1.
constexpr float kTimerDisplayLimit = 11999.0f;
constexpr float kFocusHoldSeconds = 1.5f;

// Truncation toward zero that saturates instead of overflowing for out-of-range data.

}  // namespace

void SlgWorld::Update(float dt) {
    frameCounter += 1;
    // While either pause holds, no new time enters the ring, so the mean stays at its last running
    // value and elapsedTime still grows by it.
    if (paused == 0 && eventPause == 0) {
        frameTimes[frameTimeIndex] = dt;
        frameTimeIndex = (frameTimeIndex + 1) & 15;
    }
    float sum = 0.0f;
    for (float t : frameTimes) sum += t;
    // 0.0625 is 1/16, tied to the sixteen slots that the index mask wraps over. One frame of 0.32
    // s among fifteen of 0.016 s gives 0.56 / 16 = 0.035 s.
    const float mean = sum * 0.0625f;
    smoothedFrameTime = mean;
    elapsedTime += mean;
    frameRateOk = mean < 0.1f ? 1 : 0;
    // Only the step is capped: a mean of 0.25 s advances the battle by 0.16 s, so it runs slower
    // than real time instead of making a large jump.
    float step = mean >= kMaxStep ? kMaxStep : mean;
    if (stageActive == 0) return;

    // Two steps part here. A pause zeroes both, but an event pause or an open window zeroes only
    // step, so whatever takes actorStep keeps moving.
    actorStep = step;
    if (paused != 0) {
        actorStep = 0.0f;
        step = 0.0f;
    } else if (eventPause != 0) {
        step = 0.0f;
    }
    lockBracketsHeld = 0;
    hoverCandidateDistance = 999999.0f;

    // The last three candidates vote and two equal ones win: A, B, A gives A. With three different
    // ones the old target stays, which keeps a single stray frame from changing it.
    hoverVotes[hoverVoteIndex] = hoverCandidate;
    hoverVoteIndex = hoverVoteIndex >= 2 ? 0 : hoverVoteIndex + 1;
    if (SameObject(hoverVotes[0], hoverVotes[1]) || SameObject(hoverVotes[0], hoverVotes[2])) {
        hoverTarget = hoverVotes[0];
    } else if (SameObject(hoverVotes[1], hoverVotes[2])) {
        hoverTarget = hoverVotes[1];
    }
    // Cleared after the vote, so a candidate found later in this frame counts in the next one.
    hoverCandidate = SlgHandle{};

    timeRunning = 1;
    const bool windowStop = IsTimeStoppedByWindow() != 0;
    if (windowStop) {
        step = 0.0f;
        timeRunning = 0;
    }
    frameStep = step;

    // The owners show their numbers again each frame.
    for (SpriteGroup* display : counterDisplays) {
        if (display != nullptr) display->Show(0);
    }

    if (battleHeld == 0) {
        // The clock uses step, so it stands still in a pause, an event pause or a window stop, and
        // it ends at exactly 0.
        timeLeft -= step;
        if (timeLeft < 0.0f) timeLeft = 0.0f;
    }
    UpdateTimerDigits();
    ShowTimerSprites();

    if (playerUnitId == -1) {
        blinkLevels = {1.0f, 1.0f, 1.0f};
    } else {
        // A level crosses from 0 to 1 in a quarter of a second. Bit k of blinkDirections says
        // whether level k rises; at either end it waits there until the bit changes.
        const float v = smoothedFrameTime * 4.0f;
        for (int k = 0; k < 3; ++k) {
            float level = blinkLevels[k] + ((blinkDirections >> k) & 1 ? v : -v);
            blinkLevels[k] = level < 0.0f ? 0.0f : level > 1.0f ? 1.0f : level;
        }
    }

    UpdateMouseRay();
    updating = 1;
    UpdateStageModels();
    if (Farhollow::Core* core = Farhollow::Core::getSingletonPtr(); core != nullptr) {
        core->GetRenderDevice().SetElapsedTime(smoothedFrameTime);
    }

    if (!hudFocus.IsEmpty() && SameObject(hudFocus, lastFocusHandle)) {
        focusHoldTime += step;
    } else {
        focusHoldTime = 0.0f;
    }
    if (focusHoldTime > kFocusHoldSeconds) {
        // Only the serial bits are cleared; the rest of the handle keeps its value.
        hudFocus.serial &= ~kSerialMask;
        hudFocusMode = 0;
    }
    // Copied last, so that a new focus differs from it in the next frame and restarts the hold
    // time.
    lastFocusHandle = hudFocus;

    if (doubleClick != 0) {
        // The double click of the last frame turns the rig to look along its line to the unit,
        // then lets the unit go.
        if (activeCamera != nullptr && GetObject(selectedUnit) != nullptr) {
            const Vec3 f = Normalize(activeCamera->Target() - activeCamera->Eye());
            const Vec3& r = kYawReference;
            // The signed angle in the ground plane from the reference to the view line, as atan2
            // of cross and dot product. With a reference of +Z, a line along +X gives atan2(1, 0),
            // a quarter turn.
            activeCamera->yaw = std::atan2(f.x * r.z - f.z * r.x, f.z * r.z + f.x * r.x);
            // Rounding can push a normalized component slightly past 1, where asin gives NaN,
            // hence the clamp. A line that points up gives a negative pitch.
            const float pitch = -std::asin(f.y < -1.0f ? -1.0f : f.y > 1.0f ? 1.0f : f.y);
            // A steeper line leaves the pitch as it was, though the yaw has already turned.
            if (std::fabs(pitch) < kFacingPitchLimit) activeCamera->SetPitch(pitch);
            SelectUnit(0, 0, 0, 0);
        }
        selectedUnit = SlgHandle{};
        doubleClick = 0;
    }

    rightClick = 0;
    leftClick = 0;
    if (battleHeld == 0) {
        if (doubleClickEdge != 0) doubleClick = 1;
        if (leftHeld != 0 || leftPressed != 0) leftClick = 1;
        if ((rightHeld != 0 || rightPressed != 0) && (paused == 0 || pauseAllowed != 0)) {
            rightClick = 1;
        }
    }
    // The edges are dropped even while the battle is held, so a click made then does not fire
    // later.
    doubleClickEdge = leftHeld = rightHeld = leftPressed = rightPressed = 0;

    playerUnitObject = playerUnitId == -1 ? nullptr : FindUnitById(playerUnitId, true);

    if (windowStop) {
        // Only the open windows and the panels they drive run; units hide their markers and
        // nothing is retired.
        for (const SlgHandle* sheet : {&mapWindow, &machineInfoWindow}) {
            if (SlgObject* o = GetObject(*sheet); o != nullptr) {
                // The window itself runs on actorStep, while its model gets step, which is 0 here.
                o->Update(actorStep);
                o->UpdateModel(step);
            }
        }
        for (const SlgHandle* panel : {&shortcutPanel, &orderMenu}) {
            if (SlgObject* o = GetObject(*panel); o != nullptr) o->Update(actorStep);
        }
        // The walk stops at the first kind past the unit range, so it relies on the chain being
        // ordered by kind.
        for (SlgObject* walk = GetObject(FindFirstObject(4));
             walk != nullptr && walk != ChainEnd() && walk->kind <= kWideUnitKindLast;
             walk = walk->next) {
            auto* unit = UnitCast(walk);
            if (unit != nullptr && unit->lifeClock > 0.0f) unit->HideMarkers();
        }
    } else {
        // Objects made during the pass are linked at once and updated in this pass when they
        // land ahead of the walk.
        // The unit searches of the pass ask the grid; a unit moves in it after its own update.
        unitGrid.Begin(*this);
        for (SlgObject* walk = chainHead; walk->next != ChainEnd(); walk = walk->next) {
            if (objectPassHook != nullptr)
                objectPassHook(objectPassContext, walk, step);
            else
                walk->Update(step);
            if (IsUnitKind(walk->kind)) {
                if (SlgUnit* unit = UnitCast(walk)) unitGrid.Move(*unit);
            }
        }
        unitGrid.End();
        RankUnitsByDistance();
        // Step on before deleting: the destructor unlinks the object.
        for (SlgObject* walk = chainHead; walk != ChainEnd();) {
            SlgObject* current = walk;
            const uint32_t alive = current->IsAlive();
            walk = current->next;
            if (alive == 0) delete current;
        }
    }
    UpdateTimedLights(step);

    if (GetObject(FindFirstObject(4)) != nullptr) {
        if (activeCamera != nullptr) {
            // The camera takes the smoothed time, not step, so it can still move while the battle
            // is paused. The stored matrix also serves ProjectToScreen and the next mouse ray.
            viewMatrix = *activeCamera->Update(smoothedFrameTime);
            const Vec3 eye = activeCamera->Eye(), at = activeCamera->Target();
            const XMath::Vector3 e{eye.x, eye.y, eye.z}, t{at.x, at.y, at.z},
                u{activeCamera->up.x, activeCamera->up.y, activeCamera->up.z};
            if (mainCamera != nullptr) mainCamera->SetView(e, t, u);
            if (backgroundCamera != nullptr) backgroundCamera->SetView(e, t, u);
        }
        // The effect freezes with the battle, whereas flare and debris go on with the smoothed
        // time.
        if (effect != nullptr) effect->Update(step);
        if (mainCamera != nullptr) {
            if (flaresEnabled != 0 && flare != nullptr) flare->Update(*mainCamera, smoothedFrameTime);
            if (debris != nullptr) debris->Update(*mainCamera, smoothedFrameTime);
        }
        FadeUnheldLockBrackets();
        updating = 0;
        AgeBlastZones(step);
        CheckEndConditions(step);
        skipRender = 0;
        return;
    }
    FillResultBlock();
    ReleaseStage(1);
}

// Runs whether or not the battle is paused: the scenery keeps moving on the last mean.
void SlgWorld::UpdateStageModels() {
    Farhollow::CMObjMgr* objects = objectManager;
    if (objects == nullptr || stage.stageModel.IsNull()) return;
    const struct {
        uint32_t present;
        uint32_t frame;
        Farhollow::Light* light;
    } frameLights[2] = {{stage.frameLightAPresent, stage.frameLightAFrame, stage.frameLightA},
                        {stage.frameLightBPresent, stage.frameLightBFrame, stage.frameLightB}};
    for (const auto& l : frameLights) {
        if (l.present == 0 || l.light == nullptr) continue;
        XMath::Matrix m;
        // Success is signalled by getting the same frame index back; otherwise the light keeps its
        // last place. The matrix is read before animate advances the model below.
        if (objects->GetFrameWorldMatrix(stage.stageModel, l.frame, m) != l.frame) continue;
        // Row 3 of the matrix is the frame's position and row 2 its local Z axis, used as the
        // light's direction.
        l.light->SetPosition(XMath::Vector3{m.m[3][0], m.m[3][1], m.m[3][2]});
        l.light->SetDirection(XMath::Vector3{m.m[2][0], m.m[2][1], m.m[2][2]});
    }
    const float t = smoothedFrameTime;
    const auto animate = [objects, t](Farhollow::Handle<Farhollow::tagModel> model) {
        if (model.IsNull()) return;
        objects->UpdateMotion(model, t);
        objects->UpdateEffect(model, t);
        objects->Update(model);
    };
    animate(stage.stageModel);
    for (const SkyModel& sky : skyModels) {
        if (sky.present != 0) animate(sky.model);
    }
    for (uint32_t i = 0; stage.backgroundModels != nullptr && i < stage.backgroundModelCount; ++i) {
        animate(stage.backgroundModels[i]);
    }
    for (uint32_t g = 0; stage.scatterModels != nullptr && g < stage.scatterGroupCount; ++g) {
        const Farhollow::Handle<Farhollow::tagModel>* group = stage.scatterModels[g];
        // A missing count table counts as zero models, so the group is skipped.
        const uint32_t count = stage.scatterCounts != nullptr ? stage.scatterCounts[g] : 0;
        for (uint32_t i = 0; group != nullptr && i < count; ++i) animate(group[i]);
    }
}

// Peels off digits from the largest unit down: 100, 10 and 1 minutes, 10 and 1 seconds, tenths,
// hundredths. For 754.385 s they are 0, 1, 2, 3, 4, 3, 8, read as 12:34.38.
void SlgWorld::UpdateTimerDigits() {
    float t = timeLeft > kTimerDisplayLimit ? kTimerDisplayLimit : timeLeft;
    const uint32_t d0 = TruncToU32(t * 0.00016666666f);
    t -= static_cast<float>(d0) * 6000.0f;
    const uint32_t d1 = TruncToU32(t * 0.0016666667f);
    t -= static_cast<float>(d1) * 600.0f;
    const uint32_t d2 = TruncToU32(t * 0.016666668f);
    t -= static_cast<float>(d2) * 60.0f;
    const uint32_t d3 = TruncToU32(t * 0.1f);
    t -= static_cast<float>(d3) * 10.0f;
    const uint32_t d4 = TruncToU32(t);
    t -= static_cast<float>(d4);
    const uint32_t d5 = TruncToU32(t * 10.0f);
    const uint32_t d6 = TruncToU32((t - static_cast<float>(d5) * 0.1f) * 100.0f);
    timerDigits = {d0, d1, d2, d3, d4, d5, d6};
    // Only the hundreds of minutes can be hidden; five minutes still shows as 05.
    timerSkip = d0 == 0 ? 1 : 0;
}

// The open flag alone is not enough: the window object must also resolve, so a flag left set after
// its window has gone does not stop time.
uint32_t SlgWorld::IsTimeStoppedByWindow() const {
    if (objectTable == nullptr) return 0;
    if (mapWindowOpen != 0 && GetObject(mapWindow) != nullptr) return 1;
    if (machineInfoOpen != 0 && GetObject(machineInfoWindow) != nullptr) return 1;
    return 0;
}

void SlgWorld::ShowTimerSprites() {
    if (cgman == nullptr) return;
    // Both 0 and 1 stand for no sprite, so a plain null test would not do.
    const auto exists = [](void* sprite) { return reinterpret_cast<uintptr_t>(sprite) > 1; };
    for (uint32_t i = 0; i < timerDigitSprites.size(); ++i) {
        for (uint32_t g = 0; g < 10; ++g) {
            void* sprite = timerDigitSprites[i][g];
            if (!exists(sprite)) continue;
            // At most one of the ten glyphs of a place is visible. A pause hides them all, and the
            // pause sprite shows instead.
            const bool shown = g == timerDigits[i] && i >= timerSkip && paused == 0;
            cgman->Show(sprite, shown ? 1 : 0);
        }
    }
    if (exists(timerColonSprite)) cgman->Show(timerColonSprite, paused == 0 ? 1 : 0);
    if (exists(pauseSprite)) cgman->Show(pauseSprite, paused != 0 ? 1 : 0);
}

void SlgWorld::UpdateMouseRay() {
    if (device == nullptr) return;
    D3DXMATRIX projection;
    // On failure the previous ray and cameraMatrix stay in force.
    if (FAILED(device->GetTransform(D3DTS_PROJECTION, &projection))) return;
    const float mx = static_cast<float>(mousePos.x) / scaleX;
    const float my = static_cast<float>(mousePos.y) / scaleY;
    // Gives the sideways offset at depth 1 in view space. With a base width of 800, mx 600 becomes
    // 0.5 before the division by the projection scale. The y line is negated because screen y
    // grows downward.
    const float px = ((2.0f * mx) / screenBaseWidth - 1.0f) / projection.m[0][0];
    const float py = -((2.0f * my) / screenBaseHeight - 1.0f) / projection.m[1][1];
    // As a rigid inverse, this holds only while viewMatrix is pure rotation and translation,
    // without scale.
    MatrixInverseRigid(&cameraMatrix, viewMatrix);
    mouseRayDir = Normalize(Row(cameraMatrix, 0) * px + Row(cameraMatrix, 1) * py +
                            Row(cameraMatrix, 2));
    mouseRayOrigin = Row(cameraMatrix, 3);
    // Unlike mouseRayDir, this stays in view space and is not normalized.
    mouseViewDir = Vec3(px, py, 1.0f);
}

// Expects x and y in base screen units, so there is no division by the scale as in UpdateMouseRay.
// It also overwrites the shared cameraMatrix.
void SlgWorld::UnprojectScreenPoint(float x, float y, const D3DXMATRIX* projection,
                                    D3DXVECTOR3* out) {
    const float px = ((2.0f * x) / screenBaseWidth - 1.0f) / projection->m[0][0];
    const float py = -((2.0f * y) / screenBaseHeight - 1.0f) / projection->m[1][1];
    MatrixInverseRigid(&cameraMatrix, viewMatrix);
    *out = Normalize(Row(cameraMatrix, 0) * px + Row(cameraMatrix, 1) * py + Row(cameraMatrix, 2));
}

void SlgWorld::ProjectToScreen(D3DXVECTOR3* out, const D3DXVECTOR3& p) {
    D3DXMATRIX projection;
    if (device == nullptr || FAILED(device->GetTransform(D3DTS_PROJECTION, &projection))) {
        *out = Vec3(0.0f, 0.0f, 0.0f);
        return;
    }
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &viewMatrix, &projection);
    // The mapping below reverses the one in UnprojectScreenPoint: with a base width of 800, q.x
    // 0.5 lands at 400 + 200 = 600. The result is in base units, not scaled pixels.
    const Vec3 q = TransformCoord(p, m);
    *out = Vec3(screenBaseWidth * 0.5f + screenBaseWidth * q.x * 0.5f,
                screenBaseHeight * 0.5f - screenBaseHeight * q.y * 0.5f, q.z);
}

uint32_t SlgWorld::ComputeLeadPoint(D3DXVECTOR3* out, const D3DXVECTOR3& s, const D3DXVECTOR3& t,
                                    const D3DXVECTOR3& t0, float speed, float interval) const {
    // The full qualification is needed, since the bare name would find this member instead of the
    // free function that also takes gravity.
    return kivo::game::ComputeLeadPoint(out, s, t, t0, speed, interval, gravity);
}

}  // namespace kivo::game

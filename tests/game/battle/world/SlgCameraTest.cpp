/*
 * Checks the battle camera alone and then as the world uses it. A camera keeps its eye and target
 * in small rings, takes requests for pitch, yaw, distance and field of view, and turns them into a
 * view matrix when Update runs; tracking, smoothing, shake and recovery from a bad view happen
 * there. The world supplies defaults and switches that the camera reads, such as the player unit
 * and the frame rate flag, so the tests set these before the call that depends on them. The last
 * tests cover switching cameras, the projection and the unit view.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "game/battle/world/SlgCamera.h"
#include "support/BattleTestSupport.h"

namespace kivo::game {

using test::MakeStageWorld;
using test::MakeUnit;

namespace {

// The tests own their cameras through this deleter. A world that is given one holds a plain
// pointer, which must be cleared before the camera goes.
struct CameraDeleter {
    void operator()(SlgCamera* c) const { delete c; }
};
using CameraPtr = std::unique_ptr<SlgCamera, CameraDeleter>;

// The record points at this function's own eye and target parameters, so it is of no use after the
// return.
CameraPtr MakeCamera(SlgWorld* world, Vec3 eye = Vec3(0, 0, -100), Vec3 target = Vec3(0, 0, 0)) {
    SlgCameraRecord record;
    record.world = world;
    record.eye = &eye;
    record.target = &target;
    return CameraPtr(new SlgCamera(record, kFovMiddle));
}

void ExpectNear(const Vec3& a, const Vec3& b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(SlgCamera, StartsFromTheRecordAndTheWorldDefaults) {
    auto world = MakeStageWorld();
    ASSERT_NE(world, nullptr);
    world->defaultDistance = 500.0f;
    world->defaultPitch = 0.3f;
    world->defaultYaw = 0.2f;
    auto cam = MakeCamera(world.get(), Vec3(1, 2, 3), Vec3(4, 5, 6));
    ASSERT_NE(cam, nullptr);
    // All four slots start with the record's values, so no slot holds an unset vector before the
    // first pushes.
    for (int i = 0; i < 4; ++i) {
        ExpectNear(cam->eyeRing[i], Vec3(1, 2, 3), 0.0f);
        ExpectNear(cam->targetRing[i], Vec3(4, 5, 6), 0.0f);
    }
    // Distance, pitch and yaw come from the world's defaults and are not worked out from the eye
    // and target.
    EXPECT_EQ(cam->distance, 500.0f);
    EXPECT_EQ(cam->pitch, 0.3f);
    EXPECT_EQ(cam->yaw, 0.2f);
    EXPECT_EQ(cam->viewPoint, 6u);
    EXPECT_EQ(cam->fovChanged, 1u);

    // A world with a player unit starts every camera level and straight ahead.
    world->playerUnitId = 3;
    auto flown = MakeCamera(world.get());
    EXPECT_EQ(flown->pitch, 0.0f);
    EXPECT_EQ(flown->yaw, 0.0f);
}

TEST(SlgCamera, PushedEntriesRingThroughFourSlotsAndSavedViewsComeBack) {
    auto world = MakeStageWorld();
    auto cam = MakeCamera(world.get());
    for (int i = 1; i <= 5; ++i) cam->PushEye(Vec3(float(i), 0, 0));
    // A push moves the index on and then writes. Starting at 0, five pushes land in slots 1, 2, 3,
    // 0 and 1, so the fifth value replaces the first and the fourth sits in slot 0.
    EXPECT_EQ(cam->eyeIndex, 1u);
    EXPECT_EQ(cam->Eye().x, 5.0f);
    EXPECT_EQ(cam->eyeRing[0].x, 4.0f);

    cam->PushTarget(Vec3(0, 7, 0));
    cam->pitch = 0.5f;
    cam->yaw = 1.5f;
    cam->distance = 250.0f;
    cam->SaveView();
    // Every saved value is overwritten with a different one, so a field that RestoreView misses
    // would show.
    cam->PushEye(Vec3(9, 9, 9));
    cam->PushTarget(Vec3(8, 8, 8));
    cam->pitch = cam->yaw = 0.0f;
    cam->distance = 10.0f;
    cam->RestoreView();
    EXPECT_EQ(cam->Eye().x, 5.0f);
    EXPECT_EQ(cam->Target().y, 7.0f);
    EXPECT_EQ(cam->pitch, 0.5f);
    EXPECT_EQ(cam->yaw, 1.5f);
    EXPECT_EQ(cam->distance, 250.0f);
}

TEST(SlgCamera, AnglesKeepTheirLimits) {
    auto world = MakeStageWorld();
    auto cam = MakeCamera(world.get());
    struct Case {
        const char* name;
        float start;
        float delta;
        uint32_t invert;
        float expected;
    };
    // A step that would pass the limit is refused whole, not cut to fit: 1.25 + 0.01 = 1.26 lies
    // beyond 72 degrees (about 1.2566), so the pitch stays 1.25. Inverting flips the sign first,
    // so +0.01 from -1.25 would give -1.26 and is refused too.
    const Case pitchCases[] = {
        {"just below the limit stays", 1.25f, 0.01f, 0, 1.25f},
        {"ordinary step", 0.5f, 0.1f, 0, 0.6f},
        {"negative limit", -1.25f, -0.01f, 0, -1.25f},
        {"inverted vertical", 0.5f, 0.1f, 1, 0.4f},
        {"inverted, refused", -1.25f, 0.01f, 1, -1.25f},
    };
    for (const Case& c : pitchCases) {
        SCOPED_TRACE(c.name);
        world->invertVertical = c.invert;
        cam->pitch = c.start;
        cam->AddPitch(c.delta);
        EXPECT_FLOAT_EQ(cam->pitch, c.expected);
    }
    world->invertVertical = 0;

    cam->pitch = 0.0f;
    cam->SetPitch(1.2566371f);  // 72 degrees itself is refused
    EXPECT_EQ(cam->pitch, 0.0f);
    cam->SetPitch(1.0995574f);
    EXPECT_EQ(cam->pitch, 1.0995574f);

    // Passing a full turn takes off one turn: 6.0 + 0.3 = 6.3, less 6.2831855, leaves 0.0168145.
    // Negative angles wrap the same way and keep their sign.
    const Case yawCases[] = {
        {"wraps above two pi", 6.0f, 0.3f, 0, 0.0168145f},
        {"wraps below minus two pi", -6.0f, -0.3f, 0, -0.0168145f},
        {"stays inside", 3.0f, 0.5f, 0, 3.5f},
    };
    for (const Case& c : yawCases) {
        SCOPED_TRACE(c.name);
        cam->yaw = c.start;
        cam->AddYaw(c.delta);
        EXPECT_NEAR(cam->yaw, c.expected, 2e-6f);
    }
}

TEST(SlgCamera, DistanceClampsToItsLimits) {
    auto world = MakeStageWorld();
    auto cam = MakeCamera(world.get());
    cam->minDistance = 1.0f;
    cam->maxDistance = 130000.0f;
    cam->SetDistance(0.5f);
    EXPECT_EQ(cam->distance, 1.0f);
    cam->AddDistance(200000.0f);
    EXPECT_EQ(cam->distance, 130000.0f);
    // Writing the field directly skips the limits. After the minimum has been raised above the
    // distance, ClampDistance is what brings it back into range.
    cam->distance = 5.0f;
    cam->minDistance = 10.0f;
    cam->ClampDistance();
    EXPECT_EQ(cam->distance, 10.0f);
}

TEST(SlgCamera, FovStepsWalkTheirPresetTables) {
    auto world = MakeStageWorld();
    auto cam = MakeCamera(world.get());
    struct Walk {
        const char* name;
        uint32_t narrower;
        float start;
        std::vector<float> steps;
    };
    // Home goes from wide to narrow and stays at the end; End goes from narrow to wide and starts
    // over. A starting value between presets is allowed: 0.3 sends Home back to the widest, and
    // 0.6 sends End to the middle.
    const Walk walks[] = {
        {"Home narrows and stays", 1, kFovWidest, {kFovMiddle, kFovNarrowest, kFovNarrowest}},
        {"Home from a narrow wheel value widens", 1, 0.3f, {kFovWidest, kFovMiddle}},
        {"End widens and wraps", 0, kFovNarrowest, {kFovMiddle, kFovWidest, kFovNarrowest}},
        {"End from between presets", 0, 0.6f, {kFovMiddle, kFovWidest}},
    };
    for (const Walk& w : walks) {
        SCOPED_TRACE(w.name);
        cam->fovRequested = w.start;
        for (float expected : w.steps) {
            // Cleared before each step, so the check shows that even a step that stays at the
            // narrowest preset reports a change.
            cam->fovChanged = 0;
            cam->StepFov(w.narrower);
            EXPECT_EQ(cam->fovRequested, expected);
            EXPECT_EQ(cam->fovChanged, 1u);
        }
    }
    // Free values are limited to the range of the presets: 0.1 is raised to the narrowest and 3.0
    // lowered to the widest.
    cam->SetFov(0.1f);
    EXPECT_EQ(cam->fovRequested, kFovNarrowest);
    cam->SetFov(3.0f);
    EXPECT_EQ(cam->fovRequested, kFovWidest);
}

TEST(SlgCamera, DistancePresetsFollowTheTrackedUnitsRadius) {
    auto world = MakeStageWorld();
    auto cam = MakeCamera(world.get());
    // A unit smaller than the 25 unit floor (no model here: radius 0) walks 75, 300, 1200.
    SlgUnit* unit = MakeUnit(world.get(), 0x40, 7);
    ASSERT_NE(unit, nullptr);
    cam->SetTrackTarget(unit->handle.index, unit->handle.serial);
    EXPECT_EQ(cam->PresetRadius(), 25.0f);

    cam->distance = 130000.0f;
    // The presets are 3, 12 and 48 times the radius, so a radius of 25 gives 75, 300 and 1200.
    // Another step at the nearest preset changes nothing.
    const float in[] = {1200.0f, 300.0f, 75.0f, 75.0f};
    for (float expected : in) {
        cam->StepDistanceIn(0, 0);
        EXPECT_EQ(cam->distance, expected);
    }
    uint32_t nearest = 0, farthest = 0;
    EXPECT_EQ(cam->GetZoomEnds(&nearest, &farthest), 0u);
    EXPECT_EQ(nearest, 1u);
    // Beyond the last preset, 130000 serves as the farthest step, and stepping out again stays
    // there.
    const float out[] = {300.0f, 1200.0f, 130000.0f, 130000.0f};
    for (float expected : out) {
        cam->StepDistanceOut(0, 0);
        EXPECT_EQ(cam->distance, expected);
    }
    EXPECT_EQ(cam->GetZoomEnds(&nearest, &farthest), 1u);
    EXPECT_EQ(nearest, 0u);
    cam->StepDistanceOut(0, 1);  // the middle button wraps to the nearest preset
    EXPECT_EQ(cam->distance, 75.0f);
    cam->StepDistanceIn(0, 1);  // and from the nearest to the farthest
    EXPECT_EQ(cam->distance, 130000.0f);

    // Without a tracked unit the radius is 40.
    cam->SetTrackTarget(0, 0);
    EXPECT_EQ(cam->trackChanged, 0u);
    cam->distance = 1000.0f;
    // With radius 40 the presets are 120, 480 and 1920; from 1000 the next one inward is 480.
    cam->StepDistanceIn(0, 0);
    EXPECT_EQ(cam->distance, 480.0f);

    // The overview camera switches between its two ends.
    cam->distance = 130000.0f;
    cam->StepDistanceIn(1, 0);
    EXPECT_EQ(cam->distance, 10000.0f);
    // With the second argument set, a step past the near end wraps to the far one, and the outward
    // step below wraps the other way.
    cam->StepDistanceIn(1, 1);
    EXPECT_EQ(cam->distance, 130000.0f);
    cam->StepDistanceOut(1, 1);
    EXPECT_EQ(cam->distance, 10000.0f);
    cam->StepDistanceOut(1, 0);
    EXPECT_EQ(cam->distance, 130000.0f);
}

// Each call builds a fresh world, so both runs draw from the random table starting at the same
// place. No unit is tracked, so the target would rest at the origin without the shake.
std::vector<Vec3> ShakeTargets() {
    auto world = MakeStageWorld();
    auto cam = MakeCamera(world.get(), Vec3(0, 0, -300), Vec3(0, 0, 0));
    world->frameRateOk = 1;
    cam->StartShake(10.0f);
    std::vector<Vec3> targets;
    for (int i = 0; i < 12; ++i) {
        cam->Update(0.016f);
        targets.push_back(cam->Target());
    }
    return targets;
}

TEST(SlgCamera, ShakeComesFromTheWorldsRandomTable) {
    const std::vector<Vec3> first = ShakeTargets();
    const std::vector<Vec3> second = ShakeTargets();
    ASSERT_EQ(first.size(), second.size());
    // Two runs without any shake would also be equal, so at least one frame must have moved the
    // target.
    bool moved = false;
    for (size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(i);
        // No tolerance: the two runs must repeat exactly, not just closely.
        ExpectNear(first[i], second[i], 0.0f);
        if (Length(first[i]) > 1.0f) moved = true;
    }
    EXPECT_TRUE(moved);  // a shake of 10 moves the target by 2 or more each frame

    auto world = MakeStageWorld();
    auto cam = MakeCamera(world.get());
    cam->StartShake(10.0f);
    SlgUnit* unit = MakeUnit(world.get(), 0x40, 1);
    cam->SetTrackTarget(unit->handle.index, unit->handle.serial);  // a new target stops it
    EXPECT_EQ(cam->shakeAmplitude, 0.0f);
    EXPECT_EQ(cam->trackChanged, 1u);
}

TEST(SlgCamera, OrbitPlacesTheEyeBehindTheTrackedUnit) {
    auto world = MakeStageWorld();
    auto cam = MakeCamera(world.get(), Vec3(0, 0, -100), Vec3(0, 0, 0));
    SlgUnit* unit = MakeUnit(world.get(), 0x40, 1);
    unit->position = Vec3(100, 0, 0);
    cam->SetTrackTarget(unit->handle.index, unit->handle.serial);
    cam->distance = 300.0f;

    world->frameRateOk = 0;  // a slow frame rate places the eye at once
    const D3DXMATRIX view = *cam->Update(0.02f);
    ExpectNear(cam->Target(), Vec3(100, 0, 0), 0.0f);
    // With pitch and yaw at 0 the eye lies straight back along z: the unit's (100, 0, 0) less the
    // distance of 300 gives (100, 0, -300).
    ExpectNear(cam->Eye(), Vec3(100, 0, -300), 1e-3f);
    // Seen through the returned matrix, the unit must lie in the centre of the view at the
    // camera's distance.
    const Vec3 seen = TransformCoord(unit->position, view);
    ExpectNear(seen, Vec3(0, 0, 300), 1e-3f);
    // The sound listener sits at the near plane, not at the eye itself.
    ExpectNear(cam->listener.position, cam->Eye() + cam->forward * world->nearClip, 1e-3f);

    // With smoothing the eye closes ten times its gap per second.
    world->frameRateOk = 1;
    unit->position = Vec3(100, 0, 100);
    cam->Update(0.02f);
    // The unit moved 100 along z, so the eye's goal is -200 and the gap 100. In 0.02 s it closes
    // 10 x 0.02 = 0.2 of that, from -300 to -280.
    ExpectNear(cam->Eye(), Vec3(100, 0, -280), 1e-2f);
}

TEST(SlgCamera, NotFiniteViewResetsToTheDefaultEye) {
    auto world = MakeStageWorld();
    auto cam = MakeCamera(world.get());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    cam->PushEye(Vec3(nan, 0, 0));
    cam->pitch = 0.4f;
    cam->Update(0.016f);
    // The flag describes the latest update: set by the one that met the bad eye, cleared by the
    // next one with a sound view.
    EXPECT_EQ(cam->HasBadView(), 1u);
    cam->Update(0.016f);
    EXPECT_EQ(cam->HasBadView(), 0u);
    // All four slots are replaced, so no value that is not a number stays behind in the ring.
    for (int i = 0; i < 4; ++i) {
        ExpectNear(cam->eyeRing[i], kDefaultEyeDirection * 100.0f, 0.0f);
        ExpectNear(cam->targetRing[i], Vec3(0, 0, 0), 0.0f);
    }
    EXPECT_EQ(cam->pitch, 0.0f);
}

TEST(SlgCamera, LeavingTheUnitViewRestoresTheDefaultFov) {
    auto world = MakeStageWorld();
    auto cam = MakeCamera(world.get());
    SlgUnit* unit = MakeUnit(world.get(), 0x40, 1);
    unit->lookDistance = 50.0f;
    cam->SetTrackTarget(unit->handle.index, unit->handle.serial);
    // This world flag, together with a tracked unit, makes the next Update switch to mode 1, where
    // the eye is placed at the unit's own position.
    world->targetView = 1;
    cam->SetFov(kFovNarrowest);
    // The shown field of view trails the requested one, so after one short step it must lie
    // strictly between its old value and the request.
    const float shownBefore = cam->fovShown;
    cam->Update(0.05f);
    EXPECT_EQ(cam->cameraMode, 1u);
    EXPECT_LT(cam->fovShown, shownBefore);  // easing toward the wheel's value
    EXPECT_GT(cam->fovShown, kFovNarrowest);
    ExpectNear(cam->Eye(), unit->position, 0.0f);

    world->targetView = 0;
    cam->Update(0.05f);
    EXPECT_EQ(cam->cameraMode, 0u);
    EXPECT_EQ(cam->fovRequested, kFovMiddle);
    // On leaving there is no easing: the requested and the shown value both jump to the middle
    // preset.
    EXPECT_EQ(cam->fovShown, kFovMiddle);
}

TEST(SlgWorldCamera, OverviewSwitchHandsTheEyeOverAndForcesTheProjection) {
    auto world = MakeStageWorld();
    auto follow = MakeCamera(world.get(), Vec3(1, 1, 1));
    auto overview = MakeCamera(world.get(), Vec3(0, 80000, -30000));
    world->followCamera = follow.get();
    world->overviewCamera = overview.get();
    world->activeCamera = follow.get();

    world->ToggleOverviewCamera(0);
    EXPECT_EQ(world->activeCamera, overview.get());
    EXPECT_EQ(world->overviewActive, 1u);
    // The overview camera takes over the eye of the camera it replaces, not the high place it was
    // created with.
    ExpectNear(overview->Eye(), Vec3(1, 1, 1), 0.0f);
    // The camera switched to must have its projection set again, as the one in use was made for
    // the other camera.
    EXPECT_EQ(overview->forceProjection, 1u);

    world->demoRunning = 1;  // the briefing holds the cameras unless forced
    world->ToggleOverviewCamera(0);
    EXPECT_EQ(world->activeCamera, overview.get());
    world->ToggleOverviewCamera(1);
    EXPECT_EQ(world->activeCamera, follow.get());
    EXPECT_EQ(follow->forceProjection, 1u);

    follow->distance = 130000.0f;
    world->StepCameraDistance(0, 0);
    EXPECT_EQ(follow->distance, 1920.0f);  // 48 times the radius 40 of no tracked unit

    // The cameras are declared after the world and so are destroyed before it; its pointers have
    // to be cleared first. The check below also shows that the mode is 0 without an active camera.
    world->followCamera = world->overviewCamera = world->activeCamera = nullptr;
    EXPECT_EQ(world->GetCameraMode(), 0);
}

TEST(SlgWorldCamera, ProjectionClampsTheFovAndRebuildsTheViewVolumes) {
    auto world = MakeStageWorld();
    world->nearClip = 10.0f;
    world->farClip = 1000.0f;
    // The call returns the angle really used, after limiting it to the presets' range.
    EXPECT_EQ(world->SetProjection(0.1f), kFovNarrowest);
    EXPECT_EQ(world->SetProjection(kFovWidest + 1.0f), kFovWidest);
    EXPECT_EQ(world->SetProjection(kFovMiddle), kFovMiddle);
    EXPECT_EQ(world->viewVolume.nearZ, 10.0f);
    EXPECT_EQ(world->viewVolume.farZ, 1000.0f);
    // Half the height of the far plane is its distance times the tangent of half the angle.
    EXPECT_NEAR(world->viewVolume.corners[6].y, 1000.0f * std::tan(kFovMiddle / 2.0f), 1e-2f);
    // PerspectiveFovLH: y scale 1 / tan(fov / 2).
    EXPECT_NEAR(world->projectionMatrix.m[1][1], 1.0f / std::tan(kFovMiddle / 2.0f), 1e-5f);
}

TEST(SlgWorldCamera, TargetViewNeedsAFighterOrTheForce) {
    auto world = MakeStageWorld();
    SlgUnit* fighter = MakeUnit(world.get(), 0x40, 1, 0x1001);
    SlgUnit* ship = MakeUnit(world.get(), 0x41, 2, 0x2000);
    world->selectedUnit = ship->handle;
    EXPECT_EQ(world->ToggleTargetView(0), 0u);
    EXPECT_EQ(world->ToggleTargetView(1), 1u);
    world->selectedUnit = fighter->handle;
    // This 0 means that the view was switched off again, not that the call was refused: the forced
    // call above had switched it on.
    EXPECT_EQ(world->ToggleTargetView(0), 0u);

    // With a player unit only the player's own unit switches.
    world->playerUnitId = 1;
    world->selectedUnit = ship->handle;
    // The force lifts the rule about the unit's type, but not the one about the player's own unit.
    EXPECT_EQ(world->ToggleTargetView(1), 0u);
    world->selectedUnit = fighter->handle;
    EXPECT_EQ(world->ToggleTargetView(0), 1u);
    world->overviewActive = 1;
    // Refused while the overview is active. The result is 0 although the view stays on, so the
    // return value alone does not tell the current state.
    EXPECT_EQ(world->ToggleTargetView(0), 0u);
    EXPECT_EQ(world->targetView, 1u);
}

}  // namespace
}  // namespace kivo::game

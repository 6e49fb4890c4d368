#include <cmath>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/battle/hud/Radar.h"
#include "game/battle/hud/SpriteGroup.h"
#include "game/battle/world/SlgCamera.h"
#include "game/screens/SlgScreenScale.h"
#include "tests/game/battle/hud/HudPieceFixture.h"

namespace kivo::game::test {
namespace {

TEST(RadarRange, FollowsTheCameraDistanceBetweenTheLimits) {
    const struct {
        float distance, range;
    } cases[] = {{0.0f, 10000.0f},     {6000.0f, 10000.0f},  {6666.6670f, 10000.0f},
                 {10000.0f, 15000.0f}, {20000.0f, 30000.0f}, {26666.668f, 40000.0f},
                 {90000.0f, 40000.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        EXPECT_FLOAT_EQ(RadarRangeFor(c.distance), c.range);
    }
}

TEST(RadarBlips, TrianglesKeepToOneThousandToFourThousandUnits) {
    const struct {
        float w, d, size;  // size: the larger side after scaling
    } cases[] = {{200.0f, 100.0f, 1000.0f},   {900.0f, 3000.0f, 1000.0f},
                 {2000.0f, 3000.0f, 3000.0f},  {1000.0f, 4000.0f, 4000.0f},
                 {4001.0f, 9000.0f, 4000.0f},  {5000.0f, 800.0f, 1000.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.d));
        const float k = RadarBlipScale(c.w, c.d);
        EXPECT_FLOAT_EQ(k * (c.w > c.d ? c.w : c.d), c.size);
    }
}

TEST(RadarBlips, ColoursByKindAndTheBlinkCurve) {
    EXPECT_EQ(RadarBlipColour(0x40, 0x1001, 0), 0x00e0ffu);
    EXPECT_EQ(RadarBlipColour(0x41, 0x1100, 0), 0x00ff20u);
    EXPECT_EQ(RadarBlipColour(0x52, 0x2000, 0), 0xff0000u);
    EXPECT_EQ(RadarBlipColour(0x60, 0x2000, 0), 0xffc000u);
    EXPECT_EQ(RadarBlipColour(0x70, 0x2000, 0), 0x00ff20u);
    EXPECT_EQ(RadarBlipColour(0x80, 0x2000, 0x123456u), 0x123456u);
    EXPECT_FLOAT_EQ(RadarBlink(0.1f), 0.5f);
    EXPECT_FLOAT_EQ(RadarBlink(0.2f), 1.0f);
    EXPECT_NEAR(RadarBlink(0.75f + 0.5f), 0.55f, 1e-5f);
}

class RadarTest : public HudTest {
  protected:
    void SetUp() override {
        StartWorld();
        ASSERT_FALSE(HasFatalFailure());
        SetScreenScale(640, 480);
        world_->viewMatrix = IdentityMatrix();
        world_->smoothedFrameTime = 0.05f;
        radar_ = Radar::Create(world_.get());
        ASSERT_NE(radar_, nullptr);
        world_->radar = radar_->handle;
    }
    SlgUnit* UnitAt(float x, float z, uint8_t kind = 0x40) {
        SlgUnit* u = MakeUnit(world_.get(), kind, ++lastId_, 0x1001);
        EXPECT_NE(u, nullptr);
        if (u != nullptr) u->position = Vec3(x, 0.0f, z);
        return u;
    }
    void Run(float seconds) {
        for (float t = 0.0f; t < seconds; t += 0.05f) radar_->Update(0.05f);
    }
    Radar* radar_ = nullptr;
    uint16_t lastId_ = 0;
};

TEST_F(RadarTest, TheRadarKeyOpensAndClosesThePanel) {
    EXPECT_EQ(world_->ToggleRadar(), 1u);  // it was closed
    Run(0.05f);
    EXPECT_EQ(radar_->open, 1u);
    EXPECT_EQ(radar_->state, Radar::State::kOpening);
    Run(0.6f);
    EXPECT_EQ(radar_->state, Radar::State::kIdle);
    EXPECT_FLOAT_EQ(radar_->level, 1.0f);
    EXPECT_FLOAT_EQ(radar_->panelX, 517.0f);

    world_->ToggleRadarMode();
    Run(0.05f);
    EXPECT_EQ(radar_->mapMode, 1u);
    Run(0.4f);
    EXPECT_FLOAT_EQ(radar_->level, 0.0f);
    EXPECT_FLOAT_EQ(radar_->mapLevel, 1.0f);

    EXPECT_EQ(world_->ToggleRadar(), 0u);  // it was open
    Run(0.8f);
    EXPECT_EQ(radar_->open, 0u);
    EXPECT_EQ(radar_->state, Radar::State::kIdle);
    EXPECT_FLOAT_EQ(radar_->mapLevel, 0.0f);
    EXPECT_FLOAT_EQ(radar_->panelX, 640.0f);
}

TEST_F(RadarTest, HeldBattleHidesEverything) {
    (void)world_->ToggleRadar();
    Run(0.8f);
    world_->battleHeld = 1;
    Run(0.05f);
    EXPECT_EQ(radar_->open, 0u);
    EXPECT_FLOAT_EQ(radar_->level, 0.0f);
}

TEST_F(RadarTest, AUnitExactlyAtTheRangeIsNotDrawn) {
    radar_->open = 1;
    radar_->level = 1.0f;
    UnitAt(9999.0f, 0.0f);
    UnitAt(0.0f, -10000.0f);
    UnitAt(6000.0f, 8000.0f);  // 10000 away as well
    UnitAt(0.0f, 0.0f);
    SlgUnit* gone = UnitAt(10.0f, 10.0f);
    gone->lifeValue = -1.0f;
    radar_->Draw();  // without a camera the range stays at its least, 10000
    EXPECT_FLOAT_EQ(radar_->range, 10000.0f);
    EXPECT_EQ(radar_->blipsDrawn, 2u);
}

TEST_F(RadarTest, CameraDistanceSetsTheRangeOfTheDrawnFrame) {
    const Vec3 eye(0, 0, -100), target(0, 0, 0);
    SlgCameraRecord record;
    record.world = world_.get();
    record.eye = &eye;
    record.target = &target;
    auto* camera = new SlgCamera(record, kFovMiddle);
    camera->distance = 20000.0f;
    world_->activeCamera = camera;
    radar_->open = 1;
    radar_->level = 1.0f;
    UnitAt(29000.0f, 0.0f);
    UnitAt(31000.0f, 0.0f);
    radar_->Draw();
    EXPECT_FLOAT_EQ(radar_->range, 30000.0f);
    EXPECT_EQ(radar_->blipsDrawn, 1u);
    world_->activeCamera = nullptr;
    delete camera;
}

TEST_F(RadarTest, MapViewDrawsAtMostItsBufferOfSquares) {
    world_->fieldWidth = 100000;
    world_->fieldDepth = 100000;
    radar_->open = 1;
    radar_->mapMode = 1;
    radar_->mapLevel = 1.0f;
    for (int i = 0; i < 20; ++i) UnitAt(static_cast<float>(i * 100), 0.0f);
    radar_->Draw();
    EXPECT_EQ(radar_->squaresDrawn, 20u);
    EXPECT_EQ(radar_->blipsDrawn, 0u);  // the sphere view is faded out
    for (int i = 20; i < 600; ++i) UnitAt(static_cast<float>(i * 100), 0.0f);
    radar_->Draw();
    EXPECT_EQ(radar_->squaresDrawn, Radar::kMaxMapSquares);
}

// The map view draws the stage's footprint first, then at most its buffer of unit squares in one
// triangle list, then the scan line.
TEST_F(RadarTest, MapViewDrawsTheFootprintAndOneListOfSquares) {
    world_->fieldWidth = 100000;
    world_->fieldDepth = 100000;
    world_->footprint.vertices = {Vec3(0, 0, 0), Vec3(5000, 0, 0), Vec3(0, 0, 5000),
                                  Vec3(-5000, 0, 0)};
    world_->footprint.triangles = {{0, 1, 2}, {0, 2, 3}, {0, 3, 9}};  // the last is broken
    radar_->open = 1;
    radar_->mapMode = 1;
    radar_->mapLevel = 1.0f;
    for (int i = 0; i < 600; ++i) UnitAt(static_cast<float>(i * 100), 0.0f);
    control_->ClearCallLog();
    radar_->Draw();
    const std::vector<std::string> log = control_->CallLog();
    std::vector<std::string> draws;
    for (const auto& line : log) {
        if (line.find("DrawPrimitiveUP(") != std::string::npos) draws.push_back(line);
    }
    ASSERT_GE(draws.size(), 2u);
    EXPECT_NE(draws[0].find("DrawPrimitiveUP(4, 2, "), std::string::npos) << draws[0];
    size_t squareLists = 0;
    for (const auto& d : draws) squareLists += d.find("DrawPrimitiveUP(4, 1028, ") != std::string::npos;
    EXPECT_EQ(squareLists, 1u);
    for (const auto& d : draws) EXPECT_EQ(d.find(" -> "), std::string::npos) << d;  // none failed
}

// The radar's box is a picture of the HUD layout, which the 2D manager stretches with the back
// buffer: on 800 x 600 and 1024 x 768 the sphere's viewport is the layout's square at 526, 47 of
// side 104 times the screen scale, inside the stretched box (517 .. 640, from 41), and the range
// readout keeps its layout place at 598, 140 in the box rather than a fixed distance from the
// window's right edge (which put its digits outside the window). From twice the base size on
// the radar has its own picture set at its own size: the square is 208 client pixels at 221 from
// the right edge and 49 from the top, and the readout 47 from the right edge at 245.
TEST_F(RadarTest, SphereAndReadoutKeepTheirPlaceInTheBoxOnLargerScreens) {
    struct RestoreScale {
        ~RestoreScale() { SetScreenScale(640, 480); }
    } restore;
    const struct {
        uint32_t width, height;
        const char* viewport;
        float digitX, digitY;
    } cases[] = {{640, 480, "SetViewport(526, 47, 104, 104)", 598.0f, 140.0f},
                 {800, 600, "SetViewport(657, 58, 130, 130)", 598.0f, 140.0f},
                 {1024, 768, "SetViewport(841, 75, 166, 166)", 598.0f, 140.0f},
                 {1280, 960, "SetViewport(1059, 49, 208, 208)", 1233.0f, 245.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        SetScreenScale(c.width, c.height);
        Radar* radar = Radar::Create(world_.get());
        ASSERT_NE(radar, nullptr);
        radar->open = 1;
        radar->level = 1.0f;
        UnitAt(0.0f, 0.0f);
        control_->ClearCallLog();
        radar->Draw();
        std::vector<std::string> ports;
        for (const std::string& line : control_->CallLog()) {
            if (line.rfind("SetViewport(", 0) == 0) ports.push_back(line);
        }
        ASSERT_EQ(ports.size(), 2u);  // the radar's square, then the saved viewport again
        EXPECT_EQ(ports[0], c.viewport);
        radar->Update(0.05f);
        ASSERT_NE(radar->rangeDigits, nullptr);
        EXPECT_FLOAT_EQ(radar->rangeDigits->x, c.digitX);
        EXPECT_FLOAT_EQ(radar->rangeDigits->y, c.digitY);
    }
}

TEST_F(RadarTest, TracksLastOneFrame) {
    radar_->open = 1;
    radar_->level = 1.0f;
    const float a[3] = {0, 0, 0}, b[3] = {100, 0, 0};
    for (uint32_t i = 0; i < Radar::kMaxTracks + 5; ++i) radar_->AddTrack(a, b, 0xff00ff00u);
    EXPECT_EQ(radar_->trackCount, Radar::kMaxTracks);
    radar_->Draw();
    EXPECT_EQ(radar_->trackCount, 0u);
}

// Only what lies within the radar's sphere is kept; nothing while the radar is not drawn.
TEST_F(RadarTest, TracksAreClippedToTheSphere) {
    radar_->open = 1;
    radar_->range = 1000.0f;
    const float origin[3] = {0, 0, 0}, out[3] = {3000, 0, 0}, farA[3] = {-3000, 500, 0},
                farB[3] = {3000, 500, 0}, miss[3] = {-3000, 2000, 0}, missB[3] = {3000, 2000, 0};
    radar_->level = 0.0f;
    radar_->AddTrack(origin, out, 0xff00ff00u);
    EXPECT_EQ(radar_->trackCount, 0u);

    radar_->level = 1.0f;
    radar_->AddTrack(origin, out, 0xff00ff00u);  // leaves the sphere
    radar_->AddTrack(farA, farB, 0xff00ff00u);   // crosses it
    radar_->AddTrack(miss, missB, 0xff00ff00u);  // passes outside
    ASSERT_EQ(radar_->trackCount, 2u);
    const auto& leaving = radar_->tracks[0];
    EXPECT_FLOAT_EQ(leaving[0], 0.0f);
    EXPECT_NEAR(leaving[3], 1000.0f, 0.01f);
    const auto& crossing = radar_->tracks[1];
    const float half = std::sqrt(1000.0f * 1000.0f - 500.0f * 500.0f);
    EXPECT_NEAR(crossing[0], -half, 0.1f);
    EXPECT_NEAR(crossing[3], half, 0.1f);
    EXPECT_FLOAT_EQ(crossing[1], 500.0f);
}

}  // namespace
}  // namespace kivo::game::test

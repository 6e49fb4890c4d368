#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../support/BattleTestSupport.h"
#include "game/battle/world/Vec3.h"
#include "platform/d3d9/D3DRecording.h"

namespace kivo::game {
namespace {

// Identity axes (R = x, U = y, F = z) at the given positions.
std::vector<D3DXMATRIX> FramesAt(const std::vector<Vec3>& points) {
    std::vector<D3DXMATRIX> frames;
    for (const Vec3& p : points) {
        D3DXMATRIX m = IdentityMatrix();
        SetRow(m, 3, p);
        frames.push_back(m);
    }
    return frames;
}

Vec3 Centre(const TexturedVertex& a, const TexturedVertex& b) {
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
}

class StripBatchesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kivo::d3d::UseRecordingAdapter(kivo::d3d::TypicalAdapterConfig());
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 640;
        pp.BackBufferHeight = 480;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device_), D3D_OK);
        world_ = test::MakeStageWorld();
        ASSERT_NE(world_, nullptr);
        world_->device = device_;
        world_->viewMatrix = IdentityMatrix();  // eye at the origin looking along +z
        world_->nearDistance = 10.0f;
        world_->texturedCountA = world_->texturedCountB = 0;
        world_->stripTextureIndex = -1;
        TakeLog();
    }
    void TearDown() override {
        world_.reset();
        if (device_ != nullptr) device_->Release();
        if (d3d_ != nullptr) d3d_->Release();
        kivo::d3d::UseOpenGLAdapter();
    }
    std::vector<std::string> TakeLog(const char* prefix = "") {
        auto* control = kivo::d3d::GetRecordingControl(device_);
        std::vector<std::string> lines;
        for (const std::string& line : control->CallLog()) {
            if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        }
        control->ClearCallLog();
        return lines;
    }
    void Trail(const std::vector<D3DXMATRIX>& f, uint32_t capacity, float width,
               uint32_t tapered = 0, uint32_t fadeTail = 0, uint32_t cutEnd = 0,
               float alphaScale = 1.0f) {
        world_->DrawFrameTrail(f.data(), static_cast<uint32_t>(f.size()), capacity, width, 0x120,
                               0x34, 0x56, alphaScale, tapered, fadeTail, 0, cutEnd);
    }
    void Mapped(const std::vector<D3DXMATRIX>& f, uint32_t row, const std::vector<float>& v,
                uint32_t edgeFade = 0, uint32_t cutEnd = 0) {
        world_->DrawFrameTrailMapped(f.data(), static_cast<uint32_t>(f.size()),
                                     static_cast<uint32_t>(f.size()), 10.0f, 0x12, 0x34, 0x56,
                                     1.0f, 0, 0, 0, cutEnd, 0, row, v.data(), edgeFade);
    }
    const TexturedVertex* A() const { return world_->texturedStripA; }
    const TexturedVertex* B() const { return world_->texturedStripB; }

    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    std::unique_ptr<SlgWorld> world_;
};

// Width 10 (h = 5): the front cap needs a first segment longer than 10, the tail cap and its glow
// a last segment longer than 5. Each ribbon puts 2 per point and 2 per cap; the second ribbon's
// chaining adds 2 and the glow 6.
TEST_F(StripBatchesTest, CapsAndGlowFollowSegmentLengths) {
    struct Case {
        const char* name;
        float first, last;
        bool front, tail;
    } const cases[] = {
        {"both short", 10.0f, 5.0f, false, false},
        {"front only", 10.5f, 5.0f, true, false},
        {"tail only", 10.0f, 5.5f, false, true},
        {"both", 30.0f, 30.0f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world_->texturedCountA = 0;
        const uint32_t drawn = world_->stripDrawCount;
        Trail(FramesAt({{0, 0, 0}, {0, 0, c.first}, {0, 0, c.first + 20}, {0, 0, c.first + 20 + c.last}}), 4,
              10.0f);
        const uint32_t perRibbon = 2 * 4 + (c.front ? 2 : 0) + (c.tail ? 2 : 0);
        EXPECT_EQ(world_->texturedCountA, 2 * perRibbon + 2 + (c.tail ? 6 : 0));
        EXPECT_EQ(world_->stripDrawCount, drawn + 1);
        // Ribbon 1 starts at p(0) across R with u 0 then 1 and v 0.
        EXPECT_FLOAT_EQ(A()[0].x, -5.0f);
        EXPECT_FLOAT_EQ(A()[1].x, 5.0f);
        EXPECT_EQ(A()[0].u, 0.0f);
        EXPECT_EQ(A()[1].u, 1.0f);
        EXPECT_EQ(A()[0].v, 0.0f);
        if (c.front) {
            EXPECT_FLOAT_EQ(A()[2].z, 10.0f);  // p(0) + F 2h
            EXPECT_EQ(A()[2].v, 0.5f);
        } else {
            EXPECT_FLOAT_EQ(A()[2].z, c.first);  // straight on to the next point
        }
    }
}

TEST_F(StripBatchesTest, EndLiesOnTheLastPointOnlyWhenCut) {
    const float lastZ = 40.0f;
    for (uint32_t cutEnd : {0u, 1u}) {
        SCOPED_TRACE(cutEnd);
        world_->texturedCountA = 0;
        // A last segment of 3 (< h) leaves no tail cap and no glow: the batch ends with ribbon
        // 2's end pair.
        Trail(FramesAt({{0, 0, 0}, {0, 0, 37.0f}, {0, 0, lastZ}}), 3, 10.0f, 0, 0, cutEnd);
        const uint32_t n = world_->texturedCountA;
        const Vec3 end = Centre(A()[n - 2], A()[n - 1]);
        EXPECT_FLOAT_EQ(end.z, cutEnd != 0 ? lastZ : lastZ + 5.0f);
        EXPECT_EQ(A()[n - 1].v, 1.0f);
        EXPECT_FLOAT_EQ(A()[n - 1].y - A()[n - 2].y, 10.0f);  // ribbon 2 spreads along U
    }
    // With a tail cap the cut trail puts its cap and glow h inside the last segment.
    world_->texturedCountA = 0;
    Trail(FramesAt({{0, 0, 0}, {0, 0, 20.0f}, {0, 0, lastZ}}), 3, 10.0f, 0, 0, 1);
    const uint32_t n = world_->texturedCountA;
    EXPECT_FLOAT_EQ(Centre(A()[n - 4], A()[n - 1]).z, lastZ - 5.0f);
}

TEST_F(StripBatchesTest, TaperAndTailFadeUseThePlaceInAFullTrail) {
    const auto frames = FramesAt({{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}});
    struct Case {
        uint32_t tapered, fadeTail;
        float alphaScale;
        float firstWidth;
        uint32_t firstAlpha, endAlpha;
    } const cases[] = {
        {0, 0, 1.0f, 10.0f, 255, 255},
        {1, 0, 1.0f, 5.0f, 255, 255},   // k = 4 of 8
        {0, 1, 1.0f, 10.0f, 127, 255},  // trunc(255 * 4 / 8)
        {1, 1, 0.5f, 5.0f, 63, 127},    // trunc(127 * 0.5), trunc(255 * 0.5)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tapered << c.fadeTail << c.alphaScale);
        world_->texturedCountA = 0;
        Trail(frames, 8, 10.0f, c.tapered, c.fadeTail, 0, c.alphaScale);
        EXPECT_FLOAT_EQ(A()[1].x - A()[0].x, c.firstWidth);
        EXPECT_EQ(A()[0].colour, c.firstAlpha << 24 | 0x203456u);  // red keeps its low byte
        const uint32_t n = world_->texturedCountA;
        EXPECT_EQ(A()[n - 1].colour >> 24, c.endAlpha);
        EXPECT_FLOAT_EQ(A()[n - 1].y - A()[n - 2].y, 10.0f);  // the end is never tapered
    }
}

TEST_F(StripBatchesTest, SecondPieceIsChainedByRepeatedVertices) {
    const auto frames = FramesAt({{0, 0, 0}, {0, 0, 1}, {0, 0, 2}});
    Trail(frames, 3, 10.0f);
    const uint32_t first = world_->texturedCountA;
    Trail(frames, 3, 10.0f);
    const TexturedVertex& lastOld = A()[first - 1];
    EXPECT_EQ(A()[first].x, lastOld.x);
    EXPECT_EQ(A()[first].z, lastOld.z);
    EXPECT_EQ(A()[first + 1].x, A()[first + 2].x);
    EXPECT_EQ(A()[first + 1].x, -5.0f);
    EXPECT_EQ(world_->texturedCountA, 2 * first + 2);
}

TEST_F(StripBatchesTest, BatchAFlushesWhenTheCallMightNotFitAndDrawsTwice) {
    const auto frames = FramesAt({{0, 0, 0}, {0, 0, 1}, {0, 0, 2}});
    const uint32_t bound = 4 * 3 + 28;
    for (uint32_t i = 0; i < kStripVertices; ++i) world_->texturedStripA[i] = {0, 0, 0, 0x80000000u, 0, 0};

    world_->texturedCountA = kStripVertices - bound - 1;
    Trail(frames, 3, 10.0f);
    EXPECT_TRUE(TakeLog("DrawPrimitiveUP").empty());
    EXPECT_GT(world_->texturedCountA, kStripVertices - bound - 1);

    world_->texturedCountA = kStripVertices - bound;
    Trail(frames, 3, 10.0f);
    const std::string draw = "DrawPrimitiveUP(5, " + std::to_string(kStripVertices - bound - 2) + ", 24)";
    EXPECT_EQ(TakeLog("DrawPrimitiveUP"), (std::vector<std::string>{draw, draw}));
    EXPECT_EQ(world_->texturedStripA[100].colour, 0x80FFFFFFu);  // second pass in white
    EXPECT_EQ(world_->texturedCountA, 2u * (2 * 3) + 2);  // the new trail alone, no caps
}

TEST_F(StripBatchesTest, OverlongTrailKeepsItsNewestPointsWithinOneBatch) {
    std::vector<Vec3> points;
    for (int i = 0; i < 3000; ++i) points.push_back({0, 0, static_cast<float>(i)});
    world_->texturedCountA = 100;
    Trail(FramesAt(points), 3000, 0.5f);
    EXPECT_LE(world_->texturedCountA, kStripVertices);
    // The batch was drawn first; the trail then starts at a newer point and ends at the newest.
    EXPECT_EQ(TakeLog("DrawPrimitiveUP").size(), 2u);
    EXPECT_GT(A()[0].z, 900.0f);
    const uint32_t n = world_->texturedCountA;
    EXPECT_FLOAT_EQ(Centre(A()[n - 5], A()[n - 1]).z, 2999.0f);  // the glow's centre
}

TEST_F(StripBatchesTest, MappedTrailFadesInAndOutAndTakesTheCallersCoordinates) {
    world_->dualTexture = 1;
    const uint32_t drawn = world_->stripDrawCount;
    world_->DrawFrameTrailMapped(nullptr, 0, 8, 10.0f, 1, 2, 3, 1.0f, 0, 0, 0, 0, 0, 3, nullptr, 0);
    EXPECT_EQ(world_->stripDrawCount, drawn);
    EXPECT_EQ(world_->stripTextureIndex, -1);
    EXPECT_EQ(world_->texturedCountB, 0u);

    // First segment 20 = 4h: the front cap's v lies half way to v(1).
    Mapped(FramesAt({{0, 0, 0}, {0, 0, 20}, {0, 0, 30}, {0, 0, 50}}), 3, {1.0f, 3.0f, 4.0f, 6.0f});
    EXPECT_EQ(world_->stripDrawCount, drawn + 1);
    EXPECT_EQ(world_->stripTextureIndex, 3);
    EXPECT_EQ(B()[0].colour, 0u);
    EXPECT_EQ(B()[1].u, 0.5f);
    EXPECT_EQ(B()[0].v, 1.0f);
    EXPECT_FLOAT_EQ(B()[2].v, 2.0f);
    EXPECT_EQ(B()[2].colour, 0xFF123456u);
    EXPECT_EQ(B()[4].v, 3.0f);
    // Tail cap: v(last) + (v(2) - v(last)) * 2h / 20, then the clear end pair.
    const uint32_t ribbon = 2 * 4 + 4;
    EXPECT_FLOAT_EQ(B()[ribbon - 4].v, 5.0f);
    EXPECT_EQ(B()[ribbon - 1].colour, 0u);
    EXPECT_EQ(B()[ribbon - 1].v, 6.0f);
    EXPECT_EQ(world_->texturedCountB, 2 * ribbon + 2);  // no glow
}

TEST_F(StripBatchesTest, EdgeFadeHidesTheRibbonSeenEdgeOn) {
    // Far above the eye: ribbon 1 (across x, normal y) faces the eye, ribbon 2 is edge-on.
    Mapped(FramesAt({{0, 1000, 0}, {0, 1000, 20}, {0, 1000, 30}, {0, 1000, 50}}), 0,
           {0, 1, 2, 3}, 1);
    const uint32_t ribbon = 2 * 4 + 4;
    EXPECT_EQ(B()[4].colour >> 24, 255u);  // |dot| near 1, times 4, capped at 1
    EXPECT_EQ(B()[ribbon + 2 + 4].colour >> 24, 0u);
}

TEST_F(StripBatchesTest, BatchBDrawsTheHeldRowBeforeAnotherRow) {
    const auto frames = FramesAt({{0, 0, 0}, {0, 0, 1}, {0, 0, 2}});
    Mapped(frames, 1, {0, 0, 0});
    Mapped(frames, 1, {0, 0, 0});
    EXPECT_TRUE(TakeLog("DrawPrimitiveUP").empty());
    const uint32_t held = world_->texturedCountB;
    Mapped(frames, 2, {0, 0, 0});
    const auto log = TakeLog();
    std::vector<std::string> draws;
    for (const auto& line : log) {
        if (line.rfind("DrawPrimitiveUP", 0) == 0) draws.push_back(line);
    }
    EXPECT_EQ(draws, std::vector<std::string>{"DrawPrimitiveUP(5, " + std::to_string(held - 2) + ", 24)"});
    // Two-texture pass: stage 1 adds, its alpha is stage 0's.
    EXPECT_NE(std::find(log.begin(), log.end(), "SetTextureStageState(1, 1, 7)"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "SetTextureStageState(1, 4, 3)"), log.end());
    EXPECT_EQ(world_->stripTextureIndex, 2);
}

// Eye at the origin looking along +z, near plane at z = 10; beams of width 4 run along -z from
// their head, so the head lies nearer to the eye than the tail.
TEST_F(StripBatchesTest, BeamIsCutAtTheNearPlaneOnlyWhenItCrossesIt) {
    D3DXMATRIX frame = IdentityMatrix();
    SetRow(frame, 2, {0, 0, -1});
    struct Case {
        const char* name;
        float headZ, length;
        float capZ, headPairZ, tailPairZ;
    } const cases[] = {
        {"crossing", 5.0f, 20.0f, 10.0f, 12.0f, 25.0f},
        {"wholly behind", 2.0f, 5.0f, 0.0f, 2.0f, 7.0f},
        {"wholly in front", 20.0f, 5.0f, 18.0f, 20.0f, 25.0f},
    };
    for (uint32_t dual : {0u, 1u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " dual " << dual);
            world_->dualTexture = dual;
            world_->texturedCountB = 0;
            SetRow(frame, 3, {0, 0, c.headZ});
            world_->DrawBeamStrip(frame, c.length, 4.0f, 0x80FF0000u);
            EXPECT_EQ(world_->texturedCountB, 30u);
            EXPECT_FLOAT_EQ(B()[0].z, c.capZ);
            EXPECT_FLOAT_EQ(B()[2].z, c.headPairZ);
            EXPECT_FLOAT_EQ(B()[4].z, c.tailPairZ);
            EXPECT_EQ(B()[0].u, dual != 0 ? 0.5f : 0.0f);
            EXPECT_EQ(B()[1].u, 1.0f);
            EXPECT_EQ(B()[29].colour, 0x80FF0000u);
        }
    }
}

TEST_F(StripBatchesTest, BeamBatchDrawsTwiceInOneTextureMode) {
    D3DXMATRIX frame = IdentityMatrix();
    SetRow(frame, 3, {0, 0, 100});
    for (uint32_t dual : {0u, 1u}) {
        SCOPED_TRACE(dual);
        world_->dualTexture = dual;
        world_->texturedCountB = kStripVertices - 32;
        world_->stripTextureIndex = 0;
        world_->DrawBeamStrip(frame, 50.0f, 4.0f, 0xFFFFFFFFu);
        EXPECT_EQ(TakeLog("DrawPrimitiveUP").size(), dual != 0 ? 1u : 2u);
        EXPECT_EQ(world_->texturedCountB, 30u);
    }
}

}  // namespace
}  // namespace kivo::game

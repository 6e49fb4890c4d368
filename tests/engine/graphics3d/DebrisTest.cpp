// The debris field inside an engine core on the recording device: wrap-around ahead of the
// camera, camera jumps, streak alphas, the single line-list draw and the vertex array's growth.
#include "engine/graphics3d/objects/Debris.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

#include "engine/graphics3d/core/Camera.h"
#include "engine/graphics3d/core/Core.h"
#include "platform/d3d9/D3DRecording.h"
#include "tests/engine/graphics3d/CoreFixture.h"
#include "tools/demo3d/DemoEffects.h"

using namespace Farhollow;

namespace {

class DebrisTest : public CoreFixture {
  protected:
    void SetUp() override {
        Start({}, "");
        camera_ = core_->CreateCamera("main", 0);
        camera_->SetProjection(0.8f, 320.0f / 240.0f, 1.0f, 1000.0f);
        LookFrom(0);
    }
    // The eye at z looking along +z.
    void LookFrom(float z) { camera_->SetView({0, 0, z}, {0, 0, z + 10}, {0, 1, 0}); }
    // First update places the particles; nothing is drawn.
    void Settle(CDebris& debris) {
        ASSERT_EQ(debris.Update(*camera_, 1), 0);
        ASSERT_EQ(debris.GetDrawnCount(), 0u);
    }
    kivo::d3d::RecordingControl* Recorder() { return kivo::d3d::GetRecordingControl(device_); }
    Camera* camera_ = nullptr;
};

TEST_F(DebrisTest, FarBehindReappearsAheadWithinTheCone) {
    CDebris debris("dust");
    EXPECT_EQ(debris.GetName(), "dust");
    ASSERT_EQ(debris.Initialize(nullptr), 0);
    ASSERT_EQ(debris.GetCount(), 300);
    Settle(debris);
    // Every particle 501 to 800 units behind the centre (0, 0, 1), spread sideways a little.
    for (int i = 0; i < debris.GetCount(); ++i)
        debris.SetPiecePosition(i, (i % 7) * 3.0f, (i % 5) * 3.0f, 1.0f - 501.0f - i);
    ASSERT_EQ(debris.Update(*camera_, 1), 0);
    EXPECT_EQ(debris.GetDrawnCount(), 0u);  // wrapped particles are not drawn
    // A turn of at most 22.5 degrees in yaw and in pitch moves a direction by at most
    // acos(cos^2 22.5 degrees), about 31.4 degrees.
    const float halfTurn = 22.5f * 3.14159265f / 180.0f;
    const float limitCos = std::cos(halfTurn) * std::cos(halfTurn) - 1e-5f;
    for (int i = 0; i < debris.GetCount(); ++i) {
        SCOPED_TRACE(i);
        const float oldX = (i % 7) * 3.0f, oldY = (i % 5) * 3.0f, oldZ = 1.0f - 501.0f - i;
        // The direction of travel: from the old position to the centre.
        const float ux = -oldX, uy = -oldY, uz = 1.0f - oldZ;
        const float ul = std::sqrt(ux * ux + uy * uy + uz * uz);
        float x, y, z;
        debris.GetPiecePosition(i, x, y, z);
        const float dx = x, dy = y, dz = z - 1.0f;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        EXPECT_GE(d, 400.0f - 0.01f);
        EXPECT_LE(d, 500.0f + 0.01f);
        // Turned from the direction of travel within the cone.
        EXPECT_GE((ux * dx + uy * dy + uz * dz) / (ul * d), limitCos);
    }
}

TEST_F(DebrisTest, JumpCostsTwoFramesAndStillParticlesGetMinimumAlpha) {
    CDebris debris;
    ASSERT_EQ(debris.Initialize(nullptr), 0);
    Settle(debris);
    ASSERT_EQ(debris.Update(*camera_, 1), 0);
    const unsigned long before = debris.GetDrawnCount();
    ASSERT_GT(before, 0u);
    // Nothing moved: every streak has length 0 and the line takes the minimum alpha (0.2).
    for (unsigned long i = 0; i < before; ++i) {
        SCOPED_TRACE(i);
        const ScreenVertex* v = debris.GetVertices() + 2 * i;
        EXPECT_EQ(v[0].color >> 24, 51u);
        EXPECT_EQ(v[0].color & 0xFFFFFFu, 0xFFFFFFu);
        EXPECT_EQ(v[1].color, 0x00FFFFFFu);
        EXPECT_EQ(v[0].x, v[1].x);
        EXPECT_EQ(v[0].y, v[1].y);
        EXPECT_EQ(v[0].rhw, 1.0f);
    }
    // sqrt(dt * 1500^2) = 1500 at dt 1: a move of 1500 is a jump, 1499 is not.
    struct Move {
        float to;
        bool jump;
    };
    const Move moves[] = {{1499, false}, {1499 + 1500, true}};
    for (const Move& m : moves) {
        SCOPED_TRACE(m.to);
        LookFrom(m.to);
        ASSERT_EQ(debris.Update(*camera_, 1), 0);
        if (!m.jump) continue;
        EXPECT_EQ(debris.GetDrawnCount(), 0u);
        ASSERT_EQ(debris.Update(*camera_, 1), 0);  // the re-placing frame
        EXPECT_EQ(debris.GetDrawnCount(), 0u);
        ASSERT_EQ(debris.Update(*camera_, 1), 0);
        EXPECT_GT(debris.GetDrawnCount(), 0u);
    }
}

TEST_F(DebrisTest, RenderDrawsOneLineListOrNothing) {
    CDebris debris;
    ASSERT_EQ(debris.Initialize(nullptr), 0);
    kivo::d3d::RecordingControl* recorder = Recorder();
    ASSERT_NE(recorder, nullptr);
    Settle(debris);
    recorder->ClearCallLog();
    EXPECT_EQ(debris.Render(*camera_), 0);
    EXPECT_TRUE(recorder->CallLog().empty());

    ASSERT_EQ(debris.Update(*camera_, 1), 0);
    ASSERT_GT(debris.GetDrawnCount(), 0u);
    recorder->ClearCallLog();
    EXPECT_EQ(debris.Render(*camera_), 0);
    int draws = 0;
    std::string draw;
    for (const std::string& call : recorder->CallLog())
        if (call.rfind("Draw", 0) == 0) {
            ++draws;
            draw = call;
        }
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(draw, "DrawPrimitiveUP(2, " + std::to_string(debris.GetDrawnCount()) + ", 20)");
}

TEST_F(DebrisTest, InitializeGrowsTheVertexArrayAndReadsTheFile) {
    struct Case {
        const char* what;
        std::string text;
        int count;
    };
    const Case cases[] = {
        {"small", "[Debris]\n#0=10\n#9=\"255,0,128\"\n", 10},
        {"grown without Release", "[Debris]\n#0=500\n", 500},
        {"negative count", "[Debris]\n#0=-4\n", 0},
        {"no count entry", "[Debris]\n#1=100\n", 0},
        {"count at the cap", "[Debris]\n#0=65536\n", 65536},
        {"count past the cap", "[Debris]\n#0=2000000000\n", 65536},
    };
    CDebris debris;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(debris.Initialize(WriteBackslashTable("debris.tbl", c.text).c_str()), 0);
        EXPECT_EQ(debris.GetCount(), c.count);
        // Drawing every particle must fit the array (the sanitizer build checks the writes).
        LookFrom(0);
        debris.Update(*camera_, 1);
        debris.Update(*camera_, 1);
        EXPECT_LE(debris.GetDrawnCount(), static_cast<unsigned long>(c.count));
        LookFrom(5000);  // a jump, so that the next case scatters its particles anew
        debris.Update(*camera_, 1);
    }
}

// The demo data set's dust field: 400 streaks within its 500-unit range of the camera on every
// axis, drawn once the camera has moved.
TEST_F(DebrisTest, DemoTableFillsTheFieldAroundTheCamera) {
    const std::string folder = ProcessTempFile("demo_debris");
    demo3d::WriteDemoEffects(folder);  // the effect copies need the models; the debris table not
    CDebris debris;
    ASSERT_EQ(debris.Initialize((folder + "\\debris\\debris.tbl").c_str()), 0);
    ASSERT_EQ(debris.GetCount(), 400);
    Settle(debris);
    LookFrom(2);
    ASSERT_EQ(debris.Update(*camera_, 1), 0);
    EXPECT_GT(debris.GetDrawnCount(), 0u);
    EXPECT_LE(debris.GetDrawnCount(), 400u);
    float farthest = 0;
    for (int i = 0; i < debris.GetCount(); ++i) {
        float x, y, z;
        debris.GetPiecePosition(i, x, y, z);
        const float d = std::max({std::fabs(x), std::fabs(y), std::fabs(z - 2)});
        ASSERT_LE(d, 500.5f) << i;
        farthest = std::max(farthest, d);
    }
    EXPECT_GT(farthest, 250.0f);  // scattered through the range, not bunched at the eye
}

}  // namespace


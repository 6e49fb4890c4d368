// The glare: its style library, its targets and kernels, its controls, and the chain of passes
// that Execute runs on the recording device with the demo global effect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/graphics3d/render/GlareStyles.h"
#include "tests/engine/graphics3d/CoreFixture.h"
#include "tests/engine/graphics3d/RenderDeviceAccess.h"

using namespace Farhollow;
using Access = RenderDeviceTestAccess;

namespace {

// Turns the degrees that the expectations are written in into radians, the unit of the library's
// angles; 70 degrees becomes about 1.22173.
constexpr float kDegree = 3.14159265f / 180.0f;

// Looks up styles by the text of the "Glare Type" option. The first three rows expect the same
// values: an empty or unmatched name yields the zero-strength style of "Disable", so a caller gets
// a usable reference instead of an error.
TEST(GlareStylesTest, LibraryRows) {
    struct Case {
        const char* type;
        float glare, bloom, star;
        int rays;
        float starAngleDeg, aberration;
    };
    // The numbers follow the order of the fields: glare, bloom and star strength, ray count, star
    // angle in degrees, aberration. The match is on the exact spelling, so "Spctral Cross Filter"
    // must stay as written; with the usual spelling the lookup falls back to the zero-strength
    // row.
    const Case cases[] = {
        {"Disable", 0, 0, 0, 0, 0, 0.5f},
        {"", 0, 0, 0, 0, 0, 0.5f},               // no "Glare Type" option
        {"Spectral Cross Filter", 0, 0, 0, 0, 0, 0.5f},  // not the option's spelling
        {"Natural Bloom", 1.5f, 1.2f, 0, 0, 0, 0},
        {"Cheap Lens Camera", 1.25f, 2.0f, 2.0f, 4, 0, 0.5f},
        {"Spctral Cross Filter", 1.0f, 2.0f, 1.8f, 4, 70, 1.5f},
        {"Spectral Snow Cross", 1.0f, 2.0f, 1.8f, 6, 40, 1.5f},
        {"Spectral Sunny Cross", 1.0f, 2.0f, 1.8f, 8, 45, 1.5f},
        {"Cine Camera Vertical Slits", 1.0f, 2.0f, 1.0f, 2, 90, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const GlareStyle& s = FindGlareStyle(c.type);
        EXPECT_FLOAT_EQ(s.glareStrength, c.glare);
        EXPECT_FLOAT_EQ(s.bloomStrength, c.bloom);
        EXPECT_FLOAT_EQ(s.starStrength, c.star);
        // The ray count and the ray list are separate members of the shape, so both are compared
        // with the same expected number.
        EXPECT_EQ(s.starShape.rayCount, c.rays);
        EXPECT_EQ(s.starShape.rays.size(), static_cast<size_t>(c.rays));
        EXPECT_NEAR(s.starAngle, c.starAngleDeg * kDegree, 1e-5);
        EXPECT_FLOAT_EQ(s.aberrationAmount, c.aberration);
    }
    // The table above covers a part of the types. Adding or removing a name changes this count.
    EXPECT_EQ(GlareTypeNames().size(), 11u);
}

// The rays stand 45 degrees apart and alternate between a long and a short falloff. Ray 3, for
// example, is at 135 degrees (about 2.356 radians) and, being odd, has 0.88.
TEST(GlareStylesTest, EightRaysAlternateTheirFalloff) {
    const StarShape& eight = GetStarShape(StarShape_EightRays);
    ASSERT_EQ(eight.rays.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(eight.rays[i].angle, static_cast<float>(i) * 45 * kDegree, 1e-5);
        EXPECT_FLOAT_EQ(eight.rays[i].falloff, i % 2 ? 0.88f : 0.95f);
        EXPECT_EQ(eight.rays[i].passCount, 3);
    }
    EXPECT_TRUE(eight.followsRotation);
    EXPECT_FALSE(GetStarShape(StarShape_TwoRays).followsRotation);
    // This angle belongs to the shape and is a different value from the starAngle that a style
    // carries.
    EXPECT_NEAR(GetStarShape(StarShape_SixRays).angle, 20 * kDegree, 1e-5);
    EXPECT_FLOAT_EQ(AberrationColor(4)[2], 1.0f);
}

// The kernel keeps the 13 points of the 5x5 grid with |x| + |y| <= 2, stepping x outside and y
// inside. That puts x = -2 at index 0, x = -1 at 1 to 3, x = 0 at 4 to 8 and x = 2 at 12, which is
// why index 6 is the centre. Offsets are in texture coordinates: -2 / 100 and -1 / 50 both give
// -0.02.
TEST(GlareKernelTest, GaussianAgainstHandValues) {
    SampleOffset offsets[16];
    D3DXVECTOR4 weights[16];
    ASSERT_EQ(GaussBlur5x5Kernel(100, 50, 1.0f, offsets, weights), 13);
    // exp(-r^2/2) over the 13 points: 1 + 4 e^-0.5 + 4 e^-1 + 4 e^-2 = 5.43898152.
    const float sum = 5.43898152f;
    EXPECT_NEAR(weights[6].x, 1.0f / sum, 1e-6);            // the centre, x = 0, y = 0
    EXPECT_NEAR(weights[0].y, 0.13533528f / sum, 1e-6);     // x = -2, y = 0
    EXPECT_NEAR(weights[1].w, 0.36787944f / sum, 1e-6);     // x = -1, y = -1
    EXPECT_FLOAT_EQ(offsets[0].x, -0.02f);
    EXPECT_FLOAT_EQ(offsets[1].y, -0.02f);
    EXPECT_FLOAT_EQ(offsets[12].x, 0.02f);
    float total = 0;
    for (int i = 0; i < 13; ++i) total += weights[i].x;
    EXPECT_NEAR(total, 1.0f, 1e-6);
    // The strength is applied after the weights are normalised, so it isn't divided out again: the
    // centre becomes 2 / 5.43898 = 0.36772.
    GaussBlur5x5Kernel(100, 50, 2.0f, offsets, weights);
    EXPECT_NEAR(weights[6].z, 2.0f / sum, 1e-6);
}

// The bloom kernel is one-dimensional: index 0 is the centre, 1 to 7 step to one side and 8 to 14
// mirror them, so offset 7 is 7 / 100 and offset 14 its negative. Colour weights are the Gaussian
// times the strength, 2 * 0.13298 = 0.26596 at the centre, while w stays 1.
TEST(GlareKernelTest, BloomAndDownScaleAgainstHandValues) {
    float offsets[16];
    D3DXVECTOR4 weights[16];
    ASSERT_EQ(BloomKernel(100, 3.0f, 2.0f, offsets, weights), 15);
    // G(0) = 1 / sqrt(2 pi 9) = 0.13298076; G(1) = G(0) e^(-1/18).
    EXPECT_NEAR(weights[0].x, 0.26596152f, 1e-6);
    EXPECT_NEAR(weights[1].y, 0.25158877f, 1e-6);
    EXPECT_EQ(weights[8].z, weights[1].z);
    EXPECT_FLOAT_EQ(weights[3].w, 1.0f);
    EXPECT_FLOAT_EQ(offsets[7], 0.07f);
    EXPECT_FLOAT_EQ(offsets[14], -0.07f);

    // Samples run row by row around the middle of the 4x4 block, at (x - 1.5) / width and (y -
    // 1.5) / height. Index 6 is 1 * 4 + 2, hence 0.5 / 800 and -0.5 / 600.
    SampleOffset four[16];
    ASSERT_EQ(DownScale4x4Offsets(800, 600, four), 16);
    EXPECT_FLOAT_EQ(four[0].x, -1.5f / 800);
    EXPECT_FLOAT_EQ(four[0].y, -1.5f / 600);
    EXPECT_FLOAT_EQ(four[6].x, 0.5f / 800);  // x = 2, y = 1
    EXPECT_FLOAT_EQ(four[6].y, -0.5f / 600);
    // The same order with two samples a row and a centre of 0.5: index 2 is x = 0, y = 1 and index
    // 3 is x = 1, y = 1.
    SampleOffset two[4];
    ASSERT_EQ(DownScale2x2Offsets(202, 152, two), 4);
    EXPECT_FLOAT_EQ(two[3].x, 0.5f / 202);
    EXPECT_FLOAT_EQ(two[2].y, 0.5f / 152);
}

class GlareTest : public CoreFixture {
  protected:
    // Copies both effects before the start, because the configuration refers to them by name. The
    // type is pasted into the XML as it is, so it must not contain quotes or markup characters.
    // Tests that start more than once call Stop in between.
    void StartWithGlare(int width, int height, const char* type) {
        CopyDemoEffect("global");
        CopyDemoEffect("phase");
        Start({}, std::string("<render><setup><globalfx>global</globalfx><phasefx>phase</phasefx>"
                              "</setup><options><option name=\"Pixel Shader\" default=\"PS2.0\"/>"
                              "<option name=\"Environment Map\" default=\"Off\"/>"
                              "<option name=\"Glare Type\" default=\"") +
                      type + "\"/></options></render>",
              width, height);
        core_->ApplyOptions();
    }
    // A reference into the render device's own record: writing through it changes what the engine
    // uses next. The tests that loop fetch it again after each start.
    GlareState& Glare() { return Access::Record(Render()).glare; }
    // A null texture gives 0 x 0, so a missing target shows up as a size mismatch instead of a
    // crash.
    static std::pair<UINT, UINT> Size(IDirect3DTexture9* t) {
        D3DSURFACE_DESC d{};
        if (t) t->GetLevelDesc(0, &d);
        return {d.Width, d.Height};
    }
    // Searches the whole log for a part of a line. Clear the log before the call under test, or
    // lines from the set-up will count as matches.
    bool Logged(const std::string& text) {
        const auto& log = Control()->CallLog();
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
};

// The aligned width is rounded down to a multiple of 8: 1366 becomes 1360, and 768 already fits.
// From 1360 x 768 follow a quarter size of 340 x 192 and an eighth of 170 x 96.
TEST_F(GlareTest, TargetSizes) {
    struct Case {
        int w, h;
        UINT aw, ah;
    };
    const Case cases[] = {{800, 600, 800, 600}, {1366, 768, 1360, 768}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        StartWithGlare(c.w, c.h, "Natural Bloom");
        GlareState& g = Glare();
        ASSERT_TRUE(g.glareEnabled);
        EXPECT_EQ(g.alignedWidth, c.aw);
        EXPECT_EQ(g.alignedHeight, c.ah);
        const UINT w4 = c.aw / 4, h4 = c.ah / 4, w8 = c.aw / 8, h8 = c.ah / 8;
        // The scene texture keeps the unaligned window size; the smaller targets derive from the
        // aligned one.
        EXPECT_EQ(Size(g.sceneTexture), std::make_pair(UINT(c.w), UINT(c.h)));
        EXPECT_EQ(Size(g.scaledSceneTexture), std::make_pair(w4, h4));
        // The extra 2 is a border of one texel on each side, giving 342 x 194 for the wide window.
        EXPECT_EQ(Size(g.brightPassTexture), std::make_pair(w4 + 2, h4 + 2));
        EXPECT_EQ(Size(g.starSourceTexture), std::make_pair(w4 + 2, h4 + 2));
        EXPECT_EQ(Size(g.bloomSourceTexture), std::make_pair(w8 + 2, h8 + 2));
        EXPECT_EQ(Size(g.bloomTextures[1]), std::make_pair(w8 + 2, h8 + 2));
        EXPECT_EQ(Size(g.bloomTextures[0]), std::make_pair(w8, h8));
        EXPECT_EQ(Size(g.starTextures[15]), std::make_pair(w4, h4));
        Stop();
    }
}

TEST_F(GlareTest, SceneSourceRectangleIsCentred) {
    StartWithGlare(1366, 768, "Disable");
    GlareState& g = Glare();
    // The 1360 aligned columns sit in the middle of 1366, leaving (1366 - 1360) / 2 = 3 on each
    // side. With no target rectangle the source edges map directly to u = 3 / 1366 and 1363 /
    // 1366.
    const RECT source{3, 0, 1363, 768};
    QuadCoords c;
    ASSERT_EQ(ComputeQuadCoords(g.sceneTexture, &source, g.scaledSceneTexture, nullptr, &c), 0);
    EXPECT_FLOAT_EQ(c.uMin, 3.0f / 1366);
    EXPECT_FLOAT_EQ(c.uMax, 1.0f - 3.0f / 1366);
    EXPECT_FLOAT_EQ(c.vMin, 0.0f);
    // Insetting the target by one texel pushes the coordinates outside 0..1 by one texel of the
    // target's full size, 1 / 342 across and 1 / 194 down, so the border samples beyond the
    // source's edge.
    const RECT inner{1, 1, 341, 193};  // the bright-pass target is 342 x 194
    ASSERT_EQ(ComputeQuadCoords(g.scaledSceneTexture, nullptr, g.brightPassTexture, &inner, &c), 0);
    EXPECT_FLOAT_EQ(c.uMin, -1.0f / 342);
    EXPECT_FLOAT_EQ(c.vMax, 1.0f + 1.0f / 194);
    // A null source texture and a null result pointer are both refused with E_INVALIDARG.
    EXPECT_EQ(ComputeQuadCoords(nullptr, nullptr, g.brightPassTexture, nullptr, &c),
              static_cast<HRESULT>(0x80070057u));
    EXPECT_EQ(ComputeQuadCoords(g.sceneTexture, nullptr, g.brightPassTexture, nullptr, nullptr),
              static_cast<HRESULT>(0x80070057u));
}

TEST_F(GlareTest, ControlsAndTheirClamps) {
    StartWithGlare(320, 240, "Natural Bloom");
    GlareState& g = Glare();
    EXPECT_FLOAT_EQ(g.keyValue, 0.18f);
    // Both start values lie closer to the limit than one step, so the result must be exactly 1 or
    // 0.
    g.keyValue = 0.995f;
    Render().IncreaseKeyValue();
    EXPECT_EQ(g.keyValue, 1.0f);
    g.keyValue = 0.005f;
    Render().DecreaseKeyValue();
    EXPECT_EQ(g.keyValue, 0.0f);
    // Switched on here so that the next type selection can be seen to switch tone mapping off
    // again and to restore the key value.
    Render().ToggleToneMap();
    Render().ToggleBlueShift();
    EXPECT_TRUE(g.toneMapEnabled);
    EXPECT_TRUE(g.blueShiftEnabled);

    // A name that is not allowed keeps the option, and the style of its value is selected again.
    EXPECT_EQ(Render().SetGlareType("Spectral Cross Filter"), 0);
    EXPECT_EQ(Render().GetCurrentParameter("Glare Type"), "Natural Bloom");
    EXPECT_FLOAT_EQ(g.style.glareStrength, 1.5f);
    EXPECT_FALSE(g.toneMapEnabled);
    EXPECT_FLOAT_EQ(g.keyValue, 0.18f);
    EXPECT_EQ(Render().SetGlareType("Sunny Cross Filter"), 0);
    EXPECT_EQ(g.style.starShape.rayCount, 8);
    EXPECT_TRUE(g.glareEnabled);  // targets are not rebuilt

    // The first two arguments land in the last two slots of the vector and the next two in the
    // first; the fifth is the star rotation, kept apart.
    Render().SetGlareParameters(1, 2, 3, 4, 5);
    EXPECT_EQ(std::vector<float>(g.glareParams, g.glareParams + 4),
              (std::vector<float>{3, 4, 1, 2}));
    EXPECT_EQ(g.starRotation, 5.0f);
    Control()->ClearCallLog();
    Render().Execute();
    EXPECT_TRUE(Logged("Uniform(g_vGlareParams = 3, 4, 1, 2)"));
}

// The last sampler follows from the ray count: eight rays end at s7, six at s5. Natural Bloom has
// no rays and stops at s2. A null absentSampler skips the negative check.
TEST_F(GlareTest, StarMergesOneTargetPerRay) {
    struct Case {
        const char* type;
        const char* lastSampler;  // the merge pass samples one stage per ray
        const char* absentSampler;
    };
    const Case cases[] = {{"Spectral Sunny Cross", "Sampler(s7, 7)", nullptr},
                          {"Spectral Snow Cross", "Sampler(s5, 5)", "Sampler(s7, 7)"},
                          {"Natural Bloom", "Sampler(s2, 2)", "Sampler(s3, 3)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        StartWithGlare(320, 240, c.type);
        ASSERT_TRUE(Glare().glareEnabled);
        Control()->ClearCallLog();
        Render().Execute();
        EXPECT_TRUE(Logged(c.lastSampler));
        if (c.absentSampler) {
            EXPECT_FALSE(Logged(c.absentSampler));
        }
        EXPECT_TRUE(Logged("Uniform(g_bCompleteFinalScene = 1)"));
        Stop();
    }
}

TEST_F(GlareTest, GlareOffReleasesAndFailuresTurnItOff) {
    StartWithGlare(320, 240, "Natural Bloom");
    ASSERT_TRUE(Glare().glareEnabled);
    ASSERT_EQ(core_->SetOptionParameter("Glare", "Off"), 0);
    core_->ApplyOptions();
    EXPECT_FALSE(Glare().glareEnabled);
    // Turning the option off drops the targets and the device pointer too, so code that uses them
    // has to check glareEnabled first.
    EXPECT_EQ(Glare().sceneTexture, nullptr);
    EXPECT_EQ(Glare().device, nullptr);
    // A reset brings the targets back through the options.
    ASSERT_EQ(core_->SetOptionParameter("Glare", "On"), 0);
    ASSERT_TRUE(ResetDevice());
    EXPECT_TRUE(Glare().glareEnabled);
    Stop();

    // Targets too large for the device: the option turns "Off".
    StartWithGlare(4000, 240, "Natural Bloom");
    EXPECT_FALSE(Glare().glareEnabled);
    // The failure is written back to the option, so the setting agrees with what is drawn.
    EXPECT_EQ(Render().GetCurrentParameter("Glare"), "Off");
}

}  // namespace

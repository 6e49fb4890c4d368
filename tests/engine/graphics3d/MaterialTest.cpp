// Materials: defaults, the automatic technique name, comparison, address modes and texture
// loading with the combined colour-and-luminosity texture.
#include "engine/graphics3d/material/Material.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tests/engine/graphics3d/EngineFixture.h"

using namespace Farhollow;

namespace {

// Setters on a Material feed a technique name that is put together when it is read, and the first
// tests check that name, when it goes stale, and which fields count in a comparison. The later
// tests use the fixture to write small bitmaps, call CreateTexture and look into the shared
// texture manager for names, pixels and reference counts. Map names and address modes have to be
// set before CreateTexture, which turns the names into handles. A material holds a reference on
// its texture until it is destroyed.
TEST(MaterialTest, NewMaterialDefaults) {
    Material m;
    EXPECT_EQ(m.GetTechniqueName(), "SurfaceColor");
    EXPECT_TRUE(m.IsAutoTechniqueName());
    EXPECT_EQ(m.GetBlendMode(), Blend_Opacity);
    EXPECT_EQ(m.GetCullMode(), Cull_CounterClockwise);
    EXPECT_EQ(m.GetSurfaceColor().a, 1.0f);
    EXPECT_EQ(m.GetLuminanceScale(), 1.0f);
    EXPECT_EQ(m.GetLuminanceBrightnessScale(), 0.5f);
    EXPECT_EQ(m.GetTransparency(), 1.0f);
    EXPECT_TRUE(m.GetColorTexture().IsNull());
}

// The name starts with ColorMap or SurfaceColor, then adds luminosity, specular and vertex colour
// parts, joined by underscores. In the full example the two maps, an intensity of 0.4 and the
// vertex colour flag give four parts. CreateTexture is not called, so setting a map's name is
// enough and the files need not exist.
TEST(MaterialTest, AutomaticNameFollowsWhatTheMaterialUses) {
    struct Case {
        const char* name;
        std::function<void(Material&)> set;
        const char* expected;
    };
    const Case cases[] = {
        {"nothing", [](Material&) {}, "SurfaceColor"},
        {"full example",
         [](Material& m) {
             m.SetColorTexture("c.bmp", TextureAddress_Wrap, TextureAddress_Wrap);
             m.SetLuminosityTexture("l.bmp", TextureAddress_Wrap, TextureAddress_Wrap);
             m.SetSpecularIntensity(0.4f);
             m.VertexColorEnable(true);
         },
         "ColorMap_LuminosityMap_Specularity_VertexColor"},
        {"luminosity value", [](Material& m) { m.SetLuminosity(0.2f); },
         "SurfaceColor_Luminosity"},
        {"specular map wins over intensity",
         [](Material& m) {
             m.SetSpecularTexture("s.bmp", TextureAddress_Wrap, TextureAddress_Wrap);
             m.SetSpecularIntensity(1.0f);
         },
         "SurfaceColor_SpecularMap"},
        // Without the "Environment Map" option a reflection never enters the name.
        {"reflection without environment option", [](Material& m) { m.SetReflectionLevel(0.5f); },
         "SurfaceColor"},
        {"normal map without its option",
         [](Material& m) { m.SetNormalMap("n.bmp", TextureAddress_Wrap, TextureAddress_Wrap); },
         "SurfaceColor"},
        {"transparency and exclusions never",
         [](Material& m) {
             m.SetTransparency(0.5f);
             m.SetTransparencyTexture("t.bmp", TextureAddress_Wrap, TextureAddress_Wrap);
             m.ExcludeLight(LightType_Point, true);
         },
         "SurfaceColor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Material m;
        c.set(m);
        EXPECT_EQ(m.GetTechniqueName(), c.expected);
    }
}

// Some setters mark the name stale although their value never enters it: transparency, height and
// even the ambient exclusion, which has no effect of its own. The others must leave the flag
// alone.
TEST(MaterialTest, OnlyMarkedSettersMakeTheNameStale) {
    struct Case {
        const char* name;
        std::function<void(Material&)> set;
        bool stale;
    };
    const Case cases[] = {
        {"specular power", [](Material& m) { m.SetSpecularPower(3); }, false},
        {"glossiness", [](Material& m) { m.SetGlossiness(0.3f); }, false},
        {"luminance scale", [](Material& m) { m.SetLuminanceScale(2); }, false},
        {"brightness scale", [](Material& m) { m.SetLuminanceBrightnessScale(2); }, false},
        {"blend mode", [](Material& m) { m.SetBlendMode(Blend_Transparency); }, false},
        {"transparency", [](Material& m) { m.SetTransparency(0.5f); }, true},
        {"height", [](Material& m) { m.SetHeightAmplitude(2); }, true},
        {"ambient exclusion", [](Material& m) { m.ExcludeLight(LightType_Ambient, true); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Material m;
        m.SetColorTexture("a.bmp", TextureAddress_Wrap, TextureAddress_Wrap);
        // Reading the name here builds it and settles the flag that SetColorTexture raised.
        // Without this read the check below could not tell which setter made the name stale.
        EXPECT_EQ(m.GetTechniqueName(), "ColorMap");
        c.set(m);
        // The flag has to be checked before the name is read again, since that read would rebuild
        // a stale name.
        EXPECT_EQ(m.IsTechniqueDirty(), c.stale);
        EXPECT_EQ(m.GetTechniqueName(), "ColorMap");
    }
}

// Only the lower-case word switches to automatic naming; "Auto" is taken as a literal technique
// name.
TEST(MaterialTest, TechniqueNameAutoIsCaseSensitive) {
    Material m;
    m.SetTechniqueName("Auto");
    EXPECT_FALSE(m.IsAutoTechniqueName());
    EXPECT_EQ(m.GetTechniqueName(), "Auto");
    // An explicit name does not react to this change, but the luminosity is kept and shows up once
    // automatic naming is back.
    m.SetLuminosity(1.0f);
    EXPECT_EQ(m.GetTechniqueName(), "Auto");
    m.SetTechniqueName("auto");
    EXPECT_TRUE(m.IsAutoTechniqueName());
    EXPECT_EQ(m.GetTechniqueName(), "SurfaceColor_Luminosity");
}

TEST(MaterialTest, ExcludeLightOnlyForPointAndHemisphere) {
    Material m;
    for (LightType type : {LightType_Ambient, LightType_Directional, LightType_Point,
                           LightType_Hemisphere}) {
        SCOPED_TRACE(type);
        m.ExcludeLight(type, true);
        // Excluding an ambient or directional light is silently ignored. One material serves all
        // four kinds, so the exclusions accumulate during the loop.
        EXPECT_EQ(m.IsExcludeLight(type), type == LightType_Point || type == LightType_Hemisphere);
    }
}

TEST(MaterialTest, EqualsComparesTheDrawingFields) {
    struct Case {
        const char* name;
        std::function<void(Material&)> change;
        bool equal;
    };
    // Rows marked true change fields that the comparison ignores, including a map's name and
    // address modes while no texture is loaded. The explicit name spells exactly what the
    // automatic one would be, yet the materials differ, so the way the name was chosen counts as
    // well as its text.
    const Case cases[] = {
        {"transparency", [](Material& m) { m.SetTransparency(0.25f); }, true},
        {"specular power", [](Material& m) { m.SetSpecularPower(8); }, true},
        {"height amplitude", [](Material& m) { m.SetHeightAmplitude(3); }, true},
        {"map name only", [](Material& m) {
             m.SetSpecularTexture("x.bmp", TextureAddress_Clamp, TextureAddress_Clamp); }, true},
        {"glossiness", [](Material& m) { m.SetGlossiness(0.5f); }, false},
        {"cull mode", [](Material& m) { m.SetCullMode(Cull_None); }, false},
        {"colour", [](Material& m) { m.SetSurfaceColor({0, 0, 0, 0.5f}); }, false},
        {"NaN colour", [](Material& m) { m.SetSurfaceColor({NAN, 0, 0, 1}); }, false},
        {"explicit name", [](Material& m) { m.SetTechniqueName("SurfaceColor"); }, false},
        {"point exclusion", [](Material& m) { m.ExcludeLight(LightType_Point, true); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Material a, b;
        c.change(b);
        EXPECT_EQ(a.Equals(b), c.equal);
        // NaN equals nothing, not even itself.
        if (std::isnan(b.GetSurfaceColor().r)) {
            EXPECT_FALSE(b.Equals(b));
        }
    }
}

TEST(MaterialTest, AddressModesByMapKey) {
    Material m;
    m.SetNormalMap("n.bmp", TextureAddress_Mirror, TextureAddress_Border);
    m.SetColorTexture("c.bmp", TextureAddress_Clamp, TextureAddress_MirrorOnce);
    TextureAddress u = TextureAddress_Wrap, v = TextureAddress_Wrap;
    // The lookup goes by the map's key and fills both modes. Mirror and Border differ, so swapped
    // U and V would be noticed.
    EXPECT_TRUE(m.GetAddressUV("NormalMap", u, v));
    EXPECT_EQ(u, TextureAddress_Mirror);
    EXPECT_EQ(v, TextureAddress_Border);
    EXPECT_TRUE(m.GetAddressUV("ColorMap", u, v));
    EXPECT_EQ(u, TextureAddress_Clamp);
    EXPECT_EQ(v, TextureAddress_MirrorOnce);
    // An unknown key, a known key in the wrong case and an empty key all fail.
    for (const char* key : {"DiffuseMap", "colormap", ""}) {
        SCOPED_TRACE(key);
        // 77 is outside the address modes used here, so finding it again proves that a failed
        // lookup leaves both arguments alone.
        u = v = static_cast<TextureAddress>(77);
        EXPECT_FALSE(m.GetAddressUV(key, u, v));
        EXPECT_EQ(u, 77);
        EXPECT_EQ(v, 77);
    }
}

TEST(MaterialTest, BaseNames) {
    // The extension is cut at the last dot, so "x.y.png" gives "x.y". Where there is a plus sign,
    // the part after it is kept with its directories, as in "dir\a_lum"; otherwise the directories
    // are dropped, whichever slash separates them.
    const std::pair<const char*, const char*> cases[] = {
        {"tex\\a.dds", "a"}, {"b+a.bmp", "a"},     {"c+dir\\a_lum.tga", "dir\\a_lum"},
        {"plain", "plain"},  {"x.y.png", "x.y"},   {"/tmp/q/b.bmp", "b"}};
    for (const auto& [name, base] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(MapBaseName(name), base);
    }
}

class MaterialTextureTest : public EngineFixture {};

TEST_F(MaterialTextureTest, ColourAndLuminosityShareOneCombinedTexture) {
    // Only the first column has its own colour, so a shifted or mirrored row would show in the
    // pixel checks.
    const std::string color = WriteBmp("a.bmp", 4, 2, [](int x, int) { return x ? 0x102030u : 0xA0B0C0u; });
    // The red channel rises by 0x10 per pixel in reading order: x = 3, y = 1 gives 7 * 0x100000 =
    // 0x700000, that is red 0x70.
    const std::string lum = WriteBmp("a_lum.bmp", 4, 2, [](int x, int y) { return (x + 4 * y) * 0x100000u; });
    Material first, second;
    first.SetColorTexture(color, TextureAddress_Wrap, TextureAddress_Wrap);
    first.SetLuminosityTexture(lum, TextureAddress_Wrap, TextureAddress_Wrap);
    EXPECT_EQ(first.CreateTexture(), 0);
    ASSERT_FALSE(first.GetColorTexture().IsNull());
    // The luminosity lives in the colour texture's alpha, so it gets no handle of its own. The
    // technique name still lists both maps.
    EXPECT_TRUE(first.GetLuminosityTexture().IsNull());
    EXPECT_EQ(first.GetTechniqueName(), "ColorMap_LuminosityMap");

    char name[64];
    unsigned long size = sizeof name;
    ASSERT_EQ(textures_->GetName(first.GetColorTexture(), name, &size), 0);
    // The combined texture is registered under the two base names joined by an underscore: "a" and
    // "a_lum".
    EXPECT_STREQ(name, "a_a_lum");

    // The combined pixels: colour in RGB, the luminosity's red in alpha.
    auto* texture = static_cast<IDirect3DTexture9*>(
        textures_->GetTexturePtr(first.GetColorTexture())->GetTexture());
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto* row0 = static_cast<const uint32_t*>(locked.pBits);
    // The second row is found through the pitch in bytes, because a driver may pad rows beyond the
    // 16 bytes that four pixels take.
    const auto* row1 = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + locked.Pitch);
    // The top byte is the luminosity's red: 0x00 at (0,0), 0x10 at (1,0) and 0x70 at (3,1). The
    // lower three bytes are the colour image's pixel.
    EXPECT_EQ(row0[0], 0x00A0B0C0u);
    EXPECT_EQ(row0[1], 0x10102030u);
    EXPECT_EQ(row1[3], 0x70102030u);
    texture->UnlockRect(0);

    // Archive-style names with the same base names find the same texture without loading.
    second.SetColorTexture("b+a.bmp", TextureAddress_Wrap, TextureAddress_Wrap);
    // The base names come out as "a" and "a_lum" again, which leads to the registered "a_a_lum".
    // No files with these archive-style names are written, so the handle can only come from that
    // lookup.
    second.SetLuminosityTexture("c+a_lum.tga", TextureAddress_Wrap, TextureAddress_Wrap);
    second.CreateTexture();
    EXPECT_EQ(second.GetColorTexture(), first.GetColorTexture());
    // One reference for each of the two materials.
    EXPECT_EQ(textures_->GetTexturePtr(first.GetColorTexture())->GetReferenceCount(), 2);
}

TEST_F(MaterialTextureTest, FailedCombinationFallsBackToTheColourImage) {
    const std::string color = WriteBmp("solo.bmp", 2, 2, [](int, int) { return 0xFF0000u; });
    Material m;
    m.SetColorTexture(color, TextureAddress_Wrap, TextureAddress_Wrap);
    // The path is made but no file is written there, so combining the two images must fail.
    m.SetLuminosityTexture(ProcessTempFile("missing_lum.bmp"), TextureAddress_Wrap,
                           TextureAddress_Wrap);
    // Before loading, the name relies on the map names alone and still promises a luminosity map.
    EXPECT_EQ(m.GetTechniqueName(), "ColorMap_LuminosityMap");
    EXPECT_EQ(m.CreateTexture(), 0);
    EXPECT_FALSE(m.GetColorTexture().IsNull());
    EXPECT_TRUE(m.GetLuminosityTexture().IsNull());
    // The failed map's name is cleared as well, which lets the technique name fall back to
    // ColorMap. A technique expecting luminosity in alpha would not suit the plain colour image.
    EXPECT_TRUE(m.GetLuminosityMapName().empty());
    EXPECT_EQ(m.GetTechniqueName(), "ColorMap");
}

TEST_F(MaterialTextureTest, MissingMapsStayNullAndCloneTakesReferences) {
    const std::string color = WriteBmp("clone.bmp", 2, 2, [](int, int) { return 0x00FF00u; });
    // Declared outside the block so that it outlives both materials. This copy of the handle holds
    // no reference and does not keep the texture alive.
    Handle<tagModelTexture> handle;
    {
        Material m;
        m.SetColorTexture(color, TextureAddress_Clamp, TextureAddress_Wrap);
        m.SetSpecularTexture(ProcessTempFile("nothing.bmp"), TextureAddress_Wrap,
                             TextureAddress_Wrap);
        // A missing specular image is not reported as an error: the call returns 0 and only that
        // handle stays null.
        EXPECT_EQ(m.CreateTexture(), 0);
        EXPECT_TRUE(m.GetSpecularTexture().IsNull());
        handle = m.GetColorTexture();
        ASSERT_FALSE(handle.IsNull());
        Material copy;
        copy.Clone(m);
        EXPECT_TRUE(copy.Equals(m));
        EXPECT_EQ(copy.GetColorMapName(), color);
        // Clone takes a reference of its own, so the original and the copy can be destroyed
        // independently.
        EXPECT_EQ(textures_->GetTexturePtr(handle)->GetReferenceCount(), 2);
    }
    // Both materials gave their references back: the texture is gone.
    EXPECT_EQ(textures_->GetTexturePtr(handle), nullptr);
}

}  // namespace

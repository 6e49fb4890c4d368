// The four kinds of light: which properties each answers, their defaults, and that an
// unanswered accessor leaves its argument alone.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "engine/graphics3d/core/Light.h"

namespace {

using namespace Farhollow;

// The tests drive the four kinds of light through the base class's accessors, which return 0 where
// a kind has the property and kNotImpl where it does not. A table row pairs a factory with the
// expected flags, and one loop takes a new light of each kind through reading, writing and reading
// back. Arguments are filled with 7 before a read, a value no default uses, so a write by a
// refusing accessor would show. Separate tests cover the initial values and the active flag.
constexpr int32_t kNotImpl = static_cast<int32_t>(0x80004001u);

// Results of the fourteen accessors in slot order: P(osition), D(irection), R(ange),
// d(iffuse), G(round), S(pecular), A(ttenuation), each Get then Set; 1 = answered.
struct KindCase {
    const char* name;
    // The deleter is a plain function pointer, so factories for different kinds share one return
    // type and fit in one table.
    std::function<std::unique_ptr<Light, void (*)(Light*)>()> make;
    LightType type;
    bool position, direction, range, diffuse, ground, specular, attenuation;
};

template <class Kind>
std::unique_ptr<Light, void (*)(Light*)> Make() {
    // The lambda captures nothing and so converts to a function pointer. It deletes through the
    // concrete type, so destruction does not depend on how Light declares its destructor.
    return {new Kind, [](Light* l) { delete static_cast<Kind*>(l); }};
}

TEST(LightTest, EachKindAnswersItsOwnProperties) {
    const KindCase kinds[] = {
        {"ambient", Make<AmbientLight>, LightType_Ambient, false, false, false, true, false, false,
         false},
        {"directional", Make<DirectionalLight>, LightType_Directional, false, true, false, true,
         false, true, false},
        {"point", Make<PointLight>, LightType_Point, true, false, true, true, false, true, true},
        {"hemisphere", Make<HemisphereLight>, LightType_Hemisphere, false, true, false, true, true,
         true, false},
    };
    for (const KindCase& kind : kinds) {
        SCOPED_TRACE(kind.name);
        auto light = kind.make();
        EXPECT_EQ(light->GetType(), kind.type);
        // Turns a flag of the row into the exact result code, so a refusal with some other error
        // code fails too.
        const auto expect = [](bool has) { return has ? 0 : kNotImpl; };

        XMath::Vector3 v{7, 7, 7};
        EXPECT_EQ(light->GetPosition(v), expect(kind.position));
        if (!kind.position) {
            EXPECT_EQ(v.x, 7);
        }
        v = {7, 7, 7};
        EXPECT_EQ(light->GetDirection(v), expect(kind.direction));
        if (!kind.direction) {
            EXPECT_EQ(v.y, 7);
        }
        float f = 7;
        EXPECT_EQ(light->GetRange(f), expect(kind.range));
        if (!kind.range) {
            EXPECT_EQ(f, 7);
        }
        f = 7;
        EXPECT_EQ(light->GetAttenuation(f), expect(kind.attenuation));
        if (!kind.attenuation) {
            EXPECT_EQ(f, 7);
        }
        XMath::Color c{7, 7, 7, 7};
        // No check for an untouched argument follows here, because diffuse is true in all four
        // rows.
        EXPECT_EQ(light->GetDiffuseColor(c), expect(kind.diffuse));
        c = {7, 7, 7, 7};
        EXPECT_EQ(light->GetGroundColor(c), expect(kind.ground));
        if (!kind.ground) {
            EXPECT_EQ(c.r, 7);
        }
        c = {7, 7, 7, 7};
        EXPECT_EQ(light->GetSpecularColor(c), expect(kind.specular));
        if (!kind.specular) {
            EXPECT_EQ(c.a, 7);
        }

        // Set stores the value unchanged: no normalisation, no clamping.
        const XMath::Vector3 unnormalised{3, -4, 12};
        const XMath::Color bright{2, -1, 0.5f, 3};
        EXPECT_EQ(light->SetPosition(unnormalised), expect(kind.position));
        EXPECT_EQ(light->SetDirection(unnormalised), expect(kind.direction));
        EXPECT_EQ(light->SetRange(-5), expect(kind.range));
        EXPECT_EQ(light->SetAttenuation(-0.25f), expect(kind.attenuation));
        EXPECT_EQ(light->SetDiffuseColor(bright), expect(kind.diffuse));
        EXPECT_EQ(light->SetGroundColor(bright), expect(kind.ground));
        EXPECT_EQ(light->SetSpecularColor(bright), expect(kind.specular));
        // The read-backs are guarded by the flags: for a property the kind refuses, v or f would
        // still hold whatever an earlier step left there.
        if (kind.position) {
            light->GetPosition(v);
            EXPECT_EQ(v.z, 12);
        }
        if (kind.direction) {
            light->GetDirection(v);
            EXPECT_EQ(v.x, 3);
            EXPECT_EQ(v.y, -4);
        }
        if (kind.range) {
            light->GetRange(f);
            EXPECT_EQ(f, -5);
        }
        if (kind.attenuation) {
            light->GetAttenuation(f);
            EXPECT_EQ(f, -0.25f);
        }
        // The three getters share one member pointer type, so a single loop can read them all.
        // Their result codes were compared with the flags above, so here the code itself decides
        // whether there is a colour to check.
        for (auto get :
             {&Light::GetDiffuseColor, &Light::GetGroundColor, &Light::GetSpecularColor}) {
            c = {7, 7, 7, 7};
            if ((light.get()->*get)(c) == 0) {
                EXPECT_EQ(c.r, 2);
                EXPECT_EQ(c.g, -1);
                EXPECT_EQ(c.b, 0.5f);
                EXPECT_EQ(c.a, 3);
            }
        }
    }
}

// The assertion returns from this helper only, so the calling test goes on with its next colour.
// Starting at 7 exposes any component that the getter leaves unwritten.
void ExpectColor(Light& light, int32_t (Light::*get)(XMath::Color&), XMath::Color expected) {
    XMath::Color c{7, 7, 7, 7};
    ASSERT_EQ((light.*get)(c), 0);
    EXPECT_EQ(c.r, expected.r);
    EXPECT_EQ(c.g, expected.g);
    EXPECT_EQ(c.b, expected.b);
    EXPECT_EQ(c.a, expected.a);
}

// Directional and hemisphere lights start with a white diffuse colour, ambient and point lights
// with opaque black.
TEST(LightTest, Defaults) {
    AmbientLight ambient;
    ExpectColor(ambient, &Light::GetDiffuseColor, {0, 0, 0, 1});

    DirectionalLight directional;
    XMath::Vector3 v{7, 7, 7};
    EXPECT_EQ(directional.GetDirection(v), 0);
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.y, -1);
    EXPECT_EQ(v.z, 0);
    ExpectColor(directional, &Light::GetDiffuseColor, {1, 1, 1, 1});
    ExpectColor(directional, &Light::GetSpecularColor, {0, 0, 0, 0});

    PointLight point;
    float f = 7;
    point.GetRange(f);
    EXPECT_EQ(f, 0);
    point.GetAttenuation(f);
    EXPECT_EQ(f, 0);
    point.GetPosition(v);
    EXPECT_EQ(v.y, 0);
    ExpectColor(point, &Light::GetDiffuseColor, {0, 0, 0, 1});
    // The point light's specular default has alpha 1, unlike the alpha 0 of the directional and
    // hemisphere lights.
    ExpectColor(point, &Light::GetSpecularColor, {0, 0, 0, 1});

    HemisphereLight hemisphere;
    hemisphere.GetDirection(v);
    EXPECT_EQ(v.y, -1);
    ExpectColor(hemisphere, &Light::GetDiffuseColor, {1, 1, 1, 1});
    ExpectColor(hemisphere, &Light::GetGroundColor, {0, 0, 0, 1});
    ExpectColor(hemisphere, &Light::GetSpecularColor, {0, 0, 0, 0});
}

// A light starts inactive. The range set beforehand and the type must both survive switching it
// on.
TEST(LightTest, ActivationChangesOnlyTheFlag) {
    PointLight light;
    EXPECT_FALSE(light.IsActive());
    light.SetRange(3);
    light.Activate(true);
    EXPECT_TRUE(light.IsActive());
    float range = 0;
    light.GetRange(range);
    EXPECT_EQ(range, 3);
    EXPECT_EQ(light.GetType(), LightType_Point);
    light.Activate(false);
    EXPECT_FALSE(light.IsActive());
}

}  // namespace

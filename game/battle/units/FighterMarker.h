// FighterMarker: the screen-space overlay of one fighter. It draws, with pre-transformed vertices
// in the world's 2D lists, a ring of bars around the fighter's projected position, two rotating
// value rings, a ring and turning triangles around the aim point, the lock progress, an arrow
// toward a fighter off screen and, for a fighter followed by the camera without a player unit, a
// large screen-centred reticle. Each element fades in and out over a quarter second.
//
// The fighter feeds the marker once a frame through SetDisplay. The marker names its fighter and
// the locked object by handle and resolves both every frame; it finishes once its fighter is gone.
// It draws nothing in 3D and owns nothing but itself.
#pragma once

#include <array>
#include <cstdint>

#include "game/battle/actors/SlgActor.h"

namespace kivo::game {

class SlgUnit;
class SpecialParams;
class SpriteGroup;

constexpr uint8_t kFighterMarkerKind = 8;
constexpr float kMarkerFadeTime = 0.25f;
constexpr int kCirclePoints = 100;

// The marker's layout values and colours, from the stage parameters.
struct FighterMarkerLayout {
    float tickWidth = 2.0f;  // the value ring's tick width
    float aimArcWidth = 3.0f;
    float outerWidth = 6.0f;   // outer radius = inner radius + this
    float innerWidth = 4.0f;   // inner radius = base radius + this
    float baseRadius = 24.0f;  // also the smallest base radius
    std::array<float, 3> aimRadii{14.0f, 18.0f, 22.0f};
    float barRadius = 30.0f;
    float barWidth = 3.0f;
    uint32_t barStep = 4;  // index step of the bar ring over the circle's points
    float triangleSize = 12.0f;
    // Red, green, blue (0..255) per mode; the unit's mode selects one.
    std::array<std::array<uint32_t, 3>, 7> colours{{{{0, 255, 128}},
                                                    {{255, 200, 0}},
                                                    {{255, 64, 64}},
                                                    {{128, 192, 255}},
                                                    {{255, 255, 255}},
                                                    {{192, 128, 255}},
                                                    {{128, 128, 128}}}};
};

// The layout the stage parameters give: rows 910 .. 941 in the order of FighterMarkerLayout, the
// bar step (row 942), the triangle size (row 950) and the seven colours (rows 960 .. 980).
[[nodiscard]] FighterMarkerLayout MarkerLayoutOf(const SpecialParams& params);

class FighterMarker : public SlgActor {
  public:
    // The marker of the fighter `owner`, or null when the heap or the object table is full.
    static FighterMarker* Create(SlgWorld* world, const SlgHandle& owner,
                                 const FighterMarkerLayout& layout = {});

    ~FighterMarker() override;
    void Update(float dt) override;
    void Render() override;

    // What the fighter shows this frame; `lockTarget` may be null. Returns 1.
    uint32_t SetDisplay(SlgUnit* unit, const SlgActor* lockTarget, float valueA, float valueB,
                        float upperBound, float lowerBound, const Vec3& markerPoint,
                        const Vec3& aimPoint, uint32_t mode, const float* segmentValues,
                        uint32_t forceShow);

    enum Element { kBar = 0, kValue = 1, kAim = 2, kTriangle = 3, kElements = 4 };
    enum class FadeStep : uint8_t { kNone, kIn, kOut };

    FighterMarkerLayout layout;
    float angleA = 0.0f, angleA2 = 0.0f, angleB = 0.0f, angleB2 = 0.0f;
    float valueA = 0.0f;
    float valueB = 0.0f;
    uint32_t valueBPositive = 1;
    float innerRadius = 0.0f, baseRadius = 0.0f, outerRadius = 0.0f;
    float minRadius = 0.0f, maxRadius = 320.0f;
    std::array<float, 3> aimRing{};  // the aim ring's current radii
    float valueLevel = 0.0f;         // the value rings' current share of their radii
    float barLevel = 0.0f;           // the bar ring's current radius
    float triangleLevel = 0.0f;      // the aim triangles' current size
    std::array<float, kElements> fade{};
    std::array<uint32_t, kElements> shown{};
    std::array<uint32_t, kElements> wanted{};
    std::array<FadeStep, kElements> step{};
    Vec3 markerPoint{0, 0, 0};
    Vec3 aimPoint{0, 0, 0};
    float markerX = 0.0f, markerY = 0.0f, aimX = 0.0f, aimY = 0.0f;
    float upperBound = 0.0f, lowerBound = 0.0f;
    uint32_t mode = 0;
    const float* segmentValues = nullptr;  // 100 values, the unit's; read while mode is 1
    SlgHandle lockHandle;                  // resolved every frame, never kept as a pointer
    float lockProgress = 0.0f;
    uint32_t lockFlag = 0;
    uint32_t onScreen = 0;
    uint32_t aimOnScreen = 0;
    float offscreenDir[2] = {0.0f, 0.0f};
    std::array<Vec3, kCirclePoints> circle{};
    // The label beside the marker (six digits: the value ring's value, the charge gauge): where,
    // in which colour, and whether it shows. Null when the heap was full.
    SpriteGroup* label = nullptr;
    float labelX = 0.0f, labelY = 0.0f;
    uint32_t labelColour = 0;
    uint32_t labelShown = 0;
    float lockPhase = 0.0f;  // turns the aim triangles

  private:
    FighterMarker(SlgWorld* world, ActorSpawnRecord* record, const FighterMarkerLayout& layout);
    friend class SlgActor;

    void RunFade(int element, float dt);
    void SetElementSize(int element, float share);
    [[nodiscard]] uint32_t ModeColour(float level) const;
    void DrawArc(float cx, float cy, int first, int last, float r0, float r1, float angle,
                 uint32_t colour);
    void DrawReticle(uint32_t colour);
};

// Screen base coordinates of a point given in normalised device coordinates.
void NdcToBase(const Vec3& ndc, float* x, float* y);

}  // namespace kivo::game

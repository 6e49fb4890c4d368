// Radar: the HUD piece in the upper right corner. Closed it is a tab with one button; a click or
// the radar key slides a panel in from the right edge and shows a wire sphere centred on the
// camera's target, turned with the camera, in which every unit within `range` is a coloured
// triangle. A second button switches between the sphere and a flat map of the whole stage. A
// five-digit readout shows the range. The world's HUD pass calls Draw, which sets its own
// viewport and restores the caller's; other actors add track lines with AddTrack.
//
// Two layouts. Below twice the base size the radar is a piece of the 640 x 480 HUD layout, which
// the 2D manager stretches with the back buffer: the sphere's square is the layout's, times the
// scale. From twice the base size on, the radar uses its large picture set at its own size in
// client pixels, kept at a fixed distance from the screen's right edge (x = scaleX * 640 -
// (640 - layout x), y as in the layout): stretching those pictures again would double them.
//
// One per stage, kept in the world's radar slot. Missing pictures leave their objects absent.
#pragma once

#include <array>
#include <cstdint>

#include "engine/base/memory/CMem.h"
#include "game/battle/actors/SlgActor.h"

namespace kivo::game {

class SpriteGroup;

// The radar's range for a camera distance: 1.5 x the distance, clamped to 10000 .. 40000.
[[nodiscard]] float RadarRangeFor(float cameraDistance);
// The scale of a blip of model width w and depth d: large craft shrink to 4000 units, small
// ones grow to 1000 (both already x4 the model box); 1 between.
[[nodiscard]] float RadarBlipScale(float w, float d);
// Colour of a sphere blip by kind nibble and type code; other nibbles keep `previous`.
[[nodiscard]] uint32_t RadarBlipColour(uint8_t kind, uint16_t typeCode, uint32_t previous);
// The blink of the command unit and the lock-on target: rises over 0.2 s, falls over 0.55 s.
[[nodiscard]] float RadarBlink(float seconds);

class Radar : public SlgActor {
  public:
    static constexpr uint8_t kKind = 10;
    static constexpr uint32_t kMaxTracks = 64;
    static constexpr uint32_t kMaxBlips = 381;
    // The map view's square buffer; units beyond it are not drawn that frame.
    static constexpr uint32_t kMaxMapSquares = 514;

    enum class State { kIdle, kOpening, kShowSphere, kShowMap, kClosingFade, kClosingMapFade,
                       kClosing, kModeSwitch };

    static Radar* Create(SlgWorld* world);
    ~Radar() override;

    void Update(float dt) override;
    void Render() override {}

    uint32_t OnLButtonDown();
    // 1 when the release was over one of the radar's buttons (the HUD took the click).
    uint32_t OnLButtonUp();
    void AddTrack(const float* from, const float* to, uint32_t colour);
    // The sphere and map views through the device; nothing while both are faded out.
    void Draw();
    void DrawMap(float h, float v);

    // What Draw sent last frame (tests and benchmarks read them).
    uint32_t blipsDrawn = 0;
    uint32_t squaresDrawn = 0;
    // Of the sphere view's blips, those that blink (the command unit, the locked target), and
    // the blink factor they were drawn with.
    uint32_t blinksDrawn = 0;
    float blinkFactor = 1.0f;

    std::array<CMem, 7> images;
    void* tab = nullptr;
    void* button = nullptr;
    void* buttonHover = nullptr;
    void* modeButton = nullptr;
    void* modeButtonHover = nullptr;
    SpriteGroup* rangeDigits = nullptr;
    uint32_t open = 0;
    uint32_t mapMode = 0;
    uint32_t largeScreen = 0;
    uint32_t pressed = 0;
    uint32_t pressedBefore = 0;
    uint32_t clickEdge = 0;
    float panelX = 640.0f;
    float range = 10000.0f;
    float level = 0.0f;
    float mapLevel = 0.0f;
    float scanY = 0.0f;
    float alpha = 1.0f;
    std::array<std::array<float, 3>, 192> rings{};
    std::array<std::array<float, 3>, 34> disc{};
    uint32_t trackCount = 0;
    std::array<std::array<float, 6>, kMaxTracks> tracks{};
    std::array<uint32_t, kMaxTracks> trackColours{};
    uint32_t toggleRequest = 0;
    uint32_t modeRequest = 0;
    State state = State::kIdle;
    uint32_t hover = 0;

  protected:
    Radar(SlgWorld* owner, ActorSpawnRecord* record);
    friend class SlgActor;

  private:
    void Enter(State to);
    void RunIdle();
    void EndOpening();
    void EndClosingFade();
    void EndClosing();
    void SetDigitAlpha();
    void MoveRangeDigits();
    void* OpenImage(int index, int show);
    void Close(void*& object);
    void MoveTab(float x, float y);
    // A point of the radar's layout in client pixels, by the layout in use.
    [[nodiscard]] float ClientX(float x) const;
    [[nodiscard]] float ClientY(float y) const;
    [[nodiscard]] float TargetX() const { return largeScreen != 0 ? 409.0f : 517.0f; }
    [[nodiscard]] float Top() const { return largeScreen != 0 ? 38.0f : 41.0f; }
};

}  // namespace kivo::game

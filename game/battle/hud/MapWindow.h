// MapWindow: the full-stage map opened by the map order or by unit code - a dark square, a turned
// marker for every living unit (a snapshot taken when it opens), the stage's nine text lines and
// a close button. While open it holds the HUD focus, world time stands still and the radar dims
// by its fade. One per stage, kept in the world's map-window slot.
//
// Markers sit at (170 + x / (W >> 1) * 145, 245 - z / (D >> 1) * 145) in base coordinates for a
// field of W by D; there are 512 marker slots and units beyond them get no marker.
#pragma once

#include <array>
#include <cstdint>

#include "engine/base/memory/CMem.h"
#include "game/battle/actors/SlgActor.h"

namespace kivo::game {

struct MapMarkerPoint {
    int32_t x, y;
};
// Where a unit at world (x, z) is marked for a field of width w by depth d (0 extents: centre).
[[nodiscard]] MapMarkerPoint MapMarkerAt(float x, float z, uint32_t w, uint32_t d);
// The marker's turn in the screen plane, radians clockwise from straight up, for a heading
// (forward x, forward z); straight down the map is a half turn.
[[nodiscard]] float MapMarkerTurn(float forwardX, float forwardZ);

class MapWindow : public SlgActor {
  public:
    static constexpr uint8_t kKind = 4;
    static constexpr uint32_t kMarkers = 512;

    static MapWindow* Create(SlgWorld* world);
    ~MapWindow() override;

    // Opens the window; 0 and no change during the ending.
    uint32_t Open();
    void PointButton();
    // Enter: closes when the close button's hover look shows; returns whether it shows.
    uint32_t Confirm();
    void OnLButtonUp(const InputPoint*) override { clicked = 1; }
    void OnCancel() override { closeRequest = 1; }
    void Update(float dt) override;
    void Render() override {}

    void* frame = nullptr;
    void* closeButton = nullptr;
    void* closeHover = nullptr;
    std::array<void*, 9> texts{};
    std::array<void*, kMarkers> markers{};
    // Where each marker was placed (base coordinates) and how many slots are used.
    std::array<MapMarkerPoint, kMarkers> markerPoints{};
    uint32_t markerCount = 0;
    void* mapFill = nullptr;
    uint32_t hoverClose = 0;
    uint32_t clicked = 0;
    float closeTimer = 0.0f;
    uint32_t open = 0;
    uint32_t focusRequest = 0;
    float fade = 0.0f;
    uint32_t fadingIn = 1;
    uint32_t closeRequest = 0;
    int32_t warpX = 0, warpY = 0;
    uint32_t warpPending = 0;
    // frame, close, close hover, markers: small craft, group 5, group 6, large craft and group
    // 7, group 8.
    std::array<CMem, 8> images;

  protected:
    MapWindow(SlgWorld* owner, ActorSpawnRecord* record);
    friend class SlgActor;

  private:
    void CloseObject(void*& object);
    void CloseContents();
};

// The fade of the open machine info or map window (the radar draws with 1 - it); 0 with none.
[[nodiscard]] float OpenWindowFade(const SlgWorld& world);

}  // namespace kivo::game

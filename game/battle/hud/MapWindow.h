// MapWindow: the full-stage map opened by the map order or by unit code - a dark square, a turned
// marker for every living unit (a snapshot taken when it opens), the stage's nine text lines and
// a close button. While open it holds the HUD focus, world time stands still, the looping battle
// sounds fade out and the radar dims by its fade. One per stage, kept in the world's map-window
// slot.
//
// Markers sit at (170 + x / (W >> 1) * 145, 245 - z / (D >> 1) * 145) in base coordinates for a
// field of W by D; there are 512 marker slots and units beyond them get no marker. The stage's
// map geometry (the footprint triangles, the wall outlines and the goal area's outline) is built
// once, at construction, from the world's field meshes, and shows while the window is open.
#pragma once

#include <array>
#include <cstdint>

#include "engine/base/memory/CMem.h"
#include "game/battle/actors/SlgActor.h"

class CGMan;

namespace kivo::game {

struct MapMarkerPoint {
    int32_t x, y;
};
// Where a unit at world (x, z) is marked for a field of width w by depth d (0 extents: centre).
[[nodiscard]] MapMarkerPoint MapMarkerAt(float x, float z, uint32_t w, uint32_t d);
struct MapPoint {
    float x, y;
};
// Where the map geometry puts world (x, z): (174 + x / (W * 0.5) * 145, 249 - z / (D * 0.5) *
// 145) in base coordinates; a 0 extent keeps that axis on the centre.
[[nodiscard]] MapPoint MapGeometryAt(float x, float z, uint32_t w, uint32_t d);
// The marker's turn about the screen normal, in radians, for a heading (forward x, forward z): the
// rotation that takes (0, 1, 0) onto (forward x, -forward z, 0), and a half turn when there is
// none (the heading (0, -1, 0) of a unit facing +z). A zero heading is not turned.
[[nodiscard]] float MapMarkerTurn(float forwardX, float forwardZ);

class MapWindow : public SlgActor {
  public:
    static constexpr uint8_t kKind = 4;
    static constexpr uint32_t kMarkers = 512;
    // Draw priorities of the dark square, the footprint, the walls and the goal area; markers
    // and texts lie above them.
    static constexpr unsigned long kFillPriority = 53248;
    static constexpr unsigned long kMeshPriority = 53249;
    static constexpr unsigned long kLinesPriority = 53250;
    static constexpr unsigned long kLines2Priority = 53251;
    static constexpr unsigned long kMarkerPriority = 53252;
    static constexpr unsigned long kTextPriority = kMarkerPriority;
    // The text lines' left edge, right of the map square (base coordinates).
    static constexpr long kTextX = 354;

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
    // The dark square, the footprint triangles, the wall outlines and the goal area's outline;
    // null when the stage has no such geometry.
    void* mapFill = nullptr;
    void* mapMesh = nullptr;
    void* mapLines = nullptr;
    void* mapLines2 = nullptr;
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
    void BuildGeometry();
    // The nine stage text lines, hidden at the origin; Open places and shows them.
    void CreateTexts(CGMan& man);
    [[nodiscard]] std::array<void**, 4> Geometry() { return {&mapFill, &mapMesh, &mapLines, &mapLines2}; }
    void CloseObject(void*& object);
    void CloseContents();
};

// The fade of the open machine info or map window (the radar draws with 1 - it); 0 with none.
[[nodiscard]] float OpenWindowFade(const SlgWorld& world);

}  // namespace kivo::game

// CameraPanel: the mouse controls of the battle view. Buttons switch to the overview camera, step
// the radar range, zoom, step the target nearer or farther and raise the panel request; two pads
// pan and turn the camera while the left button is held on them. The panel folds to a small tab
// (its tab and close button, F7 through the world, the battle demo) with a 0.25 s fade.
//
// Its pictures are the "Console" rows 2 .. 30 of the HUD layout; a missing picture gives an
// absent object that never hovers or fires. One per stage, kept in the world's camera-panel slot.
#pragma once

#include <array>
#include <cstdint>

#include "engine/base/memory/CMem.h"
#include "game/battle/actors/SlgActor.h"
#include "game/battle/hud/HudInput.h"

namespace kivo::game {

class CameraPanel : public SlgActor {
  public:
    static constexpr uint8_t kKind = 10;
    static constexpr int kFirstRow = 2, kLastRow = 30;
    static constexpr float kFoldSeconds = 0.25f;

    static CameraPanel* Create(SlgWorld* world);
    ~CameraPanel() override;

    // Unfold (Open) or fold (Close) at the next update; withSound 0 keeps that toggle silent.
    void Open(uint32_t withSound);
    void Close(uint32_t withSound);
    // The world's mouse dispatch. Down never takes the press; Up takes it over the panel or at
    // the end of a drag; Drag takes the motion while a pad drag runs.
    uint32_t OnLButtonDown(const InputPoint& point);
    uint32_t OnLButtonUp(const InputPoint& point);
    uint32_t OnDrag(const InputPoint& point);

    void Update(float dt) override;
    void Render() override {}

    // The object of a "Console" row (2 .. 30); null when absent or closed.
    [[nodiscard]] void* Row(int row) const { return objects[row - kFirstRow]; }

    std::array<CMem, kLastRow - kFirstRow + 1> images;
    std::array<void*, kLastRow - kFirstRow + 1> objects{};
    uint32_t unfolded = 1;
    uint32_t clicked = 0;
    uint32_t prevHeld = 0;
    uint32_t pressOff = 0;
    uint32_t prevPressOff = 0;
    // Hover states: overview, radar, zoom-in, zoom-out, nearer, farther, pan pad, turn pad,
    // request.
    std::array<uint32_t, 9> hoverStates{};
    float foldTimer = 0.0f;
    uint32_t panIdleLook = 1;
    uint32_t held = 0;
    uint32_t dragging = 0;
    uint32_t releaseRequest = 0;
    uint32_t moved = 0;
    uint32_t toggleRequest = 0;
    InputPoint pressPoint{0, 0};
    InputPoint dragDelta{0, 0};
    uint32_t soundOnToggle = 1;
    void* pressedObject = nullptr;
    void* releasedObject = nullptr;
    uint32_t hoverAny = 0;

  protected:
    CameraPanel(SlgWorld* owner, ActorSpawnRecord* record);
    friend class SlgActor;

  private:
    void OpenRow(int row, int show);
    void CloseRow(int row);
    void ShowRow(int row, bool show);
    [[nodiscard]] bool IsRow(void* object, std::initializer_list<int> rows) const;
    [[nodiscard]] uint32_t IdleWanted() const;
    void Unfold(bool overTab);
    void Fold();
    void RunButtons(void* under);
    void RunPads(void* under);
    void ClearWorldClick();
};

// The camera panel's and the radar's share of the world's mouse handlers (before the other
// fixed HUD pieces); true when one of them took the event.
bool OfferPanelMouse(SlgWorld& world, const InputPoint& point, HudMouse event);

}  // namespace kivo::game

// MachineInfoWindow: the data sheet of one unit - frame, the machine's two pictures and the
// pilot's two portraits, class emblem, seven rating grades, health and energy numbers, charge
// percentage and the eight weapon slots' grades - with buttons that step to the next or previous
// living unit by id (wrapping) and a close button. Undisclosed data shows dashes. While open it
// holds the HUD focus, world time stands still, the looping battle sounds fade out and the radar
// dims by its fade. One per stage, kept in the world's machine-info slot; unit code opens it
// with Show.
//
// Glyph g is "MachineInfo" row 20 + g: 0 .. 9 the white digits, 10 .. 19 the charge digits,
// 20 .. 28 weapon icons (28 a blank), 29 a dash, 30 the percent sign.
#pragma once

#include <array>
#include <cstdint>

#include "engine/base/memory/CMem.h"
#include "game/battle/actors/SlgActor.h"

namespace kivo::game {

class SlgUnit;

constexpr int kGlyphBlank = 28, kGlyphDash = 29, kGlyphPercent = 30;

// Five glyphs of a number (ten-thousands first); leading zeros become blanks, at most four.
[[nodiscard]] std::array<int, 5> MachineNumberGlyphs(uint32_t value);
// Colour of the current-value digits: health red below 1/4, yellow below 1/2; energy red below
// 1/1000, yellow below 1/4; white otherwise and for a maximum of 0.
[[nodiscard]] uint32_t MachineHealthColour(uint32_t current, uint32_t maximum);
[[nodiscard]] uint32_t MachineEnergyColour(uint32_t current, uint32_t maximum);
// Grade 0 .. 4 of value v for base b and step w (a step of 0 gives grade 4 at or above b).
[[nodiscard]] int MachineGrade(float v, float base, float step);
[[nodiscard]] std::array<int, 2> MachineGradeGlyphs(int grade);
// Hundreds, tens, ones and percent; not applicable: blank, dash, blank, blank.
[[nodiscard]] std::array<int, 4> MachineChargeGlyphs(uint32_t charge, bool applicable);
// The two icons of a weapon slot record: glyph 20 + a for a = the low 4 bits of its third byte
// (0 .. 5), then by b = the low 4 bits of its first byte (0 .. 8) glyph 28, 26, 27, 20 .. 25.
// Values out of those ranges show a blank; undisclosed data shows a dash and a blank.
[[nodiscard]] std::array<int, 2> MachineWeaponGlyphs(uint32_t slot, bool undisclosed);
// The "MachineInfo" row of the class emblem (100 .. 107), or -1 for none. Class 0x20 picks by
// the stage's selector B (row 27 of its "STAGE" section), other unlisted classes by its flag A
// (row 25).
[[nodiscard]] int MachineEmblemRow(uint16_t classWord, uint32_t selectorA, int32_t selectorB);

class MachineInfoWindow : public SlgActor {
  public:
    static constexpr uint8_t kKind = 4;

    static MachineInfoWindow* Create(SlgWorld* world);
    ~MachineInfoWindow() override;

    // Opens the window for a unit (refresh 0) or replaces its contents (refresh 1); 0 during the
    // ending or for a handle that names nothing.
    uint32_t Show(const SlgHandle& unit, uint32_t refresh);
    void PointNextButton();
    void PointPrevButton();
    void Confirm();
    void OnLButtonUp(const InputPoint*) override { clicked = 1; }
    void OnCancel() override { closeRequest = 1; }
    void Update(float dt) override;
    void Render() override {}

    // The living unit after (forward) or before the shown one by id, wrapping; null for none.
    [[nodiscard]] SlgUnit* StepUnit(bool forward) const;

    enum Image { kFrame, kClose, kCloseHover, kNext, kNextHover, kPrev, kPrevHover };
    std::array<CMem, 7> images;
    std::array<CMem, 8> emblems;   // rows 100 .. 107
    std::array<CMem, 31> glyphs;   // rows 20 .. 50
    void* frame = nullptr;
    void* closeButton = nullptr;
    void* closeHover = nullptr;
    void* emblem = nullptr;
    // The machine's two pictures, then the pilot's two portraits; absent without a path.
    std::array<void*, 4> pictures{};
    std::array<void*, 14> gradeGlyphs{};
    std::array<void*, 4> chargeGlyphs{};
    std::array<void*, 16> weaponIcons{};
    std::array<void*, 20> numberDigits{};
    void* nextButton = nullptr;
    void* nextHover = nullptr;
    void* prevButton = nullptr;
    void* prevHover = nullptr;
    // The glyph number and colour each digit object shows (-1: none), for the sheet's readers.
    std::array<int, 20> digitGlyphs{};
    std::array<uint32_t, 20> digitColours{};
    std::array<int, 16> weaponGlyphs{};
    int emblemRow = -1;
    SlgHandle unitHandle;
    uint32_t hoverClose = 0, hoverNext = 0, hoverPrev = 0;
    uint32_t clicked = 0;
    float closeTimer = 0.0f;
    uint32_t open = 0;
    uint32_t focusRequest = 0;
    float fade = 0.0f;
    uint32_t fadingIn = 1;
    uint32_t closeRequest = 0, nextRequest = 0, prevRequest = 0;
    int32_t warpX = 0, warpY = 0;
    uint32_t warpPending = 0;

  protected:
    MachineInfoWindow(SlgWorld* owner, ActorSpawnRecord* record);
    friend class SlgActor;

  private:
    void* Glyph(int g, long x, long y);
    void CloseObject(void*& object);
    void CloseUnitObjects();
    void CloseAll();
    void ShowNumbers(const SlgUnit& unit);
    void PointAt(void* button);
};

}  // namespace kivo::game

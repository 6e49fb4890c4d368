/*
 * Turns one unit's figures into rows of small picture objects and runs the window that holds them.
 * The free functions map numbers to glyph indices and colours, and Show feeds them the unit's
 * fields and opens an object for each result. Buttons, keys and clicks just set flags, which
 * Update reads once a frame to step to another unit or start closing. Images are loaded into
 * memory once, in the constructor, so opening or stepping creates objects from those buffers. The
 * unit is held by handle and looked up again each frame, because it may disappear while the window
 * is open.
 */
#include "game/battle/hud/MachineInfoWindow.h"

#include <cstdlib>
#include <strings.h>

#include "engine/base/archive/FileAccess.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "game/battle/hud/HudPorts.h"
#include "game/battle/hud/HudUtil.h"
#include "game/battle/stage/SpecialParams.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/SlgWorld.h"
#include "game/screens/SlgScreenScale.h"
#include "platform/win32/WinUser.h"

namespace kivo::game {
namespace {

constexpr uint32_t kWhite = 0xffffffffu, kYellow = 0xffffff00u, kRed = 0xffff0000u;
constexpr unsigned long kInfoAppearMs = 500;
// Outlasts the 200 ms fade-out that Update starts, so the objects have faded before shutDown
// closes them.
constexpr float kInfoCloseSeconds = 0.6f;
constexpr uint32_t kFocusAllButMove = 510;
// Rating positions (base coordinates); the second glyph sits 16 to the right.
constexpr long kRatingXY[7][2] = {{367, 356}, {540, 356}, {367, 380}, {540, 380},
                                  {367, 404}, {540, 404}, {540, 332}};
constexpr int kSecondIcon[9] = {28, 26, 27, 20, 21, 22, 23, 24, 25};

// Both tests must pass: a unit with hit points left but a negative lifeValue does not count as
// living.
bool UnitAlive(const SlgUnit* u) { return u != nullptr && u->hitPoints > 0 && u->lifeValue >= 0.0f; }

}  // namespace

// Values above 99999 are clamped so that five places suffice. 1205 gives blank, 1, 2, 0, 5, and 0
// gives four blanks and a 0.
std::array<int, 5> MachineNumberGlyphs(uint32_t value) {
    std::array<int, 5> out{};
    uint32_t v = value > 99999 ? 99999 : value;
    // Filled from the right, since the remainder by 10 yields the ones digit first.
    for (int i = 4; i >= 0; --i) {
        out[i] = static_cast<int>(v % 10);
        v /= 10;
    }
    // Stops at the first digit that is not zero, which keeps inner zeros, and before the last
    // place, so that a value of 0 still shows a digit.
    for (int i = 0; i < 4 && out[i] == 0; ++i) out[i] = kGlyphBlank;
    return out;
}

// The limits belong to the better colour: of a maximum of 100, 24 is red, 25 is yellow and 50 is
// white. A maximum of 0 returns early to avoid the division.
uint32_t MachineHealthColour(uint32_t current, uint32_t maximum) {
    if (maximum == 0) return kWhite;
    const float share = static_cast<float>(current) / static_cast<float>(maximum);
    return share < 0.25f ? kRed : share < 0.5f ? kYellow : kWhite;
}

uint32_t MachineEnergyColour(uint32_t current, uint32_t maximum) {
    if (maximum == 0) return kWhite;
    const float share = static_cast<float>(current) / static_cast<float>(maximum);
    return share < 0.001f ? kRed : share < 0.25f ? kYellow : kWhite;
}

// Counts the whole steps v lies above base, held to 0 .. 4. With base 100 and step 50, 220 gives q
// = 2.4 and grade 2, 300 gives grade 4, and anything below 150 gives 0. A negative step turns the
// scale round, so smaller values grade higher.
int MachineGrade(float v, float base, float step) {
    if (step == 0.0f) return v >= base ? 4 : 0;
    const float q = (v - base) / step;
    return q < 1.0f ? 0 : q < 2.0f ? 1 : q < 3.0f ? 2 : q < 4.0f ? 3 : 4;
}

// Grade 2 is the middle, a blank and the charge digit 0. Lower grades take glyph 27 and higher
// ones glyph 26, followed by the distance from the middle: grade 0 is 27 and a 2, grade 3 is 26
// and a 1. Grades out of range are clamped before they index the table.
std::array<int, 2> MachineGradeGlyphs(int grade) {
    static constexpr std::array<int, 2> kPairs[5] = {{27, 12}, {27, 11}, {28, 10}, {26, 11},
                                                     {26, 12}};
    return kPairs[grade < 0 ? 0 : grade > 4 ? 4 : grade];
}

// Charge digit d is glyph 10 + d, so 45 becomes blank, 14, 15 and the percent sign. Values above
// 999 are clamped, because a fourth digit would run past glyph 19.
std::array<int, 4> MachineChargeGlyphs(uint32_t charge, bool applicable) {
    if (!applicable) return {kGlyphBlank, kGlyphDash, kGlyphBlank, kGlyphBlank};
    const uint32_t c = charge > 999 ? 999 : charge;
    std::array<int, 4> out{static_cast<int>(10 + c / 100), static_cast<int>(10 + c / 10 % 10),
                           static_cast<int>(10 + c % 10), kGlyphPercent};
    // Blanking goes by the size of the value, not by the digit, so the middle 0 of 105 stays and a
    // charge of 0 still shows one 0.
    if (c < 100) out[0] = kGlyphBlank;
    if (c < 10) out[1] = kGlyphBlank;
    return out;
}

// For slot 0x00030002, a is 3 and gives glyph 23, and b is 2 and gives kSecondIcon[2], glyph 27.
// The other bits of the record are ignored here.
std::array<int, 2> MachineWeaponGlyphs(uint32_t slot, bool undisclosed) {
    if (undisclosed) return {kGlyphDash, kGlyphBlank};
    const uint32_t a = slot >> 16 & 0xFu, b = slot & 0xFu;
    return {a <= 5 ? static_cast<int>(20 + a) : kGlyphBlank, b <= 8 ? kSecondIcon[b] : kGlyphBlank};
}

// The -1 can come from class 0x20 alone, when selectorB is outside 0 .. 2; callers must test for
// it before they index the emblems.
int MachineEmblemRow(uint16_t classWord, uint32_t selectorA, int32_t selectorB) {
    switch (classWord) {
        case 0x10: return 100;
        case 0x11: return 101;
        case 0x35: return 103;
        case 0x20: return selectorB == 0 ? 106 : selectorB == 1 ? 102 : selectorB == 2 ? 107 : -1;
        default: return selectorA == 0 ? 104 : 105;
    }
}

MachineInfoWindow* MachineInfoWindow::Create(SlgWorld* world) {
    ActorSpawnRecord record;
    return CreateRegistered<MachineInfoWindow>(world, &record);
}

MachineInfoWindow::MachineInfoWindow(SlgWorld* owner, ActorSpawnRecord* record)
    : SlgActor(owner, kKind, record, 1, 0) {
    // In the order of the Image enum, which indexes the buffers: changing one without the other
    // would swap the pictures.
    const int rows[7] = {2, 3, 4, 10, 11, 12, 13};
    for (int i = 0; i < 7; ++i) {
        // A row without a path is skipped. Show and Glyph check a buffer's size before they open
        // an object from it, so a gap costs one picture and not the window.
        if (const char* p = HudPath(*world, "MachineInfo", rows[i]); p[0] != '\0') {
            (void)LoadToCMem(p, &images[i]);
        }
    }
    for (int i = 0; i < 8; ++i) {
        if (const char* p = HudPath(*world, "MachineInfo", 100 + i); p[0] != '\0') {
            (void)LoadToCMem(p, &emblems[i]);
        }
    }
    for (int g = 0; g < 31; ++g) {
        if (const char* p = HudPath(*world, "MachineInfo", 20 + g); p[0] != '\0') {
            (void)LoadToCMem(p, &glyphs[g]);
        }
    }
    // Glyph 0 is a real digit, so "nothing shown" has to be -1 and the arrays' zero start will not
    // do.
    digitGlyphs.fill(-1);
    weaponGlyphs.fill(-1);
    fadingIn = 1;
}

MachineInfoWindow::~MachineInfoWindow() { CloseAll(); }

// Nulls the caller's own pointer even when there was nothing to close, so closing twice is
// harmless and no stale handle remains in a member.
void MachineInfoWindow::CloseObject(void*& object) {
    if (Present(object) && world->cgman != nullptr) world->cgman->CloseGObj(object);
    object = nullptr;
}

// Closes what depends on the shown unit and resets the records that mirror it. The frame and
// buttons are left alone, so that stepping to another unit does not make them fade in again.
void MachineInfoWindow::CloseUnitObjects() {
    CloseObject(emblem);
    for (void*& o : pictures) CloseObject(o);
    for (void*& o : gradeGlyphs) CloseObject(o);
    for (void*& o : chargeGlyphs) CloseObject(o);
    for (void*& o : weaponIcons) CloseObject(o);
    for (void*& o : numberDigits) CloseObject(o);
    digitGlyphs.fill(-1);
    digitColours.fill(0);
    weaponGlyphs.fill(-1);
    emblemRow = -1;
}

void MachineInfoWindow::CloseAll() {
    // The list holds the members' addresses, because CloseObject must null the members and not
    // copies of them.
    for (void** o : {&frame, &closeButton, &closeHover, &nextButton, &nextHover, &prevButton,
                     &prevHover}) {
        CloseObject(*o);
    }
    CloseUnitObjects();
}

// Returns null for an index outside 0 .. 30, an empty buffer or a failed open. Callers store that
// null as it is, since closing, tinting and fading out each test for it.
void* MachineInfoWindow::Glyph(int g, long x, long y) {
    CGMan* man = world->cgman;
    if (man == nullptr || g < 0 || g > 30 || glyphs[g].GetSize() == 0) return nullptr;
    void* o = man->OpenGObjFromCMem("glyph", glyphs[g], 1);
    if (!Present(o)) return nullptr;
    man->Move(o, x, y, 0);
    man->SetEffect(o, GOBJ_EFFECT_FADEIN, kInfoAppearMs, 0, 0);
    return o;
}

// With refresh 0 the whole window is rebuilt and its fade starts from 0; with refresh 1 the frame,
// the buttons and the current fade stay and the unit's contents are replaced. Being refused during
// the ending leaves the window as it was.
uint32_t MachineInfoWindow::Show(const SlgHandle& unitRef, uint32_t refresh) {
    if (world->ending != 0 || world->releasing != 0) return 0;
    CGMan* man = world->cgman;
    // The window may already be open or fading out. Its old objects are closed first, since the
    // new handles overwrite the members.
    if (refresh == 0) {
        for (void** o : {&frame, &closeButton, &closeHover, &nextButton, &nextHover, &prevButton,
                         &prevHover}) {
            CloseObject(*o);
        }
    }
    CloseUnitObjects();
    // Set before the lookup, so after a handle that names nothing an already open window is shut
    // by the next Update.
    unitHandle = unitRef;
    SlgUnit* unit = AsUnit(world->GetObject(unitHandle));
    if (unit == nullptr) return 0;
    // Hover images are opened hidden and without a fade; Update shows them when the pointer
    // arrives.
    auto openImage = [&](Image i, int show, bool appear) -> void* {
        if (man == nullptr || images[i].GetSize() == 0) return nullptr;
        void* o = man->OpenGObjFromCMem("machineinfo", images[i], show);
        if (!Present(o)) return nullptr;
        if (appear) man->SetEffect(o, GOBJ_EFFECT_FADEIN, kInfoAppearMs, 0, 0);
        return o;
    };
    if (refresh == 0) {
        frame = openImage(kFrame, 1, true);
        closeButton = openImage(kClose, 1, true);
        closeHover = openImage(kCloseHover, 0, false);
    }
    // A picture carries its own place; a missing or "NULL" path leaves it absent.
    auto openPicture = [&](int i) {
        const char* path = unit->sheetPictures[i].s;
        if (man == nullptr || path[0] == '\0' || strcasecmp(path, "NULL") == 0) return;
        void* o = man->OpenGObj(path, 1);
        if (!Present(o)) return;
        man->SetEffect(o, GOBJ_EFFECT_FADEIN, kInfoAppearMs, 0, 0);
        pictures[i] = o;
    };
    openPicture(0);
    openPicture(1);
    emblemRow = MachineEmblemRow(unit->classWord, world->stage.infoFlagA, world->stage.infoValue);
    // The test for 100 keeps a row of -1 from becoming an index. Row 103, for example, uses
    // emblems[3].
    if (man != nullptr && emblemRow >= 100 && emblems[emblemRow - 100].GetSize() != 0) {
        emblem = man->OpenGObjFromCMem("emblem", emblems[emblemRow - 100], 1);
        if (Present(emblem)) {
            man->SetEffect(emblem, GOBJ_EFFECT_FADEIN, kInfoAppearMs, 0, 0);
        } else {
            emblem = nullptr;
        }
    }
    // Ratings and charge exist for the fighter classes only.
    const bool fighter = (unit->typeCode & 0xF000u) == 0x1000u;
    // Narrower than fighter: the code must be 0x10xx with its low six bits in 1 .. 32. So 0x1005
    // passes, while 0x1000 and 0x1105 do not, though both count as fighters.
    const bool rated0 = (unit->typeCode >> 8) == 0x10 && (unit->typeCode & 63u) >= 1 &&
                        (unit->typeCode & 63u) <= 32;
    const SpecialParams* params = world->specialParams;
    const UnitTuning& t = unit->tuning;
    // The index s ties this list to kRatingXY and to the base and step rows, so the order must
    // match in each. The first value is the mean of two attack figures and the last the mean of
    // three factors.
    const float values[7] = {(t.attackValue + t.attackValueFull) / 2.0f, t.cruiseSpeed,
                             t.turnRate, t.acceleration, t.attackRangeMax, t.defence,
                             (t.defenceFactor + t.defenceFactorFull + t.lowHealthFactor) / 3.0f};
    for (int s = 0; s < 7; ++s) {
        const bool applicable = s == 0 ? rated0 : fighter;
        std::array<int, 2> pair{kGlyphDash, kGlyphBlank};
        if (applicable) {
            // Without a parameter block base and step are both 0, and MachineGrade then gives 4 to
            // a value of 0 or more.
            const float base = params != nullptr ? params->values10[s] : 0.0f;
            const float step = params != nullptr ? params->values20[s] : 0.0f;
            pair = MachineGradeGlyphs(MachineGrade(values[s], base, step));
        }
        gradeGlyphs[s * 2] = Glyph(pair[0], kRatingXY[s][0], kRatingXY[s][1]);
        gradeGlyphs[s * 2 + 1] = Glyph(pair[1], kRatingXY[s][0] + 16, kRatingXY[s][1]);
    }
    // The stored charge is in hundredths of a percent and the division drops the rest: 4550 shows
    // as 45.
    const auto charge = MachineChargeGlyphs(unit->chargeValue / 100, rated0);
    for (int k = 0; k < 3; ++k) chargeGlyphs[k] = Glyph(charge[k], 355 + 10 * k, 333);
    chargeGlyphs[3] = Glyph(charge[3], 381, 332);
    openPicture(2);
    openPicture(3);
    for (uint32_t k = 0; k < 8; ++k) {
        // Two columns of four rows: slot 5 lands at x = 549, y = 88 + 24 = 112, with its second
        // icon 16 to the right.
        const long x = k < 4 ? 376 : 549, y = 88 + 24 * static_cast<long>(k % 4);
        const auto icons = MachineWeaponGlyphs(unit->weaponSlots[k], unit->undisclosed != 0);
        weaponGlyphs[k * 2] = icons[0];
        weaponGlyphs[k * 2 + 1] = icons[1];
        weaponIcons[k * 2] = Glyph(icons[0], x, y);
        weaponIcons[k * 2 + 1] = Glyph(icons[1], x + 16, y);
    }
    ShowNumbers(*unit);
    if (refresh == 0) {
        nextButton = openImage(kNext, 1, true);
        nextHover = openImage(kNextHover, 0, false);
        prevButton = openImage(kPrev, 1, true);
        prevHover = openImage(kPrevHover, 0, false);
        if (man != nullptr) {
            for (void* button : {closeButton, closeHover, nextButton, nextHover, prevButton, prevHover})
                RaiseAbove(*man, button, frame);
        }
    }
    open = 1;
    // OpenWindowFade tests this flag before it reads the window's fade.
    world->machineInfoOpen = 1;
    hoverClose = hoverNext = hoverPrev = 0;
    clicked = 0;
    // Also cancels a close in progress, so a window reopened while fading out stays open.
    closeTimer = 0.0f;
    focusRequest = 1;
    if (refresh == 0) fade = 0.0f;
    fadingIn = 1;
    closeRequest = nextRequest = prevRequest = 0;
    warpPending = 0;
    HudFadeLoopsForWindows(*world);
    return 1;
}

void MachineInfoWindow::ShowNumbers(const SlgUnit& unit) {
    const bool energyKnown = (unit.typeCode & 0xF000u) == 0x1000u;
    const bool healthKnown = unit.undisclosed == 0;
    // Without a stored maximum the current energy stands in for it, which makes the share 1 and
    // the digits white.
    const uint32_t energyMax = unit.secondGaugeMax != 0 ? unit.secondGaugeMax : unit.energy;
    const uint32_t values[4] = {unit.hitPoints, unit.maxHitPoints, unit.energy, energyMax};
    const long xs[4] = {423, 515, 423, 515}, ys[4] = {190, 190, 218, 218};
    for (int n = 0; n < 4; ++n) {
        std::array<int, 5> g = MachineNumberGlyphs(values[n]);
        const bool known = n < 2 ? healthKnown : energyKnown;
        // One dash in the middle place stands for a hidden number. Health hides by the undisclosed
        // flag, energy by the type code, so one can show without the other.
        if (!known) g = {kGlyphBlank, kGlyphBlank, kGlyphDash, kGlyphBlank, kGlyphBlank};
        uint32_t tint = kWhite;
        if (n == 0 && healthKnown) tint = MachineHealthColour(values[0], values[1]);
        if (n == 2 && energyKnown) tint = MachineEnergyColour(values[2], values[3]);
        for (int k = 0; k < 5; ++k) {
            void* o = Glyph(g[k], xs[n] + 13 * k, ys[n]);
            // The glyph number and tint are recorded even if no object could be opened, so they
            // tell what the place should show.
            numberDigits[n * 5 + k] = o;
            digitGlyphs[n * 5 + k] = g[k];
            digitColours[n * 5 + k] = tint;
            if (Present(o) && world->cgman != nullptr) world->cgman->SetDiffuseColor(o, tint);
        }
    }
}

// One pass finds two candidates: the nearest id beyond the shown one, and the far end of the range
// to wrap to. With ids 3, 7 and 9 and 9 shown, forward finds nothing above 9 and returns 3. A sole
// living unit returns itself, and if the shown unit is gone the search starts from id 0.
SlgUnit* MachineInfoWindow::StepUnit(bool forward) const {
    const SlgUnit* shown = AsUnit(world->GetObject(unitHandle));
    const uint32_t id = shown != nullptr ? shown->unitId : 0;
    SlgUnit* best = nullptr;
    SlgUnit* wrap = nullptr;
    // Ends at the first object of kind 128 or above, so units of kind 0x80 .. 0x8F, which the map
    // can mark, are not offered here.
    for (SlgObject* walk = world->GetObject(world->FindFirstObject(4));
         walk != nullptr && walk != ChainEnd() && walk->kind < 128; walk = walk->next) {
        SlgUnit* u = AsUnit(walk);
        if (!UnitAlive(u)) continue;
        if (forward) {
            if (u->unitId > id && (best == nullptr || u->unitId < best->unitId)) best = u;
            if (u->unitId != 0 && (wrap == nullptr || u->unitId < wrap->unitId)) wrap = u;
        } else {
            if (u->unitId < id && (best == nullptr || u->unitId > best->unitId)) best = u;
            if (u->unitId != 0xFFFF && (wrap == nullptr || u->unitId > wrap->unitId)) wrap = u;
        }
    }
    return best != nullptr ? best : wrap;
}

// Sets a target for Update to move the cursor to, 65% across and down the button, scaled from base
// to window coordinates. A button from 100 to 140 at a scale of 1.5 gives (100 + 26) * 1.5 = 189.
// If the rectangle cannot be read, an earlier target stands.
void MachineInfoWindow::PointAt(void* button) {
    RECT r{};
    if (!Present(button) || world->cgman == nullptr || world->cgman->GetRect(button, &r, 0) == 0) {
        return;
    }
    const float w = static_cast<float>(r.right - r.left), h = static_cast<float>(r.bottom - r.top);
    warpX = static_cast<int32_t>((static_cast<float>(r.left) + 0.65f * w) * scaleX);
    warpY = static_cast<int32_t>((static_cast<float>(r.top) + 0.65f * h) * scaleY);
    warpPending = 1;
}

// Goes round previous, next, close and back to previous; PointPrevButton goes the opposite way.
// With no button under the pointer this starts at previous and the other at close.
void MachineInfoWindow::PointNextButton() {
    if (hoverPrev != 0) {
        PointAt(nextButton);
    } else if (hoverNext != 0) {
        PointAt(closeButton);
    } else {
        PointAt(prevButton);
    }
}

void MachineInfoWindow::PointPrevButton() {
    if (hoverNext != 0) {
        PointAt(prevButton);
    } else if (hoverClose != 0) {
        PointAt(nextButton);
    } else {
        PointAt(closeButton);
    }
}

// Leaves requests for Update, which honours them without a click. Nothing happens unless the
// pointer is on a button.
void MachineInfoWindow::Confirm() {
    if (hoverClose != 0) closeRequest = 1;
    if (hoverNext != 0) nextRequest = 1;
    if (hoverPrev != 0) prevRequest = 1;
}

void MachineInfoWindow::Update(float dt) {
    if (open == 0) {
        SlgActor::Update(dt);
        return;
    }
    if (world->playerUnitId != -1) {
        world->ShowCursor(1);
        world->menuDriven = 0;
        world->inputLocked = 0;
    }
    // Ends the window at once, with no fade. It serves both the vanished unit and the end of a
    // normal close, and clears the open flags before the battle loops are told to adjust.
    auto shutDown = [&] {
        CloseAll();
        world->ReleaseHudFocus(handle.index, handle.serial);
        hoverClose = hoverNext = hoverPrev = clicked = 0;
        closeTimer = 0.0f;
        open = 0;
        world->machineInfoOpen = 0;
        unitHandle = SlgHandle{};
        HudFadeLoopsForWindows(*world);
    };
    if (world->GetObject(unitHandle) == nullptr) {
        shutDown();
        SlgActor::Update(dt);
        return;
    }
    // Moves the cursor a quarter of the remaining way each frame: 100 pixels off becomes 75. The
    // integer quarter of a distance under 4 is 0, so the move has to count as done below 5 or it
    // would never end. The target is in client coordinates, hence the conversion both ways.
    if (warpPending != 0 && world->hostRecord.window != nullptr) {
        POINT p{};
        GetCursorPos(&p);
        ScreenToClient(world->hostRecord.window, &p);
        p.x += (warpX - p.x) / 4;
        p.y += (warpY - p.y) / 4;
        if (std::abs(warpX - p.x) < 5 && std::abs(warpY - p.y) < 5) warpPending = 0;
        ClientToScreen(world->hostRecord.window, &p);
        SetCursorPos(p.x, p.y);
    }
    // Rises over one second and falls over half a second. It runs ahead of the closing branch
    // below, so the fade still drops while the window closes.
    if (fadingIn != 0) {
        fade = fade + dt > 1.0f ? 1.0f : fade + dt;
    } else {
        fade = fade - 2.0f * dt < 0.0f ? 0.0f : fade - 2.0f * dt;
    }
    if (focusRequest != 0) {
        world->SetHudFocus(handle.index, handle.serial, kFocusAllButMove);
        focusRequest = 0;
    }
    // A timer above 0 is itself the "closing" state. Returning here keeps clicks, hovers and
    // requests from acting on objects that are fading out.
    if (closeTimer >= 0.001f) {
        closeTimer += dt;
        if (closeTimer > kInfoCloseSeconds) shutDown();
        SlgActor::Update(dt);
        return;
    }
    void* under = HudObjectUnderPointer(*world);
    CGMan* man = world->cgman;
    struct Pair {
        void* normal;
        void* hover;
        uint32_t* state;
    };
    for (const Pair& p : {Pair{closeButton, closeHover, &hoverClose},
                          Pair{nextButton, nextHover, &hoverNext},
                          Pair{prevButton, prevHover, &hoverPrev}}) {
        // Either picture of the pair counts, because hovering hides the normal one; testing that
        // alone would make the button flicker.
        const uint32_t now = under != nullptr && (under == p.normal || under == p.hover) ? 1 : 0;
        if (now == *p.state) continue;
        *p.state = now;
        if (man != nullptr) {
            if (Present(p.hover)) man->Show(p.hover, static_cast<int>(now));
            if (Present(p.normal)) man->Show(p.normal, now == 0 ? 1 : 0);
        }
        // Drops a click made before the pointer reached the button, which would otherwise press it
        // on arrival.
        clicked = 0;
        if (now != 0) HudPlayEffect(*world, 0);
    }
    // The click is used up here, so the tests for the other two buttons below cannot take it as
    // well. A Show that succeeds also clears their pending requests.
    if ((hoverNext != 0 && clicked != 0) || nextRequest != 0) {
        nextRequest = 0;
        clicked = 0;
        if (SlgUnit* u = StepUnit(true); u != nullptr) (void)Show(u->handle, 1);
        HudPlayEffect(*world, 2);
    }
    if ((hoverPrev != 0 && clicked != 0) || prevRequest != 0) {
        prevRequest = 0;
        clicked = 0;
        if (SlgUnit* u = StepUnit(false); u != nullptr) (void)Show(u->handle, 1);
        HudPlayEffect(*world, 2);
    }
    if ((hoverClose != 0 && clicked != 0) || closeRequest != 0) {
        closeRequest = 0;
        clicked = 0;
        // Just above the 0.001 threshold tested earlier, which starts the closing state from the
        // next frame.
        closeTimer = 0.01f;
        fadingIn = 0;
        if (man != nullptr) {
            auto fadeOut = [&](void* o) {
                // Skips hidden objects, such as the unseen picture of each button pair.
                if (Present(o) && man->IsShow(o) != 0) man->SetEffect(o, GOBJ_EFFECT_FADEOUT, 200, 0, 0);
            };
            for (void* o : {frame, closeButton, closeHover, emblem, nextButton, nextHover,
                            prevButton, prevHover}) {
                fadeOut(o);
            }
            for (void* o : gradeGlyphs) fadeOut(o);
            for (void* o : chargeGlyphs) fadeOut(o);
            for (void* o : weaponIcons) fadeOut(o);
            for (void* o : pictures) fadeOut(o);
            for (void* o : numberDigits) fadeOut(o);
        }
        HudPlayEffect(*world, 2);
    }
    SlgActor::Update(dt);
}

}  // namespace kivo::game

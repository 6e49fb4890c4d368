/*
 * These tests check a unit's data sheet at two levels. The first group calls the pure functions
 * that turn numbers, grades and class words into glyph indices, colours and picture rows. The
 * second opens a real window in a stage world through Show, steps it with Update, and reads back
 * the glyphs, pictures and flags it stored. A window must be registered in the world's
 * machineInfoWindow before orders or arrow keys can reach it. The last tests follow the sound fade
 * that starts when the sheet opens and ends when it shuts.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/graphics2d/manager/CGMan.h"
#include "game/battle/hud/MachineInfoWindow.h"
#include "game/battle/hud/MapWindow.h"
#include "game/battle/sound/BattleSoundManager.h"
#include "tests/game/battle/sound/RecordingSoundOutput.h"
#include "game/screens/SlgScreenScale.h"
#include "tests/game/battle/hud/HudPieceFixture.h"

namespace kivo::game::test {
namespace {

// Colours are 32-bit words with alpha in the top byte, then red, green and blue, so all three are
// fully opaque.
constexpr uint32_t kRed = 0xffff0000u, kYellow = 0xffffff00u, kWhite = 0xffffffffu;

TEST(MachineInfoNumbers, LeadingZerosAreBlanksAndHealthIsColouredByShare) {
    // Glyphs 0 to 9 are the digits themselves and 28 is the blank. The last place is filled even
    // for zero, so 0 gives four blanks and a 0, while the inner zeros of 10203 stay. The health
    // rows sit on both sides of each limit: 249 of 1000 is red, 250 (a quarter) turns yellow, 499
    // is still yellow and 500 (half) turns white.
    const struct {
        uint32_t current, maximum;
        std::array<int, 5> glyphs;
        uint32_t colour;
    } cases[] = {{12, 1000, {28, 28, 28, 1, 2}, kRed},     {249, 1000, {28, 28, 2, 4, 9}, kRed},
                 {250, 1000, {28, 28, 2, 5, 0}, kYellow},  {499, 1000, {28, 28, 4, 9, 9}, kYellow},
                 {500, 1000, {28, 28, 5, 0, 0}, kWhite},   {0, 1000, {28, 28, 28, 28, 0}, kRed},
                 {10203, 20000, {1, 0, 2, 0, 3}, kWhite}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.current) + "/" + std::to_string(c.maximum));
        EXPECT_EQ(MachineNumberGlyphs(c.current), c.glyphs);
        EXPECT_EQ(MachineHealthColour(c.current, c.maximum), c.colour);
    }
    // Energy follows other limits than health: red is seen at 0, a single point is already yellow,
    // and a quarter is white where health would be yellow.
    EXPECT_EQ(MachineEnergyColour(0, 1000), kRed);
    EXPECT_EQ(MachineEnergyColour(1, 1000), kYellow);
    EXPECT_EQ(MachineEnergyColour(250, 1000), kWhite);
}

TEST(MachineInfoSheet, GradesAndChargeGlyphs) {
    EXPECT_EQ(MachineGrade(10.0f, 10.0f, 5.0f), 0);
    EXPECT_EQ(MachineGrade(15.0f, 10.0f, 5.0f), 1);  // exactly base + step
    EXPECT_EQ(MachineGrade(29.9f, 10.0f, 5.0f), 3);
    EXPECT_EQ(MachineGrade(99.0f, 10.0f, 5.0f), 4);
    EXPECT_EQ(MachineGradeGlyphs(1), (std::array<int, 2>{27, 11}));
    EXPECT_EQ(MachineGradeGlyphs(4), (std::array<int, 2>{26, 12}));
    EXPECT_EQ(MachineChargeGlyphs(5, true), (std::array<int, 4>{28, 28, 15, 30}));
    EXPECT_EQ(MachineChargeGlyphs(100, true), (std::array<int, 4>{11, 10, 10, 30}));
    EXPECT_EQ(MachineChargeGlyphs(42, false), (std::array<int, 4>{28, 29, 28, 28}));
}

// The low four bits of the third byte choose the letter as 20 plus the value, and those of the
// lowest byte choose the mark beside it. For 0x20002 that is 22 for the letter and 27 for the
// minus. In 0xF30001 the F is dropped, leaving 3 and so 23. An undisclosed slot gives a dash and a
// blank whatever its grade.
TEST(MachineInfoSheet, WeaponIconsFromTheSlotGrades) {
    const struct {
        uint32_t slot;
        bool undisclosed;
        std::array<int, 2> glyphs;
    } cases[] = {{0x10000, false, {21, 28}},  // A
                 {0x10001, false, {21, 26}},  // A+
                 {0x20002, false, {22, 27}},  // B-
                 {0x30000, false, {23, 28}},  // a missing row reads as C
                 {0x50000, false, {25, 28}},  // E
                 {0x00008, false, {20, 25}},
                 {0x60009, false, {28, 28}},  // beyond the icons: blanks
                 {0xF30001, false, {23, 26}}, // only the low four bits of each byte count
                 {0x10001, true, {29, 28}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        EXPECT_EQ(MachineWeaponGlyphs(c.slot, c.undisclosed), c.glyphs);
    }
}

// Only class 0x20 is tried with differing selectors: a set first selector gives row 106, otherwise
// the second picks 102 for 1 or 107 for 2. Other values of the second give -1, meaning no emblem.
TEST(MachineInfoSheet, EmblemByClassAndTheStagesSelectors) {
    const struct {
        uint16_t classWord;
        uint32_t a;
        int32_t b;
        int row;
    } cases[] = {{0x10, 1, 1, 100}, {0x11, 0, 0, 101}, {0x35, 1, 2, 103}, {0x20, 1, 0, 106},
                 {0x20, 0, 1, 102}, {0x20, 0, 2, 107}, {0x20, 0, 3, -1},  {0x20, 0, -1, -1},
                 {0x30, 0, 0, 104}, {0x80, 1, 0, 105}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.classWord) + " " + std::to_string(c.a) + " " +
                     std::to_string(c.b));
        EXPECT_EQ(MachineEmblemRow(c.classWord, c.a, c.b), c.row);
    }
}

class MachineInfoWindowTest : public HudTest {
  protected:
    // The window's handle goes into the world because orders and arrow keys start from the world,
    // not from the window under test.
    void SetUp() override {
        StartWorld();
        ASSERT_FALSE(HasFatalFailure());
        SetScreenScale(640, 480);
        window_ = MachineInfoWindow::Create(world_.get());
        ASSERT_NE(window_, nullptr);
        world_->machineInfoWindow = window_->handle;
    }
    // Full health by default, so a test that is not about health gets a living unit; zero hit
    // points make a dead one.
    SlgUnit* Unit(uint16_t id, uint32_t hp = 100, uint32_t maxHp = 100) {
        SlgUnit* u = MakeUnit(world_.get(), 0x40, id, 0x1001);
        EXPECT_NE(u, nullptr);
        u->hitPoints = hp;
        u->maxHitPoints = maxHp;
        return u;
    }
    // Looks the handle up afresh on each call, so a unit that is gone reads as 0. Units in these
    // tests therefore need ids other than 0.
    [[nodiscard]] uint16_t ShownId() const {
        const auto* u = dynamic_cast<SlgUnit*>(world_->GetObject(window_->unitHandle));
        return u != nullptr ? u->unitId : 0;
    }
    // Hides the inherited member of the same name, so the window_ that StopWorld clears is the
    // base fixture's, not this pointer.
    MachineInfoWindow* window_ = nullptr;
};

TEST_F(MachineInfoWindowTest, ShowsHealthDigitsInTheirColour) {
    SlgUnit* u = Unit(4, 12, 1000);
    ASSERT_EQ(window_->Show(u->handle, 0), 1u);
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(window_->digitGlyphs[k], (std::array<int, 5>{28, 28, 28, 1, 2})[k]);
        EXPECT_EQ(window_->digitColours[k], kRed);
    }
    // Places 0 to 4 hold the current value and 5 to 9 the maximum, so index 7 is the maximum's
    // middle digit.
    EXPECT_EQ(window_->digitGlyphs[7], 0);  // the maximum 1000: blank, 1, 0, 0, 0
    EXPECT_EQ(window_->digitColours[5], kWhite);
}

TEST_F(MachineInfoWindowTest, TheInfoOrderOpensTheCommandUnitsSheet) {
    for (uint32_t type : {0x1001u, 0x2000u}) {  // a fighter and any other unit
        SCOPED_TRACE(type);
        // The shifted type serves as the id: 0x1001 gives 16 and 0x2000 gives 32, so the second
        // pass cannot succeed on the first unit's sheet.
        SlgUnit* u = MakeUnit(world_.get(), 0x40, static_cast<uint16_t>(type >> 8), type);
        ASSERT_NE(u, nullptr);
        world_->commandUnit = u->handle;
        // Both open flags are cleared so that each pass shows the order itself opening the window.
        world_->machineInfoOpen = 0;
        window_->open = 0;
        world_->IssueOrder(9);
        EXPECT_EQ(window_->open, 1u);
        EXPECT_EQ(ShownId(), u->unitId);
        EXPECT_EQ(u->overrideOrder, nullptr);  // looking leaves the unit's orders alone
    }
}

TEST_F(MachineInfoWindowTest, NextAndPreviousWrapAndSkipTheDead) {
    Unit(9);
    Unit(3);
    SlgUnit* five = Unit(5);
    Unit(7, 0);  // dead
    ASSERT_EQ(window_->Show(five->handle, 0), 1u);
    // The living units form the ring 3, 5, 9. From 5, next gives 9 and then wraps to 3; previous
    // wraps back to 9, then gives 5 and 3. Unit 7 lies between 5 and 9 and is passed over both
    // ways.
    const struct {
        bool next;
        uint16_t to;
    } steps[] = {{true, 9}, {true, 3}, {false, 9}, {false, 5}, {false, 3}};
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.next ? "next to " : "previous to ") + std::to_string(s.to));
        (s.next ? window_->nextRequest : window_->prevRequest) = 1;
        // Raising a request flag moves nothing by itself; the step is taken in Update.
        window_->Update(0.016f);
        EXPECT_EQ(ShownId(), s.to);
    }
}

// The arrows point the mouse at the open sheet's buttons, but not while the battle is held: then
// they do nothing at all.
TEST_F(MachineInfoWindowTest, ArrowsPointAtTheButtonsOnlyWhileTheBattleRuns) {
    // Each button lies 40 pixels right of the one for the row before, from x 180 for row 2 to 620
    // for row 13. The files must exist before the window is made.
    for (int row : {2, 3, 4, 10, 11, 12, 13}) {
        layout_.paths[{"MachineInfo", row}] =
            WritePicture("button" + std::to_string(row) + ".tpc", 32, 16, 100 + 40 * row, 300);
    }
    window_ = MachineInfoWindow::Create(world_.get());
    ASSERT_NE(window_, nullptr);
    // The world still names the window from SetUp, which has no button pictures, so the new one
    // must replace it before ArrowDown.
    world_->machineInfoWindow = window_->handle;
    SlgUnit* u = Unit(4);
    ASSERT_EQ(window_->Show(u->handle, 0), 1u);
    ASSERT_EQ(world_->machineInfoOpen, 1u);
    for (uint32_t held : {1u, 0u}) {
        SCOPED_TRACE(held);
        world_->battleHeld = held;
        // Cleared on each pass, so a 1 afterwards can only come from this pass's key.
        window_->warpPending = 0;
        world_->ArrowDown();
        EXPECT_EQ(window_->warpPending, held != 0 ? 0u : 1u);
    }
}

TEST_F(MachineInfoWindowTest, OpenWindowStopsTimeAndClosesAfterItsFade) {
    SlgUnit* u = Unit(2);
    ASSERT_EQ(window_->Show(u->handle, 0), 1u);
    EXPECT_EQ(world_->IsTimeStoppedByWindow(), 1u);
    window_->Update(0.1f);
    EXPECT_TRUE(SameObject(world_->hudFocus, window_->handle));
    EXPECT_NEAR(OpenWindowFade(*world_), 0.1f, 1e-6f);
    // Cancelling only starts the closing. The window is still open after one update of 0.1 s and
    // has shut by the eighth, 0.8 s in all.
    window_->OnCancel();
    window_->Update(0.1f);
    EXPECT_EQ(window_->open, 1u);
    for (int i = 0; i < 7; ++i) window_->Update(0.1f);
    EXPECT_EQ(window_->open, 0u);
    EXPECT_EQ(world_->IsTimeStoppedByWindow(), 0u);
    // The focus need not be empty afterwards, but it may no longer name this window.
    EXPECT_TRUE(world_->hudFocus.IsEmpty() || !SameObject(world_->hudFocus, window_->handle));
}

TEST_F(MachineInfoWindowTest, ShowRefusesDuringTheEndingAndForNothing) {
    SlgUnit* u = Unit(2);
    world_->ending = 1;
    EXPECT_EQ(window_->Show(u->handle, 0), 0u);
    // With the ending over, the empty handle is the only reason left for the next refusal.
    world_->ending = 0;
    EXPECT_EQ(window_->Show(SlgHandle{}, 0), 0u);
    EXPECT_EQ(window_->open, 0u);
}

TEST_F(MachineInfoWindowTest, SheetShowsPicturesEmblemAndWeaponIcons) {
    for (int row = 100; row < 108; ++row) {
        layout_.paths[{"MachineInfo", row}] = WritePicture(std::string("emblem") + std::to_string(row) + ".tpc");
    }
    // Glyph g is read from layout row 20 + g, so glyphs 20 to 30 use rows 40 to 50.
    for (int g = 20; g <= 30; ++g) {
        layout_.paths[{"MachineInfo", 20 + g}] = WritePicture(std::string("g") + std::to_string(g) + ".tpc");
    }
    // The window reads its pictures when it is made.
    window_ = MachineInfoWindow::Create(world_.get());
    ASSERT_NE(window_, nullptr);
    world_->machineInfoWindow = window_->handle;
    SlgUnit* u = Unit(6);
    u->classWord = 0x20;
    // Class 0x20 leaves the emblem to the stage, and the value 2 leads to row 107, as in the
    // emblem table above.
    world_->stage.infoValue = 2;
    const std::string pictures[4] = {WritePicture("machine.tpc", 32, 24, 410, 240),
                                     WritePicture("side.tpc", 32, 24, 512, 240), "NULL", ""};
    for (int i = 0; i < 4; ++i) {
        std::snprintf(u->sheetPictures[i].s, sizeof u->sheetPictures[i].s, "%s",
                      pictures[i].c_str());
    }
    u->weaponSlots = {0x10001, 0x20002, 0x30000, 0x40000, 0x50000, 0x10000, 0x20000, 0x30001};
    ASSERT_EQ(window_->Show(u->handle, 0), 1u);
    EXPECT_EQ(window_->emblemRow, 107);
    EXPECT_NE(window_->emblem, nullptr);
    EXPECT_NE(window_->pictures[0], nullptr);
    EXPECT_NE(window_->pictures[1], nullptr);
    EXPECT_EQ(window_->pictures[2], nullptr);  // "NULL" and an empty path leave it out
    EXPECT_EQ(window_->pictures[3], nullptr);
    RECT r{};
    ASSERT_NE(man_->GetRect(window_->pictures[1], &r, 0), 0);
    EXPECT_EQ(r.left, 512);  // a picture keeps its own place
    // Each of the eight slots fills two neighbouring places, letter then mark: 0x10001 gives 21
    // and 26, and 0x30000 gives 23 and the blank 28.
    const int expected[16] = {21, 26, 22, 27, 23, 28, 24, 28, 25, 28, 21, 28, 22, 28, 23, 26};
    for (int k = 0; k < 16; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(window_->weaponGlyphs[k], expected[k]);
        EXPECT_NE(window_->weaponIcons[k], nullptr);
    }
    // Stepping to another unit replaces the pictures with its own (none here).
    SlgUnit* other = Unit(7);
    ASSERT_EQ(window_->Show(other->handle, 1), 1u);
    EXPECT_EQ(window_->pictures[0], nullptr);
    EXPECT_EQ(window_->emblemRow, 104);
}

TEST_F(MachineInfoWindowTest, UndisclosedDataShowsDashes) {
    SlgUnit* u = Unit(3, 12, 1000);
    u->undisclosed = 1;
    u->weaponSlots.fill(0x10001);
    ASSERT_EQ(window_->Show(u->handle, 0), 1u);
    const std::array<int, 5> dashed{28, 28, 29, 28, 28};
    // Current and maximum health are both hidden, each as one dash in its middle place, which is
    // why the pattern repeats every five digits.
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(window_->digitGlyphs[k], dashed[k % 5]);
        EXPECT_EQ(window_->digitColours[k], kWhite);  // not the red of 12 / 1000
    }
    // Even places hold the letters, now dashes, and odd places the marks, now blanks. Digit 12
    // below is the middle of the third number, just where a hidden value would have its dash.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(window_->weaponGlyphs[k], k % 2 == 0 ? 29 : 28);
    // A fighter's energy stays known.
    EXPECT_NE(window_->digitGlyphs[12], 29);
}

// The loops of the battle sounds stay faded while either window shows.
TEST_F(MachineInfoWindowTest, LoopsFadeWhileEitherWindowShows) {
    MapWindow* map = MapWindow::Create(world_.get());
    ASSERT_NE(map, nullptr);
    world_->mapWindow = map->handle;
    SlgUnit* u = Unit(2);
    ASSERT_EQ(map->Open(), 1u);
    EXPECT_EQ(sound_.Last("fadeall"), "fadeall 1 1500");
    ASSERT_EQ(window_->Show(u->handle, 0), 1u);
    EXPECT_EQ(sound_.Last("fadeall"), "fadeall 1 1500");
    map->OnCancel();
    for (int i = 0; i < 8; ++i) map->Update(0.1f);
    ASSERT_EQ(map->open, 0u);
    EXPECT_EQ(sound_.Last("fadeall"), "fadeall 1 1500");  // the data sheet still shows
    // Looks through the whole log, since the loops must not have come back even for a moment while
    // one window closed over the other.
    EXPECT_EQ(sound_.Count("fadeall 0"), 0u);
    window_->OnCancel();
    for (int i = 0; i < 8; ++i) window_->Update(0.1f);
    ASSERT_EQ(window_->open, 0u);
    EXPECT_EQ(sound_.Last("fadeall"), "fadeall 0 1500");
}

TEST_F(MachineInfoWindowTest, LoopsComeBackWhenTheShownUnitVanishes) {
    SlgUnit* u = Unit(2);
    ASSERT_EQ(window_->Show(u->handle, 0), 1u);
    EXPECT_EQ(sound_.Last("fadeall"), "fadeall 1 1500");
    u->finished = 1;
    delete u;  // as the world retires a finished object
    ASSERT_EQ(world_->GetObject(window_->unitHandle), nullptr);
    // The handle now finds no object, and one short update must notice it. The sheet shuts at
    // once, without the fade that OnCancel needs, and still has to release the loops.
    window_->Update(0.016f);
    EXPECT_EQ(window_->open, 0u);
    EXPECT_EQ(sound_.Last("fadeall"), "fadeall 0 1500");
}

// Without a test's sound the fade goes to the battle sound manager's looping effects.
TEST_F(MachineInfoWindowTest, FadeReachesTheBattleSoundManager) {
    // Declared before the manager that is given its address, so it is destroyed after it.
    RecordingSoundOutput output;
    BattleSoundManager manager(&output, 1);
    // The recording sound set by StartWorld would otherwise take the fade calls.
    world_->hudSound = nullptr;
    world_->soundManager = &manager;
    SlgUnit* u = Unit(2);
    ASSERT_EQ(window_->Show(u->handle, 0), 1u);
    EXPECT_EQ(manager.LoopsPaused(), 1u);
    window_->OnCancel();
    for (int i = 0; i < 8; ++i) window_->Update(0.1f);
    EXPECT_EQ(manager.LoopsPaused(), 0u);
    // The manager is a local of this test and is gone before TearDown ends the world, so the world
    // must not keep its address.
    world_->soundManager = nullptr;
}

}  // namespace
}  // namespace kivo::game::test

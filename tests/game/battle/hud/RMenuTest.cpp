#include <gtest/gtest.h>

#include <string>

#include "engine/graphics2d/manager/CGMan.h"
#include "game/battle/hud/RMenu.h"
#include "game/battle/units/SlgOrder.h"
#include "game/screens/SlgScreenScale.h"
#include "tests/game/battle/hud/HudPieceFixture.h"

namespace kivo::game::test {
namespace {

// Ten plain entries 100 x 20 between frames 10 and 8 high; entry 8 opens the sub-menu of the
// two check entries.
std::string MenuTable() {
    std::string t = "[RMenu]\n#1 = \"pic/\"\n#2 = \"top.tpc\"\n#3 = \"bottom.tpc\"\n#5 = 10\n";
    for (int i = 0; i < 10; ++i) {
        const int k = 100 + 10 * i;
        t += "#" + std::to_string(k) + " = \"n.tpc\"\n#" + std::to_string(k + 1) + " = \"h.tpc\"\n#" +
             std::to_string(k + 4) + " = 1\n#" + std::to_string(k + 5) + " = 1\n#" +
             std::to_string(k + 7) + " = 1\n";
    }
    t += "#188 = 1\n#189 = \"CHECKS\"\n";
    t += "[CHECKS]\n#1 = \"pic/\"\n#2 = \"top.tpc\"\n#3 = \"bottom.tpc\"\n#5 = 2\n"
         "#100 = \"n.tpc\"\n#101 = \"h.tpc\"\n#103 = \"n.tpc\"\n#104 = 1\n#105 = 1\n#106 = 1\n#107 = 1\n"
         "#110 = \"n.tpc\"\n#111 = \"h.tpc\"\n#113 = \"n.tpc\"\n#114 = 1\n#115 = 1\n#116 = 1\n#117 = 1\n";
    return t;
}

TEST(RMenuTables, ResultToOrderCode) {
    const struct {
        int32_t result;
        uint32_t order;
    } cases[] = {{0, 0},        {3, 3},        {6, 6},        {7, 8},        {8, 8},
                 {9, 8},        {-1, 8},       {0x70000, 11}, {0x70001, 12}, {0x70002, 13},
                 {0x70003, 14}, {0x70004, 15}, {0x70005, 8},  {0x80000, 8},  {0x90000, 16},
                 {0x90001, 17}, {0x90002, 8},  {0x60000, 8},  {-2, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(OrderCodeOf(c.result), c.order);
    }
}

TEST(RMenuTables, PendingSoundToBattleSound) {
    const int32_t expected[] = {-1, 2, 2, 1, 0, -1};
    for (uint32_t p = 0; p < 6; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(MenuSoundOf(p), expected[p]);
    }
}

class RMenuTest : public HudTest {
  protected:
    void SetUp() override {
        StartWorld();
        ASSERT_FALSE(HasFatalFailure());
        for (const char* n : {"n.tpc", "h.tpc"}) WritePicture(n, 100, 20);
        WriteFile("pic/top.tpc", Clickable(120, 10));
        WriteFile("pic/bottom.tpc", Clickable(120, 8));
        WriteFile("pic/n.tpc", Clickable(100, 20));
        WriteFile("pic/h.tpc", Clickable(100, 20));
        WriteFile("menu.tbl", MenuTable());
        layout_.texts[{"RMenu", 2}] = "menu.tbl";
        menu_ = RMenu::Create(world_.get());
        ASSERT_NE(menu_, nullptr);
        ASSERT_TRUE(menu_->box.IsBuilt());
        world_->orderMenu = menu_->handle;
        unit_ = MakeUnit(world_.get(), 0x40, 7);
        ASSERT_NE(unit_, nullptr);
        world_->commandUnit = unit_->handle;
    }
    static gman_test::Bytes Clickable(uint32_t w, uint32_t h) {
        return gman_test::MakePicture("T32 ", w, h, {{0, 0, w, h}},
                                      [](uint32_t, uint32_t) { return 0xFF808080u; },
                                      kClickableFile);
    }
    // Opens at (100, 100) and runs the frame after which the box takes input.
    void OpenMenu(uint32_t shown = 0x3FF, uint32_t toggleA = 0, uint32_t toggleB = 0) {
        menu_->Open(POINT{100, 100}, shown, 0x3FF, toggleA, toggleB);
        ASSERT_TRUE(menu_->IsOpen());
        Move({5, 5});
        menu_->Update(0.016f);
    }
    void Move(POINT p) {
        const InputPoint ip{p.x, p.y};
        world_->mousePos = p;
        menu_->OnMouseMove(&ip);
    }
    // A press and release at the point, then the menu's frame.
    void ClickAt(POINT p) {
        Move(p);
        const InputPoint ip{p.x, p.y};
        menu_->OnLButtonDown(&ip);
        menu_->OnLButtonUp(&ip);
        menu_->Update(0.016f);
    }
    static POINT Entry(int i) { return {150, 100 + 10 + 20 * i + 10}; }

    RMenu* menu_ = nullptr;
    SlgUnit* unit_ = nullptr;
};

TEST_F(RMenuTest, OpenTakesTheFocusHoldsTheClockAndPlaysSoundTwo) {
    OpenMenu();
    EXPECT_TRUE(SameObject(world_->hudFocus, menu_->handle));
    EXPECT_EQ(world_->hudFocusMode, 383u);
    EXPECT_TRUE(SameObject(menu_->targetHandle, unit_->handle));
    EXPECT_EQ(world_->eventPause, 1u);
    EXPECT_EQ(world_->orderMenuOpen, 1u);
    EXPECT_EQ(sound_.log.front(), "effect 2");
}

// The battle's keys wait while the order menu opens (open, not yet taking input); they pass
// while it is closed and while it waits for a choice. A world without the menu takes none.
TEST_F(RMenuTest, KeysPassWhileTheMenuIsClosedOrWaitingAndNeverWithoutIt) {
    EXPECT_EQ(world_->IsKeyInputAllowed(), 1);
    menu_->Open(POINT{100, 100}, 0x3FF, 0x3FF, 0, 0);
    ASSERT_TRUE(menu_->IsOpen());
    EXPECT_EQ(world_->IsKeyInputAllowed(), 0);
    menu_->Update(0.016f);
    ASSERT_TRUE(menu_->box.IsEnabled());
    EXPECT_EQ(world_->IsKeyInputAllowed(), 1);
    menu_->Cancel();
    EXPECT_EQ(world_->IsKeyInputAllowed(), 1);
    world_->orderMenu = SlgHandle{};
    EXPECT_EQ(world_->IsKeyInputAllowed(), 0);
}

TEST_F(RMenuTest, ChosenEntriesWriteOrdersAndCheckBits) {
    const struct {
        const char* name;
        int entry;  // -1: a click outside every entry
        uint32_t toggleA, toggleB;
        uint32_t order;
        uint32_t flags;
    } cases[] = {
        {"entry 3 with the first check", 3, 1, 0, 3, 0x2},
        {"entry 0 with the second check", 0, 0, 1, 0, 0x4},
        {"top-level entry 7 gives no order", 7, 1, 1, 8, 0x6},
        {"a click outside", -1, 0, 0, 8, 0x0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit_->stateFlags = 0x6 & ~c.flags;  // the opposite of what the choice writes
        unit_->orderPending = 0;
        unit_->orderRequest = 99;
        OpenMenu(0x3FF, c.toggleA, c.toggleB);
        ASSERT_NE(menu_->box.Item(8).subMenu, nullptr);
        EXPECT_EQ(menu_->box.Item(8).subMenu->Item(0).checked, c.toggleA);
        ClickAt(c.entry >= 0 ? Entry(c.entry) : POINT{600, 20});
        EXPECT_FALSE(menu_->IsOpen());
        EXPECT_EQ(unit_->orderRequest, c.order);
        EXPECT_EQ(unit_->orderPending, 1u);
        EXPECT_EQ(unit_->stateFlags & 0x6, c.flags);
        EXPECT_TRUE(world_->hudFocus.IsEmpty());
        menu_->Update(0.016f);  // closed: the clock runs again
        EXPECT_EQ(world_->eventPause, 0u);
        EXPECT_EQ(world_->hudResume, 1u);
        EXPECT_EQ(world_->orderMenuOpen, 0u);
    }
}

TEST_F(RMenuTest, CancelWritesNoOrderOnceAndPlaysSoundOne) {
    OpenMenu();
    sound_.log.clear();
    world_->IssueOrder(1);  // one of the world's cancel paths
    EXPECT_FALSE(menu_->IsOpen());
    EXPECT_EQ(unit_->orderRequest, 8u);
    EXPECT_EQ(unit_->orderPending, 1u);
    EXPECT_EQ(menu_->cancelled, 1u);
    EXPECT_TRUE(world_->hudFocus.IsEmpty());
    EXPECT_EQ(sound_.log, (std::vector<std::string>{"effect 1"}));
    unit_->orderPending = 0;
    menu_->Cancel();  // the box is closed: nothing happens
    EXPECT_EQ(unit_->orderPending, 0u);
    EXPECT_EQ(sound_.Count("effect 1"), 1u);
}

TEST_F(RMenuTest, VanishedUnitClosesWithoutOrderOrSound) {
    ASSERT_NE(MakeUnit(world_.get(), 0x40, 8), nullptr);  // keeps the stage running
    OpenMenu();
    sound_.log.clear();
    world_->commandUnit = SlgHandle{};
    unit_->finished = 1;
    world_->Update(0.016f);  // the unit is retired after this pass
    ASSERT_EQ(world_->stageActive, 1u);
    EXPECT_TRUE(menu_->IsOpen());
    world_->Update(0.016f);  // the menu sees it gone
    EXPECT_FALSE(menu_->IsOpen());
    EXPECT_TRUE(world_->hudFocus.IsEmpty());
    EXPECT_TRUE(sound_.log.empty());
}

TEST_F(RMenuTest, SoundSuppressSilencesButOrdersApply) {
    world_->soundSuppress = 1;
    OpenMenu();
    ClickAt(Entry(5));
    EXPECT_TRUE(sound_.log.empty());
    EXPECT_EQ(unit_->orderRequest, 5u);
}

TEST_F(RMenuTest, NothingShownCanOnlyBeCancelled) {
    OpenMenu(0);
    ClickAt(Entry(0));  // no entry lies there: a click outside
    EXPECT_EQ(unit_->orderRequest, 8u);
    for (uint32_t i = 0; i < menu_->box.ItemCount(); ++i) EXPECT_EQ(menu_->box.Item(i).visible, 0u);
}

TEST_F(RMenuTest, RelayoutPlacesTheOpenBoxByTheNewScale) {
    OpenMenu();
    const float oldX = scaleX, oldY = scaleY;
    scaleX = 2.0f;
    scaleY = 2.0f;
    world_->ResetHudLayout();
    EXPECT_EQ(menu_->box.X(), 50);
    EXPECT_EQ(menu_->box.Y(), 50);
    scaleX = oldX;
    scaleY = oldY;
}

// The unit's side of the menu. A right click that reaches the field, or one on the unit's row,
// opens the menu for the command unit with the seven orders and the check entries; a unit that
// is not the command unit, or whose order waits for its target, leaves it shut.
TEST_F(RMenuTest, TheCommandUnitOpensTheMenuOnARightClick) {
    const struct {
        const char* name;
        bool command;
        uint32_t rightClick;
        uint32_t rowRequest;
        bool orderWaits;
        bool opens;
    } cases[] = {
        {"a right click on the field", true, 1, 0, false, true},
        {"a right click on the unit's row", true, 0, 1, false, true},
        {"no click", true, 0, 0, false, false},
        {"not the command unit", false, 1, 0, false, false},
        {"an order waits for its target", true, 1, 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        menu_->Close();
        world_->ReleaseHudFocus(menu_->handle.index, menu_->handle.serial);
        world_->commandUnit = c.command ? unit_->handle : SlgHandle{};
        world_->rightClick = c.rightClick;
        world_->mousePos = POINT{300, 200};
        unit_->menuRequest = c.rowRequest;
        ASSERT_EQ(unit_->AcceptOrder(c.orderWaits ? 2 : 0), 1u);
        EXPECT_EQ(unit_->OpenOrderMenuIfAsked(), c.opens);
        EXPECT_EQ(menu_->IsOpen(), c.opens);
        EXPECT_EQ(unit_->menuRequest, 0u);
        if (!c.opens) continue;
        EXPECT_EQ(world_->rightClick, 0u) << "the click is used up";
        EXPECT_TRUE(SameObject(menu_->targetHandle, unit_->handle));
        EXPECT_TRUE(SameObject(world_->hudFocus, menu_->handle));
        for (uint32_t i = 0; i < 10; ++i) {
            EXPECT_EQ(menu_->box.Item(i).visible, i == 7 || i == 9 ? 0u : 1u) << i;
        }
    }
}

// The menu only writes the order request; the unit takes it at its next update, as the order
// keys would give it. A cancelled menu leaves the unit's orders as they were.
TEST_F(RMenuTest, TheUnitCarriesOutTheChosenEntryAtItsNextUpdate) {
    const struct {
        const char* name;
        int entry;  // -1: cancelled
        uint32_t state;
    } cases[] = {{"move waits for a point", 1, 1},
                 {"attack waits for a hostile", 2, 2},
                 {"hold acts at once", 5, 8},
                 {"cancelled", -1, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A menu of its own for each case: the stage has one, opened once here.
        menu_->finished = 1;
        menu_ = RMenu::Create(world_.get());
        ASSERT_NE(menu_, nullptr);
        world_->orderMenu = menu_->handle;
        ASSERT_EQ(unit_->AcceptOrder(0), 1u);
        world_->commandUnit = unit_->handle;
        world_->rightClick = 1;
        world_->mousePos = POINT{100, 100};
        ASSERT_TRUE(unit_->OpenOrderMenuIfAsked());
        Move({5, 5});
        menu_->Update(0.016f);
        if (c.entry >= 0) {
            ClickAt(Entry(c.entry));
            EXPECT_EQ(unit_->orderRequest, static_cast<uint32_t>(c.entry));
        } else {
            menu_->Cancel();
        }
        ASSERT_FALSE(menu_->IsOpen());
        EXPECT_EQ(unit_->GetOrderState(), 8u) << "nothing happens before the unit's update";
        unit_->TakeMenuOrder();
        EXPECT_EQ(unit_->orderPending, 0u);
        EXPECT_EQ(unit_->orderRequest, 8u);
        EXPECT_EQ(unit_->GetOrderState(), c.state);
        EXPECT_EQ(unit_->overrideOrder != nullptr, c.entry == 5);
        delete unit_->overrideOrder;
        unit_->overrideOrder = nullptr;
    }
}

}  // namespace
}  // namespace kivo::game::test

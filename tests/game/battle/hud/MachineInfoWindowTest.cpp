#include <gtest/gtest.h>

#include <string>

#include "game/battle/hud/MachineInfoWindow.h"
#include "game/battle/hud/MapWindow.h"
#include "game/screens/SlgScreenScale.h"
#include "tests/game/battle/hud/HudPieceFixture.h"

namespace kivo::game::test {
namespace {

constexpr uint32_t kRed = 0xffff0000u, kYellow = 0xffffff00u, kWhite = 0xffffffffu;

TEST(MachineInfoNumbers, LeadingZerosAreBlanksAndHealthIsColouredByShare) {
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

class MachineInfoWindowTest : public HudTest {
  protected:
    void SetUp() override {
        StartWorld();
        ASSERT_FALSE(HasFatalFailure());
        SetScreenScale(640, 480);
        window_ = MachineInfoWindow::Create(world_.get());
        ASSERT_NE(window_, nullptr);
        world_->machineInfoWindow = window_->handle;
    }
    SlgUnit* Unit(uint16_t id, uint32_t hp = 100, uint32_t maxHp = 100) {
        SlgUnit* u = MakeUnit(world_.get(), 0x40, id, 0x1001);
        EXPECT_NE(u, nullptr);
        u->hitPoints = hp;
        u->maxHitPoints = maxHp;
        return u;
    }
    [[nodiscard]] uint16_t ShownId() const {
        const auto* u = dynamic_cast<SlgUnit*>(world_->GetObject(window_->unitHandle));
        return u != nullptr ? u->unitId : 0;
    }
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
    EXPECT_EQ(window_->digitGlyphs[7], 0);  // the maximum 1000: blank, 1, 0, 0, 0
    EXPECT_EQ(window_->digitColours[5], kWhite);
}

TEST_F(MachineInfoWindowTest, TheInfoOrderOpensTheCommandUnitsSheet) {
    for (uint32_t type : {0x1001u, 0x2000u}) {  // a fighter and any other unit
        SCOPED_TRACE(type);
        SlgUnit* u = MakeUnit(world_.get(), 0x40, static_cast<uint16_t>(type >> 8), type);
        ASSERT_NE(u, nullptr);
        world_->commandUnit = u->handle;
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
    const struct {
        bool next;
        uint16_t to;
    } steps[] = {{true, 9}, {true, 3}, {false, 9}, {false, 5}, {false, 3}};
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.next ? "next to " : "previous to ") + std::to_string(s.to));
        (s.next ? window_->nextRequest : window_->prevRequest) = 1;
        window_->Update(0.016f);
        EXPECT_EQ(ShownId(), s.to);
    }
}

TEST_F(MachineInfoWindowTest, OpenWindowStopsTimeAndClosesAfterItsFade) {
    SlgUnit* u = Unit(2);
    ASSERT_EQ(window_->Show(u->handle, 0), 1u);
    EXPECT_EQ(world_->IsTimeStoppedByWindow(), 1u);
    window_->Update(0.1f);
    EXPECT_TRUE(SameObject(world_->hudFocus, window_->handle));
    EXPECT_NEAR(OpenWindowFade(*world_), 0.1f, 1e-6f);
    window_->OnCancel();
    window_->Update(0.1f);
    EXPECT_EQ(window_->open, 1u);
    for (int i = 0; i < 7; ++i) window_->Update(0.1f);
    EXPECT_EQ(window_->open, 0u);
    EXPECT_EQ(world_->IsTimeStoppedByWindow(), 0u);
    EXPECT_TRUE(world_->hudFocus.IsEmpty() || !SameObject(world_->hudFocus, window_->handle));
}

TEST_F(MachineInfoWindowTest, ShowRefusesDuringTheEndingAndForNothing) {
    SlgUnit* u = Unit(2);
    world_->ending = 1;
    EXPECT_EQ(window_->Show(u->handle, 0), 0u);
    world_->ending = 0;
    EXPECT_EQ(window_->Show(SlgHandle{}, 0), 0u);
    EXPECT_EQ(window_->open, 0u);
}

}  // namespace
}  // namespace kivo::game::test

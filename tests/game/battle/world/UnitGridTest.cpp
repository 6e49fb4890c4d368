// The unit grid against the chain walk: the hostile searches must give the walk's unit (ties to
// the first in chain order) for every searcher, radius and field, also after units move, die,
// leave the chain or change sides; non-finite positions hand the search back to the walk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "game/battle/units/HostileSearch.h"
#include "game/battle/units/SlgOrder.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/SlgWorld.h"
#include "support/BattleTestSupport.h"

namespace kivo::game {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The mounts' and the orders' searches (see WeaponMount::FindTarget and FindNearestHostile).
HostileSearch MountSearch(float range) {
    HostileSearch s;
    s.lastKind = kUnitKindLast;
    s.counts = [](const SlgUnit& c) {
        return !(c.lifeClock < 0.0f) && (c.stateFlags & kUnitDamageable) != 0;
    };
    s.rooted = true;
    s.range = range;
    return s;
}

HostileSearch OrderSearch() {
    HostileSearch s;
    s.lastKind = kWideUnitKindLast;
    s.counts = [](const SlgUnit& u) {
        return u.IsInBattle() && u.finished == 0 && u.hitPoints != 0;
    };
    return s;
}

const float kRanges[] = {0.0f,   -5.0f,   1.0f,  149.0f,
                         150.0f, 1000.0f, 1e30f, std::numeric_limits<float>::max(),
                         kInf,   kNaN};

class UnitGridTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world_ = test::MakeStageWorld();
        ASSERT_NE(world_, nullptr);
    }

    SlgUnit* Add(const Vec3& at, uint16_t side, uint8_t kind = 0x48) {
        SlgUnit* u = test::MakeUnit(world_.get(), kind, static_cast<uint16_t>(units_.size() + 1),
                                    0x2000, side);
        EXPECT_NE(u, nullptr);
        if (u == nullptr) return nullptr;
        u->position = at;
        u->stateFlags = kUnitDamageable;
        u->hitPoints = u->maxHitPoints = 100;
        u->lifeClock = 1.0f;
        units_.push_back(u);
        return u;
    }

    // Every searcher of the field under every search: the grid's unit is the walk's.
    void ExpectSameAnswers(const std::string& what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(world_->unitGrid.Ready(*world_));
        int found = 0;
        for (SlgUnit* from : units_) {
            if (from == nullptr) continue;
            for (float range : kRanges) {
                SCOPED_TRACE(range);
                const HostileSearch s = MountSearch(range);
                SlgUnit* walk = WalkForHostile(world_.get(), *from, s);
                EXPECT_EQ(FindHostile(world_.get(), *from, s), walk) << "unit " << from->unitId;
                found += walk != nullptr;
            }
            const HostileSearch s = OrderSearch();
            SlgUnit* walk = WalkForHostile(world_.get(), *from, s);
            EXPECT_EQ(FindHostile(world_.get(), *from, s), walk) << "unit " << from->unitId;
            EXPECT_EQ(FindNearestHostile(world_.get(), *from), walk);
            found += walk != nullptr;
        }
        // A field where nothing is found would prove nothing.
        EXPECT_GT(found, 0);
    }

    // A field with ties: lattice points 50 apart, sides of both camps and of none, some narrow
    // and some wide kinds, some units out of the fight in each way the searches look at.
    void BuildLatticeField(int count) {
        uint32_t r = 12345;
        const auto next = [&r] {
            r = r * 1103515245u + 12345u;
            return (r >> 16) & 0x7FFF;
        };
        const uint16_t sides[] = {0x00, 0x10, 0x01, 0x11, 0x90};
        const uint8_t kinds[] = {0x48, 0x48, 0x50, 0x7F, 0x88};
        for (int i = 0; i < count; ++i) {
            const Vec3 at(50.0f * static_cast<float>(next() % 40) - 1000.0f,
                          50.0f * static_cast<float>(next() % 3),
                          50.0f * static_cast<float>(next() % 40) - 1000.0f);
            SlgUnit* u = Add(at, sides[next() % 5], kinds[next() % 5]);
            ASSERT_NE(u, nullptr);
            switch (next() % 12) {
                case 0:
                    u->lifeClock = -1.0f;
                    break;
                case 1:
                    u->hitPoints = 0;
                    break;
                case 2:
                    u->stateFlags = 0;
                    break;
                case 3:
                    u->finished = 1;
                    break;
                default:
                    break;
            }
        }
    }

    std::unique_ptr<SlgWorld> world_;
    std::vector<SlgUnit*> units_;
};

TEST_F(UnitGridTest, AnswersAsTheWalkOnAFieldWithTies) {
    BuildLatticeField(300);
    world_->unitGrid.Begin(*world_);
    EXPECT_GT(world_->unitGrid.CellCount(), 1u);
    ExpectSameAnswers("lattice");
}

// Four hostiles at one distance around the searcher, on the cell borders of a grid with one
// unit per cell edge: the first created (first in the chain) wins, whichever cell it is in.
TEST_F(UnitGridTest, TiesGoToTheFirstInChainOrder) {
    struct Case {
        const char* name;
        std::vector<Vec3> hostiles;  // in creation order
        size_t winner;
    } const cases[] = {
        {"east first", {{100, 0, 0}, {-100, 0, 0}, {0, 0, 100}, {0, 0, -100}}, 0},
        {"west first", {{-100, 0, 0}, {100, 0, 0}, {0, 0, -100}, {0, 0, 100}}, 0},
        {"height ties", {{0, 0, 300}, {0, 300, 0}, {300, 0, 0}}, 0},
        {"nearer last", {{0, 0, 300}, {300, 0, 0}, {0, 0, -299}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        units_.clear();
        SlgUnit* from = Add({0, 0, 0}, 0x00);
        std::vector<SlgUnit*> hostiles;
        for (const Vec3& at : c.hostiles) hostiles.push_back(Add(at, 0x10));
        // Own-side units widen the grid so that the hostiles fall in different cells.
        for (int i = 0; i < 16; ++i)
            Add({-400.0f + 50.0f * static_cast<float>(i), 0, 400.0f}, 0x00);
        world_->unitGrid.Begin(*world_);
        ASSERT_TRUE(world_->unitGrid.Ready(*world_));
        EXPECT_EQ(FindNearestHostile(world_.get(), *from), hostiles[c.winner]);
        EXPECT_EQ(FindHostile(world_.get(), *from, MountSearch(1000.0f)), hostiles[c.winner]);
        ExpectSameAnswers(c.name);
    }
}

TEST_F(UnitGridTest, FollowsUnitsThatMoveDieAndChangeSides) {
    BuildLatticeField(200);
    world_->unitGrid.Begin(*world_);
    uint32_t step = 0;
    for (SlgUnit* u : units_) {
        ++step;
        switch (step % 5) {
            case 0:  // far outside the grid the cells were cut for
                u->position = Vec3(5000.0f * static_cast<float>(step % 3) - 5000.0f, 0,
                                   -7000.0f + static_cast<float>(step));
                break;
            case 1:  // across a cell border
                u->position.x += 73.0f;
                break;
            case 2:
                u->sideCode = static_cast<uint16_t>(u->sideCode ^ 0x10);
                break;
            case 3:
                u->sideCode = 0x90;
                break;
            default:
                u->lifeClock = -1.0f;
                u->hitPoints = 0;
                break;
        }
        world_->unitGrid.Move(*u);
    }
    ExpectSameAnswers("after moves");

    // Units leaving the chain and joining it make the grid read the walk again.
    for (size_t i = 0; i < units_.size(); i += 7) {
        delete units_[i];
        units_[i] = nullptr;
    }
    Add({10, 0, 10}, 0x10, 0x40);
    Add({-10, 0, -10}, 0x00, 0x8F);
    ExpectSameAnswers("after deaths and spawns");
}

// A crowd of the searcher's own side all around it and one hostile far away: the search finds
// it, or nothing when the range does not reach it.
TEST_F(UnitGridTest, LoneFarHostileBeyondAnOwnSideCrowd) {
    SlgUnit* from = Add({0, 0, 0}, 0x11);
    for (int i = 0; i < 400; ++i)
        Add({25.0f * static_cast<float>(i % 20 - 10), 0, 25.0f * static_cast<float>(i / 20 - 10)},
            0x13);
    SlgUnit* far = Add({4000, 0, -3000}, 0x00);
    world_->unitGrid.Begin(*world_);
    ASSERT_TRUE(world_->unitGrid.Ready(*world_));
    EXPECT_EQ(FindNearestHostile(world_.get(), *from), far);
    EXPECT_EQ(FindHostile(world_.get(), *from, MountSearch(kInf)), far);
    EXPECT_EQ(FindHostile(world_.get(), *from, MountSearch(kNaN)), far);
    EXPECT_EQ(FindHostile(world_.get(), *from, MountSearch(5000.0f)), nullptr);
    EXPECT_EQ(FindHostile(world_.get(), *from, MountSearch(5000.001f)), far);
    ExpectSameAnswers("crowd");
}

// Far-flung units whose squared distances overflow to infinity tie there; the first still wins.
TEST_F(UnitGridTest, OverflowingDistancesTieAsInTheWalk) {
    SlgUnit* from = Add({0, 0, 0}, 0x00);
    SlgUnit* first = Add({3e19f, 0, 0}, 0x10);
    Add({0, 0, -3e19f}, 0x10);
    Add({-2e19f, 0, 2e19f}, 0x10);
    world_->unitGrid.Begin(*world_);
    EXPECT_EQ(FindNearestHostile(world_.get(), *from), first);
    ExpectSameAnswers("overflow");
}

TEST_F(UnitGridTest, NonFinitePositionsFallBackToTheWalk) {
    BuildLatticeField(60);
    world_->unitGrid.Begin(*world_);
    ASSERT_TRUE(world_->unitGrid.Ready(*world_));
    const float bad[] = {kNaN, kInf, -kInf};
    for (float v : bad) {
        SCOPED_TRACE(v);
        units_[5]->position.y = v;
        world_->unitGrid.Move(*units_[5]);
        EXPECT_FALSE(world_->unitGrid.Ready(*world_));
        for (SlgUnit* from : units_) {
            const HostileSearch s = MountSearch(1000.0f);
            EXPECT_EQ(FindHostile(world_.get(), *from, s), WalkForHostile(world_.get(), *from, s));
            EXPECT_EQ(FindNearestHostile(world_.get(), *from),
                      WalkForHostile(world_.get(), *from, OrderSearch()));
        }
    }
    units_[5]->position.y = 0.0f;
    world_->unitGrid.Move(*units_[5]);
    EXPECT_TRUE(world_->unitGrid.Ready(*world_));
    // A searcher whose own position is not finite walks too.
    units_[0]->position.x = kNaN;
    const HostileSearch s = MountSearch(kNaN);
    EXPECT_EQ(FindHostile(world_.get(), *units_[0], s),
              WalkForHostile(world_.get(), *units_[0], s));
}

// The world arms the grid for its object pass only: before and after it, searches walk.
TEST_F(UnitGridTest, ArmedOnlyDuringTheObjectPass) {
    BuildLatticeField(20);
    EXPECT_FALSE(world_->unitGrid.Ready(*world_));
    world_->battleHeld = 0;
    world_->Update(1.0f / 60.0f);
    EXPECT_FALSE(world_->unitGrid.Ready(*world_));
    world_->unitGrid.Begin(*world_);
    EXPECT_TRUE(world_->unitGrid.Ready(*world_));
    world_->unitGrid.End();
    EXPECT_FALSE(world_->unitGrid.Ready(*world_));
}

}  // namespace
}  // namespace kivo::game

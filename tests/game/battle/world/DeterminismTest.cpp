// The same scripted frames run twice give one state: nothing in the battle's frames depends on
// the process (addresses, the C library's generator, the adventure's generator state).
#include <gtest/gtest.h>

#include "game/adv/AdvCommandMath.h"
#include "support/BattleTestSupport.h"

namespace kivo::game {
namespace {

uint64_t RunScript(uint32_t adventureSeed, int frames = 120) {
    SeedGameRand(adventureSeed);
    auto world = test::MakeStageWorld();
    if (world == nullptr) return 0;
    world->fieldWidth = world->fieldDepth = 16000;
    world->battleHeld = 0;
    world->timeLeft = 300.0f;
    world->walls.vertices = {Vec3(0, 0, -3000), Vec3(0, 1000, -3000), Vec3(0, 1000, 3000),
                             Vec3(0, 0, 3000)};
    world->walls.quads = {{0, 1, 2, 3}, {3, 2, 1, 0}};
    world->walls.quadNormals = {Vec3(1, 0, 0), Vec3(-1, 0, 0)};
    world->walls.vertexNormals = {Vec3(0, 0, -1), Vec3(0, 0, -1), Vec3(0, 0, 1), Vec3(0, 0, 1)};
    world->BuildPathGraph();
    SlgUnit* leader = test::MakeUnit(world.get(), 0x40, 1);
    if (leader == nullptr) return 0;
    // Units drift by random speeds; short-lived actors appear every frame and retire.
    for (int frame = 0; frame < frames; ++frame) {
        if (frame % 10 == 0) {
            SlgUnit* unit = test::MakeUnit(world.get(), static_cast<uint8_t>(0x41 + frame % 3),
                                           static_cast<uint16_t>(10 + frame));
            if (unit != nullptr) {
                unit->speed = unit->prevSpeed = world->NextRandom() * 100.0f;
                unit->maxSpeed = 200.0f;
                unit->lifetime = 1.0f + world->NextRandom();
                unit->position = Vec3(-2000.0f + world->NextRandom() * 100.0f, 0, 500);
                world->FindPath(unit->position, Vec3(2000, 0, 500), unit->handle);
            }
        }
        auto* spark = test::ProbeActor::Create(world.get(), 0xC3, 0.0f, 0.05f * (frame % 4 + 1),
                                               world->NextRandom() * 10.0f, -1.0f);
        (void)spark;
        world->hoverCandidate = leader->handle;
        world->Update(frame % 7 == 0 ? 0.05f : 0.016f);
        world->Render();
    }
    return test::BattleStateHash(*world);
}

TEST(BattleDeterminism, SameScriptGivesTheSameState) {
    const uint64_t first = RunScript(1);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(RunScript(12345), first);
    EXPECT_NE(RunScript(1, 119), first);  // the digest does see the frames
}

}  // namespace
}  // namespace kivo::game

// The stage release: a stage built by the test gives the battle heap back to its starting usage
// and its 2D objects back to the manager; a second release, and the frame after it, do nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "../hud/HudFixture.h"
#include "game/battle/hud/SpriteGroup.h"
#include "game/battle/stage/StageServices.h"
#include "game/battle/world/BattleHeap.h"
#include "game/battle/world/SlgCamera.h"
#include "game/core/StaticMalloc.h"

namespace kivo::game {
namespace {

// Blocks in use per class of the battle heap, large blocks last.
std::vector<uint32_t> HeapInUse() {
    // Keeping one count per class, not a total, means that a block lost in one class cannot be
    // hidden by one too many given back in another.
    const StaticMallocUsage usage = GetStaticMallocUsage();
    std::vector<uint32_t> out;
    for (const auto& c : usage.classes) out.push_back(c.inUse);
    out.push_back(usage.largeInUse);
    return out;
}

// An actor that tries to leave a piece behind when it is destroyed.
class BurstingActor : public test::ProbeActor {
  public:
    static BurstingActor* Create(SlgWorld* world) {
        const Vec3 origin(0, 0, 0);
        ActorSpawnRecord record;
        record.position = &origin;
        return CreateRegistered<BurstingActor>(world, uint8_t{0x30}, &record);
    }
    ~BurstingActor() override {
        // Counts only the pieces that were really made, so 0 after a release means the world
        // refused the request.
        pieces += ProbeActor::Create(world, 0x31) != nullptr ? 1 : 0;
    }
    // Static, because the actor no longer exists when the count is read. It carries over between
    // tests, so a test that reads it sets it to 0 first.
    static inline int pieces = 0;
    // The constructor is protected; this lets code in SlgActor construct the class.
    friend class SlgActor;

  protected:
    BurstingActor(SlgWorld* owner, uint8_t kindCode, ActorSpawnRecord* record)
        : ProbeActor(owner, kindCode, record) {}
};

class ReleaseStageTest : public test::HudFixture {
  protected:
    void SetUp() override {
        // A world held from before must go first: its blocks belong to the heap that
        // StaticMallocInit is about to set up anew.
        world_.reset();
        SpriteGroup::ResetGlyphUseCount();
        StaticMallocInit();
        // Taken before the base fixture builds the world, so the world's own tables also count as
        // something the release must give back.
        startUsage_ = HeapInUse();
        HudFixture::SetUp();
    }
    size_t LiveObjects() const {
        // Counts up to the first index that yields no object.
        size_t n = 0;
        while (man_->EnumGObj(static_cast<unsigned>(n)) != nullptr) ++n;
        return n;
    }
    // Everything a loaded stage holds that the release must give back.
    void BuildStage() {
        SlgWorld& w = *world_;
        for (uint16_t id = 1; id <= 5; ++id) ASSERT_NE(test::MakeUnit(&w, 0x40, id), nullptr);
        for (uint8_t kind : {0x10, 0x90, 0xD0}) ASSERT_NE(test::ProbeActor::Create(&w, kind), nullptr);
        ASSERT_NE(BurstingActor::Create(&w), nullptr);
        Vec3 eye(0, 0, -100), target(0, 0, 0);
        SlgCameraRecord record;
        record.world = &w;
        record.eye = &eye;
        record.target = &target;
        w.followCamera = new SlgCamera(record, kFovMiddle);
        w.overviewCamera = new SlgCamera(record, kFovMiddle);
        // The active camera is the follow camera under a second pointer, so there are two cameras
        // to free, not three.
        w.activeCamera = w.followCamera;
        // The count must match the two-pointer arrays allocated below. Their entries are null, so
        // only the arrays themselves have to be given back.
        w.stripTextureCount = 2;
        for (IDirect3DBaseTexture9*** set : {&w.stripTexturesA, &w.stripTexturesB}) {
            *set = static_cast<IDirect3DBaseTexture9**>(BattleAlloc(2 * sizeof(void*)));
            (*set)[0] = (*set)[1] = nullptr;
        }
        w.stageWorkBuffer = BattleAlloc(4096);
        // Sprites belong to the 2D object manager, so a forgotten one shows in LiveObjects and not
        // necessarily in the heap's counts.
        w.pauseSprite = Sprite();
        w.timerColonSprite = Sprite();
        for (auto& position : w.timerDigitSprites) {
            for (void*& glyph : position) glyph = Sprite();
        }
        for (void*& bracket : w.lockBrackets) bracket = Sprite();
        for (SpriteGroup*& display : w.counterDisplays) {
            display = new SpriteGroup(&w, 123, 3, 0, 0);
        }
        w.QueueScreenTriangle({}, {}, {});
        w.AddRenderPair({}, {});
        w.fieldCells.assign(64, 0xFF);
    }

    std::vector<uint32_t> startUsage_;
};

TEST_F(ReleaseStageTest, ReleasesToTheStartingUsage) {
    BuildStage();
    // Without this check a stage that allocated nothing would pass the comparison after the
    // release.
    ASSERT_NE(HeapInUse(), startUsage_);
    BurstingActor::pieces = 0;
    world_->bgmHandle = 7;  // the stage music's stream
    world_->ReleaseStage(0);

    EXPECT_EQ(world_->stageActive, 0u);
    EXPECT_EQ(world_->bgmHandle, 0u) << "the music's handle is let go";
    EXPECT_EQ(world_->released, 1u);
    EXPECT_EQ(world_->ending, 1u);
    EXPECT_EQ(BurstingActor::pieces, 0) << "no handle is given while the stage is released";
    EXPECT_EQ(HeapInUse(), startUsage_);
    EXPECT_EQ(LiveObjects(), 0u) << "every sprite, bracket and digit closed";
    EXPECT_EQ(SpriteGroup::GlyphUseCount(), 0u);
    for (SpriteGroup* display : world_->counterDisplays) EXPECT_EQ(display, nullptr);
    for (void* bracket : world_->lockBrackets) EXPECT_EQ(bracket, nullptr);
    EXPECT_EQ(world_->chainHead, nullptr);
    EXPECT_EQ(world_->objectTable, nullptr);
    EXPECT_EQ(world_->activeCamera, nullptr);
    EXPECT_EQ(world_->stripTexturesA, nullptr);
    EXPECT_TRUE(world_->screenStrip.empty());
    // clear() would empty the vector but keep its buffer; a capacity of 0 shows that the memory
    // went back too.
    EXPECT_EQ(world_->screenStrip.capacity(), 0u);
    EXPECT_TRUE(world_->fieldCells.empty());
    EXPECT_EQ(world_->spriteCache.used, 0u);

    // The next stage's tables take handles again.
    ASSERT_TRUE(world_->CreateWorldTables());
    ASSERT_TRUE(world_->CreateChainSentinels());
    EXPECT_NE(test::ProbeActor::Create(world_.get(), 0x20), nullptr);
}

TEST_F(ReleaseStageTest, ASecondReleaseAndTheFrameAfterItDoNothing) {
    BuildStage();
    world_->ReleaseStage(1);
    // The reference state is taken after the first release, so the checks below cover only what
    // the second release and the frame change.
    const uint64_t hash = test::BattleStateHash(*world_);
    const std::vector<uint32_t> usage = HeapInUse();
    // Empties the log, so that drawing recorded up to here is not blamed on the calls below.
    TakeLog();

    world_->ReleaseStage(1);
    world_->Update(0.02f);
    world_->Render();
    world_->RenderHud();
    EXPECT_TRUE(TakeLog().empty()) << "nothing drawn";
    EXPECT_EQ(test::BattleStateHash(*world_), hash);
    EXPECT_EQ(HeapInUse(), usage);
    EXPECT_EQ(LiveObjects(), 0u);
}

// The host's key table as the battle task keeps it between battles.
TEST_F(ReleaseStageTest, TheStagesShortcutKeysGoBackToTheHost) {
    std::array<uint32_t, 32> hostKeys{};
    int givenBack = 0;
    StageServices& services = GetStageServices();
    // The services are shared beyond this test, and the callback set here refers to local
    // variables. The earlier one has to be put back before the test returns, or a later release
    // would write to dead variables.
    const auto before = services.returnFlightKeys;
    services.returnFlightKeys = [&](SlgWorld& w, const uint32_t* keys) {
        EXPECT_EQ(&w, world_.get());
        std::copy(keys, keys + hostKeys.size(), hostKeys.begin());
        ++givenBack;
    };
    BuildStage();
    // The 32 values all differ, so a shifted or partial copy is noticed: key 3 becomes 1003 and
    // key 4 becomes 0x45.
    for (uint32_t i = 0; i < 32; ++i) world_->flightKeys[i] = i % 3 == 0 ? 1000 + i % 11 : 0x41 + i;
    // Copied beforehand, so the comparison does not depend on what the release leaves in the
    // world's table.
    const std::array<uint32_t, 32> stageKeys = world_->flightKeys;
    world_->ReleaseStage(0);
    world_->ReleaseStage(0);
    services.returnFlightKeys = before;

    EXPECT_EQ(hostKeys, stageKeys);
    EXPECT_EQ(givenBack, 1) << "a released stage has no keys left to give";
}

TEST_F(ReleaseStageTest, TheLastFrameOfABattleReleasesToTheResult) {
    SlgUnit* unit = test::MakeUnit(world_.get(), 0x40, 1);
    ASSERT_NE(unit, nullptr);
    // Any shape other than 0 will do, so that the return to the default can be seen.
    world_->cursorShape = 3;
    const uint32_t loads = world_->cursorLoads;
    world_->Update(0.02f);
    EXPECT_EQ(world_->stageActive, 1u);
    // With its only unit finished the battle is over, and the next Update itself carries out the
    // release; the test never calls ReleaseStage.
    unit->finished = 1;
    world_->Update(0.02f);
    EXPECT_EQ(world_->stageActive, 0u);
    EXPECT_EQ(world_->cursorShape, 0u) << "the default cursor again";
    // Exactly one cursor load across both frames: the running frame must not load one.
    EXPECT_EQ(world_->cursorLoads, loads + 1);
}

}  // namespace
}  // namespace kivo::game

/*
 * Sets up a battle on a recording Direct3D device and advances it in fixed steps while timing part
 * of the work. Start must succeed before anything else is called; Populate then spawns two facing
 * armies and Step runs one world update. During that update the world hands its objects to
 * TimeObject, which adds the time of shots and effects to times_. StateHash and ObjectCount read
 * the world afterwards.
 */
#include "bench/battle/BattleBenchField.h"

#include <chrono>
#include <cmath>
#include <fstream>

#include "engine/graphics3d/core/Core.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "game/battle/actors/AttachedTrail.h"
#include "game/battle/actors/SlgObject.h"
#include "game/battle/units/SlgOrder.h"
#include "game/battle/units/WeaponMount.h"
#include "platform/d3d9/D3DRecording.h"
#include "tests/game/battle/support/BattleTestSupport.h"
#include "tests/game/battle/support/GunScene.h"
#include "tests/game/battle/units/UnitFixtures.h"

namespace kivo::game::bench {
namespace {

// Simulated time per step, so 600 steps are ten seconds of battle.
constexpr float kFrame = 1.0f / 60.0f;

// Shots are chained at kinds 0x90..0xBF; effects, streaks and trails from 0xC0 on, thrown
// pieces at 56.
bool IsShotKind(uint8_t kind) { return kind >= 0x90 && kind < 0xC0; }
// Does not overlap IsShotKind: 0xBF is still a shot, 0xC0 is an effect, and 56 lies below both
// ranges.
bool IsEffectKind(uint8_t kind) { return kind >= 0xC0 || kind == 56; }

// The unit types of an army, in turn: the plain fighter, its special variants, and the other
// unit classes.
constexpr uint16_t kTypes[] = {0x1000, 0x2000, 0x1001, 0x1021, 0x1002, 0x2000, 0x1003,
                               0x1004, 0x2000, 0x1005, 0x1006, 0x1021};

// A shot trail without flame models; each mount keeps its own copy of the record.
AttachmentRecord ShotTrail() {
    AttachmentRecord t;
    t.ribbonWidth = 2.0f;
    t.red = 255;
    t.green = 160;
    t.blue = 64;
    t.tapered = 1;
    t.fadeTail = 1;
    t.sampleCount = 16;
    t.halfInterval = 0.05f;
    // The word NULL as text, not a null pointer.
    std::strcpy(t.frameName, "NULL");
    t.textureLength = 1.0f;
    return t;
}

}  // namespace

// Holds the graphics objects and releases them in a fixed order. Every member may still be null,
// because Start can give up at any stage.
struct BattleField::Engine {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    std::unique_ptr<Farhollow::Core> core;

    ~Engine() {
        // A device keeps a reference to each texture bound to it, so the stages are emptied before
        // the core goes.
        if (device != nullptr)
            for (DWORD stage = 0; stage < 8; ++stage) device->SetTexture(stage, nullptr);
        // The core was initialized with the device and is destroyed while that device still
        // exists.
        core.reset();
        if (device != nullptr) device->Release();
        if (d3d != nullptr) d3d->Release();
        // Start switched the adapter to the recording one; this selects the OpenGL one again, even
        // when no device was made.
        kivo::d3d::UseOpenGLAdapter();
    }
};

// Defined below Engine so that the type behind engine_ is complete at this point.
BattleField::BattleField() = default;

BattleField::~BattleField() {
    // The world goes first, because it holds a pointer to the object manager inside the engine's
    // core.
    world_.reset();
    engine_.reset();
    // The path is still empty when Start failed before writing the model file.
    if (!modelPath_.empty()) std::remove(modelPath_.c_str());
}

// Returns false at the first step that fails and leaves what was already made to the destructor.
bool BattleField::Start() {
    engine_ = std::make_unique<Engine>();
    // The adapter must be chosen before Direct3DCreate9 is called.
    kivo::d3d::UseRecordingAdapter(kivo::d3d::TypicalAdapterConfig());
    engine_->d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (engine_->d3d == nullptr) return false;
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 320;
    pp.BackBufferHeight = 240;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    if (engine_->d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &engine_->device) != D3D_OK)
        return false;
    engine_->core = std::make_unique<Farhollow::Core>();
    // No render configuration file: the core's defaults.
    if (engine_->core->Initialize(engine_->device, "/nonexistent/battle-bench-render.xml") != 0)
        return false;

    // The process id in the name keeps runs at the same time from writing to each other's file.
    modelPath_ = "/tmp/battle-bench-unit-" + std::to_string(::getpid()) + ".scn";
    const std::vector<uint8_t> bytes = test::GunScene();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before Populate opens it.
    std::ofstream(modelPath_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));

    world_ = test::MakeStageWorld();
    if (world_ == nullptr) return false;
    world_->objectManager = &engine_->core->GetObjectManager();
    world_->shotLimit = 100000;
    world_->fieldWidth = world_->fieldDepth = 16000;
    // Eight walls fill half of one row, at z = -6000 and from x = -7200 to -300. They are laid
    // before the path graph is built.
    BuildWallGrid(*world_, 8);
    world_->BuildPathGraph();
    world_->battleHeld = 0;
    world_->timeLeft = 6000.0f;
    world_->objectPassHook = &BattleField::TimeObject;
    // The hook gets this pointer back as its context, so the field must stay at the same address
    // while the world lives.
    world_->objectPassContext = this;
    return true;
}

// Returns how many units really entered the world, which can be fewer than asked for.
int BattleField::Populate(int units) {
    int placed = 0;
    for (int i = 0; i < units; ++i) {
        const int army = i & 1;
        // Units alternate between the armies and each pair shares a rank, hence the same type and
        // mirrored places. For i = 45 the army is 1 and the rank 22, which gives x = -1200, y =
        // 340, z = 600 and type 0x1006.
        const int rank = i / 2;
        // Two facing blocks 900 apart (within gun range), 20 abreast, 150 between neighbours.
        const Vec3 at(-1500.0f + 150.0f * static_cast<float>(rank % 20),
                      300.0f + 40.0f * static_cast<float>(rank % 3),
                      (army == 0 ? -450.0f : 450.0f) +
                          (army == 0 ? -150.0f : 150.0f) * static_cast<float>(rank / 20));
        const uint16_t type = kTypes[rank % (sizeof kTypes / sizeof kTypes[0])];
        // Ids start at 100 and stay distinct for up to 65436 units, where 16 bits run out.
        const auto id = static_cast<uint16_t>(100 + i);
        test::UnitEntry e(id, type, 20000, army == 0 ? 0x10 : 0x00, at,
                          static_cast<uint8_t>(army == 0 && rank < 34 ? rank : 40));
        e.Flight(150.0f + 10.0f * static_cast<float>(rank % 5), 1.2f, 80.0f, 900.0f);
        e.unit.order = static_cast<uint32_t>(StageOrder::kAttack);
        // All units open the one model file that Start wrote.
        e.unit.u60 = world_->objectManager->OpenMObj(modelPath_.c_str());
        for (int w = 0; w < 2; ++w) {
            WeaponDescription d;
            d.weaponId = static_cast<uint16_t>(0x100 + w);
            d.mountFrameName = "mount";
            d.barrelFrameNames = {"barrel0", "barrel1"};
            d.autoTarget = 1;
            d.params.targetMask = 1;
            d.params.maxFireAngle = 0.8f;
            d.params.maxRange = 1000.0f;
            d.params.shotSpeed = w == 0 ? 600.0f : 400.0f;
            d.params.lifetime = 1.8f;
            d.params.fireInterval = w == 0 ? 1.0f : 2.0f;
            d.params.damage = 20;
            d.params.fixedDamage = 20;
            d.params.spread = 0.05f;
            // Only the second weapon carries a trail, and it has twice the fire interval of the
            // first.
            if (w == 1) d.attachments.push_back(ShotTrail());
            e.weapons.push_back(d);
        }
        // A unit counts only when the spawn reports 1 and the world can also find it by its id.
        if (world_->SpawnUnit(&e.unit, &e.pilot, &e.weapons) == 1 &&
            world_->FindUnitById(id, true) != nullptr) {
            ++placed;
        }
    }
    return placed;
}

// Wall-clock here: the thread's processor clock is a system call, too slow to take twice per
// object.
void BattleField::TimeObject(void* context, SlgObject* object, float step) {
    auto* self = static_cast<BattleField*>(context);
    // The kind is read before Update, and the object is not touched afterwards, so the time is
    // booked correctly even if Update changes the object.
    const uint8_t kind = object->kind;
    // Other kinds are updated without reading the clock. The update itself must happen on both
    // paths, since this hook is what calls it.
    if (!IsShotKind(kind) && !IsEffectKind(kind)) {
        object->Update(step);
        return;
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    object->Update(step);
    const double spent = std::chrono::duration<double>(Clock::now() - start).count();
    (IsShotKind(kind) ? self->times_.shotSeconds : self->times_.effectSeconds) += spent;
}

// The step does not depend on real time, so equal numbers of steps cover equal simulated time on a
// fast or slow machine.
void BattleField::Step() { world_->Update(kFrame); }

uint64_t BattleField::StateHash() const { return test::BattleStateHash(*world_); }

int BattleField::ObjectCount() const {
    int count = 0;
    // The head and tail of the chain are markers and are not counted, so a chain with nothing
    // between them gives 0.
    for (SlgObject* o = world_->chainHead->next; o != nullptr && o != world_->chainTail; o = o->next)
        ++count;
    return count;
}

// Replaces whatever walls the world had. Each wall adds four vertices with four normals and two
// quads with two normals, and the arrays must stay in step because entries belong together by
// index.
void BuildWallGrid(SlgWorld& world, int walls) {
    auto& m = world.walls;
    m.vertices.clear();
    m.quads.clear();
    m.quadNormals.clear();
    m.vertexNormals.clear();
    // Walls 1000 long, 1000 high, facing +z, on a grid of 16 per row 900 apart; each wall is
    // one quad per face so that both sides block.
    for (int w = 0; w < walls; ++w) {
        // A wall covers 600 in x, leaving a gap of 300 before the next, and odd rows are shifted
        // by 300. Wall 17 starts at x = -6000 with z = -5300.
        const float x0 = -7200.0f + 900.0f * static_cast<float>(w % 16) + (w / 16 % 2) * 300.0f;
        const float z = -6000.0f + 700.0f * static_cast<float>(w / 16);
        // Indices are 16 bits wide and each wall takes four, so at most 16384 walls can be
        // addressed.
        const auto base = static_cast<uint16_t>(m.vertices.size());
        m.vertices.push_back(Vec3(x0, 0, z));
        m.vertices.push_back(Vec3(x0, 1000, z));
        m.vertices.push_back(Vec3(x0 + 600.0f, 1000, z));
        m.vertices.push_back(Vec3(x0 + 600.0f, 0, z));
        // One over the square root of two, which gives the diagonal corner normals unit length.
        const float s = 0.70710678f;
        m.vertexNormals.push_back(Vec3(-s, 0, -s));
        m.vertexNormals.push_back(Vec3(-s, 0, s));
        m.vertexNormals.push_back(Vec3(s, 0, s));
        m.vertexNormals.push_back(Vec3(s, 0, -s));
        m.quads.push_back({base, uint16_t(base + 1), uint16_t(base + 2), uint16_t(base + 3)});
        // The same four corners in reverse order, so this quad faces the other way. The two quad
        // normals below follow the order of the two quads.
        m.quads.push_back({uint16_t(base + 3), uint16_t(base + 2), uint16_t(base + 1), base});
        m.quadNormals.push_back(Vec3(0, 0, -1));
        m.quadNormals.push_back(Vec3(0, 0, 1));
    }
}

}  // namespace kivo::game::bench

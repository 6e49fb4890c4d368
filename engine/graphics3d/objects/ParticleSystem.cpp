// The particle system: shared randomness, particle types and particles, and the system's step.
#include "engine/graphics3d/objects/ParticleSystem.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/base/table/IdxRead.h"
#include "engine/graphics3d/core/GeometryLocal.h"
#include "engine/graphics3d/core/ResultCodes.h"
#include "engine/graphics3d/models/Frame.h"
#include "engine/graphics3d/objects/ModelDescription.h"

namespace Farhollow {
namespace {

// Simulates particles: a table fills the emitters and particle types, and each update ages the
// live particles, measures their box and then lets the emitters release new ones, which come back
// through CParticleType::Spawn into the owner's list. Emitters and types reach the system through
// their owner pointer, so whatever creates or copies them must set it. Loading and copying append
// to the lists, so a system that is to be refilled needs Clear first. Loading also restarts the
// one random sequence that all systems draw from.
constexpr uint32_t kSeed = 31486;

// Row 2, column 3 is read from key 203.
float Column(const CIdxRead& table, int row, int column) {
    return static_cast<float>(ParseDecimal(table.GetStrFromIdx(100 * row + column)));
}

}  // namespace

std::mt19937& SharedRandom() {
    static std::mt19937 generator;  // default seed 5489
    return generator;
}

// The generator gives 32-bit values, which a double holds exactly, so even the largest,
// 4294967295, stays below 1 after the division.
double UniformDraw() { return static_cast<double>(SharedRandom()()) / 4294967296.0; }

bool CParticle::Update(float dt) {
    age += dt;
    if (age >= fadeOut + life + fadeIn) return true;
    // Velocity changes before position, so the path depends on the step length. From rest with
    // acceleration 2, a step of 0.5 gives velocity 1 and moves the particle 0.5.
    velocity = velocity + acceleration * dt;
    position = position + velocity * dt;
    return false;
}

// With fadeIn 1, life 2 and fadeOut 2, age 0.5 gives 0.5, age 2 gives 1 and age 4 gives 1 - (4 -
// 3) / 2 = 0.5. When fadeIn is 0, no age from 0 up is below it, so the division is not reached.
float CParticle::GetAlpha() const {
    const float a = age < fadeIn ? age / fadeIn : 1.0f;
    if (age < fadeIn + life) return a;
    if (fadeOut == 0.0f) return 0.0f;
    return 1.0f - (age - (fadeIn + life)) / fadeOut;
}

void CParticleType::Load(const CIdxRead& table, int row) {
    animation = table.GetIntFromIdx(100 * row + 1);
    fadeIn = Column(table, row, 2);
    life = Column(table, row, 3);
    lifeRange = Column(table, row, 4);
    fadeOut = Column(table, row, 5);
    fadeOutRange = Column(table, row, 6);
    speed = Column(table, row, 9);
    speedRange = Column(table, row, 10);
    acceleration = Column(table, row, 11);
    accelerationRange = Column(table, row, 12);
}

// The order and number of draws must stay as they are, or later particles change. A call uses two
// draws before its early exits and six once a particle has been made: lifetime, fade-out, speed,
// acceleration and two for the angle.
bool CParticleType::Spawn(bool worldSpace, const XMath::Vector3& a, const XMath::Vector3& b,
                          float age) {
    // A value in [min - range / 2, min + range / 2) from one draw.
    const auto spread = [](float range, float base) {
        // Range 4 around base 10 gives 8 for a draw of 0 and 10 for 0.5. A range of 0 gives the
        // base but still uses up a draw.
        return static_cast<float>(UniformDraw() * range - range * 0.5 + base);
    };
    const float drawnLife = spread(lifeRange, life);
    const float drawnFadeOut = spread(fadeOutRange, fadeOut);
    if (drawnLife + fadeOut + fadeIn <= age) return false;
    const XMath::Vector3 offset = b - a;
    const float length = std::sqrt(XMath::LengthSquared(offset));
    // No direction between equal points: no particle.
    if (!(length > 0.0f)) return false;
    const XMath::Vector3 d = offset * (1.0f / length);
    auto* p = new CParticle();
    p->animation = animation;
    p->worldSpace = worldSpace;
    p->position = a;
    p->velocity = d * spread(speedRange, speed);
    p->fadeIn = fadeIn;
    p->life = drawnLife;
    p->fadeOut = drawnFadeOut;
    p->acceleration = d * spread(accelerationRange, acceleration);
    const double r1 = UniformDraw(), r2 = UniformDraw();
    // The sum of two draws covers 0 to 2 pi but favours angles near pi.
    p->angle = static_cast<float>((r1 + r2) * XMath::kPi);
    p->age = 0;
    // Moves the particle to where it would be `age` seconds after its birth. One that dies in this
    // step is freed here, before the owner's list holds it.
    if (p->Update(age)) {
        delete p;
        return false;
    }
    owner->particles.push_back(p);
    return true;
}

CParticleSystem::CParticleSystem() : root(new Frame("SCENE_ROOT")) {}

CParticleSystem::~CParticleSystem() {
    CParticleSystem::Clear();
    delete root;
}

long CParticleSystem::Load(const char* path) {
    CIdxRead table;
    OpenDescription(table, path);
    return LoadFrom(table);
}

int CParticleSystem::LoadFrom(const CIdxRead& table) {
    SharedRandom().seed(kSeed);
    int result = 0;
    if (table.OpenSection("Emitter")) {
        const int rows = ClampCount(table.GetIntFromKey("Num"));
        for (int row = 0; row < rows; ++row) {
            CParticleEmitter* emitter;
            switch (table.GetIntFromIdx(100 * row)) {
                case CParticleEmitter::Kind_Sector: emitter = new CSectorEmitter(); break;
                case CParticleEmitter::Kind_Ring: emitter = new CRingEmitter(); break;
                case CParticleEmitter::Kind_Line: emitter = new CLineEmitter(); break;
                default: emitter = nullptr; break;
            }
            // The break in the switch leaves only the switch; this test ends the loop, and the
            // failed result then skips the "Particle" section.
            if (!emitter) {
                result = kFail;
                break;
            }
            emitter->owner = this;
            emitters.push_back(emitter);
            emitter->Load(table, row);
        }
    }
    if (result == 0 && table.OpenSection("Particle")) {
        const int rows = ClampCount(table.GetIntFromKey("Num"));
        for (int row = 0; row < rows; ++row) {
            auto* type = new CParticleType();
            type->owner = this;
            particleTypes.push_back(type);
            type->Load(table, row);
        }
    }
    if (result == 0) {
        boundsMin = boundsMax = {0, 0, 0};
        stopTime = 0;
        elapsed = 0;
    }
    return result;
}

int CParticleSystem::Reserved() { return 0; }

int CParticleSystem::Clear() {
    delete root->child;
    delete root->sibling;
    // The root outlives Clear, so its links must not keep pointing at deleted frames.
    root->child = root->sibling = nullptr;
    for (CParticle* p : particles) delete p;
    particles.clear();
    for (CParticleEmitter* e : emitters) delete e;
    emitters.clear();
    for (CParticleType* t : particleTypes) delete t;
    particleTypes.clear();
    return 0;
}

int CParticleSystem::CopyTo(CParticleSystem& destination) const {
    root->CopyTo(*destination.root);
    for (const CParticleEmitter* e : emitters) destination.emitters.push_back(e->Clone(&destination));
    for (const CParticleType* t : particleTypes) {
        auto* type = new CParticleType(*t);
        // The copied type still names the source system; without this its particles would be added
        // there.
        type->owner = &destination;
        destination.particleTypes.push_back(type);
    }
    destination.boundsMin = destination.boundsMax = {0, 0, 0};
    destination.stopTime = 0;
    destination.elapsed = 0;
    return 0;
}

int CParticleSystem::Update(float dt, const XMath::Matrix& world) {
    elapsed += dt;
    // Tested before emission, so the step that reaches stopTime releases nothing. A stopTime of 0
    // means no limit.
    if (stopTime != 0.0f && elapsed >= stopTime) stopped = true;
    if (!particles.empty()) {
        const D3DXMATRIX w = XMath::ToD3DX(world);
        D3DXMATRIX inverse;
        // A matrix such as one with scale 0 has no inverse; zeros then stand in for values that
        // were not computed.
        if (!D3DXMatrixInverse(&inverse, nullptr, &w)) std::memset(&inverse, 0, sizeof inverse);
        boundsMin = {FLT_MAX, FLT_MAX, FLT_MAX};
        boundsMax = {XMath::kMaxStart, XMath::kMaxStart, XMath::kMaxStart};
        for (auto it = particles.begin(); it != particles.end();) {
            CParticle* p = *it;
            if (p->Update(dt)) {
                delete p;
                it = particles.erase(it);
                continue;
            }
            D3DXVECTOR3 q(p->position.x, p->position.y, p->position.z);
            // The box is kept in the model's space, so world-space particles are brought back into
            // it.
            if (p->worldSpace) D3DXVec3TransformCoord(&q, &q, &inverse);
            boundsMin = {std::fmin(boundsMin.x, q.x), std::fmin(boundsMin.y, q.y),
                         std::fmin(boundsMin.z, q.z)};
            boundsMax = {std::fmax(boundsMax.x, q.x), std::fmax(boundsMax.y, q.y),
                         std::fmax(boundsMax.z, q.z)};
            ++it;
        }
    } else {
        boundsMin = boundsMax = {0, 0, 0};
    }
    // Emission follows the particle loop because Spawn has already aged the new particles;
    // stepping them above as well would move them twice. The root's matrix is refreshed first
    // since the emitters take their burst matrix from it.
    if (!stopped) {
        root->UpdateWorld(world);
        for (CParticleEmitter* e : emitters) e->Emit(dt);
    }
    return 0;
}

// On a running system only the limit changes: Start(5) at elapsed 3 leaves 2 more seconds.
int CParticleSystem::Start(float stop) {
    if (stopped) {
        stopped = false;
        elapsed = 0;
    }
    stopTime = stop;
    return 0;
}

int CParticleSystem::Stop() {
    stopped = true;
    // Drops the part of an interval already waited, so a restart begins with a full one.
    for (CParticleEmitter* e : emitters) e->accumulator = 0;
    return 0;
}

bool CParticleSystem::IsActive() const { return !(stopped && particles.empty()); }

}  // namespace Farhollow

// The particle simulation behind particle models: emitters that release particles in bursts
// at fixed intervals, particle types that give each new particle its lifetime, fades, speed and
// acceleration, and the live particles, which move in straight lines under constant
// acceleration and fade in and out.
//
// Emitters and types are read from the "Emitter" and "Particle" sections of a particle
// description (an index table; row i of a section uses the numeric keys 100 i + column). All
// randomness comes from SharedRandom, one generator for the library; the order of its draws is
// part of the behaviour, so two loads driven alike give identical particles. A missing value
// reads as 0. An interval or count of 0 or less, or a start point equal to the aim point, makes
// no particle. The system owns its emitters, types, particles and root frame. Single-threaded.
#pragma once

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "engine/graphics3d/TessarineApi.h"
#include "engine/graphics3d/core/Geometry.h"

class CIdxRead;
class Frame;

namespace Farhollow {

// The process-wide Mersenne Twister (unseeded: as seeded with 5489). Every particle-system Load
// seeds it with 31486.
TESSARINE_API std::mt19937& SharedRandom();
// The next output divided by 2^32 in double precision: always in [0, 1).
TESSARINE_API double UniformDraw();

class CParticleSystem;

class TESSARINE_API CParticle {
  public:
    virtual ~CParticle() = default;
    // Ages the particle; true when it has died (nothing moves then).
    virtual bool Update(float elapsed);
    // Rises over fadeIn, holds over life, falls over fadeOut (0 at once when fadeOut is 0).
    virtual float GetAlpha() const;

    int32_t animation = 0;
    XMath::Vector3 position = {0, 0, 0};
    float angle = 0;  // radians, the turn of its sprite
    float age = 0;
    float fadeIn = 0;
    float life = 0;
    float fadeOut = 0;
    bool worldSpace = false;
    XMath::Vector3 velocity = {0, 0, 0};
    XMath::Vector3 acceleration = {0, 0, 0};
};

class TESSARINE_API CParticleType {
  public:
    // Reads row `row` of the open "Particle" section.
    void Load(const CIdxRead& table, int row);
    // Draws the lifetime and fade-out, makes a particle from a to b already aged by `age`, and
    // appends it to the owner's particles; false when none was added.
    bool Spawn(bool worldSpace, const XMath::Vector3& a, const XMath::Vector3& b, float age);

    CParticleSystem* owner = nullptr;
    int32_t animation = 0;
    float speed = 0, speedRange = 0;
    float acceleration = 0, accelerationRange = 0;
    float fadeIn = 0;
    float life = 0, lifeRange = 0;
    float fadeOut = 0, fadeOutRange = 0;
};

class TESSARINE_API CParticleEmitter {
  public:
    enum Kind : int32_t { Kind_Sector = 0, Kind_Ring = 1, Kind_Line = 2 };
    virtual ~CParticleEmitter() = default;
    // Reads row `row` of the open "Emitter" section.
    virtual void Load(const CIdxRead& table, int row) = 0;
    // Adds the elapsed seconds and fires one burst per whole interval. Always true.
    virtual bool Emit(float elapsed);
    // A new emitter of the same kind with every loaded field, for `newOwner`, accumulator 0.
    virtual CParticleEmitter* Clone(CParticleSystem* newOwner) const = 0;

    int32_t kind = 0;
    CParticleSystem* owner = nullptr;
    float interval = 0;
    float accumulator = 0;
    int32_t typeIndex = 0;
    bool worldSpace = false;
    float startDistanceRange = 0;
    float startDistanceMin = 0;

  protected:
    // One burst: start and aim points for each particle, drawn in order.
    virtual void Burst() = 0;
    // Moves the points into world space when asked and hands them to the emitter's type.
    void Release(XMath::Vector3 a, XMath::Vector3 b);

    XMath::Matrix burstWorld_{};  // the root frame's world matrix, taken once per Emit
};

class TESSARINE_API CSectorEmitter final : public CParticleEmitter {
  public:
    void Load(const CIdxRead& table, int row) override;
    CParticleEmitter* Clone(CParticleSystem* newOwner) const override;

    float startPitchRange = 0, startYawRange = 0;  // radians
    XMath::Vector3 aimOffset = {0, 0, 0};
    float aimDistanceRange = 0, aimDistanceMin = 0;
    float aimPitchRange = 0, aimYawRange = 0;  // radians

  protected:
    void Burst() override;
};

class TESSARINE_API CRingEmitter final : public CParticleEmitter {
  public:
    void Load(const CIdxRead& table, int row) override;
    CParticleEmitter* Clone(CParticleSystem* newOwner) const override;

    XMath::Vector3 direction = {0, 0, 0};  // unit length
    XMath::Vector3 axis = {0, 0, 0};
    int32_t count = 0;
    float angleStep = 0;  // 2 pi / count
    float angleJitter = 0;
    XMath::Vector3 aimOffset = {0, 0, 0};
    float aimDistanceRange = 0, aimDistanceMin = 0;

  protected:
    void Burst() override;
};

class TESSARINE_API CLineEmitter final : public CParticleEmitter {
  public:
    void Load(const CIdxRead& table, int row) override;
    CParticleEmitter* Clone(CParticleSystem* newOwner) const override;

    XMath::Vector3 direction = {0, 0, 0};  // unit length
    XMath::Vector3 line = {0, 0, 0};
    int32_t count = 0;
    float spacingJitter = 0;
    XMath::Vector3 aimVector = {0, 0, 0};
    float aimPitchRange = 0, aimYawRange = 0, aimRollRange = 0;  // radians

  protected:
    void Burst() override;
};

class TESSARINE_API CParticleSystem {
  public:
    CParticleSystem();
    virtual ~CParticleSystem();
    CParticleSystem(const CParticleSystem&) = delete;
    CParticleSystem& operator=(const CParticleSystem&) = delete;

    // Seeds SharedRandom with 31486 and reads the emitters and types. E_FAIL (0x80004005) at an
    // emitter kind other than 0, 1 and 2 (the emitters before it stay; no type is read); a
    // table that cannot be opened reads as empty. `stopped` keeps its value.
    virtual long Load(const char* path);
    virtual int Reserved();
    // Frees the frames below the root, the particles, emitters and types. 0.
    virtual int Clear();
    // Emitters and types (fresh accumulators) and the root's frames into `destination`; no
    // particles; its bounds and times 0; its stopped flag unchanged. 0.
    virtual int CopyTo(CParticleSystem& destination) const;
    // Advances time and particles (dead ones removed, the box of the survivors in the model's
    // space), then, unless stopped, lets every emitter emit with `world` as the model's matrix.
    virtual int Update(float elapsed, const XMath::Matrix& world);
    // Emits for `stopTime` seconds (0: without limit); from the stopped state `elapsed` restarts.
    virtual int Start(float stopTime);
    // Stops emitting; live particles go on until they die.
    virtual int Stop();
    // False exactly when stopped with no particle alive.
    virtual bool IsActive() const;

    // Reads the emitters and types from an open table (Load's work after opening).
    int LoadFrom(const CIdxRead& table);

    XMath::Vector3 boundsMin = {0, 0, 0};
    XMath::Vector3 boundsMax = {0, 0, 0};
    float stopTime = 0;
    float elapsed = 0;
    bool stopped = true;
    std::vector<CParticleEmitter*> emitters;
    std::vector<CParticleType*> particleTypes;
    std::deque<CParticle*> particles;
    Frame* root;
};

}  // namespace Farhollow

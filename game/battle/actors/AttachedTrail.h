// AttachedTrail: the engine exhaust of a moving actor. It follows one frame of its owner's model
// (or the owner's origin), keeps a ring of recent placements, shows a flame and a glow model there
// and draws a ribbon through the ring. Its owner places it every frame and raises or lowers its
// `alpha`; once the owner is gone it fades out and finishes by itself. The owner does not delete
// it: it is a chain object of its own.
#pragma once

#include <cstdint>

#include "engine/graphics3d/models/Handle.h"
#include "game/battle/actors/SlgActor.h"

namespace kivo::game {

class BattleSoundManager;

// What the unit and weapon code give for each trail; SlgActor's constructor consumes it.
struct AttachmentRecord {
    float ribbonWidth = 0.0f;
    uint16_t red = 0, green = 0, blue = 0, spare = 0;
    uint32_t tapered = 0;
    uint32_t fadeTail = 0;
    uint32_t sampleCount = 0;   // the trail keeps 1 .. kMaxTrailSamples, a power of two
    uint32_t drawCountLow = 0;  // ribbon points at detail level 2; 0 means sampleCount
    float halfInterval = 0.0f;
    char frameName[256] = {};   // "NULL": the owner's origin
    uint32_t followsStrength = 0;
    int32_t soundId = -1;
    int32_t pitchRange = 0;
    Farhollow::Handle<Farhollow::tagModel> flameModel;  // taken over by the trail
    Farhollow::Handle<Farhollow::tagModel> glowModel;
    uint32_t textureIndex = 0;
    float lightRange = 0.0f;
    float scrollSpeed = 0.0f;
    float textureLength = 0.0f;
    ActorSpawnRecord spawn;  // the trail's own; createdHandle receives its handle
};

constexpr uint8_t kAttachedTrailKind = 208;
// The most positions a trail keeps; a record asking for more gets this many.
constexpr uint32_t kMaxTrailSamples = 1024;

class AttachedTrail : public SlgActor {
  public:
    // A registered trail of `owner`, or null when the heap or the object table is full.
    static AttachedTrail* Create(SlgWorld* world, AttachmentRecord* record,
                                 const SlgHandle& owner);
    ~AttachedTrail() override;

    void Update(float dt) override;
    void Render() override;
    // Every sample back on the followed frame, texture coordinates 0.
    void Reset();
    // This frame's placement, from the owner.
    void Place(const D3DXMATRIX& matrix, const Vec3& point, float placeStrength,
               const Vec3& velocity);

    SlgHandle ownerHandle2;
    float ribbonWidth = 0.0f;
    uint32_t red = 0, green = 0, blue = 0;
    uint32_t tapered = 0, fadeTail = 0;
    uint32_t sampleCount = 1;
    uint32_t drawCount = 1;
    float interval = 0.0f;
    uint32_t followsStrength = 0;
    int32_t soundId = -1;
    uint32_t soundHandle = 0;  // the engine sound's manager handle, 0 when none
    int32_t pitchRange = 0;
    Farhollow::Handle<Farhollow::tagModel> flameModel;
    Farhollow::Handle<Farhollow::tagModel> glowModel;
    uint32_t textureIndex = 0;
    float lightRange = 0.0f;
    float scrollSpeed = 0.0f;
    float textureLength = 0.0f;
    float alpha = 0.0f;  // visibility 0..1, driven by the owner
    uint32_t frameIndex = 0;
    D3DXMATRIX* samples = nullptr;  // sampleCount, battle heap
    float* texCoords = nullptr;     // sampleCount, battle heap
    uint32_t head = 0;
    float scroll = 0.0f;
    float rowTop = 0.0f, rowHalf = 0.0f, rowCentre = 0.0f;
    int32_t levelStep = 0;  // -32..31
    float level = 1.0f;     // 0.2..2.0
    float strength = 0.0f;
    Vec3 ownerVelocity{0, 0, 0};
    uint32_t shown = 0;
    uint32_t inScene = 0;
    uint32_t soundStarted = 0;
    uint32_t visible = 1;
    uint32_t hasLight = 0;
    uint32_t light = 0;
    float sampleTime = 0.0f;
    Vec3 trailPosition{0, 0, 0};
    // The matrix of the owner's last placement: the next sample takes it (Update step 4), while
    // the actor matrix is rebuilt from the newest sample (step 3).
    D3DXMATRIX placedMatrix = IdentityMatrix();

    friend class SlgActor;

  protected:
    AttachedTrail(SlgWorld* world, AttachmentRecord* record, const SlgHandle& owner);

  private:
    [[nodiscard]] SlgActor* Owner() const;
    [[nodiscard]] D3DXMATRIX FollowedFrame(const SlgActor& owner) const;
    void StepLevel();
    void SetModelAlpha();
    [[nodiscard]] bool TestVisible();
    // The sound manager while the world's sound is on and this trail has a sound, else null.
    [[nodiscard]] BattleSoundManager* EngineSound() const;
    void UpdateEngineSound(float dt);
    void UpdateLight();
};

}  // namespace kivo::game

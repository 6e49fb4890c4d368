// SlgActor: the base of everything in the battle that moves, shows a model or takes input. It
// adds to SlgObject a place in the world's object table, an optional engine model, a simple
// flight model (speed held between a minimum and a maximum, a decaying push, a sink motion and a
// short position history), a life clock with an optional start delay and lifetime, attached
// trails that follow the actor's motion, and a default wire-triangle rendering.
//
// Registered actors come from Create (or a derived class's own Create): it returns null when the
// heap is exhausted or the world's object table is full, and never hands out an actor without a
// handle. The actor owns its model, its model name and its trail handle array; it does not own
// the trails, which are chain objects of their own.
#pragma once

#include <cstdint>

#include "engine/graphics3d/models/Handle.h"
#include "game/battle/actors/SlgObject.h"
#include "game/battle/world/Vec3.h"

namespace kivo::game {

// The field's height bound: actors turn back at +-this, and field tests miss beyond it.
constexpr float kFieldHeightLimit = 4500.0f;

// A trail's creation record; the actor frees the records and their array (battle heap).
struct AttachmentRecord;
class AttachedTrail;

// What every creator of an actor fills. The constructor writes `createdHandle` back.
struct ActorSpawnRecord {
    SlgHandle owner;
    float markerWidth = 0.0f;
    float markerHeight = 0.0f;
    uint8_t tag = 0;
    uint32_t colour = 0;        // ARGB of the wire triangle
    float startTime = 0.0f;     // negative: the actor waits that long before it shows
    float lifetime = -1.0f;     // negative: no limit
    const Vec3* position = nullptr;
    float speed = 0.0f;
    float acceleration = 0.0f;  // speed change per second
    const D3DXMATRIX* orientation = nullptr;  // rows right, up, forward; row 3 unused
    uint32_t attachmentsShown = 0;
    uint32_t attachmentsFollowSpeed = 0;
    uint32_t attachmentCount = 0;
    AttachmentRecord** attachments = nullptr;  // consumed by the constructor, also on failure
    uint32_t copyModel = 0;
    Farhollow::Handle<Farhollow::tagModel> sourceModel;
    char modelFile[264] = {};  // empty: no model
    SlgHandle createdHandle;
};

class SlgActor : public SlgObject {
  public:
    // A registered actor of `kind`, or null when the heap or the object table is full.
    static SlgActor* Create(SlgWorld* world, uint8_t kind, ActorSpawnRecord* record,
                            uint32_t moving);
    ~SlgActor() override;

    void Update(float dt) override;
    void Render() override;

    [[nodiscard]] uint32_t PlayMotion(int32_t index);
    void ShowAttachments();
    void HideAttachments();
    void FadeOutAttachments();
    void UpdateAttachments();
    [[nodiscard]] float GetAttachmentLevel() const;
    void AssignAttachmentsOwner(const SlgHandle& owner);
    void StartCoasting();

    // The world matrix: orientation with `position` as its translation row.
    [[nodiscard]] D3DXMATRIX WorldMatrix() const;

    float markerWidth = 0.0f;
    float markerHeight = 0.0f;
    uint32_t tag = 0;
    uint32_t registered = 0;
    uint32_t colour = 0;
    uint32_t attachmentsFading = 0;
    float attachmentFadeTime = 0.0f;
    Farhollow::Handle<Farhollow::tagModel> model;
    uint32_t modelOpen = 0;
    float lifeClock = 0.0f;
    float lifetime = -1.0f;
    Vec3 position{0, 0, 0};
    Vec3 prevPosition{0, 0, 0};
    Vec3 history1{0, 0, 0};
    Vec3 history2{0, 0, 0};
    float historyTimer = 0.05f;
    float speed = 0.0f;
    float acceleration = 0.0f;
    float maxSpeed = 0.0f;
    float minSpeed = 0.0f;
    float prevSpeed = 0.0f;
    D3DXMATRIX orientation = IdentityMatrix();
    uint32_t frameEvent = 0;
    uint32_t prevFrameEvent = 0;
    uint32_t attachmentsShown = 0;
    uint32_t attachmentsFollowSpeed = 0;
    uint32_t attachmentCount = 0;
    SlgHandle* attachmentHandles = nullptr;
    float spare = 0.0f;
    uint32_t boundaryHit = 0;
    uint32_t moving = 0;
    uint32_t boundaryCheck = 0;
    char* modelName = nullptr;  // 261 bytes
    Vec3 boundaryDirection{0, 0, 1};
    Vec3 boundaryPoint{0, 0, 0};
    Vec3 push{0, 0, 0};
    uint32_t pushActive = 0;
    float pushMaxSpeed = 0.0f;
    uint32_t hideWhenStopped = 1;
    float sinkFactor = 0.0f;
    float sinkSpeed = 0.0f;
    float boost = 1.0f;

  protected:
    // Registers the actor when `registeredActor` is 1; when the table is full the handle keeps
    // serial 0, the rest of the set-up is skipped and Registered() is false: the creator deletes
    // the actor (see CreateRegistered).
    SlgActor(SlgWorld* world, uint8_t kind, ActorSpawnRecord* record, uint32_t registeredActor,
             uint32_t movingActor);

    // For derived classes' Create: a new T, or null when the heap is exhausted or T could not be
    // registered.
    template <class T, class... Args>
    static T* CreateRegistered(Args&&... args) {
        T* actor = new T(static_cast<Args&&>(args)...);
        if (actor == nullptr) return nullptr;
        if (actor->registered == 1 && actor->handle.IsEmpty()) {
            delete actor;
            return nullptr;
        }
        return actor;
    }

  private:
    [[nodiscard]] AttachedTrail* Attachment(uint32_t i) const;
    // Frees the record's trail records, closing the flame and glow models no trail took over.
    void FreeAttachmentRecords(ActorSpawnRecord* record);
    bool IsWorldPlayerUnit() const;
    void ResetAttachments();
    void AdjustAttachmentAlpha(float delta);
};

}  // namespace kivo::game

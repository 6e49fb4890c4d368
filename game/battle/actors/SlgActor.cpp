/*
 * Base for battle actors: builds one from a spawn record, moves it, ages it and keeps its model
 * and attached trails in step. The constructor consumes the record's attachment records and writes
 * the new handle back into the record. Update runs in a fixed order: movement, trail visibility,
 * model and trail placement, life clock, trail alpha, then the SlgObject upkeep. Derived classes
 * hook in through UpdateModel and Render or move the actor again after the base Update. Trails are
 * separate world objects held by handle.
 */
#include "game/battle/actors/SlgActor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/graphics3d/objects/ObjectManager.h"
#include "engine/graphics3d/objects/Scene.h"
#include "game/battle/actors/AttachedTrail.h"
#include "game/battle/world/BattleHeap.h"
#include "game/battle/world/Geometry.h"
#include "game/battle/world/MatrixConvert.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

namespace {

constexpr std::size_t kModelNameBytes = 261;
constexpr float kAttachmentFadeRate = 0.6666667f;  // alpha per second

}  // namespace

SlgActor* SlgActor::Create(SlgWorld* world, uint8_t kind, ActorSpawnRecord* record,
                           uint32_t movingActor) {
    // The fixed 1u asks for registration in the world's object table.
    return CreateRegistered<SlgActor>(world, kind, record, 1u, movingActor);
}

SlgActor::SlgActor(SlgWorld* owner, uint8_t kindCode, ActorSpawnRecord* record,
                   uint32_t registeredActor, uint32_t movingActor)
    : SlgObject(owner), moving(movingActor) {
    // Allocated before registration can fail; the destructor frees it on either path.
    modelName = static_cast<char*>(BattleAlloc(kModelNameBytes));
    if (modelName != nullptr) modelName[0] = '\0';
    registered = registeredActor;
    if (registered == 1) {
        handle = world->AllocHandle(this, kindCode);
        if (handle.IsEmpty()) {
            handle.serial &= ~kSerialMask;
            // The attachment records belong to this constructor from the start, so they are
            // released on the failure path too.
            FreeAttachmentRecords(record);
            return;  // the creator deletes the actor
        }
    }
    kind = kindCode;
    ownerHandle = record->owner;
    markerWidth = record->markerWidth;
    markerHeight = record->markerHeight;
    tag = record->tag;
    colour = record->colour;
    lifeClock = record->startTime;
    lifetime = record->lifetime;

    if (record->position != nullptr) position = *record->position;
    // The whole history starts at the spawn point, so no old position lies elsewhere.
    prevPosition = history1 = history2 = position;
    historyTimer = 0.05f;

    speed = prevSpeed = record->speed;
    // The limits follow from the spawn speed: 20 gives a range of 2 to 30.
    maxSpeed = speed * 1.5f;
    minSpeed = speed * 0.1f;
    acceleration = record->acceleration;
    if (record->orientation != nullptr) orientation = *record->orientation;

    Farhollow::CMObjMgr* objects = world->objectManager;
    if (objects != nullptr) {
        // Either copies a model that is already loaded or opens one by file name; an empty name
        // leaves the actor without a model.
        if (record->copyModel != 0) {
            model = objects->CopyMObj(record->sourceModel);
        } else if (modelName != nullptr) {
            // Reads at most 260 bytes, which leaves room for the terminator in the 261-byte
            // buffer.
            const std::size_t length = strnlen(record->modelFile, kModelNameBytes - 1);
            std::memcpy(modelName, record->modelFile, length);
            modelName[length] = '\0';
            if (modelName[0] != '\0') model = objects->OpenMObj(modelName);
        }
    }
    if (!model.IsNull()) {
        modelOpen = 1;
        // A negative start time is a delay. The model is opened now but not put into the scene
        // here.
        if (lifeClock >= 0.0f && world->mainScene != nullptr) {
            // Kinds 127 to 142 take their fog setting from secondFog, the others from objectFog.
            const bool fog = kind >= 127 && kind <= 142 ? world->secondFog != 0
                                                        : world->objectFog != 0;
            world->mainScene->AddObj(model, fog);
        }
        objects->SetWorldMatrix(model, ToEngineMatrix(WorldMatrix()));
        objects->Update(model);
    }

    // The creator reads the handle from the record; an unregistered actor leaves a cleared serial
    // there. The trail loop below depends on this for its own records.
    if (registered == 1) {
        record->createdHandle = handle;
    } else {
        record->createdHandle.serial &= ~kSerialMask;
    }

    attachmentsShown = record->attachmentsShown;
    attachmentsFollowSpeed = record->attachmentsFollowSpeed;
    attachmentCount = record->attachmentCount;
    // Room for a handle per trail; a count of 0 still gets its (empty) array.
    attachmentHandles = static_cast<SlgHandle*>(
        BattleAlloc(sizeof(SlgHandle) * (attachmentCount > 0 ? attachmentCount : 1)));
    // With a count of 0 the loops over the trails never touch the missing array.
    if (attachmentHandles == nullptr) attachmentCount = 0;
    for (uint32_t i = 0; i < attachmentCount; ++i) {
        // The array comes from raw memory, so each slot gets an empty handle first. It stays empty
        // if the trail has no record or cannot be made.
        attachmentHandles[i] = SlgHandle{};
        AttachmentRecord* trailRecord =
            record->attachments != nullptr ? record->attachments[i] : nullptr;
        if (trailRecord == nullptr) continue;
        if (AttachedTrail::Create(world, trailRecord, handle) != nullptr) {
            attachmentHandles[i] = trailRecord->spawn.createdHandle;
        }
    }
    FreeAttachmentRecords(record);
}

void SlgActor::FreeAttachmentRecords(ActorSpawnRecord* record) {
    // A null array means there is nothing to free, and the pointer is set to null at the end, so a
    // second call does nothing.
    if (record->attachments == nullptr) return;
    Farhollow::CMObjMgr* objects = world->objectManager;
    for (uint32_t i = 0; i < record->attachmentCount; ++i) {
        AttachmentRecord* r = record->attachments[i];
        if (r != nullptr && objects != nullptr) {
            // The records own these two models, so they are closed before the record is freed.
            if (!r->flameModel.IsNull()) objects->CloseMObj(r->flameModel);
            if (!r->glowModel.IsNull()) objects->CloseMObj(r->glowModel);
        }
        BattleFree(r);
    }
    BattleFree(record->attachments);
    record->attachments = nullptr;
}

SlgActor::~SlgActor() {
    // Frees only the handle array; the trails are not deleted here.
    BattleFree(attachmentHandles);
    if (modelOpen == 1) {
        if (world->mainScene != nullptr) world->mainScene->RemoveObj(model);
        if (world->objectManager != nullptr) world->objectManager->CloseMObj(model);
        modelOpen = 0;
    }
    if (registered == 1 && !handle.IsEmpty()) world->FreeHandle(handle.index, handle.serial);
    BattleFree(modelName);
}

D3DXMATRIX SlgActor::WorldMatrix() const {
    // The orientation supplies the rotation rows, and the position replaces its translation row.
    D3DXMATRIX m = orientation;
    SetRow(m, 3, position);
    m.m[3][3] = 1.0f;
    return m;
}

bool SlgActor::IsWorldPlayerUnit() const {
    // An id of -1 means there is no player unit, whatever the object pointer holds.
    return world->playerUnitId != -1 && world->playerUnitObject == this;
}

void SlgActor::Update(float dt) {
    // An actor that does not move only sinks. prevPosition is set after the sinking here, so
    // UpdateAttachments sees no displacement, and the history shifts on every update instead of
    // every 0.05 seconds.
    if (moving == 0) {
        sinkSpeed += world->sinkRate * sinkFactor * dt;
        position.y -= sinkSpeed * dt;
        history2 = history1;
        history1 = prevPosition;
        prevPosition = position;
    } else {
        prevSpeed = speed;
        prevFrameEvent = frameEvent;
        frameEvent = 0;
        const Vec3 forward = Row(orientation, 2);

        // Boundary contact is only recorded for this update; the heading is not changed here. The
        // sides of the field are tested first, the height limit only if they report nothing.
        boundaryHit = 0;
        if (boundaryCheck == 1) {
            Vec3 normal, point;
            if (world->ClampToField(position, &normal, &point) != 0) {
                boundaryDirection = normal;
                boundaryPoint = Vec3(point.x, position.y, point.z);
                boundaryHit = 1;
            } else if (position.y > kFieldHeightLimit || position.y < -kFieldHeightLimit) {
                // The wall faces back into the field: down at the upper limit, up at the lower
                // one.
                const Vec3 wall(0.0f, position.y > kFieldHeightLimit ? -1.0f : 1.0f, 0.0f);
                ReflectVector(&boundaryDirection, forward, wall);
                boundaryPoint = position;
                boundaryHit = 1;
            }
        }

        float dv = dt * acceleration;
        bool apply = true;
        // At a limit, acceleration pointing further out is ignored; acceleration pointing back in
        // goes through.
        if (std::fabs(speed - maxSpeed) < 0.0001f && dv > 0.0f) {
            speed = maxSpeed;
            apply = false;
        } else if (std::fabs(speed - minSpeed) < 0.0001f && dv < 0.0f) {
            speed = minSpeed;
            apply = false;
        }
        // Outside the range the speed returns by the size of dv, whatever the sign of the
        // acceleration, and lands on the limit once a step would reach or cross it. With a maximum
        // of 30 and a step of 2, 40 becomes 38. A speed of 29 may rise to 31, and the next update
        // sets it to 30.
        if (speed > maxSpeed) {
            if (speed - std::fabs(dv) > maxSpeed) {
                dv = -std::fabs(dv);
            } else {
                speed = maxSpeed;
                apply = false;
            }
        } else if (speed < minSpeed) {
            if (speed + std::fabs(dv) < minSpeed) {
                dv = std::fabs(dv);
            } else {
                speed = minSpeed;
                apply = false;
            }
        }
        if (apply) speed += dv;

        // Saved before the move, so position - prevPosition is this update's displacement.
        prevPosition = position;
        if (pushActive == 1) {
            const float pushLength = Length(push);
            if (pushLength > 0.0f) {
                // The push keeps its direction and loses dt * acceleration of its length: 10
                // becomes 8 with an acceleration of 20 and a dt of 0.1.
                float shrunk = pushLength - dt * acceleration;
                if (shrunk < 0.0f) shrunk = 0.0f;
                push = push * (shrunk / pushLength);
            }
            const Vec3 velocity = forward * prevSpeed + push;
            float length = Length(velocity);
            // Forward motion and push can cancel out, and the floor keeps the division below away
            // from zero.
            if (length < 0.01f) length = 0.01f;
            const Vec3 direction = velocity * (1.0f / length);
            // The sum may turn towards a new heading but may not exceed the speed the actor had
            // when coasting began.
            if (length > pushMaxSpeed) length = pushMaxSpeed;
            position += direction * (length * dt);
        } else {
            // Uses the speed from before this update's acceleration.
            position += forward * (dt * prevSpeed);
        }

        // Sinking accumulates like a fall and is added after the push, so the push's speed cap
        // does not limit it.
        sinkSpeed += world->sinkRate * sinkFactor * dt;
        position.y -= sinkSpeed * dt;

        // Samples the path about every 0.05 seconds, with at most one sample per update however
        // long dt is.
        historyTimer -= dt;
        if (historyTimer < 0.0f) {
            history2 = history1;
            history1 = prevPosition;
            historyTimer = 0.05f;
        }
    }

    if (attachmentsFollowSpeed == 1) {
        // Trails come on when the actor gets going; they fade at standstill only if
        // hideWhenStopped is set.
        if (attachmentsShown == 0 && speed > 0.01f) {
            ShowAttachments();
        } else if (attachmentsShown == 1 && speed < 0.01f && hideWhenStopped == 1) {
            FadeOutAttachments();
        }
    }

    // The world's player unit gets neither its model update nor its trail placement from here.
    if (!IsWorldPlayerUnit()) {
        UpdateModel(dt);
        UpdateAttachments();
    }

    // An event pause stops ageing. With a start time of -1 and a lifetime of 2 the actor finishes
    // after 3 seconds; a negative lifetime never expires.
    if (world->eventPause == 0) lifeClock += dt;
    if (lifeClock >= 0.0f && lifetime >= 0.0f && lifeClock >= lifetime) finished = 1;

    if (attachmentsFading == 1) {
        const float f = dt * kAttachmentFadeRate;
        // Adds up alpha steps, not seconds: the limit of 1.5 takes 2.25 seconds at two thirds per
        // second. A full alpha is gone after 1.5 seconds, so the trails are invisible before they
        // are hidden.
        attachmentFadeTime += f;
        AdjustAttachmentAlpha(-f);
        if (attachmentFadeTime > 1.5f) HideAttachments();
    } else if (attachmentsShown == 1) {
        AdjustAttachmentAlpha(dt * kAttachmentFadeRate);
    }

    SlgObject::Update(dt);
}

void SlgActor::Render() {
    if (lifeClock < 0.0f) return;
    const D3DXMATRIX m = WorldMatrix();
    // Puts the triangle's centroid on the actor's position: a height of 3 gives a top at 2 and a
    // base at -1.
    const float top = markerHeight * 0.6666667f;
    const float bottom = -markerHeight * 0.33333334f;
    const Vec3 a = TransformCoord(Vec3(0.0f, top, 0.0f), m);
    const Vec3 b = TransformCoord(Vec3(markerWidth * 0.5f, bottom, 0.0f), m);
    const Vec3 c = TransformCoord(Vec3(-markerWidth * 0.5f, bottom, 0.0f), m);
    const auto vertex = [this](const Vec3& p) { return LineVertex{p.x, p.y, p.z, colour}; };
    world->AddRenderPair(vertex(a), vertex(b));
    world->AddRenderPair(vertex(b), vertex(c));
    world->AddRenderPair(vertex(c), vertex(a));
}

uint32_t SlgActor::PlayMotion(int32_t index) {
    if (modelOpen != 1 || world->objectManager == nullptr) return 0;
    const auto animation = static_cast<unsigned long>(index);
    // Rewinding first makes the motion start from its beginning even if it was already playing.
    world->objectManager->SetAnimation(model, animation, Farhollow::Animation_Rewind, 0.0f);
    world->objectManager->SetAnimation(model, animation, Farhollow::Animation_Play, 0.0f);
    return 1;
}

void SlgActor::ShowAttachments() {
    // Acts only on hidden trails, so repeated calls do not reset those already showing.
    if (attachmentsShown != 0) return;
    attachmentsShown = 1;
    attachmentsFading = 0;
    attachmentFadeTime = 0.0f;
    ResetAttachments();
}

void SlgActor::HideAttachments() {
    if (attachmentsShown != 1) return;
    attachmentsShown = 0;
    attachmentFadeTime = 0.0f;
    ResetAttachments();
    attachmentsFading = 0;
}

void SlgActor::FadeOutAttachments() {
    // Update calls this on every frame at standstill, so the fade time is cleared only when the
    // fade begins. attachmentsShown stays 1, which keeps the trails placed until HideAttachments
    // ends the fade.
    if (attachmentsFading == 0) attachmentFadeTime = 0.0f;
    attachmentsFading = 1;
}

// Trails are chain objects reached through their handles; a handle that does not resolve is
// skipped.
AttachedTrail* SlgActor::Attachment(uint32_t i) const {
    SlgObject* o = world->GetObject(attachmentHandles[i]);
    // The kind test guards the cast, since the handle resolves to a plain SlgObject.
    return o != nullptr && o->kind == kAttachedTrailKind ? static_cast<AttachedTrail*>(o)
                                                         : nullptr;
}

void SlgActor::UpdateAttachments() {
    if (attachmentsShown != 1) return;
    // The trails get the change of speed in this update, or a fixed 1 while boost is above 1.
    const float s = boost > 1.0f ? 1.0f : speed - prevSpeed;
    const Vec3 v = position - prevPosition;
    for (uint32_t i = 0; i < attachmentCount; ++i) {
        AttachedTrail* trail = Attachment(i);
        if (trail == nullptr) continue;
        // Frame index 0 means the trail sits at the actor's own position and orientation.
        if (trail->frameIndex != 0 && modelOpen == 1 && world->objectManager != nullptr) {
            XMath::Matrix frame;
            world->objectManager->GetFrameWorldMatrix(model, trail->frameIndex, frame);
            D3DXMATRIX m = FromEngineMatrix(frame);
            const Vec3 point = Row(m, 3);
            // The translation is passed separately as the point, so it is removed from the matrix.
            SetRow(m, 3, {0, 0, 0});
            trail->Place(m, point, s, v);
        } else {
            trail->Place(orientation, position, s, v);
        }
    }
}

void SlgActor::ResetAttachments() {
    for (uint32_t i = 0; i < attachmentCount; ++i) {
        if (AttachedTrail* trail = Attachment(i)) trail->Reset();
    }
}

void SlgActor::AdjustAttachmentAlpha(float delta) {
    for (uint32_t i = 0; i < attachmentCount; ++i) {
        if (AttachedTrail* trail = Attachment(i)) {
            // The clamp lets Update add its step on every frame without alpha leaving 0 to 1.
            trail->alpha = std::clamp(trail->alpha + delta, 0.0f, 1.0f);
        }
    }
}

float SlgActor::GetAttachmentLevel() const {
    if (attachmentsShown != 1 || attachmentCount == 0) return 0.0f;
    // The first trail speaks for all of them; if it does not resolve, the level is 0.
    const AttachedTrail* trail = Attachment(0);
    return trail != nullptr ? trail->level : 0.0f;
}

void SlgActor::AssignAttachmentsOwner(const SlgHandle& owner) {
    for (uint32_t i = 0; i < attachmentCount; ++i) {
        SlgObject* trail = world->GetObject(attachmentHandles[i]);
        if (trail != nullptr) trail->ownerHandle = owner;
    }
}

void SlgActor::StartCoasting() {
    if (speed <= 0.0f) return;
    // The push starts as the current velocity and the same speed becomes the cap. At speed 20 the
    // forward motion and push add up to 40, which Update cuts back to 20, so the actor does not
    // jump ahead. If it then turns, the old push still pulls along the former heading until it has
    // shrunk away.
    pushMaxSpeed = speed;
    pushActive = 1;
    push = Row(orientation, 2) * speed;
}

}  // namespace kivo::game

#include "game/battle/actors/AttachedTrail.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/graphics3d/core/Geometry.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "engine/graphics3d/objects/Scene.h"
#include "game/battle/sound/BattleSoundManager.h"
#include "game/battle/world/BattleHeap.h"
#include "game/battle/world/CollisionPrimitives.h"
#include "game/battle/world/MatrixConvert.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

namespace {

constexpr float kFadeRate = 0.6666667f;   // alpha per second once the owner is gone
constexpr float kLevelPerStep = 0.032258064f;  // 1 / 31
constexpr int32_t kRestStep = -15;

uint32_t RoundUpToPowerOfTwo(uint32_t n) {
    uint32_t p = 1;
    while (p < n && p < 0x80000000u) p <<= 1;
    return p;
}

D3DXMATRIX WithTranslation(D3DXMATRIX m, const Vec3& p) {
    SetRow(m, 3, p);
    m.m[3][3] = 1.0f;
    return m;
}

}  // namespace

AttachedTrail* AttachedTrail::Create(SlgWorld* world, AttachmentRecord* record,
                                     const SlgHandle& owner) {
    return CreateRegistered<AttachedTrail>(world, record, owner);
}

AttachedTrail::AttachedTrail(SlgWorld* owner, AttachmentRecord* record, const SlgHandle& ownerH)
    : SlgActor(owner, kAttachedTrailKind, &record->spawn, 1, 0) {
    // The trail takes the flame models over even when it could not register; the record keeps
    // none, so that its owner does not close them again.
    flameModel = record->flameModel;
    glowModel = record->glowModel;
    record->flameModel = record->glowModel = Farhollow::Handle<Farhollow::tagModel>{};
    if (handle.IsEmpty()) return;
    ownerHandle2 = ownerH;
    ribbonWidth = record->ribbonWidth;
    red = record->red;
    green = record->green;
    blue = record->blue;
    tapered = record->tapered;
    fadeTail = record->fadeTail;
    sampleCount = RoundUpToPowerOfTwo(std::clamp(record->sampleCount, 1u, kMaxTrailSamples));
    // The coarsest detail level keeps fewer ribbon points; a low count of 0 keeps them all.
    drawCount = sampleCount;
    if (world->detailLevel == 2 && record->drawCountLow != 0) {
        drawCount = std::min(record->drawCountLow, sampleCount);
    }
    interval = 2.0f * record->halfInterval;
    followsStrength = record->followsStrength;
    soundId = record->soundId;
    pitchRange = record->pitchRange;
    textureIndex = record->textureIndex;
    lightRange = record->lightRange;
    scrollSpeed = record->scrollSpeed;
    textureLength = record->textureLength;

    samples = static_cast<D3DXMATRIX*>(BattleAlloc(sizeof(D3DXMATRIX) * sampleCount));
    texCoords = static_cast<float*>(BattleAlloc(sizeof(float) * sampleCount));
    if (samples == nullptr || texCoords == nullptr) {
        finished = 1;  // no ring: the trail retires on its first update
        return;
    }
    for (uint32_t i = 0; i < sampleCount; ++i) {
        samples[i] = IdentityMatrix();
        texCoords[i] = 0.0f;
    }
    // The trail texture holds one row per trail kind; an empty list counts as one row.
    const uint32_t rows = std::max(world->stripTextureCount, 1u);
    rowTop = static_cast<float>(textureIndex / rows);
    rowHalf = 1.0f / (2.0f * static_cast<float>(rows));
    rowCentre = rowTop + rowHalf;

    SlgActor* o = Owner();
    if (o != nullptr && o->modelOpen == 1 && world->objectManager != nullptr &&
        std::strncmp(record->frameName, "NULL", sizeof record->frameName) != 0) {
        const unsigned long found =
            world->objectManager->GetFrameIndex(o->model, record->frameName);
        // A frame the owner's model lacks gives no matrix: such a trail follows the origin.
        frameIndex = found != Farhollow::kNoIndex ? static_cast<uint32_t>(found) : 0;
    }
    level = 1.0f;
    shown = 0;
    Reset();
    inScene = 0;
    visible = 1;
    ownerVelocity = {0, 0, 0};
}

AttachedTrail::~AttachedTrail() {
    if (light != 0) world->DestroyLight(light);
    if (BattleSoundManager* sound = EngineSound(); sound != nullptr && soundHandle != 0) {
        (void)sound->BattleSoundStop(soundHandle, 1, 500);
    }
    Farhollow::CMObjMgr* objects = world->objectManager;
    if (inScene == 1 && world->mainScene != nullptr) {
        if (!flameModel.IsNull()) world->mainScene->RemoveObj(flameModel);
        if (!glowModel.IsNull()) world->mainScene->RemoveObj(glowModel);
    }
    if (objects != nullptr) {
        if (!flameModel.IsNull()) objects->CloseMObj(flameModel);
        if (!glowModel.IsNull()) objects->CloseMObj(glowModel);
    }
    BattleFree(samples);
    BattleFree(texCoords);
}

SlgActor* AttachedTrail::Owner() const {
    SlgObject* o = world->GetObject(ownerHandle2);
    return o == nullptr ? nullptr : static_cast<SlgActor*>(o);
}

D3DXMATRIX AttachedTrail::FollowedFrame(const SlgActor& o) const {
    if (o.modelOpen == 1 && frameIndex != 0 && world->objectManager != nullptr) {
        XMath::Matrix m;
        world->objectManager->GetFrameWorldMatrix(o.model, frameIndex, m);
        return FromEngineMatrix(m);
    }
    return WithTranslation(o.orientation, o.position);
}

void AttachedTrail::Reset() {
    SlgActor* o = Owner();
    if (o == nullptr || samples == nullptr) return;
    const D3DXMATRIX frame = FollowedFrame(*o);
    for (uint32_t i = 0; i < sampleCount; ++i) {
        samples[i] = frame;
        texCoords[i] = 0.0f;
    }
    placedMatrix = WithTranslation(frame, {0, 0, 0});
    head = 0;
    ownerVelocity = {0, 0, 0};
}

void AttachedTrail::Place(const D3DXMATRIX& matrix, const Vec3& point, float placeStrength,
                          const Vec3& velocity) {
    orientation = placedMatrix = matrix;
    position = point;
    strength = placeStrength;
    ownerVelocity = velocity;
}

// The brightness follows the owner's acceleration; a trail standing at full alpha rests near
// step -15 (level 17 / 31).
void AttachedTrail::StepLevel() {
    if (followsStrength == 0 && levelStep == 0) {
        level = 1.0f;
        return;
    }
    if (std::fabs(strength) <= 0.0001f && alpha >= 1.0f) {
        if (levelStep < kRestStep) ++levelStep;
        if (levelStep > kRestStep) --levelStep;
    } else if (strength > 0.0f) {
        levelStep = std::min(levelStep + 1, 31);
    } else {
        levelStep = std::max(levelStep - 1, -31);
    }
    level = std::clamp(static_cast<float>(levelStep + 32) * kLevelPerStep, 0.2f, 2.0f);
}

void AttachedTrail::SetModelAlpha() {
    Farhollow::CMObjMgr* objects = world->objectManager;
    if (objects == nullptr) return;
    for (auto m : {flameModel, glowModel}) {
        if (m.IsNull()) continue;
        XMath::Color c{};
        objects->GetColor(m, c);
        c.a = alpha;
        objects->SetColor(m, c);
    }
}

void AttachedTrail::Update(float dt) {
    if (samples == nullptr) {
        SlgActor::Update(dt);
        return;
    }
    const D3DXMATRIX& newest = samples[head];
    if (soundStarted == 0 && alpha > 0.1f) {
        if (BattleSoundManager* sound = EngineSound(); sound != nullptr) {
            const Vec3 zero(0, 0, 0);
            sound->BattleSoundPlay(&soundHandle, static_cast<uint32_t>(soundId),
                                   kSoundModePositional, 1, Row(newest, 3), zero, Row(newest, 2));
        }
        soundStarted = 1;
    }
    SlgActor* o = Owner();
    if (o != nullptr) shown = o->attachmentsShown;

    D3DXMATRIX m = IdentityMatrix();
    for (int r = 0; r < 3; ++r) SetRow(m, r, Normalize(Row(newest, r)));
    orientation = m;
    trailPosition = Row(newest, 3);

    if (world->paused == 0 && world->eventPause == 0) {
        sampleTime += dt;
        // An interval of 0 or less takes one sample per update. One update takes at most a
        // ring's worth: older samples would be overwritten at once, and a tiny interval would
        // otherwise loop for as long as it divides the frame time.
        const float step = interval > 0.0f ? interval : sampleTime;
        for (uint32_t taken = 0; sampleTime >= step && sampleTime > 0.0f; ++taken) {
            if (taken == sampleCount) {
                sampleTime = 0.0f;
                break;
            }
            sampleTime -= step;
            const uint32_t newer = (head + 1) & (sampleCount - 1);
            samples[newer] = WithTranslation(placedMatrix, position);
            if (world->dualTexture != 0) {
                const float scale = textureLength * ribbonWidth;
                const float d = Length(position - Row(samples[head], 3));
                texCoords[newer] = texCoords[head] + (scale != 0.0f ? d / scale : 0.0f);
            }
            head = newer;
            StepLevel();
            if (interval <= 0.0f) break;
        }
    }

    Farhollow::CMObjMgr* objects = world->objectManager;
    Farhollow::CMScene* scene = world->mainScene;
    if (shown != 0 && inScene == 0) {
        if (scene != nullptr) {
            if (!flameModel.IsNull()) scene->AddObj(flameModel, true);
            if (!glowModel.IsNull()) scene->AddObj(glowModel, true);
        }
        // The flame's animation 0 starts from its beginning each time the flames are shown.
        if (objects != nullptr && !flameModel.IsNull()) {
            objects->SetAnimation(flameModel, 0, Farhollow::Animation_Rewind, 0.0f);
            objects->SetAnimation(flameModel, 0, Farhollow::Animation_Play, 0.0f);
        }
        inScene = 1;
    } else if (shown == 0 && inScene == 1) {
        if (scene != nullptr) {
            if (!flameModel.IsNull()) scene->RemoveObj(flameModel);
            if (!glowModel.IsNull()) scene->RemoveObj(glowModel);
        }
        inScene = 0;
    }
    if (objects != nullptr) {
        const D3DXMATRIX place = WithTranslation(orientation, position);
        D3DXMATRIX scale;
        D3DXMatrixScaling(&scale, (level - 1.0f) * 0.33333334f + 1.0f,
                          (level - 1.0f) * 0.33333334f + 1.0f, level);
        D3DXMATRIX flame;
        D3DXMatrixMultiply(&flame, &scale, &place);
        D3DXMatrixScaling(&scale, 1.0f, 1.0f, level);
        D3DXMATRIX glow;
        D3DXMatrixMultiply(&glow, &scale, &place);
        for (auto [part, w] : {std::pair{flameModel, flame}, std::pair{glowModel, glow}}) {
            if (part.IsNull()) continue;
            objects->SetWorldMatrix(part, ToEngineMatrix(w));
            objects->UpdateMotion(part, dt);
            objects->UpdateEffect(part, dt);
            objects->Update(part);
        }
        SetModelAlpha();
    }

    if (o == nullptr || o->finished != 0) {
        alpha -= dt * kFadeRate;
        if (alpha <= 0.0f) {
            alpha = 0.0f;
            if (age > 0.5f) finished = 1;
        }
        if (inScene == 1) SetModelAlpha();
    }
    UpdateEngineSound(dt);
    if (world->dualTexture != 0) scroll += dt * scrollSpeed;
    if (hasLight != 0) UpdateLight();
    SlgActor::Update(dt);
}

BattleSoundManager* AttachedTrail::EngineSound() const {
    if (soundId == -1 || world->soundSuppress != 0) return nullptr;
    return world->soundManager;
}

// Hidden, the engine fades out; shown, it follows the trail and its pitch the level.
void AttachedTrail::UpdateEngineSound(float dt) {
    BattleSoundManager* sound = EngineSound();
    if (shown == 0) {
        if (soundStarted == 1) {
            if (sound != nullptr && soundHandle != 0) {
                (void)sound->BattleSoundStop(soundHandle, 1, 1000);
            }
            soundHandle = 0;
            soundStarted = 0;
        }
        return;
    }
    if (sound == nullptr || soundHandle == 0) return;
    const Vec3 velocity = visible != 0 ? ownerVelocity * dt : Vec3(0, 0, 0);
    (void)sound->BattleSoundSet3DParams(soundHandle, trailPosition, velocity,
                                        -Row(orientation, 2));
    (void)sound->BattleSoundSetPitch(
        soundHandle, -static_cast<int32_t>((1.0f - 0.5f * level) * static_cast<float>(pitchRange)));
}

void AttachedTrail::UpdateLight() {
    const uint32_t lightColour =
        0xFF000000u | (red & 0xFFu) << 16 | (green & 0xFFu) << 8 | (blue & 0xFFu);
    const float range = lightRange * level;
    if (light == 0) {
        light = world->CreateLight(&trailPosition, range, 1.0f, lightColour, lightColour);
    } else {
        (void)world->UpdateLight(light, &trailPosition, range, lightColour);
    }
}

// Five ring samples and the current position, as four segments against the view.
bool AttachedTrail::TestVisible() {
    const uint32_t mask = sampleCount - 1;
    const uint32_t picks[5] = {(head + 1) & mask, (head - sampleCount * 6 / 8) & mask,
                               (head - sampleCount / 2) & mask, (head - sampleCount / 4) & mask,
                               (head - sampleCount / 8) & mask};
    Vec3 points[6];
    for (int i = 0; i < 5; ++i) points[i] = Row(samples[picks[i]], 3);
    points[5] = position;
    for (int i = 1; i < 5; ++i) {
        if (world->SegmentInView(points[i], points[i + 1], nullptr, 1) != 0) return true;
    }
    return false;
}

namespace {

// Where a ribbon crosses the camera's near plane: the eye and forward axis come from the view
// matrix (the eye is the translation of its rigid inverse).
struct NearPlane {
    Vec3 point;
    Vec3 forward;
    [[nodiscard]] float Side(const Vec3& p) const { return Dot(p - point, forward); }
};

NearPlane NearPlaneOf(const SlgWorld& w) {
    const D3DXMATRIX& v = w.viewMatrix;
    const Vec3 t = Row(v, 3);
    const Vec3 eye = -Vec3(Dot(t, Row(v, 0)), Dot(t, Row(v, 1)), Dot(t, Row(v, 2)));
    const Vec3 forward(v.m[0][2], v.m[1][2], v.m[2][2]);
    return {eye + forward * w.nearDistance, forward};
}

}  // namespace

void AttachedTrail::Render() {
    if (shown == 0 || samples == nullptr) return;
    const uint32_t detail = world->cycleView != 0 ? 2u : std::min(world->detailLevel, 2u);
    // Every second frame at full detail, every fourth below it; the frame is chosen by the
    // handle so that many trails spread their tests.
    const uint32_t cadence = detail == 0 ? 1u : 3u;
    if ((world->frameCounter & cadence) == (handle.serial & cadence)) {
        visible = TestVisible() ? 1 : 0;
    }
    if (visible == 0) return;

    const uint32_t step = std::max(sampleCount / std::max(drawCount, 1u), 1u);
    const uint32_t points = sampleCount / step + 1;
    auto* frames = static_cast<D3DXMATRIX*>(BattleAlloc(sizeof(D3DXMATRIX) * points));
    auto* coords = static_cast<float*>(BattleAlloc(sizeof(float) * points));
    if (frames == nullptr || coords == nullptr) {
        BattleFree(frames);
        BattleFree(coords);
        return;
    }
    const uint32_t mask = sampleCount - 1;
    uint32_t n = 0;
    // Every step-th sample from the oldest (after head) to the newest (head).
    for (uint32_t j = 0; j < sampleCount / step; ++j) {
        const uint32_t index = (head + 1 + j * step) & mask;
        frames[n] = samples[index];
        coords[n++] = texCoords[index] + scroll;
    }
    frames[n] = WithTranslation(orientation, position);
    const float scale = textureLength * ribbonWidth;
    const auto along = [scale](const Vec3& a, const Vec3& b) {
        return scale != 0.0f ? Length(a - b) / scale : 0.0f;
    };
    coords[n] = coords[n - 1] + along(position, Row(frames[n - 1], 3));
    ++n;

    // The ribbon ends where it first passes behind the near plane; one that starts and ends
    // behind the camera is not drawn, unless it is the focused unit's own.
    const NearPlane near = NearPlaneOf(*world);
    bool drawn = true;
    if (near.Side(Row(frames[0], 3)) < 0.0f && near.Side(position) < 0.0f) {
        SlgActor* o = Owner();
        drawn = o != nullptr && SameObject(o->handle, world->selectedUnit);
    }
    for (uint32_t i = 1; drawn && i < n; ++i) {
        const Vec3 a = Row(frames[i - 1], 3), b = Row(frames[i], 3);
        if (near.Side(a) < 0.0f || near.Side(b) >= 0.0f) continue;
        Vec3 cut;
        if (RayPlaneIntersect(near.point, near.forward, a, b - a, &cut) == 0) cut = a;
        frames[i] = WithTranslation(frames[i - 1], cut);
        coords[i] = coords[i - 1] + along(cut, a);
        n = i + 1;
        break;
    }

    if (drawn) {
        // A row beyond the texture list has no texture at all: the core line alone. A row of
        // the list without a texture draws the ribbon with faded edges besides the core line.
        const bool listed = world->stripTexturesA != nullptr &&
                            textureIndex < world->stripTextureCount;
        const bool hasTexture = listed && world->stripTexturesA[textureIndex] != nullptr;
        if ((detail != 0 || !hasTexture) && n > 1) {
            const uint32_t a = static_cast<uint32_t>(alpha * 255.0f);
            const uint32_t c =
                a << 24 | (red & 0xFFu) << 16 | (green & 0xFFu) << 8 | (blue & 0xFFu);
            for (uint32_t i = 1; i < n; ++i) {
                const Vec3 p0 = Row(frames[i - 1], 3);
                const Vec3 p1 = Row(frames[i], 3);
                world->AddRenderPair({p0.x, p0.y, p0.z, c}, {p1.x, p1.y, p1.z, c});
            }
        }
        if (listed && detail <= 1 && world->cycleView == 0) {
            if (world->dualTexture == 0) {
                world->DrawFrameTrail(frames, n, drawCount, level * ribbonWidth, red, green, blue,
                                      alpha, tapered, fadeTail, 0, 1);
            } else {
                world->DrawFrameTrailMapped(frames, n, drawCount, level * ribbonWidth, red, green,
                                            blue, alpha, tapered, fadeTail, 0, 1, 0, textureIndex,
                                            coords, hasTexture ? 0 : 1);
            }
        }
    }
    BattleFree(frames);
    BattleFree(coords);
}

}  // namespace kivo::game

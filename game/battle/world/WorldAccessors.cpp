// Small operations of the world's state: the pending point, the blast zones, the nearest
// candidate of the frame and the sound slots.
#include "game/battle/world/SlgWorld.h"

#include "engine/graphics2d/manager/CGMan.h"
#include "game/battle/world/SlgCamera.h"

namespace kivo::game {

void SlgWorld::SetPendingPoint(const D3DXVECTOR3& point) {
    pendingPoint = point;
    pendingPointSet = 1;
}

// Taking the point clears only the flag: a second call returns 0 but still writes the old point to
// out.
uint32_t SlgWorld::TakePendingPoint(D3DXVECTOR3* out) {
    *out = pendingPoint;
    const uint32_t wasSet = pendingPointSet;
    pendingPointSet = 0;
    return wasSet;
}

void SlgWorld::ClearBlastZones() {
    for (BlastZone& zone : blastZones) {
        zone.maxCorner = D3DXVECTOR3(0, 0, 0);
        zone.minCorner = D3DXVECTOR3(0, 0, 0);
        D3DXMatrixIdentity(&zone.frame);
        // A life of zero is what marks a slot as free for AddBlastZone.
        zone.life = 0.0f;
    }
}

void SlgWorld::AddBlastZone(const D3DXVECTOR3& maxCorner, const D3DXVECTOR3& minCorner,
                            const D3DXMATRIX& zoneFrame, float life) {
    // Takes the first slot whose life has run out. While all slots are alive, the new zone is not
    // stored.
    for (BlastZone& zone : blastZones) {
        if (zone.life > 0.0f) continue;
        zone.maxCorner = maxCorner;
        zone.minCorner = minCorner;
        zone.frame = zoneFrame;
        zone.life = life;
        return;
    }
}

void SlgWorld::AgeBlastZones(float dt) {
    for (BlastZone& zone : blastZones) {
        if (zone.life <= 0.0f) continue;
        // Life drops by 60 for each 1.0 of dt, so a life of 30 is used up once dt adds up to 0.5.
        zone.life -= dt * 60.0f;
        if (zone.life < 0.0f) zone.life = 0.0f;
    }
}

void SlgWorld::GetBlastZone(uint32_t index, D3DXVECTOR3* maxCorner, D3DXVECTOR3* minCorner,
                            D3DXMATRIX* zoneFrame, float* life) const {
    // An index past the end wraps round to the start instead of reading outside the array.
    const BlastZone& zone = blastZones[index % kBlastZones];
    *maxCorner = zone.maxCorner;
    *minCorner = zone.minCorner;
    *zoneFrame = zone.frame;
    *life = zone.life;
}

void SlgWorld::OfferNearestTarget(const SlgHandle& candidate, float distance) {
    // The strict comparison keeps the earlier candidate on a tie. The stored distance must be
    // reset before a new round of offers, or farther candidates cannot win.
    if (distance < hoverCandidateDistance) {
        hoverCandidate = candidate;
        hoverCandidateDistance = distance;
    }
}

// Projects the offset from the eye onto the forward vector. A point exactly at nearDistance does
// not count, and without an active camera the answer is 0.
uint32_t SlgWorld::IsInFrontOfCamera(const D3DXVECTOR3& point) const {
    if (activeCamera == nullptr) return 0;
    const Vec3& eye = activeCamera->Eye();
    const Vec3& f = activeCamera->forward;
    const float along = (point.x - eye.x) * f.x + (point.y - eye.y) * f.y + (point.z - eye.z) * f.z;
    return along > nearDistance ? 1 : 0;
}

void* HudPtCanClick(const CGMan* cgman, const POINT* point) {
    if (cgman == nullptr || point == nullptr) return nullptr;
    return cgman->PtCanClick(*point);
}

// Hands out slot numbers in rising order and returns -1 once soundSlots is reached; nothing is
// taken back here.
int32_t SlgWorld::NextSoundSlot() {
    if (nextSoundSlot >= soundSlots) return -1;
    return static_cast<int32_t>(nextSoundSlot++);
}

}  // namespace kivo::game

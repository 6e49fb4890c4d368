// Radio voices: the voice of the unit the camera rides with in the unit view is placed at the
// view's listening point (and faded out when the view ends); every other voice plays unplaced.
#include "game/battle/sound/BattleSoundManager.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/SlgCamera.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

constexpr uint32_t kOpenPositional = 6;
constexpr uint32_t kOpenPlain = 8;

}  // namespace

uint32_t* SlgCamera::PlayVoice(uint32_t* outHandle, const char* file, uint32_t voice,
                               const SlgHandle& unit) {
    uint32_t handle = 0;
    SlgUnit* u = dynamic_cast<SlgUnit*>(world->GetObject(trackHandle));
    BattleSoundManager* sound = world->soundManager;
    const bool placed = SameObject(unit, trackHandle) && world->targetView != 0 && u != nullptr &&
                        world->overviewActive == 0 && IsPlayerControlled(*world, *u) == 0;
    const D3DXVECTOR3 zero(0.0f, 0.0f, 0.0f);
    if (placed) {
        const ListeningPoint& point = world->listeningPoints[(viewPoint / 2) % kListeningPoints];
        const Vec3 p = TransformNormal(point.direction, u->orientation);
        const Vec3 eye = eyeRing[eyeIndex & 3];
        const D3DXVECTOR3 position(eye.x + p.x * point.distance, eye.y + p.y * point.distance,
                                   eye.z + p.z * point.distance);
        const D3DXVECTOR3 direction(-p.x, -p.y, -p.z);
        if (sound != nullptr) {
            sound->BattleSoundPlayVoice(&handle, file, voice, kOpenPositional, position, zero,
                                        direction, 0, 0);
        }
        // Kept at the listening point while the unit view lasts; a handle of 0 is skipped there.
        fadeList.push_back(FadeEntry{handle, 1});
    } else if (sound != nullptr) {
        sound->BattleSoundPlayVoice(&handle, file, voice, kOpenPlain, zero, zero,
                                    D3DXVECTOR3(0.0f, 0.0f, 1.0f), 0, 0);
    }
    *outHandle = handle;
    return outHandle;
}

}  // namespace kivo::game

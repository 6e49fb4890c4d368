// SlgCamera: one of the battle's two camera rigs (the follow camera that orbits the selected
// unit, the overview camera that looks at the whole field). It keeps where the eye is and what it
// looks at in rings of four pushed entries, the angle and distance of the orbit, the field of
// view, a decaying shake and a stored view, and turns them into a left-handed view matrix once a
// frame in Update. The stage loader creates both rigs from the battle heap; the stage release
// deletes them. The rig reads the world's shared settings (default angles, clip distances, the
// smoothing and target flags) and the world's random table for its shake; it never owns a unit,
// only the handle of the one it tracks. Single thread, like the rest of the battle.
#pragma once

#include <cstdint>
#include <vector>

#include "game/battle/actors/SlgObject.h"
#include "game/battle/world/SlgHandle.h"
#include "game/battle/world/Vec3.h"

namespace kivo::game {

class SlgWorld;
class SlgUnit;

// What the stage loader hands a new rig: the world and the rig's start eye and target.
struct SlgCameraRecord {
    SlgWorld* world = nullptr;
    const Vec3* eye = nullptr;
    const Vec3* target = nullptr;
};

// The listener placement of the last update, as the sound manager takes it.
struct CameraListener {
    Vec3 position{0, 0, 0};
    Vec3 velocity{0, 0, 0};
    Vec3 forward{0, 0, 1};
    Vec3 up{0, 1, 0};
};

// Raised when the battle's volumes are to be applied again (a changed option, or the unit view
// having added its offsets); the next orbit update sets the world's volumes on the sound manager
// and lowers it. Process-wide: the options outlive every stage.
extern uint32_t battleVolumeDirty;

constexpr float kFovNarrowest = 0.5235988f;  // 30 degrees
constexpr float kFovMiddle = 0.7853982f;     // 45 degrees
constexpr float kFovWidest = 1.5707964f;     // 90 degrees
constexpr float kPitchLimit = 1.2566371f;    // 72 degrees, exclusive
constexpr float kYawWrap = 6.2831855f;
constexpr float kFarthestPreset = 130000.0f;
constexpr float kOverviewNearest = 10000.0f;

class SlgCamera : public PoolObject {
  public:
    SlgCamera(const SlgCameraRecord& record, float defaultFov);
    ~SlgCamera() override;

    [[nodiscard]] const Vec3& Eye() const { return eyeRing[eyeIndex & 3]; }
    [[nodiscard]] const Vec3& Target() const { return targetRing[targetIndex & 3]; }
    void PushEye(const Vec3& p);
    void PushTarget(const Vec3& p);
    void SaveView();
    void RestoreView();

    // The distance is clamped to [minDistance, maxDistance] after the change.
    void SetDistance(float d);
    void AddDistance(float delta);
    void ClampDistance();
    // Angles whose magnitude reaches 72 degrees are refused: the pitch stays as it was.
    void SetPitch(float a);
    void AddPitch(float d);  // d is negated first when the world inverts the vertical
    void AddYaw(float d);    // wrapped by fmod once the magnitude reaches 2 pi
    void SetFollowHeading(uint32_t on) { followHeading = on; }
    // trackChanged is raised for any non-empty handle; a shake in progress stops.
    void SetTrackTarget(uint32_t index, uint32_t serial);
    void SetFov(float a);  // clamped to [30, 90] degrees
    // Plays a radio voice of `unit` on voice channel `voice`: placed at the listening point when
    // the camera rides with that unit in the target view (not the player's own unit), else
    // plain. Writes the sound handle (0 when nothing plays) to outHandle and returns it.
    uint32_t* PlayVoice(uint32_t* outHandle, const char* file, uint32_t voice,
                        const SlgHandle& unit);
    // Steps the requested field of view through the 30, 45 and 90 degree presets: narrower
    // (Home) walks 90, 45, 30 and stays; wider (End) walks 30, 45, 90 and wraps to 30.
    void StepFov(uint32_t narrower);
    // Distance presets 3 r, 12 r, 48 r and 130000 from the tracked unit's radius r (see the .cpp);
    // the overview camera switches between 10000 and 130000. The presets ignore the limits.
    void StepDistanceIn(uint32_t overview, uint32_t fromMouse);
    void StepDistanceOut(uint32_t overview, uint32_t fromMouse);
    uint32_t GetZoomEnds(uint32_t* atNearest, uint32_t* atFarthest) const;
    // The radius the presets are built on: the tracked model's bounding sphere, at least 25;
    // 40 without a tracked unit.
    [[nodiscard]] float PresetRadius() const;
    void StartShake(float amplitude);
    void StopShake();
    [[nodiscard]] uint32_t HasBadView() const;
    // Places the eye for this frame and returns the view matrix (owned by the rig).
    const D3DXMATRIX* Update(float dt);

    // Sounds whose 3D placement follows the unit view and that are faded out at the next
    // ordinary update.
    struct FadeEntry {
        uint32_t sound = 0;
        uint32_t active = 0;
    };

    SlgWorld* world = nullptr;
    Vec3 eyeRing[4];
    uint32_t eyeIndex = 0;
    Vec3 targetRing[4];
    uint32_t targetIndex = 0;
    Vec3 up{0, 1, 0};
    SlgHandle trackHandle;
    uint32_t trackChanged = 0;
    uint32_t userMoved = 0;
    uint32_t followHeading = 1;
    float distance = 0.0f;
    float minDistance = 10.0f;
    float maxDistance = 999999.0f;
    D3DXMATRIX rotation{};
    D3DXMATRIX view = IdentityMatrix();
    D3DXMATRIX desiredView = IdentityMatrix();
    D3DXMATRIX spare = IdentityMatrix();
    float pitch = 0.0f;
    float yaw = 0.0f;
    float prevPitch = 0.0f;
    float prevYaw = 0.0f;
    Vec3 chaseDirA{0, 0, 1};
    Vec3 chaseDirB{0, 0, 1};
    Vec3 chaseReference{0, 0, 1};
    uint32_t chaseMode = 0;
    Vec3 savedEye{0, 0, 0};
    Vec3 savedTarget{0, 0, 0};
    float savedPitch = 0.0f;
    float savedYaw = 0.0f;
    float savedDistance = 0.0f;
    float shakeAmplitude = 0.0f;
    float shakeTimer = 0.0f;
    float shakePhase = 0.0f;
    Vec3 forward{0, 0, 1};
    Vec3 right{1, 0, 0};
    float angleResetTimer = 0.0f;
    float fovShown = 0.0f;
    float fovRequested = 0.0f;
    float fovDefault = 0.0f;
    uint32_t fovChanged = 1;
    uint32_t cameraMode = 0;
    uint32_t viewPoint = 6;
    std::vector<FadeEntry> fadeList;
    uint32_t forceProjection = 0;
    CameraListener listener;  // where the last update put the sound listener

  private:
    [[nodiscard]] SlgUnit* TrackedUnit() const;
    [[nodiscard]] bool SmoothingOff() const;
    void ApplyShake(float dt);
    // Steps 9 to 19 of the orbit: smoothing toward desiredEye, keep-out, the basis vectors,
    // the bad-view reset, the matrices, the listener and the projection.
    const D3DXMATRIX* FinishOrbit(SlgUnit* u, const Vec3& desiredEye, const Vec3& dir, float dt,
                                  bool smoothOff);
    const D3DXMATRIX* UpdateUnitView(SlgUnit* u, float dt);
    const D3DXMATRIX* UpdateChase(SlgUnit* u, float dt);
    void KeepOutOfUnit(const SlgUnit& u, Vec3* eye) const;
    void ResetBadView();
    // Hands `listener` to the world's sound manager, when there is one.
    void PlaceListener() const;
    // The unit view of a unit other than the player's raises the volumes by the world's
    // offsets once; the flag it leaves raised makes the orbit restore the plain ones.
    void RaiseUnitViewVolumes(const SlgUnit& u) const;
    // Keeps the sounds of the fade list at the unit view's listening point.
    void MoveFadeListSounds(const SlgUnit& u) const;
};

}  // namespace kivo::game

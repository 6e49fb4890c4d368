// SlgWorld: the battle. The battle task SlgTask holds exactly one world as a member for its whole
// life; the world owns everything that exists during a stage (the object table and chain, the
// random table, the draw lists, the result block) and every battle object reaches it through its
// `world` pointer. Everything runs on the game's window thread, one call at a time; only the
// loading progress words are written with atomic exchanges, for the loading screen.
//
// The host (SlgTask) drives the world through the operations and accessors of the "Host" sections
// below and never reads the members directly: a recording world used by the host's tests gives
// each accessor its own value. No operation throws; failures are 32-bit result codes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/graphics3d/models/Handle.h"
#include "game/battle/hud/ObjectCache.h"
#include "game/battle/stage/CollisionMesh.h"
#include "game/battle/stage/StageSettings.h"
#include "game/battle/world/BattleVertices.h"
#include "game/battle/world/GoalArea.h"
#include "game/battle/world/LightPool.h"
#include "game/battle/world/SlgHandle.h"
#include "game/battle/world/UnitGrid.h"
#include "game/battle/world/ViewVolume.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/gdi/WinGdi.h"
#include "platform/win32/WinUser.h"
#include "platform/win32/Windows.h"

class CDS;
class CGMan;
class Camera;
namespace Farhollow {
class CMScene;
class CMObjMgr;
class CEffect;
class CFlare;
class CDebris;
}  // namespace Farhollow
namespace kivo::input {
class IDirectInput8;
}

namespace kivo::game {

class GameFrame;
class SlgTask;
class SlgObject;
class ChainSentinel;
class BattleSoundManager;
class SlgActor;
class SlgUnit;
class SlgCamera;
class SpriteGroup;
class HudLayoutView;
class HudSound;
struct WeaponDescription;
namespace stagerec {
struct UnitRecord;
struct PilotRecord;
}  // namespace stagerec
class HudLayout;
class SpecialParams;
class TableFile;

// Result codes of SlgWorld::LoadStageStep.
constexpr uint32_t kStageAborted = 0xF5100000;      // abortEvent was signalled, or no sound table
constexpr uint32_t kStageAlreadyLoaded = 0xF5100001;
constexpr uint32_t kStageNoTable = 0xF5100002;      // a table file could not be opened
constexpr uint32_t kStageNoSection = 0xF5100003;
// Values of the progress phase word besides the phases 1 to 4.
constexpr uint32_t kProgressFailed = 0xFFFF0000;
constexpr uint32_t kNoCursorShape = 0xFFFFFFFFu;  // no cursor picture loaded yet
constexpr uint32_t kProgressLoaded = 0xFFABCDEF;

constexpr int kKindTallies = 34;  // entries of each per-kind tally array of the result block
constexpr int kMemberSlots = 34;
constexpr int kTuningValues = 9;
constexpr int kRequestValues = 16;
constexpr int kHeroines = 8;
constexpr int kStatisticsWords = 23;
constexpr int kBlastZones = 16;

// The direction from the field's centre toward the eye that a camera falls back to when its view
// stops being finite (the eye is put 100 units out along it).
inline const D3DXVECTOR3 kDefaultEyeDirection{0.0f, 0.6f, -0.8f};
// The direction of yaw 0, against which a deselected camera keeps its view direction.
inline const D3DXVECTOR3 kYawReference{0.0f, 0.0f, 1.0f};

// The battle's three volumes on the sound library's scale (hundredths of a decibel, 0 = full).
struct BattleVolumes {
    int32_t voice = 0;
    int32_t effect = 0;
    int32_t music = 0;
};

// A unit-view listening point: a direction in the unit's frame and a distance.
struct ListeningPoint {
    D3DXVECTOR3 direction{0.0f, 0.0f, 1.0f};
    float distance = 0.0f;
};
constexpr uint32_t kListeningPoints = 5;

// A box left where a unit was destroyed; units are pushed out of live zones.
struct BlastZone {
    D3DXVECTOR3 maxCorner{0, 0, 0};
    D3DXVECTOR3 minCorner{0, 0, 0};
    D3DXMATRIX frame{};
    float life = 0.0f;  // ticks of 1/60 s; <= 0 is a free zone
};

// The route graph: nodes 0 and 1 are a search's start and goal, 2.. the stage's waypoints.
struct PathNode {
    D3DXVECTOR3 position{0, 0, 0};
    std::vector<int32_t> neighbours;  // node indexes
    std::vector<float> lengths;
    float cost = 0.0f;
    int32_t previous = -1;
    int32_t nextInList = -1;
};
struct PathGraph {
    std::vector<PathNode> nodes;
    int32_t openHead = -1;
    int32_t closedHead = -1;
    uint32_t endpointsLinked = 0;
    uint32_t searches = 0;
};

// What the battle task fills before the first LoadStageStep; the loader copies it into the world.
struct StageHostRecord {
    GameFrame* frame = nullptr;
    SlgTask* task = nullptr;
    IDirect3DDevice9* device = nullptr;
    CDS* soundSystem = nullptr;
    CGMan* cgman = nullptr;
    Farhollow::CMScene* mainScene = nullptr;
    Farhollow::CMScene* backgroundScene = nullptr;
    Camera* mainCamera = nullptr;
    Camera* backgroundCamera = nullptr;
    Camera* closeupCamera = nullptr;
    std::array<void*, 3> furtherRefs{};  // copied to the world unchanged
    HWND window = nullptr;               // null when there is no frame
    char stagePath[261] = {};            // "mp%1d%1d_%1d_%1d.tbl" under the data root
    char dataRoot[261] = {};             // file names are appended to it directly
    int32_t playerUnitId = -1;           // the escort id; -1 when the player flies no unit
    std::array<float, kTuningValues> tuning{};
    const uint8_t* pilotVariants = nullptr;  // 8-byte entries indexed by a pilot's message set
};

// The start values the battle task reads for a stage that no battle code uses yet: the tuning
// line "SLG_SV" as accepted (or its neutral form) and the [SLG] key "BIGBOSS".
struct BattleStartValues {
    uint32_t tuningEnabled = 0;
    std::array<int32_t, 3> distances{};  // values 2-4, x 100
    std::array<D3DXVECTOR3, 4> directions{{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}}};
    std::array<float, 4> weights{};
    uint32_t bigBoss = 0;
};

// The host's file names and settings for a stage (configuration keys of its battle section).
struct StageFileNames {
    char hud16[261] = {};         // FILES_16
    char hud32[261] = {};         // FILES_32
    char soundSymbols[261] = {};  // SE_COTBL
    char soundTable[261] = {};    // SE_TBL
    char effectSymbols[261] = {}; // EF_COTBL
    char specialParams[261] = {}; // SPAPARAM
    uint32_t twoTextureStrips = 0;  // ENBLTHTX
    uint32_t rumble = 0;            // CONFIG SLG_RUMBLE reads 1
};

// The game settings block the battle task copies in (volumes, mute and music words).
struct BattleGameSettings {
    std::array<uint32_t, 16> words{};
    uint32_t keepStageMusic = 0;
};

// The per-kind tallies of the result block, in the order the result screen reads them.
struct KindTallies {
    std::array<uint32_t, kKindTallies> spawnedByKind{};
    std::array<uint32_t, kKindTallies> lostByKind{};
    std::array<uint32_t, kKindTallies> killsByKind{};
    std::array<uint32_t, kKindTallies> damageScoreByKind{};
    std::array<uint32_t, kKindTallies> killScoreByKind{};
    std::array<uint32_t, kKindTallies> totalScoreByKind{};
};

// The block the battle task copies into the game's record of the battle when the battle ends.
// The constructor clears it from stageValue through sideCountB.
struct BattleResultBlock {
    uint32_t stageValue = 0;
    uint32_t timeLeftSeconds = 0;
    uint32_t scoreSum = 0;
    uint32_t survivorMask = 0;  // bit n-1: member slot n (1..32) still holds a live fighter
    int32_t fighterCount = 0;
    std::array<std::array<uint32_t, 4>, kMemberSlots> memberRecords{};  // word 3 is the total
    uint32_t scoreTotal = 0;
    uint32_t leaderWordA = 0;  // hit points of member slot 0's fighter
    uint32_t leaderWordB = 0;  // its maximum
    int32_t finalResult = 0;
    int32_t sideCountA = 0;
    int32_t sideCountB = 0;
    uint32_t kindTallyCount = 0;
    KindTallies tallies;
};

class SlgWorld {
  public:
    SlgWorld();
    ~SlgWorld();
    SlgWorld(const SlgWorld&) = delete;
    SlgWorld& operator=(const SlgWorld&) = delete;

    // ---- Host: stage life -------------------------------------------------------------------
    // Loads the stage named by hostRecord a timer slice per call: 0 while loading continues,
    // kStageAlreadyLoaded once stageActive is set, another code on failure (the progress phase
    // word then reads kProgressFailed).
    [[nodiscard]] uint32_t LoadStageStep();
    void Update(float seconds);
    void Render();
    void RenderHud();
    // Releases the stage; mode 0 is the host leaving the battle, 1 the battle ending itself.
    void ReleaseStage(uint32_t mode);
    void ResetHudLayout();
    void UpdateSkyModels();
    void ReleaseDeviceObjects();
    void RefreshLightEffects();
    // The battle screen's own 2D objects (clock glyphs, pause picture, result banner, a blank
    // text) and the strip textures with the choice of the one- or two-texture strip mode. Made
    // once per stage by the HUD creation; missing pictures and textures stay absent or null.
    void LoadScreenResources();
    // Closes what LoadScreenResources made and releases every strip texture; the stage release
    // calls it. A second call does nothing.
    void ReleaseScreenResources();

    // ---- Host: keyboard (names as the world's input layer uses them) -------------------------
    void ClearEnterCount();
    // The player ship's key assignment panel: its key asks the ship to open or close it, and
    // while it is open every newly pressed key (scan codes, the click as 1006) is queued for the
    // ship, which feeds them to the panel.
    void ToggleKeyAssignPanel();
    void PressKeyCode(uint32_t code);
    void OnEnter();
    [[nodiscard]] uint32_t OnEscape();  // 0: nothing of the world took the key
    void CenterView();
    void CycleTargetFarther();  // Page Down
    void CycleTargetNearer();   // Page Up
    [[nodiscard]] uint32_t TryStepFov(uint32_t direction);
    void StepCameraDistance(uint32_t direction, uint32_t fromMouse);
    void ArrowLeft();
    void ArrowUp();
    void ArrowRight();
    void ArrowDown();
    uint32_t ToggleTargetView(uint32_t force);
    void SelectMemberByNumber(uint32_t n);
    void IssueOrder(uint32_t order);
    void ToggleOverviewCamera(uint32_t force);
    void ToggleRadarMode();
    void CameraPanDown();
    void CameraPanLeft();
    void CameraPanRight();
    void CameraPanUp();
    void Zoom(float amount);
    [[nodiscard]] uint32_t ToggleAutoCamera();
    [[nodiscard]] uint32_t ToggleCameraLimit();
    void ToggleAutoPilot(uint32_t on);
    [[nodiscard]] int32_t GetSelectedUnitMode();
    void SetSelectedUnitMode(int32_t mode);
    [[nodiscard]] int32_t CycleRadarRange();
    [[nodiscard]] uint32_t ToggleRadar();
    [[nodiscard]] uint32_t ToggleCameraPanel(uint32_t toggle);
    [[nodiscard]] uint32_t ToggleHudDetail();
    void ScrollShortcutPanel(int32_t step, uint32_t b, uint32_t c);
    void ShowMessage(uint32_t index, uint32_t timed);
    void HideMessage();
    void ShowCursor(uint32_t show);
    [[nodiscard]] int32_t IsKeyInputAllowed();

    // ---- Host: mouse (client pixels; alt is 1 while the Alt key is down) ----------------------
    void OnLButtonDown(const POINT& point, uint32_t alt);
    void OnLButtonUp(const POINT& point, uint32_t alt);
    void OnLButtonDblClk(const POINT& point, uint32_t alt);
    void OnRButtonDown(const POINT& point, uint32_t alt);
    void OnRButtonUp(const POINT& point, uint32_t alt);
    void OnRightDrag(const POINT& point, uint32_t alt);
    void OnMouseMove(const POINT& point, uint32_t alt);
    void DragView(const POINT& point, uint32_t alt);
    void OnMouseWheel(int32_t delta, uint32_t alt);

    // ---- Host: fields it reads ----------------------------------------------------------------
    [[nodiscard]] uint32_t IsStageActive() const;      // stageActive
    [[nodiscard]] uint32_t IsBattleEnded() const;      // released
    [[nodiscard]] uint32_t IsBattleWon() const;        // victory
    [[nodiscard]] uint32_t ShowsResultScreen() const;  // victory
    [[nodiscard]] uint32_t IsInputLocked() const;
    [[nodiscard]] uint32_t IsMenuRequested() const;
    [[nodiscard]] uint32_t IsFastForward() const;  // no writer in the battle: reads 0
    [[nodiscard]] uint32_t IsSlowMotion() const;   // no writer in the battle: reads 0
    [[nodiscard]] uint32_t IsKeyLocked() const;
    [[nodiscard]] uint32_t IsPaused() const;
    [[nodiscard]] uint32_t IsPauseAllowed() const;
    [[nodiscard]] uint32_t IsPauseBlocked() const;
    [[nodiscard]] uint32_t IsNavigationBlocked() const;
    [[nodiscard]] uint32_t IsCameraStepBlocked() const;
    [[nodiscard]] uint32_t IsCameraLimitBlocked() const;
    [[nodiscard]] uint32_t IsSoundOff() const;
    [[nodiscard]] int32_t PlayerUnitId() const;
    [[nodiscard]] uint32_t AutopilotMask() const;
    [[nodiscard]] uint32_t OverlaySwitch() const;  // the F9 flag
    [[nodiscard]] uint32_t HudDetail() const;      // the F8 flag
    [[nodiscard]] uint32_t DisplaySwitch() const;  // the F2 flag
    [[nodiscard]] uint32_t IsTuningEnabled() const;
    [[nodiscard]] uint32_t IsTuningBlocked() const;
    [[nodiscard]] uint32_t IsBattleHeld() const;
    [[nodiscard]] uint32_t IsMenuDriven() const;
    [[nodiscard]] uint32_t TargetViewKeyAllowed() const;
    [[nodiscard]] uint32_t IsDoubleClickLocked() const;
    [[nodiscard]] uint32_t IsOverviewActive() const;
    [[nodiscard]] uint32_t EnterCount() const;
    [[nodiscard]] BattleSoundManager* SoundManager() const;
    [[nodiscard]] uint32_t ProgressStep() const;
    [[nodiscard]] uint32_t ProgressPhase() const;
    [[nodiscard]] uint32_t ProgressTotal() const;
    [[nodiscard]] uint32_t FrameCounter() const;
    [[nodiscard]] uint32_t HudPassActive() const;
    [[nodiscard]] const BattleResultBlock& ResultBlock() const;
    [[nodiscard]] uint32_t PlayerPoints() const;
    [[nodiscard]] uint32_t StatisticsCounter(int index) const;  // the 23 words: no writer, 0
    [[nodiscard]] uint32_t HeroinePoints(int heroine) const;    // no writer in the battle: 0
    [[nodiscard]] uint32_t HeroineScore(int heroine) const;

    // ---- Host: fields it writes ---------------------------------------------------------------
    void SetInputLocked(uint32_t locked);
    void ClearMenuRequest();
    void SetKeyLocked(uint32_t locked);
    void SetPaused(uint32_t paused);
    void SetOverlaySwitch(uint32_t on);
    void SetDisplaySwitch(uint32_t on);
    void SetSoundOff(uint32_t off);
    void SetTuningEnabled(uint32_t on);
    void SetLoaderDone(HANDLE done);
    StageHostRecord& HostRecord() { return hostRecord; }
    std::array<uint32_t, kRequestValues>& RequestValues() { return requestValues; }
    StageFileNames& FileNames() { return fileNames; }
    BattleGameSettings& GameSettings() { return gameSettings; }
    std::array<uint32_t, 16>& OptionBlock() { return optionBlock; }
    std::array<float, kHeroines>& HeroineFactors() { return heroineFactors; }
    void SetAbortEvent(HANDLE event) { abortEvent = event; }
    [[nodiscard]] HANDLE AbortEvent() const { return abortEvent; }
    void SetLightCounter(uint32_t count) { lightCounter = count; }

    // ---- Dynamic lights (LightPool.cpp) ------------------------------------------------------
    // Fills the pool with 256 inactive point lights when lights are enabled.
    void InitLightPool();
    // A light key, or 0 when lights are disabled or released or the engine gives no light. The
    // third argument has no effect.
    uint32_t CreateLight(const Vec3* position, float range, float unused, uint32_t diffuse,
                         uint32_t specular);
    // An active key's light goes back to the pool; other keys are ignored.
    void DestroyLight(uint32_t key);
    // 1 when the key is active (range and position set), else 0.
    uint32_t SetLightRange(uint32_t key, const Vec3* position, float range);
    uint32_t UpdateLight(uint32_t key, const Vec3* position, float range, uint32_t diffuse);
    // Enters a template from its text (an existing key is kept); 1, or 0 with lights disabled.
    uint32_t AddLightTemplate(const char* text);
    // A light that follows the template's rise, hold and fall; its key or 0.
    uint32_t SpawnTimedLight(uint32_t templateKey, const Vec3* position);
    void MoveTimedLight(uint32_t key, const Vec3* position);
    void UpdateTimedLights(float step);
    // Destroys every engine light of the pool and refuses new lights until InitLightPool.
    void ReleaseLights();
    [[nodiscard]] const LightMap& ActiveLights() const { return activeLights; }
    [[nodiscard]] const LightMap& FreeLights() const { return freeLights; }
    [[nodiscard]] const std::map<uint32_t, TimedLight>& TimedLights() const { return timedLights; }

// ---- Selection and targeting -----------------------------------------------------------------
    // Selects the unit (a handle naming nothing deselects); reselecting the selected unit does
    // nothing. With a player unit and the follow camera active only that unit is selectable.
    void SelectUnit(uint32_t index, uint32_t serial, uint32_t setCommand, uint32_t keepTargetView);
    // commandUnit = the handle while the order menu exists and is not open.
    void SetCommandUnit(uint32_t index, uint32_t serial);
    // Ends a target choice, selecting again what was selected before it.
    void RestoreSelection();
    // Which unit markers stay clickable: 1 hostile, 2 friendly, 3 wingmates of the reference, 4
    // none, else all.
    void SetClickModes(int32_t mode, uint32_t index, uint32_t serial);
    [[nodiscard]] int32_t IsOrderInProgress() const;

    // ---- Input focus and view moves ---------------------------------------------------------
    // The focus is taken when free or already held by the same handle; the button flags clear.
    void SetHudFocus(uint32_t index, uint32_t serial, uint32_t mode);
    void ReleaseHudFocus(uint32_t index, uint32_t serial);
    // Turns the active camera by steps of 0.005 radians; a pitch reaching 72 degrees is refused.
    void RotateView(int32_t yawStep, int32_t pitchStep);
    // Moves the active camera's target in the view's ground plane, by distance / 450 per step.
    void PanCameraTarget(int32_t a, int32_t b);

    // ---- Cameras --------------------------------------------------------------------------------
    // The active camera's cameraMode (1 while the unit view shows); 0 without an active camera.
    [[nodiscard]] int32_t GetCameraMode() const;
    // Clamps fov to [30, 90] degrees, sets both engine cameras' and the device's projections and
    // rebuilds the view volumes; returns the clamped fov.
    float SetProjection(float fov);

    // ---- Object table and chain (valid while a stage's tables exist) --------------------------
    // Null when the slot's serial differs from serial & 0xFFFFF; no bounds check beyond masks.
    [[nodiscard]] SlgObject* GetObject(uint32_t index, uint32_t serial) const;
    [[nodiscard]] SlgObject* GetObject(const SlgHandle& h) const {
        return GetObject(h.index, h.serial);
    }
    // Registers an object of `kind`: stores the kind, takes the first free slot, links it into
    // the chain after the last object of a kind not above it and keeps the first-object table.
    // A full table gives the empty handle and links nothing.
    [[nodiscard]] SlgHandle AllocHandle(SlgObject* object, uint8_t kind);
    // Unlinks the slot's object, empties the slot and moves its serial on (stale handles).
    void FreeHandle(uint32_t index, uint32_t serial);
    // The first live object of a group at or after `group` (0..15), or the empty handle.
    [[nodiscard]] SlgHandle FindFirstObject(uint32_t group) const;
    // Moves a group's first entry on to the next object while that one is of the same group.
    void AdvanceGroupFirst(uint32_t index, uint32_t serial);
    // The next byte of the random table, as (byte + 1) / 256 in NextRandom.
    [[nodiscard]] uint8_t NextRandomByte();
    [[nodiscard]] float NextRandom();
    // The unit with the 16-bit id, walking units up to kind 0x8F (`wide`) or 0x7F; null for none.
    [[nodiscard]] SlgUnit* FindUnitById(uint32_t id, bool wide) const;

    // ---- Units (the unit factory, the end conditions and the result) --------------------------
    // Brings one unit of the stage into the world by its type code; 1 for a known code (whether
    // or not a unit came into being), 0 for an unknown one, which also clears playerUnitId. The
    // arrays inside both records pass to the unit, or are freed when no unit takes them.
    uint32_t SpawnUnit(stagerec::UnitRecord* record, stagerec::PilotRecord* pilot);
    // The same with the descriptions of the unit's weapons (one mount each; emptied).
    uint32_t SpawnUnit(stagerec::UnitRecord* record, stagerec::PilotRecord* pilot,
                       std::vector<WeaponDescription>* weapons);
    // The periodic end-condition check, the end sequence and the result block's fill.
    void CheckEndConditions(float step);
    void FillResultBlock();
    // Adds every surviving fighter's sums to the per-kind tallies (stage release).
    void TallySurvivors();
    // The result banner fades in over 500 ms on top of everything.
    void StartResultBanner();

    // ---- Stage tables (the stage loader's first steps) ---------------------------------------
    // The object, serial and random tables and the per-stage resets; false when the heap is
    // exhausted. The random table comes from the game-wide generator reseeded with 1.
    [[nodiscard]] bool CreateWorldTables();
    // The chain's head (kind 0) and tail (kind 0xFF); false when the heap is exhausted.
    [[nodiscard]] bool CreateChainSentinels();
    // The draw lists emptied and seeded, the textured strip buffers allocated; the starting
    // values of a loaded stage; stageActive = 1.
    [[nodiscard]] bool StartStage();

    // ---- Draw lists (filled during Update and Render, drawn and emptied by Render) ------------
    void AddRenderPair(const LineVertex& a, const LineVertex& b);
    void AddOverlayPair(const LineVertex& a, const LineVertex& b);
    void QueueScreenVertex(const ScreenVertex& v);
    void QueueScreenTriangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c);
    void QueueScreenLine(const ScreenVertex& a, const ScreenVertex& b);
    // Channel codes 1, 2, 4; nothing while the channel's level is 0 or less.
    void QueueBlinkTriangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                            uint32_t channel);
    void QueueBlinkVertex(const ScreenVertex& v, uint32_t channel);
    void QueueBlinkLine(const ScreenVertex& a, const ScreenVertex& b, uint32_t channel);
    void SetSolidStates();
    void SetWireStates();
    void SetBlinkStates(uint32_t mode);
    void SetHudStates();
    // Draws one textured strip buffer (once, or twice in single-texture mode) and empties it.
    void DrawTexturedStrip(TexturedVertex* strip, uint32_t* count);
    // Ribbon trails and beams, appended to the textured strip batches as two crossed ribbons.
    // frames run from the oldest (index 0) to the newest; `capacity` is a full trail's point
    // count. A batch is drawn first when the call might not fit (one test at entry) and, for
    // batch B, when its texture row changes. A trail longer than one batch holds keeps its
    // newest points. DrawFrameTrailMapped does nothing for count 0.
    void DrawFrameTrail(const D3DXMATRIX* frames, uint32_t count, uint32_t capacity, float width,
                        uint32_t red, uint32_t green, uint32_t blue, float alphaScale,
                        uint32_t tapered, uint32_t fadeTail, uint32_t glow, uint32_t cutEnd);
    void DrawFrameTrailMapped(const D3DXMATRIX* frames, uint32_t count, uint32_t capacity,
                              float width, uint32_t red, uint32_t green, uint32_t blue,
                              float alphaScale, uint32_t tapered, uint32_t fadeTail,
                              uint32_t glow, uint32_t cutEnd, uint32_t spare, uint32_t textureRow,
                              const float* texCoords, uint32_t edgeFade);
    // A beam from the frame's position backwards along its forward axis, cut at the near plane.
    void DrawBeamStrip(const D3DXMATRIX& beamFrame, float length, float width, uint32_t colour);
    void UpdateMouseRay();
    // Step 10 of the update: shows the timer glyphs of timerDigits, the colon or the pause mark.
    void ShowTimerSprites();
    // timeLeft as minutes (3 digits), seconds (2) and hundredths (2) in timerDigits; the first
    // digit shown is timerSkip (1 when the hundreds of minutes are 0).
    void UpdateTimerDigits();
    void UnprojectScreenPoint(float x, float y, const D3DXMATRIX* projection, D3DXVECTOR3* out);
    // Screen x, y and depth of a world point on the virtual screen; zero when the device does
    // not report its projection.
    void ProjectToScreen(D3DXVECTOR3* out, const D3DXVECTOR3& p);
    uint32_t ComputeLeadPoint(D3DXVECTOR3* out, const D3DXVECTOR3& s, const D3DXVECTOR3& t,
                              const D3DXVECTOR3& t0, float speed, float interval) const;

    // ---- Accessors of the world's small state ----------------------------------------------
    void SetPendingPoint(const D3DXVECTOR3& point);
    uint32_t TakePendingPoint(D3DXVECTOR3* out);
    void ClearBlastZones();
    void AddBlastZone(const D3DXVECTOR3& maxCorner, const D3DXVECTOR3& minCorner,
                      const D3DXMATRIX& zoneFrame, float life);
    void AgeBlastZones(float dt);
    void GetBlastZone(uint32_t index, D3DXVECTOR3* maxCorner, D3DXVECTOR3* minCorner,
                      D3DXMATRIX* zoneFrame, float* life) const;
    void OfferNearestTarget(const SlgHandle& candidate, float distance);
    [[nodiscard]] int32_t NextSoundSlot();

    // ---- Field, walls and routes -------------------------------------------------------------
    [[nodiscard]] uint32_t LoadFootprintMesh(const char* path);
    [[nodiscard]] uint32_t LoadQuadMesh(const char* path);
    // Non-zero when the point's cell holds an obstacle; 0 for points outside the map.
    [[nodiscard]] uint32_t TestFieldCell(const D3DXVECTOR3& point) const;
    [[nodiscard]] int32_t BuildCellMap();
    [[nodiscard]] uint32_t AnyPointOverObstacle(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1,
                                                const D3DXVECTOR3& p2,
                                                const D3DXVECTOR3& p3) const;
    [[nodiscard]] uint32_t IsPointerOffField() const;
    [[nodiscard]] uint32_t IsSegmentClear(const D3DXVECTOR3& a, const D3DXVECTOR3& b) const;
    // 0 for a legal position; else 1 with the wall normal and the nearest legal point.
    uint32_t ClampToField(const D3DXVECTOR3& p, D3DXVECTOR3* normal, D3DXVECTOR3* point) const;
    void BuildPathGraph();

    // ---- A segment against a model's bounding box (in the model's frame) ---------------------
    // True when the segment meets the box; the nearest face crossing and its normal in world
    // space (not written when p0 starts inside the box). False without a model manager.
    bool SegmentHitsModelBox(Farhollow::Handle<Farhollow::tagModel> model, const D3DXVECTOR3& p0,
                             const D3DXVECTOR3& p1, D3DXVECTOR3* point, D3DXVECTOR3* normal) const;
    // The face point nearest to where the segment crosses a face plane; 1 when it lies within
    // `limit` of the crossing.
    uint32_t SegmentNearModelBox(Farhollow::Handle<Farhollow::tagModel> model,
                                 const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, float limit,
                                 D3DXVECTOR3* point) const;

    // ---- View volumes and view tests (view space: the view matrix, after `extra` if given) ----
    // Both volumes for a field of view, between nearClip and farClip.
    void BuildViewVolumes(float fov, float aspect);
    // 1 when the segment shows in the full volume; with transform 0 the points are view-space.
    [[nodiscard]] uint32_t SegmentInView(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1,
                                         const D3DXMATRIX* extra, uint32_t transform) const;
    // Where the segment leaves through a side of the full volume (the side facing along it).
    uint32_t ClipToViewEdge(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1,
                            const D3DXMATRIX* extra, D3DXVECTOR3* point) const;
    // Entry and exit points through the full volume's faces; non-zero with a crossing, else
    // whether p0 lies inside.
    uint32_t ClipSegmentToView(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1,
                               const D3DXMATRIX* extra, D3DXVECTOR3* entry,
                               D3DXVECTOR3* exit) const;
    // Fills the unit's waypoints with a route around the walls; 1 when one was found.
    uint32_t FindPath(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const SlgHandle& unit);

    // ---- Data (the world is the battle's shared record; battle objects read it directly) ------
    int32_t battleResult = -1;
    uint32_t requiredKills = 0;
    float timeLeft = 0.0f;
    std::array<uint32_t, 7> timerDigits{};
    uint32_t timerSkip = 0;
    float endingTime = 0.0f;
    float actorStep = 0.0f;
    uint32_t eventPause = 0;
    uint32_t paused = 0;
    uint32_t pauseAllowed = 1;
    uint32_t pauseBlock = 0;
    uint32_t timeRunning = 0;
    uint32_t skipRender = 0;

    SlgObject** objectTable = nullptr;  // kObjectSlots entries, battle heap
    uint32_t freeSlotHint = 0;          // no free slot of objectTable lies below it
    uint32_t* serialTable = nullptr;    // kObjectSlots serials, battle heap
    uint8_t* randomTable = nullptr;     // kObjectSlots bytes, battle heap
    uint32_t randomIndex = 0;

    D3DXVECTOR3 mouseRayDir{};
    D3DXVECTOR3 mouseRayOrigin{};
    D3DXMATRIX viewMatrix{};
    D3DXMATRIX cameraMatrix{};  // rigid inverse of viewMatrix
    D3DXVECTOR3 mouseViewDir{};

    SlgHandle hudFocus;
    uint32_t hudFocusMode = 0;
    uint32_t rightHeld = 0;
    uint32_t leftHeld = 0;
    uint32_t doubleClickEdge = 0;
    // A press seen since the last update, kept when its release arrives before that update
    // (a tool that sends both at once): the click still counts. A drag drops it.
    uint32_t leftPressed = 0;
    uint32_t rightPressed = 0;
    uint32_t rightClick = 0;  // one-frame click flags raised by Update
    uint32_t leftClick = 0;
    uint32_t doubleClick = 0;
    POINT mousePrev{};
    POINT mousePos{};
    uint32_t captured = 0;
    uint32_t viewMoved = 0;
    uint32_t enterCount = 0;
    uint32_t inputLocked = 0;
    uint32_t doubleClickLocked = 0;
    uint32_t menuDriven = 0;
    uint32_t targetViewKey = 0;
    uint32_t menuRequested = 0;
    uint32_t keyLocked = 0;
    uint32_t navigationBlock = 0;
    uint32_t cameraStepBlock = 0;
    uint32_t cameraLimitBlock = 0;
    uint32_t soundSuppress = 0;
    uint32_t autopilotMask = 0;
    uint32_t overlaySwitch = 0;
    uint32_t hudDetail = 0;
    uint32_t tuningEnabled = 0;
    uint32_t tuningBlock = 0;

    // Stage field: size along x and z (centred on the origin), the obstacle cell map (one bit
    // per 1000 x 1000 cell, most significant bit first, fieldRowBytes per row), the obstacle
    // footprint, the walls and the goal area, and the route graph.
    uint32_t fieldWidth = 0;
    uint32_t fieldDepth = 0;
    std::vector<uint8_t> fieldCells;
    uint32_t fieldRowBytes = 0;
    FootprintMesh footprint;
    QuadMesh walls;
    QuadMesh goalArea;
    // The goal area as the end conditions test it (an outline of edges with normals).
    GoalArea goalZone;
    // The tactical grid overlay: line spacing (0: no grid lines), the level the overlay shows at
    // (read by the unit orders) and the switch of its second outline set (the goal area).
    uint32_t gridSpacing = 0;
    float gridLevel = 0.0f;
    uint32_t gridSecondOutlines = 0;
    PathGraph pathGraph;
    float nearClip = 0.0f;
    float farClip = 0.0f;
    ViewVolume viewVolume;
    ViewVolume narrowViewVolume;
    std::array<BlastZone, kBlastZones> blastZones{};

    std::array<float, 16> frameTimes{};
    uint32_t frameTimeIndex = 0;
    float endCheckInterval = 5.0f;
    float endCheckTime = 0.0f;
    SlgHandle selectedUnit;
    uint32_t cursorShape = 0;

    // Per-frame draw lists; emptied after drawing, their capacity kept between frames.
    std::vector<ScreenVertex> screenStrip;
    std::vector<ScreenVertex> screenLines;
    std::vector<ScreenVertex> screenTriangles;
    std::vector<LineVertex> worldLines;
    std::vector<LineVertex> overlayLines;
    TexturedVertex* texturedStripA = nullptr;  // kStripVertices each, battle heap
    TexturedVertex* texturedStripB = nullptr;
    uint32_t texturedCountA = 0;
    uint32_t texturedCountB = 0;
    IDirect3DBaseTexture9** stripTexturesA = nullptr;  // stripTextureCount each
    IDirect3DBaseTexture9** stripTexturesB = nullptr;
    uint32_t stripTextureCount = 0;

    std::array<SlgHandle, 16> firstObjectTable{};
    uint32_t spawnCounter = 0;
    uint32_t endConditions = 0;
    std::array<SlgHandle, 8> destroyTargets{};
    std::array<SlgHandle, 8> areaUnits{};
    std::array<SlgHandle, 8> protectedUnits{};
    uint32_t flaresEnabled = 0;
    uint32_t updating = 0;
    D3DXVECTOR3 pendingPoint{};
    uint32_t pendingPointSet = 0;
    uint32_t overviewActive = 0;
    uint32_t wireframe = 0;
    uint32_t stripDrawCount = 0;
    float nearDistance = 0.0f;
    float gravity = 0.0f;
    uint32_t nextSoundSlot = 0;
    uint32_t soundSlots = 0;
    D3DXMATRIX projectionMatrix{};
    float frameStep = 0.0f;
    float smoothedFrameTime = 0.0f;
    D3DXMATRIX viewProjMatrix{};
    uint32_t demoRunning = 0;
    uint32_t battleHeld = 1;
    std::array<SlgHandle, 3> hoverVotes{};
    uint32_t hoverVoteIndex = 0;
    float hoverCandidateDistance = 0.0f;
    int32_t bonusCountA = 0;
    int32_t bonusCountB = 0;
    uint32_t shotLimit = 0;
    uint32_t liveShots = 0;
    float focusHoldTime = 0.0f;
    SlgHandle lastFocusHandle;
    uint32_t dualTexture = 0;
    uint32_t detailLevel = 0;  // 0 full, 1 trails without ribbons beyond the core, 2 coarsest
    uint32_t cycleView = 0;    // while set trails draw their core lines only
    // Measuring programs time the object pass through this: when set, the pass calls it for
    // each object instead of the object's Update (and it calls Update itself). Null in the game.
    void (*objectPassHook)(void* context, SlgObject* object, float step) = nullptr;
    void* objectPassContext = nullptr;
    // The units' ground positions for the nearest-unit searches of the object pass.
    UnitGrid unitGrid;

    GameFrame* frame = nullptr;
    SlgTask* task = nullptr;
    IDirect3DDevice9* device = nullptr;
    CDS* soundSystem = nullptr;
    BattleSoundManager* soundManager = nullptr;
    int32_t stripTextureIndex = -1;
    ChainSentinel* chainHead = nullptr;
    ChainSentinel* chainTail = nullptr;

    CGMan* cgman = nullptr;
    Farhollow::CMObjMgr* objectManager = nullptr;
    Farhollow::CMScene* mainScene = nullptr;
    Farhollow::CMScene* backgroundScene = nullptr;
    Farhollow::CEffect* effect = nullptr;
    Farhollow::CFlare* flare = nullptr;
    Farhollow::CDebris* debris = nullptr;
    Camera* mainCamera = nullptr;
    Camera* backgroundCamera = nullptr;
    Camera* closeupCamera = nullptr;

    std::array<SlgHandle, kMemberSlots> memberHandles{};
    SlgHandle radar, mapWindow, machineInfoWindow, console, demoHandle, shortcutPanel, orderMenu;
    SlgHandle hoverTarget;
    SlgHandle hoverCandidate;

    uint32_t ending = 0;
    uint32_t released = 0;
    uint32_t stageActive = 0;
    uint32_t victory = 0;
    uint32_t frameRateOk = 0;
    uint32_t lockBracketsHeld = 0;
    float scoreScale = 1.0f;
    BattleResultBlock result;
    std::array<uint32_t, 33> kindCounts{};
    uint32_t otherKindCount = 0;
    // Units: the fighter-handle table (type code & 63), the world values the unit classes read
    // (the stage parameters fill them), the event of the last decision and the demo's entry.
    std::array<SlgHandle, 64> fighterHandles{};
    std::array<uint32_t, 2> specialWeaponIds{0xFFFFFFFFu, 0xFFFFFFFFu};
    float lowHealthThreshold = 0.0f;  // share of the maximum below which a unit counts as low
    float beamRadius = 0.0f;
    float pushStrength = 0.0f;        // blast-zone push, units per second squared
    uint32_t lastEndEvent = 0;        // the demo event of the last decision (0: none)
    void* resultBanner = nullptr;     // 2D object; 0 or 1: none
    // Hands the demo object the event of a decision (set by the battle demo's owner).
    void (*beginDemo)(SlgObject* demo, uint32_t event) = nullptr;
    // Bit n set while the key of the player's key slot n is down: written each frame by the
    // player unit's poll of its two devices (game/battle/units/PlayerDevices.h).
    uint32_t playerKeysDown = 0;
    // The game's input object (the battle task's GameFrame::GetDirectInput; not owned). The
    // player's unit makes its keyboard and mouse from it; null: the unit has no devices.
    input::IDirectInput8* directInput = nullptr;
    BattleStartValues startValues;  // the host's, kept for the stage
    SlgHandle autopilotIndicator;  // the player unit's autopilot lamp
    BattleGameSettings gameSettings;

    std::atomic<uint32_t> progressStep{0};
    std::atomic<uint32_t> progressPhase{0};
    std::atomic<uint32_t> progressTotal{0};
    uint32_t frameCounter = 0;
    uint32_t targetView = 0;
    float screenFlash = 0.0f;
    float lowLifeTimer = 0.0f;
    std::array<float, 4> glareParams{};
    float glareViewFactor = 0.0f;
    uint32_t areaIsGoal = 0;
    int32_t playerUnitId = -1;
    std::array<float, kTuningValues> tuning{};
    uint32_t keyAssignActive = 0;
    uint32_t keyAssignToggle = 0;              // the panel's key went down since the ship's update
    std::vector<uint32_t> pressedKeyCodes;    // keys for the open panel, oldest first

    uint32_t blinkBlendMode = 0;
    uint32_t blinkDirections = 0;
    std::array<float, 3> blinkLevels{};
    std::vector<ScreenVertex> blinkStrip;
    std::vector<ScreenVertex> blinkLines;
    std::vector<ScreenVertex> blinkTriangles;

    uint32_t objectFog = 0;   // fog switch of models of kinds below 127 and from 143 on
    uint32_t secondFog = 0;   // fog switch of kinds 127 to 142
    float sinkRate = 0.0f;
    SlgActor* playerUnitObject = nullptr;  // looked up once a frame
    uint32_t lightCounter = 0;
    uint32_t lightsReleased = 0;  // set by ReleaseLights: no light is handed out
    LightMap freeLights;
    LightMap activeLights;
    std::map<uint32_t, LightTemplate> lightTemplates;
    std::map<uint32_t, TimedLight> timedLights;
    float elapsedTime = 0.0f;
    uint32_t glareEnabled = 0;
    uint32_t hudPassActive = 0;

    SlgHandle commandUnit;
    uint16_t lastCycleId = 0;
    float lastCycleDistance = 0.0f;
    uint32_t cycleState = 0;  // 0 none, 1 a target choice started, 2 its view saved
    uint32_t cycleCamera = 0;
    SlgHandle cycleSavedSelection;
    float cycleSavedYaw = 0.0f;
    float cycleSavedPitch = 0.0f;
    float cycleSavedDistance = 0.0f;
    D3DXVECTOR3 cycleSavedTarget{0, 0, 0};
    uint32_t clickMode = 0;
    SlgHandle clickReference;
    uint32_t selectRequest = 0;
    uint32_t orderMenuOpen = 0;  // written by the order menu
    uint32_t machineInfoOpen = 0;  // written by the machine info window
    uint32_t mapWindowOpen = 0;    // written by the map window
    uint32_t orderDuringPause = 0;
    uint32_t menuPending = 0;
    int32_t radarRange = 0;        // 0, 1, 2
    HWND prevCapture = nullptr;    // who held the mouse before the world took it

    // The two camera rigs of a stage (battle heap) and the one that Update moves.
    SlgCamera* followCamera = nullptr;
    SlgCamera* overviewCamera = nullptr;
    SlgCamera* activeCamera = nullptr;
    float defaultDistance = 300.0f;  // what new cameras start with
    float defaultPitch = 0.0f;
    float defaultYaw = 0.0f;
    float defaultFov = 0.7853982f;
    uint32_t targetHold = 0;       // while set the follow camera leaves its target where it is
    uint32_t cameraSmoothing = 1;  // F2 flips it (DisplaySwitch); 1 when a stage loads
    uint32_t invertVertical = 0;
    float secondNear = 10.0f;      // the background camera's projection
    float secondFar = 1000000.0f;

    // Whether hits on the focused unit shake the camera (the game's shake setting).
    uint32_t hitShake = 1;
    // The target the player's lock is on and the lock's remaining time in seconds (0 once
    // locked), as the fighter markers read them.
    SlgHandle lockedTarget;
    float lockTimeLeft = 0.0f;

    // What the host gives the stage.
    StageHostRecord hostRecord;
    std::array<uint32_t, kRequestValues> requestValues{};
    StageFileNames fileNames;
    std::array<uint32_t, 16> optionBlock{};
    std::array<float, kHeroines> heroineFactors{};
    HANDLE abortEvent = nullptr;
    HANDLE loaderDone = nullptr;

    // ---- Presentation of a stage: HUD sprites, caches, brackets, sky and close-up models -------
    // 1 when an open map or machine-information window stops world time this frame.
    [[nodiscard]] uint32_t IsTimeStoppedByWindow() const;
    // 1 when dot(point - eye, forward) of the active camera exceeds nearDistance; 0 without one.
    [[nodiscard]] uint32_t IsInFrontOfCamera(const D3DXVECTOR3& point) const;
    // The close-up viewport for a unit of display size `size` (client pixels).
    [[nodiscard]] static D3DVIEWPORT9 CloseupViewport(float size);
    void RenderCloseup();

    // The mission clock's sprites (2D objects; 0 or 1 is absent): [position][glyph], the colon
    // and the pause mark. Opened by the stage's HUD set-up, closed at release.
    std::array<std::array<void*, 10>, 7> timerDigitSprites{};
    void* timerColonSprite = nullptr;
    void* pauseSprite = nullptr;
    void* blankText = nullptr;
    // Sky models, the stage's three optional background models: in the background scene,
    // placed between the main camera's clip planes (entries 0 and 2 only when the battle
    // request's third value is set, entry 1 only when it is 0). Filled by the unit phase.
    struct SkyModel {
        uint32_t present = 0;
        Farhollow::Handle<Farhollow::tagModel> model;
    };
    std::array<SkyModel, 3> skyModels{};
    Farhollow::Handle<Farhollow::tagModel> closeupModel;

    // ---- Resource caches (keys: file-name hashes; capacity 1024 from construction) -----------
    // Loads the named file into fileCache unless it is there; nothing for an empty name.
    void PreloadFile(const char* name);
    // A copy of the cached 2D object of `name` (opened from the cached or a newly loaded file
    // image) that the caller closes; null for an empty name or a file that does not open.
    [[nodiscard]] void* LoadSpriteSet(const char* name);
    // Empty the caches, closing every cached 2D object and destroying every file image.
    void CloseCachedSprites();
    void CloseCachedFiles();
    ObjectCache fileCache;
    ObjectCache spriteCache;

    // ---- Number displays and lock brackets ----------------------------------------------------
    // The glyph pictures of digits 0..9 (the HUD layout's "Font" section).
    std::array<std::string, 10> glyphPaths{};
    // The numbers beside the cursor; Update hides them every frame.
    std::array<SpriteGroup*, 6> counterDisplays{};
    // Top-left, top-right, bottom-left, bottom-right (2D objects of the HUD layout).
    std::array<void*, 4> lockBrackets{};
    // point: screen x and y. Places the four brackets around it; fadeIn starts a 200 ms fade in.
    void MoveLockBrackets(const float* point, float radius, uint32_t fadeIn);
    // Update's fade-out of brackets nobody placed this frame.
    void FadeUnheldLockBrackets();

    // ---- Cursor --------------------------------------------------------------------------------
    // Loads the cursor image of `shape` (0..9) when it changes and shows values[i] < 890000 on
    // counter display i beside the cursor (999999.0 shows nothing).
    void SetCursorShape(uint32_t shape, const float* values);
    // The "Cursor" rows 10..19 of the HUD layout: the image of each shape.
    std::array<std::string, 10> cursorImagePaths{};
    uint32_t cursorLoads = 0;  // cursor images asked of the frame since construction
    uint32_t environmentMapRenders = 0;  // background scene drawn into the environment map

    // ---- What a stage holds until ReleaseStage ------------------------------------------------
    // Set from the first step of ReleaseStage until the next stage's tables: no new handles.
    uint32_t releasing = 0;
    // The stage model, its background list and scatter groups are the loader's (`stage`); the
    // three optional background models are `skyModels`.
    std::array<Farhollow::Handle<Farhollow::tagModel>, 2> missileTemplates{};
    std::array<HFONT, 2> stageFonts{};
    HFONT savedFont = nullptr;  // the 2D library's font before the stage set its own
    void* stageWorkBuffer = nullptr;  // battle heap

    // ---- Stage loading (game/battle/stage) ----------------------------------------------------
    // Path helpers of every battle table reader: data root + subdirectory + name, or "NULL" (and
    // 0) for a name "NULL" in any case.
    uint32_t BuildDataPath(char* out, const char* subdirectory, const char* name) const;
    // Symbol tables, open only while a stage loads: -1 for no table, no key or a stored 0
    // (sounds); "NULL" gives -1 and a missing key 0 (effects).
    [[nodiscard]] int32_t SoundSymbolToNumber(const char* symbol) const;
    [[nodiscard]] int32_t EffectSymbolToNumber(const char* symbol) const;
    void ReleaseStageTables();

    char dataRoot[261] = {};
    char stageFilePath[261] = {};
    HWND window = nullptr;
    HudLayout* hudLayout = nullptr;          // battle heap, deleted with the stage
    SpecialParams* specialParams = nullptr;  // battle heap, deleted with the stage
    TableFile* stageTable = nullptr;         // while the stage loads
    TableFile* effectSymbols = nullptr;
    TableFile* soundSymbols = nullptr;
    std::array<uint32_t, 32> flightKeys{};        // the player's own flight-control keys
    std::array<uint32_t, 32> defaultFlightKeys{};
    uint32_t modelClass = 0;  // 0..2 from the request's third value
    StageSettings stage;
    // ---- HUD pieces, battle demo and battle screen resources ----------------------------------
    const HudLayoutView* hudPaths = nullptr;  // the HUD layout table; null reads as empty
    HudSound* hudSound = nullptr;             // the sound manager's HUD view; null is silence
    SlgHandle messageWindow;
    SlgHandle fieldGrid;
    uint32_t maxTextureRepeat = 0;
    uint32_t hudResume = 0;     // raised by the order menu while it is closed; eventPause holds
    uint32_t demoPending = 0;   // a demo scene waits for its start delay
    uint32_t shortcutBarSwitch = 1;  // the battle option that shows the shortcut scroll bar
    uint32_t inputSuspend = 0;  // set after an end scene: the task hands no mouse events over
    uint32_t voiceOff = 0;      // the game settings' voice switch
    uint32_t bgmHandle = 0;
    // The demo's face set and table, the stage music and its start flag are the stage's own
    // (`stage.demoPathA`, `stage.demoPathB`, `stage.stageBgmName`, `stage.musicFlag`).
    // Radar, camera panel and windows: the panel's slot, its shown flag for each panel mode
    // (F7 flips the current one), the word its request button raises (no battle reader).
    SlgHandle cameraPanel;
    std::array<uint32_t, 2> cameraPanelShown{1, 1};
    uint32_t cameraPanelMode = 0;
    uint32_t panelRequest = 0;
    // ---- HUD pass, ranks, arrows ---------------------------------------------------------------
    // Raises screenFlash to level (0..1); nothing while a demo runs or the battle is held.
    void RaiseScreenFlash(float level);
    // Draw ranks of the units in front of the camera: the farthest gets 0.
    void RankUnitsByDistance();
    // A flat arrow between two world points on the screen strip (from and to: three floats),
    // clipped to the view; nothing while the unit view shows or when the ends meet on screen.
    void QueueArrow(const float* from, const float* to, uint32_t tailColour, uint32_t headColour,
                    float halfWidth);
    // The unit view's listening points, indexed by the camera's viewPoint / 2.
    std::array<ListeningPoint, kListeningPoints> listeningPoints{};
    // The volumes the orbit applies, and what the unit view of another unit adds to each.
    BattleVolumes volumes;
    BattleVolumes unitViewVolumeOffsets;
    // The first shot of a stage whose music waits for it (the music flag, row 29) starts the
    // music the opening scene opened; once per stage, not after the end sequence began.
    void StartStageMusic();

  private:
    // The release steps that belong to the light pool, the sound manager, the result tallies
    // and the stage tables of the loader; each does nothing until its owner exists in the world.
    void ReleaseStageLights();
    void ReturnStageShortcutKeys();
    void StopStageMusic();
    void TallySurvivorsAtRelease();
    void DeleteSpecialParams();
    void DeleteSoundManager();
    void DeleteHudLayout();
    void ReleaseFieldData();
    void ReleaseStageSprites();
    void ReleaseBackgroundModels();
    void ReleaseEngineEffects();
    // Update's stage pass: the frame lights follow their frames of the stage model, and the
    // stage, sky, background and scatter models animate on the smoothed frame time.
    void UpdateStageModels();
    void ReleaseDrawLists();
    D3DVIEWPORT9 closeupViewport{};  // the last close-up drawn
    uint32_t closeupDrawn = 0;       // close-up views drawn since the stage started
};

// 1 when the unit is the player-controlled unit (never while playerUnitId is -1).
[[nodiscard]] uint32_t IsPlayerControlled(const SlgWorld& world, const SlgUnit& unit);
// The HUD flash's colour: red 224, green and alpha from the unit's damage level (0..1) and the
// flash level, alpha the larger of the two.
[[nodiscard]] uint32_t FlashColour(float flash, float damageLevel);

// The clickable 2D object of `cgman` under a client point, or null (no manager, nothing there).
[[nodiscard]] void* HudPtCanClick(const CGMan* cgman, const POINT* point);

}  // namespace kivo::game

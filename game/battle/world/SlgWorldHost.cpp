// What the battle task calls on the world. The stage loader, the input layer, the cameras, the
// HUD and the sound manager are wired here by the parts that build them; until then an
// operation that would reach one of them does nothing, as for a handle that does not resolve.
#include "game/battle/world/SlgWorld.h"

#include "engine/graphics2d/cursor/CD3DCursor.h"
#include "game/battle/hud/RMenu.h"
#include "game/core/GameFrame.h"

namespace kivo::game {

void SlgWorld::ReleaseDeviceObjects() {}
void SlgWorld::RefreshLightEffects() {}

void SlgWorld::ClearEnterCount() {
    if (stageActive != 0) enterCount = 0;
}
uint32_t SlgWorld::ToggleHudDetail() {
    hudDetail = hudDetail == 0 ? 1 : 0;
    return hudDetail;
}
// The battle task's cursor is the frame's drawn cursor.
void SlgWorld::ShowCursor(uint32_t show) {
    if (frame == nullptr) return;
    if (CD3DCursor* cursor = frame->GetCursor(); cursor != nullptr) cursor->Show(show != 0);
}

// Without the order menu (no stage) there are no keys. An open menu that takes input is in its
// waiting step: keys pass (Escape cancels it). A menu that is open but does not take input yet
// is between its steps, and keys then wait; a closed menu lets them pass.
int32_t SlgWorld::IsKeyInputAllowed() {
    if (serialTable == nullptr) return 0;  // no stage tables yet: no menu either
    const auto* menu = dynamic_cast<const RMenu*>(GetObject(orderMenu));
    if (menu == nullptr) return 0;
    if (menu->box.IsOpen()) return menu->box.IsEnabled() ? 1 : 0;
    return 1;
}


uint32_t SlgWorld::IsStageActive() const { return stageActive; }
uint32_t SlgWorld::IsBattleEnded() const { return released; }
uint32_t SlgWorld::IsBattleWon() const { return victory; }
uint32_t SlgWorld::ShowsResultScreen() const { return victory; }
uint32_t SlgWorld::IsInputLocked() const { return inputLocked; }
uint32_t SlgWorld::IsMenuRequested() const { return menuRequested; }
uint32_t SlgWorld::IsFastForward() const { return 0; }
uint32_t SlgWorld::IsSlowMotion() const { return 0; }
uint32_t SlgWorld::IsKeyLocked() const { return keyLocked; }
uint32_t SlgWorld::IsPaused() const { return paused; }
uint32_t SlgWorld::IsPauseAllowed() const { return pauseAllowed; }
uint32_t SlgWorld::IsPauseBlocked() const { return pauseBlock; }
uint32_t SlgWorld::IsNavigationBlocked() const { return navigationBlock; }
uint32_t SlgWorld::IsCameraStepBlocked() const { return cameraStepBlock; }
uint32_t SlgWorld::IsCameraLimitBlocked() const { return cameraLimitBlock; }
uint32_t SlgWorld::IsSoundOff() const { return soundSuppress; }
int32_t SlgWorld::PlayerUnitId() const { return playerUnitId; }
uint32_t SlgWorld::AutopilotMask() const { return autopilotMask; }
uint32_t SlgWorld::OverlaySwitch() const { return overlaySwitch; }
uint32_t SlgWorld::HudDetail() const { return hudDetail; }
// F2's flag is the camera's smoothing switch.
uint32_t SlgWorld::DisplaySwitch() const { return cameraSmoothing; }
uint32_t SlgWorld::IsTuningEnabled() const { return tuningEnabled; }
uint32_t SlgWorld::IsTuningBlocked() const { return tuningBlock; }
uint32_t SlgWorld::IsBattleHeld() const { return battleHeld; }
uint32_t SlgWorld::IsMenuDriven() const { return menuDriven; }
uint32_t SlgWorld::TargetViewKeyAllowed() const { return targetViewKey; }
uint32_t SlgWorld::IsDoubleClickLocked() const { return doubleClickLocked; }
uint32_t SlgWorld::IsOverviewActive() const { return overviewActive; }
uint32_t SlgWorld::EnterCount() const { return enterCount; }
BattleSoundManager* SlgWorld::SoundManager() const { return soundManager; }
uint32_t SlgWorld::ProgressStep() const { return progressStep.load(); }
uint32_t SlgWorld::ProgressPhase() const { return progressPhase.load(); }
uint32_t SlgWorld::ProgressTotal() const { return progressTotal.load(); }
uint32_t SlgWorld::FrameCounter() const { return frameCounter; }
uint32_t SlgWorld::HudPassActive() const { return hudPassActive; }
const BattleResultBlock& SlgWorld::ResultBlock() const { return result; }
uint32_t SlgWorld::PlayerPoints() const { return result.scoreTotal; }
// The statistics counters c2..c17 have no definition in the battle: they stay 0.
uint32_t SlgWorld::StatisticsCounter(int) const { return 0; }
// Heroine i flies unit i + 1; entry 33 of the per-unit arrays gathers every other unit.
uint32_t SlgWorld::HeroinePoints(int heroine) const {
    if (heroine < 0 || heroine + 1 >= kKindTallies - 1) return 0;
    return result.tallies.totalScoreByKind[size_t(heroine + 1)];
}
uint32_t SlgWorld::HeroineScore(int heroine) const {
    if (heroine < 0 || heroine + 1 >= kKindTallies - 1) return 0;
    return result.tallies.killsByKind[size_t(heroine + 1)];
}

void SlgWorld::SetInputLocked(uint32_t locked) { inputLocked = locked; }
void SlgWorld::ClearMenuRequest() { menuRequested = 0; }
void SlgWorld::SetKeyLocked(uint32_t locked) { keyLocked = locked; }
void SlgWorld::SetPaused(uint32_t value) { paused = value; }
void SlgWorld::SetOverlaySwitch(uint32_t on) { overlaySwitch = on; }
void SlgWorld::SetDisplaySwitch(uint32_t on) { cameraSmoothing = on != 0 ? 1 : 0; }
void SlgWorld::SetSoundOff(uint32_t off) { soundSuppress = off; }
void SlgWorld::SetTuningEnabled(uint32_t on) { tuningEnabled = on; }
void SlgWorld::SetLoaderDone(HANDLE done) { loaderDone = done; }

}  // namespace kivo::game

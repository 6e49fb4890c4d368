/*
 * These definitions give the battle world a body that only keeps a record: host calls append text
 * to one shared recording, and replies are read from the answers a test has put there. Some
 * setters write back into those answers, so a later accessor sees what the host just set; a few
 * values live in the world object itself. The recording is shared by all worlds in the process and
 * outlives them, so a test resets it before it starts and drains the log with Take between steps.
 * Stage loading is scripted by two lists, walked one entry per call.
 */
#include "tests/game/screens/battle/RecordingWorld.h"

#include <algorithm>
#include <cstdio>

namespace kivo::game::testing {

// The function-local static is built on the first call and lives until the process ends. Answers,
// log and load counter therefore carry over from one test to the next until Reset is called.
WorldRecording& Recording() {
    static WorldRecording recording;
    return recording;
}

// Made on first use, because most answers need no sound. The manager is built with the address of
// the output beside it, so the pair sits on the heap, where assigning or copying the recording
// cannot move it. The reference is good until the last owner lets go, which Reset normally causes.
WorldSound& WorldRecording::Sound() {
    if (!sound_) sound_ = std::make_shared<WorldSound>();
    return *sound_;
}

std::vector<std::string> WorldRecording::Take() {
    std::vector<std::string> out;
    // Swapping with an empty vector hands over the log and leaves it empty in one step. Answers
    // and loadCalls stay as they are, so a load script goes on where it was.
    out.swap(calls);
    return out;
}

}  // namespace kivo::game::testing

namespace kivo::game {

namespace {

using testing::Recording;

// Returns a reference into the shared recording, so the setters below can write through it.
testing::WorldAnswers& A() { return Recording().answers; }

void Log(const std::string& call) { Recording().calls.push_back(call); }

// Widening to long long keeps both signed and unsigned arguments exact: Args({3, -1}) gives
// "3,-1", and a uint32_t of 0xFFFFFFFF gives "4294967295", not "-1".
std::string Args(std::initializer_list<long long> values) {
    std::string s;
    for (long long v : values) {
        // The text is empty only before the first value, since to_string never returns an empty
        // string, so no comma leads or trails.
        if (!s.empty()) s += ',';
        s += std::to_string(v);
    }
    return s;
}

// One format for all pointer events: the name, x, y and the extra argument. Point (10, 20) with 1
// gives "DragView(10,20,1)".
void LogPoint(const char* name, const POINT& p, uint32_t alt) {
    Log(std::string(name) + "(" + Args({p.x, p.y, alt}) + ")");
}

}  // namespace

SlgWorld::SlgWorld() {}
SlgWorld::~SlgWorld() {}

// Plays the next step of the load script. With codes {1, 1, 0} and phases {1, 2}, the third call
// has index 2: the phase list is clamped to its last entry, 2, and the code returned is 0. The
// call is counted in loadCalls but not written to the log.
uint32_t SlgWorld::LoadStageStep() {
    auto& r = Recording();
    const size_t i = r.loadCalls++;
    // The empty test has to come first: size() - 1 on an empty vector wraps to the largest size_t,
    // and the clamp would then let any index through.
    auto pick = [i](const std::vector<uint32_t>& v) { return v.empty() ? 0 : v[std::min(i, v.size() - 1)]; };
    // The phase is stored before the code is returned, so a caller that reacts to the code already
    // reads the matching phase through ProgressPhase.
    progressPhase.store(pick(A().loadPhases));
    return pick(A().loadCodes);
}
void SlgWorld::Update(float seconds) {
    char text[48];
    // Four decimals make the text of a frame time predictable: 1/60 of a second is logged as
    // "Update(0.0167)". Expected strings in tests must be rounded the same way.
    std::snprintf(text, sizeof text, "Update(%.4f)", seconds);
    Log(text);
}
void SlgWorld::Render() { Log("Render()"); }
void SlgWorld::RenderHud() { Log("RenderHud()"); }
void SlgWorld::ReleaseStage(uint32_t mode) { Log("ReleaseStage(" + Args({mode}) + ")"); }
void SlgWorld::ResetHudLayout() { Log("ResetHudLayout()"); }
void SlgWorld::UpdateSkyModels() { Log("UpdateSkyModels()"); }
void SlgWorld::ReleaseDeviceObjects() { Log("ReleaseDeviceObjects()"); }
void SlgWorld::RefreshLightEffects() { Log("RefreshLightEffects()"); }
void SlgWorld::InitLightPool() { Log("InitLightPool()"); }

void SlgWorld::ClearEnterCount() { Log("ClearEnterCount()"); }
void SlgWorld::ToggleKeyAssignPanel() { Log("ToggleKeyAssignPanel()"); }
void SlgWorld::PressKeyCode(uint32_t code) { Log("PressKeyCode(" + std::to_string(code) + ")"); }
void SlgWorld::OnEnter() { Log("OnEnter()"); }
uint32_t SlgWorld::OnEscape() {
    Log("OnEscape()");
    return A().escapeTaken;
}
void SlgWorld::CenterView() { Log("CenterView()"); }
void SlgWorld::CycleTargetFarther() { Log("CycleTargetFarther()"); }
void SlgWorld::CycleTargetNearer() { Log("CycleTargetNearer()"); }
uint32_t SlgWorld::TryStepFov(uint32_t d) {
    Log("TryStepFov(" + Args({d}) + ")");
    return A().stepFov;
}
void SlgWorld::StepCameraDistance(uint32_t d, uint32_t m) {
    Log("StepCameraDistance(" + Args({d, m}) + ")");
}
void SlgWorld::ArrowLeft() { Log("ArrowLeft()"); }
void SlgWorld::ArrowUp() { Log("ArrowUp()"); }
void SlgWorld::ArrowRight() { Log("ArrowRight()"); }
void SlgWorld::ArrowDown() { Log("ArrowDown()"); }
// The answer is fixed at 0 and has no field in the answers, so a test can check the call but not
// steer its result.
uint32_t SlgWorld::ToggleTargetView(uint32_t f) {
    Log("ToggleTargetView(" + Args({f}) + ")");
    return 0;
}
void SlgWorld::SelectMemberByNumber(uint32_t n) { Log("SelectMemberByNumber(" + Args({n}) + ")"); }
void SlgWorld::IssueOrder(uint32_t o) { Log("IssueOrder(" + Args({o}) + ")"); }
void SlgWorld::ToggleOverviewCamera(uint32_t f) { Log("ToggleOverviewCamera(" + Args({f}) + ")"); }
void SlgWorld::ToggleRadarMode() { Log("ToggleRadarMode()"); }
void SlgWorld::CameraPanDown() { Log("CameraPanDown()"); }
void SlgWorld::CameraPanLeft() { Log("CameraPanLeft()"); }
void SlgWorld::CameraPanRight() { Log("CameraPanRight()"); }
void SlgWorld::CameraPanUp() { Log("CameraPanUp()"); }
// The cast drops the fraction towards zero, so 0.5 is logged as "Zoom(0)" and -1.5 as "Zoom(-1)".
// Only whole steps can be told apart in the log.
void SlgWorld::Zoom(float amount) { Log("Zoom(" + Args({(long long)amount}) + ")"); }
// The reply does not flip from call to call. It is the same preset value that the other toggles
// with an answer return, so a test sets it to 0 before the call to play the "off" case.
uint32_t SlgWorld::ToggleAutoCamera() {
    Log("ToggleAutoCamera()");
    return A().toggleAnswer;
}
uint32_t SlgWorld::ToggleCameraLimit() {
    Log("ToggleCameraLimit()");
    return A().toggleAnswer;
}
void SlgWorld::ToggleAutoPilot(uint32_t on) { Log("ToggleAutoPilot(" + Args({on}) + ")"); }
// A silent read, unlike the setter below, which only logs: setting a mode does not change what
// this returns.
int32_t SlgWorld::GetSelectedUnitMode() { return A().selectedMode; }
void SlgWorld::SetSelectedUnitMode(int32_t m) { Log("SetSelectedUnitMode(" + Args({m}) + ")"); }
int32_t SlgWorld::CycleRadarRange() {
    Log("CycleRadarRange()");
    return A().radarRange;
}
uint32_t SlgWorld::ToggleRadar() {
    Log("ToggleRadar()");
    return A().toggleAnswer;
}
uint32_t SlgWorld::ToggleCameraPanel(uint32_t t) {
    Log("ToggleCameraPanel(" + Args({t}) + ")");
    return A().toggleAnswer;
}
uint32_t SlgWorld::ToggleHudDetail() {
    Log("ToggleHudDetail()");
    return A().toggleAnswer;
}
void SlgWorld::ScrollShortcutPanel(int32_t s, uint32_t b, uint32_t c) {
    Log("ScrollShortcutPanel(" + Args({s, b, c}) + ")");
}
void SlgWorld::ShowMessage(uint32_t i, uint32_t t) { Log("ShowMessage(" + Args({i, t}) + ")"); }
void SlgWorld::HideMessage() { Log("HideMessage()"); }
void SlgWorld::ShowCursor(uint32_t s) { Log("ShowCursor(" + Args({s}) + ")"); }
int32_t SlgWorld::IsKeyInputAllowed() { return A().keyInputAllowed; }

void SlgWorld::OnLButtonDown(const POINT& p, uint32_t a) { LogPoint("OnLButtonDown", p, a); }
void SlgWorld::OnLButtonUp(const POINT& p, uint32_t a) { LogPoint("OnLButtonUp", p, a); }
void SlgWorld::OnLButtonDblClk(const POINT& p, uint32_t a) { LogPoint("OnLButtonDblClk", p, a); }
void SlgWorld::OnRButtonDown(const POINT& p, uint32_t a) { LogPoint("OnRButtonDown", p, a); }
void SlgWorld::OnRButtonUp(const POINT& p, uint32_t a) { LogPoint("OnRButtonUp", p, a); }
void SlgWorld::OnRightDrag(const POINT& p, uint32_t a) { LogPoint("OnRightDrag", p, a); }
void SlgWorld::OnMouseMove(const POINT& p, uint32_t a) { LogPoint("OnMouseMove", p, a); }
void SlgWorld::DragView(const POINT& p, uint32_t a) { LogPoint("DragView", p, a); }
void SlgWorld::OnMouseWheel(int32_t d, uint32_t a) { Log("OnMouseWheel(" + Args({d, a}) + ")"); }

// The const accessors from here on write nothing to the log, so the host may poll them as often as
// it likes without changing the calls a test compares.
uint32_t SlgWorld::IsStageActive() const { return A().stageActive; }
uint32_t SlgWorld::IsBattleEnded() const { return A().ended; }
uint32_t SlgWorld::IsBattleWon() const { return A().won; }
uint32_t SlgWorld::ShowsResultScreen() const { return A().showResult; }
uint32_t SlgWorld::IsInputLocked() const { return A().inputLocked; }
uint32_t SlgWorld::IsMenuRequested() const { return A().menuRequested; }
uint32_t SlgWorld::IsFastForward() const { return 0; }
uint32_t SlgWorld::IsSlowMotion() const { return 0; }
uint32_t SlgWorld::IsKeyLocked() const { return A().keyLocked; }
uint32_t SlgWorld::IsPaused() const { return A().paused; }
uint32_t SlgWorld::IsPauseAllowed() const { return A().pauseAllowed; }
uint32_t SlgWorld::IsPauseBlocked() const { return A().pauseBlocked; }
uint32_t SlgWorld::IsNavigationBlocked() const { return A().navigationBlocked; }
uint32_t SlgWorld::IsCameraStepBlocked() const { return A().cameraStepBlocked; }
uint32_t SlgWorld::IsCameraLimitBlocked() const { return A().cameraLimitBlocked; }
uint32_t SlgWorld::IsSoundOff() const { return A().soundOff; }
int32_t SlgWorld::PlayerUnitId() const { return A().playerUnit; }
// Read from this world object, as FrameCounter and HudPassActive are, and not from the shared
// answers.
uint32_t SlgWorld::AutopilotMask() const { return autopilotMask; }
uint32_t SlgWorld::OverlaySwitch() const { return A().overlay; }
uint32_t SlgWorld::HudDetail() const { return 0; }
uint32_t SlgWorld::DisplaySwitch() const { return A().display; }
uint32_t SlgWorld::IsTuningEnabled() const { return A().tuningEnabled; }
uint32_t SlgWorld::IsTuningBlocked() const { return 0; }
uint32_t SlgWorld::IsBattleHeld() const { return 0; }
uint32_t SlgWorld::IsMenuDriven() const { return 0; }
uint32_t SlgWorld::TargetViewKeyAllowed() const { return 0; }
uint32_t SlgWorld::IsDoubleClickLocked() const { return 0; }
uint32_t SlgWorld::IsOverviewActive() const { return 0; }
uint32_t SlgWorld::EnterCount() const { return 0; }
// With the flag off the result is null and no manager is created. With it on, the first call
// builds the manager inside the recording, so the pointer must not be kept across Reset.
BattleSoundManager* SlgWorld::SoundManager() const {
    return A().soundManager ? &Recording().Sound().manager : nullptr;
}
uint32_t SlgWorld::ProgressStep() const { return A().progressStep; }
uint32_t SlgWorld::ProgressPhase() const { return progressPhase.load(); }
uint32_t SlgWorld::ProgressTotal() const { return A().progressTotal; }
uint32_t SlgWorld::FrameCounter() const { return frameCounter; }
uint32_t SlgWorld::HudPassActive() const { return hudPassActive; }
const BattleResultBlock& SlgWorld::ResultBlock() const { return result; }
uint32_t SlgWorld::PlayerPoints() const { return A().playerPoints; }
// The index is not checked: callers must stay within 0 to 22 here, and within 0 to 7 for the two
// heroine arrays below.
uint32_t SlgWorld::StatisticsCounter(int i) const { return A().counters[i]; }
uint32_t SlgWorld::HeroinePoints(int i) const { return A().heroinePoints[i]; }
uint32_t SlgWorld::HeroineScore(int i) const { return A().heroineScore[i]; }

// Stored without a log entry; IsInputLocked returns the new value from the next call on.
void SlgWorld::SetInputLocked(uint32_t v) { A().inputLocked = v; }
void SlgWorld::ClearMenuRequest() { A().menuRequested = 0; }
void SlgWorld::SetKeyLocked(uint32_t v) { A().keyLocked = v; }
// Both logged and stored, so a test can check when the host paused and the host then reads its own
// change back through IsPaused.
void SlgWorld::SetPaused(uint32_t v) {
    Log("SetPaused(" + Args({v}) + ")");
    A().paused = v;
}
void SlgWorld::SetOverlaySwitch(uint32_t v) {
    Log("SetOverlaySwitch(" + Args({v}) + ")");
    A().overlay = v;
}
void SlgWorld::SetDisplaySwitch(uint32_t v) {
    Log("SetDisplaySwitch(" + Args({v}) + ")");
    A().display = v;
}
void SlgWorld::SetSoundOff(uint32_t v) { A().soundOff = v; }
void SlgWorld::SetTuningEnabled(uint32_t v) { A().tuningEnabled = v; }
void SlgWorld::SetLoaderDone(HANDLE done) { loaderDone = done; }

}  // namespace kivo::game

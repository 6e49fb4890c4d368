// GameFrame: the game's one window, one Direct3D device and the root of all game state. It hands
// the device's life cycle to the 2D manager, the 3D core and the tasks, forwards window and input
// messages to the task on top of the stack while a task runs, and owns GameCore.
//
// One GameFrame exists per process (CreateInstance / ReleaseInstance count holders). Only the
// window thread enters it. Results are 32-bit codes (0 success, see GameCodes.h); a non-zero
// result of a device or update operation ends the run loop and is shown by the start-up.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/frame/D3DFrame.h"
#include "game/core/GameCore.h"
#include "game/core/TaskBase.h"
#include "game/input/InputSource.h"

namespace kivo::game {

// Frame flags.
namespace frameflag {
constexpr uint32_t kTaskRuns = 0x1;          // messages reach the tasks only while set
constexpr uint32_t kDeviceInitDone = 0x2;
constexpr uint32_t kHardwareTnL = 0x4;       // "HARDWARE_T&L"
constexpr uint32_t kToggleAllowed = 0x8;     // started in a window
constexpr uint32_t kPrintPending = 0x10;
constexpr uint32_t kCaptureRequested = 0x20;
constexpr uint32_t kCapturing = 0x40;
constexpr uint32_t kStateChanged = 0x80;     // the system data file must be written
constexpr uint32_t kEncloseCursor = 0x100;
constexpr uint32_t kSystemWriteReported = 0x200;  // a failed system data write was said once
}  // namespace frameflag

// Commands the frame makes of Alt+Enter and Alt+I (the frame library loads no accelerators).
constexpr WPARAM kCommandToggleScreen = 40002, kCommandAltI = 40009;
// Window messages of the 2D objects.
constexpr UINT kAnimationSound = 0x4849, kButtonClick = 0x484A;

class GameFrame : public CD3DFrame {
  public:
    static GameFrame* CreateInstance();
    static void ReleaseInstance();
    static GameFrame* Instance();

    ~GameFrame() override;

    // Start-up (before the window exists): copies both tables, reads the settings and the system
    // data, creates window and device (which starts the first task) and the sound library.
    uint32_t Init(tagD3DAppCreateState* state, const CIdxRead& config, const CIdxRead& base);
    // The first device initialisation's part: font table, cursor, heroine count, first task.
    uint32_t FirstStart();

    // Where the game's files are: the program's folder with its separator unless set (tests).
    const std::string& GetDataFolder() const { return dataFolder_; }
    void SetDataFolder(const std::string& folder) { dataFolder_ = folder; }

    // Access.
    GameCore& GetCore() { return *core_; }
    CIdxRead& GetBaseTbl() { return core_->baseTbl; }
    CIdxRead& GetConfigFile() { return core_->config; }
    CDS& GetSound() { return core_->sound; }
    SoundChannel& GetBgm() { return core_->bgm; }
    CGMan& GetGMan() { return core_->gman; }
    // The battle's input object (null before OnInitApp); the frame keeps its reference.
    input::IDirectInput8* GetDirectInput() { return core_->directInput; }
    // The source the input object reads from when OnInitApp makes it (tests); without one the
    // SDL window's keyboard and mouse, or nothing on a window without a display.
    void SetInputSource(std::unique_ptr<input::InputSource> source) {
        inputSource_ = std::move(source);
    }
    uint32_t GetFlags() const { return flags_; }
    void SetFlags(uint32_t bits) { flags_ |= bits; }
    void ClearFlags(uint32_t bits) { flags_ &= ~bits; }
    uint32_t GetSettings(IdMap* out) const;
    const D3DDISPLAYMODE& GetScreenMode(uint32_t index) const;

    // Flags and variables: every effective change marks the state changed.
    uint32_t TestFlag(uint32_t key) const;
    void SetFlag(uint32_t key, bool on);
    uint32_t SetSystemFlag(uint32_t i, bool on);
    uint32_t SetEventFlag(uint32_t i, bool on);
    uint32_t TestSystemFlag(uint32_t i) const;
    uint32_t TestEventFlag(uint32_t i) const;
    uint32_t GetVariable(uint32_t key) const;
    void SetVariable(uint32_t key, uint32_t value);

    // The play state.
    uint32_t GetStateHeader(uint32_t* out) const;
    void SetStateHeader(const uint32_t* words);
    void SetStateWords(const uint32_t* words);
    uint32_t GetStateParams(uint32_t* out) const;
    void SetStateParams(const uint32_t* words);
    void SetStateTable(const uint32_t* words);
    uint32_t GetSimulatorPlay() const { return core_->play.simulatorPlay; }
    void SetSimulatorPlay(uint32_t v) { core_->play.simulatorPlay = v; }
    void StoreAutoMode(uint32_t v) { core_->play.autoMode = v; }
    void StoreSkipMode(uint32_t v) { core_->play.skipMode = v; }
    void SetPrintScreenAllowed(uint32_t v) { core_->play.printScreenAllowed = v; }
    void SetStateRecord(const StateRecord& record) { core_->play.data.record = record; }
    uint32_t CopyStateRecord(StateRecord* out) const;
    void SetStateQueue(const std::deque<BacklogItem>& queue) { core_->play.data.backlog = queue; }
    uint32_t GetHeroineCount() const;
    void SetHeroineCount(uint32_t n);
    uint32_t SetHeroineParam(uint32_t i, const HeroineParam& param);
    uint32_t GetHeroineParam(uint32_t i, HeroineParam* out) const;
    uint32_t GetHeroineRecord(uint32_t i, HeroineRecord* out);
    uint32_t SetHeroineRecord(uint32_t i, const HeroineRecord& in);
    void ResetHeroineRecords(uint32_t n);

    // Settings and screen modes.
    uint32_t ApplySettings(const IdMap& settings);
    uint32_t SetScreenMode(uint32_t index, const D3DDISPLAYMODE& mode);
    // Writes the system data file (program folder + the base table's "SYSDATA").
    uint32_t SaveSystemData();

    // Tasks.
    TaskRequest* RequestTask(const TaskRequest& request);
    uint32_t StartTask(const TaskRequest& request);

    // Sounds, messages, 3D core, screenshots.
    void PlaySystemSound(int n);
    uint32_t ShowSystemMessage(const char* text, int x, int y);
    uint32_t EnsureCore();
    int32_t ResetDevice();
    void RequestCapture();

    // The frame's virtual operations.
    void OnApp(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnChar(char ch, LPARAM lParam) override;
    int OnClose() override;
    void OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnDestroy() override;
    void OnEndSession(BOOL ending) override;
    void OnKeyDown(int key, LPARAM lParam) override;
    void OnKeyUp(int key, LPARAM lParam) override;
    void OnLButtonDblClk(UINT keys, POINT point) override;
    void OnLButtonDown(UINT keys, POINT point) override;
    void OnLButtonUp(UINT keys, POINT point) override;
    void OnMButtonUp(UINT keys, POINT point) override;
    void OnMButtonDblClk(UINT keys, POINT point) override;
    void OnMButtonDown(UINT keys, POINT point) override;
    void OnMouseWheel(UINT keys, short delta, POINT point) override;
    void OnMouseMove(UINT keys, POINT point) override;
    void OnRButtonDblClk(UINT keys, POINT point) override;
    void OnRButtonDown(UINT keys, POINT point) override;
    void OnRButtonUp(UINT keys, POINT point) override;
    void OnSysKeyDown(int key, LPARAM lParam) override;
    void OnUser(UINT msg, WPARAM wParam, LPARAM lParam) override;
    int ConfirmDevice(const D3DCAPS9& caps, DWORD behaviour, D3DFORMAT format) override;
    int32_t OnInitApp() override;
    int32_t OnInitDevice() override;
    int32_t OnValidateDevice() override;
    int32_t OnUpdateFrame(float seconds) override;
    int32_t OnScene() override;
    int32_t OnInvalidateDevice() override;
    int32_t OnDeleteDevice() override;
    int32_t OnCleanupApp() override { return 0; }
    int32_t OnIntervalEvent(DWORD ticks) override;
    void OnScreenShot(CMem& image) override;

    // For the start-up and tests: the process-wide screenshot numbering.
    static void ResetScreenShotNumbering();

  protected:
    GameFrame();

  private:
    // The top task while one runs, else null: every forwarding operation goes through it.
    TaskBase* RunningTask() const;
    // The frame's time counter stops while a task switch or a mode change runs; StartClock
    // starts it again only when StopClock stopped it.
    bool StopClock();
    void StartClock(bool stopped);
    uint32_t ChangeToScreenMode(uint32_t m);
    uint32_t ReloadFontsAndCursor();
    void MarkChanged() { flags_ |= frameflag::kStateChanged; }
    void WriteStateIfChanged();
    void TakeThumbnail(const CMem& image);
    void WritePrintScreen(const CMem& image);

    GameCore* core_;
    uint32_t flags_ = 0;
    // The size, rate and depth the window and device were created with (Init's record).
    tagD3DAppCreateState created_;
    std::string dataFolder_;
    std::unique_ptr<input::InputSource> inputSource_;
    // The part of a millisecond the tasks have not been given yet: they count time in whole
    // milliseconds, and a fast machine's frames are shorter than one.
    double unspentSeconds_ = 0.0;
};

// The thumbnail a save slot keeps: "TBMB" header of sixteen words and 200 x 150 16-bit pixels,
// top row first, from a 24-bit bottom-up BMP file image. Empty when the image is not one.
std::vector<uint8_t> MakeThumbnail(const uint8_t* bmp, size_t size);
// Blends the logo (24-bit colours and 8-bit opacities, 99 x 17, top row first) into the 24-bit
// bottom-up BMP file image, 102 pixels from the right and 2 rows from the top.
void StampLogo(uint8_t* bmp, size_t size, const uint8_t* colours, const uint8_t* opacity);

}  // namespace kivo::game

// The frame's singleton, its message slots and the device life cycle.
#include "game/core/GameFrame.h"

#include <atomic>
#include <new>

#include "engine/graphics2d/manager/CGMan.h"
#include "game/core/EngineCore.h"
#include "game/core/GameCodes.h"
#include "game/core/Settings.h"
#include "game/core/TaskFactory.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/win32/WindowBackend.h"

namespace kivo::game {

namespace {
constexpr DWORD kPureDevice = 0x10;       // D3DCREATE_PUREDEVICE
constexpr DWORD kAlphaPalette = 0x80;     // kAlphaPalette
// -1 means no instance. The first CreateInstance steps from -1 to 0 and on to 1, and later calls
// only count up; the last release steps from 1 to 0, deletes the frame and returns to -1, so a new
// instance can be made.
std::atomic<int32_t> g_holders{-1};
GameFrame* g_frame = nullptr;
}  // namespace

GameFrame* GameFrame::CreateInstance() {
    if (++g_holders == 0) {
        ++g_holders;
        g_frame = new GameFrame();  // std::bad_alloc ("bad allocation") reaches the entry point
    }
    return g_frame;
}

void GameFrame::ReleaseInstance() {
    if (--g_holders == 0) {
        --g_holders;
        delete g_frame;
        g_frame = nullptr;
    }
}

GameFrame* GameFrame::Instance() { return g_frame; }

GameFrame::GameFrame() : core_(new GameCore()), dataFolder_(GetModulePath()) {}

GameFrame::~GameFrame() {
    // kTaskRuns still set means the device clean-up has not run yet; it needs core_, so it comes
    // before the delete.
    if (flags_ & frameflag::kTaskRuns) OnDeleteDevice();
    delete core_;
}

// True only when this call did the pausing. Hand the result to StartClock, so that a nested stop
// does not end a pause that someone else began.
bool GameFrame::StopClock() {
    if (GetFrameState() & d3dframe::kPaused) return false;  // already stopped by someone else
    Pause(TRUE);
    return true;
}

void GameFrame::StartClock(bool stopped) {
    if (stopped) Pause(FALSE);
}

// The top task of the stack, or null while kTaskRuns is clear or the stack is empty. The message
// handlers below forward through it, so messages outside a run reach no task.
TaskBase* GameFrame::RunningTask() const {
    if (!(flags_ & frameflag::kTaskRuns) || core_->tasks.empty()) return nullptr;
    return core_->tasks.back().task.get();
}

void GameFrame::OnApp(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (TaskBase* t = RunningTask()) t->OnApp(msg, wParam, lParam);
}

void GameFrame::OnChar(char ch, LPARAM lParam) {
    if (TaskBase* t = RunningTask()) t->OnChar(ch, lParam);
}

int GameFrame::OnClose() {
    TaskBase* t = RunningTask();
    return t ? t->OnClose() : -1;
}

void GameFrame::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (TaskBase* t = RunningTask()) t->OnCommand(wParam, lParam);
    // The command id is the low 16 bits; the 0x10000 that OnSysKeyDown adds falls away here. The
    // running task has already seen the command, whether or not toggling is allowed.
    if ((wParam & 0xFFFF) != kCommandToggleScreen || !(flags_ & frameflag::kToggleAllowed)) return;
    const bool stopped = StopClock();
    // A failed switch closes the game. The clock is restarted on either path, but only if it was
    // stopped here.
    if (ToggleScreenMode() != 0)
        PostClose();
    else if (flags_ & frameflag::kEncloseCursor)
        EncloseCursor(IsFullScreen());
    StartClock(stopped);
}

void GameFrame::OnDestroy() {
    // The task goes first, so state it changes while ending is still included in the write below.
    if (TaskBase* t = RunningTask()) t->OnDestroy();
    WriteStateIfChanged();
}

void GameFrame::OnEndSession(BOOL ending) {
    if (TaskBase* t = RunningTask()) t->OnEndSession(ending);
    WriteStateIfChanged();
}

void GameFrame::WriteStateIfChanged() {
    if (!(flags_ & frameflag::kStateChanged)) return;
    // A failed write keeps the mark: the next chance writes it again.
    if (SaveSystemData() == 0) flags_ &= ~frameflag::kStateChanged;
}

void GameFrame::OnKeyDown(int key, LPARAM lParam) {
    TaskBase* t = RunningTask();
    if (!t) return;
    // Print Screen gives system sound 2 under a movie; elsewhere it requests a screenshot if the
    // current play allows one. Either way the key still travels on to the manager and the task.
    if (key == VK_SNAPSHOT) {
        // A movie pushed over another screen does not count: only the bottom task decides.
        if (core_->tasks.front().request.taskId == kMovieTask) {
            PlaySystemSound(2);
        } else if (core_->play.printScreenAllowed) {
            flags_ |= frameflag::kPrintPending;
            RequestScreenShot();
        }
    }
    // The 2D manager handles input before the task, here and in the other handlers that call both.
    CGMan::OnKeyDown(key, static_cast<long>(lParam));
    t->OnKeyDown(key, lParam);
}

void GameFrame::OnKeyUp(int key, LPARAM lParam) {
    if (TaskBase* t = RunningTask()) {
        CGMan::OnKeyUp(key, static_cast<long>(lParam));
        t->OnKeyUp(key, lParam);
    }
}

void GameFrame::OnLButtonDblClk(UINT keys, POINT point) {
    if (TaskBase* t = RunningTask()) {
        CGMan::OnLButtonDblClk(keys, point);
        t->OnLButtonDblClk(keys, point);
    }
}

void GameFrame::OnLButtonDown(UINT keys, POINT point) {
    if (TaskBase* t = RunningTask()) {
        CGMan::OnLButtonDown(keys, point);
        t->OnLButtonDown(keys, point);
    }
}

void GameFrame::OnLButtonUp(UINT keys, POINT point) {
    if (TaskBase* t = RunningTask()) {
        CGMan::OnLButtonUp(keys, point);
        t->OnLButtonUp(keys, point);
    }
}

void GameFrame::OnMButtonUp(UINT keys, POINT point) {
    if (TaskBase* t = RunningTask()) t->OnMButtonUp(keys, point);
}

void GameFrame::OnMButtonDblClk(UINT keys, POINT point) {
    if (TaskBase* t = RunningTask()) t->OnMButtonDblClk(keys, point);
}

void GameFrame::OnMButtonDown(UINT keys, POINT point) {
    if (TaskBase* t = RunningTask()) t->OnMButtonDown(keys, point);
}

void GameFrame::OnMouseWheel(UINT keys, short delta, POINT point) {
    if (TaskBase* t = RunningTask()) t->OnMouseWheel(keys, delta, point);
}

void GameFrame::OnMouseMove(UINT keys, POINT point) {
    TaskBase* t = RunningTask();
    if (!t) return;
    // The button sets hover by the moves of every screen but the movie's; a screen that follows
    // the pointer itself (the battle's pointer, hover target and menu highlight) gets them too.
    if (core_->tasks.back().request.taskId != kMovieTask) CGMan::OnMouseMove(keys, point);
    t->OnMouseMove(keys, point);
}

void GameFrame::OnRButtonDblClk(UINT keys, POINT point) {
    if (TaskBase* t = RunningTask()) t->OnRButtonDblClk(keys, point);
}

void GameFrame::OnRButtonDown(UINT keys, POINT point) {
    if (TaskBase* t = RunningTask()) {
        CGMan::OnRButtonDown(keys, point);
        t->OnRButtonDown(keys, point);
    }
}

void GameFrame::OnRButtonUp(UINT keys, POINT point) {
    if (TaskBase* t = RunningTask()) t->OnRButtonUp(keys, point);
}

void GameFrame::OnSysKeyDown(int key, LPARAM lParam) {
    // The accelerators of the game: Alt+Enter and Alt+I arrive as commands, as from a table.
    if (key == VK_RETURN)
        SendMessageA(WM_COMMAND, kCommandToggleScreen | 0x10000, 0);
    else if (key == 'I')
        SendMessageA(WM_COMMAND, kCommandAltI | 0x10000, 0);
    else
        CD3DFrame::OnSysKeyDown(key, lParam);
}

void GameFrame::OnUser(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case kAnimationSound: PlaySystemSound(static_cast<int>(wParam)); return;
        // wParam 0 plays sound 0; otherwise a non-zero lParam plays 1 and a zero one 2. So wParam
        // 3 with lParam 0 gives sound 2.
        case kButtonClick: PlaySystemSound(wParam == 0 ? 0 : lParam != 0 ? 1 : 2); return;
        case kWaveEnded:
            // A notification the music channel recognises ends here; others go on to the running
            // task.
            if (core_->bgm.OnNotify(*this, msg, wParam)) return;
            break;
        default: break;
    }
    if (TaskBase* t = RunningTask()) t->OnUser(msg, wParam, lParam);
}

// Returns 1 to accept a device and 0 to reject it.
int GameFrame::ConfirmDevice(const D3DCAPS9& caps, DWORD behaviour, D3DFORMAT) {
    if (behaviour & kPureDevice) return 0;
    // 0xFFFE0101 is vertex shader version 1.1, so 0xFFFE0200 passes and 0xFFFE0100 does not.
    // Without the flag or that version, only software vertex processing is accepted.
    const bool shaders = (flags_ & frameflag::kHardwareTnL) && caps.VertexShaderVersion >= 0xFFFE0101u;
    if (!shaders && (behaviour & (D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING)))
        return 0;
    return (caps.TextureCaps & (D3DPTEXTURECAPS_ALPHA | kAlphaPalette)) ? 1 : 0;
}

int32_t GameFrame::OnInitApp() {
    // The screens take their input from window messages; the battle's player control reads the
    // keyboard and the mouse through this object. A frame without a display gets devices that
    // never see input.
    std::unique_ptr<input::InputSource> source = std::move(inputSource_);
    if (!source && kivo::CurrentWindowBackend() != kivo::WindowBackendKind::Sdl)
        source = input::MakeIdleInputSource();
    if (!core_->directInput) {
        // release() gives up ownership to the call; nothing here frees the source afterwards,
        // whatever the result.
        const input::HRESULT hr = input::DirectInput8Create(source.release(), &core_->directInput);
        if (hr != input::DI_OK) {
            constexpr input::HRESULT kOutOfMemory = static_cast<input::HRESULT>(0x8007000Eu);
            // These three numbers are code::kNoMemory, code::kBadState and code::kUnexpected.
            if (hr == kOutOfMemory) return static_cast<int32_t>(0x31FFFFFEu);
            if (hr == input::DIERR_INVALIDPARAM) return static_cast<int32_t>(0xF1FFFFFFu);
            return static_cast<int32_t>(0x51FF0000u);
        }
    }
    return static_cast<int32_t>(core_->systemSounds.Load(core_->baseTbl, dataFolder_));
}

int32_t GameFrame::OnInitDevice() {
    const D3DFORMAT format = GetPresentParameters().BackBufferFormat;
    core_->screenModes[0].Format = core_->screenModes[1].Format = format;
    // The full set-up runs once; later calls only give the manager the new device. The mark is set
    // before the work, so a failed set-up is not repeated by another call.
    if (flags_ & frameflag::kDeviceInitDone) return core_->gman.ValidateDevice(GetD3DDevice());
    flags_ |= frameflag::kDeviceInitDone;

    D3DFORMAT textures = D3DFMT_A8R8G8B8;
    // The call changes textures to a format the device can really use. If it fails or leaves
    // neither 32-bit format, the colour depth setting becomes 16.
    const HRESULT hr = D3DXCheckTextureRequirements(GetD3DDevice(), nullptr, nullptr, nullptr, 0,
                                                    &textures, D3DPOOL_MANAGED);
    if (FAILED(hr) || (textures != D3DFMT_A8R8G8B8 && textures != D3DFMT_X8R8G8B8))
        core_->GetSetting(setting::kColorDepth) = 16;
    if (const int32_t r = core_->gman.Init(*this, GetD3DDevice(), 0, nullptr, false)) return r;
    // Font errors are ignored: the manager then draws with its own font.
    if (core_->fonts->Load(core_->baseTbl, nullptr) == 0) core_->fonts.Select(0);
    // Comes last, so that the first task finds the manager and its font ready.
    return static_cast<int32_t>(FirstStart());
}

int32_t GameFrame::OnValidateDevice() {
    const D3DFORMAT format = GetPresentParameters().BackBufferFormat;
    core_->screenModes[0].Format = core_->screenModes[1].Format = format;
    // Restores from the bottom up: the 3D core, the 2D manager, then the tasks from the lowest to
    // the top. The first task that fails stops the loop, and its code is returned.
    const EngineCoreHooks& hooks = GetEngineCoreHooks();
    if (core_->core3d && hooks.validate) hooks.validate(core_->core3d);
    core_->gman.ValidateDevice(GetD3DDevice());
    for (TaskEntry& e : core_->tasks)
        if (const uint32_t r = e.task->ValidateDevice(GetD3DDevice())) return static_cast<int32_t>(r);
    return 0;
}

int32_t GameFrame::OnInvalidateDevice() {
    uint32_t r = 0;
    // The reverse order of OnValidateDevice: tasks from the top down, then the manager, then the
    // 3D core. A failing task stops the walk through the tasks, yet the manager and the core are
    // still invalidated.
    for (auto it = core_->tasks.rbegin(); it != core_->tasks.rend() && r == 0; ++it)
        r = it->task->InvalidateDevice();
    core_->gman.InvalidateDevice();
    const EngineCoreHooks& hooks = GetEngineCoreHooks();
    if (core_->core3d && hooks.invalidate) hooks.invalidate(core_->core3d);
    return static_cast<int32_t>(r);
}

int32_t GameFrame::OnDeleteDevice() {
    // Cleared first, so a message that arrives while the tasks are being destroyed finds no
    // running task. The tasks go before the manager, as they may still hold its 2D objects.
    flags_ &= ~frameflag::kTaskRuns;
    while (!core_->tasks.empty()) core_->tasks.pop_back();
    core_->systemMessage.Drop();
    core_->gman.Release();
    if (core_->core3d) {
        if (const auto destroy = GetEngineCoreHooks().destroy) destroy(core_->core3d);
        // Clearing the pointer keeps GameCore's destructor from destroying the core a second time
        // and lets EnsureCore make a new one.
        core_->core3d = nullptr;
    }
    return 0;
}

uint32_t GameFrame::EnsureCore() {
    if (core_->core3d) return 0;
    const EngineCoreHooks& hooks = GetEngineCoreHooks();
    if (!hooks.create) return code::kNoEngineCore;
    // Without the "SLG" section or its "SHADER_INIT" key, the path is the data folder alone.
    std::string path = dataFolder_;
    if (core_->baseTbl.OpenSection("SLG"))
        if (const char* init = core_->baseTbl.GetStrFromKey("SHADER_INIT")) path += init;
    uint32_t result = 0;
    core_->core3d = hooks.create(GetD3DDevice(), path.c_str(), &result);
    // A missing core is always an error: if create left result at 0, kNoEngineCore stands in, so 0
    // means that core3d can be used.
    return core_->core3d ? 0 : (result ? result : code::kNoEngineCore);
}

int32_t GameFrame::ResetDevice() {
    // The clock stands still during the reset and resumes whatever its result.
    const bool stopped = StopClock();
    const int32_t r = CD3DFrame::ResetDevice();
    StartClock(stopped);
    return r;
}

void GameFrame::PlaySystemSound(int n) {
    // GetSetting inserts a missing id with 0, so sounds play unless the mute setting is non-zero.
    if (core_->GetSetting(setting::kSeMute) == 0) core_->systemSounds.Play(n);
}

uint32_t GameFrame::ShowSystemMessage(const char* text, int x, int y) {
    return core_->systemMessage.Show(text, x, y);
}

}  // namespace kivo::game

#include "tests/game/battle/BattleRunHost.h"

#include <algorithm>
#include <cstdlib>

#include "engine/base/TimeCounter.h"
#include "engine/graphics2d/cursor/CD3DCursor.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "engine/graphics3d/core/Camera.h"
#include "engine/graphics3d/core/Core.h"
#include "engine/graphics3d/objects/Scene.h"
#include "engine/graphics3d/render/RenderDevice.h"
#include "engine/graphics3d/render/RenderTarget.h"
#include "engine/sound/CDS.h"
#include "engine/sound/SoundTesting.h"
#include "game/battle/sound/BattleSoundManager.h"
#include "game/battle/world/SlgWorld.h"
#include "game/screens/SlgScreenScale.h"
#include "platform/d3d9/D3DRecording.h"
#include "platform/dsound/SoundOutput.h"
#include "platform/win32/GameTime.h"
#include "platform/win32/WindowBackend.h"

namespace kivo::game {
namespace {

// The battle task's camera priorities: the backdrop is drawn before the objects.
constexpr unsigned long kObjectPriority = 0x7fffffff, kBackdropPriority = 0x7ffffffe;
constexpr DWORD kSoundRate = 22050;
// Where the game's clock starts: low, so that the sound engine's float seconds stay exact to the
// millisecond over any run.
constexpr uint32_t kClockStartMs = 1000;

}  // namespace

BattleRunHost::BattleRunHost() = default;

BattleRunHost::~BattleRunHost() {
    sound_.reset();
    cgman_.reset();
    if (core_ != nullptr) {
        if (device_ != nullptr) {
            for (DWORD stage = 0; stage < 8; ++stage) device_->SetTexture(stage, nullptr);
        }
        for (Farhollow::RenderTarget* t : {objectTarget_, backdropTarget_}) {
            if (t != nullptr) core_->DestroyRenderTarget(t);
        }
        core_.reset();
    }
    if (device_ != nullptr) device_->Release();
    if (d3d_ != nullptr) d3d_->Release();
    if (recording_) kivo::d3d::UseOpenGLAdapter();
    if (window_ != nullptr) DestroyWindow(window_);
    if (ownClock_) {
        CTimeCounter::SetDefaultTimerType(static_cast<CTIMECOUNTER_TYPE>(previousTimerType_));
        kivo::RemoveManualClock();
    }
}

bool BattleRunHost::Start(bool openGl, const std::string& programFolder, std::string* error,
                          int width, int height) {
    width_ = width;
    height_ = height;
    // The game's own time: every clock the battle and the sound engine read (the millisecond
    // clock, and the time counters made from here on) moves only when a frame is stepped, so
    // a frame shows the same whether the machine is fast, slow or busy.
    if (!ownClock_) {
        ownClock_ = true;
        previousTimerType_ = CTimeCounter::ms_DefaultType;
        kivo::InstallManualClock(kClockStartMs);
        CTimeCounter::SetDefaultTimerType(CTIMECOUNTER_MILLISECOND);
    }
    if (openGl && std::getenv("DISPLAY") == nullptr) {
        *error = "the OpenGL device needs an X display (run under xvfb-run)";
        return false;
    }
    kivo::SelectWindowBackend(openGl ? kivo::WindowBackendKind::Sdl
                                     : kivo::WindowBackendKind::Headless);
    WNDCLASSEXA wc{sizeof wc, 0, DefWindowProcA, 0, 0, nullptr, nullptr, nullptr, nullptr,
                   nullptr, "BattleRun", nullptr};
    RegisterClassExA(&wc);
    window_ = CreateWindowExA(0, "BattleRun", "battle_run", WS_POPUP, 0, 0, width_, height_,
                              nullptr, nullptr, nullptr, nullptr);
    if (window_ == nullptr) {
        *error = "cannot create the window";
        return false;
    }
    ShowWindow(window_, SW_SHOWNORMAL);
    recording_ = !openGl;
    if (recording_) kivo::d3d::UseRecordingAdapter(kivo::d3d::TypicalAdapterConfig());
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    if (d3d_ == nullptr) {
        *error = "no Direct3D adapter";
        return false;
    }
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = static_cast<UINT>(width_);
    pp.BackBufferHeight = static_cast<UINT>(height_);
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window_;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                           &device_) != D3D_OK) {
        *error = "cannot create the Direct3D device";
        return false;
    }
    // Thousands of frames log hundreds of calls each, which nothing here reads: formatting and
    // keeping them took a third of a run's time and grew without bound.
    if (kivo::d3d::RecordingControl* control = kivo::d3d::GetRecordingControl(device_))
        control->KeepCallLog(false);

    SetScreenScale(static_cast<uint32_t>(width_), static_cast<uint32_t>(height_));

    core_ = std::make_unique<Farhollow::Core>();
    core_->Initialize(device_, programFolder + "render.xml");
    if (!core_->GetRenderDevice().IsValid()) {
        *error = "the 3D engine found no render configuration in " + programFolder;
        return false;
    }
    core_->ApplyOptions();
    objectScene_ = core_->CreateScene("Object");
    backdropScene_ = core_->CreateScene("OutObject");
    if (backdropScene_ != nullptr) backdropScene_->SetAsBackdrop(true);
    objectCamera_ = core_->CreateCamera("Object", kObjectPriority);
    backdropCamera_ = core_->CreateCamera("OutObject", kBackdropPriority);
    if (objectScene_ == nullptr || backdropScene_ == nullptr || objectCamera_ == nullptr ||
        backdropCamera_ == nullptr) {
        *error = "cannot create the battle's scenes and cameras";
        return false;
    }
    // The objects keep the backdrop's colour and clear only depth.
    objectTarget_ = core_->CreateRenderTarget_Surface(nullptr, nullptr);
    if (objectTarget_ != nullptr) {
        objectTarget_->SetClearParam(2, {0, 0, 0, 0}, 1.0f, 0);
        objectCamera_->SetRenderTarget(objectTarget_);
    }
    backdropTarget_ = core_->CreateRenderTarget_Surface(nullptr, nullptr);
    if (backdropTarget_ != nullptr) {
        backdropTarget_->SetClearParam(3, {0, 0, 0, 0}, 1.0f, 0);
        backdropCamera_->SetRenderTarget(backdropTarget_);
    }

    cgman_ = std::make_unique<CGMan>();
    if (cgman_->Init(window_, device_, 0, nullptr, false) != 0) {
        *error = "cannot start the 2D manager";
        return false;
    }
    // Nothing is heard: the mixer runs only when the loopback is pulled.
    kivo::SelectSoundOutput(kivo::SoundOutputKind::Loopback);
    SonavelSetStepMode(1);
    sound_ = std::make_unique<CDS>();
    if (sound_->Init(window_, kSoundRate, 16) != 1) sound_.reset();
    cursor_ = std::make_unique<CD3DCursor>();
    return true;
}

void BattleRunHost::Bind(SlgWorld& world) const {
    StageHostRecord& host = world.hostRecord;
    host.device = device_;
    host.soundSystem = sound_.get();
    host.cgman = cgman_.get();
    host.mainScene = objectScene_;
    host.backgroundScene = backdropScene_;
    host.mainCamera = objectCamera_;
    host.backgroundCamera = backdropCamera_;
    host.furtherRefs = {nullptr, objectTarget_, backdropTarget_};
    host.window = window_;
    world.hudPassActive = 1;
}

uint32_t BattleRunHost::ClockMs() { return timeGetTime(); }

void BattleRunHost::Advance(SlgWorld& world, float seconds) {
    if (world.soundManager != nullptr) (void)world.soundManager->BattleSoundUpdate(seconds);
    // Everything the frame asked of the sound so far saw the time at its start; the clock now
    // moves to its end, with the play cursors, before the mixer's cycle looks at both.
    if (seconds > 0.0f) {
        clockOwed_ += static_cast<double>(seconds) * 1000.0;
        const auto ms = static_cast<uint32_t>(clockOwed_);
        clockOwed_ -= ms;
        if (ms > 0) kivo::AdvanceManualClock(ms);
    }
    // In step mode nothing moves the play cursors but this: without it a voice never ends and a
    // scene waiting on it never closes.
    if (sound_ != nullptr && seconds > 0.0f) {
        mixOwed_ += static_cast<double>(kivo::LoopbackRate()) * seconds;
        auto frames = static_cast<uint32_t>(mixOwed_);
        mixOwed_ -= frames;
        std::vector<int16_t> chunk;
        while (frames > 0) {
            const uint32_t part = std::min<uint32_t>(frames, 4096);
            chunk.resize(size_t{part} * 2);
            if (kivo::PullLoopback(chunk.data(), part) == 0) break;
            frames -= part;
        }
        (void)SonavelRunCycle();
    }
    if (cgman_ != nullptr) {
        (void)cgman_->UpdateObjects(static_cast<unsigned long>(seconds * 1000.0f));
    }
}

void BattleRunHost::DrawFrame(SlgWorld& world, std::vector<uint32_t>* capture) const {
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device_->BeginScene();
    world.Render();
    if (world.HudPassActive() != 0 && cgman_ != nullptr) {
        (void)cgman_->Render();
        world.RenderHud();
    }
    if (cursor_ != nullptr && world.cursorShape < world.cursorImagePaths.size()) {
        if (world.cursorLoads != cursorLoads_) {
            cursorLoads_ = world.cursorLoads;
            (void)cursor_->SetCursor(window_, device_,
                                     world.cursorImagePaths[world.cursorShape].c_str());
        }
        cursor_->SetCursorPos(pointer_);
        (void)cursor_->Render();
    }
    device_->EndScene();
    if (capture != nullptr) *capture = ReadFrame();
    device_->Present(nullptr, nullptr, nullptr, nullptr);
}

std::vector<uint32_t> BattleRunHost::ReadFrame() const {
    std::vector<uint32_t> frame;
    IDirect3DSurface9* back = nullptr;
    if (device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK) return frame;
    D3DLOCKED_RECT locked{};
    if (back->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
        const auto width = static_cast<size_t>(width_);
        frame.resize(width * static_cast<size_t>(height_));
        for (int y = 0; y < height_; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(
                static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch);
            for (int x = 0; x < width_; ++x) {
                frame[static_cast<size_t>(y) * width + static_cast<size_t>(x)] = row[x] & 0xFFFFFFu;
            }
        }
        back->UnlockRect();
    }
    back->Release();
    return frame;
}

}  // namespace kivo::game

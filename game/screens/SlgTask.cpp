/*
 * Init prepares the battle in a fixed order: manager and core, scenes, options, stage request,
 * render targets, then the host record, which hands the world raw pointers to what the task has
 * built. Until loading_ reports Running, Update and Render serve the loading screen, which works
 * the pictures through the LoadingView methods. After that, Update drains the input into the
 * world, advances it and, once the battle has ended, requests the next task. InvalidateDevice and
 * ValidateDevice carry the screen over a device change, and the destructor releases the stage
 * before the manager, scenes and targets it was built on.
 */
#include "game/screens/SlgTask.h"

#include <algorithm>
#include <cstring>

#include "engine/graphics2d/cursor/CD3DCursor.h"
#include "engine/graphics3d/core/Camera.h"
#include "engine/graphics3d/core/Core.h"
#include "engine/graphics3d/objects/Scene.h"
#include "engine/graphics3d/render/RenderTarget.h"
#include "game/battle/sound/BattleSoundManager.h"
#include "game/core/GameState.h"
#include "game/core/Settings.h"
#include "game/core/TaskFactory.h"
#include "game/screens/BattleOutcome.h"
#include "game/screens/SlgScreenScale.h"

namespace kivo::game {

namespace {

constexpr uint32_t kMenuTask = 13, kGameOverTask = 8, kResultTask = 17;
// Upper bound of 15 seconds on the wait in OnClose, so a loader that never signals cannot hang the
// window for good.
constexpr DWORD kAbortWaitMs = 15000;
constexpr char kEnvironmentCamera[] = "EnvironmentMap";
// The three values are consecutive, backdrop lowest and compass highest. That order holds only
// while they are compared as unsigned: as a signed 32-bit number the compass's value would be
// negative.
constexpr unsigned long kObjectPriority = 0x7fffffff, kBackdropPriority = 0x7ffffffe,
                        kCompassPriority = 0x80000000;

Farhollow::Core* CoreOf(GameFrame& frame) {
    return static_cast<Farhollow::Core*>(frame.GetCore().core3d);
}

uint32_t Setting(IdMap& map, const char* name) { return Settings(map)[name]; }
// Looks a setting up by its numeric id, for entries that SetUpOptions has no name for. An absent
// id reads as 0.
uint32_t SettingId(const IdMap& map, uint32_t id) {
    const IdEntry* e = map.Find(id);
    return e ? e->value : 0;
}

// Copies a table value into a fixed 261-character buffer, as the world keeps its paths.
void CopyText(char (&out)[261], const std::string& text) {
    // One byte is kept back for the terminator, so text beyond 260 characters is cut off without
    // an error.
    const size_t n = std::min(text.size(), sizeof out - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace

SlgTask::SlgTask(GameFrame* frame) : TaskBase(frame) { Settings::SetDefaults(settings_); }

// Also has to work after an Init that failed half way, hence the null checks on the entry, the
// manager, the core, the targets and the event.
SlgTask::~SlgTask() {
    if (entry_) entry_->request.state = kTaskCovered;
    if (gman_) {
        // CloseLoadingPicture nulls the picture and the bar when it closes them, so neither is
        // closed a second time here. The handles belong to gman_ and must go before it is reset.
        if (loadingPicture_) gman_->CloseGObj(loadingPicture_);
        if (progressBar_) gman_->CloseGObj(progressBar_);
        if (loadBanner_) gman_->CloseGObj(loadBanner_);
        if (loadDone_) gman_->CloseGObj(loadDone_);
    }
    // The world holds raw pointers to the manager, scenes, cameras and targets through its host
    // record, so its stage is released while they still exist.
    world_.ReleaseStage(0);
    gman_.reset();
    if (Farhollow::Core* core = CoreOf(*frame_)) {
        core->DestroyScene("Object");
        core->DestroyScene("OutObject");
        core->DestroyCamera("Object");
        core->DestroyCamera("Compass");
        for (Farhollow::RenderTarget* t : {compassTarget_, objectTarget_, backdropTarget_})
            if (t) core->DestroyRenderTarget(t);
        core->DestroyCamera("OutObject");
        // Lights the world's stage creates.
        core->DestroyLight("1");
        core->DestroyLight("2");
    }
    kivo::game::ShowCursor(*frame_, true);
    if (abortEvent_) CloseHandle(abortEvent_);
}

void SlgTask::UpdateScreenScale() {
    const D3DPRESENT_PARAMETERS& p = frame_->GetPresentParameters();
    SetScreenScale(p.BackBufferWidth, p.BackBufferHeight);
}

uint32_t SlgTask::Init(TaskEntry& entry) {
    // A second Init would replace the manager and scenes under a world that is loading or already
    // playing.
    if (loading_.Running() || loading_.Loading()) return kSlgAlreadyStarted;
    frame_->ResetDevice();
    // A manual-reset event that starts unsignalled: once OnClose sets it, it stays set for every
    // wait until ResetEvent. It is created once and kept until the destructor.
    if (!abortEvent_) abortEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    world_.SetAbortEvent(abortEvent_);
    world_.frame = frame_;

    // The entry is kept by pointer and written to later by Update, EndBattle and the destructor,
    // so it has to outlive the task.
    entry_ = &entry;
    entry.request.state = kTaskCovered;
    entryStateCountdown_ = 0;
    frame_->SetPrintScreenAllowed(1);

    gman_ = MakeManager(*frame_);
    if (!gman_) return kSlgSetupFailed;
    UpdateScreenScale();

    // Opening the section here only proves that the table has it, before the costly work starts.
    // SetUpStage opens it again on its own copy.
    CIdxRead base = frame_->GetBaseTbl();
    if (!base.OpenSection("SLG")) return kSlgSetupFailed;
    if (frame_->EnsureCore() != 0) return kSlgSetupFailed;
    base.CloseSection();

    if (const uint32_t r = SetUpScenes()) return r;
    world_.directInput = frame_->GetDirectInput();
    world_.hudPassActive = 1;
    world_.frameCounter = 0;
    // Drops the defaults the constructor put in; from here on the map holds what the frame
    // supplies.
    settings_ = IdMap();
    frame_->GetSettings(&settings_);
    colorDepth_ = Setting(settings_, "ColorDepth");
    modelDetail_ = Setting(settings_, "ModelDetail");
    if (const uint32_t r = SetUpOptions()) return r;
    keys_.Load(settings_);
    SetUpHeroines();
    // Must come before the next steps: SetUpRenderTargets creates the compass only for a simulator
    // run, and SetUpStage builds the table's name from the four digits.
    stage_ = DecodeStageParam(entry.request.param);
    SetUpRenderTargets();
    world_.FileNames().rumble = 0;
    ReadConfiguration();
    if (const uint32_t r = SetUpStage(base)) return r;

    // The bar exists before the loading screen starts, because that screen drives it through
    // SetBar. A bar that could not be created is tolerated: the methods using it check the handle.
    progressBar_ = gman_->CreatePrimeObj(4, D3DPT_TRIANGLESTRIP, 0xe0f01080);
    loading_.Start(*this);
    if (progressBar_) gman_->SetSaturation(progressBar_, 1);

    // The first slice of the stage is loaded here, so a failure at the start comes back as Init's
    // own result. SetLoading follows only on success, and OnClose signals an abort only while
    // Loading() holds.
    if (const uint32_t r = world_.LoadStageStep()) return r;
    loading_.SetLoading();
    // Starts the count that Update carries on: the first Update makes it 2, the second 3, and only
    // then does the entry change to kTaskRunning.
    entryStateCountdown_ = 1;
    return 0;
}

uint32_t SlgTask::SetUpScenes() {
    Farhollow::Core* core = CoreOf(*frame_);
    objectScene_ = core->CreateScene("Object");
    backdropScene_ = core->CreateScene("OutObject");
    if (backdropScene_) backdropScene_->SetAsBackdrop(true);
    objectCamera_ = core->CreateCamera("Object", kObjectPriority);
    backdropCamera_ = core->CreateCamera("OutObject", kBackdropPriority);
    if (objectScene_ && backdropScene_ && objectCamera_ && backdropCamera_) return 0;
    if (!objectScene_) core->DestroyScene("Object");
    if (!backdropScene_) core->DestroyScene("OutObject");
    if (!objectCamera_) core->DestroyCamera("Object");
    if (!backdropCamera_) core->DestroyCamera("OutObject");
    return kSlgSetupFailed;
}

// Passes the settings on twice: as sixteen words by position for the world, and as named options
// for the 3D core. The core's options take effect only with the ApplyOptions call at the end,
// whose negative result fails Init.
uint32_t SlgTask::SetUpOptions() {
    static constexpr const char* kOptionOrder[16] = {
        "EnableEffect", "ColorDepth", "ModelDetail", "BgmVolume", "BgmMute", "VoiceVolume",
        "VoiceMute", "SeVolume", "SeMute", nullptr, "CameraReverse", nullptr,
        "AnisotropicFilter", "TextureCompression", "EnvironmentMap", "Glare"};
    auto& options = world_.OptionBlock();
    // The position in the list is the word's index in the world's block, so the order must not
    // change. The two null names leave 0 in slots 9 and 11, which the next lines fill by id.
    for (int i = 0; i < 16; ++i) options[i] = kOptionOrder[i] ? Setting(settings_, kOptionOrder[i]) : 0;
    options[9] = SettingId(settings_, 0x9A7AEA41);   // the general page's two-way choice
    options[11] = SettingId(settings_, 0x51C1D551);  // the Ultra choice
    // The world's request values are the same sixteen words (colour depth second, model class
    // third, then the volume and mute pairs).
    world_.RequestValues() = options;

    RenderOptionSettings s;
    s.anisotropicFilter = Setting(settings_, "AnisotropicFilter");
    s.textureCompression = Setting(settings_, "TextureCompression");
    s.environmentMap = Setting(settings_, "EnvironmentMap");
    s.glare = Setting(settings_, "Glare");
    s.normalMap = Setting(settings_, "NormalMap");
    s.pixelShader = Setting(settings_, "PixelShader");
    CIdxRead config = frame_->GetConfigFile();
    // Without the section or the key, maxAnisotropy stays empty and ApplyRenderOptions leaves that
    // option alone.
    if (config.OpenSection("SCREEN_SLG") && config.GetStrFromKey("MAX_ANISOTROPY"))
        s.maxAnisotropy = config.GetIntFromKey("MAX_ANISOTROPY");
    world_.glareEnabled = s.glare;
    Farhollow::Core* core = CoreOf(*frame_);
    ApplyRenderOptions(s, [core](const std::string& name, const std::string& value) {
        return core->SetOptionParameter(name, value);
    });
    world_.SetLightCounter(Setting(settings_, "LightEffects") == 1 ? 1 : 0);
    world_.RefreshLightEffects();
    world_.InitLightPool();
    return core->ApplyOptions() < 0 ? kSlgSetupFailed : 0;
}

// Fills one pair for each heroine the frame knows, up to the battle's limit. Rows beyond that, and
// rows whose parameters cannot be read, stay zero, so the world never sees values from an earlier
// setup.
void SlgTask::SetUpHeroines() {
    heroineTable_.fill({});
    // The world and the result table have rows for six heroines.
    const uint32_t n = std::min(frame_->GetHeroineCount(), kMaxBattleHeroines);
    for (uint32_t i = 0; i < n; ++i) {
        HeroineParam p;
        heroineTable_[i] = frame_->GetHeroineParam(i, &p) == 0 ? MakeHeroinePair(p) : HeroinePair{};
        world_.HeroineFactors()[i] = 1.0f;
    }
}

// A target that cannot be created is no error: its camera simply gets none assigned. Needs the
// cameras from SetUpScenes and the scale set earlier in Init.
void SlgTask::SetUpRenderTargets() {
    Farhollow::Core* core = CoreOf(*frame_);
    objectTarget_ = core->CreateRenderTarget_Surface(nullptr, nullptr);
    if (objectTarget_) {
        // The first argument is Direct3D's clear mask: 1 colour, 2 depth. Depth alone leaves the
        // colours already drawn in place, while the backdrop's 3 wipes both and the compass's 0
        // clears nothing.
        objectTarget_->SetClearParam(2, {0, 0, 0, 0}, 1.0f, 0);  // depth only
        objectCamera_->SetRenderTarget(objectTarget_);
    }
    backdropTarget_ = core->CreateRenderTarget_Surface(nullptr, nullptr);
    if (backdropTarget_) {
        backdropTarget_->SetClearParam(3, {0, 0, 0, 0}, 1.0f, 0);
        backdropCamera_->SetRenderTarget(backdropTarget_);
    }
    if (!stage_.simulatorRun) return;
    compassCamera_ = core->CreateCamera("Compass", kCompassPriority);
    compassTarget_ = compassCamera_ ? core->CreateRenderTarget_Surface(nullptr, nullptr) : nullptr;
    if (!compassTarget_) return;
    const float hs = scaleX, vs = scaleY;
    // The compass is a square centred at (320, 390) of the virtual screen. At 1280 x 960 both
    // factors are 2, so the centre is (640, 780), the corner (480, 620) and the side 320.
    const int centreX = int(320 * hs), centreY = int(390 * vs);
    D3DVIEWPORT9 view{};
    view.X = DWORD(centreX - int(80 * hs));
    view.Y = DWORD(centreY - int(80 * hs));
    // Width and height both use the horizontal factor, which keeps the viewport square when the
    // two factors differ.
    view.Width = view.Height = DWORD(160 * hs);
    compassTarget_->SetViewport(&view);
    compassTarget_->SetClearParam(0, {0, 0, 0, 0}, 1.0f, 0);
    compassCamera_->SetRenderTarget(compassTarget_);
}

void SlgTask::ReadConfiguration() {
    CIdxRead config = frame_->GetConfigFile();
    // Stays null when the section or the key is missing, and ParseTuning then takes its built-in
    // values. The text is parsed while config is still in scope.
    const char* line = nullptr;
    if (config.OpenSection("CONFIG")) {
        if (config.GetStrFromKey("SLG_RUMBLE"))
            world_.FileNames().rumble = config.GetIntFromKey("SLG_RUMBLE") == 1 ? 1 : 0;
        line = config.GetStrFromKey("SLG_SV");
    }
    tuning_ = ParseTuning(line);
    world_.SetTuningEnabled(tuning_.enabled);
    BattleStartValues& start = world_.startValues;
    start.tuningEnabled = tuning_.enabled;
    for (int i = 0; i < 3; ++i) start.distances[size_t(i)] = tuning_.distances[i];
    for (int i = 0; i < 4; ++i) {
        start.directions[size_t(i)] = tuning_.directions[i];
        start.weights[size_t(i)] = tuning_.weights[i];
    }
}

// Fills the host record and the file names the world loads from, then opens the loading pictures.
// A missing key among the required ones ends the setup, but a stage table that does not open is
// tolerated here: the cursor keeps its defaults and the picture path is the bare folder.
uint32_t SlgTask::SetUpStage(const CIdxRead& baseTable) {
    CIdxRead base = baseTable;
    if (!base.OpenSection("SLG")) return kSlgSetupFailed;
    // Any depth other than 32 selects the 16-bit keys, for the stage folder as well as for the
    // pictures.
    const bool deep = colorDepth_ == 32;
    auto key = [&base](const char* name) -> const char* { return base.GetStrFromKey(name); };
    const char* folder = key(deep ? "PATH32" : "PATH16");
    if (!folder) return kSlgSetupFailed;
    const std::string stagePath = DataPath(*frame_, folder) + StageTableName(stage_);

    // Everything stored here is borrowed. The scenes, cameras and targets must therefore be set up
    // first, and the heroine table has to stay at its address while the world is in use.
    StageHostRecord& host = world_.HostRecord();
    host.frame = frame_;
    host.task = this;
    host.device = frame_->GetD3DDevice();
    host.soundSystem = &frame_->GetSound();
    host.cgman = gman_.get();
    host.mainScene = objectScene_;
    host.backgroundScene = backdropScene_;
    host.mainCamera = objectCamera_;
    host.backgroundCamera = backdropCamera_;
    host.closeupCamera = compassCamera_;
    host.furtherRefs = {compassTarget_, objectTarget_, backdropTarget_};
    host.window = *frame_;
    CopyText(host.stagePath, stagePath);
    // The loader block's heroine table is the record's pilot variants (8 bytes a heroine, the
    // clamped mood first), and its simulator number is the unit the player flies.
    static_assert(sizeof(HeroinePair) == 8);
    host.pilotVariants = reinterpret_cast<const uint8_t*>(heroineTable_.data());
    CopyText(host.dataRoot, frame_->GetDataFolder());
    // -1 means that no particular unit is flown, the same value DecodeStageParam gives outside a
    // simulator run.
    host.playerUnitId = stage_.simulatorRun ? stage_.simulatorNumber : -1;

    CIdxRead stageTable;
    const bool opened = stageTable.Open(stagePath.c_str()) != 0;
    cursor_ = ReadCursorTuning(opened ? &stageTable : nullptr);
    // Nine floats read by position: two sensitivities, the fixed-cursor switch as 0 or 1, then the
    // normal and the selected colour as red, green, blue.
    host.tuning = {cursor_.sensitivity0, cursor_.sensitivity1, float(cursor_.fixCursor),
                   cursor_.colour[0], cursor_.colour[1], cursor_.colour[2],
                   cursor_.selectedColour[0], cursor_.selectedColour[1],
                   cursor_.selectedColour[2]};

    StageFileNames& files = world_.FileNames();
    const struct {
        const char* key;
        char (&out)[261];
    } paths[] = {{"FILES_16", files.hud16},          {"FILES_32", files.hud32},
                 {"SE_COTBL", files.soundSymbols},   {"SE_TBL", files.soundTable},
                 {"EF_COTBL", files.effectSymbols},  {"SPAPARAM", files.specialParams}};
    // All six entries are required; the buffers are references into files, so CopyText writes
    // straight into the world's record.
    for (const auto& p : paths) {
        const char* value = key(p.key);
        if (!value) return kSlgSetupFailed;
        CopyText(p.out, value);
    }
    bigBoss_ = uint32_t(base.GetIntFromKey("BIGBOSS"));
    world_.startValues.bigBoss = bigBoss_;
    world_.endCheckInterval = EndCheckSeconds(base.GetIntFromKey("ENDCHKIV"));

    const char* banner = key(deep ? "LOADBT32" : "LOADBT16");
    if (!banner) return kSlgSetupFailed;
    loadBanner_ = gman_->OpenGObj(DataPath(*frame_, banner).c_str(), 0);
    const char* finished = key(deep ? "LOADBTF32" : "LOADBTF16");
    if (!finished) return kSlgSetupFailed;
    loadDone_ = gman_->OpenGObj(DataPath(*frame_, finished).c_str(), 0);

    files.twoTextureStrips = uint32_t(base.GetIntFromKey("ENBLTHTX"));
    world_.progressPhase.store(0xFFFFFFFFu);

    const char* pictures = key(deep ? "LOAD_32" : "LOAD_16");
    if (!pictures) return kSlgSetupFailed;
    const char* stageName =
        opened && stageTable.OpenSection("STAGE") ? stageTable.GetStrFromIdx(4) : nullptr;
    const std::string picture = LoadingPicturePath(DataPath(*frame_, pictures), stageName, deep);
    loadingPicture_ = gman_->OpenGObj(picture.c_str(), 1);
    return 0;
}

uint32_t SlgTask::Update(float dt) {
    ++world_.frameCounter;
    // The left side keeps a finished count at 0: without it the counter would start again and set
    // the state a second time.
    if (entryStateCountdown_ && ++entryStateCountdown_ == 3) {
        entry_->request.state = kTaskRunning;
        entryStateCountdown_ = 0;
    }
    UpdateScreenScale();
    // While loading, the frame goes to the loading screen alone, and its result, including a load
    // error, becomes the task's.
    if (!loading_.Running()) return loading_.Step(dt, world_, input_, *this, *this);

    if (world_.IsMenuRequested()) {
        OpenMenu();
        world_.ClearMenuRequest();
    }
    // Input is applied before the world advances, so a key takes effect in the same frame.
    input_.Drain(world_, *this, true);
    if (!gman_) {
        entry_->request.state = kTaskInit;
        return 0;
    }
    const bool fast = world_.IsFastForward() != 0, slow = world_.IsSlowMotion() != 0;
    // Fast forward wins when both switches are set. A frame of 0.016 s advances the world by 0.16
    // s in fast forward and by 0.0016 s in slow motion.
    world_.Update(fast ? dt * 10.0f : slow ? dt * 0.1f : dt);
    // Sounds keep real time whatever the world's pace.
    if (BattleSoundManager* sound = world_.SoundManager()) sound->BattleSoundUpdate(dt);
    if (!world_.IsBattleEnded()) {
        // The 2D objects follow the world's pace in whole milliseconds: 0.016 s becomes 160 fast,
        // 1 slow (1.6 cut off) and 16 otherwise.
        const float ms = fast ? dt * 10000.0f : slow ? dt * 100.0f : dt * 1000.0f;
        return uint32_t(gman_->UpdateObjects(static_cast<unsigned long>(ms)));
    }
    EndBattle();
    return 0;
}

// Called from Update when the world reports the end. Each path saves the shortcut keys and
// requests exactly one task; only a won battle hands its outcome over, and does so before the next
// task is requested.
void SlgTask::EndBattle() {
    entry_->request.state = kTaskCovered;
    frame_->SetDeviceClearParam(3, 0xFFFFFFFF, 1.0f, 0);
    auto saveKeys = [this] {
        // Starts from a fresh copy of the frame's settings, not from settings_, which dates from
        // Init: writing that back would undo settings changed during the battle.
        IdMap copy;
        frame_->GetSettings(&copy);
        keys_.Save(copy);
        frame_->ApplySettings(copy);
    };
    if (!world_.IsBattleWon()) {
        saveKeys();
        frame_->RequestTask({kGameOverTask, kReplaceStack, kTaskInit, 0});
        return;
    }
    HandOverOutcome(*frame_, world_);
    saveKeys();
    if (world_.ShowsResultScreen()) {
        frame_->RequestTask({kResultTask, kReplaceStack, kTaskInit, 0});
        return;
    }
    // Print Screen belongs to the battle: the story it goes straight back to takes none.
    frame_->SetPrintScreenAllowed(0);
    frame_->RequestTask({kStoryTask, kReplaceStack, kTaskInit, 0});
}

// Once the battle runs, the order of the calls is the order of the layers: the world first, then
// the 2D objects, then the HUD on top. Nothing is drawn after the battle has ended.
uint32_t SlgTask::Render() {
    if (!loading_.Running()) return gman_ ? uint32_t(gman_->Render()) : 0;
    if (!world_.IsStageActive() || world_.IsBattleEnded()) return 0;
    world_.Render();
    if (!world_.HudPassActive() || !gman_) return 0;
    const int32_t r = gman_->Render();
    world_.RenderHud();
    return uint32_t(r);
}

uint32_t SlgTask::ValidateDevice(IDirect3DDevice9* device) {
    // The new back buffer may have another size, and the HUD is laid out with these factors, so
    // they are refreshed before the layout is reset.
    UpdateScreenScale();
    world_.ResetHudLayout();
    if (gman_) gman_->ValidateDevice(device);
    if (!world_.IsStageActive()) return 0;
    world_.UpdateSkyModels();
    // The render device made its environment-map camera afresh with the new device: the sky is
    // drawn into it again, as the stage loader did once.
    Farhollow::Core* core = CoreOf(*frame_);
    if (Camera* environment = core ? core->GetCamera(kEnvironmentCamera) : nullptr) {
        environment->SetProjection(0.0f, 0.0f, world_.nearClip, world_.farClip);
        if (world_.backgroundScene) world_.backgroundScene->Render(*environment);
    }
    return 0;
}

uint32_t SlgTask::InvalidateDevice() {
    // A Direct3D 9 device holds a reference to each bound texture. Unbinding stage 0 first lets
    // that texture really be freed when its owner releases it.
    if (IDirect3DDevice9* device = frame_->GetD3DDevice()) device->SetTexture(0, nullptr);
    world_.ReleaseDeviceObjects();
    if (gman_) gman_->InvalidateDevice();
    return 0;
}

// Signals the abort only while a load is under way. The event is reset afterwards, since a
// manual-reset event left set would abort the next load at once.
int SlgTask::OnClose() {
    if (loading_.Loading() && abortEvent_) {
        SetEvent(abortEvent_);
        // The stage loader runs on this thread and sets no done handle; one from elsewhere is
        // waited for.
        if (world_.loaderDone) WaitForSingleObject(world_.loaderDone, kAbortWaitMs);
        ResetEvent(abortEvent_);
    }
    return -1;
}

// The full name is needed: inside the class, plain ShowCursor would find this method and not the
// free function.
void SlgTask::ShowCursor(int show) { kivo::game::ShowCursor(*frame_, show != 0); }

void SlgTask::OpenMenu() {
    ShowCursor(1);
    frame_->RequestTask({kMenuTask, kPushTask2, kTaskInit, 0});
}

// A plain (not positional) sound of the battle's sound table, at the origin.
void SlgTask::PlayBattleSound(uint32_t number) {
    // There may be no sound manager, for instance before the stage is loaded; the sound is then
    // dropped.
    BattleSoundManager* sound = world_.SoundManager();
    if (!sound) return;
    const D3DXVECTOR3 origin{0, 0, 0}, ahead{0, 0, 1};
    uint32_t handle = 0;
    sound->BattleSoundPlay(&handle, number, kSoundModePlain, 0, origin, origin, ahead);
}

void SlgTask::OnUser(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!loading_.Running() || !world_.IsStageActive() || world_.IsBattleEnded() ||
        world_.IsInputLocked())
        return;
    if (BattleSoundManager* sound = world_.SoundManager())
        sound->BattleSoundOnNotify(msg, reinterpret_cast<void*>(wParam), uintptr_t(lParam));
}

// The high bit of GetKeyState means the key is down, as of the messages this thread has already
// taken from its queue.
bool SlgTask::AltDown() { return (GetKeyState(VK_MENU) & 0x8000) != 0; }
bool SlgTask::ShiftDown() { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }

// Null stands for a picture that was never opened or is already closed. The callers test for it
// and do nothing.
void* SlgTask::PictureHandle(Picture picture) const {
    switch (picture) {
        case kLoadingPicture: return loadingPicture_;
        case kBanner: return loadBanner_;
        case kFinished: return loadDone_;
        case kBar: return progressBar_;
    }
    return nullptr;
}

void SlgTask::Fade(Picture picture, bool in, unsigned long ms) {
    if (void* h = PictureHandle(picture); h && gman_)
        gman_->SetEffect(h, in ? GOBJ_EFFECT_FADEIN : GOBJ_EFFECT_FADEOUT, ms, 0, 0);
}

// A missing picture counts as not shown, so waiting for one to disappear ends at once.
bool SlgTask::IsShown(Picture picture) {
    void* h = PictureHandle(picture);
    return h && gman_ && gman_->IsShow(h);
}

void SlgTask::CloseLoadingPicture() {
    if (!gman_) return;
    // Only these two go now; the banner and the finished picture stay open until the destructor
    // closes them.
    for (void** h : {&loadingPicture_, &progressBar_}) {
        if (!*h) continue;
        gman_->Show(*h, 0);
        gman_->CloseGObj(*h);
        *h = nullptr;
    }
}

// Rewrites the bar's four corners from the fixed left edge 31 to barEnd, between heights 438 and
// 458. The first lock call, with 1, yields the vertices and the second, with 0, gives them back.
void SlgTask::SetBar(float barEnd) {
    if (!gman_ || !progressBar_) return;
    tagVSprite* v = gman_->LockPrimeVertex(progressBar_, 1, 2);
    if (!v) return;
    // Top left, top right, bottom left, bottom right: the order in which a triangle strip makes a
    // rectangle of four vertices.
    const float xs[4] = {31.0f, barEnd, 31.0f, barEnd}, ys[4] = {438, 438, 458, 458};
    for (int i = 0; i < 4; ++i) {
        v[i] = tagVSprite{};
        v[i].x = xs[i];
        v[i].y = ys[i];
        v[i].z = 0.0f;
        v[i].rhw = 1.0f;
        // Opaque yellow as alpha, red, green, blue.
        v[i].diffuse = 0xFFFFFF00;
    }
    gman_->LockPrimeVertex(progressBar_, 0, 2);
}

void SlgTask::UpdateObjects(unsigned long ms) {
    if (gman_) gman_->UpdateObjects(ms);
}

// The key and mouse handlers only pass events to input_. The world receives them when Update
// drains it, not in the middle of a window message.
void SlgTask::OnKeyDown(int key, LPARAM l) { input_.OnKey(BattleInput::kKeyDown, key, l); }
void SlgTask::OnKeyUp(int key, LPARAM l) { input_.OnKey(BattleInput::kKeyUp, key, l); }
void SlgTask::OnLButtonDblClk(UINT k, POINT p) { input_.OnMouse(BattleInput::kLeftDouble, k, p); }
void SlgTask::OnLButtonDown(UINT k, POINT p) { input_.OnMouse(BattleInput::kLeftDown, k, p); }
void SlgTask::OnLButtonUp(UINT k, POINT p) { input_.OnMouse(BattleInput::kLeftUp, k, p); }
void SlgTask::OnMButtonUp(UINT k, POINT p) { input_.OnMouse(BattleInput::kMiddleUp, k, p); }
void SlgTask::OnMButtonDown(UINT k, POINT p) { input_.OnMouse(BattleInput::kMiddleDown, k, p); }
void SlgTask::OnMouseWheel(UINT k, short delta, POINT p) {
    input_.OnMouse(BattleInput::kWheel, k, p, delta);
}
void SlgTask::OnMouseMove(UINT k, POINT p) { input_.OnMouse(BattleInput::kMove, k, p); }
void SlgTask::OnRButtonDown(UINT k, POINT p) { input_.OnMouse(BattleInput::kRightDown, k, p); }
void SlgTask::OnRButtonUp(UINT k, POINT p) { input_.OnMouse(BattleInput::kRightUp, k, p); }

std::unique_ptr<TaskBase> MakeSlgTask(GameFrame* frame) { return std::make_unique<SlgTask>(frame); }

}  // namespace kivo::game

/*
 * Loads the display test one stage per update and then runs it. Update builds the main scene, the
 * model, the backdrop and the text in that order, so a frame can be drawn between the loads, and
 * then hands each call to Run, which moves the clock. The stage sits in the low byte of state_ and
 * the pause bit above it, so each can change without the other. Render leaves the 3D scenes out
 * until loading is done and draws the 2D objects after them. A page class near the end owns one
 * scene, forwards calls to it and registers its creator.
 */
#include "game/screens/config/DisplayTestScene.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/base/archive/FileNameHash.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "engine/graphics2d/pages/TexturePages.h"
#include "engine/graphics3d/core/Camera.h"
#include "engine/graphics3d/core/Core.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "engine/graphics3d/objects/Scene.h"
#include "engine/graphics3d/render/RenderDevice.h"
#include "game/screens/ScreenCommon.h"
#include "game/screens/config/CfgManager.h"
#include "game/screens/config/ConfigSettings.h"
#include "game/screens/config/DisplayTestText.h"
#include "game/screens/config/VideoLayout.h"
#include "platform/d3d9/d3dx9.h"

namespace kivo::game::zu_config {

namespace {

// The destructor destroys the scenes and cameras by these same names. The EnvironmentMap camera is
// only looked up here, neither created nor destroyed, and may be absent.
constexpr char kMainScene[] = "DefaultScene", kSphereScene[] = "Sphere",
               kModelCamera[] = "ModelCamera", kBackCamera[] = "BGCamera",
               kEnvironmentCamera[] = "EnvironmentMap";
constexpr char kLineColour[] = "\\c(0xff00e030)";
constexpr unsigned long kPlacementWindow = 66, kPlacementLines = 17;
constexpr float kFieldOfView = 0.5235988f;  // 30 degrees
constexpr float kNear = 1.0f, kFar = 1000.0f;
// The backdrop models are scaled to this radius: inside the far plane around the cameras.
constexpr float kBackdropRadius = 500.0f;
// Windows virtual-key codes: a letter key has the code of its capital, so 80 is P with or without
// Shift.
constexpr uint32_t kVkEscape = 27, kVkPause = 19, kVkP = 80;

// Four numbers separated by commas, each / 256; absent or malformed: all 0.
XMath::Color ReadColour(const CIdxRead& table, const char* key) {
    XMath::Color c{0, 0, 0, 0};
    const char* text = table.GetStrFromKey(key);
    if (!text) return c;
    float* out[] = {&c.r, &c.g, &c.b, &c.a};
    for (float* v : out) {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        // strtol leaves end at text when it finds no number, and one missing number discards them
        // all: "255,128" gives four zeros because the third read starts at the terminator.
        // "256,128,0,256" gives 1, 0.5, 0 and 1.
        if (end == text) return XMath::Color{0, 0, 0, 0};
        *v = float(n) / 256.0f;
        // Only a comma has to be stepped over; strtol skips blanks itself, so numbers separated by
        // spaces are read too.
        text = *end == ',' ? end + 1 : end;
    }
    return c;
}

XMath::Vector3 ReadVector(const CIdxRead& table, const char* key) {
    const auto t = ReadTriple(table, key);
    return {float(t[0]), float(t[1]), float(t[2])};
}

}  // namespace

// Only stores pointers and starting values; the scene is built later by Update. The holder's
// manager must already be set, as it is used at once. frame_ is declared before shownFps_, so it
// is ready when the frame rate is read through it. core_ may be null, which is why the 3D steps
// test it.
DisplayTestScene::DisplayTestScene(CfgManagerHolder* holder)
    : frame_(&holder->manager->Frame()),
      holder_(holder),
      core_(Farhollow::Core::getSingletonPtr()),
      ultra_(SettingRef(holder->manager->EditSettings(), cfgid::kUltra) != 0),
      shownFps_(frame_->GetCurrentFPS()) {
    // The pointer stays hidden through the loading stages; OpenInterface shows it again.
    ShowCursor(*frame_, false);
    // The screenshot key works during the test.
    frame_->SetPrintScreenAllowed(1);
}

DisplayTestScene::~DisplayTestScene() {
    frame_->SetPrintScreenAllowed(0);
    ShowCursor(*frame_, true);
    if (core_) {
        Farhollow::CMObjMgr& objects = core_->GetObjectManager();
        // The models leave their scene and are closed before the scenes are destroyed by name.
        // Each pointer is tested because the object can be destroyed at any loading stage, with
        // only part of this created.
        for (Farhollow::Handle<Farhollow::tagModel> h : sphereModels_) {
            if (sphereScene_) sphereScene_->RemoveObj(h);
            objects.CloseMObj(h);
        }
        if (!model_.IsNull()) {
            if (mainScene_) mainScene_->RemoveObj(model_);
            objects.CloseMObj(model_);
        }
        if (mainScene_) core_->DestroyScene(kMainScene);
        if (sphereScene_) core_->DestroyScene(kSphereScene);
        if (modelCamera_) core_->DestroyCamera(kModelCamera);
        if (backCamera_) core_->DestroyCamera(kBackCamera);
        // The cameras that were given these targets are already gone at this point.
        core_->DestroyRenderTarget(modelTarget_);
        core_->DestroyRenderTarget(backTarget_);
        for (const std::string& name : lightNames_) core_->DestroyLight(name);
    }
    gui_.reset();
}

// The table is read on two levels: the given section lists light names, and each name is itself a
// section holding that light's values. A name without a section is skipped. StartScene calls this
// once or twice, and both calls add to the same lightNames_.
void DisplayTestScene::CreateLights(const char* section) {
    const CIdxRead& table = holder_->manager->PageTable();
    // The names are copied out first, because opening a light's own section replaces the section
    // the list is enumerated from.
    std::vector<std::string> names;
    if (table.OpenSection(section)) {
        int n = 0;
        for (unsigned i = 0; const char* v = table.EnumIndexes(i, n); ++i) names.emplace_back(v);
    }
    for (const std::string& name : names) {
        if (!table.OpenSection(name.c_str())) continue;
        int type = table.GetStrFromKey("TYPE") ? table.GetIntFromKey("TYPE") : 0;
        // A type outside 0 to 3 falls back to 0, as a missing one does, so the cast below gets a
        // value in that range.
        if (type < 0 || type > 3) type = 0;
        Farhollow::Light* light = core_->CreateLight(name, Farhollow::LightType(type));
        // A light that could not be created is not added to lightNames_, so the destructor does
        // not try to destroy it.
        if (!light) continue;
        if (table.GetStrFromKey("POS")) light->SetPosition(ReadVector(table, "POS"));
        if (table.GetStrFromKey("DIR")) {
            XMath::Vector3 d = ReadVector(table, "DIR");
            // Directions are stored in thousandths, then brought to unit length: 3000,0,4000
            // becomes 3,0,4 with length 5, and finally 0.6,0,0.8.
            d = {d.x * 0.001f, d.y * 0.001f, d.z * 0.001f};
            const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            // A zero direction has no length to divide by and is passed on as it is.
            if (length > 0) d = {d.x / length, d.y / length, d.z / length};
            light->SetDirection(d);
        }
        if (table.GetStrFromKey("RANGE")) {
            const float range = float(table.GetIntFromKey("RANGE"));
            light->SetRange(range);
            // The attenuation is one over the range squared, so a range of 200 gives 0.000025. A
            // range of 0 skips the division and leaves the light's attenuation untouched.
            if (range != 0) light->SetAttenuation(1.0f / (range * range));
        }
        // Unlike position, direction and range, the colours are set even when their keys are
        // absent; they are then all zeros and not the light's defaults.
        light->SetDiffuseColor(ReadColour(table, "DIFFUSE"));
        light->SetGroundColor(ReadColour(table, "GROUND"));
        light->SetSpecularColor(ReadColour(table, "SPECULAR"));
        light->Activate(true);
        lightNames_.push_back(name);
    }
}

void DisplayTestScene::StartScene() {
    // Made before the core is tested: the countdown needs the 2D manager even when there is no 3D
    // scene.
    gui_ = MakeManager(*frame_);
    frame_->SetDeviceClearParam(3, 0, 1.0f, 0);
    if (!core_) return;
    CfgManager& manager = *holder_->manager;
    mainScene_ = core_->CreateScene(kMainScene);
    modelCamera_ = core_->CreateCamera(kModelCamera, 0x7fffffff);
    backCamera_ = core_->CreateCamera(kBackCamera, 0x7ffffffe);
    IdMap live;
    frame_->GetSettings(&live);
    // The options are set before later stages open any model; OpenInterface reads the engine's
    // values back for its lines.
    ApplyDetailOptions(manager.PageTable(), live, frame_->GetConfigFile(), manager.Engine());
    CreateLights("LIGHT");
    if (SettingRef(manager.EditSettings(), cfgid::kLightEffects) != 0) CreateLights("LIGHT_EXTRA");
    const D3DPRESENT_PARAMETERS& pp = frame_->GetPresentParameters();
    // 1280 by 720 gives about 1.78; a height of 0 gives 1 instead of a division by zero.
    const float aspect = pp.BackBufferHeight ? float(pp.BackBufferWidth) / float(pp.BackBufferHeight) : 1.0f;
    for (Camera* camera : {modelCamera_, backCamera_, core_->GetCamera(kEnvironmentCamera)}) {
        if (!camera) continue;
        // All three cameras share one view and projection, so the backdrop and the model line up.
        // The eye is about 112 units from the origin, so the far side of a backdrop of radius 500
        // centred there is about 612 away, within kFar.
        camera->SetView({0, 50, -100}, {0, 0, 0}, {0, 1, 0});
        camera->SetProjection(kFieldOfView, aspect, kNear, kFar);
    }
    modelTarget_ = core_->CreateRenderTarget_Surface(nullptr, nullptr);
    backTarget_ = core_->CreateRenderTarget_Surface(nullptr, nullptr);
    if (modelCamera_) modelCamera_->SetRenderTarget(modelTarget_);
    if (backCamera_) backCamera_->SetRenderTarget(backTarget_);
}

namespace {

// The section describing the model of the edited detail level; empty when absent.
std::string DetailSection(CfgManager& manager) {
    const CIdxRead& table = manager.PageTable();
    // This changes the table's current section, so callers must open the returned section
    // themselves before reading its keys.
    if (!table.OpenSection("MODEL")) return {};
    const char* name =
        table.GetStrFromIdx(int(SettingRef(manager.EditSettings(), cfgid::kModelDetail)));
    return name ? name : "";
}

}  // namespace

// Every early return leaves model_ null, and the test goes on without a model: Run and the
// destructor both check for that.
void DisplayTestScene::OpenModel() {
    if (!core_) return;
    CfgManager& manager = *holder_->manager;
    const std::string section = DetailSection(manager);
    const CIdxRead& table = manager.PageTable();
    if (section.empty() || !table.OpenSection(section.c_str())) return;
    const char* file = table.GetStrFromKey("MODEL");
    if (!file) return;
    model_ = core_->GetObjectManager().OpenMObj((frame_->GetDataFolder() + file).c_str());
    if (!model_.IsNull() && mainScene_) mainScene_->AddObj(model_, true);
}

// Takes up to three index entries from the detail section that also names the main model, scales
// each model to the backdrop radius and draws the result once for the environment camera. The
// scene is created even when the section is missing, and is then empty.
void DisplayTestScene::OpenBackdrop() {
    if (!core_) return;
    CfgManager& manager = *holder_->manager;
    const std::string section = DetailSection(manager);
    sphereScene_ = core_->CreateScene(kSphereScene);
    if (sphereScene_) sphereScene_->SetAsBackdrop(true);
    const CIdxRead& table = manager.PageTable();
    std::vector<std::string> files;
    if (!section.empty() && table.OpenSection(section.c_str())) {
        int n = 0;
        // Stops at three files or at the first index without an entry, whichever comes first.
        for (unsigned i = 0; files.size() < 3; ++i) {
            const char* v = table.EnumIndexes(i, n);
            if (!v) break;
            files.emplace_back(v);
        }
    }
    Farhollow::CMObjMgr& objects = core_->GetObjectManager();
    for (const std::string& file : files) {
        const Farhollow::Handle<Farhollow::tagModel> h = objects.OpenMObj((frame_->GetDataFolder() + file).c_str());
        // Only handles that opened go into sphereModels_, since the destructor closes everything
        // in that list.
        if (h.IsNull()) continue;
        sphereModels_.push_back(h);
        if (sphereScene_) sphereScene_->AddObj(h, false);
        XMath::Sphere bounds;
        objects.GetBoundarySphere(h, bounds);
        // A model of radius 25 is scaled by 20. A radius of 0 keeps the model's own size and
        // avoids the division. This has to happen before the environment render below, which draws
        // the models as they stand then.
        const float scale = bounds.radius > 0 ? kBackdropRadius / bounds.radius : 1.0f;
        const XMath::Matrix m{{{scale, 0, 0, 0}, {0, scale, 0, 0}, {0, 0, scale, 0}, {0, 0, 0, 1}}};
        objects.SetWorldMatrix(h, m);
        objects.Update(h);
    }
    // The backdrop does not move afterwards, so one render is enough until ValidateDevice repeats
    // it.
    if (Camera* environment = core_->GetCamera(kEnvironmentCamera); environment && sphereScene_)
        sphereScene_->Render(*environment);
}

void DisplayTestScene::SetLine(int n, const std::string& text) {
    // at() throws for a line outside 0 to 14 before the unchecked indexing below can be reached.
    lineTexts_.at(size_t(n)) = text;
    const std::string marked = kLineColour + text;
    if (!lines_[size_t(n)])
        lines_[size_t(n)] = gui_->CreateTextObj(marked.c_str(), 20, 16 * n + 18, 0);
    else
        gui_->ResetText(lines_[size_t(n)], marked.c_str(), 0);
    if (lines_[size_t(n)]) gui_->SetPlacement(lines_[size_t(n)], kPlacementLines);
}

void DisplayTestScene::OpenInterface() {
    CfgManager& manager = *holder_->manager;
    if (loading_) gui_->CloseGObj(loading_);
    loading_ = nullptr;
    const std::string folder = frame_->GetDataFolder();
    for (auto [key, handle] : {std::pair{"WINDOW", &window_}, std::pair{"FACE", &face_}}) {
        const std::string file = PictureEntry(manager, key);
        if (file.empty()) continue;
        *handle = gui_->OpenGObj((folder + file).c_str(), 1);
        if (*handle) gui_->SetPlacement(*handle, kPlacementWindow);
    }
    // Only the countdown keeps its handle, because it alone changes later. It starts empty and Run
    // fills it.
    const struct {
        const char* text;
        int x, y;
        void** handle;
    } texts[] = {{kDisplayTestTitle, 171, 342, nullptr},
                 {"", 148, 377, &countdownText_},
                 {kDisplayTestEscape, 148, 403, nullptr}};
    for (const auto& t : texts) {
        void* h = gui_->CreateTextObj(t.text, t.x, t.y, 0);
        if (h) gui_->SetPlacement(h, kPlacementWindow);
        if (t.handle) *t.handle = h;
    }

    IDirect3DDevice9* device = frame_->GetD3DDevice();
    // Zeroed so that without a device the identifier is asked for adapter 0, and without an
    // identifier the name, driver and version lines print empty or zero values.
    D3DCAPS9 caps{};
    D3DADAPTER_IDENTIFIER9 id{};
    D3DDISPLAYMODE display{};
    if (device) {
        device->GetDeviceCaps(&caps);
        device->GetDisplayMode(0, &display);
    }
    // The adapter number comes from the device's caps, so those must be read first.
    if (IDirect3D9* d3d = frame_->GetD3D()) d3d->GetAdapterIdentifier(caps.AdapterOrdinal, 0, &id);
    SetLine(0, id.Description);
    SetLine(1, std::string("  ") + id.Driver);
    SetLine(2, VersionLine(id.DriverVersionHighPart, id.DriverVersionLowPart));
    const D3DDISPLAYMODE& pending = manager.PendingMode();
    // Size and depth are those of the pending mode, the refresh rate is what the device reports
    // now. A format of 4 bytes prints as 32bit.
    SetLine(3, ModeLine(pending.Width, pending.Height, D3DFormatBytesPerPixel(pending.Format) * 8,
                        display.RefreshRate));
    IdMap& edit = manager.EditSettings();
    SetLine(5, ModelLine(ultra_, SettingRef(edit, cfgid::kModelDetail)));
    EngineOptions& engine = manager.Engine();
    SetLine(6, OptionLine("Texture Compression", engine.GetCurrentParameter("Texture Compression")));
    SetLine(7, std::string("Light Effects : ") +
                   (SettingRef(edit, cfgid::kLightEffects) ? "On" : "Off"));
    // Each string is both the printed label and the key of the engine parameter, so rewording a
    // label would also change what is looked up.
    for (auto [n, name] : {std::pair{8, "Texture Filter"}, {9, "Environment Map"}, {10, "Pixel Shader"},
                           {11, "Glare"}, {12, "Normal Map"}})
        SetLine(n, OptionLine(name, engine.GetCurrentParameter(name)));
    // Has to be written once here, since Run rewrites this line only when the rate differs from
    // shownFps_.
    SetLine(14, FpsLine(shownFps_));

    // A dark panel behind the lines.
    backdrop_ = gui_->CreatePrimeObj(4, D3DPT_TRIANGLESTRIP, 0x80000000);
    if (backdrop_) {
        if (tagVSprite* v = gui_->LockPrimeVertex(backdrop_, 1, 0)) {
            // Strip order: top left, top right, bottom left, bottom right, which makes two
            // triangles. The panel spans 10 to 260 downwards and so holds the line positions from
            // 18 to 242.
            const float corners[4][2] = {{10, 10}, {330, 10}, {10, 260}, {330, 260}};
            for (int i = 0; i < 4; ++i) {
                v[i] = tagVSprite{};
                v[i].x = corners[i][0];
                v[i].y = corners[i][1];
                // An rhw of 1 marks coordinates already in screen pixels, with no perspective.
                v[i].rhw = 1.0f;
                v[i].diffuse = 0x80000000;
            }
            // Pairs with the call above that passed 1 and must follow the last vertex write.
            gui_->LockPrimeVertex(backdrop_, 0, 0);
        }
        gui_->SetPlacement(backdrop_, kPlacementLines);
        gui_->SetPriority(backdrop_, 1);
    }
    ShowCursor(*frame_, true);
}

void DisplayTestScene::Run(float seconds) {
    // The turn, the countdown and the end all derive from elapsed_, so holding it freezes all
    // three while the frame rate line keeps updating.
    if (!Paused()) {
        elapsed_ += seconds;
        lastSeconds_ = seconds;
    }
    // The matrix is rebuilt from the total time in each frame, so rounding does not pile up in it.
    // Ten seconds make about 1.6 turns.
    if (core_ && !model_.IsNull()) {
        // One radian a second about the vertical axis.
        const float c = std::cos(elapsed_), s = std::sin(elapsed_);
        const XMath::Matrix turn{{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
        Farhollow::CMObjMgr& objects = core_->GetObjectManager();
        objects.SetWorldMatrix(model_, turn);
        objects.Update(model_);
    }
    if (elapsed_ >= kDisplayTestSeconds) {
        // The manager only notes the end: this object stays alive until its next update.
        SendMessageA(*frame_, kResolutionTestEnded, 0, 0);
        // Update still uses gui_ after this return, and SendMessageA runs its handler before
        // coming back, so that handler must not delete this object.
        return;
    }
    // The text only changes once a second; re-laying it out every frame is wasted work.
    std::string countdown = CountdownText(elapsed_);
    // countdown_ starts empty and the built text never is, so the first pass writes it.
    if (countdown != countdown_) {
        countdown_ = std::move(countdown);
        if (countdownText_) gui_->ResetText(countdownText_, countdown_.c_str(), 0);
    }
    const float fps = frame_->GetCurrentFPS();
    if (fps != shownFps_) {
        shownFps_ = fps;
        SetLine(14, FpsLine(fps));
    }
}

// Does one loading stage per call and from stage 8 on runs the test. The clock starts only then,
// so loading time does not shorten the test.
int32_t DisplayTestScene::Update(float seconds) {
    switch (Stage()) {
    case 0: {
        StartScene();
        const std::string loading = PictureEntry(*holder_->manager, "LOADING");
        if (gui_ && !loading.empty())
            loading_ = gui_->OpenGObj((frame_->GetDataFolder() + loading).c_str(), 1);
        // Only the low byte is replaced. A pause pressed during loading survives and the test
        // starts paused.
        state_ = (state_ & ~0xFFu) | 1;
        break;
    }
    case 1:
        OpenModel();
        state_ = (state_ & ~0xFFu) | 2;
        break;
    case 2:
        OpenBackdrop();
        state_ = (state_ & ~0xFFu) | 4;
        break;
    case 4:
        if (gui_) OpenInterface();
        state_ = (state_ & ~0xFFu) | 8;
        break;
    default:
        Run(seconds);
        break;
    }
    return gui_ ? gui_->UpdateObjects(FrameMs(seconds)) : 0;
}

// The backdrop goes first and the model after it, then Execute runs once for both, and the 2D
// objects follow on top. Before stage 8 only the 2D part is drawn, which includes the loading
// picture.
int32_t DisplayTestScene::Render() {
    if (Stage() == 8 && core_) {
        if (IDirect3DDevice9* device = frame_->GetD3DDevice()) {
            const D3DPRESENT_PARAMETERS& pp = frame_->GetPresentParameters();
            const float aspect =
                pp.BackBufferHeight ? float(pp.BackBufferWidth) / float(pp.BackBufferHeight) : 1.0f;
            D3DXMATRIX projection;
            // Worked out from the present back buffer with the same constants as the cameras, so
            // the device's projection agrees with theirs.
            D3DXMatrixPerspectiveFovLH(&projection, kFieldOfView, aspect, kNear, kFar);
            device->SetTransform(D3DTS_PROJECTION, &projection);
        }
        if (sphereScene_ && backCamera_) sphereScene_->Render(*backCamera_);
        if (mainScene_ && modelCamera_) mainScene_->Render(*modelCamera_);
        core_->GetRenderDevice().Execute();
    }
    return gui_ ? gui_->Render() : 0;
}

// A Direct3D 9 reset loses the contents of render targets, so the environment is drawn again here.
// Before OpenBackdrop has run there is no sphere scene and the step is skipped.
int32_t DisplayTestScene::ValidateDevice(IDirect3DDevice9* device) {
    if (core_ && sphereScene_)
        if (Camera* environment = core_->GetCamera(kEnvironmentCamera))
            sphereScene_->Render(*environment);
    return gui_ ? gui_->ValidateDevice(device) : 0;
}

int32_t DisplayTestScene::InvalidateDevice() { return gui_ ? gui_->InvalidateDevice() : 0; }

// Returns true for the keys it uses. Esc only moves the clock to its end; during loading this
// takes effect at the first Run, as the stages do not look at the clock.
bool DisplayTestScene::OnKeyDown(uint32_t key) {
    if (key == kVkEscape) {
        elapsed_ = kDisplayTestSeconds;  // ends at the next update, paused or not
        return true;
    }
    if (key == kVkPause || key == kVkP) {
        // Flips the bit above the stage byte: 0x008 becomes 0x108 and back.
        state_ ^= kPaused;
        return true;
    }
    return false;
}

namespace {

// Adapts a scene to the page interface. It reports itself as shown at all times, ignores Show and
// LockInput and claims no object, so none of these calls affect a running test. It owns the scene,
// so deleting the page runs the scene's cleanup.
class ResolutionTesterPage : public CfgPage {
  public:
    explicit ResolutionTesterPage(CfgManagerHolder* holder)
        : CfgPage(holder), scene_(std::make_unique<DisplayTestScene>(holder)) {}
    bool IsShown() override { return true; }
    void Show(bool, bool) override {}
    void LockInput(bool) override {}
    bool HasObject(void*) override { return false; }
    int32_t ValidateDevice(IDirect3DDevice9* device) override { return scene_->ValidateDevice(device); }
    int32_t InvalidateDevice() override { return scene_->InvalidateDevice(); }
    int32_t Update(float seconds) override { return scene_->Update(seconds); }
    int32_t Render() override { return scene_->Render(); }
    bool OnKeyDown(uint32_t key, uint32_t) override { return scene_->OnKeyDown(key); }

    DisplayTestScene& Scene() { return *scene_; }

  private:
    std::unique_ptr<DisplayTestScene> scene_;
};

CfgPage* CreateResolutionTesterPage(CfgManagerHolder* holder) { return new ResolutionTesterPage(holder); }

// Initialising this constant performs the registration during static initialisation, with no
// explicit call.
const bool kTesterRegistered = RegisterCfgPage(kResolutionTesterPage, CreateResolutionTesterPage);

}  // namespace

// A reference to this function makes the linker keep this object file when it sits in a library,
// and the registration with it. The lookup answers when the constant is still false.
bool ResolutionTesterPageLinked() {
    return kTesterRegistered || FindCfgPageCreator(MakeStrID(kResolutionTesterPage));
}

// The page class is local to this file, so other code reaches the scene through here. The cast
// gives null for a null page too. The pointer is valid only as long as the page.
DisplayTestScene* FindDisplayTest(CfgPage* page) {
    auto* tester = dynamic_cast<ResolutionTesterPage*>(page);
    return tester ? &tester->Scene() : nullptr;
}

}  // namespace kivo::game::zu_config

// Stage loading, steps 80 .. 176: the "SCENE" section of the stage file (glare, projections, fog,
// the stage model with its lights and animations, the flare, background and scatter models).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/graphics3d/core/Camera.h"
#include "engine/graphics3d/core/Core.h"
#include "engine/graphics3d/core/Light.h"
#include "engine/graphics3d/objects/Flare.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "engine/graphics3d/objects/Scene.h"
#include "engine/graphics3d/render/RenderDevice.h"
#include "game/battle/stage/HudLayout.h"
#include "game/battle/stage/StageLoader.h"
#include "game/battle/stage/StageLoaderLocal.h"
#include "game/battle/stage/StageText.h"
#include "game/battle/stage/TableFile.h"
#include "game/battle/world/BattleHeap.h"
#include "game/battle/world/BattleMath.h"
#include "game/battle/world/SlgWorld.h"
#include "game/screens/SlgScreenScale.h"

namespace kivo::game {

namespace {

constexpr float kColourScale = 0.003921569f;  // 1 / 255

// Reads four consecutive rows as 0 to 255 channels, so first = 11 takes rows 11 to 14 and a row of
// 255 becomes about 1.0.
XMath::Color RowColour(const CIdxRead& t, int first) {
    return XMath::Color{float(t.GetIntFromIdx(first)) * kColourScale,
                        float(t.GetIntFromIdx(first + 1)) * kColourScale,
                        float(t.GetIntFromIdx(first + 2)) * kColourScale,
                        float(t.GetIntFromIdx(first + 3)) * kColourScale};
}

// A missing row leaves the three outputs untouched. A row that is present zeroes them first, so
// "45,10" yields 45, 10 and 0. The capacity must not exceed the 255 bytes of the local buffer.
bool ReadTriple(const CIdxRead& t, int row, size_t capacity, int* a, int* b, int* c) {
    char text[255];
    if (!stagetext::ReadText(t, row, text, capacity)) return false;
    *a = *b = *c = 0;
    std::sscanf(text, "%d,%d,%d", a, b, c);
    return true;
}

// The battle screen's aspect: the scaled base width over the scaled base height.
float ScreenAspect() {
    const float h = scaleX * 640.0f;
    const float v = scaleY * 480.0f;
    // A zero height scale would divide by zero, so it falls back to 4:3, which is also what equal
    // scales give: 640 / 480 = 1.333.
    return v > 0.0f ? h / v : 4.0f / 3.0f;
}

// True when the device's depth buffer is not one of the 16-bit formats.
bool DeepDepthBuffer(IDirect3DDevice9* device) {
    // Every failure on the way answers false, so a device that cannot be queried is treated as
    // having a 16-bit buffer.
    if (device == nullptr) return false;
    IDirect3DSurface9* surface = nullptr;
    if (device->GetDepthStencilSurface(&surface) < 0 || surface == nullptr) return false;
    D3DSURFACE_DESC desc{};
    const bool described = surface->GetDesc(&desc) >= 0;
    // GetDepthStencilSurface added a reference, which has to be dropped before either of the
    // returns below.
    surface->Release();
    if (!described) return false;
    return desc.Format != D3DFMT_D16_LOCKABLE && desc.Format != D3DFMT_D15S1 &&
           desc.Format != D3DFMT_D16;
}

}  // namespace

// Built for row vectors: y is the cotangent of half the field of view, and depth runs from 0 at
// the near plane to 1 at the far plane. With near 5 and far 1005 the terms are 1.005 and -5.025,
// so z = 5 gives 0 and z = 1005 gives 1005 / 1005 = 1. The planes must differ and fov must not be
// zero, or the divisions fail.
D3DXMATRIX PerspectiveMatrix(float fov, float aspect, float nearPlane, float farPlane) {
    const float y = std::cos(fov / 2.0f) / std::sin(fov / 2.0f);
    D3DXMATRIX m;
    std::memset(m.m, 0, sizeof m.m);
    m.m[0][0] = y / aspect;
    m.m[1][1] = y;
    m.m[2][2] = farPlane / (farPlane - nearPlane);
    // Copies view depth into w, which makes the later division by w produce the perspective.
    m.m[2][3] = 1.0f;
    m.m[3][2] = -nearPlane * farPlane / (farPlane - nearPlane);
    return m;
}

// Must run before the other scene steps: it creates the stage table and leaves "SCENE" open, and
// they read their rows by index from it. It also sets the model handle, counts and fog that they
// use. The result is 0 on success, otherwise a code naming what could not be read.
uint32_t StageLoader::ReadSceneSection() {
    SlgWorld& w = *world;
    StageSettings& s = w.stage;
    stagetext::CopyText(w.stageFilePath, sizeof w.stageFilePath, w.hostRecord.stagePath);
    // The world owns the table from here on, even when the open below fails; ReleaseStageTables
    // deletes it.
    w.stageTable = new TableFile;
    if (w.stageTable->OpenFile(w.stageFilePath) == 0) return kStageNoTable;
    const TableFile& t = *w.stageTable;
    if (t.OpenSection("SCENE") == 0) return kStageNoSection;

    char text[255];
    int glare[5] = {0, 0, 0, 0, 0};
    // The key is optional. Without it all five numbers stay 0, and a glare type of 0 skips the
    // device set-up below.
    if (stagetext::ReadKeyText(t, "TheColorOutOfSpace", text, 63)) {
        std::sscanf(text, "%d,%d,%d,%d,%d", &glare[0], &glare[1], &glare[2], &glare[3], &glare[4]);
    }
    s.glareType = uint32_t(glare[0]);
    // The file holds thousandths, so 500 becomes 0.5.
    for (int i = 0; i < 4; ++i) w.glareParams[i] = float(uint32_t(glare[i + 1])) * 0.001f;
    w.glareViewFactor = 0.0f;
    // Indexed by glareType. Entry 0 is only a filler, since the test below lets types 1 to 10
    // through.
    static const char* const kGlareNames[11] = {"",
                                                "Natural Bloom",
                                                "Cheap Lens Camera",
                                                "Cross Screen Filter",
                                                "Spctral Cross Filter",
                                                "Snow Cross Filter",
                                                "Spectral Snow Cross",
                                                "Sunny Cross Filter",
                                                "Spectral Sunny Cross",
                                                "Cine Camera Vertical Slits",
                                                "Cine Camera Horizontal Slits"};
    Farhollow::Core* core = Farhollow::Core::getSingletonPtr();
    if (s.glareType > 0 && s.glareType < 11 && w.glareEnabled != 0 && core != nullptr) {
        Farhollow::RenderDevice& device = core->GetRenderDevice();
        device.SetGlareType(kGlareNames[s.glareType]);
        device.SetGlareParameters(w.glareParams[0], w.glareParams[1], w.glareParams[2],
                                  w.glareParams[3], 0.0f);
    }

    if (!stagetext::ReadText(t, 1, text, 255)) return kStageRowMissing;
    char path[261];
    // The row must exist, but it may name no model; then stageModel keeps its previous value and
    // loading continues.
    if (w.BuildDataPath(path, PathsRow(w, 22), text) != 0) s.stageModel = OpenModel(path);
    s.frameLightAPresent = s.frameLightAFrame = 0;
    s.frameLightBPresent = s.frameLightBFrame = 0;
    w.updating = 0;
    // A negative count wraps to a huge unsigned value, -1 to 4294967295, so the single upper limit
    // below rejects it too.
    s.backgroundModelCount = uint32_t(t.GetIntFromIdx(50));
    s.scatterGroupCount = uint32_t(t.GetIntFromIdx(99));
    // Counts beyond what a stage file can list are damage, not stages.
    if (s.backgroundModelCount > 1000 || s.scatterGroupCount > 1000) return kStageRowMissing;

    int f = 0, n = 0, z = 0;
    // The failure code carries the row number in its low digits: 0x3C0 is 960, and 0x3C1 further
    // down is 961.
    if (!ReadTriple(t, 960, 255, &f, &n, &z)) return 0xF51003C0;
    s.mainFov = float(uint32_t(f)) * kDegToRad;
    s.deepBuffer = DeepDepthBuffer(w.device) ? 1 : 0;
    // A deep buffer uses a fixed near plane of 5 instead of the file's value. Depth precision
    // depends heavily on the near plane, so a 16-bit buffer keeps the distance chosen for the
    // stage.
    s.mainNear = s.deepBuffer != 0 ? 5.0f : float(n);
    s.mainFar = float(z);
    const float aspect = ScreenAspect();
    w.projectionMatrix = PerspectiveMatrix(s.mainFov, aspect, s.mainNear, s.mainFar);
    // Shares the field of view and aspect of the main projection, so a point lands on the same
    // pixel in both; only the depth range differs.
    s.farProjection = PerspectiveMatrix(s.mainFov, aspect, 50.0f, 240000.0f);
    if (!ReadTriple(t, 961, 255, &f, &n, &z)) return 0xF51003C1;
    s.backgroundFov = float(f) * kDegToRad;
    // Follows the main near plane on a deep buffer, so mainNear has to be settled first.
    s.backgroundNear = s.deepBuffer != 0 ? s.mainNear : float(n);
    s.backgroundFar = float(z);
    s.backgroundProjection =
        PerspectiveMatrix(s.backgroundFov, aspect, s.backgroundNear, s.backgroundFar);

    if (w.mainScene != nullptr) w.mainScene->FogEnable(true);
    if (w.backgroundScene != nullptr) w.backgroundScene->FogEnable(false);
    // Selects one of several sets of three fog rows: 0 reads 950 to 952, 1 reads 953 to 955 and 2
    // reads 956 to 958. A value of 3 would run into the projection rows 960 and 961.
    const int c = int(w.requestValues[2]);
    for (int k = 0; k < 3; ++k) {
        FogSetting& fog = s.fog[k];
        if (ReadTriple(t, 950 + k + 3 * c, 32, &f, &n, &z)) {
            fog = {float(f), float(n), float(z), 1};
        } else {
            // Without a row, the distances are derived from the clip planes and the entry is
            // marked not present. With near 0 and far 1000 they come to about 285.7 and 230.8.
            // This needs mainNear and mainFar, which is why fog is read after the projection.
            const float span = s.mainFar - s.mainNear;
            fog = {0.0f, s.mainFar - span * 0.71428573f, s.mainFar - span * 0.7692308f, 0};
        }
    }
    // The stage model is the field the battle is fought over: it is drawn in the main scene,
    // fogged as the scenery on its frames is, until the stage's release takes it out.
    if (!s.stageModel.IsNull() && w.mainScene != nullptr) {
        w.mainScene->AddObj(s.stageModel, s.fog[1].present != 0);
    }
    return 0;
}

// Looks up the frame named in row 10 on the stage model and puts a light there, then starts the
// animation of row 5. A name that matches no frame or animation is tolerated; only a missing row
// stops the load.
uint32_t StageLoader::ReadLightA() {
    SlgWorld& w = *world;
    StageSettings& s = w.stage;
    const TableFile& t = *w.stageTable;
    Farhollow::CMObjMgr* objects = w.objectManager;
    char text[255];
    if (!stagetext::ReadText(t, 10, text, 255)) return kStageRowMissing;
    const unsigned long frame = objects != nullptr ? objects->GetFrameIndex(s.stageModel, text)
                                                   : static_cast<unsigned long>(-1);
    // With no match this stores the all-ones index, so frameLightAPresent has to be tested before
    // the frame is used.
    s.frameLightAFrame = uint32_t(frame);
    s.frameLightAPresent = frame != static_cast<unsigned long>(-1) ? 1 : 0;
    Farhollow::Core* core = Farhollow::Core::getSingletonPtr();
    // A present frame implies that the object manager exists, because only it can supply an index;
    // that is why objects is used unchecked inside.
    if (s.frameLightAPresent != 0 && core != nullptr) {
        Farhollow::Light* light = core->CreateLight("1", Farhollow::LightType(3));
        s.frameLightA = light;
        if (light != nullptr) {
            // The colours take rows 11 to 14, 15 to 18 and 31 to 34. Row 30 in between holds the
            // frame name for ReadLightB.
            light->SetDiffuseColor(RowColour(t, 11));
            light->SetSpecularColor(RowColour(t, 15));
            light->SetGroundColor(RowColour(t, 31));
            XMath::Matrix m;
            objects->GetFrameWorldMatrix(s.stageModel, frame, m);
            // Row 3 of the matrix is its translation, so the light takes the frame's position at
            // this moment and is not tied to later movement here.
            light->SetPosition(XMath::Vector3{m.m[3][0], m.m[3][1], m.m[3][2]});
            light->Activate(true);
        }
    }
    if (!stagetext::ReadText(t, 5, text, 255)) return kStageRowMissing;
    if (objects != nullptr) {
        const unsigned long animation = objects->GetAnimationIndex(s.stageModel, text);
        if (animation != static_cast<unsigned long>(-1)) {
            objects->SetAnimation(s.stageModel, animation, Farhollow::ModelAnimation(0), 0.0f);
            objects->SetTimeScale(s.stageModel, animation, 1.0f);
        }
    }
    return 0;
}

// Works as ReadLightA does, with row 30 for the frame and row 6 for the animation. The frame
// decides whether the light is created, but only a diffuse colour is set on it, with no position.
uint32_t StageLoader::ReadLightB() {
    SlgWorld& w = *world;
    StageSettings& s = w.stage;
    const TableFile& t = *w.stageTable;
    Farhollow::CMObjMgr* objects = w.objectManager;
    char text[255];
    if (!stagetext::ReadText(t, 30, text, 255)) return kStageRowMissing;
    const unsigned long frame = objects != nullptr ? objects->GetFrameIndex(s.stageModel, text)
                                                   : static_cast<unsigned long>(-1);
    s.frameLightBFrame = uint32_t(frame);
    s.frameLightBPresent = frame != static_cast<unsigned long>(-1) ? 1 : 0;
    Farhollow::Core* core = Farhollow::Core::getSingletonPtr();
    if (s.frameLightBPresent != 0 && core != nullptr) {
        Farhollow::Light* light = core->CreateLight("2", Farhollow::LightType(0));
        s.frameLightB = light;
        if (light != nullptr) {
            light->SetDiffuseColor(RowColour(t, 19));
            light->Activate(true);
        }
    }
    if (!stagetext::ReadText(t, 6, text, 255)) return kStageRowMissing;
    if (objects != nullptr) {
        const unsigned long animation = objects->GetAnimationIndex(s.stageModel, text);
        if (animation != static_cast<unsigned long>(-1)) {
            // This is applied to the same stage model on which ReadLightA set the animation of row
            // 5.
            objects->SetAnimation(s.stageModel, animation, Farhollow::ModelAnimation(0), 0.0f);
            objects->SetTimeScale(s.stageModel, animation, 1.0f);
        }
    }
    return 0;
}

// Opens the layout model, whose frames give the positions of the flare and of the background
// models. The handle stays open in layoutModel for PlaceBackgroundModels, and SortBackgroundModels
// closes it.
uint32_t StageLoader::ReadLayoutAndFlare() {
    SlgWorld& w = *world;
    StageSettings& s = w.stage;
    const TableFile& t = *w.stageTable;
    char text[260];
    char path[261];
    if (!stagetext::ReadText(t, 51, text, 255)) return kStageRowMissing;
    if (w.BuildDataPath(path, PathsRow(w, 22), text) != 0) layoutModel = OpenModel(path);
    w.flaresEnabled = 0;
    uint32_t r = 0;
    if (layoutModel.IsNull()) {
        // A stage without background models can do without a layout. If models are listed, their
        // frames would be missing, so the load fails.
        r = s.backgroundModelCount == 0 ? 0 : kStageRowMissing;
    } else if (!stagetext::ReadText(t, 55 + int(modelClass), text, 255)) {
        // The flare row is 55 plus modelClass: classes 0 to 2 read rows 55 to 57, and row 58 holds
        // the frame name.
        r = kStageRowMissing;
    } else if (w.BuildDataPath(path, PathsRow(w, 25), text) != 0 && w.objectManager != nullptr) {
        auto* flare = new Farhollow::CFlare(std::string());
        // A flare that fails to initialise is not a load error. It is deleted, flaresEnabled stays
        // 0 and any earlier flare is left in place.
        if (flare->Initialize(path) < 0) {
            delete flare;
        } else {
            // The world owns its flare, and the old one is given up only once the new one has
            // initialised.
            delete w.flare;
            w.flare = flare;
            // The origin remains the position when row 58 is absent or its frame cannot be found.
            XMath::Vector3 position{0.0f, 0.0f, 0.0f};
            if (stagetext::ReadText(t, 58, text, 255)) {
                XMath::Matrix m;
                const unsigned long frame = w.objectManager->GetFrameIndex(layoutModel, text);
                // The call answers the frame's index, or kNoIndex with the matrix unset.
                if (frame != Farhollow::kNoIndex &&
                    w.objectManager->GetFrameWorldMatrix(layoutModel, frame, m) == frame) {
                    position = XMath::Vector3{m.m[3][0], m.m[3][1], m.m[3][2]};
                }
            }
            w.flaresEnabled = 1;
            flare->SetPos(position);
        }
    }
    // Stays null until PlaceBackgroundModels allocates the array, and SortBackgroundModels tests
    // for that.
    s.backgroundModels = nullptr;
    return r;
}

// Needs the layout model still open, and the counts from ReadSceneSection. It may stop at a
// missing row with part of the models already in the scene.
uint32_t StageLoader::PlaceBackgroundModels() {
    SlgWorld& w = *world;
    StageSettings& s = w.stage;
    const TableFile& t = *w.stageTable;
    Farhollow::CMObjMgr* objects = w.objectManager;
    const uint32_t count = s.backgroundModelCount;
    // The extra slot keeps the request above zero bytes when count is 0. A failed allocation is
    // not reported as an error; the stage simply gets no background models.
    s.backgroundModels = static_cast<Model*>(BattleAlloc(sizeof(Model) * (count + 1)));
    if (s.backgroundModels == nullptr) return 0;
    // BattleAlloc yields raw memory, so each handle is constructed in place. Doing all of them
    // first means an early return leaves no unconstructed slot behind.
    for (uint32_t i = 0; i <= count; ++i) new (&s.backgroundModels[i]) Model();
    for (uint32_t i = 0; i < count; ++i) {
        char frameName[255], model[260], animation[260];
        // Each model takes five rows. For i = 2 the frame is row 70, the model is row 71, 72 or 73
        // by class, and the animation is row 74.
        if (!stagetext::ReadText(t, int(60 + 5 * i), frameName, 255) ||
            !stagetext::ReadText(t, int(61 + 5 * i + modelClass), model, 260) ||
            !stagetext::ReadText(t, int(64 + 5 * i), animation, 260)) {
            return kStageRowMissing;
        }
        if (objects == nullptr) continue;
        char modelPath[261], animationPath[261];
        stagetext::JoinText(modelPath, sizeof modelPath, w.dataRoot, PathsRow(w, 25), model);
        stagetext::JoinText(animationPath, sizeof animationPath, w.dataRoot, PathsRow(w, 25),
                            animation);
        XMath::Matrix frame;
        objects->GetFrameWorldMatrix(layoutModel, objects->GetFrameIndex(layoutModel, frameName),
                                     frame);
        const Model m = OpenModel(modelPath);
        // Stored even when null, so that slot i always belongs to entry i of the table until the
        // sort.
        s.backgroundModels[i] = m;
        if (m.IsNull()) continue;
        // The animation is looked up by its full path here, while the stage model's animations are
        // looked up by the bare row text.
        const unsigned long index = objects->GetAnimationIndex(m, animationPath);
        if (index != static_cast<unsigned long>(-1)) {
            objects->SetAnimation(m, index, Farhollow::ModelAnimation(0), 0.0f);
            objects->SetTimeScale(m, index, 1.0f);
        }
        objects->SetWorldMatrix(m, frame);
        objects->UpdateMotion(m, 0.0f);
        objects->UpdateEffect(m, 0.0f);
        objects->Update(m);
        if (w.backgroundScene != nullptr) w.backgroundScene->AddObj(m, true);
    }
    return 0;
}

// Runs after the flare and the background models are placed, because it closes the layout model
// whose frames they read.
void StageLoader::SortBackgroundModels() {
    SlgWorld& w = *world;
    StageSettings& s = w.stage;
    Farhollow::CMObjMgr* objects = w.objectManager;
    if (objects != nullptr && !layoutModel.IsNull()) objects->CloseMObj(layoutModel);
    layoutModel = {};
    if (s.backgroundModels == nullptr || objects == nullptr) return;
    const uint32_t n = s.backgroundModelCount;
    // Measures from the world origin, not from a camera: a translation of (300, 0, 400) gives 500.
    // A model without a matrix, such as one that failed to open, counts as 0 and sinks to the end.
    auto distance = [&](uint32_t i) {
        XMath::Matrix m;
        if (objects->GetWorldMatrix(s.backgroundModels[i], m) == 0) return 0.0f;
        return std::sqrt(m.m[3][0] * m.m[3][0] + m.m[3][1] * m.m[3][1] + m.m[3][2] * m.m[3][2]);
    };
    // Farthest first; neighbour swaps keep equal distances in their order.
    for (bool swapped = n > 1; swapped;) {
        // Passes repeat until one makes no swap. Distances 1, 3, 2 become 3, 1, 2 and then 3, 2, 1
        // in the first pass, and the second pass ends the loop.
        swapped = false;
        for (uint32_t j = 0; j + 1 < n; ++j) {
            // The comparison must stay strict; with <=, two equal distances would swap on every
            // pass and the loop would not end.
            if (distance(j) < distance(j + 1)) {
                std::swap(s.backgroundModels[j], s.backgroundModels[j + 1]);
                swapped = true;
            }
        }
    }
}

// Places at most one model per call and keeps its position in scatterCursor between calls. A null
// cursor means a fresh start, so the caller must stop once w.updating has been cleared at the end;
// another call would allocate the arrays again.
uint32_t StageLoader::PlaceScatterModel(bool* counted) {
    SlgWorld& w = *world;
    StageSettings& s = w.stage;
    const TableFile& t = *w.stageTable;
    Farhollow::CMObjMgr* objects = w.objectManager;
    const uint32_t groups = s.scatterGroupCount;
    if (scatterCursor == nullptr) {
        s.scatterCounts = static_cast<uint32_t*>(BattleAlloc(sizeof(uint32_t) * (groups + 1)));
        s.scatterModels = static_cast<Model**>(BattleAlloc(sizeof(Model*) * (groups + 1)));
        if (s.scatterCounts == nullptr || s.scatterModels == nullptr) return 0;
        // All groups start empty, including those whose header rows are read only in later calls.
        for (uint32_t g = 0; g <= groups; ++g) {
            s.scatterCounts[g] = 0;
            s.scatterModels[g] = nullptr;
        }
        if (groups == 0) {
            w.updating = 0;
            *counted = false;
            return 0;
        }
        scatterCursor = new ScatterCursor;
    }
    ScatterCursor& cur = *scatterCursor;
    // Ten rows belong to each group, so group 2 reads rows 120 to 129.
    const int base = int(10 * cur.group);
    // The group's header is read only with its first item. The later calls for the same group rely
    // on the values kept in the cursor.
    if (cur.item == 0) {
        const int32_t count = t.GetIntFromIdx(105 + base);
        // More models than a group can hold is damage; such a group places none.
        const uint32_t n = count < 0 || count > 4096 ? 0 : uint32_t(count);
        s.scatterCounts[cur.group] = n;
        s.scatterModels[cur.group] = static_cast<Model*>(BattleAlloc(sizeof(Model) * (n + 1)));
        if (s.scatterModels[cur.group] != nullptr) {
            for (uint32_t i = 0; i <= n; ++i) new (&s.scatterModels[cur.group][i]) Model();
        }
        if (!stagetext::ReadText(t, 100 + base, cur.baseFrame, 255)) return kStageRowMissing;
        // Scales and speeds are stored as percentages, so 80 becomes 0.8.
        cur.scaleMin = float(t.GetIntFromIdx(106 + base)) * 0.01f;
        cur.scaleMax = float(t.GetIntFromIdx(107 + base)) * 0.01f;
        cur.speedMin = float(t.GetIntFromIdx(108 + base)) * 0.01f;
        cur.speedMax = float(t.GetIntFromIdx(109 + base)) * 0.01f;
        // The model row by class, limited to the three classes as the flare row is.
        if (ReadTablePath(t, 101 + base + int(modelClass), cur.modelPath, PathsRow(w, 25)) == 0) {
            return kStageRowMissing;
        }
        if (!stagetext::ReadText(t, 104 + base, cur.animation, 255)) {
            t.CloseSection();
            return kStageRowMissing;
        }
    }
    const uint32_t n = s.scatterCounts[cur.group];
    if (cur.item < n) {
        char frameName[300];
        // Frame names count from 1 with at least two digits: base "tree" gives "tree01" for item
        // 0, "tree10" for item 9 and "tree100" for item 99.
        std::snprintf(frameName, sizeof frameName, "%s%02u", cur.baseFrame, cur.item + 1);
        const Model m = OpenModel(cur.modelPath);
        if (s.scatterModels[cur.group] != nullptr) s.scatterModels[cur.group][cur.item] = m;
        if (objects != nullptr && !m.IsNull()) {
            const unsigned long frame = objects->GetFrameIndex(s.stageModel, frameName);
            const unsigned long animation = objects->GetAnimationIndex(m, cur.animation);
            if (animation != static_cast<unsigned long>(-1)) {
                // Drawn only when the animation exists, so a missing animation shifts the random
                // sequence for everything placed after it. With speeds 0.8 to 1.2, a draw of 0.5
                // gives 1.0.
                const float r = w.NextRandom();
                objects->SetAnimation(m, animation, Farhollow::ModelAnimation(0), 0.0f);
                objects->SetTimeScale(m, animation,
                                      cur.speedMin + r * (cur.speedMax - cur.speedMin));
            }
            // A second draw keeps the size independent of the animation speed.
            const float r2 = w.NextRandom();
            const float scale = cur.scaleMin + r2 * (cur.scaleMax - cur.scaleMin);
            XMath::Matrix placed;
            objects->GetFrameWorldMatrix(s.stageModel, frame, placed);
            D3DXMATRIX m4 = FromEngineMatrix(placed);
            // Only rows 0 to 2 are scaled. Row 3 holds the translation, so the model changes size
            // about its frame's origin without moving away from it.
            for (int col = 0; col < 4; ++col) {
                for (int row = 0; row < 3; ++row) m4.m[row][col] *= scale;
            }
            objects->SetWorldMatrix(m, ToEngineMatrix(m4));
            objects->ComputeBoundary(m);
            objects->UpdateMotion(m, 0.0f);
            objects->UpdateEffect(m, 0.0f);
            objects->Update(m);
            if (w.mainScene != nullptr) w.mainScene->AddObj(m, s.fog[1].present != 0);
            // Depends on ReadLayoutAndFlare having run, since it sets both the flare and the flag.
            if (w.flaresEnabled != 0 && w.flare != nullptr) w.flare->AddCheckObj(m);
        }
    }
    cur.item += 1;
    // The test is >= because an empty group arrives here with item 1 and n 0; it uses up one call
    // and moves on.
    if (cur.item >= n) {
        cur.item = 0;
        cur.group += 1;
        if (cur.group >= groups) {
            w.updating = 0;
            delete scatterCursor;
            scatterCursor = nullptr;
        }
    }
    // A step counts on the loading screen when it finished a group, but not the last one.
    *counted = scatterCursor != nullptr && cur.item == 0;
    return 0;
}

}  // namespace kivo::game

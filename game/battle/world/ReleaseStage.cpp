// The stage release: everything a stage built is torn down in a fixed order, each pointer and
// handle tested first and cleared after, so that a second release finds nothing to do. From the
// first step the world gives no new handles: objects that burst into pieces in their destructors
// (step 15) leave nothing behind.
#include <cstring>

#include "engine/graphics2d/cursor/CD3DCursor.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "engine/graphics3d/core/Light.h"
#include "engine/graphics3d/objects/Debris.h"
#include "engine/graphics3d/objects/Effect.h"
#include "engine/graphics3d/objects/Flare.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "engine/graphics3d/objects/Scene.h"
#include "game/battle/actors/SlgObject.h"
#include "game/battle/hud/HudUtil.h"
#include "game/battle/hud/SpriteGroup.h"
#include "game/battle/sound/BattleSoundManager.h"
#include "game/battle/stage/HudLayout.h"
#include "game/battle/stage/SpecialParams.h"
#include "game/battle/stage/StageLoader.h"
#include "game/battle/stage/StageServices.h"
#include "game/battle/world/BattleHeap.h"
#include "game/battle/world/SlgCamera.h"
#include "game/battle/world/SlgWorld.h"
#include "game/core/GameFrame.h"
#include "game/core/StaticMalloc.h"

namespace kivo::game {
namespace {

constexpr float kNoNumber = 999999.0f;

void Close(CGMan* cgman, void*& object) {
    if (cgman != nullptr && Present(object)) cgman->CloseGObj(object);
    object = nullptr;
}

template <class T>
void ReleaseAndDelete(T*& object) {
    if (object == nullptr) return;
    object->Release();
    delete object;
    object = nullptr;
}

}  // namespace

void SlgWorld::ReleaseStage(uint32_t toResult) {
    if (stageActive == 0) return;
    releasing = 1;
    ReleaseStageLights();                          // 1
    ReturnStageShortcutKeys();                     // 2
    StopStageMusic();                              // 3
    if (ending == 0) ending = 1;                   // 4
    released = 1;
    TallySurvivorsAtRelease();                     // 5
    if (toResult == 1) {                           // 6
        const float none[6] = {kNoNumber, kNoNumber, kNoNumber, kNoNumber, kNoNumber, kNoNumber};
        SetCursorShape(0, none);
        if (frame != nullptr) {
            if (CD3DCursor* cursor = frame->GetCursor(); cursor != nullptr) cursor->Show(true);
        }
    }
    if (objectManager != nullptr) {                // 7
        for (auto& model : missileTemplates) {
            if (!model.IsNull()) objectManager->CloseMObj(model);
        }
    }
    missileTemplates.fill({});
    delete followCamera;                           // 8
    delete overviewCamera;
    followCamera = overviewCamera = activeCamera = nullptr;
    ReleaseFieldData();                            // 9
    ReleaseStageSprites();                         // 10 to 13
    DeleteSpecialParams();                         // 14

    // 15: front to back; each destructor unlinks its object, so step on before deleting.
    if (chainHead != nullptr && chainTail != nullptr) {
        SlgObject* walk = chainHead->next;
        while (walk != chainTail && walk != ChainEnd()) {
            SlgObject* doomed = walk;
            walk = walk->next;
            delete doomed;
        }
    }
    delete chainHead;
    delete chainTail;
    chainHead = chainTail = nullptr;
    playerUnitObject = nullptr;

    ReleaseBackgroundModels();                     // 16
    DeleteSoundManager();                          // 17
    CloseCachedSprites();                          // 18
    CloseCachedFiles();
    DeleteHudLayout();                             // 19
    ReleaseEngineEffects();                        // 20
    ReleaseStageData(*this);  // the loader's stage model, scatter and background tables
    for (IDirect3DBaseTexture9** set : {stripTexturesB, stripTexturesA}) {  // 21
        for (uint32_t i = 0; set != nullptr && i < stripTextureCount; ++i) {
            if (set[i] != nullptr) set[i]->Release();
        }
    }
    BattleFree(stripTexturesB);
    BattleFree(stripTexturesA);
    stripTexturesA = stripTexturesB = nullptr;
    stripTextureCount = 0;
    ReleaseDrawLists();                            // 22
    BattleFree(objectTable);                       // 23
    BattleFree(serialTable);
    BattleFree(randomTable);
    BattleFree(stageWorkBuffer);
    objectTable = nullptr;
    serialTable = nullptr;
    randomTable = nullptr;
    stageWorkBuffer = nullptr;
    StaticMallocReport();                          // 24
    stageActive = 0;                               // 25
}

// Objects deleted below may ask for lights and sounds in their destructors: from here on the
// light pool and the sound manager hand out none.
void SlgWorld::ReleaseStageLights() {
    ReleaseLights();
    if (soundManager != nullptr) soundManager->Shutdown();
}

// The host keeps the player's keys between battles, changed or not by the stage's key panel.
void SlgWorld::ReturnStageShortcutKeys() {
    const auto& giveBack = GetStageServices().returnFlightKeys;
    if (giveBack) giveBack(*this, flightKeys.data());
}

// The manager's shutdown at the first step already stopped every channel; the music's handle
// is let go here all the same, so no later step or stage takes it for a live stream.
void SlgWorld::StopStageMusic() {
    if (bgmHandle != 0 && soundManager != nullptr) {
        (void)soundManager->BattleSoundStop(bgmHandle, 0, 3000);
    }
    bgmHandle = 0;
}

void SlgWorld::StartStageMusic() {
    if (stage.musicFlag == 0 || ending != 0) return;
    stage.musicFlag = 0;
    if (std::strcmp(stage.stageBgmName, "NULL") == 0 || soundManager == nullptr) return;
    (void)soundManager->BattleSoundPlayStream(bgmHandle, 1, 0, 2000);
}

void SlgWorld::TallySurvivorsAtRelease() { TallySurvivors(); }

// The battle parameters and the HUD layout are the stage loader's objects.
void SlgWorld::DeleteSpecialParams() {
    delete specialParams;
    specialParams = nullptr;
}

// The HUD layout goes with the loader's other tables (symbol tables, the stage table).
void SlgWorld::DeleteHudLayout() { ReleaseStageTables(); }

void SlgWorld::DeleteSoundManager() {
    delete soundManager;
    soundManager = nullptr;
}

void SlgWorld::ReleaseFieldData() {
    pathGraph = PathGraph{};
    goalArea.Clear();
    goalZone.Clear();
    footprint.Clear();
    walls.Clear();
    std::vector<uint8_t>().swap(fieldCells);
    fieldRowBytes = 0;
}

void SlgWorld::ReleaseStageSprites() {
    Close(cgman, pauseSprite);
    for (auto& position : timerDigitSprites) {
        for (void*& glyph : position) Close(cgman, glyph);
    }
    Close(cgman, timerColonSprite);
    if (cgman != nullptr) {
        for (HFONT& font : stageFonts) {
            if (font != nullptr) DeleteObject(font);
            font = nullptr;
        }
        cgman->SetFont(savedFont);
        cgman->SetFontSmooth(1);
        Close(cgman, blankText);
        Close(cgman, resultBanner);
    }
    savedFont = nullptr;
    // The unit phase opened the brackets; nothing else would close them.
    for (void*& bracket : lockBrackets) Close(cgman, bracket);
    for (SpriteGroup*& display : counterDisplays) {
        delete display;
        display = nullptr;
    }
}

// The scenery the stage loader placed: each model leaves the scene it was added to and is
// closed; the arrays themselves go with the loader's stage data.
void SlgWorld::ReleaseBackgroundModels() {
    Farhollow::CMObjMgr* models = objectManager;
    const auto closeFrom = [models](Farhollow::CMScene* scene,
                                    Farhollow::Handle<Farhollow::tagModel>& model) {
        if (model.IsNull()) return;
        if (scene != nullptr) scene->RemoveObj(model);
        if (models != nullptr) models->CloseMObj(model);
        model = {};
    };
    StageSettings& s = stage;
    for (uint32_t g = 0; s.scatterModels != nullptr && g < s.scatterGroupCount; ++g) {
        Farhollow::Handle<Farhollow::tagModel>* group = s.scatterModels[g];
        const uint32_t count = s.scatterCounts != nullptr ? s.scatterCounts[g] : 0;
        for (uint32_t i = 0; group != nullptr && i < count; ++i) {
            if (flaresEnabled != 0 && flare != nullptr && !group[i].IsNull()) {
                flare->RemoveCheckObj(group[i]);
            }
            closeFrom(mainScene, group[i]);
        }
    }
    for (uint32_t i = 0; s.backgroundModels != nullptr && i < s.backgroundModelCount; ++i) {
        closeFrom(backgroundScene, s.backgroundModels[i]);
    }
    // The unit phase put the sky models into the background scene.
    for (int i : {0, 2, 1}) {
        SkyModel& sky = skyModels[size_t(i)];
        if (sky.present != 0) closeFrom(backgroundScene, sky.model);
        sky = SkyModel{};
    }
    closeFrom(mainScene, s.stageModel);
    // The core keeps its lights by name for the next stage; these stop lighting this one's.
    for (Farhollow::Light** light : {&s.frameLightA, &s.frameLightB}) {
        if (*light != nullptr) (*light)->Activate(false);
        *light = nullptr;
    }
    s.frameLightAPresent = s.frameLightBPresent = 0;
}

void SlgWorld::ReleaseEngineEffects() {
    ReleaseAndDelete(debris);
    ReleaseAndDelete(effect);
    if (flaresEnabled != 0) ReleaseAndDelete(flare);
}

void SlgWorld::ReleaseDrawLists() {
    for (auto* list : {&screenStrip, &screenLines, &blinkStrip, &blinkLines, &screenTriangles,
                       &blinkTriangles}) {
        std::vector<ScreenVertex>().swap(*list);
    }
    std::vector<LineVertex>().swap(worldLines);
    std::vector<LineVertex>().swap(overlayLines);
    BattleFree(texturedStripA);
    BattleFree(texturedStripB);
    texturedStripA = texturedStripB = nullptr;
    texturedCountA = texturedCountB = 0;
}

}  // namespace kivo::game

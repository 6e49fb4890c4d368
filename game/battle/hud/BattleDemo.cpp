/*
 * Runs the talk scenes as a small state machine that Update steps. LoadTables reads the scene
 * lists and makes the screen objects; Begin then suspends the units and leaves an event waiting,
 * Update hands it to Play after the delay, and ShowRecord puts up one record at a time until
 * EndScene. currentEvent is -1 whenever no scene runs, recordIndex points into that event's list,
 * and one timer serves the delay, the records and the closing wait. HoldWorld sets world flags
 * that the camera panel reads too, and ReleaseBattle takes them back.
 */
#include "game/battle/hud/BattleDemo.h"

#include <string>

#include "engine/base/Log.h"
#include "engine/base/table/IdxRead.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "engine/graphics2d/pages/TexturePages.h"
#include "game/battle/hud/CameraPanel.h"
#include "game/battle/hud/HudPorts.h"
#include "game/battle/hud/HudUtil.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/SlgCamera.h"
#include "game/battle/world/SlgWorld.h"
#include "game/screens/SlgScreenScale.h"

namespace kivo::game {
namespace {

constexpr float kBandAspect = 0.60240966f;  // the picture between the bands is 1.66 : 1
constexpr float kBandRate = 4.0f;           // a quarter second to close or open
constexpr uint8_t kSpecialKindFirst = 0x70, kSpecialKindEnd = 176, kCarrierKind = 145;

// Every unit of the chain from group 4 on while the kind is below 128.
template <class Call>
void ForEachDemoUnit(SlgWorld& world, Call&& call) {
    // The walk stops at the first object of kind 128 or above, so it counts on the chain being
    // ordered by kind. The next link is read after the call, so a callback must not delete its
    // unit.
    SlgObject* walk = world.GetObject(world.FindFirstObject(4));
    for (; walk != nullptr && walk != ChainEnd() && walk->kind < 128; walk = walk->next) {
        if (SlgUnit* unit = AsUnit(walk); unit != nullptr) call(*unit);
    }
}

}  // namespace

BattleDemo* BattleDemo::Create(SlgWorld* world) {
    ActorSpawnRecord record;
    return CreateRegistered<BattleDemo>(world, &record);
}

BattleDemo::BattleDemo(SlgWorld* owner, ActorSpawnRecord* record)
    : SlgActor(owner, kKind, record, 1, 0) {}

BattleDemo::~BattleDemo() {
    if (loaded == 1) Release();
}

// Null for an index outside the list or when no scene runs. The index is unsigned, so ShowRecord
// may ask for recordIndex - 1 at index 0: that wraps to 0xFFFFFFFF, fails the size test and gives
// null.
const DemoRecord* BattleDemo::Record(uint32_t index) const {
    if (currentEvent < 0 || currentEvent >= kDemoEvents) return nullptr;
    const auto& records = tables.events[currentEvent].records;
    return index < records.size() ? &records[index] : nullptr;
}

SlgUnit* BattleDemo::Speaker(const DemoRecord& r) const {
    if (r.speakerId == 0xFFFF) return nullptr;
    return world->FindUnitById(r.speakerId, true);
}

// Begin and Play do nothing until this has set loaded to 1. Both files are read before any screen
// object is made, so a failed read has no objects to close.
uint32_t BattleDemo::LoadTables(const char* faceSetPath, const char* demoTablePath) {
    currentEvent = -1;
    timer = 0.0f;
    CIdxRead faces, demo;
    std::string missing;
    bool ok = true;
    if (OpenDemoTable(&faces, faceSetPath) <= 0) {
        ok = false;
        missing = std::string("file ") + faceSetPath;
    } else if (OpenDemoTable(&demo, demoTablePath) <= 0) {
        ok = false;
        missing = std::string("file ") + demoTablePath;
    } else {
        const DemoPathBase base{world->hostRecord.dataRoot, HudText(*world, "Message", 1),
                                HudText(*world, "Paths", 24)};
        ok = ReadDemoTables(faces, demo, base, &tables, &missing);
    }
    faces.Close();
    demo.Close();
    if (!ok) {
        Logging(("battle demo: cannot read its tables (" + missing + ")\n").c_str());
        tables = DemoTables{};
        // Nothing would ever end the opening scene: give the battle to the player now.
        ReleaseBattle();
        return 0;
    }

    CGMan* man = world->cgman;
    if (man != nullptr) {
        const char* windowPath = HudPath(*world, "Message", 5);
        if (windowPath[0] != '\0') windowA = world->LoadSpriteSet(windowPath);
        if (Present(windowA)) man->Show(windowA, 0);
        windowB = nullptr;  // the layout leaves the slot after "Message" 5 empty
        RECT r{};
        // The layout place is read before PlaceObjects moves the window, and is kept as an offset
        // from the top band's edge. Read after a move, it would already contain bandTop.
        if (Present(windowA) && man->GetRect(windowA, &r, 2) != 0) {
            windowAX = static_cast<float>(r.left);
            windowAY = static_cast<float>(r.top);
        }
    }
    fadeOutPending = 1;
    pending = 0;
    pendingEvent = -1;
    loaded = 1;
    // Half of the height left over goes to each band. On a base of 800 by 600 the picture is 481.9
    // high, so bandTop is about 59 and bandBottom about 541.
    bandTop = (screenBaseHeight - screenBaseWidth * kBandAspect) * 0.5f;
    bandBottom = screenBaseHeight - bandTop;
    if (man != nullptr) {
        bands = man->CreatePrimeObj(12, D3DPT_TRIANGLELIST, 0xFF000000);
        if (Present(bands)) {
            if (tagVSprite* v = man->LockPrimeVertex(bands, 1, 0); v != nullptr) {
                for (int i = 0; i < 12; ++i) v[i] = tagVSprite{};
                man->LockPrimeVertex(bands, 0, 0);
            }
            man->Show(bands, 0);
            man->SetPriority(bands, 0xFFFF);
        }
        // PlaceObjects holds the same four offsets and adds the band's height to them; change both
        // together.
        const int lineY[4] = {18, 33, 48, 63};
        for (int k = 0; k < 4; ++k) {
            lineTexts[k] = man->CreateTextObj("", 110, lineY[k], 0);
            if (Present(lineTexts[k])) {
                man->SetPlacement(lineTexts[k], 0x11);
                man->Show(lineTexts[k], 0);
            }
        }
    }
    // The bands start fully closed. Begin's closing speed then changes nothing for the opening
    // scene, because StepBands clamps the level at 1.
    bandLevel = 1.0f;
    bandSpeed = 0.0f;
    PlaceObjects();
    skipRequested = 0;
    return 1;
}

// Drops the command unit and a waiting left click, so that neither carries over into the scene.
// ReleaseBattle later makes the selected unit the command unit again.
void BattleDemo::HoldWorld() {
    world->demoRunning = 1;
    world->battleHeld = 1;
    world->commandUnit = SlgHandle{};
    world->leftClick = 0;
}

// Only prepares the scene: the event waits in pendingEvent until the timer, zeroed here, is past
// kStartDelay. A second call before that replaces the waiting event and starts the delay again.
uint32_t BattleDemo::Begin(int32_t event) {
    if (loaded == 0) return 0;
    timer = 0.0f;
    pending = 1;
    pendingEvent = event;
    ForEachDemoUnit(*world, [event](SlgUnit& unit) {
        unit.Suspend(1);
        // Only before an end scene. The opening scene leaves orders and flags alone, and
        // ReleaseBattle starts the initial orders after it.
        if (event != 0) {
            unit.AcceptOrder(0);
            unit.stateFlags &= ~0x6u;
        }
    });
    HoldWorld();
    for (SlgObject* walk = world->GetObject(world->FindFirstObject(7));
         walk != nullptr && walk != ChainEnd() && walk->kind < kSpecialKindEnd; walk = walk->next) {
        if (walk->kind == kCarrierKind || walk->kind < kSpecialKindFirst) continue;
        if (SlgUnit* unit = AsUnit(walk); unit != nullptr) unit->specialGauge = 0;
    }
    HudSound* sound = HudSoundOf(*world);
    if (world->gameSettings.keepStageMusic == 0 && sound != nullptr && world->bgmHandle != 0 &&
        sound->IsPlaying(world->bgmHandle) != kHudSoundBadHandle) {
        // The 2500 ms equal kStartDelay, so the stage music has faded by the time Play opens the
        // event's own stream.
        sound->Stop(world->bgmHandle, 1, 2500);
    }
    bandSpeed = kBandRate;
    if (world->autopilotMask != 0) world->ToggleAutoPilot(0);
    skipRequested = 0;
    return 1;
}

// Finds the first record that can be shown, the current one included, so a caller that wants the
// next must add 1 first. With speakers 7 (not found), 0xFFFF and 9, a start at 0 stops at 1. An
// index equal to the list size means that nothing is left. Call it only while currentEvent is a
// valid event.
void BattleDemo::SearchRecord() {
    const auto& records = tables.events[currentEvent].records;
    while (recordIndex < records.size()) {
        const DemoRecord& r = records[recordIndex];
        // A record without a speaker is a narrator line and always shows.
        if (r.speakerId == 0xFFFF || Speaker(r) != nullptr) return;
        ++recordIndex;
    }
}

// Leaves voice unchanged when there is nothing to play. A file name of "NULL" marks a record
// without a voice.
void BattleDemo::PlayVoice() {
    const DemoRecord* r = Record(recordIndex);
    HudSound* sound = HudSoundOf(*world);
    if (r == nullptr || world->voiceOff != 0 || sound == nullptr || r->voiceFile == "NULL") return;
    const std::string path =
        std::string(world->hostRecord.dataRoot) + HudText(*world, "Paths", 27) + r->voiceFile;
    voice = sound->PlayVoice(path.c_str(), r->voiceChannel);
}

// Play calls this with false for the first record of a scene, Update with true for each later one.
// Only the later calls carry the timer over and close the face before; for the first one face is
// null, since it starts so and EndScene clears it.
void BattleDemo::ShowRecord(bool fromUpdate) {
    CGMan* man = world->cgman;
    const DemoRecord* r = Record(recordIndex);
    const bool hasRecords = !tables.events[currentEvent].records.empty();
    if (fromUpdate) {
        if (const DemoRecord* before = Record(recordIndex - 1); before != nullptr) {
            // Takes off the hold time of the list entry before this one instead of zeroing the
            // timer, so the overshoot is kept: at 3.02 with a hold of 3.0 the new record starts at
            // 0.02.
            timer -= before->holdTime;
        }
        if (man != nullptr && Present(face)) man->CloseGObj(face);
        face = nullptr;
    }
    // Past the end of the list there is no record: no face and empty lines.
    if (man != nullptr) {
        if (r != nullptr && r->faceIndex < tables.facePaths.size() &&
            !tables.facePaths[r->faceIndex].empty()) {
            face = man->OpenGObj(tables.facePaths[r->faceIndex].c_str(), 0);
        }
        RECT rect{};
        // Each face is a new object with its own layout place, so its offset is read anew, before
        // PlaceObjects below shifts it by bandTop.
        if (Present(face) && man->GetRect(face, &rect, 2) != 0) {
            faceX = static_cast<float>(rect.left);
            faceY = static_cast<float>(rect.top);
        }
        const bool fade = fromUpdate || hasRecords;
        if (Present(face)) {
            man->Show(face, 1);
            if (fade) man->SetEffect(face, GOBJ_EFFECT_FADEIN, 100, 0, 0);
        }
        for (int k = 0; k < 4; ++k) {
            if (!Present(lineTexts[k])) continue;
            man->ResetText(lineTexts[k], r != nullptr ? r->lines[k].c_str() : "", 0);
            man->SetDiffuseColor(lineTexts[k], r != nullptr ? r->colour : 0xFF000000);
            man->Show(lineTexts[k], 1);
            if (fade) man->SetEffect(lineTexts[k], GOBJ_EFFECT_FADEIN, 100, 0, 0);
        }
    }
    PlaceObjects();
    SlgCamera* camera = world->activeCamera;
    SlgUnit* speaker = r != nullptr ? Speaker(*r) : nullptr;
    const bool noPlayer = world->playerUnitId == -1;
    if (fromUpdate) {
        if (speaker != nullptr) {
            if (noPlayer) {
                world->SelectUnit(speaker->handle.index, speaker->handle.serial, 0, 0);
                if (camera != nullptr) {
                    camera->trackChanged = 0;
                    camera->userMoved = 1;
                }
                world->cameraSmoothing = 0;
                // Three zeros let a later record keep the camera as it is. The first record of a
                // scene has no such test: its values are set even when all are zero.
                if (camera != nullptr && (r->yaw != 0.0f || r->pitch != 0.0f || r->distance != 0.0f)) {
                    camera->yaw = r->yaw;
                    camera->SetPitch(r->pitch);
                    camera->SetDistance(r->distance);
                }
            }
            if (speaker->sideCode == 0x88) speaker->timeLimit = r->speakerTime;
        }
        const auto& records = tables.events[currentEvent].records;
        HudSound* sound = HudSoundOf(*world);
        if (r != nullptr && recordIndex + 1 == records.size() &&
            world->gameSettings.keepStageMusic == 0 && sound != nullptr && eventSound != 0 &&
            sound->IsPlaying(eventSound) != kHudSoundBadHandle) {
            // The event's music fades over the last record's hold time: 4.0 s gives 4000 ms. A
            // scene of one record does not get here, and EndScene stops its music.
            sound->Stop(eventSound, 1, static_cast<uint32_t>(r->holdTime * 1000.0f));
        }
    } else {
        if (noPlayer && speaker != nullptr) {
            world->SelectUnit(speaker->handle.index, speaker->handle.serial, 0, 0);
            if (camera != nullptr) camera->trackChanged = 0;
            if (speaker->sideCode == 0x88) speaker->timeLimit = r->speakerTime;
        }
        if (camera != nullptr) camera->userMoved = 1;
        // Smoothing stays off until the timer is past 0.1 s, when Update turns it on again, so the
        // camera can jump to the speaker first.
        world->cameraSmoothing = 0;
        if (noPlayer && hasRecords && camera != nullptr && r != nullptr) {
            camera->yaw = r->yaw;
            camera->SetPitch(r->pitch);
            camera->SetDistance(r->distance);
        }
    }
    PlayVoice();
}

// Returns 0 and changes nothing while a scene runs or the tables are not loaded. The order inside
// matters: SearchRecord reads currentEvent and recordIndex, and ShowRecord shows the index it
// finds.
uint32_t BattleDemo::Play(int32_t event) {
    if (loaded == 0 || currentEvent != -1) return 0;
    if (world->overviewActive != 0) world->ToggleOverviewCamera(1);
    if (SlgCamera* camera = world->activeCamera; camera != nullptr) {
        camera->chaseMode = 0;
        camera->SetFollowHeading(1);
    }
    world->inputSuspend = 0;
    if (world->playerUnitId != -1) {
        if (SlgUnit* player = world->FindUnitById(static_cast<uint32_t>(world->playerUnitId), true);
            player != nullptr) {
            player->levelTarget = 0.0f;
        }
    }
    if (event < 0 || event >= kDemoEvents) {
        currentEvent = -1;
        return 0;
    }
    currentEvent = event;
    timer = 0.0f;
    recordIndex = 0;
    fadeOutPending = 1;
    SearchRecord();
    const DemoEvent& e = tables.events[event];
    if (!e.records.empty() && world->cgman != nullptr) {
        for (void* w : {windowA, windowB}) {
            if (!Present(w)) continue;
            world->cgman->Show(w, 1);
            world->cgman->SetEffect(w, GOBJ_EFFECT_FADEIN, 100, 0, 0);
        }
    }
    // Cleared before ShowRecord and not after it: PlayVoice stores the new handle here, and Update
    // needs it to hold the record.
    voice = 0;
    ShowRecord(false);
    HudSound* sound = HudSoundOf(*world);
    if (world->gameSettings.keepStageMusic == 0 && e.soundPath != "NULL" && sound != nullptr) {
        eventSound = sound->OpenStream(e.soundPath.c_str());
        sound->PlayStream(eventSound, 1, 1, 0);
    }
    // Play can also be called without Begin, so the world is held again here.
    HoldWorld();
    // The camera panel folds away while the scene plays.
    if (auto* panel = dynamic_cast<CameraPanel*>(world->GetObject(world->cameraPanel));
        panel != nullptr && panelHidden == 0) {
        panel->Close(0);
        // Close only leaves a request for the panel's own Update. panelHidden remembers it, so
        // that the panel is opened again once and not in every frame of the closing wait.
        panelHidden = 1;
    }
    return 1;
}

// Only sets a flag for Update. A skip asked for during the start delay stays set and ends the
// scene in the same Update that starts it.
void BattleDemo::RequestSkip() {
    if (loaded == 1) skipRequested = 1;
}

void BattleDemo::PlaceObjects() {
    CGMan* man = world->cgman;
    if (man == nullptr) return;
    // The windows and the face are pictures in the manager's base coordinates, which it
    // stretches with the back buffer: they stand on the band's edge as it is there. The text
    // lines are anchored (unstretched, client pixels): their line stands on the band's edge as
    // the back buffer has it.
    const std::pair<void*, std::pair<float, float>> placed[] = {
        {windowA, {windowAX, windowAY}}, {windowB, {windowBX, windowBY}}, {face, {faceX, faceY}}};
    for (const auto& [object, at] : placed) {
        if (Present(object)) {
            man->Move(object, static_cast<long>(at.first), static_cast<long>(bandTop + at.second), 0);
        }
    }
    // With bandTop 59 and scaleY 1.5 the base is 88, the fraction being cut off, and the lines
    // stand at 106, 121, 136 and 151.
    const long base = static_cast<long>(scaleY * bandTop);
    const long offsets[4] = {18, 33, 48, 63};
    for (int k = 0; k < 4; ++k) {
        if (Present(lineTexts[k])) man->Move(lineTexts[k], 110, base + offsets[k], 0);
    }
}

void BattleDemo::Update(float dt) {
    if (loaded == 0) {
        SlgActor::Update(dt);
        return;
    }
    // Runs outside a scene too, since the bands open only after the opening scene has ended.
    // demoPending is copied before pending is cleared below, so the world still sees 1 in the
    // frame in which Play runs.
    StepBands();
    world->demoPending = pending;
    if (pending != 0) {
        timer += dt;
        if (timer > kStartDelay) {
            Play(pendingEvent);
            pending = 0;
        }
    }
    if (currentEvent != -1) {
        timer += dt;
        HudSound* sound = HudSoundOf(*world);
        const DemoRecord* shown = Record(recordIndex);
        const float hold = shown != nullptr ? shown->holdTime : 0.0f;
        // The record stays while its voice plays, then half a second more.
        if (sound != nullptr && voice != 0 && sound->IsPlaying(voice) >= 0 && timer > hold) {
            // The voice is looked at only when the timer passes the hold time, so it is waited for
            // in steps of half a second. With a hold of 3.0 s and a voice that ends at 4.2 s, the
            // timer is set back at 3.0, 3.5 and 4.0, and the next record comes at 4.5.
            timer = hold - 0.5f;
        }
        PlaceObjects();
        if (timer > hold || skipRequested != 0) {
            // The index never passes the end of the list.
            const auto count = static_cast<uint32_t>(tables.events[currentEvent].records.size());
            if (recordIndex < count) recordIndex += 1;
            SearchRecord();
            if (recordIndex >= tables.events[currentEvent].records.size() || skipRequested != 0) {
                if (auto* panel = dynamic_cast<CameraPanel*>(world->GetObject(world->cameraPanel));
                    panel != nullptr && world->playerUnitId == -1 && panelHidden == 1) {
                    panel->Open(0);
                    panelHidden = 0;
                }
                // The timer runs on after the last record, so eventTime counts from that record's
                // start. Without a voice, a hold of 3.0 and an event time of 5.0 leave two more
                // seconds; an event time of 2.0 ends the scene as soon as the hold is over.
                if (timer > tables.events[currentEvent].eventTime || skipRequested != 0) {
                    EndScene();
                } else if (fadeOutPending == 1 && world->cgman != nullptr) {
                    // Cleared so that the fade is set once; the wait can pass through here in many
                    // frames.
                    fadeOutPending = 0;
                    for (void* object : {windowA, windowB, face, lineTexts[0], lineTexts[1],
                                         lineTexts[2], lineTexts[3]}) {
                        if (Present(object) && world->cgman->IsShow(object) != 0) {
                            world->cgman->SetEffect(object, GOBJ_EFFECT_FADEOUT, 100, 0, 0);
                        }
                    }
                }
            } else {
                ShowRecord(true);
            }
        }
        if (timer > 0.1f) {
            if (world->activeCamera != nullptr) world->activeCamera->userMoved = 0;
            world->cameraSmoothing = 1;
        }
    }
    SlgActor::Update(dt);
}

// The sounds come first because Record needs currentEvent, which is set to -1 further down.
void BattleDemo::EndScene() {
    const int32_t event = currentEvent;
    HudSound* sound = HudSoundOf(*world);
    if (sound != nullptr && voice != 0 && sound->IsPlaying(voice) >= 0) {
        sound->Stop(voice, 1, event == 0 ? 3000 : 1500);
    }
    if (world->gameSettings.keepStageMusic == 0 && sound != nullptr && eventSound != 0 &&
        sound->IsPlaying(eventSound) != kHudSoundBadHandle) {
        // Past the end of the list the last record's hold time applies.
        const auto& records = tables.events[event].records;
        const DemoRecord* r = Record(recordIndex);
        if (r == nullptr && !records.empty()) r = &records.back();
        const float hold = r != nullptr ? r->holdTime : 0.0f;
        // The fade takes 70 percent of the hold time: 4.0 s gives 2800 ms. On a skip the index has
        // already moved on, so the record after the shown one supplies the time, if there is one.
        sound->Stop(eventSound, 1, static_cast<uint32_t>(700.0f * hold));
    }
    if (event == 0) {
        ReleaseBattle();
    } else {
        // After an end scene the bands stay closed too, because only ReleaseBattle reverses
        // bandSpeed.
        world->demoRunning = 0;
        world->inputSuspend = 1;
        world->battleHeld = 1;
    }
    timer = 0.0f;
    recordIndex = 0;
    currentEvent = -1;
    if (world->activeCamera != nullptr) world->activeCamera->trackChanged = 0;
    world->cameraSmoothing = 1;
    fadeOutPending = 0;
    if (CGMan* man = world->cgman; man != nullptr) {
        for (void* object : {windowA, windowB, face, lineTexts[0], lineTexts[1], lineTexts[2],
                             lineTexts[3]}) {
            // Windows and lines are only hidden, as the next scene uses them again. The face is
            // closed, as each record opens its own.
            if (Present(object)) man->Show(object, 0);
        }
        if (Present(face)) man->CloseGObj(face);
    }
    face = nullptr;
}

// What the end of the opening scene does: stage music, radar, command unit, units back to
// their orders, and the battle given to the player.
void BattleDemo::ReleaseBattle() {
    HudSound* sound = HudSoundOf(*world);
    const char* music = world->stage.stageBgmName;
    // A stage that was never loaded has no music name at all; the loader writes "NULL".
    if (world->gameSettings.keepStageMusic == 0 && sound != nullptr && music[0] != '\0' &&
        std::string(music) != "NULL") {
        world->bgmHandle = sound->OpenStream(music);
        if (world->stage.musicFlag == 0) sound->PlayStream(world->bgmHandle, 1, 1, 0);
    }
    (void)world->ToggleRadar();
    world->SetCommandUnit(world->selectedUnit.index, world->selectedUnit.serial);
    ForEachDemoUnit(*world, [](SlgUnit& unit) {
        unit.Resume();
        unit.StartInitialOrder();
    });
    if (world->playerUnitId != -1) {
        if (SlgUnit* player = world->FindUnitById(static_cast<uint32_t>(world->playerUnitId), true);
            player != nullptr) {
            player->levelTarget = 1.0f;
        }
    }
    world->demoRunning = 0;
    world->inputSuspend = 0;
    world->battleHeld = 0;
    bandSpeed = -kBandRate;
}

// The level is an opacity and not a height: the quads keep their full size and only the alpha
// changes. A frame of 0.05 s at full speed moves the level by 0.2, and a level of 0.5 gives an
// alpha of 127.
void BattleDemo::StepBands() {
    bandLevel += world->smoothedFrameTime * bandSpeed;
    bandLevel = bandLevel < 0.0f ? 0.0f : bandLevel > 1.0f ? 1.0f : bandLevel;
    CGMan* man = world->cgman;
    if (man == nullptr || !Present(bands)) return;
    if (bandLevel > 0.0f) {
        if (tagVSprite* v = man->LockPrimeVertex(bands, 1, 0); v != nullptr) {
            const float w = screenBaseWidth, h = screenBaseHeight;
            const float quads[2][4] = {{0, 0, w, bandTop}, {0, bandBottom, w, h}};
            int n = 0;
            for (const auto& q : quads) {
                // Two triangles with the same winding: top left, top right, bottom left, then top
                // right, bottom right, bottom left. Two quads of six corners fill exactly the 12
                // vertices that LoadTables asked for.
                const float corners[6][2] = {{q[0], q[1]}, {q[2], q[1]}, {q[0], q[3]},
                                             {q[2], q[1]}, {q[2], q[3]}, {q[0], q[3]}};
                for (const auto& c : corners) {
                    v[n++] = tagVSprite{c[0], c[1], 0.0f, 1.0f, 0xFFFFFF00, 0, 0.0f, 0.0f};
                }
            }
            man->LockPrimeVertex(bands, 0, 0);
        }
        man->SetDiffuseColor(bands, static_cast<uint32_t>(bandLevel * 255.0f) << 24);
        man->Show(bands, 1);
    } else {
        man->Show(bands, 0);
    }
}

// The handles are nulled so that a second call closes nothing twice, and with loaded at 0 Begin
// and Play refuse while Update does only the base actor's work.
void BattleDemo::Release() {
    if (HudSound* sound = HudSoundOf(*world); sound != nullptr && eventSound != 0) {
        sound->Stop(eventSound, 0, 0);
    }
    eventSound = 0;
    if (CGMan* man = world->cgman; man != nullptr) {
        for (void* object : {windowA, windowB, face, bands, lineTexts[0], lineTexts[1],
                             lineTexts[2], lineTexts[3]}) {
            if (Present(object)) man->CloseGObj(object);
        }
    }
    windowA = windowB = face = bands = nullptr;
    lineTexts = {};
    tables = DemoTables{};
    loaded = 0;
}

}  // namespace kivo::game

/*
 * Runs the map screen from start-up to hand-over. Init builds the picture manager, fonts, model
 * and widgets; after that Update is the steady path, ending a menu or history pause, advancing the
 * model, choosing what the prompt and pop-up describe, and moving the pictures on. Buttons, keys
 * and the wheel lead to a few actions that share flags_: while a state flag is set, hovering, the
 * menu, the history and event starts are held back. A picked room only starts the fade-out, and
 * the adventure task is requested by a later Update, when the tested pictures have gone.
 */
#include "game/screens/MapScene.h"

#include <cmath>

#include "engine/graphics2d/buttonset/IRat.h"
#include "game/screens/ScreenCommon.h"
#include "game/script/SaveSlots.h"

namespace kivo::game {

namespace {

constexpr uint32_t kEnableEffect = 0x9473E384;
constexpr uint32_t kMissingTable = 0xF1FFFFFF;
constexpr uint32_t kAdvTask = 1, kHistoryTask = 11, kMenuTask = 13;
constexpr uint32_t kMenuChoices = 7;  // save, load and configuration
constexpr long kMenuButton = 140, kSkipButton = 142, kAutoButton = 143, kHistoryButton = 144;
constexpr long kFirstFloor = 150, kLastFloor = 153;
constexpr int kEscape = 27, kPageUp = 33, kKeyA = 65, kKeyS = 83;

// A picture that was never opened is null and counts as not showing, so it cannot hold up AllGone.
bool Showing(const CGMan& gman, void* picture) { return picture && gman.IsShow(picture); }

}  // namespace

// Members go in reverse order of declaration, the same order as the resets in Init: the model and
// widgets, which were given the manager, go before gman_, and holder_ goes last. Reordering the
// members in the header would change this.
MapScene::~MapScene() = default;

// With the effect setting at 0 each fade gets a length of 0 ms, so callers need no separate path
// without effects.
unsigned long MapScene::FadeTime(unsigned long ms) const {
    return frame_->GetCore().GetSetting(kEnableEffect) != 0 ? ms : 0;
}

uint32_t MapScene::Init(TaskEntry& entry) {
    entry_ = &entry;
    // The state becomes kTaskRunning only on the two successful returns, so an early error return
    // leaves it at kTaskInit.
    entry.request.state = kTaskInit;
    // A failed start runs Init again: begin from nothing, releasing in the scene's order.
    music_.reset();
    popup_.reset();
    prompt_.reset();
    console_.reset();
    model_.reset();
    time_.reset();
    place_.reset();
    background_.reset();
    fonts_.reset();
    gman_.reset();
    flags_ = 0;
    leaveRequested_ = false;
    focusedId_ = -1;
    // Replaced only after model_ is gone, because the model was built with a pointer to the
    // previous holder.
    holder_ = std::make_unique<PlayStateHolder>(frame_);
    gman_ = MakeManager(*frame_);
    if (!gman_) return kNoInterface;

    CIdxRead& base = frame_->GetBaseTbl();
    if (!base.OpenSection(DepthSection(*frame_))) return kMissingEntry;
    const char* mapName = base.GetStrFromKey("MAP");
    const char* advName = base.GetStrFromKey("ADV");
    const std::string folder = frame_->GetDataFolder();
    CIdxRead mapTable, advTable;
    if (!mapName || !advName || !mapTable.Open((folder + mapName).c_str()) ||
        !advTable.Open((folder + advName).c_str()))
        return kMissingTable;
    // PATH is optional: without it the pictures are looked for directly in the data folder.
    std::string pictures = folder;
    if (mapTable.OpenSection("MAP"))
        if (const char* path = mapTable.GetStrFromKey("PATH")) pictures += path;

    fonts_ = std::make_unique<FontHandle>(gman_.get());
    CIdxRead& config = frame_->GetConfigFile();
    const char* face = config.OpenSection("CONFIG") ? config.GetStrFromKey("ADV_FONT") : nullptr;
    if (const uint32_t error = (*fonts_)->Load(advTable, face)) return error;
    fonts_->Select(0);

    PlayData& data = holder_->GetPlayData();
    // Header word 4 carries the floor across tasks: it is read here and written back by
    // StartEvent, OpenMenu and QuickSaveHere.
    const auto floor = static_cast<int32_t>(data.header[4]);
    const unsigned long t = FadeTime(200);
    model_ = std::make_unique<MapModel>(frame_, holder_.get(), folder, mapTable, gman_.get());
    model_->SelectFloor(floor);
    model_->FadeIcons(true, t);
    // The floor set can be absent, as SelectFloor may have refused the id, hence the null test
    // here and at the other uses of FloorRat.
    if (IRat* rat = model_->FloorRat()) {
        rat->SetPos(0);
        rat->Play();
    }
    // Returns before any widget exists. From then on a null background_ tells Update and the input
    // handlers that there is no screen to work on, and kLeaving stops the wheel, which does not
    // test background_, from opening the history.
    if (model_->EventCount() == 0) {
        RequestTask(kAdvTask, kReplaceStack, static_cast<uint32_t>(model_->EmptyScenario()));
        flags_ |= kLeaving;
        entry.request.state = kTaskRunning;
        return 0;
    }

    background_ = std::make_unique<MapBackground>(pictures, mapTable, gman_.get());
    background_->Fade(true, t);
    place_ = std::make_unique<PlaceWindow>(folder, *frame_, gman_.get());
    place_->SetFloor(floor);
    place_->FadeWindow(true, t);
    place_->FadeName(true, 2 * t);
    time_ = std::make_unique<TimeWindow>(pictures, mapTable, gman_.get());
    time_->SetTime(data.stateWords[0], data.stateWords[1]);
    time_->SetShown(true, t);
    console_ = std::make_unique<MapConsole>(pictures, mapTable, gman_.get());
    console_->Select(floor);
    console_->Open();
    prompt_ = std::make_unique<PromptWindow>(*frame_, folder, advTable, gman_.get(), fonts_.get());
    prompt_->MarkAuto(holder_->GetExtraWords().autoMode != 0);
    prompt_->MarkSkip(holder_->GetExtraWords().skipMode != 0);
    prompt_->SetShown(true);
    popup_ = std::make_unique<RoomPopup>(pictures, model_->Layout().popups, gman_.get());
    popup_->SetShown(true);
    music_ = std::make_unique<MapMusic>(folder, *frame_);
    music_->Play(model_->Music());

    currentFloor_ = floor;
    entry.request.state = kTaskRunning;
    return 0;
}

void MapScene::RequestTask(uint32_t id, uint32_t mode, uint32_t param) {
    holder_->Commit();
    frame_->RequestTask(TaskRequest{id, mode, kTaskInit, param});
}

// Covers the floor, console and prompt sets together; sets that do not exist are passed over.
void MapScene::LockSets(bool on) {
    for (IRat* rat : {model_ ? model_->FloorRat() : nullptr, console_ ? console_->Rat() : nullptr,
                      prompt_ ? prompt_->Rat() : nullptr})
        if (rat) rat->LockInput(on ? 1 : 0);
}

// Reached from Update when kMenuOpen is still set, which is taken to mean that the menu is over.
// The track is started again only if nothing is playing, so music that ran on is not restarted.
void MapScene::Resume() {
    LockSets(false);
    flags_ &= ~kMenuOpen;
    if (music_ && music_->Current() != -1 && !frame_->GetBgm().IsPlaying())
        music_->Play(music_->Current());
}

// A floor set that does not exist counts as gone.
bool MapScene::AllGone() const {
    const CGMan& g = *gman_;
    IRat* floorSet = model_->FloorRat();
    return !Showing(g, background_->Picture()) && !Showing(g, place_->Window()) &&
           !Showing(g, place_->NamePicture()) && !Showing(g, time_->Base()) &&
           !(floorSet && floorSet->IsShow()) && !Showing(g, console_->Set()) &&
           !Showing(g, prompt_->Set()) && !Showing(g, popup_->Picture());
}

// At most one of the three flag branches runs per call. The model goes before the hover code,
// since it may open a new floor set whose focus is then read, and the manager moves all pictures
// on last by the same time step.
void MapScene::Update(float seconds) {
    if (!gman_ || !model_) return;
    const unsigned long ms = FrameMs(seconds);
    const bool widgets = background_ != nullptr;
    if (flags_ & kMenuOpen) {
        Resume();
    } else if (flags_ & kHistoryOpen) {
        LockSets(false);
        flags_ &= ~kHistoryOpen;
    } else if ((flags_ & kLeaving) && widgets && !leaveRequested_ && AllGone()) {
        // The adventure task replaces the whole stack; ask once.
        leaveRequested_ = true;
        RequestTask(kAdvTask, kReplaceStack, static_cast<uint32_t>(scenario_));
    }
    model_->Update(ms);
    // A focused room wins over a focused console button. With neither, the current floor is used,
    // so the prompt falls back to that floor's lines.
    if (!(flags_ & kStateFlags) && widgets) {
        IRat* floorSet = model_->FloorRat();
        const long room = floorSet ? floorSet->GetFocus() : IRat::INVALID_BTNID;
        if (room != IRat::INVALID_BTNID) {
            HoverRoom(static_cast<int32_t>(room));
        } else {
            long id = console_->Rat() ? console_->Rat()->GetFocus() : IRat::INVALID_BTNID;
            if (id == IRat::INVALID_BTNID) id = currentFloor_;
            if (id != IRat::INVALID_BTNID) HoverFloor(static_cast<int32_t>(id));
        }
    }
    gman_->UpdateObjects(ms);
}

// Rooms and floors share focusedId_, so the prompt is set once per change of focus and not on each
// frame.
void MapScene::HoverRoom(int32_t room) {
    if (room == focusedId_) return;
    focusedId_ = room;
    if (const MapEvent* e = model_->FindEvent(room))
        prompt_->SetPrompt(e->speaker, e->face, e->lines);
    else
        prompt_->SetPrompt(0, 0, {});  // a room without an event has nothing to say
    popup_->Show(room);
}

// A floor id that is not in the layout gives an empty prompt.
void MapScene::HoverFloor(int32_t floor) {
    if (floor == focusedId_) return;
    focusedId_ = floor;
    std::vector<std::string> lines;
    for (const MapFloor& f : model_->Layout().floors)
        if (f.id == floor) lines = f.lines;
    prompt_->SetPrompt(0, 0, lines);
    popup_->Clear();
}

void MapScene::OnButton(UINT message, long id) {
    if (message != kButtonPressed || !background_) return;
    switch (id) {
        case kMenuButton: OpenMenu(); return;
        case kSkipButton: ToggleSkip(); return;
        case kAutoButton: ToggleAuto(); return;
        case kHistoryButton: OpenHistory(); return;
        default: break;
    }
    // The ids share one number space: 151 selects a floor, while 30 is tried as a room.
    if (id >= kFirstFloor && id <= kLastFloor)
        SelectFloor(static_cast<int32_t>(id));
    else
        StartEvent(static_cast<int32_t>(id));
}

void MapScene::OnKey(int key) {
    if (!background_) return;
    switch (key) {
        case kEscape: OpenMenu(); break;
        case kPageUp: OpenHistory(); break;
        case kKeyA: ToggleAuto(); break;
        case kKeyS: ToggleSkip(); break;
        case kF9:
            if (!(flags_ & kLeaving)) QuickLoad(*frame_, kQuickSaveSlot, "Quick Load.");
            break;
        case kF10: QuickSaveHere(); break;
        default: break;
    }
}

void MapScene::OnWheel(short delta) {
    // A delta of 0 counts as upwards; only a negative one does nothing.
    if (delta >= 0) OpenHistory();
}

// The model is asked last because its call already changes the floor. Console, place name and
// currentFloor_ follow only on true, so all four stay in step.
void MapScene::SelectFloor(int32_t id) {
    // While the old floor's set is still closing the model refuses, and so does the screen.
    if (!background_ || (flags_ & kLeaving) || !model_->SelectFloor(id)) return;
    console_->Select(id);
    place_->SetFloor(id);
    currentFloor_ = id;
}

void MapScene::StartEvent(int32_t room) {
    // Only a lit room starts anything; other ids (and a second pick) are ignored.
    const MapEvent* e = background_ ? model_->FindEvent(room) : nullptr;
    if (!e || (flags_ & kStateFlags)) return;
    scenario_ = e->scenario;
    uint32_t* header = holder_->GetPlayData().header;
    // The old floor must be moved before word 4 is overwritten: entering with 151 and picking a
    // room on 153 leaves 151 in word 5 and 153 in word 4.
    header[5] = header[4];
    header[4] = static_cast<uint32_t>(currentFloor_);
    // Setting the variable is what makes a ONCE event fail its test in MapTables.cpp next time.
    // The returned object belongs to the caller.
    if (ScriptVariable* done = holder_->GetVariable(e->doneVariable)) {
        done->Set(1);
        delete done;
    }
    const unsigned long t = FadeTime(200);
    if (background_->Shown()) background_->Fade(false, t);
    if (place_->Shown()) {
        place_->FadeWindow(false, t);
        place_->FadeName(false, t / 2);
    }
    time_->SetShown(false, t);
    model_->FadeIcons(false, t);
    if (IRat* rat = model_->FloorRat()) {
        // Init plays the set from position 0; here it goes on just past its wait position, for
        // example from 11 when that is 10. AllGone then waits for it to stop showing.
        rat->SetPos(rat->GetWaitPos() + 1);
        rat->Play();
    }
    if (console_->Shown()) console_->Close();
    prompt_->SetShown(false);
    popup_->SetShown(false);
    flags_ |= kLeaving;
}

void MapScene::OpenMenu() {
    if (flags_ & kStateFlags) return;
    flags_ |= kMenuOpen;
    LockSets(true);
    // The resume task and floor must be written before RequestTask, which commits the copy.
    holder_->GetStateRecord().resumeTask = kTaskId;
    holder_->GetPlayData().header[4] = static_cast<uint32_t>(currentFloor_);
    frame_->RequestCapture();
    RequestTask(kMenuTask, kPushTask2, kMenuChoices);
}

void MapScene::OpenHistory() {
    if (flags_ & kStateFlags) return;
    LockSets(true);
    flags_ |= kHistoryOpen;
    RequestTask(kHistoryTask, kPushTask, 0);
}

// The word is changed in place in the holder's copy and reaches the frame's state with the next
// commit, by a task request or a quick save.
void MapScene::ToggleAuto() {
    uint32_t& word = holder_->GetExtraWords().autoMode;
    word = word ? 0 : 1;
    if (prompt_) prompt_->MarkAuto(word != 0);
}

void MapScene::ToggleSkip() {
    uint32_t& word = holder_->GetExtraWords().skipMode;
    word = word ? 0 : 1;
    if (prompt_) prompt_->MarkSkip(word != 0);
}

void MapScene::QuickSaveHere() {
    if (flags_ & kLeaving) return;
    holder_->GetPlayData().header[4] = static_cast<uint32_t>(currentFloor_);
    // QuickSave gets the frame and not the holder, so the copy must be committed first. No task is
    // requested here, so RequestTask does not do it.
    holder_->Commit();
    QuickSave(*frame_, kQuickSaveSlot, entry_->request.taskId, entry_->request.param, 0,
              "Quick Save.");
}

// The manager is null before Init and after an Init that could not make one; the device calls then
// report 0.
uint32_t MapTask::ValidateDevice(IDirect3DDevice9* device) {
    CGMan* g = scene_->Manager();
    return g ? static_cast<uint32_t>(g->ValidateDevice(device)) : 0;
}

uint32_t MapTask::InvalidateDevice() {
    CGMan* g = scene_->Manager();
    return g ? static_cast<uint32_t>(g->InvalidateDevice()) : 0;
}

uint32_t MapTask::Render() {
    CGMan* g = scene_->Manager();
    return g ? static_cast<uint32_t>(g->Render()) : 0;
}

std::unique_ptr<TaskBase> MakeMapTask(GameFrame* frame) { return std::make_unique<MapTask>(frame); }

}  // namespace kivo::game

// The map screen (task 12): the floors of the ship with the rooms where something can happen now.
// The player switches floors on the console, sees who waits in the room under the cursor, opens
// the menu or the backlog, saves or loads quickly, and picks a lit room: the screen fades out and
// starts the adventure task (replacing the stack) with that room's scenario entry. With no event
// at all it starts the adventure task with the event table's ON_EMPTY entry at once.
//
// The scene works on its own copy of the play state (PlayStateHolder) and commits it before every
// task request. Window thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "game/adv/PlayStateHolder.h"
#include "game/core/FontTable.h"
#include "game/core/TaskBase.h"
#include "game/screens/MapModel.h"
#include "game/screens/MapWidgets.h"

namespace kivo::game {

class MapScene {
  public:
    static constexpr uint32_t kMenuOpen = 0x10000, kHistoryOpen = 0x20000, kLeaving = 0x40000;
    static constexpr uint32_t kStateFlags = kMenuOpen | kHistoryOpen | kLeaving;
    static constexpr uint32_t kTaskId = 12;

    explicit MapScene(GameFrame* frame) : frame_(frame) {}
    ~MapScene();

    // 0; 0xF1FF0000 without the texture section; 0xF1FFFFFF when the MAP or ADV table does not
    // open; the font table's code when the fonts fail.
    uint32_t Init(TaskEntry& entry);
    void Update(float seconds);
    void OnKey(int key);
    void OnWheel(short delta);
    void OnButton(UINT message, long id);

    void RequestTask(uint32_t id, uint32_t mode, uint32_t param);
    void SelectFloor(int32_t id);
    void StartEvent(int32_t room);
    void OpenMenu();
    void OpenHistory();
    void ToggleAuto();
    void ToggleSkip();
    void QuickSaveHere();

    CGMan* Manager() const { return gman_.get(); }
    MapModel* Model() const { return model_.get(); }
    MapBackground* Background() const { return background_.get(); }
    PlaceWindow* Place() const { return place_.get(); }
    TimeWindow* Time() const { return time_.get(); }
    MapConsole* Console() const { return console_.get(); }
    PromptWindow* Prompt() const { return prompt_.get(); }
    RoomPopup* Popup() const { return popup_.get(); }
    MapMusic* Music() const { return music_.get(); }
    PlayStateHolder* Holder() const { return holder_.get(); }
    uint32_t Flags() const { return flags_; }
    int32_t CurrentFloor() const { return currentFloor_; }
    int32_t FocusedId() const { return focusedId_; }
    int32_t Scenario() const { return scenario_; }

  private:
    unsigned long FadeTime(unsigned long ms) const;
    void LockSets(bool on);
    void Resume();
    bool AllGone() const;
    void HoverRoom(int32_t room);
    void HoverFloor(int32_t floor);

    GameFrame* frame_;
    TaskEntry* entry_ = nullptr;
    std::unique_ptr<PlayStateHolder> holder_;
    std::unique_ptr<CGMan> gman_;
    std::unique_ptr<FontHandle> fonts_;
    std::unique_ptr<MapBackground> background_;
    std::unique_ptr<PlaceWindow> place_;
    std::unique_ptr<TimeWindow> time_;
    std::unique_ptr<MapModel> model_;
    std::unique_ptr<MapConsole> console_;
    std::unique_ptr<PromptWindow> prompt_;
    std::unique_ptr<RoomPopup> popup_;
    std::unique_ptr<MapMusic> music_;
    int32_t currentFloor_ = -1;
    int32_t focusedId_ = -1;
    int32_t scenario_ = 0;
    uint32_t flags_ = 0;
    bool leaveRequested_ = false;
};

class MapTask : public TaskBase {
  public:
    explicit MapTask(GameFrame* frame) : TaskBase(frame), scene_(std::make_unique<MapScene>(frame)) {}

    uint32_t Init(TaskEntry& entry) override { return scene_->Init(entry); }
    uint32_t ValidateDevice(IDirect3DDevice9* device) override;
    uint32_t InvalidateDevice() override;
    uint32_t Render() override;
    uint32_t Update(float seconds) override {
        scene_->Update(seconds);
        return 0;
    }
    void OnKeyDown(int key, LPARAM) override { scene_->OnKey(key); }
    void OnMouseWheel(UINT, short delta, POINT) override { scene_->OnWheel(delta); }
    void OnUser(UINT msg, WPARAM wParam, LPARAM) override {
        scene_->OnButton(msg, static_cast<long>(wParam));
    }

    MapScene& Scene() { return *scene_; }

  private:
    std::unique_ptr<MapScene> scene_;
};

std::unique_ptr<TaskBase> MakeMapTask(GameFrame* frame);

}  // namespace kivo::game

// The data side of the map screen on the 2D library: the floors of the current chapter's map,
// the events offered now (MapTables.h) and the pictures that show them: the button set of the
// selected floor, whose lit (locked) buttons are the rooms with an event, and the character
// icons placed on those rooms.
//
// The chapter (header word 0), route (header word 1), time of day (state word 1), heroines and
// variables come from the holder's copy of the play state. The event table is
// "TBI_<route>_<chapter 2 digits>.TBL" in the folder named by BASE/TBI of the base table; when
// it is missing or unreadable there are no events, music 0 and ON_EMPTY 0.
//
// The model owns every picture it opens (icons, icon copies, the floor set) and closes them
// when it goes; gman and holder must outlive it. Window thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/base/table/IdxRead.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "game/screens/MapTables.h"
#include "game/screens/ScreenCommon.h"

namespace kivo::game {

class PlayStateHolder;

constexpr uint32_t kMapDrawFailed = 0xF1FFFFFF;

class MapModel {
  public:
    // mapTable: the opened MAP table; folder: the program folder.
    MapModel(GameFrame* frame, PlayStateHolder* holder, const std::string& folder,
             const CIdxRead& mapTable, CGMan* gman);
    ~MapModel();
    MapModel(const MapModel&) = delete;
    MapModel& operator=(const MapModel&) = delete;

    // True when the floor is (or becomes) the selected one. False while the old set is still
    // closing, for an unknown floor, or when the floor's picture does not open.
    bool SelectFloor(int32_t id);
    // Opens the new floor's set once the old one has finished closing.
    void Update(unsigned long ms);

    // Throw std::out_of_range "floor_id is not available." / "room_id is not available.".
    const MapFloor& GetFloor(int32_t id) const;
    const MapEvent& GetEvent(int32_t room) const;
    // Null for a room without an event.
    const MapEvent* FindEvent(int32_t room) const;
    size_t EventCount() const { return events_.byRoom.size(); }
    // The current floor's picture name; empty before a floor is selected.
    std::string FloorPicture() const;
    // Fade-in (on) or fade-out of every icon copy on screen.
    void FadeIcons(bool on, unsigned long ms);

    IRat* FloorRat() const { return floorRat_.get(); }
    void* FloorSet() const { return floorSet_; }
    int32_t CurrentFloor() const { return currentFloor_; }
    bool Changing() const { return changing_; }
    int32_t Music() const { return events_.music; }
    int32_t EmptyScenario() const { return events_.emptyScenario; }
    const std::string& PicturePath() const { return picturePath_; }
    const MapLayout& Layout() const { return layout_; }
    const std::vector<void*>& ShownIcons() const { return shownIcons_; }

    // Places the icons of the states on the room: 0, or kMapDrawFailed when the room has no
    // point list for that many icons or a picture is missing (icons drawn so far stay).
    uint32_t DrawIcons(int32_t room, const std::vector<int8_t>& states);

  private:
    bool OpenFloorSet();
    void CloseFloorSet();
    void CloseIcons();
    void MarkRooms();

    GameFrame* frame_;
    PlayStateHolder* holder_;
    CGMan* gman_;
    std::string picturePath_;
    MapLayout layout_;
    MapEvents events_;
    std::map<uint32_t, void*> iconPictures_;  // IconKey -> hidden picture
    std::vector<void*> shownIcons_;
    void* floorSet_ = nullptr;
    RatPtr floorRat_;
    int32_t currentFloor_ = -1;
    bool changing_ = false;
};

}  // namespace kivo::game

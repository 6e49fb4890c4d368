/*
 * Holds the state of the map: the floors and icon positions from the map table, the events by
 * room, the button set of the current floor and the icons shown on it. The constructor reads the
 * tables and loads the icon pictures as hidden originals. SelectFloor opens a floor or starts the
 * change to another, and Update completes that change once the old set has vanished. Opening a set
 * also marks its rooms and places copies of the icons.
 */
#include "game/screens/MapModel.h"

#include <algorithm>
#include <stdexcept>

#include "engine/graphics2d/buttonset/IRat.h"
#include "game/adv/PlayStateHolder.h"
#include "game/screens/TableName.h"

namespace kivo::game {

namespace {

// Icon state 4 shows the common picture of character 0 in state 0.
constexpr int kCommonIconState = 4;

// The file name comes from two header words, second word first: header[1] = 1 and header[0] = 3
// give TBI_1_03.TBL. Without the base entry or a usable name, the table is passed on unopened.
MapEvents ReadEvents(GameFrame& frame, const std::string& folder, PlayStateHolder& holder) {
    const uint32_t* header = holder.GetPlayData().header;
    const char* tbi = BaseEntry(frame, "BASE", "TBI");
    const auto name = FormatTableName("TBI_%01d_%02d.TBL", {static_cast<int>(header[1]),
                                                             static_cast<int>(header[0])});
    CIdxRead table;
    if (tbi && name) table.Open((folder + tbi + *name).c_str());
    return ReadMapEvents(table, MapConditions{&holder, holder.GetStateWords()[1],
                                              &holder.GetHeroineParams()});
}

}  // namespace

// An icon picture that cannot be opened is left out of iconPictures_, and DrawIcons fails later
// when it looks for that key. The manager is borrowed, and must outlive the model because the
// destructor closes pictures through it.
MapModel::MapModel(GameFrame* frame, PlayStateHolder* holder, const std::string& folder,
                   const CIdxRead& mapTable, CGMan* gman)
    : frame_(frame), holder_(holder), gman_(gman) {
    layout_ = ReadMapLayout(mapTable, static_cast<int>(holder->GetPlayData().header[0]));
    picturePath_ = folder + layout_.picturePath;
    for (const auto& [key, name] : layout_.iconNames)
        if (void* picture = gman_->OpenGObj((picturePath_ + name).c_str(), 0))
            iconPictures_[key] = picture;
    events_ = ReadEvents(*frame_, folder, *holder_);
}

MapModel::~MapModel() {
    CloseIcons();
    CloseFloorSet();
    for (const auto& [key, picture] : iconPictures_) gman_->CloseGObj(picture);
}

// A binary search, which relies on layout_.floors being sorted by ascending id. With ids 1, 3 and
// 5, asking for 4 lands on 5, and the second test turns that into the exception.
const MapFloor& MapModel::GetFloor(int32_t id) const {
    const auto it = std::lower_bound(layout_.floors.begin(), layout_.floors.end(), id,
                                     [](const MapFloor& f, int32_t v) { return f.id < v; });
    if (it == layout_.floors.end() || it->id != id)
        throw std::out_of_range("floor_id is not available.");
    return *it;
}

const MapEvent* MapModel::FindEvent(int32_t room) const {
    const auto it = events_.byRoom.find(room);
    return it == events_.byRoom.end() ? nullptr : &it->second;
}

const MapEvent& MapModel::GetEvent(int32_t room) const {
    const MapEvent* e = FindEvent(room);
    if (!e) throw std::out_of_range("room_id is not available.");
    return *e;
}

std::string MapModel::FloorPicture() const {
    return currentFloor_ == -1 ? std::string() : GetFloor(currentFloor_).picture;
}

// The current floor answers true even during a change, while another floor is refused until the
// change is over. Unknown ids are turned away before currentFloor_ is set, so the GetFloor call in
// OpenFloorSet does not throw. The icons go at once, ahead of the old set.
bool MapModel::SelectFloor(int32_t id) {
    if (id == currentFloor_) return true;
    if (changing_) return false;
    const bool known = std::any_of(layout_.floors.begin(), layout_.floors.end(),
                                   [id](const MapFloor& f) { return f.id == id; });
    if (!known) return false;
    currentFloor_ = id;
    CloseIcons();
    if (!floorRat_) return OpenFloorSet();
    // The old set plays its closing part; Update opens the new one when it has gone.
    floorRat_->SetPos(floorRat_->GetWaitPos() + 1);
    floorRat_->Play();
    changing_ = true;
    return true;
}

// changing_ is cleared even if the new set fails to open, so the open is not repeated on each
// update and another floor can be selected.
void MapModel::Update(unsigned long) {
    if (!changing_ || (floorRat_ && floorRat_->IsShow())) return;
    CloseFloorSet();
    OpenFloorSet();
    changing_ = false;
}

// Uses currentFloor_, which must be set first. A picture without a button set interface is closed
// again, so floorSet_ and floorRat_ are either both set or both null afterwards.
bool MapModel::OpenFloorSet() {
    floorSet_ = gman_->OpenGObj((picturePath_ + GetFloor(currentFloor_).picture).c_str(), 1);
    if (!floorSet_) return false;
    floorRat_.reset(gman_->GetRatInterface(floorSet_));
    if (!floorRat_) {
        CloseFloorSet();
        return false;
    }
    MarkRooms();
    return true;
}

// The interface is released before the object it was obtained from.
void MapModel::CloseFloorSet() {
    floorRat_.reset();
    if (floorSet_) gman_->CloseGObj(floorSet_);
    floorSet_ = nullptr;
}

void MapModel::CloseIcons() {
    for (void* copy : shownIcons_) gman_->CloseGObj(copy);
    shownIcons_.clear();
}

// Button ids double as room ids, and buttons without an event are passed over. A room whose icons
// cannot be drawn does not stop the others.
void MapModel::MarkRooms() {
    for (unsigned i = 0;; ++i) {
        const long id = floorRat_->EnumButtonID(i);
        if (id == IRat::INVALID_BTNID) break;
        const MapEvent* e = FindEvent(static_cast<int32_t>(id));
        if (!e) continue;
        floorRat_->LockButton(id, 1);
        DrawIcons(e->room, e->icons);
    }
}

// The index in states is the character, and the number of positive states picks the position list.
// For {0, 2, 4} that is the room's list for two icons: character 1 in state 2 takes the first
// point, and character 2, in state 4, takes the second with the common picture. On a failure,
// icons already placed stay until CloseIcons.
uint32_t MapModel::DrawIcons(int32_t room, const std::vector<int8_t>& states) {
    const int count = static_cast<int>(std::count_if(states.begin(), states.end(),
                                                     [](int8_t s) { return s > 0; }));
    const auto points = layout_.positions.find(PositionKey(room, count));
    if (points == layout_.positions.end()) return kMapDrawFailed;
    size_t next = 0;
    for (int character = 0; character < static_cast<int>(states.size()); ++character) {
        const int state = states[static_cast<size_t>(character)];
        if (state <= 0) continue;
        const uint32_t key = state == kCommonIconState ? 0 : IconKey(character, state);
        const auto picture = iconPictures_.find(key);
        if (picture == iconPictures_.end() || next >= points->second.size()) return kMapDrawFailed;
        void* copy = gman_->CopyGObj(picture->second, 1);
        if (!copy) return kMapDrawFailed;
        const MapPoint& p = points->second[next++];
        gman_->Move(copy, p.x, p.y, 2);
        shownIcons_.push_back(copy);
    }
    return 0;
}

// Fading out only hides the copies; they remain in shownIcons_, so they can be faded in again
// until CloseIcons closes them.
void MapModel::FadeIcons(bool on, unsigned long ms) {
    for (void* copy : shownIcons_)
        gman_->SetEffect(copy, on ? GOBJ_EFFECT_FADEIN : GOBJ_EFFECT_FADEOUT, ms, 0, 0);
}

}  // namespace kivo::game

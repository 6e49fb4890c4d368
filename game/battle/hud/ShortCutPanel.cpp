// The shortcut panel's objects, entries and rebuild of the visible rows.
#include "game/battle/hud/ShortCutPanel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/base/archive/FileAccess.h"
#include "engine/graphics2d/buttonset/IRat.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "game/battle/hud/HudPorts.h"
#include "game/battle/hud/HudUtil.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/BattleHeap.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

// Turns the units that sign in into eight rows of pictures per tab and owns their entries until
// they are destroyed. AddEntry files an entry under one of four categories; Rebuild then chooses
// the tab, recounts, clamps the scroll position, opens, restyles, hides or destroys entry
// pictures, and hands on to Refresh. Units are kept as handles and looked up again through UnitOf
// whenever they are needed. The per-frame code writes current and first directly and raises
// rebuildRequest, so the rows match those two members only after the next Rebuild.
constexpr const char* kSection = "ShortCut";

// Yields null when the table row has no path or there is no 2D manager; users of these objects
// therefore test them with Present before touching them.
void* OpenFixed(SlgWorld& world, int32_t row) {
    const char* path = HudPath(world, kSection, row);
    return path[0] != '\0' && world.cgman != nullptr ? world.cgman->OpenGObj(path, 0) : nullptr;
}

// An animated object waits at its wait position until its first appear effect.
void RewindToWait(CGMan& man, void* object) {
    // The interface obtained here has to be given back with Release, and only when one was
    // returned.
    if (IRat* rat = man.GetRatInterface(object); rat != nullptr) {
        rat->SetPos(rat->GetWaitPos());
        rat->Release();
    }
}

}  // namespace

// The high four bits of kind choose the group, and type code splits only group 4: kind 0x45 with
// type 0x1020 gives 0, with 0x1021 gives 1. A kind with its top bit set has a high digit of 8 or
// more and so gives -1, which matches no tab in Rebuild.
int32_t ShortcutCategoryOf(uint8_t kind, uint16_t typeCode) {
    switch (kind >> 4) {
        case 0x4: return typeCode <= 0x1020 ? 0 : 1;
        case 0x5: return 2;
        case 0x6: return 3;
        default: return -1;
    }
}

ShortCutPanel* ShortCutPanel::Create(SlgWorld* world) {
    ActorSpawnRecord record;
    record.lifetime = -1.0f;
    return CreateRegistered<ShortCutPanel>(world, &record);
}

ShortCutPanel::ShortCutPanel(SlgWorld* owner, ActorSpawnRecord* record)
    : SlgActor(owner, kKind, record, 1, 0) {
    if (CGMan* man = world->cgman; man != nullptr) {
        for (uint32_t r = 0; r < kRows; ++r) {
            const auto row = static_cast<int32_t>(r);
            // Path rows are grouped by tens, one per visible row: visible row 3 uses 13, 23 and
            // 33. These objects belong to the row, not to a unit, so RefreshRows sets them again
            // for whichever entry is scrolled there.
            readyMarker[r] = OpenFixed(*world, 10 + row);
            lowWarning[r] = OpenFixed(*world, 20 + row);
            readyAnim[r] = OpenFixed(*world, 30 + row);
            if (Present(readyAnim[r])) RewindToWait(*man, readyAnim[r]);
        }
        const int32_t iconRows[4] = {2, 3, 4, 8};
        for (int i = 0; i < 4; ++i) rowIconTemplates[i] = OpenFixed(*world, iconRows[i]);
        statusTemplate1 = OpenFixed(*world, 5);
        statusTemplate2 = OpenFixed(*world, 6);
        commandCursor = OpenFixed(*world, 7);
        selectedMarker = OpenFixed(*world, 9);
        for (auto [object, corner] : {std::pair{commandCursor, &commandCorner},
                                      std::pair{selectedMarker, &selectedCorner}}) {
            RECT r{};
            if (Present(object) && man->GetRect(object, &r, 0) != 0) *corner = POINT{r.left, r.top};
        }
        for (int32_t c = 0; c < 4; ++c) {
            // Ten path rows are set aside per tab: tab 2's hover picture, k = 1, is row 121.
            for (int32_t k = 0; k < 4; ++k) tabs[c][k] = OpenFixed(*world, 100 + 10 * c + k);
        }
    }
    // With no entries yet, the search for a filled tab goes once round and stops at current, so
    // this call only clears the row state and returns before Refresh.
    Rebuild(0, 0);
}

// Entries go first, each with its own copies and paths, then the objects the constructor opened.
// An object added to the constructor needs a matching close here.
ShortCutPanel::~ShortCutPanel() {
    for (auto& list : lists) {
        for (ShortCutEntry* e : list) DestroyEntry(e);
        list.clear();
    }
    if (CGMan* man = world->cgman; man != nullptr) {
        auto close = [man](void* object) {
            if (Present(object)) man->CloseGObj(object);
        };
        for (uint32_t r = 0; r < kRows; ++r) {
            close(readyMarker[r]);
            close(lowWarning[r]);
            close(readyAnim[r]);
        }
        for (void* t : rowIconTemplates) close(t);
        for (void* o : {statusTemplate1, statusTemplate2, commandCursor, selectedMarker}) close(o);
        for (auto& tab : tabs) {
            for (void* o : tab) close(o);
        }
    }
}

// The handle is resolved on each call because the unit can leave the world while its entry stays
// listed. The kind check is what makes the static_cast valid.
SlgUnit* ShortCutPanel::UnitOf(const ShortCutEntry& e) const {
    SlgObject* object = world->GetObject(e.unit);
    return object != nullptr && IsUnitKind(object->kind) ? static_cast<SlgUnit*>(object) : nullptr;
}

bool ShortCutPanel::UnitAlive(const ShortCutEntry& e) const {
    const SlgUnit* unit = UnitOf(e);
    // A life value of exactly 0 still counts as alive; only a negative one, or a kind of 128 and
    // up, does not.
    return unit != nullptr && unit->kind < 128 && !(unit->lifeValue < 0.0f);
}

void ShortCutPanel::Show(void* object, bool on) const {
    if (Present(object) && world->cgman != nullptr) world->cgman->Show(object, on ? 1 : 0);
}

// Closes just the pictures that Rebuild opens from memory images. The icon, status and gauge
// objects stay until DestroyEntry and are merely hidden. Clearing the pointers prevents a second
// close, but the caller must reset opened or open new pictures itself.
void ShortCutPanel::CloseRowObjects(ShortCutEntry& e) const {
    for (int k : {ShortCutEntry::kFrameObj, ShortCutEntry::kHoverObj, ShortCutEntry::kNamePlateObj}) {
        if (Present(e.objects[k]) && world->cgman != nullptr) world->cgman->CloseGObj(e.objects[k]);
        e.objects[k] = nullptr;
    }
}

// Releases everything the entry owns and then the entry. It does not touch the lists, so a caller
// that found the entry in one must also take its pointer out.
void ShortCutPanel::DestroyEntry(ShortCutEntry* e) const {
    for (char*& path : e->paths) {
        BattleFree(path);
        path = nullptr;
    }
    if (world->cgman != nullptr) {
        for (void*& object : e->objects) {
            if (Present(object)) world->cgman->CloseGObj(object);
            object = nullptr;
        }
    }
    delete e;
}

// Ownership passes here on every path: an entry whose unit is gone or has no category is destroyed
// at once, and the Rebuild at the end may destroy a listed one whose unit is dead. The caller must
// not use the pointer afterwards.
void ShortCutPanel::AddEntry(ShortCutEntry* entry, uint32_t iconKind) {
    if (entry == nullptr) return;
    SlgUnit* unit = UnitOf(*entry);
    if (unit == nullptr) {
        DestroyEntry(entry);
        return;
    }
    const int32_t c = ShortcutCategoryOf(unit->kind, unit->typeCode);
    if (c < 0) {
        DestroyEntry(entry);
        return;
    }
    if (CGMan* man = world->cgman; man != nullptr) {
        // The icon and status objects are copies of shared templates, so each row can be moved and
        // shown by itself. An iconKind of 4 or more leaves the entry without an icon.
        if (iconKind < 4 && Present(rowIconTemplates[iconKind])) {
            entry->objects[ShortCutEntry::kRowIcon] = man->CopyGObj(rowIconTemplates[iconKind], 0);
        }
        if (Present(statusTemplate1)) {
            entry->objects[ShortCutEntry::kStatus1] = man->CopyGObj(statusTemplate1, 0);
        }
        if (Present(statusTemplate2)) {
            entry->objects[ShortCutEntry::kStatus2] = man->CopyGObj(statusTemplate2, 0);
        }
    }
    lists[c].push_back(entry);
    liveCount[c] += 1;
    // The n-th unit of a category gets name plate 500 + n; from the 41st on all share 540.
    nameIndex[c] = std::min(nameIndex[c], kLastNamePlate);
    // nameIndex starts at 0, so the first unit gets 500 and the 41st 540; for the 42nd the index
    // 41 is cut back to 40. Removing an entry does not lower the index, so a plate number below
    // 540 is not given out twice within a category.
    const char* plate = HudPath(*world, kSection, 500 + static_cast<int32_t>(nameIndex[c]));
    BattleFree(entry->paths[6]);
    entry->paths[6] = static_cast<char*>(BattleAlloc(std::strlen(plate) + 1));
    if (entry->paths[6] != nullptr) std::memcpy(entry->paths[6], plate, std::strlen(plate) + 1);
    // Emptied first, so that a missing path or a failed load does not leave an earlier image in
    // the slot.
    entry->images[ShortCutEntry::kNamePlate] = CMem{};
    if (plate[0] != '\0') (void)LoadToCMem(plate, &entry->images[ShortCutEntry::kNamePlate]);
    nameIndex[c] += 1;
    everListed[c] = 1;
    Rebuild(0, 0);
}

void ShortCutPanel::PlaceRow(ShortCutEntry& e, uint32_t row) const {
    CGMan* man = world->cgman;
    if (man == nullptr) return;
    const POINT corner = RowCorner(row);
    const long y = corner.y;
    // Only y depends on the row: row 2 has its corner at y = 231 + 2 * 30 = 291, and its status
    // icons sit 13 lower at 304. The gauge is not among the objects moved here.
    const struct {
        int object;
        long x, y;
    } places[] = {{ShortCutEntry::kFrameObj, corner.x, y}, {ShortCutEntry::kHoverObj, corner.x, y},
                  {ShortCutEntry::kRowIcon, 43, y},    {ShortCutEntry::kNamePlateObj, 31, y},
                  {ShortCutEntry::kStatus1, 31, y + 13}, {ShortCutEntry::kStatus2, 31, y + 13}};
    for (const auto& p : places) {
        if (Present(e.objects[p.object])) man->Move(e.objects[p.object], p.x, p.y, kMoveFlags);
    }
}

void ShortCutPanel::Rebuild(int32_t stepValue, int32_t deltaValue) {
    // The sum is unsigned and masked to two bits, so stepping back wraps: current 0 with step -1
    // gives tab 3. A step of 0 counts as forward for the search below.
    int32_t t = static_cast<int32_t>((current + static_cast<uint32_t>(stepValue)) & 3);
    const int32_t d = stepValue >= 0 ? 1 : -1;
    for (int k = 0, c = t; k < 4; ++k, c = (c + d + 4) & 3) {
        uint32_t n = 0;
        for (const ShortCutEntry* e : lists[c]) n += UnitAlive(*e) || e->keep != 0 ? 1 : 0;
        liveCount[c] = n;
    }
    // An empty tab hands on to the next one with entries in the step's direction.
    if (liveCount[t] == 0) {
        // Stops at current even if that is empty too, which keeps the loop finite. From current 1
        // with step 1 and tabs 2 and 3 empty, it reaches tab 0.
        do {
            t = (t + d + 4) & 3;
        } while (liveCount[t] == 0 && static_cast<uint32_t>(t) != current);
    }

    int32_t newDelta = deltaValue;
    if (SlgUnit* s = dynamic_cast<SlgUnit*>(world->GetObject(world->selectedUnit)); s != nullptr) {
        const int32_t sc = ShortcutCategoryOf(s->kind, s->typeCode);
        auto indexOf = [&](int32_t c) -> int32_t {
            for (size_t i = 0; i < lists[c].size(); ++i) {
                if (SameObject(lists[c][i]->unit, s->handle)) return static_cast<int32_t>(i);
            }
            return -1;
        };
        if (sc == t && static_cast<uint32_t>(t) == current) {
            // Scrolls only as far as needed to show the selected unit: with first 0 and the unit
            // at index 9, first becomes 2 and the unit takes the bottom row. A preceding bar drag
            // wins over follow once, as the other branch just clears userScrolled.
            if (userScrolled == 0 && follow == 1) {
                if (const int32_t i = indexOf(t); i >= 0) {
                    if (static_cast<uint32_t>(i) < first) first = static_cast<uint32_t>(i);
                    if (static_cast<uint32_t>(i) >= first + kRows) first = static_cast<uint32_t>(i) - 7;
                }
            } else {
                userScrolled = 0;
            }
        } else if (sc == t) {
            // Arriving at the selected unit's tab starts from its index, so it lands on the top
            // row unless the clamp below pulls the list back. Other newly reached tabs start at
            // the top.
            first = 0;
            newDelta = std::max(indexOf(t), 0);
        } else if (static_cast<uint32_t>(t) != current) {
            first = 0;
            newDelta = 0;
        }
    }
    current = static_cast<uint32_t>(t);
    count = liveCount[t];
    if (count == 0) {
        visibleRows = 0;
        step = delta = 0;
        return;
    }
    // Computed signed, since a negative delta can take it below 0. With 12 counted entries, first
    // 6 and delta 3, the sum 9 is cut to 12 - 8 = 4 and eight rows show.
    int32_t f = static_cast<int32_t>(first) + newDelta;
    if (f < 0 || count <= kRows) f = 0;
    if (count > kRows) f = std::min(f, static_cast<int32_t>(count - kRows));
    first = static_cast<uint32_t>(f);
    visibleRows = std::min(kRows, count - first);

    bool removed = false;
    CGMan* man = world->cgman;
    for (uint32_t c = 0; c < 4; ++c) {
        auto& list = lists[c];
        for (size_t i = 0; i < list.size();) {
            ShortCutEntry& e = *list[i];
            const bool visible = c == current && i >= first && i < first + visibleRows;
            const bool alive = UnitAlive(e);
            bool remove = false;
            if (visible && alive) {
                // Pictures are opened when the row first comes into view and reused until it
                // leaves; opened guards against opening them again. Category 0 gets no name plate.
                if (e.opened == 0 && man != nullptr) {
                    e.objects[ShortCutEntry::kFrameObj] = man->OpenGObjFromCMem(
                        e.paths[0], e.images[ShortCutEntry::kFrame], static_cast<int>(shown));
                    e.objects[ShortCutEntry::kHoverObj] = man->OpenGObjFromCMem(
                        e.paths[1], e.images[ShortCutEntry::kHoverFrame], static_cast<int>(shown));
                    if (c != 0) {
                        e.objects[ShortCutEntry::kNamePlateObj] = man->OpenGObjFromCMem(
                            e.paths[6], e.images[ShortCutEntry::kNamePlate], static_cast<int>(shown));
                    }
                    e.opened = 1;
                }
                PlaceRow(e, static_cast<uint32_t>(i) - first);
                Show(e.objects[ShortCutEntry::kRowIcon], shown != 0);
                Show(e.objects[ShortCutEntry::kGauge], shown != 0);
                // Both warnings start hidden; RefreshRows picks the right one when this rebuild
                // ends in Refresh.
                Show(e.objects[ShortCutEntry::kStatus1], false);
                Show(e.objects[ShortCutEntry::kStatus2], false);
            } else if (visible && e.keep == 0) {
                remove = true;
            } else if (visible) {
                // Runs once per appearance. The live pictures must be closed first, because their
                // pointers are overwritten here. opened is set as well, since RefreshRows skips
                // rows without it.
                if (e.destroyedLook == 0 && man != nullptr) {
                    CloseRowObjects(e);
                    e.objects[ShortCutEntry::kFrameObj] = man->OpenGObjFromCMem(
                        e.paths[5], e.images[ShortCutEntry::kDestroyedFrame],
                        static_cast<int>(shown));
                    if (c != 0) {
                        e.objects[ShortCutEntry::kNamePlateObj] = man->OpenGObjFromCMem(
                            e.paths[6], e.images[ShortCutEntry::kNamePlate],
                            static_cast<int>(shown));
                    }
                    e.destroyedLook = 1;
                    e.opened = 1;
                }
                PlaceRow(e, static_cast<uint32_t>(i) - first);
                Show(e.objects[ShortCutEntry::kRowIcon], e.opened != 0 && shown != 0);
                for (int k : {ShortCutEntry::kStatus1, ShortCutEntry::kStatus2,
                              ShortCutEntry::kGauge}) {
                    Show(e.objects[k], false);
                }
            } else if (UnitOf(e) == nullptr && e.keep == 0) {
                remove = true;
            } else if ((e.keep != 0 && e.destroyedLook != 0) || (e.opened != 0 && alive)) {
                // A row that left the view gives its pictures back. Clearing both flags makes the
                // next appearance open them afresh, including the destroyed look of a kept entry.
                CloseRowObjects(e);
                for (int k : {ShortCutEntry::kRowIcon, ShortCutEntry::kStatus1,
                              ShortCutEntry::kStatus2, ShortCutEntry::kGauge}) {
                    Show(e.objects[k], false);
                }
                e.opened = e.destroyedLook = 0;
            }
            if (remove) {
                // From here on e refers to freed memory. The index is not advanced because erase
                // moves the next entry into slot i.
                DestroyEntry(list[i]);
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                removed = true;
                continue;
            }
            ++i;
        }
    }
    step = delta = 0;
    // A removal shifts the entries behind it, so counts, scroll position and row places are worked
    // out again before Refresh sees them. The recursion ends because each further pass follows at
    // least one erased entry.
    if (removed) {
        Rebuild(0, 0);
        return;
    }
    Refresh();
}

uint32_t ShortCutPanel::SelectHoveredTab() {
    if (hoveredTab == -1) return 0;
    // The tab changes at once, while its rows are built by the next Update. Clearing leftClick
    // keeps RefreshTabs from handling the same click again.
    current = static_cast<uint32_t>(hoveredTab);
    step = delta = 0;
    rebuildRequest = 1;
    follow = 1;
    world->leftClick = 0;
    return 1;
}

// Requests do not add up: a second one before the next Update replaces the step, delta and follow
// of the first.
void ShortCutPanel::RequestRebuild(int32_t stepValue, int32_t deltaValue, uint32_t followSelected) {
    step = stepValue;
    delta = deltaValue;
    rebuildRequest = 1;
    follow = followSelected;
}

}  // namespace kivo::game

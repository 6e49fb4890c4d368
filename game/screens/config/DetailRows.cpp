/*
 * Turns the graphics options listed in the page table into rows of buttons and keeps them in step
 * with two settings maps, base and edited. DetailList asks CreateDetailRow for each listed name,
 * and a name that yields no row has its setting put to 0. Refresh copies a row's base level into
 * the edited one and SetLevel locks the matching button, while a press writes the new level to
 * both maps. The rows share the manager's one page table, so a method selects its own section
 * before it looks up keys.
 */
#include "game/screens/config/DetailRows.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "engine/base/archive/FileNameHash.h"
#include "engine/graphics2d/buttonset/IRat.h"
#include "game/screens/TableName.h"
#include "game/screens/config/CfgManager.h"
#include "game/screens/config/DetailTables.h"
#include "game/screens/config/GeneralSettingsPage.h"

namespace kivo::game::zu_config {

DetailRow::DetailRow(uint32_t settingId, const char* name, CfgManagerHolder* holder)
    : name_(name), settingId_(settingId), holder_(holder) {
    CfgManager& manager = *holder_->manager;
    const CIdxRead& table = manager.PageTable();
    if (!CheckDetailAvailable(table, manager.EditSettings(), manager.Engine(), name))
        throw std::runtime_error(name_);
    table.OpenSection(name);
    fileNumber_ = table.GetIntFromKey("FILE");
    // The row's FILE number is put into the DETAILS picture format to form the name of the button
    // set's file.
    const std::string format = PictureFormat(manager, "DETAILS");
    CGMan* objects = manager.Objects();
    if (format.empty() || !objects) throw std::runtime_error(name_);
    const auto file = FormatTableName(format.c_str(), {fileNumber_});
    if (!file) throw std::runtime_error(name_);
    object_ = objects->OpenGObj((manager.Frame().GetDataFolder() + *file).c_str(), 1);
    if (!object_) throw std::runtime_error(name_);
    RECT rect{};
    objects->GetRect(object_, &rect, 0);
    height_ = int32_t(rect.bottom - rect.top);
    rat_ = objects->GetRatInterface(object_);
    if (!rat_) {
        // A constructor that throws never reaches its destructor, so the object opened above has
        // to be closed here.
        objects->CloseGObj(object_);
        throw std::runtime_error(name_);
    }
    rat_->SetPriority(kPageSetPriority);
    Refresh();
}

DetailRow::~DetailRow() {
    // The button interface is released before the object it came from is closed.
    if (rat_) rat_->Release();
    if (CGMan* objects = holder_->manager->Objects()) objects->CloseGObj(object_);
}

// Reading through this also creates the setting, with value 0, if the map lacks it.
uint32_t& DetailRow::Edited() {
    return holder_->manager->EditSettings().FindOrInsert(settingId_, 0).first->value;
}

uint32_t& DetailRow::Base() {
    return holder_->manager->BaseSettings().FindOrInsert(settingId_, 0).first->value;
}

// Leaves this row's section selected in the page table. Keys without a matching button in the set
// are dropped.
std::vector<long> DetailRow::ButtonKeys() const {
    std::vector<long> keys;
    const CIdxRead& table = holder_->manager->PageTable();
    if (!table.OpenSection(name_.c_str())) return keys;
    int n = 0;
    for (unsigned i = 0; table.EnumIndexes(i, n); ++i)
        if (rat_->QueryButtonHandle(n)) keys.push_back(n);
    return keys;
}

void DetailRow::Refresh() {
    CfgManager& manager = *holder_->manager;
    const CIdxRead& table = manager.PageTable();
    table.OpenSection(name_.c_str());
    if (table.GetStrFromKey("ULTRA")) {
        const uint32_t ultra = uint32_t(table.GetIntFromKey("ULTRA"));
        uint32_t& base = Base();
        // The comparison is signed and only ever raises: with ULTRA 3, a base of 2 becomes 3, a
        // base of 4 stays, and 0xFFFFFFFF counts as -1 and is raised.
        if (int32_t(ultra) > int32_t(base)) base = ultra;
    }
    if (const char* option = table.GetStrFromKey("OPTION")) {
        const std::vector<std::string> valid = manager.Engine().GetValidParameters(option);
        // The section is selected again after the engine call, because the index lookups in the
        // loop must read this row's keys.
        table.OpenSection(name_.c_str());
        for (unsigned i = 0;; ++i) {
            const long button = rat_->EnumButtonID(i);
            if (button == -1) break;
            // Two lookups are chained: the button's number gives a level, and that level, used as
            // an index in the same section, gives the parameter list. With 11=2 and 2="4, 8",
            // button 11 is enabled if the device allows 4 or 8.
            const char* level = table.GetStrFromIdx(int(button));
            if (!level) continue;
            // A level without a parameter list stands for nothing the device could refuse.
            const char* list = table.GetStrFromIdx(table.GetIntFromIdx(int(button)));
            if (list) rat_->EnableButton(button, AnyValid(list, valid) ? 1 : 0);
        }
    }
    // SetLevel may lower the edited value again; the base value then still holds the level that
    // was asked for.
    Edited() = Base();
    SetLevel(Edited());
}

void DetailRow::SetLevel(uint32_t value) {
    CfgManager& manager = *holder_->manager;
    const CIdxRead& table = manager.PageTable();
    std::vector<std::string> valid;
    bool hasOption = false;
    if (table.OpenSection(name_.c_str()))
        if (const char* option = table.GetStrFromKey("OPTION")) {
            hasOption = true;
            valid = manager.Engine().GetValidParameters(option);
        }
    for (const long n : ButtonKeys()) {
        table.OpenSection(name_.c_str());
        if (uint32_t(table.GetIntFromIdx(int(n))) != value) {
            rat_->LockButton(n, 0);
            continue;
        }
        const char* list = table.GetStrFromIdx(int(value));
        // A level with no list, or a row with no OPTION, has nothing to test and is accepted.
        if (!list || !hasOption || AnyValid(list, valid)) {
            rat_->LockButton(n, 1);
            continue;
        }
        // The level is not supported: the one below in id takes its place.
        Edited() = table.GetStrFromIdx(int(n - 1)) ? uint32_t(table.GetIntFromIdx(int(n - 1))) : 0;
        // If button 12 stands for an unsupported level 3 and key 11 holds 2, the edited value
        // becomes 2 and button 11 is locked instead. Button 11 must come before 12 in the table's
        // order, since a later visit would find that its level differs from value and unlock it.
        rat_->LockButton(n - 1, 1);
        rat_->LockButton(n, 0);
    }
}

bool DetailRow::OnButton(long id, bool& refresh) {
    if (!rat_->QueryButtonHandle(id)) return false;
    const CIdxRead& table = holder_->manager->PageTable();
    // The buttons act as a radio group: the pressed one is locked and the others are released.
    for (const long n : ButtonKeys()) rat_->LockButton(n, n == id ? 1 : 0);
    table.OpenSection(name_.c_str());
    const uint32_t value = uint32_t(table.GetIntFromIdx(int(id)));
    if (Edited() == value) return true;
    // Base is written too, because Refresh copies base over edited and would otherwise undo the
    // choice.
    Base() = Edited() = value;
    const char* onButton = table.GetStrFromKey("ON_BUTTON");
    // The flag is only ever set to true here, so the caller has to start it at false. Rebuilding
    // is left to the caller because it would destroy the row whose method is still running.
    if (onButton && std::strcmp(onButton, "REFRESH_DETAIL") == 0) refresh = true;
    return true;
}

std::unique_ptr<DetailRow> CreateDetailRow(const char* name, CfgManagerHolder* holder) {
    if (!IsDetailRowName(name)) return nullptr;
    try {
        return std::make_unique<DetailRow>(MakeStrID(name), name, holder);
    } catch (const std::exception&) {
        // Any standard exception, not just a refused row, ends as a missing row.
        return nullptr;
    }
}

DetailList::DetailList(CfgManagerHolder* holder) : holder_(holder) {
    CfgManager& manager = *holder_->manager;
    IdMap live;
    manager.Frame().GetSettings(&live);
    bool changed = false;
    // Order matters: a refused row has its edited setting put to 0 below, and a later row whose
    // REQUIREMENT names that setting is then judged against the 0.
    for (const std::string& name : ListDetailSections(manager.PageTable())) {
        if (auto row = CreateDetailRow(name.c_str(), holder)) {
            rows_.push_back(std::move(row));
            continue;
        }
        const uint32_t id = MakeStrID(name.c_str());
        if (IdEntry* e = live.Find(id); e && e->value != 0) {
            e->value = 0;
            changed = true;
        }
        manager.EditSettings().FindOrInsert(id, 0).first->value = 0;
    }
    // An option the device cannot run is switched off in the game at once.
    if (changed) manager.Frame().ApplySettings(live);
}

void DetailList::Layout(int32_t x, int32_t y) {
    x_ = x;
    y_ = y;
    CGMan* objects = holder_->manager->Objects();
    for (const auto& row : rows_) {
        // Rows are stacked by their heights: from y 100, rows of 30 and 20 land at 100 and 130.
        // The member y_ keeps the starting position.
        if (objects) objects->Move(row->Handle(), x, y, 2);
        y += row->Height();
    }
}

int32_t DetailList::TotalHeight() const {
    int32_t total = 0;
    for (const auto& row : rows_) total += row->Height();
    return total;
}

void DetailList::Show(bool show, bool immediate) {
    for (const auto& row : rows_) {
        IRat* set = row->Set();
        if (immediate) {
            set->SetPos(set->GetWaitPos());
            set->Show(show ? 1 : 0);
        } else if (show) {
            // A row already on show is left alone, so its opening does not start again from
            // position 0.
            if (!set->IsShow()) {
                set->SetPos(0);
                set->Show(1);
            }
        } else if (set->IsShow()) {
            // Hiding plays on from just past the wait position, and the set is not switched off
            // here.
            set->SetPos(set->GetWaitPos() + 1);
            set->Play();
        }
    }
}

void DetailList::LockInput(bool lock) {
    for (const auto& row : rows_) row->Set()->LockInput(lock ? 1 : 0);
}

void DetailList::RefreshAll() {
    for (const auto& row : rows_) row->Refresh();
}

bool DetailList::OnButton(long id, bool& refresh) {
    // The first row that has the button takes the press, so button ids must differ between rows.
    for (const auto& row : rows_)
        if (row->OnButton(id, refresh)) return true;
    return false;
}

bool DetailList::HasObject(void* handle) const {
    for (const auto& row : rows_)
        if (row->Handle() == handle) return true;
    return false;
}

void RebuildDetailList(std::unique_ptr<DetailList>& list, CfgManagerHolder* holder) {
    // If building the new list throws, the old one stays in place. The new rows have not been laid
    // out yet, and pointers to the old rows are dead after the assignment.
    auto fresh = std::make_unique<DetailList>(holder);
    list = std::move(fresh);
}

}  // namespace kivo::game::zu_config

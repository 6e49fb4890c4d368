// The Video page's graphics options: one row of buttons per engine option the page table lists
// under "DETAILS". A row exists only when its requirement, its engine test and the Ultra choice
// allow it; its levels the device cannot run are disabled, and a level that turns out
// unsupported falls back to the button one below. Rows belong to the configuration manager's 2D
// objects; window thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/screens/config/CfgPage.h"

namespace kivo::game::zu_config {

class EngineOptions;

class DetailRow {
  public:
    // Throws std::runtime_error (with the row name) when the row may not exist now or its button
    // set cannot be loaded.
    DetailRow(uint32_t settingId, const char* name, CfgManagerHolder* holder);
    ~DetailRow();
    DetailRow(const DetailRow&) = delete;
    DetailRow& operator=(const DetailRow&) = delete;

    // Base level raised to the row's Ultra level, buttons enabled by the device's parameters,
    // then the edited setting shown as the base one.
    void Refresh();
    // Locks the button of value; an unsupported level falls back to the button one below.
    void SetLevel(uint32_t value);
    // False when the row has no such button. refresh is set when the value changed and the row
    // asks to rebuild every row.
    bool OnButton(long id, bool& refresh);

    const std::string& Name() const { return name_; }
    int32_t Height() const { return height_; }
    IRat* Set() const { return rat_; }
    void* Handle() const { return object_; }

  private:
    uint32_t& Edited();
    uint32_t& Base();
    // The row's numeric keys that are buttons of its set, in table order.
    std::vector<long> ButtonKeys() const;

    std::string name_;
    uint32_t settingId_;
    CfgManagerHolder* holder_;
    int32_t fileNumber_ = 0;
    int32_t height_ = 0;
    void* object_ = nullptr;
    IRat* rat_ = nullptr;
};

// Null for a name that makes no row, or when the row cannot be made now.
std::unique_ptr<DetailRow> CreateDetailRow(const char* name, CfgManagerHolder* holder);

class DetailList {
  public:
    // Makes the rows "DETAILS" lists; a row that cannot exist has its setting forced to 0 in the
    // edited settings and, when it was on, in the game at once.
    explicit DetailList(CfgManagerHolder* holder);

    void Layout(int32_t x, int32_t y);
    int32_t TotalHeight() const;
    void Show(bool show, bool immediate);
    void LockInput(bool lock);
    void RefreshAll();
    bool OnButton(long id, bool& refresh);
    bool HasObject(void* handle) const;
    const std::vector<std::unique_ptr<DetailRow>>& Rows() const { return rows_; }

  private:
    std::vector<std::unique_ptr<DetailRow>> rows_;
    CfgManagerHolder* holder_;
    int32_t x_ = 0, y_ = 0;
};

// Builds a new list, then drops the old one.
void RebuildDetailList(std::unique_ptr<DetailList>& list, CfgManagerHolder* holder);

}  // namespace kivo::game::zu_config

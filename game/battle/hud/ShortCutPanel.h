// ShortCutPanel: the unit list at the left edge of the battle screen. Units sign in through
// AddEntry when they enter the battle; the panel sorts them into four category tabs by kind and
// type code and shows eight rows of the current tab (frame, icon, name plate, gauge, warning
// icons). Hovering a row highlights its unit, clicks make it the command unit or select it, a
// right click asks the unit to open the order menu, and while the command unit's order waits for
// a target a suitable row offers its unit's position. A thin scroll bar (x 76 .. 84 inclusive)
// scrolls the rows. The panel owns its entries from AddEntry on; rows of dead units are dropped at
// the next rebuild unless their entry keeps them with a destroyed look.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/base/memory/CMem.h"
#include "game/battle/actors/SlgActor.h"

namespace kivo::game {

class SlgUnit;

// One listed unit. Unit code fills the image blocks, the first five paths and the gauge object
// before AddEntry; every path string comes from the battle heap and the panel frees it.
struct ShortCutEntry {
    enum Image { kFrame, kHoverFrame, kDestroyedFrame, kNamePlate };
    enum Object { kFrameObj, kHoverObj, kRowIcon, kStatus1, kStatus2, kGauge, kNamePlateObj };
    std::array<CMem, 4> images;
    std::array<char*, 7> paths{};
    std::array<void*, 7> objects{};
    uint32_t ready = 0;
    uint32_t low = 0;
    std::array<uint32_t, 7> wasShown{};
    SlgHandle unit;
    uint32_t keep = 0;
    uint32_t opened = 0;
    uint32_t destroyedLook = 0;
};

// The tab of a unit by its kind code and type code; -1 for a unit the panel does not list.
[[nodiscard]] int32_t ShortcutCategoryOf(uint8_t kind, uint16_t typeCode);

class ShortCutPanel : public SlgActor {
  public:
    static constexpr uint8_t kKind = 5;
    static constexpr uint32_t kRows = 8;
    static constexpr uint32_t kLastNamePlate = 40;
    static constexpr int32_t kBarLeft = 76, kBarRight = 84;
    // The top left corner of visible row `row` (0 at the top): its frame and hover pictures
    // are placed there, one row pitch below the row above.
    static constexpr int32_t kRowPitch = 30;
    static constexpr POINT RowCorner(uint32_t row) {
        return POINT{16, 231 + kRowPitch * static_cast<int32_t>(row)};
    }

    static ShortCutPanel* Create(SlgWorld* world);
    ~ShortCutPanel() override;

    // Takes the entry (allocated with new); a unit the panel does not list has its entry
    // destroyed at once. Then rebuilds the rows.
    void AddEntry(ShortCutEntry* entry, uint32_t iconKind);
    void Rebuild(int32_t stepValue, int32_t deltaValue);
    void Refresh();
    // Switches to the tab under the pointer; 0 when there is none.
    uint32_t SelectHoveredTab();
    // The next Update runs Rebuild(step, delta); with follow 1 it brings the selected unit into
    // view. The keyboard's scroll keys and the units (0, 0, 1) ask for it.
    void RequestRebuild(int32_t stepValue, int32_t deltaValue, uint32_t followSelected);
    uint32_t OnBarDown(const InputPoint& p);
    uint32_t OnBarUp(const InputPoint& p);
    uint32_t OnBarDrag(const InputPoint& p);
    [[nodiscard]] uint32_t HitTest(const InputPoint& p) const;
    void ShowAll(uint32_t show);

    void Update(float dt) override;
    void Render() override;

    [[nodiscard]] const std::vector<ShortCutEntry*>& List(uint32_t category) const {
        return lists[category];
    }

    std::array<std::vector<ShortCutEntry*>, 4> lists;
    std::array<uint32_t, 4> liveCount{};
    int32_t hoveredTab = -1;
    std::array<uint32_t, 4> nameIndex{};
    float level = 0.0f;
    std::array<void*, kRows> readyMarker{}, lowWarning{}, readyAnim{};
    std::array<void*, 4> rowIconTemplates{};
    void* statusTemplate1 = nullptr;
    void* statusTemplate2 = nullptr;
    uint32_t lockSeen = 0;
    void* commandCursor = nullptr;
    void* selectedMarker = nullptr;
    POINT commandCorner{}, selectedCorner{};
    SlgHandle commandHandle, selectedHandle;
    uint32_t rebuildRequest = 0;
    uint32_t current = 0;
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t visibleRows = 0;
    int32_t step = 0;
    int32_t delta = 0;
    int32_t hoveredRow = -1;
    float barTop = 248.0f, thumbTop = 0.0f, thumbBottom = 0.0f, barBottom = 16.0f;
    uint32_t dragging = 0;
    float dragOffset = 0.0f;
    float smooth = 0.0f;
    uint32_t barPressed = 0;
    uint32_t shown = 0;
    std::array<std::array<void*, 4>, 4> tabs{};  // per tab: normal, hover, current, empty
    std::array<uint32_t, 4> everListed{};
    uint32_t userScrolled = 0;
    uint32_t follow = 0;

  protected:
    ShortCutPanel(SlgWorld* owner, ActorSpawnRecord* record);
    friend class SlgActor;

  private:
    [[nodiscard]] bool UnitAlive(const ShortCutEntry& e) const;
    [[nodiscard]] SlgUnit* UnitOf(const ShortCutEntry& e) const;
    void DestroyEntry(ShortCutEntry* e) const;
    void CloseRowObjects(ShortCutEntry& e) const;
    void PlaceRow(ShortCutEntry& e, uint32_t row) const;
    void Show(void* object, bool on) const;
    void RefreshRows();
    void RefreshClicks();
    void RefreshTabs();
    [[nodiscard]] float LayoutHeight() const;
};

}  // namespace kivo::game

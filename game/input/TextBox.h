// The battle's pop-up command menus: a vertical stack of items between a top and a bottom frame
// picture, built from one section of a menu table, with items that can be disabled, toggled (a
// check mark) or open a cascading sub-menu while the cursor rests on them.
//
// Every picture is an object of the caller's 2D manager. The caller builds a box once, opens it
// with SetPos, calls Update every frame with the cursor and the click state, and reads Result
// when Update returns false (the box closed in that frame): an item index; for a choice in a
// sub-menu (index of the item in the parent) x 65536 + (index in the sub-menu); -1 for a click
// outside every item. Build failures leave the box unbuilt and silent. One thread only.
//
// Menu table, one section per menu, numeric keys: 1 picture sub-folder, 2/3 top/bottom frame
// picture, 5 item count, 7/8 scale x/y times 1000; item i at k = 100 + 10i: k..k+3 normal,
// hover, disabled and mark picture, k+4 visible, k+5 enabled, k+6 toggle, k+7 selectable, k+8
// has sub-menu, k+9 as a number the initial checked state and as text the sub-menu's section.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/gdi/WinGdi.h"

class CGMan;

namespace kivo::game {

class TextBox;

// Event codes posted to the top-level box; the smallest nonzero code of a frame wins.
namespace textbox_code {
constexpr uint32_t kItemClicked = 2, kClickedOutside = 3, kHoverChanged = 4;
}

class TextBoxItem {
  public:
    using Callback = void (*)(TextBoxItem& item, uintptr_t frameArgument);
    struct Template;

    TextBoxItem();
    ~TextBoxItem();
    TextBoxItem(const TextBoxItem&) = delete;
    TextBoxItem& operator=(const TextBoxItem&) = delete;

    // Opens the item's pictures from the template and builds its sub-menu from the same table.
    void Build(const Template& t, const char* fileName, const char* folder, CGMan* manager,
               int32_t rightLimit, int32_t bottomLimit, TextBox* parent, uint32_t index,
               uint32_t priorityBase);
    // Places normal, hover and disabled picture at (x, y), the mark at its offset from there.
    void Move(int32_t left, int32_t top);
    void SetScale(float sx, float sy);
    // A click on object: chooses a plain item, flips a toggle item (which stays unchosen).
    void OnClick(void* object);
    void Update(uintptr_t frameArgument, const POINT& cursor, int clicked, uintptr_t extra);
    // Clears and frees the sub-menu, closes the pictures; the item is unbuilt.
    void Clear();

    int32_t Height() const { return normalRect.bottom - normalRect.top; }
    int32_t Width() const { return normalRect.right - normalRect.left; }

    CGMan* manager = nullptr;
    void* normal = nullptr;
    void* hover = nullptr;
    void* disabled = nullptr;
    void* mark = nullptr;
    uint32_t visible = 0;
    uint32_t enabled = 0;
    uint32_t toggle = 0;
    uint32_t selectable = 0;
    uint32_t hasSubMenu = 0;
    uint32_t activated = 0;
    uint32_t hovered = 0;
    uint32_t checked = 0;
    std::unique_ptr<TextBox> subMenu;
    TextBox* parent = nullptr;
    uint32_t built = 0;
    int32_t x = 0, y = 0;
    RECT normalRect{};
    uint32_t shown = 0;
    int32_t markOffsetX = 0, markOffsetY = 0;
    Callback callback;
};

class TextBox {
  public:
    using Callback = void (*)(TextBox& box, uintptr_t frameArgument);
    static constexpr int32_t kNothingChosen = -1, kClosedByParent = -2;
    static constexpr uint32_t kFramePriority[2] = {51217, 51233};
    static constexpr uint32_t kItemPriorityBase[2] = {51216, 51232};

    TextBox();
    ~TextBox();
    TextBox(const TextBox&) = delete;
    TextBox& operator=(const TextBox&) = delete;

    // Builds the box from section of the table folder + fileName; nothing when built already.
    // level is 0 for a top-level box and 1 for a sub-menu (then parent and index are set).
    void Build(const char* fileName, const char* section, const char* folder, CGMan* manager,
               int32_t rightLimit, int32_t bottomLimit, uint32_t level = 0,
               TextBox* parent = nullptr, uint32_t indexInParent = 0);
    // Positions and opens a closed box, kept inside the limits; nothing when it is open.
    void SetPos(int32_t x, int32_t y, float rightLimit, float bottomLimit);
    // The same for an open box, which is laid out again.
    void SetPosInt(int32_t x, int32_t y, float rightLimit, float bottomLimit);
    // One frame of hover and click handling for the box and its open sub-menus. False when the
    // box closed in this frame.
    bool Update(uintptr_t frameArgument, const POINT& cursor, int clicked, uintptr_t extra);
    // Hides the box and its open sub-menus; a sub-menu hands its result to its parent.
    void Close();
    // Closes the box when it is open.
    void GetLineCount();
    void SetOrigin(uint32_t code);
    void Clear();
    void Release();
    void GetFrameRect(RECT* out) const;
    // Enabled and still under the default callback.
    bool IsActive() const;

    // The root code posted since the caller last took it (0 none).
    uint32_t TakeRootCode() { return std::exchange(rootCode_, 0u); }
    uint32_t RootCode() const { return rootCode_; }
    int32_t Result() const { return result_; }
    bool IsBuilt() const { return built_ != 0; }
    bool IsOpen() const { return open_ != 0; }
    bool IsEnabled() const { return enabled_ != 0; }
    bool IsHovered() const { return hover_ != 0; }
    int32_t HoveredItem() const { return hoveredItem_; }
    void LockInput(bool on) { inputLock_ = on ? 1 : 0; }
    void SetCallback(Callback c) { callback_ = c; }
    int32_t X() const { return x_; }
    int32_t Y() const { return y_; }
    float ScaleX() const { return scaleX_; }
    float ScaleY() const { return scaleY_; }
    uint32_t ItemCount() const { return static_cast<uint32_t>(items_.size()); }
    TextBoxItem& Item(uint32_t i) { return *items_.at(i); }
    void* TopFrame() const { return topFrame_; }
    void* BottomFrame() const { return bottomFrame_; }
    int32_t TopFrameHeight() const { return topRect_.bottom - topRect_.top; }
    int32_t RightLimit() const { return rightLimit_; }
    int32_t BottomLimit() const { return bottomLimit_; }

    // What the default callback does: the box takes input exactly while it is open.
    void EnableFromOpen();

  private:
    friend class TextBoxItem;
    void Layout();

    CGMan* manager_ = nullptr;
    void* topFrame_ = nullptr;
    void* bottomFrame_ = nullptr;
    uint32_t built_ = 0;
    int32_t x_ = 0, y_ = 0;
    float scaleX_ = 0, scaleY_ = 0;
    std::vector<std::unique_ptr<TextBoxItem>> items_;
    RECT topRect_{}, bottomRect_{};
    uint32_t open_ = 0;
    uint32_t enabled_ = 0;
    int32_t result_ = kNothingChosen;
    uint32_t closedFlag_ = 0;
    uint32_t level_ = 0;
    uint32_t hover_ = 0;
    uint32_t inputLock_ = 0;
    uint32_t indexInParent_ = 0;
    TextBox* parent_ = nullptr;
    int32_t hoveredItem_ = -1;
    int32_t previousHoveredItem_ = -1;
    uint32_t rootCode_ = 0;
    Callback callback_;
    int32_t rightLimit_ = 0, bottomLimit_ = 0;
};

}  // namespace kivo::game

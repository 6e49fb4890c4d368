/*
 * Builds menus from a section of a table file and runs them through a CGMan, which holds the
 * pictures while boxes and items keep pointers to them. Build loads a box, its items and their
 * sub-menus, SetPos places and opens it, and a per-frame Update finds the item under the cursor,
 * takes clicks and then updates the items, which open and close their sub-menus. A choice ends in
 * Close, which hands a sub-menu's result up to its parent box.
 */
#include "game/input/TextBox.h"

#include <cstring>
#include <string>

#include "engine/base/archive/FileAccess.h"
#include "engine/base/memory/CMem.h"
#include "engine/base/table/IdxRead.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "game/input/InputState.h"

namespace kivo::game {

namespace {

// Paths of this length or longer are not loaded (the original system's MAX_PATH).
constexpr size_t kMaxPath = 260;
constexpr unsigned kPlaceFlags = 0x10002;
constexpr unsigned kScaleFlags = 17;

void DefaultBoxCallback(TextBox& box, uintptr_t);
void NoItemCallback(TextBoxItem&, uintptr_t) {}

// The order is shared by the template's pictures, the slots in the item's Build and the first four
// table entries of an item, so they must change together.
enum Picture { kNormal, kHover, kDisabled, kMark };

// Loads folder + prefix + name into out; false when the name is missing, the path too long or
// the file unreadable.
bool LoadPicture(const std::string& folder, const char* prefix, const char* name, CMem* out) {
    if (!prefix || !name) return false;
    const std::string path = folder + prefix + name;
    if (path.size() >= kMaxPath) return false;
    return LoadToCMem(path.c_str(), out) == 0;
}

void Show(CGMan* manager, void* object, bool show) {
    if (object) manager->Show(object, show ? 1 : 0);
}

// A missing object gives an empty rectangle, so a picture that failed to load takes up no room in
// the layout.
RECT RectOf(CGMan* manager, void* object) {
    RECT r{0, 0, 0, 0};
    if (object) manager->GetRect(object, &r, 2);
    return r;
}

}  // namespace

// What the table says about one item, gathered before any graphics object is opened, so that a box
// whose table fails leaves nothing to close.
struct TextBoxItem::Template {
    CMem pictures[4];
    bool have[4] = {};
    uint32_t visible = 0, enabled = 0, toggle = 0, selectable = 0, hasSubMenu = 0, checked = 0;
    std::string subMenu;
};


TextBoxItem::TextBoxItem() : callback(&NoItemCallback) {}
TextBoxItem::~TextBoxItem() { Clear(); }

void TextBoxItem::Build(const Template& t, const char* fileName, const char* folder,
                        CGMan* man, int32_t rightLimit, int32_t bottomLimit, TextBox* box,
                        uint32_t index, uint32_t priorityBase) {
    manager = man;
    parent = box;
    void** slots[4] = {&normal, &hover, &disabled, &mark};
    // disabled = base, normal = base + 1, hover = base + 2, mark = base + 3
    const uint32_t priority[4] = {priorityBase + 1, priorityBase + 2, priorityBase,
                                  priorityBase + 3};
    for (int p = 0; p < 4; ++p) {
        // A picture that was not loaded leaves its slot as it was, and the code that uses the
        // slots tests for null.
        if (!t.have[p]) continue;
        *slots[p] = manager->OpenGObjFromCMem(nullptr, t.pictures[p], 0);
        if (*slots[p]) manager->SetPriority(*slots[p], priority[p]);
    }
    normalRect = RectOf(manager, normal);
    if (mark) {
        // The offset is measured from the pictures' own positions: a mark at 12 beside a normal
        // picture at 10 gives 2, which Move adds again wherever the item goes.
        const RECT m = RectOf(manager, mark);
        markOffsetX = m.left - normalRect.left;
        markOffsetY = m.top - normalRect.top;
    }
    visible = t.visible;
    enabled = t.enabled;
    toggle = t.toggle;
    selectable = t.selectable;
    hasSubMenu = t.hasSubMenu;
    checked = t.checked;
    if (!t.subMenu.empty()) {
        subMenu = std::make_unique<TextBox>();
        // The sub-menu comes from another section of the same file. It gets level 1, this item's
        // box as parent and the item's index, which Close needs to pass a choice up.
        subMenu->Build(fileName, t.subMenu.c_str(), folder, manager, rightLimit, bottomLimit, 1,
                       box, index);
        hasSubMenu = 1;
    }
    built = 1;
}

void TextBoxItem::Move(int32_t left, int32_t top) {
    for (void* p : {normal, hover, disabled})
        if (p) manager->Move(p, left, top, kPlaceFlags);
    if (mark) manager->Move(mark, left + markOffsetX, top + markOffsetY, kPlaceFlags);
    // Kept because Update places the sub-menu relative to the item.
    x = left;
    y = top;
}

void TextBoxItem::SetScale(float sx, float sy) {
    for (void* p : {normal, hover, disabled, mark})
        if (p) manager->SetScale(p, sx, sy, kScaleFlags, nullptr, nullptr);
}

// Only the normal and hover pictures count as the item. A toggle item flips its check but is not
// activated, so the box stays open; any other item is activated, which makes the box close with it
// as the result.
void TextBoxItem::OnClick(void* object) {
    if (!visible || !selectable || !object || (object != normal && object != hover)) {
        activated = 0;
        return;
    }
    parent->SetOrigin(textbox_code::kItemClicked);
    if (toggle) {
        checked = checked ? 0 : 1;
        activated = 0;
    } else {
        activated = 1;
    }
}

void TextBoxItem::Update(uintptr_t frameArgument, const POINT& cursor, int clicked,
                         uintptr_t extra) {
    // The sub-menu goes first, so that its hover state below is this frame's and not the last
    // one's.
    if (subMenu) subMenu->Update(frameArgument, cursor, clicked, extra);
    // A hidden item returns here without reaching its callback.
    if (!visible || !shown) {
        Show(manager, disabled, shown != 0);
        for (void* p : {hover, normal, mark}) Show(manager, p, false);
        SetScale(1.0f, 1.0f);
        return;
    }
    Show(manager, mark, checked != 0);
    if (!enabled) {
        Show(manager, disabled, true);
        Show(manager, hover, false);
        Show(manager, normal, false);
    } else if (hovered && parent->IsActive()) {
        Show(manager, hover, true);
        Show(manager, normal, false);
        Show(manager, disabled, false);
        if (subMenu && !subMenu->IsOpen()) {
            // Beside the item, its first line level with this one; to the left when the right
            // side has no room for it.
            const int32_t w = Width();
            // For an item at x 100 with width 80, a limit of 300 puts the sub-menu at 180 (100 +
            // 160 fits), a limit of 250 puts it at 20.
            const int32_t subX = x + 2 * w <= subMenu->RightLimit() ? x + w : x - w;
            subMenu->SetPos(subX, y - subMenu->TopFrameHeight(),
                            static_cast<float>(parent->RightLimit()),
                            static_cast<float>(parent->BottomLimit()));
        }
    } else {
        Show(manager, normal, true);
        Show(manager, hover, false);
        Show(manager, disabled, false);
        // The cursor may leave the item for the sub-menu without closing it. IsActive keeps a
        // sub-menu open until it has had an update of its own since opening.
        if (subMenu && subMenu->IsOpen() && subMenu->IsActive() && !subMenu->IsHovered()) {
            // Set before Close, which would otherwise close the parent box along with the
            // sub-menu.
            subMenu->result_ = TextBox::kClosedByParent;
            subMenu->Close();
        }
    }
    callback(*this, frameArgument);
    // Hover lasts one frame; the box's Update has to find the cursor on the item again.
    hovered = 0;
}

// May run twice, as the destructor calls it again: the pointers are nulled after closing, and an
// item that was never built has no manager.
void TextBoxItem::Clear() {
    if (subMenu) {
        subMenu->Clear();
        subMenu.reset();
    }
    if (manager)
        for (void** p : {&normal, &hover, &disabled, &mark}) {
            if (*p) manager->CloseGObj(*p);
            *p = nullptr;
        }
    built = 0;
}

void InputState::SetEnabled(TextBoxItem& item, int value) {
    item.checked = value && item.toggle ? 1 : 0;
}


namespace {

void DefaultBoxCallback(TextBox& box, uintptr_t) {
    // A box opened during a frame takes input only from its next update, so the click that
    // opened it is never taken as a choice.
    box.EnableFromOpen();
}

}  // namespace

TextBox::TextBox() : callback_(&DefaultBoxCallback) {}
TextBox::~TextBox() { Release(); }

// Runs from the callback at the end of Update, after the clicks were handled, so it also turns
// input off for a box that has closed.
void TextBox::EnableFromOpen() { enabled_ = open_; }

// Each early return leaves built_ at 0, and such a box never opens. A box that is already built is
// left as it is until Clear.
void TextBox::Build(const char* fileName, const char* section, const char* folder, CGMan* manager,
                    int32_t rightLimit, int32_t bottomLimit, uint32_t level, TextBox* parent,
                    uint32_t indexInParent) {
    if (built_ || !fileName || !section || !manager) return;
    const std::string dir = folder ? folder : "";
    CIdxRead table;
    if (table.Open((dir + fileName).c_str()) <= 0) return;
    if (!table.OpenSection(section)) return;
    const char* prefix = table.GetStrFromIdx(1);
    CMem top, bottom;
    if (!LoadPicture(dir, prefix, table.GetStrFromIdx(2), &top)) return;
    if (!LoadPicture(dir, prefix, table.GetStrFromIdx(3), &bottom)) return;
    const int count = table.GetIntFromIdx(5);
    // The table gives scales in thousandths: 1500 becomes 1.5.
    const float scaleX = static_cast<float>(table.GetIntFromIdx(7)) * 0.001f;
    const float scaleY = static_cast<float>(table.GetIntFromIdx(8)) * 0.001f;
    std::vector<TextBoxItem::Template> templates(count > 0 ? static_cast<size_t>(count) : 0);
    for (size_t i = 0; i < templates.size(); ++i) {
        TextBoxItem::Template& t = templates[i];
        // Each item owns ten entries from 100 on: item 2 reads 120-129, the four pictures first
        // and then its flags.
        const int k = 100 + 10 * static_cast<int>(i);
        for (int p = 0; p < 4; ++p)
            t.have[p] = LoadPicture(dir, prefix, table.GetStrFromIdx(k + p), &t.pictures[p]);
        t.visible = static_cast<uint32_t>(table.GetIntFromIdx(k + 4));
        t.enabled = static_cast<uint32_t>(table.GetIntFromIdx(k + 5));
        t.toggle = static_cast<uint32_t>(table.GetIntFromIdx(k + 6));
        t.selectable = static_cast<uint32_t>(table.GetIntFromIdx(k + 7));
        t.hasSubMenu = static_cast<uint32_t>(table.GetIntFromIdx(k + 8));
        t.checked = static_cast<uint32_t>(table.GetIntFromIdx(k + 9));
        if (const char* sub = table.GetStrFromIdx(k + 9)) t.subMenu = sub;
    }
    table.Close();

    // Everything that can abandon the build is behind us, so graphics objects are opened only from
    // here on.
    manager_ = manager;
    // The root has level 0 and every sub-menu level 1 however deep it is nested, so all sub-menus
    // share one set of priorities.
    level_ = level ? 1 : 0;
    topFrame_ = manager->OpenGObjFromCMem(nullptr, top, 0);
    bottomFrame_ = manager->OpenGObjFromCMem(nullptr, bottom, 0);
    for (void* f : {topFrame_, bottomFrame_})
        if (f) manager->SetPriority(f, kFramePriority[level_]);
    topRect_ = RectOf(manager, topFrame_);
    bottomRect_ = RectOf(manager, bottomFrame_);
    scaleX_ = scaleX;
    scaleY_ = scaleY;
    x_ = y_ = 0;
    result_ = kNothingChosen;
    parent_ = parent;
    indexInParent_ = indexInParent;
    rightLimit_ = rightLimit;
    bottomLimit_ = bottomLimit;
    items_.clear();
    for (size_t i = 0; i < templates.size(); ++i) {
        auto item = std::make_unique<TextBoxItem>();
        item->Build(templates[i], fileName, folder, manager, rightLimit, bottomLimit, this,
                    static_cast<uint32_t>(i), kItemPriorityBase[level_]);
        items_.push_back(std::move(item));
    }
    built_ = 1;
}

void TextBox::SetPos(int32_t x, int32_t y, float rightLimit, float bottomLimit) {
    // An unbuilt box (a sub-menu whose section is missing) has nothing to show and never opens.
    if (open_ || !built_) return;
    rightLimit_ = static_cast<int32_t>(rightLimit);
    bottomLimit_ = static_cast<int32_t>(bottomLimit);
    // With a top frame from 10 to 210 and a limit of 800, x = 700 would end at 900 and is moved
    // back to 600.
    if (x - topRect_.left + topRect_.right > rightLimit_)
        x = rightLimit_ - topRect_.right + topRect_.left;
    int32_t total = y + (topRect_.bottom - topRect_.top) + (bottomRect_.bottom - bottomRect_.top);
    for (const auto& item : items_)
        if (item->visible) total += item->Height();
    // Moves the box up by what hangs over: a y of 500 with a lower edge at 650 and a limit of 600
    // becomes 450.
    if (total > bottomLimit_) y -= total - bottomLimit_;
    x_ = x;
    y_ = y;
    Layout();
}

void TextBox::SetPosInt(int32_t x, int32_t y, float rightLimit, float bottomLimit) {
    // SetPos ignores an open box. Clearing the flag lets it move one without going through Close,
    // so no closing is reported.
    open_ = 0;
    SetPos(x, y, rightLimit, bottomLimit);
}

void TextBox::Layout() {
    int32_t line = y_ + (topRect_.bottom - topRect_.top);
    if (topFrame_) manager_->Move(topFrame_, x_, y_, kPlaceFlags);
    open_ = 1;
    for (const auto& item : items_) {
        // An invisible item takes up no line, and the next one moves up into its place.
        if (!item->visible) continue;
        item->shown = 1;
        item->SetScale(1.0f, 1.0f);
        item->Move(x_, line);
        line += item->Height();
    }
    if (bottomFrame_) manager_->Move(bottomFrame_, x_, line, kPlaceFlags);
}

bool TextBox::Update(uintptr_t frameArgument, const POINT& cursor, int clicked, uintptr_t extra) {
    hover_ = 0;
    if (manager_) {
        Show(manager_, topFrame_, open_ != 0);
        Show(manager_, bottomFrame_, open_ != 0);
    }
    if (enabled_ && open_) {
        hoveredItem_ = -1;
        // One lookup serves all items. The object may also belong to another box, such as an open
        // sub-menu, and then matches no item here.
        void* object = manager_->PtCanClick(cursor);
        bool clickProcessed = false;
        for (size_t i = 0; i < items_.size(); ++i) {
            TextBoxItem& item = *items_[i];
            if (item.visible && item.enabled && object &&
                (object == item.normal || object == item.hover)) {
                item.hovered = 1;
                hoveredItem_ = static_cast<int32_t>(i);
            } else if (!object || (object != item.disabled && object != item.mark)) {
                item.hovered = 0;
            }
            hover_ |= item.hovered;
            if (!inputLock_ && clicked) {
                clickProcessed = true;
                item.OnClick(object);
                if (item.activated) {
                    item.hovered = 0;
                    // Stored before Close, which packs the result for the parent box.
                    result_ = static_cast<int32_t>(i);
                    if (open_) Close();
                    break;
                }
            }
        }
        if (!inputLock_) {
            // Only a click on no object at all dismisses the box; one on a frame or a disabled
            // item leaves it open.
            if (clickProcessed && !object) {
                SetOrigin(textbox_code::kClickedOutside);
                result_ = kNothingChosen;
                if (open_) Close();
            }
            // The frames count as hovered too, so a sub-menu stays open while the cursor crosses
            // its border.
            if (object && (object == topFrame_ || object == bottomFrame_)) hover_ = 1;
        }
        // Reported once on entering an item. Leaving for empty space resets the index to -1, so
        // coming back to the same item is reported again.
        if (hoveredItem_ != -1 && hoveredItem_ != previousHoveredItem_)
            SetOrigin(textbox_code::kHoverChanged);
    }
    previousHoveredItem_ = hoveredItem_;
    callback_(*this, frameArgument);
    for (const auto& item : items_) item->Update(frameArgument, cursor, clicked, extra);
    // Read after the items' updates, because a choice in a sub-menu closes this box from within
    // that loop. The same call then returns false.
    const uint32_t closed = closedFlag_;
    closedFlag_ = 0;
    return closed == 0;
}

void TextBox::Close() {
    if (manager_) {
        Show(manager_, topFrame_, false);
        Show(manager_, bottomFrame_, false);
    }
    // Cleared before the parent is closed below, so that the parent's Close does not come back to
    // this box.
    open_ = 0;
    for (const auto& item : items_)
        if (item->subMenu && item->subMenu->open_) {
            item->subMenu->result_ = kClosedByParent;
            item->subMenu->Close();
        }
    for (const auto& item : items_) {
        if (!item->visible) continue;
        item->shown = 0;
        item->SetScale(1.0f, 1.0f);
    }
    // The item's index in the parent goes into the high 16 bits and the choice into the low ones:
    // choice 3 under item 2 gives 2 * 65536 + 3 = 131075. A sub-menu closed by its parent reports
    // nothing upwards.
    if (level_ == 1 && parent_ && result_ != kClosedByParent) {
        if (parent_->open_) parent_->Close();
        parent_->result_ = result_ == kNothingChosen
                               ? kNothingChosen
                               : static_cast<int32_t>(indexInParent_ * 65536u +
                                                      (static_cast<uint32_t>(result_) & 0xFFFF));
    }
    closedFlag_ = 1;
}

// Counts nothing: it closes an open box and leaves a closed one alone, so that no second closing
// is reported.
void TextBox::GetLineCount() {
    if (open_) Close();
}

// The code is kept in the root box, whichever sub-menu raises it. The smallest one wins, 0 meaning
// none so far: 5 and then 2 leaves 2, and a following 3 changes nothing.
void TextBox::SetOrigin(uint32_t code) {
    TextBox* box = this;
    while (box->level_ != 0 && box->parent_) box = box->parent_;
    if (box->rootCode_ == 0 || box->rootCode_ > code) box->rootCode_ = code;
}

void TextBox::Clear() {
    for (const auto& item : items_) item->Clear();
    items_.clear();
    if (manager_)
        for (void** f : {&topFrame_, &bottomFrame_}) {
            if (*f) manager_->CloseGObj(*f);
            *f = nullptr;
        }
    // Lets Build fill the box again.
    built_ = 0;
}

void TextBox::Release() {
    if (built_) Clear();
}

// Without a top frame out is left untouched, so the caller should preset it.
void TextBox::GetFrameRect(RECT* out) const {
    if (topFrame_ && out) manager_->GetRect(topFrame_, out, 2);
}

// A box given another callback is never active, so its items show no hover picture and open no
// sub-menu.
bool TextBox::IsActive() const { return enabled_ && callback_ == &DefaultBoxCallback; }

}  // namespace kivo::game

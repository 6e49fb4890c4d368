// Menus: a menu bar along the top of a form, its items and their sub-menus.
//
// A TMenuItem belongs to its owner component and sits in its parent item's list; an item with
// items of its own shows them as a sub-menu. Setting Checked on a RadioItem unchecks the radio
// items beside it with the same GroupIndex. Click fires OnClick as choosing the item does (a
// disabled or hidden item is not chosen by the user, but Click still fires, as in the class
// library). An item with a sub-menu hears OnClick when the sub-menu is about to open.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/forms/Controls.h"

class QAction;
class QMenu;
class QMenuBar;

class TMenuItem : public TComponent {
  public:
    explicit TMenuItem(TComponent* owner);
    ~TMenuItem() override;

    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption);  // "-" makes a separator
    // Shortcut text in Qt's portable form ("Ctrl+N", "Ctrl+Alt+M", "Del"); empty for none.
    const std::string& ShortCut() const { return shortCut_; }
    void SetShortCut(std::string shortCut);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    bool Visible() const { return visible_; }
    void SetVisible(bool value);
    bool Checked() const { return checked_; }
    void SetChecked(bool value);
    bool RadioItem() const { return radioItem_; }
    void SetRadioItem(bool value);
    int GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int value) { groupIndex_ = value; }

    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem* Items(int index) const { return items_.at(static_cast<size_t>(index)); }
    TMenuItem* Parent() const { return parent_; }
    // The item joins this one's list (at the end, or before index); it stays owned by its owner.
    void Add(TMenuItem* item);
    void Insert(int index, TMenuItem* item);
    void Remove(TMenuItem* item);
    int IndexOf(const TMenuItem* item) const;
    // The item of this list or below with that caption (ignoring "&"), or nil.
    TMenuItem* Find(std::string_view caption) const;

    virtual void Click();
    TNotifyEvent OnClick;

    QAction* Action() const { return action_; }
    QMenu* SubMenu() const { return menu_; }

  private:
    void Rebuild();
    QAction* action_;
    QMenu* menu_ = nullptr;
    std::string caption_;
    std::string shortCut_;
    bool enabled_ = true;
    bool visible_ = true;
    bool checked_ = false;
    bool radioItem_ = false;
    int groupIndex_ = 0;
    TMenuItem* parent_ = nullptr;
    std::vector<TMenuItem*> items_;
};

// The menu bar of a form: placed along the form's top edge.
class TMainMenu : public TWinControl {
  public:
    explicit TMainMenu(TComponent* owner);
    ~TMainMenu() override;
    // The top-level items (each a menu of the bar).
    TMenuItem* Items() const { return root_.get(); }
    void Add(TMenuItem* item);
    // Height of the bar in the current font.
    int BarHeight() const;

  private:
    QMenuBar* bar_;
    std::unique_ptr<TMenuItem> root_;
};

// A pop-up menu: its items show as a context menu at a screen point. Popup returns at once (the
// menu stays open until an item is chosen or it is dismissed); PopupPoint tells where it opened.
class TPopupMenu : public TComponent {
  public:
    explicit TPopupMenu(TComponent* owner);
    ~TPopupMenu() override;
    TMenuItem* Items() const { return root_.get(); }
    void Add(TMenuItem* item) { root_->Add(item); }
    // Fires OnPopup, then opens the menu at the screen point.
    void Popup(int x, int y);
    TPoint PopupPoint() const { return popupPoint_; }
    TNotifyEvent OnPopup;

  private:
    std::unique_ptr<TMenuItem> root_;
    std::unique_ptr<QMenu> menu_;
    TPoint popupPoint_{-1, -1};
};

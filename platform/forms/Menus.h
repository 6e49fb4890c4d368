// Menus: a menu bar along the top of a form, its items and their sub-menus.
//
// A TMenuItem belongs to its owner component and sits in its parent item's list; an item with
// items of its own shows them as a sub-menu. Setting Checked on a RadioItem unchecks the radio
// items beside it with the same GroupIndex. Click fires OnClick as choosing the item does (a
// disabled or hidden item is not chosen by the user, but Click still fires, as in the class
// library). An item with a sub-menu hears OnClick when the sub-menu is about to open.
//
// A TPopupMenu shows its items at a screen point. Given to a control (TControl::SetPopupMenu), it
// opens on the control's context-menu request (right click, the menu key), and its items'
// shortcuts work while the control's window is active.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/forms/Controls.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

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
    friend class TPopupMenu;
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

// A pop-up menu: the items of Items() shown at a point. It belongs to its owner; the controls it
// is given to forget it when it goes.
class TPopupMenu : public TComponent {
  public:
    explicit TPopupMenu(TComponent* owner);
    ~TPopupMenu() override;
    TMenuItem* Items() const { return root_.get(); }
    void Add(TMenuItem* item);
    // Fires OnPopup, then shows the menu at the screen point and returns at once; the chosen
    // item hears OnClick from the message loop.
    void Popup(int x, int y);
    // The control whose context menu opened the menu last (nil when Popup was called directly).
    TControl* PopupComponent() const { return popupComponent_; }
    QMenu* Menu() const;
    TNotifyEvent OnPopup;

  private:
    friend class TControl;
    void Attach(TControl* control);
    void Detach(TControl* control);
    std::unique_ptr<TMenuItem> root_;
    std::vector<TControl*> controls_;
    TControl* popupComponent_ = nullptr;
};

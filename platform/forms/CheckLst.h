// The check list box: a list of texts, each with a check mark and an integer object beside it.
//
// Items are drawn at a fixed height (ItemHeight, 16 pixels unless set). Changing items, check
// marks or ItemIndex from code fires nothing; the user's click on a check mark (or Space) selects
// the item, toggles it and fires OnClickCheck. Double clicks and key presses reach OnDblClick and
// OnKeyDown; OnMouseMove with ItemAtPos lets a handler set a hint per item.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/forms/Controls.h"

class QListWidget;

class TCheckListBox : public TWinControl {
  public:
    explicit TCheckListBox(TComponent* owner);
    ~TCheckListBox() override;

    int Count() const;
    std::string Items(int index) const;
    intptr_t Objects(int index) const;
    void AddItem(const std::string& text, intptr_t object);
    void SetItem(int index, const std::string& text);
    void Clear();
    bool Checked(int index) const;
    void SetChecked(int index, bool value);
    int ItemIndex() const;
    void SetItemIndex(int index);
    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int value);
    // The item at a client point; -1 between or below items when existing is true (else the
    // nearest index).
    int ItemAtPos(TPoint point, bool existing) const;
    TRect ItemRect(int index) const;
    // The user's toggle of an item's check mark: selects it, toggles, fires OnClickCheck.
    void ToggleByUser(int index);

    std::vector<QWidget*> EventWidgets() const override;
    bool WantsKey(WORD key) const override;

    TNotifyEvent OnClickCheck;

  private:
    QListWidget* list_;
    std::vector<intptr_t> objects_;
    int itemHeight_ = 16;
    int updating_ = 0;
};

// A drop-down list whose items each carry an integer object beside the text. The settings
// dialogs select, store and compare by that object, never by text or position.
#pragma once

#include <cstdint>
#include <string>

#include "platform/forms/StdCtrls.h"

class TObjectComboBox : public TComboBox {
  public:
    explicit TObjectComboBox(TComponent* owner);

    int Count() const { return ItemCount(); }
    void Clear();
    void Add(const std::string& text, int64_t object);
    int64_t Object(int index) const;
    // The object of the selected item, or none when nothing is selected.
    int64_t SelectedObject(int64_t none = -1) const;
    int IndexOfObject(int64_t object) const;
    // Selects the first item whose object equals the value; the first item when none does.
    void SelectObject(int64_t object);
    // Replaces an item's text only when it differs; keeps the selection.
    void SetItemText(int index, const std::string& text);

  private:
    std::vector<int64_t> objects_;
};

/*
 * Keeps a vector of integer objects in step with the combo box's items, position by position. Add
 * and Clear change both sides together; adding or clearing items through the base class alone
 * would shift every later lookup.
 */
#include "encoder/mpegsettings/ObjectComboBox.h"

#include <QComboBox>

TObjectComboBox::TObjectComboBox(TComponent* owner) : TComboBox(owner) {
    SetStyle(csDropDownList);
}

void TObjectComboBox::Clear() {
    ClearItems();
    objects_.clear();
}

void TObjectComboBox::Add(const std::string& text, int64_t object) {
    // The selection is put back after the insertion, so filling an empty list leaves nothing
    // selected until SelectObject is called.
    const int index = ItemIndex();
    AddItem(text);
    objects_.push_back(object);
    SetItemIndex(index);
}

int64_t TObjectComboBox::Object(int index) const {
    return index >= 0 && index < static_cast<int>(objects_.size())
               ? objects_[static_cast<size_t>(index)]
               : -1;
}

int64_t TObjectComboBox::SelectedObject(int64_t none) const {
    const int index = ItemIndex();
    return index >= 0 ? Object(index) : none;
}

int TObjectComboBox::IndexOfObject(int64_t object) const {
    for (size_t i = 0; i < objects_.size(); ++i)
        if (objects_[i] == object) return static_cast<int>(i);
    return -1;
}

void TObjectComboBox::SelectObject(int64_t object) {
    const int index = IndexOfObject(object);
    // An empty list has no first item to fall back on, so the selection becomes -1.
    SetItemIndex(index >= 0 ? index : (Count() > 0 ? 0 : -1));
}

void TObjectComboBox::SetItemText(int index, const std::string& text) {
    if (index < 0 || index >= Count() || Items(index) == text) return;
    // The text is changed on the Qt widget itself, which leaves the item's position, and so its
    // object, untouched.
    auto* combo = static_cast<QComboBox*>(Widget());
    const int selected = ItemIndex();
    combo->setItemText(index, QString::fromStdString(text));
    SetItemIndex(selected);
}

#include "encoder/filters/FilterDialogControls.h"

TLabel* MakeFilterLabel(TComponent* owner, TWinControl* parent, const std::string& caption,
                        int left, int top) {
    auto* label = new TLabel(owner);
    label->SetParent(parent);
    label->SetCaption(caption);
    label->SetLeft(left);
    label->SetTop(top);
    return label;
}

TScrollBar* MakeFilterScrollBar(TComponent* owner, TWinControl* parent, const char* name, int min,
                                int max, int largeChange, int left, int top, int width) {
    auto* bar = new TScrollBar(owner);
    bar->SetName(name);
    bar->SetParent(parent);
    bar->SetBounds(left, top, width, 17);
    bar->SetParams(min, min, max);
    bar->SetSmallChange(1);
    bar->SetLargeChange(largeChange);
    return bar;
}

TQySpinEdit* MakeFilterSpinEdit(TComponent* owner, TWinControl* parent, const char* name, int min,
                                int max, int left, int top, int width) {
    auto* edit = new TQySpinEdit(owner);
    edit->SetName(name);
    edit->SetParent(parent);
    edit->SetBounds(left, top, width, 21);
    edit->SetRange(0, min, max);
    edit->SetIncrement(1);
    return edit;
}

TCheckBox* MakeFilterCheckBox(TComponent* owner, TWinControl* parent, const char* name,
                              const std::string& caption, int left, int top, int width) {
    auto* box = new TCheckBox(owner);
    box->SetName(name);
    box->SetParent(parent);
    box->SetCaption(caption);
    box->SetBounds(left, top, width, 17);
    return box;
}

/*
 * Creates the controls of the filter dialogs with uniform heights and steps, so that a dialog
 * passes only positions, ranges and texts. Each function hands the new control to owner, which
 * frees it as usual in VCL, and places it on parent; the returned pointer is for access.
 */
#include "encoder/filters/FilterDialogControls.h"

TLabel* MakeFilterLabel(TComponent* owner, TWinControl* parent, const std::string& caption,
                        int left, int top) {
    auto* label = new TLabel(owner);
    label->SetParent(parent);
    label->SetCaption(caption);
    // Only the position is set, so the caller chooses no width for the caption.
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
    // The position starts at min, for example at -127 for a range of -127..127, so the dialog has
    // to load its real value afterwards.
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
    // The caption follows SetName, because in VCL naming a control can also change its caption.
    box->SetCaption(caption);
    box->SetBounds(left, top, width, 17);
    return box;
}

TPanel* MakeFilterBottomPanel(TComponent* owner, TWinControl* parent, int top, int width,
                              int height) {
    auto* panel = new TPanel(owner);
    panel->SetName("BottomPanel");
    panel->SetParent(parent);
    panel->SetCaption("");
    panel->SetBevelOuter(bvNone);
    panel->SetBounds(0, top, width, height);
    // The anchors keep the distances to the parent's edges, so the parent needs its design size
    // before this call.
    panel->SetAnchors(akLeft | akRight | akBottom);
    return panel;
}

TButton* MakeFilterButton(TComponent* owner, TWinControl* parent, const char* name,
                          const std::string& caption, int left, int top) {
    auto* button = new TButton(owner);
    button->SetName(name);
    button->SetParent(parent);
    button->SetCaption(caption);
    button->SetBounds(left, top, 75, 25);
    return button;
}

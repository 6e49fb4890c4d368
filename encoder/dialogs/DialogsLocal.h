// Building blocks the program's dialogs share: placing a named control and a label.
#pragma once

#include <string>

#include "platform/forms/StdCtrls.h"

namespace dialogs_local {

// A control owned by owner, on parent, with its component name and bounds.
template <typename T>
T* Make(TComponent* owner, TWinControl* parent, const char* name, int left, int top, int width,
        int height) {
    auto* control = new T(owner);
    if (name && *name) control->SetName(name);
    control->SetParent(parent);
    control->SetBounds(left, top, width, height);
    return control;
}

inline TLabel* MakeLabel(TComponent* owner, TWinControl* parent, const char* name,
                         const std::string& caption, int left, int top) {
    auto* label = new TLabel(owner);
    if (name && *name) label->SetName(name);
    label->SetParent(parent);
    label->SetLeft(left);
    label->SetTop(top);
    label->SetCaption(caption);
    return label;
}

inline TButton* MakeButton(TComponent* owner, TWinControl* parent, const char* name,
                           const std::string& caption, int left, int top, int width = 75) {
    auto* button = Make<TButton>(owner, parent, name, left, top, width, 25);
    button->SetCaption(caption);
    return button;
}

}  // namespace dialogs_local

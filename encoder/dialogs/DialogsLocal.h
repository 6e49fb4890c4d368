// Building blocks the program's dialogs share: placing a named control and a label.
#pragma once

#include <string>

#include "platform/forms/StdCtrls.h"

namespace dialogs_local {

// The owner frees the label and the parent displays it. A null or empty name leaves it unnamed,
// and no size is set.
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

// The height is fixed at 25; callers that place a button from the right or bottom edge count on 75
// by 25.
inline TButton* MakeButton(TComponent* owner, TWinControl* parent, const char* name,
                           const std::string& caption, int left, int top, int width = 75) {
    auto* button = MakeControl<TButton>(owner, parent, name, left, top, width, 25);
    button->SetCaption(caption);
    return button;
}

}  // namespace dialogs_local

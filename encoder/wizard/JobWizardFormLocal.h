// Building blocks the wizard window's files share.
#pragma once

#include <string>

#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"

namespace wizard_local {

template <typename T>
T* Make(TForm* form, TWinControl* parent, const char* name, int left, int top, int width, int height) {
    auto* control = new T(form);
    control->SetName(name);
    control->SetParent(parent);
    control->SetBounds(left, top, width, height);
    return control;
}

inline TLabel* MakeLabel(TForm* form, TWinControl* parent, const char* name, const std::string& caption, int left,
             int top, int width, int height = 16) {
    auto* label = Make<TLabel>(form, parent, name, left, top, width, height);
    label->SetCaption(caption);
    return label;
}

struct Lock {
    int& count;
    explicit Lock(int& c) : count(c) { ++count; }
    ~Lock() { --count; }
};


}  // namespace wizard_local

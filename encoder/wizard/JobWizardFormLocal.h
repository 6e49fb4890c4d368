// Building blocks the wizard window's files share.
#pragma once

#include <string>

#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"

namespace wizard_local {

inline TLabel* MakeLabel(TForm* form, TWinControl* parent, const char* name, const std::string& caption, int left,
             int top, int width, int height = 16) {
    auto* label = MakeControl<TLabel>(form, parent, name, left, top, width, height);
    label->SetCaption(caption);
    return label;
}

// Holds a counter raised for the life of a scope, so an early return or exception still lowers it.
// Locks nest, and the referenced counter must outlive the lock.
struct Lock {
    int& count;
    explicit Lock(int& c) : count(c) { ++count; }
    ~Lock() { --count; }
};


}  // namespace wizard_local

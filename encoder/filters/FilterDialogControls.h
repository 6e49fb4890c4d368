// Building blocks the filter dialogs lay out their settings with.
#pragma once

#include <string>

#include "encoder/controls/QySpinEdit.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/StdCtrls.h"

// A caption label at (left, top) on parent.
TLabel* MakeFilterLabel(TComponent* owner, TWinControl* parent, const std::string& caption,
                        int left, int top);
// A horizontal scroll bar of min..max (one step 1, a page largeChange) at the given bounds.
TScrollBar* MakeFilterScrollBar(TComponent* owner, TWinControl* parent, const char* name, int min,
                                int max, int largeChange, int left, int top, int width);
// An integer spin edit of min..max, step 1.
TQySpinEdit* MakeFilterSpinEdit(TComponent* owner, TWinControl* parent, const char* name, int min,
                                int max, int left, int top, int width);
// The "BottomPanel" under the preview that holds a dialog's settings, kept at the bottom edge
// and as wide as the dialog.
TPanel* MakeFilterBottomPanel(TComponent* owner, TWinControl* parent, int top, int width,
                              int height);
// A push button of the standard size (75 x 25).
TButton* MakeFilterButton(TComponent* owner, TWinControl* parent, const char* name,
                          const std::string& caption, int left, int top);
TCheckBox* MakeFilterCheckBox(TComponent* owner, TWinControl* parent, const char* name,
                              const std::string& caption, int left, int top, int width);

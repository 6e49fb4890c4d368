// Tool windows that belong to another window: a small-title, sizeable frame that stays above its
// owner and goes behind with it, as the class library's forms do when their owner window is set.
#pragma once

#include "platform/forms/Forms.h"

// Makes window a tool window of owner (nil: a free-standing window again). The window keeps its
// position and visibility. Either form may be freed first: when the owner goes while the window
// is still alive, the window is released and stays a free-standing window until it is freed.
void SetToolWindowOwner(TForm& window, TForm* owner);
// The form whose tool window this is, or nil.
TForm* ToolWindowOwner(const TForm& window);

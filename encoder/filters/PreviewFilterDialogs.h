// Connects the sharpen-edge and noise-reduction dialogs to their entries of the settings
// dialog's filter list. The dialogs read and change the main window's settings (the zoom view's
// size and magnification), which must outlive every dialog shown.
#pragma once

#include "encoder/main/MainSettings.h"

void RegisterPreviewFilterDialogs(TMainSettings& settings);

// Connects the colour correction, custom colour correction, ghost reduction and deinterlace
// dialogs to their entries of the settings dialog's filter list. Settings must outlive every
// dialog shown through the entries (the main window's settings do).
#pragma once

#include "encoder/main/MainSettings.h"

void RegisterColorFilterDialogs(TMainSettings& settings);

// Connects the source range and clipping dialogs to their entries in the settings dialog's
// filter list. The dialogs keep their check-box choices in the main window's settings, which
// must outlive every later filter-list edit.
#pragma once

struct TMainSettings;

void RegisterSourceRangeClipDialogs(TMainSettings& settings);

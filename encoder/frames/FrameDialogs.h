// Connects the per-frame dialogs to the settings dialog: the GOP page's forced-picture-type
// "setting" button and the filter list's inverse-telecine entry. Called once at start-up.
#pragma once

void RegisterFrameDialogs();

// Registers the preferences window with the screenshot program.
#pragma once

void RegisterPrefsScreenshots();

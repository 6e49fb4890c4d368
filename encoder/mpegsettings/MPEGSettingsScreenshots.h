// Registers the MPEG settings dialog's pages and its small dialogs with the screenshot program.
#pragma once

void RegisterMPEGSettingsScreenshots();

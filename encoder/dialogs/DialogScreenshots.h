// Registers the save dialogs, the encode log and the shut-down countdown with the screenshot
// program ("avi-save-dialog", "image-save-dialog", "encode-log", "shutdown-warning").
#pragma once

void RegisterSaveDialogScreenshots();

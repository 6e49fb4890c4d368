// Registers the save dialogs, the encode log, the shut-down countdown, the video compression
// window with its codec's configuration and about boxes, the audio format chooser and the log
// viewer with the screenshot program ("avi-save-dialog", "image-save-dialog", "encode-log",
// "shutdown-warning", "video-compression", "codec-configure", "codec-about", "audio-format",
// "log-view").
#pragma once

void RegisterSaveDialogScreenshots();

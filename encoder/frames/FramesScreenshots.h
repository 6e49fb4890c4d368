// Registers the per-frame dialogs with the screenshot program ("force-picture-type",
// "scene-change-auto", "frame-matrix", "inverse-telecine", "inverse-telecine-auto"). The strips
// show clips that ffmpeg makes at run time; without ffmpeg the dialogs show no video.
#pragma once

void RegisterFramesScreenshots();

// Registers the colour correction, custom colour correction, ghost reduction and deinterlace
// dialogs with the screenshot program, each showing a frame of a clip ffmpeg makes for it.
#pragma once

void RegisterColorDialogScreenshots();
